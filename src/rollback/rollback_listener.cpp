// rollback_listener.cpp: see rollback_listener.h.
#include "rollback/rollback_listener.h"

#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/random.h"
#include "platform/timing.h"
#include "rollback/rollback_context.h"
#include "rollback/rollback_frame.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_instances.h"
#include "rollback/rollback_players.h"
#include "rollback/rollback_serialize.h"
#include "rollback/rollback_session.h"
#include "rollback/rollback_state_diff.h"
#include "room/instance.h"
#include "room/instance_commands.h"
#include "room/room.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/main_loop.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "value/held_value.h"
#include "value/object.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Connects the rollback session to the engine. A save writes the frame number, the instance
// section, the previous input and the random state into one buffer and copies it to a block for
// the backend; the load and the summary read those sections back by position, so the three must
// keep the same order and sizes. Session events enter at OnEvent, change g_RollbackContext in
// HandleEvent and reach the game's scripts through RaiseEvent. The Running event takes its own
// path: it sets up the simulation and the player objects, then raises the start event.
constexpr int32_t kRollbackStartEvent = 77;
constexpr int32_t kRollbackEvent = 78;
constexpr int32_t kBytesPerDumpLine = 32;

Rollback::VXSessionListener g_Listener;

// A text field of an event, which need not hold its terminating zero.
template <size_t N> std::string EventText(const char (&field)[N])
{
    // strnlen stops at the first zero or after N characters, so a field filled to its last byte
    // gives a string of N characters and nothing past the field is read.
    return std::string(field, strnlen(field, N));
}

void RaiseEvent(int64_t eventId, KVObjectBase* param, int32_t number)
{
    // The id and the parameter go in before the dispatch, because Event_PerformAll carries only
    // the event type and number; handlers find the rest through the context.
    g_RollbackContext.eventId = eventId;
    Rollback_SetEventParam(param);
    Event_PerformAll(EVENT_OTHER, number);
}

// Ends the game at the start of the next frame.
void RequestReset()
{
    // Only flags are set, because this runs inside a session call that still has to return through
    // the session.
    g_RollbackContext.resetRequested = true;
    g_RollbackContext.running = false;
}

void SetTimeSyncDeadline(int32_t framesAhead)
{
    const double fps = g_GameTimer.GetFPS();
    if (fps <= 0.0) return; // an unpaced game has no frame length to wait out
    // Converts frames to millionths of a second: 3 frames ahead at 60 fps is 3 * 1000000 / 60 =
    // 50000 added to the current time.
    g_RollbackContext.timeSyncDeadline = Timing_GetTime() + int64_t(framesAhead * 1000000.0 / fps);
}

void StartRunning()
{
    RollbackContext& c = g_RollbackContext;
    // -1 marks a player who has no instance yet. PeerConnected enters the players it reports, so
    // the local one is added here; a sync test fills in every number from 0 to numPlayers - 1. The
    // table must be complete before Rollback_CreatePlayerObjects, which makes one instance per
    // entry.
    c.players[c.localPlayerId] = -1;
    if (c.mode == ERollbackMode::SyncTest)
        for (int32_t i = 0; i < c.numPlayers; ++i)
            c.players[i] = -1;
    c.running = true;
    // Sized by the player count, so numPlayers has to be final by now; in a relayed game
    // RelayConnected sets it.
    Rollback_AllocateInputs(c.numPlayers);
    c.currentFrame = 0;
    Run_SetCurrentFrame(0);
    // The simulation's random state is installed while events arrive, so every machine's
    // simulation starts from the same seed.
    Random_SetSeed(c.sessionSeed);
    Rollback_CheckPersistentReferences();
    // Runs after the frame reset and the seeding, since the players' create events run inside it
    // and may draw random numbers, which must come out alike on every machine.
    Rollback_CreatePlayerObjects();
    // Puts live managed instances, the new player objects included, back on their first image. The
    // mask keeps all three flags and compares with INSTF_MANAGED alone, so an instance that is
    // deleted or waiting to be destroyed is passed over.
    if (CRoom* room = g_Run.currentRoom)
        for (CInstance* i = room->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            if ((i->m_instanceFlags & (INSTF_MANAGED | INSTF_DELETED | INSTF_PENDING_DESTROY)) == INSTF_MANAGED)
                i->m_imageIndex = 0.0f;
}

void PeerDisconnected(int32_t player)
{
    RollbackContext& c = g_RollbackContext;
    // A player who is not in the table is ignored, so a second disconnect for the same player
    // destroys nothing.
    const auto it = c.players.find(player);
    if (it == c.players.end()) return;
    // The id is copied out first because the erase invalidates the iterator. The entry goes before
    // the instance does, so game code run by the destruction no longer finds this player in the
    // table.
    const int32_t instance = it->second;
    c.players.erase(it);
    if (instance != -1) Instance_Destroy(nullptr, nullptr, instance, true, false);
}

void RelayConnected(const RollbackEvent& event)
{
    RollbackContext& c = g_RollbackContext;
    // StartRunning seeds again with the same value, so random numbers drawn between this event and
    // the start do not shift the simulation.
    Random_SetSeed(c.sessionSeed);
    c.localPlayerId = event.relay_connected.local_player;
    c.numPlayers = event.relay_connected.num_players;
    c.connected = true;
    // The player number and count above are recorded even without a session; only the settings
    // below need one to receive them.
    if (c.session == nullptr) return;
    c.session->SetFrameDelay(c.frameDelay);
    c.session->SetExtraLatency(c.extraNetworkLatency);
    if (c.usePlayerPrefs && c.defaultPrefs.set)
        c.session->SetPlayerPrefs(c.defaultPrefs.data, c.defaultPrefs.length);
}

void ChatMessage(const RollbackEvent& event, KVObjectBase* param)
{
    const std::string text = EventText(event.chat.text);
    // snprintf cuts a longer line to 255 characters for the console and the on-screen text, while
    // the script's "message" member gets the whole text.
    char line[256];
    if (event.chat.to == -1)
        std::snprintf(line, sizeof line, "Received chat message from player %d to everyone: \"%s\".", event.chat.from,
                      text.c_str());
    else
        std::snprintf(line, sizeof line, "Received chat message from player %d to %d: \"%s\".", event.chat.from,
                      event.chat.to, text.c_str());
    g_DebugConsole->Output("%s\n", line);
    // The line goes in as an argument to "%s" and not as the format, so a percent sign typed by a
    // player is shown as it is.
    if (g_RollbackContext.displayEvents) Rollback_ShowEventText("%s", line);
    param->AddString("message", text.c_str(), RVF_DEFAULT);
    param->AddInt("from", event.chat.from, RVF_DEFAULT);
    param->AddInt("to", event.chat.to, RVF_DEFAULT);
}

void PlayerPrefs(const RollbackEvent& event, KVObjectBase* param)
{
    RollbackContext& c = g_RollbackContext;
    const int32_t player = event.player_prefs.player;
    g_DebugConsole->Output("Preferences set for player %d.\n", player);
    // Kept per player in the context, where SetPlayerVariables later finds it for the
    // "player_prefs" variable; a repeated event replaces the earlier preferences.
    RollbackPrefs& prefs = c.prefs[player];
    // The length comes with the event: it never reaches past the record.
    prefs.length = std::clamp(event.player_prefs.length, 0, kRollbackMaxPrefsBytes);
    prefs.set = true;
    // True only for preferences that came from another machine: in modes other than Online, or for
    // the local player, the flag stays false.
    prefs.foreign = c.mode == ERollbackMode::Online && player != c.localPlayerId;
    std::memcpy(prefs.data, event.player_prefs.data, sizeof prefs.data);
    SHeldValue value;
    Rollback_DeserializePrefs(prefs, &value.value);
    param->AddRValue("preferences", &value.value, RVF_DEFAULT);
    param->AddInt("player_id", player, RVF_DEFAULT);
}

// Layer state and log line of one event, and its members in `param`; false for the events
// that raise no script event.
bool HandleEvent(const RollbackEvent& event, KVObjectBase* param)
{
    // The context is changed before the event is raised, so a script handling a disconnect, for
    // example, already sees the table without that player.
    RollbackContext& c = g_RollbackContext;
    switch (event.code) {
    case RollbackEventCode::PeerConnected:
        g_DebugConsole->Output("Connected to player %d.\n", event.peer.player);
        c.players[event.peer.player] = -1;
        param->AddInt("player_id", event.peer.player, RVF_DEFAULT);
        return true;
    case RollbackEventCode::PeerSynchronizing: {
        const auto& s = event.synchronizing;
        // Logged for the first step only, where the progress is 1 / total: with 5 steps it prints
        // 20%. A total of zero prints 0 and avoids the division.
        if (s.count == 1)
            g_DebugConsole->Output("Synchronizing with player %d, progress: %d%%\n", s.player,
                                   s.total != 0 ? 100 / s.total : 0);
        param->AddInt("player_id", s.player, RVF_DEFAULT);
        param->AddInt("count", s.count, RVF_DEFAULT);
        param->AddInt("total", s.total, RVF_DEFAULT);
        return true;
    }
    case RollbackEventCode::PeerSynchronized:
        g_DebugConsole->Output("Synchronized with player %d.\n", event.peer.player);
        param->AddInt("player_id", event.peer.player, RVF_DEFAULT);
        return true;
    case RollbackEventCode::PeerDisconnected:
        g_DebugConsole->Output("Disconnected from player %u.\n", uint32_t(event.peer.player));
        PeerDisconnected(event.peer.player);
        param->AddInt("player_id", event.peer.player, RVF_DEFAULT);
        return true;
    case RollbackEventCode::TimeSync:
        // Pacing is the frame driver's business and not the game's, so only the deadline is stored
        // and false keeps OnEvent from raising a script event.
        SetTimeSyncDeadline(event.time_sync.frames_ahead);
        return false;
    case RollbackEventCode::ConnectionInterrupted: {
        const auto& i = event.connection_interrupted;
        g_DebugConsole->Output("Connection to player %u interrupted, timeout: %d\n", uint32_t(i.player),
                               i.disconnect_timeout);
        param->AddInt("player_id", i.player, RVF_DEFAULT);
        param->AddInt("timeout", i.disconnect_timeout, RVF_DEFAULT);
        return true;
    }
    case RollbackEventCode::ConnectionResumed:
        g_DebugConsole->Output("Connection to player %u resumed.\n", uint32_t(event.peer.player));
        param->AddInt("player_id", event.peer.player, RVF_DEFAULT);
        return true;
    // Adds no members: scripts get an empty struct and tell the event by its id. The reset waits
    // for the next frame, so the event is still raised in the running game.
    case RollbackEventCode::GameFull:
        g_DebugConsole->Output("Game is full!\n");
        RequestReset();
        return true;
    case RollbackEventCode::RelayConnected:
        g_DebugConsole->Output("Server says you are player %d of total %d players.\n",
                               event.relay_connected.local_player, event.relay_connected.num_players);
        RelayConnected(event);
        param->AddInt("player_id", event.relay_connected.local_player, RVF_DEFAULT);
        param->AddInt("num_players", event.relay_connected.num_players, RVF_DEFAULT);
        return true;
    case RollbackEventCode::ConnectionRejected:
        g_DebugConsole->Output("Client version unsupported\n");
        RequestReset();
        return true;
    case RollbackEventCode::ProtocolNotSupported: {
        const std::string text = EventText(event.protocol_not_supported.text);
        g_DebugConsole->Output("Unsupported protocol version. Error: %s\n", text.c_str());
        Rollback_ShowEventText("%s", text.c_str());
        RequestReset();
        return true;
    }
    case RollbackEventCode::GameEnded: {
        const std::string text = EventText(event.game_ended.text);
        g_DebugConsole->Output("The game has ended. Error: %s\n", text.c_str());
        Rollback_ShowEventText("%s", text.c_str());
        Rollback_SetRollbackMode(false);
        RequestReset();
        return true;
    }
    case RollbackEventCode::ChatMessage:
        ChatMessage(event, param);
        return true;
    case RollbackEventCode::PlayerPrefs:
        PlayerPrefs(event, param);
        return true;
    case RollbackEventCode::HighLatency:
        g_DebugConsole->Output("Latency too high, not allowed to join game.\n");
        RequestReset();
        return true;
    default:
        // A code without a case of its own still reaches the scripts, with its number as the event
        // id and an empty struct. Running never gets here, since OnEvent handles it first.
        return true;
    }
}

void DumpBytes(const uint8_t* bytes, int32_t length, bool breakLines)
{
    std::string line;
    for (int32_t i = 0; i < length; ++i) {
        // Two hex digits, a space and the terminating zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
        line += hex;
        // With breaks on, 40 bytes give one full line of 32 and a rest of 8. The rest is written
        // below without a line end, which the caller supplies.
        if (breakLines && (i + 1) % kBytesPerDumpLine == 0) {
            g_DebugConsole->Output("%s\n", line.c_str());
            line.clear();
        }
    }
    if (!line.empty()) g_DebugConsole->Output("%s", line.c_str());
}

void LogInstancesAndInputs(IBuffer* buffer)
{
    CDetachedInstances detached;
    // After a failed read the buffer's position is not the end of the instance section, so the
    // input and random state could not be found and the summary stops here.
    if (!Rollback_ReadDetachedInstances(buffer, &detached)) return;
    g_DebugConsole->Output("number of instances: %d\n", int32_t(detached.m_instances.size()));
    for (const CInstance* i : detached.m_instances)
        g_DebugConsole->Output("- %s, x: %4f, y: %4f\n", Object_GetName(i->m_objectIndex), double(i->m_x),
                               double(i->m_y));
    g_DebugConsole->Output("\n");
    g_DebugConsole->Output("\ninput data:\n");
    // The state does not store the length of its input section. It is taken from the live
    // previous-input buffer, so the state must come from a session with the same input size.
    std::vector<uint8_t> input(Rollback_AllPlayerPreviousInput().size(), 0);
    buffer->ReadBytes(input.data(), 1, int(input.size()));
    DumpBytes(input.data(), int32_t(input.size()), false);
    g_DebugConsole->Output("\n");
    RandomState random{};
    buffer->ReadBytes(&random, 1, int(sizeof random));
    g_DebugConsole->Output("random state:\n");
    g_DebugConsole->Output("seed: %d\n", int32_t(random.seed));
    g_DebugConsole->Output("index: %d\n", int32_t(random.index));
    g_DebugConsole->Output("state: ");
    // The 4 in the format is a minimum width: a larger word prints all its digits.
    for (const uint32_t word : random.words)
        g_DebugConsole->Output("%04x ", word);
    g_DebugConsole->Output("\n");
}

} // namespace

namespace Rollback
{

bool VXSessionListener::SaveGameState(uint8_t** state, int32_t* state_size, int32_t** instance_ids,
                                      int32_t* instance_ids_bytes)
{
    *state = nullptr;
    *state_size = 0;
    *instance_ids = nullptr;
    *instance_ids_bytes = 0;
    RollbackContext& c = g_RollbackContext;
    Buffer_Standard buffer(128, eBuffer_Grow, 1);
    // Always 8 bytes, which is why the instance section's record count sits at offset 8.
    const uint64_t frame = uint64_t(c.currentFrame);
    buffer.WriteBytes(&frame, 1, sizeof frame);
    const int32_t sectionStart = buffer.m_position;
    int32_t count = 0;
    // Nothing has been allocated for the state by this point, so on failure *state stays null and
    // *state_size 0.
    if (!Rollback_SerializeInstances(&buffer, instance_ids, instance_ids_bytes, &count)) return false;
    if (c.session != nullptr) {
        // The section's own size: if the buffer stands at 1008 after the instances, 1008 - 8 =
        // 1000 bytes are reported.
        c.session->Stats().state_instance_bytes = buffer.m_position - sectionStart;
        c.session->Stats().state_instance_count = count;
    }
    const RollbackInputBuffer& previous = Rollback_AllPlayerPreviousInput();
    // Raw bytes with no length in front; LoadGameState relies on its own buffer having the same
    // size.
    buffer.WriteBytes(previous.data(), 1, int(previous.size()));
    RandomState random;
    Random_GetState(&random);
    buffer.WriteBytes(&random, 1, int(sizeof random));
    const int32_t length = buffer.m_position;
    // The growing buffer is local and goes at the return, so the backend gets a copy of exactly
    // the written length, which it gives back through FreeBuffer.
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(length), __FILE__, __LINE__, false));
    std::memcpy(block, buffer.m_pData, size_t(length));
    *state = block;
    *state_size = length;
    return true;
}

bool VXSessionListener::LoadGameState(const uint8_t* state, int32_t state_size, const int32_t* instance_ids,
                                      int32_t instance_ids_bytes)
{
    // A state shorter than its frame number is refused before anything in the game changes.
    if (state == nullptr || state_size < int32_t(sizeof(uint64_t))) return false;
    Buffer_Standard buffer(state_size, eBuffer_Fixed, 1);
    std::memcpy(buffer.m_pData, state, size_t(state_size));
    // The bytes came in by memcpy and not through a write call, so the used size has to be set by
    // hand.
    buffer.m_usedSize = state_size;
    uint64_t frame = 0;
    buffer.ReadBytes(&frame, 1, sizeof frame);
    // The context and the runner each keep a frame number, and both are set before the instances
    // are restored.
    g_RollbackContext.currentFrame = int64_t(frame);
    Run_SetCurrentFrame(int64_t(frame));
    if (!Rollback_DeserializeInstances(&buffer, instance_ids, instance_ids_bytes)) return false;
    RollbackInputBuffer& previous = Rollback_AllPlayerPreviousInput();
    // Overwrites the live previous input in place, so the re-simulated frames start from the input
    // that preceded the saved one.
    buffer.ReadBytes(previous.data(), 1, int(previous.size()));
    RandomState random;
    // Installed only when the whole structure was read; a partial one would replace the
    // generator's state with a mix of read and unset words.
    if (buffer.ReadBytes(&random, 1, int(sizeof random)) == int(sizeof random)) Random_SetState(random);
    return true;
}

bool VXSessionListener::LogGameState(const char*, const uint8_t* state, int32_t state_size)
{
    g_DebugConsole->Output("--------------------------\n");
    Rollback_LogStateSummary(state, state_size);
    g_DebugConsole->Output("\n");
    DumpBytes(state, state_size, true);
    g_DebugConsole->Output("\n--------------------------\n");
    return false;
}

bool VXSessionListener::CompareGameState(const uint8_t* first, int32_t first_size, const uint8_t* second,
                                         int32_t second_size)
{
    RollbackStateDiff diff;
    Rollback_DiffStates(&diff, first, first_size, second, second_size);
    return true;
}

void VXSessionListener::FreeBuffer(void* buffer)
{
    MemoryManager::Free(buffer);
}

bool VXSessionListener::AdvanceFrame()
{
    return Rollback_AdvanceFrame();
}

bool VXSessionListener::OnEvent(const RollbackEvent& event)
{
    RollbackContext& c = g_RollbackContext;
    KVObjectBase* param = Rollback_NewStruct();
    // StartRunning comes first, so the player instances and inputs exist when scripts receive the
    // start event. Event 78 is not raised for this code.
    if (event.code == RollbackEventCode::Running) {
        g_DebugConsole->Output("Game is running! You are player %u.\n", uint32_t(c.localPlayerId));
        StartRunning();
        Rollback_RaiseStartEvent(true);
        return true;
    }
    if (HandleEvent(event, param)) RaiseEvent(int64_t(event.code), param, kRollbackEvent);
    return true;
}

bool VXSessionListener::IsReadyToStart()
{
    return Rollback_IsReadyToStart();
}

} // namespace Rollback

SessionListener* Rollback_GetListener()
{
    return &g_Listener;
}

void Rollback_RaiseStartEvent(bool firstStart)
{
    const RollbackContext& c = g_RollbackContext;
    KVObjectBase* param = Rollback_NewStruct();
    param->AddInt("num_players", c.numPlayers, RVF_DEFAULT);
    param->AddInt("player_id", c.localPlayerId, RVF_DEFAULT);
    param->AddBool("first_start", firstStart, RVF_DEFAULT);
    // Passes 0 as the id, where OnEvent passes the session event's code; handlers recognise the
    // start by its event number.
    RaiseEvent(0, param, kRollbackStartEvent);
}

void Rollback_LogStateSummary(const uint8_t* state, int32_t length)
{
    // The same minimum as in LoadGameState: below 8 bytes there is not even a frame number to
    // print.
    if (state == nullptr || length < int32_t(sizeof(uint64_t))) return;
    Buffer_Standard buffer(length, eBuffer_Fixed, 1);
    std::memcpy(buffer.m_pData, state, size_t(length));
    buffer.m_usedSize = length;
    uint64_t frame = 0;
    buffer.ReadBytes(&frame, 1, sizeof frame);
    g_DebugConsole->Output("** state summary **\n");
    g_DebugConsole->Output("current frame: %d\n", int32_t(frame));
    g_DebugConsole->Output("size: %d bytes\n\n", length);
    // The buffer must stand just past the frame number here, at the start of the instance section.
    LogInstancesAndInputs(&buffer);
}
