// gen8.cpp: the header chunk readers. The record grows with the bytecode version; every
// field is read only after the length check for that version.
#include "runtime/gen8.h"

#include "platform/console.h"
#include "platform/timing.h"
#include "room/room_lifecycle.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"
#include "runtime/game_paths.h"
#include "runtime/run_settings.h"

#include <bit>

// Fills the one global header record from the header chunk, in two passes. Header_PreRead starts
// from defaults and takes the names, versions and window settings; GEN8_Load then adds the ids,
// room order and speed without clearing anything, so it relies on the first pass. Both pick the
// layout by bytecode version and check the length before reading further, and a bad record is
// reported and answered with false. Header_Reset returns everything to defaults.
SHeaderChunk g_GameHeader;

namespace {

uint64_t U64(const uint8_t* p)
{
    // The low half comes first, at p. The high half is widened before the shift, because shifting
    // a 32-bit value by 32 is undefined.
    return uint64_t(GameFile_U32(p)) | uint64_t(GameFile_U32(p + 4)) << 32;
}

// Separates a bad reference, which fails the load, from an absent name, which succeeds, leaves out
// unchanged and sets present to false.
bool ReadName(const uint8_t* field, const char* what, std::string& out, bool* present)
{
    const char* text = nullptr;
    if (!GameFile_String(GameFile_U32(field), &text)) {
        GameFile_Malformed("GEN8", "%s names text outside the file", what);
        return false;
    }
    if (present != nullptr) *present = text != nullptr;
    if (text != nullptr) out = text;
    return true;
}

bool CheckLength(uint32_t length, uint32_t need)
{
    if (length >= need) return true;
    GameFile_Malformed("GEN8", "record of %u bytes is shorter than the %u its version needs", length, need);
    return false;
}

// A window side outside 1..kMaxWindowSide would overflow the window's sizes or ask the
// graphics device for a screen it cannot make; it is moved to the nearest valid size.
int32_t ClampWindowSide(int32_t side)
{
    return side < 1 ? 1 : (side > kMaxWindowSide ? kMaxWindowSide : side);
}

void ReadWindow(const uint8_t* record, bool report)
{
    SHeaderChunk& h = g_GameHeader;
    // Shorter records have no window fields, so the sizes and flags keep their defaults.
    if (h.bytecodeVersion < 8) return;
    const int32_t width = GameFile_I32(record + 60);
    const int32_t height = GameFile_I32(record + 64);
    h.windowWidth = ClampWindowSide(width);
    h.windowHeight = ClampWindowSide(height);
    // Both passes clamp, but only the pre-pass asks for the report, so the message is not
    // repeated.
    if (report && (h.windowWidth != width || h.windowHeight != height))
        g_DebugConsole->Output("Window size %dx%d in the header is outside 1..%d; using %dx%d\n", width,
                               height, kMaxWindowSide, h.windowWidth, h.windowHeight);
    h.windowFlags = GameFile_U32(record + 68);
    // Done here because each pass reloads the flags from the record, which would bring the
    // full-screen bit back.
    if (g_CommandLine.inAWindow) h.windowFlags &= ~kHeaderFlagFullScreen;
}

} // namespace

// The offset is also the size of the fixed part, which Header_PreRead uses as its minimum length.
// It grows with the fields: version 10 adds 4 bytes at 100, giving 104, and version 11 adds 8
// more, giving 112.
uint32_t Header_RoomOrderOffset(uint8_t version)
{
    switch (version) {
    case 8:
    case 9:
        return 100;
    case 10:
        return 104;
    case 11:
        return 112;
    case 12:
        return 120;
    case 13:
        return 124;
    default:
        return version < 8 ? 44 : 128;
    }
}

bool Header_PreRead(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    SHeaderChunk& h = g_GameHeader;
    // Two bytes are enough to learn the version, which then sets the real minimum.
    if (!CheckLength(length, 2)) return false;
    h.bytecodeVersion = payload[1];
    if (!CheckLength(length, Header_RoomOrderOffset(h.bytecodeVersion))) return false;
    // Fields an older version lacks keep their defaults, not the values of an earlier game.
    h = SHeaderChunk{};
    // Stored again because the reset cleared it; ReadWindow and the version tests below depend on
    // it.
    h.bytecodeVersion = payload[1];
    h.record = payload;
    h.length = length;
    h.debuggerDisabled = payload[0];
    bool hasConfig = false;
    std::string config;
    if (!ReadName(payload + 8, "configuration name", config, &hasConfig) ||
        !ReadName(payload + 40, "project name", h.projectName, nullptr))
        return false;
    h.configName = hasConfig ? config : "Default";
    // Before version 8 the record ends at 44, where the room count sits, not a version.
    h.majorVersion = h.bytecodeVersion >= 8 ? GameFile_I32(payload + 44) : 1;
    if (h.bytecodeVersion >= 10 && !ReadName(payload + 100, "display name", h.displayName, &h.hasDisplayName))
        return false;
    if (h.bytecodeVersion >= 11) h.value104 = U64(payload + 104);
    // Older records carry no mask, so every bit is set.
    h.functionGroupMask = h.bytecodeVersion >= 12 ? U64(payload + 112) : ~uint64_t(0);
    if (h.bytecodeVersion >= 13) h.value120 = GameFile_U32(payload + 120);
    if (h.bytecodeVersion >= 14) h.debuggerPort = GameFile_I32(payload + 124);
    // Must precede the roaming call below, which tests the flags read here.
    ReadWindow(payload, true);
    GamePaths_SetGameName(h.projectName.c_str());
    GamePaths_SetRoaming((h.windowFlags & kHeaderFlagRoamingSaveArea) != 0);
    h.newLayout = h.bytecodeVersion >= 15;
    h.majorVersion2 = h.majorVersion >= 2;
    // A separate copy of the flag, to be kept in step with majorVersion2; Header_Reset clears
    // both.
    g_HeaderMajor2OrLater = h.majorVersion2;
    return true;
}

bool GEN8_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    SHeaderChunk& h = g_GameHeader;
    if (!CheckLength(length, 2)) return false;
    const uint8_t version = payload[1];
    const uint32_t order = Header_RoomOrderOffset(version);
    if (!CheckLength(length, order + 4)) return false;
    const uint32_t rooms = GameFile_U32(payload + order);
    // Dividing the space left avoids overflow in 4 * rooms. With length 200 and order 128, (200 -
    // 132) / 4 allows 17 rooms. The check above keeps the subtraction from wrapping.
    if (rooms > (length - order - 4) / 4) {
        GameFile_Malformed("GEN8", "room order of %u rooms does not fit in %u bytes", rooms, length);
        return false;
    }
    const bool hasSpeed = version >= 14 && GameFile_I32(payload + 44) >= 2;
    // The 44 covers the 4-byte count and 40 bytes after the list. With order 128 and 3 rooms the
    // speed sits at 184, so 188 bytes are needed.
    const uint64_t speedAt = uint64_t(order) + 44 + 4ull * rooms;
    if (hasSpeed && !CheckLength(length, static_cast<uint32_t>(speedAt + 4))) return false;
    // Stored only after all checks, so a rejected record leaves the pre-pass values in place.
    h.record = payload;
    h.length = length;
    h.bytecodeVersion = version;
    h.gameId = GameFile_U32(payload + 20);
    for (int i = 0; i < 4; ++i)
        h.guid[i] = GameFile_U32(payload + 24 + 4 * i);
    Instance_SetNextId(GameFile_I32(payload + 12));
    Tile_SetNextId(GameFile_I32(payload + 16));
    ReadWindow(payload, false);
    Room_ReadOrder(payload, version);
    if (hasSpeed) {
        // The four bytes are a float's bit pattern, so they are reinterpreted, not converted as a
        // number.
        h.gameSpeed = std::bit_cast<float>(GameFile_U32(payload + speedAt));
        g_GameTimer.SetFPS(h.gameSpeed);
    }
    return true;
}

void Header_Reset()
{
    g_GameHeader = SHeaderChunk{};
    g_HeaderMajor2OrLater = false;
}
