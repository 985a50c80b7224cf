// gen8.h: the game header chunk (GEN8, also GEN7 and GENL in the pre-pass): bytecode version,
// names, window size and flags, room order and game speed.
// Invariant: `record` points into the game data image and was checked to hold every field
// that the bytecode version says it has.
#pragma once

#include <cstdint>
#include <string>

struct SHeaderChunk
{
    const uint8_t* record = nullptr;
    uint32_t length = 0;
    uint8_t debuggerDisabled = 0; // non-zero: no debug server, no debugger event log
    uint8_t bytecodeVersion = 0;
    bool newLayout = false; // bytecode version 15 or more: new code-chunk layouts
    std::string configName = "Default";
    std::string projectName;
    bool hasDisplayName = false;
    std::string displayName;
    uint32_t gameId = 0;
    uint32_t guid[4] = {};
    int32_t majorVersion = 0;
    bool majorVersion2 = false; // major version 2 or more: layer mode and newer behaviour
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    uint32_t windowFlags = 0;
    uint64_t value104 = 0;
    uint64_t functionGroupMask = ~uint64_t(0);
    uint32_t value120 = 0;
    int32_t debuggerPort = 0;
    double gameSpeed = 0.0; // frames per second; 0 when the header has none
};

extern SHeaderChunk g_GameHeader;

// Window sides the header may ask for; others are moved into 1..kMaxWindowSide.
constexpr int32_t kMaxWindowSide = 16384;

constexpr uint32_t kHeaderFlagFullScreen = 1u << 0;
constexpr uint32_t kHeaderFlagRoamingSaveArea = 1u << 13;

// Where the room order starts for a bytecode version.
uint32_t Header_RoomOrderOffset(uint8_t version);

// The pre-pass reading: names, versions and window settings. False for a malformed record.
bool Header_PreRead(uint8_t* payload, uint32_t length, uint8_t* fileStart);

// The main-pass reader: id counters, identifiers, room order and game speed.
bool GEN8_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);

// Forgets the names so that a restarted run works them out again.
void Header_Reset();
