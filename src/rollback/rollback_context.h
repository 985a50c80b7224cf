// rollback_context.h: RollbackContext, the one record of the game-facing rollback layer
// that the built-ins, the frame driver and the session listener share, with the small
// services all three use: new structs, the current event's parameter, rollback mode and
// the player-preference records.
// Invariant: the event parameter is pinned for the collector exactly while the record holds
// it. Main thread only.
#pragma once

#include "platform/random.h"
#include "rollback/rollback_backend.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KVObjectBase;
class RollbackSession;
struct RValue;

enum class ERollbackMode : int32_t
{
    SinglePlayer = 0,
    SyncTest = 1,
    Online = 2,
    None = 3,
};

struct RollbackPlayerInfo
{
    std::string name;
    std::string avatarUrl;
    int32_t avatarSprite = -1; // sprite index, -1 when none
    bool guest = false;
    std::string userId;
};

// A player's preferences: a standalone value snapshot, of which at most 800 bytes are kept.
struct RollbackPrefs
{
    int32_t length = 0; // bytes the snapshot took (may exceed what `data` holds)
    bool set = false;
    bool foreign = false; // from another machine: pointers read back as undefined
    uint8_t data[kRollbackMaxPrefsBytes] = {};
};

struct RollbackContext
{
    // Owned; deleted when the game ends, never at process exit (its backend would call the
    // listener and the memory manager after they are gone).
    RollbackSession* session = nullptr;
    // Sessions replaced while one of their calls may still be running; freed by the next
    // frame (owned, as the session).
    std::vector<RollbackSession*> retiredSessions;
    bool created = false;
    bool resetRequested = false;
    bool connected = false;
    bool running = false;
    int32_t numPlayers = 0;
    std::map<int32_t, int32_t> players; // player id -> instance id, -1 while it has none
    std::map<int32_t, RollbackPlayerInfo> playerInfo;
    int32_t localPlayerId = -1;
    int32_t frameDelay = -1; // automatic
    int32_t extraNetworkLatency = 0; // milliseconds
    uint32_t sessionSeed = 0;
    int32_t playerObject = -1;
    std::string playerLayerName; // empty: "Instances"
    ERollbackMode mode = ERollbackMode::None;
    bool displayEvents = true;
    bool randomInput = true;
    bool manualStart = false;
    bool usePlayerPrefs = false;
    RollbackPrefs defaultPrefs;
    std::map<int32_t, RollbackPrefs> prefs;
    int64_t currentFrame = 0;
    int64_t eventId = 0;
    KVObjectBase* eventParam = nullptr; // pinned while held
    RandomState simulationRandom{};
    int64_t timeSyncDeadline = 0; // microseconds of Timing_GetTime, 0 for none
};

extern RollbackContext g_RollbackContext;

// A new plain struct.
KVObjectBase* Rollback_NewStruct();
// The struct that rollback_event_param reads from now on (null for none); the previous one
// is let go.
void Rollback_SetEventParam(KVObjectBase* param);

// Rollback mode: managed instances leave (or rejoin) the collision tree, and writes to
// them are checked against the managed-object guard.
void Rollback_SetRollbackMode(bool on);

// The value as a standalone value snapshot.
RollbackPrefs Rollback_SerializePrefs(const RValue& value);
// The snapshot read back into `out`; undefined when it does not read.
void Rollback_DeserializePrefs(const RollbackPrefs& prefs, RValue* out);

// Deletes the sessions that new games replaced.
void Rollback_FreeRetiredSessions();

// Where event texts would be shown on screen; nothing is shown (the lines are on the debug
// console already).
void Rollback_ShowEventText(const char* format, ...) __attribute__((format(printf, 1, 2)));
