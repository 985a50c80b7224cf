// gamepad_mapping.h: the controller mapping database. A mapping line says which raw button,
// axis or hat of one product plays which role of the standard pad:
//   GUID,name,key:value,key:value,...
// with keys "platform" ("windows", "mac os x", "linux", "android") and the 21 binding keys
// below, matched ignoring case; a value is an optional "+" or "-", then "a<axis>" (optionally
// followed by "~"), "b<button>" or "h<hat>.<mask>". Raw joysticks bind the mapping of
// their product GUID when they get their slot and then read in the standard layout.
// The database is a list, newest first, filled at start-up from the built-in lines, then
// "gamecontrollerdb.txt", then the environment variable "SDL_GAMECONTROLLERCONFIG", so a
// later source wins for the same product. Records stay until shutdown.
// Invariant: parsing never reads past the line it was given; numbers too large for 32 bits
// read as the largest 32-bit number (an index out of every pad's range).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Binding keys, in the record's order.
enum EGamepadBinding : int32_t
{
    GPB_A,
    GPB_B,
    GPB_X,
    GPB_Y,
    GPB_LEFTSHOULDER,
    GPB_RIGHTSHOULDER,
    GPB_LEFTTRIGGER,
    GPB_RIGHTTRIGGER,
    GPB_GUIDE,
    GPB_START,
    GPB_LEFTSTICK,
    GPB_RIGHTSTICK,
    GPB_DPUP,
    GPB_DPDOWN,
    GPB_DPLEFT,
    GPB_DPRIGHT,
    GPB_LEFTX,
    GPB_LEFTY,
    GPB_RIGHTX,
    GPB_RIGHTY,
    GPB_BACK,
    GPB_COUNT
};

// Binding kinds.
constexpr int32_t kBindNone = 0, kBindAxis = 1, kBindButton = 2, kBindHat = 3;
// Binding flags: recorded from the line, used by nothing.
constexpr uint32_t kBindPlus = 1, kBindMinus = 2, kBindInverted = 4;
// Mapping platforms.
constexpr int32_t kMappingWindows = 0, kMappingMac = 1, kMappingAndroid = 4, kMappingLinux = 6;

struct SGamepadBinding
{
    int32_t kind = kBindNone;
    int32_t index = -1;
    int32_t hatMask = -1;
    uint32_t flags = 0;
};

struct SGamepadMapping
{
    SGamepadMapping(const char* guidText, const char* nameText);

    SGamepadMapping* next = nullptr;
    std::string guid;
    std::string name;
    int32_t platform;             // this platform's own until a "platform" field says otherwise
    bool ownedByDatabase = false; // a pad frees a mapping it holds only when this is clear
    SGamepadBinding bindings[GPB_COUNT];
};

// One mapping line as a new record; null without a GUID and a name (two commas).
std::unique_ptr<SGamepadMapping> GamepadMapping_Parse(const char* line);
// Every line of the text (lines starting with "#" skipped) into the database; the number
// added. A line that is no mapping logs "Unable to parse mapping string - <line>".
int32_t GamepadMapping_ParseText(const char* text, size_t length);
// The file from the save area, else from the game's folder, through GamepadMapping_ParseText;
// 0 when it is in neither.
int32_t GamepadMapping_LoadFile(const char* name);
// Adds a record at the head of the database, which owns it from now on.
void GamepadMapping_Add(std::unique_ptr<SGamepadMapping> mapping);
// The newest record of this platform for the 16 identifier bytes: the GUID text compared
// ignoring case, first as it is, then with the name-checksum bytes 2 and 3 zeroed (as
// lines written for many systems give them). Null when none.
const SGamepadMapping* GamepadMapping_FindByGUID(const uint8_t guid[16]);
// The record as a mapping line (without signs and "~"), ending with a comma.
std::string GamepadMapping_ToString(const SGamepadMapping& mapping);
// The newest record; follow `next` for the others.
const SGamepadMapping* GamepadMapping_First();
// Start-up: the built-in lines, "gamecontrollerdb.txt", then "SDL_GAMECONTROLLERCONFIG".
void GamepadMapping_FillDatabase();
// Shutdown: frees every record. No pad may still hold one.
void GamepadMapping_FreeAll();

// The built-in lines: our own mappings of common pads as this system reports them.
extern const char* const kGamepadMappingBuiltin;
