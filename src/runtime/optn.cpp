// optn.cpp: the options chunk reader. Both layouts are mapped onto the new layout's flag
// word; "@@SleepMargin" and "@@DrawColour" are acted on and removed from the constants.
#include "runtime/optn.h"

#include "draw/draw_state.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"
#include "runtime/gen8.h"
#include "runtime/run_settings.h"

#include <cstdlib>
#include <cstring>

SOptionChunk g_Options;

namespace {

// Bit positions in the new layout's flag word; flags from the old layout are moved to the same
// positions before use.
constexpr uint32_t kBitFullScreen = 1u << 0;
constexpr uint32_t kBitAudio = 1u << 2;
constexpr uint32_t kBitCursor = 1u << 4;
constexpr uint32_t kBitAltEnter = 1u << 9;
constexpr uint32_t kBitFreeze = 1u << 15;
constexpr uint32_t kBitAbort = 1u << 21;
constexpr uint32_t kBitOldBytecodeOnly = 1u << 23;
constexpr uint32_t kBitCollision = 1u << 27;
constexpr uint32_t kBitSandboxOff = 1u << 28;
constexpr uint32_t kBitArrayWrite = 1u << 29;
// Cleared from the stored word, so g_Options.flags never shows these bits even when the file sets
// them.
constexpr uint32_t kUnreadBits = (1u << 7) | (1u << 19) | (1u << 26) | (1u << 30) | (1u << 31);

// Old layout: the field offset of each flag and the new-layout bit it stands for.
struct SOldFlag
{
    uint32_t offset;
    uint32_t bit;
};
// A field counts as set when it is non-zero, whatever its value: a non-zero word at offset 88 sets
// bit 15. The gaps at 20, 32, 56, 84, 104 and 112 are the numbers that ReadOld takes itself.
constexpr SOldFlag kOldFlags[] = {
    {0, 0},    {4, 1},    {8, 2},    {12, 3},   {16, 4},   {24, 5},   {28, 6},  {52, 8},
    {60, 9},   {64, 10},  {68, 11},  {72, 12},  {76, 13},  {80, 14},  {88, 15}, {92, 16},
    {108, 17}, {116, 18}, {124, 20}, {128, 21}, {132, 22}, {136, 23},
};

// Offset of the constant count in each layout, straight after the last fixed field; the name and
// value pairs start 4 bytes later.
constexpr uint32_t kNewConstants = 60;
constexpr uint32_t kOldConstants = 140;

void ApplyFlags(uint32_t flags)
{
    SOptionChunk& o = g_Options;
    // Cleared before anything is stored, so the flag word and fullScreen agree that the game runs
    // in a window.
    if (g_CommandLine.inAWindow) flags &= ~kBitFullScreen;
    // Below bytecode version 5 the chunk's bit 23 is ignored and the one already in g_Options
    // stays; from version 5 on, the chunk decides.
    if (g_GameHeader.bytecodeVersion < 5)
        flags = (flags & ~kBitOldBytecodeOnly) | (o.flags & kBitOldBytecodeOnly);
    o.flags = flags & ~kUnreadBits;
    o.fullScreen = flags & kBitFullScreen;
    o.audioEnabled = flags & kBitAudio;
    o.showCursor = flags & kBitCursor;
    o.altEnterFullScreen = flags & kBitAltEnter;
    o.freezeInBackground = flags & kBitFreeze;
    o.abortOnError = flags & kBitAbort;
    o.collisionCompatibility = flags & kBitCollision;
    o.fileSandboxOff = flags & kBitSandboxOff;
    o.arrayWriteBehaviour = flags & kBitArrayWrite;
}

// An offset outside the file gives null and does not fail the load.
const uint8_t* Position(uint8_t* fileStart, uint32_t offset)
{
    return GameFile_Contains(offset, 0) ? fileStart + offset : nullptr;
}

void ReadNew(uint8_t* p, uint8_t* fileStart)
{
    ApplyFlags(GameFile_U32(p + 8));
    g_Options.number16 = GameFile_I32(p + 16);
    g_Options.windowColour = GameFile_U32(p + 20);
    g_Options.value36 = GameFile_I32(p + 36);
    g_Options.value40 = GameFile_I32(p + 40);
    g_Options.position52 = Position(fileStart, GameFile_U32(p + 52));
    g_Options.value56 = GameFile_U32(p + 56) != 0;
}

void ReadOld(uint8_t* p, uint8_t* fileStart)
{
    // The old layout has no field for these three, so they keep the value g_Options already holds.
    uint32_t flags = g_Options.flags & (kBitCollision | kBitSandboxOff | kBitArrayWrite);
    for (const SOldFlag& f : kOldFlags)
        if (GameFile_U32(p + f.offset) != 0) flags |= 1u << f.bit;
    ApplyFlags(flags);
    g_Options.number16 = GameFile_I32(p + 20);
    g_Options.windowColour = GameFile_U32(p + 32);
    g_Options.value36 = GameFile_I32(p + 56);
    g_Options.value40 = GameFile_I32(p + 84);
    g_Options.position52 = Position(fileStart, GameFile_U32(p + 104));
    g_Options.value56 = GameFile_U32(p + 112) != 0;
}

// A pair is two 32-bit file offsets, the name's and then the value's. Success can still leave
// either pointer null, so callers test both.
bool ReadPair(const uint8_t* pair, const char** name, const char** value)
{
    if (GameFile_String(GameFile_U32(pair), name) && GameFile_String(GameFile_U32(pair + 4), value))
        return true;
    GameFile_Malformed("OPTN", "constant names text outside the file");
    return false;
}

bool IsActedOn(const char* name)
{
    return name != nullptr &&
           (std::strcmp(name, "@@SleepMargin") == 0 || std::strcmp(name, "@@DrawColour") == 0);
}

// Goes over the pairs twice. The first pass checks every pair and applies the two "@@" settings,
// so a malformed pair fails before the old constants are cleared; the second can then ignore
// ReadPair's result.
bool ReadConstants(const uint8_t* pairs, uint32_t count)
{
    const char* name;
    const char* value;
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadPair(pairs + 8 * i, &name, &value)) return false;
        if (name == nullptr || value == nullptr) continue;
        if (std::strcmp(name, "@@SleepMargin") == 0)
            g_SleepMargin = std::atoi(value);
        else if (std::strcmp(name, "@@DrawColour") == 0) {
            // Base 0 lets the prefix choose the notation: "0x10" gives 16, "10" gives 10 and "010"
            // gives 8.
            g_Options.defaultDrawColour = static_cast<uint32_t>(std::strtoul(value, nullptr, 0));
            GR_Draw_SetOptionColour(g_Options.defaultDrawColour);
        }
    }
    g_Options.constants.clear();
    for (uint32_t i = 0; i < count; ++i) {
        ReadPair(pairs + 8 * i, &name, &value);
        // Goes by the name alone, so an "@@" setting without a value is dropped here although the
        // first pass did not apply it.
        if (IsActedOn(name)) continue;
        g_Options.constants.emplace_back(name ? name : "", value ? value : "");
        if (name != nullptr && value != nullptr && std::strcmp(name, "VersionMajor") == 0)
            g_Options.versionMajor = std::atoi(value);
        else if (name != nullptr && value != nullptr && std::strcmp(name, "VersionMinor") == 0)
            g_Options.versionMinor = std::atoi(value);
    }
    return true;
}

} // namespace

void Options_SetDefaults()
{
    // The draw colour alone survives the reset; everything else, constants included, returns to
    // its initial value.
    const uint32_t drawColour = g_Options.defaultDrawColour;
    g_Options = SOptionChunk{};
    g_Options.defaultDrawColour = drawColour;
}

bool OPTN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    if (length < 8) {
        GameFile_Malformed("OPTN", "payload of %u bytes is too short", length);
        return false;
    }
    // A negative first field marks the new layout; in the old one this field is the full-screen
    // flag.
    const bool newLayout = GameFile_I32(payload) < 0;
    if (newLayout && GameFile_I32(payload + 4) != 2) return false;
    const uint32_t head = newLayout ? kNewConstants : kOldConstants;
    // The fixed part and the count must fit: 64 bytes in the new layout, 144 in the old. This also
    // keeps the subtraction below from wrapping.
    if (length < head + 4) {
        GameFile_Malformed("OPTN", "payload of %u bytes is shorter than its %u-byte layout", length,
                           head + 4);
        return false;
    }
    const uint32_t count = GameFile_U32(payload + head);
    // Dividing the room left avoids overflow in count * 8. A new-layout payload of 80 bytes has
    // (80 - 60 - 4) / 8 = 2 pairs at most.
    if (count > (length - head - 4) / 8) {
        GameFile_Malformed("OPTN", "%u constants do not fit in %u bytes", count, length);
        return false;
    }
    if (newLayout)
        ReadNew(payload, fileStart);
    else
        ReadOld(payload, fileStart);
    return ReadConstants(payload + head + 4, count);
}
