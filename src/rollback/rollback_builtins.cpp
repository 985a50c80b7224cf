// rollback_builtins.cpp: the game's interface to rollback multiplayer (group
// "Multiplayer.."): defining inputs, the player object and the options before a game is
// created, creating a single-player game or a local sync test, reading each player's input
// and information while it runs, and the rollback_* variables. Games for two or more
// players over the network are refused here; the online backends are never created.
// Every built-in keeps its state in g_RollbackContext.
#include "rollback/rollback_lifecycle.h"

#include "platform/console.h"
#include "rollback/game_input.h"
#include "rollback/rollback_context.h"
#include "rollback/rollback_frame.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_listener.h"
#include "rollback/rollback_players.h"
#include "rollback/rollback_session.h"
#include "rollback/rollback_state.h"
#include "room/instance.h"
#include "runtime/command_line.h"
#include "runtime/gen8.h"
#include "runtime/main_loop.h"
#include "value/object.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/variable_builtin.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr const char* kGameName = "varnix";
// The online platform's API host; a name under the reserved ".invalid" domain, so nothing is
// reached unless the command line names a host ("api_env=host").
constexpr const char* kBuiltInApiHost = "api.rollback.invalid";

RollbackContext& Context()
{
    return g_RollbackContext;
}

// True just for an online game that has not connected yet. A sync test or a single-player game
// never waits, so chat and preferences go straight to its session.
bool WaitingForConnection()
{
    return Context().mode == ERollbackMode::Online && !Context().connected;
}

// The kind alone is not enough: a value from NoObject has the object kind too, but its pointer is
// null and must not reach the define functions.
bool HoldsObject(const RValue& value)
{
    return RValue_Kind(value) == VALUE_OBJECT && value.obj != nullptr;
}

// An object value with a null pointer. The input and info built-ins set it as their result before
// their checks, so a refused call still returns a value of the object kind.
RValue NoObject()
{
    RValue value = RValue_MakeUndefined();
    value.obj = nullptr;
    value.kind = VALUE_OBJECT;
    return value;
}

// A number truncated to a player id; one that no int32 holds is out of every range.
int32_t TruncatedId(double number)
{
    // The bounds lie one outside the int32 range because truncation goes towards zero:
    // 2147483647.9 still becomes 2147483647, while 2147483648 is rejected. The test is written as
    // a negation so that NaN, which fails both comparisons, is rejected as well; converting it to
    // int32_t would be undefined.
    if (!(number > -2147483649.0 && number < 2147483648.0)) return INT32_MIN;
    return int32_t(std::trunc(number));
}

// Rollback mode, created and the seed lock: set by creating and by joining a game, before
// anything is checked.
void MarkCreated()
{
    // Since these are set first, a rollback_create_game call that is then refused for its player
    // count still makes RefusedAfterCreate turn away later definitions.
    Rollback_SetRollbackMode(true);
    Context().created = true;
    g_RandomSeedReadOnly = 1;
}

// Raises the "must be called before" message of a built-in when a game exists.
bool RefusedAfterCreate(const char* name)
{
    // The caller has to return when this answers true, because KVError may come back instead of
    // ending the script.
    if (!Context().created) return false;
    KVError("%s must be called before rollback_create_game and rollback_join_game.", name);
    return true;
}

// The player id a built-in reads: its argument, else the calling instance's "player_id".
int32_t PlayerIdArgument(CInstance* self, int argc, RValue* args, const char* name)
{
    // An explicit argument wins over the instance's own variable, and it is the one way to name a
    // player when there is no calling instance.
    if (argc > 0) return KVGetInt32(args, 0);
    if (self == nullptr || !self->HasValue("player_id")) {
        KVError("Could not find player_id on this instance, you need to pass it in to %s().", name);
        return 0;
    }
    const RValue* value = self->FindValue("player_id");
    // A real is read directly and other kinds are converted first. The fraction is then dropped,
    // so a player_id of 1.9 names player 1.
    return TruncatedId(RValue_Kind(*value) == VALUE_REAL ? value->real : RValue_ToReal(value));
}

// The session a new game runs in; the one it replaces may still be inside one of its own
// calls (the game can create a game from an event), so it goes at the next frame.
RollbackSession* NewSession()
{
    RollbackContext& c = Context();
    // The old pointer moves to the retired list before c.session is overwritten; otherwise nothing
    // here would still refer to that session and it could not be released later.
    if (c.session != nullptr) c.retiredSessions.push_back(c.session);
    c.session = new RollbackSession();
    return c.session;
}

// Plays all the players on this machine. The session comes first, then its options and the frame
// hook, and then each player in turn, with the default preferences following the AddPlayer call
// for the player they belong to.
void StartSyncTest(int32_t players)
{
    RollbackContext& c = Context();
    g_DebugConsole->Output("Starting in local synctest mode, all events will fire twice.\n");
    if (c.displayEvents) Rollback_ShowEventText("Starting in local synctest mode, all events will fire twice.");
    RollbackSession* session = NewSession();
    session->CreateSyncTestSession(Rollback_GetListener(), kGameName, players, Rollback_InputSize(), c.manualStart,
                                   c.usePlayerPrefs);
    // rollback_use_random_input can just store its choice while no session exists, so the stored
    // choice is handed over here.
    session->SetRandomInput(c.randomInput);
    Run_SetFrameHook(Rollback_RunFrame);
    // Set here but not in StartSinglePlayer: a sync test does roll back, so its instance
    // destructions have to be deferred.
    Run_SetRollbackActive(true);
    c.localPlayerId = 0;
    for (int32_t i = 0; i < players; ++i) {
        Rollback_AddLocalPlayerInfo(i, i != 0);
        // Player ids in the context count from 0 but player_number counts from 1, so i = 0 becomes
        // player 1, the single local one. Address and port stay 0 because no network is involved.
        // No handle is requested, since a handle is player_number - 1 and therefore equals i.
        const RollbackPlayer player{i == 0 ? RollbackPlayerType::Local : RollbackPlayerType::Remote, i + 1, 0, 0};
        session->AddPlayer(player, nullptr);
        // Each player gets the same default record. The call that names a player is needed here,
        // as SetPlayerPrefs has no parameter to say whose record it is.
        if (c.defaultPrefs.set &&
            session->SetPlayerPrefsFor(c.defaultPrefs.data, c.defaultPrefs.length, i) != RollbackResult::Ok)
            KVError("rollback_create_game failed to set the default player preferences.");
    }
}

// Runs one local player through the same session type and frame hook as the sync test, so the
// built-ins below work alike in both modes. Random input is not passed on here.
void StartSinglePlayer()
{
    RollbackContext& c = Context();
    g_DebugConsole->Output("Starting in single player mode.\n");
    if (c.displayEvents) Rollback_ShowEventText("Starting in single player mode.");
    RollbackSession* session = NewSession();
    session->CreateSession(Rollback_GetListener(), kGameName, 1, Rollback_InputSize(), 0, g_GameHeader.value104,
                           c.manualStart, c.usePlayerPrefs);
    // A single-player game never rolls back, so destructions are not deferred.
    Run_SetFrameHook(Rollback_RunFrame);
    c.localPlayerId = 0;
    Rollback_AddLocalPlayerInfo(0, false);
    session->AddPlayer({RollbackPlayerType::Local, 1, 0, 0}, nullptr);
    // Comes after AddPlayer, so that the player exists when its record arrives. Without a stored
    // default nothing is sent and no error can arise.
    if (c.defaultPrefs.set && session->SetPlayerPrefs(c.defaultPrefs.data, c.defaultPrefs.length) != RollbackResult::Ok)
        KVError("rollback_create_game failed to set the default player preferences.");
}

// Just records the choice. The session receives it as an argument when it is created, which is why
// a call after creation is refused.
void F_RollbackUseManualStart(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (RefusedAfterCreate("rollback_use_manual_start")) return;
    Context().manualStart = true;
}

void F_RollbackChat(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (WaitingForConnection()) {
        KVError("Could not call rollback_chat before fully connected to the game. Try waiting for the "
                "rollback_game_info event.");
        return;
    }
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const std::string text = KVGetString(args, 0);
    // The recipient is optional and defaults to -1.
    const int32_t to = argc > 1 ? KVGetInt32(args, 1) : -1;
    // Without a session the message is dropped silently; it is not queued for a later game.
    if (Context().session != nullptr) Context().session->SendChat(text.c_str(), to);
}

// Preferences are opt-in: the get and set built-ins raise an error until this has run. An argument
// is serialised at once and becomes the default record that StartSyncTest and StartSinglePlayer
// hand to their sessions.
void F_RollbackUsePlayerPrefs(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (RefusedAfterCreate("rollback_use_player_prefs")) return;
    Context().usePlayerPrefs = true;
    if (argc > 0) Context().defaultPrefs = Rollback_SerializePrefs(args[0]);
}

void F_RollbackSetPlayerPrefs(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    RollbackContext& c = Context();
    if (!c.usePlayerPrefs) {
        KVError("rollback_use_player_prefs must be called before rollback_set_player_prefs.");
        return;
    }
    // The record is fixed once the game runs, so this check comes before the argument is even
    // looked at.
    if (c.running) {
        KVError("rollback_set_player_prefs has to be called before rollback_start_game.");
        return;
    }
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const RollbackPrefs record = Rollback_SerializePrefs(args[0]);
    if (c.session == nullptr || WaitingForConnection()) {
        c.defaultPrefs = record; // handed to the session once there is one to take it
        return;
    }
    if (c.session->SetPlayerPrefs(record.data, record.length) != RollbackResult::Ok)
        KVError("rollback_set_player_prefs failed to set the preferences.");
}

void F_RollbackGetPlayerPrefs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RollbackContext& c = Context();
    if (!c.usePlayerPrefs) {
        KVError("rollback_use_player_prefs must be called before rollback_get_player_prefs.");
        return;
    }
    // Without an argument the local player is meant, unlike rollback_get_input and
    // rollback_get_info, which then look at the calling instance.
    const int32_t player = argc > 0 ? KVGetInt32(args, 0) : c.localPlayerId;
    // While an online game is connecting, rollback_set_player_prefs stores the local record in
    // defaultPrefs and not in the session, so it is read back from there. Other players, or a
    // default that was never set, fall through to the map.
    if (WaitingForConnection() && player == c.localPlayerId && c.defaultPrefs.set) {
        Rollback_DeserializePrefs(c.defaultPrefs, &result);
        return;
    }
    // Looks the player up with find, so that asking about an unknown id does not add an empty
    // entry to the map. When there is no entry, or its record is not set, the result is left as it
    // was passed in.
    const auto it = c.prefs.find(player);
    if (it != c.prefs.end() && it->second.set) Rollback_DeserializePrefs(it->second, &result);
}

void F_RollbackDefinePlayer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    RollbackContext& c = Context();
    const int32_t object = KVGetInt32(args, 0);
    // Naming the same object again after creation is allowed, so code that defines the player can
    // run twice. With object 12 defined, a second call with 12 passes and one with 13 raises the
    // error.
    if (c.created && object != c.playerObject) {
        KVError("rollback_define_player must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // A second argument that is not a string is ignored and the earlier layer name stays. This
    // also runs for a permitted repeat call, which can therefore still change the layer.
    if (argc > 1 && RValue_Kind(args[1]) == VALUE_STRING) c.playerLayerName = KVGetString(args, 1);
    c.playerObject = object;
}

void F_RollbackDefineInput(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (RefusedAfterCreate("rollback_define_input")) return;
    // An argument that holds no object is skipped without an error, leaving the input definition
    // as it was.
    if (argc > 0 && HoldsObject(args[0])) Rollback_DefineInput(args[0].obj);
}

void F_RollbackDefineMockInput(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (RefusedAfterCreate("rollback_define_mock_input")) return;
    // Both arguments are needed, the player id and the struct; a call lacking either, or with a
    // null object, changes nothing.
    if (argc < 2 || !HoldsObject(args[1])) return;
    // The same conversion as in PlayerIdArgument, so the mock input is stored under the id by
    // which the player is later read.
    const double number = RValue_Kind(args[0]) == VALUE_REAL ? args[0].real : RValue_ToReal(&args[0]);
    Rollback_DefineMockInput(TruncatedId(number), args[1].obj);
}

void F_RollbackDefineInputFrameDelay(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    // Stored and also forwarded, so the call is accepted both before and during a game. The
    // backend interface takes a negative delay as automatic. The session's answer is not checked,
    // so a backend that does not support the setting raises no error.
    Context().frameDelay = KVGetInt32(args, 0);
    if (Context().session != nullptr) Context().session->SetFrameDelay(Context().frameDelay);
}

void F_RollbackDefineExtraNetworkLatency(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    // Follows the pattern of the frame delay: the context keeps the value, and an existing session
    // is told at once.
    Context().extraNetworkLatency = KVGetInt32(args, 0);
    if (Context().session != nullptr) Context().session->SetExtraLatency(Context().extraNetworkLatency);
}

// Works in a fixed order: mark the game as created, check the player count, choose the mode,
// complete the input definition, check its size, then start. Both checks come before NewSession,
// so a refused call neither replaces nor retires a session that already exists.
void F_RollbackCreateGame(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    RollbackContext& c = Context();
    MarkCreated();
    // This is just a warning and creation goes on. Instance_IsInstance is asked first, so the
    // flags are read from a real instance alone.
    if (Instance_IsInstance(self) && (self->m_instanceFlags & INSTF_MANAGED) == 0)
        g_DebugConsole->Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    const int32_t players = KVGetInt32(args, 0);
    if (players < 1 || players > UDP_MSG_MAX_PLAYERS) {
        KVError("rollback_create_game, number of players set to %d but must be in the range 1 to 4.", players);
        return; // no session for a count no backend takes, even when the error returns
    }
    c.numPlayers = players;
    // Sync test is the default: a call with 2 alone starts one for two players. With false as the
    // second argument, 1 gives single player and 2 to 4 give online mode, which ends in the error
    // at the bottom.
    if (argc < 2 || KVGetBool(args, 1))
        c.mode = ERollbackMode::SyncTest;
    else
        c.mode = players == 1 ? ERollbackMode::SinglePlayer : ERollbackMode::Online;
    // Has to run before Rollback_InputSize is read, because both the size check below and the
    // start functions rely on the size of the finished definition.
    Rollback_SetDefaultInputs();
    // A player's input record holds at most 30 bytes: a longer definition would lose input.
    if (Rollback_InputSize() > GAMEINPUT_MAX_BYTES) {
        KVError("rollback_create_game, the input definition needs %d bytes but at most 30 are allowed.",
                Rollback_InputSize());
        return;
    }
    switch (c.mode) {
    case ERollbackMode::SyncTest:
        StartSyncTest(players);
        return;
    case ERollbackMode::SinglePlayer:
        StartSinglePlayer();
        return;
    default:
        // Online mode ends here with no new session and no frame hook, but c.mode stays Online and
        // the created mark stays set.
        KVError("Multiplayer rollback is only supported in the qlmweb target.");
        return;
    }
}

void F_RollbackJoinGame(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The answer is false on every call. The created mark is set all the same, so definitions are
    // refused afterwards just as they are after rollback_create_game.
    result = RValue_MakeBool(false);
    MarkCreated();
    g_DebugConsole->Output("Warning: You can only join multiplayer games in the qlmweb target.\n");
}

void F_RollbackStartGame(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Does nothing without a session or once the game runs, so a repeated call cannot start a game
    // twice.
    if (Context().session != nullptr && !Context().running) Context().session->StartGame();
}

// Leaves the session object in place and just sets flags, as the script may be running inside one
// of that session's calls. From here on rollback_get_input and rollback_get_info raise their
// errors, because running is false.
void F_RollbackLeaveGame(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Rollback_SetRollbackMode(false);
    Context().resetRequested = true;
    Context().running = false;
}

void F_RollbackGetInput(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result = NoObject();
    if (!Context().running) {
        KVError("Do not read player input before the game has started. Call to rollback_get_input().");
        return;
    }
    // Resolved after the running check, so a call made too early reports that the game has not
    // started and not that player_id is missing.
    const int32_t player = PlayerIdArgument(self, argc, args, "rollback_get_input");
    // Mock inputs read the local devices only where every player is on this machine.
    result = RValue_MakeObject(Rollback_BuildInputStruct(player, Context().mode == ERollbackMode::SyncTest));
}

void F_RollbackGetInfo(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result = NoObject();
    if (!Context().running) {
        KVError("Do not read player info before the game has started. Call to rollback_get_info().");
        return;
    }
    const int32_t player = PlayerIdArgument(self, argc, args, "rollback_get_info");
    result = RValue_MakeObject(Rollback_GetPlayerInfo(player));
}

void F_RollbackUseRandomInput(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    // Kept for StartSyncTest, which passes it to a new session; an existing session switches
    // immediately.
    Context().randomInput = KVGetBool(args, 0);
    if (Context().session != nullptr) Context().session->SetRandomInput(Context().randomInput);
}

void F_RollbackDisplayEvents(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // A call without arguments turns the display on, so just an explicit false turns it off.
    Context().displayEvents = argc > 0 ? KVGetBool(args, 0) : true;
}

void F_RollbackSyncOnFrame(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RollbackSession* session = Context().session;
    // True means that the session accepted the request. A missing session, a refusal and a backend
    // without support all read as false.
    result = RValue_MakeBool(session != nullptr && session->SyncOnFrame(false) == RollbackResult::Ok);
}

// The text after the first "=" of the first command-line parameter that begins with the key
// and holds one; empty when none does.
std::string Rollback_GetCommandLineValue(const char* key)
{
    const size_t keyLength = std::strlen(key);
    for (int i = 1; i < Parameter_Count(); ++i) {
        const char* parameter = Parameter_Get(i);
        if (parameter == nullptr || std::strncmp(parameter, key, keyLength) != 0) continue;
        // A parameter that matches the key but has no "=" is passed over and the search goes on.
        // Only the first "=" separates, so "api_env=a=b" yields "a=b". An empty value is returned
        // as such, which the caller cannot tell from a missing one.
        if (const char* equals = std::strchr(parameter, '=')) return equals + 1;
    }
    return "";
}

bool GV_RollbackCurrentFrame(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeInt64(Context().currentFrame);
    return true;
}

bool GV_RollbackConfirmedFrame(CInstance*, int32_t, RValue* result)
{
    // Without a session the variable reads -1, the same answer a backend gives when it does not
    // track confirmed frames.
    RollbackSession* session = Context().session;
    *result = RValue_MakeInt64(session != nullptr ? session->GetConfirmedFrame() : -1);
    return true;
}

bool GV_RollbackEventId(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeInt64(Context().eventId);
    return true;
}

bool GV_RollbackEventParam(CInstance*, int32_t, RValue* result)
{
    *result = Context().eventParam != nullptr ? RValue_MakeObject(Context().eventParam) : NoObject();
    return true;
}

bool GV_RollbackGameRunning(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeBool(Context().running);
    return true;
}

bool GV_RollbackApiServer(CInstance*, int32_t, RValue* result)
{
    // The command line is searched on each read of the variable. An empty value such as "api_env="
    // counts as no host and selects the built-in one.
    const std::string host = Rollback_GetCommandLineValue("api_env");
    *result = RValue_MakeUndefined();
    // The joined string is a temporary that lives until the call ends, so its c_str pointer stays
    // valid while RValue_SetString uses it.
    RValue_SetString(result, ("https://" + (host.empty() ? std::string(kBuiltInApiHost) : host)).c_str());
    return true;
}

} // namespace

// The number given here is not what a handler insists on: rollback_chat is registered with 2 but
// accepts one argument, and rollback_start_game with 1 but reads none. Handlers that need an
// argument check argc themselves, and that check must stay when a number changes.
void Rollback_RegisterBuiltins()
{
    Function_Add("rollback_use_manual_start", F_RollbackUseManualStart, 0);
    Function_Add("rollback_chat", F_RollbackChat, 2);
    Function_Add("rollback_use_player_prefs", F_RollbackUsePlayerPrefs, 1);
    Function_Add("rollback_set_player_prefs", F_RollbackSetPlayerPrefs, 1);
    Function_Add("rollback_get_player_prefs", F_RollbackGetPlayerPrefs, 1);
    Function_Add("rollback_define_player", F_RollbackDefinePlayer, 1);
    Function_Add("rollback_define_input", F_RollbackDefineInput, 1);
    Function_Add("rollback_define_mock_input", F_RollbackDefineMockInput, 1);
    Function_Add("rollback_define_input_frame_delay", F_RollbackDefineInputFrameDelay, 1);
    Function_Add("rollback_define_extra_network_latency", F_RollbackDefineExtraNetworkLatency, 1);
    Function_Add("rollback_create_game", F_RollbackCreateGame, 1);
    Function_Add("rollback_join_game", F_RollbackJoinGame, 1);
    Function_Add("rollback_start_game", F_RollbackStartGame, 1);
    Function_Add("rollback_leave_game", F_RollbackLeaveGame, 1);
    Function_Add("rollback_get_input", F_RollbackGetInput, 1);
    Function_Add("rollback_get_info", F_RollbackGetInfo, 1);
    Function_Add("rollback_use_random_input", F_RollbackUseRandomInput, 1);
    Function_Add("rollback_display_events", F_RollbackDisplayEvents, 1);
    Function_Add("rollback_sync_on_frame", F_RollbackSyncOnFrame, 1);
}

// Each variable is computed by its getter from the context or the command line when it is read, so
// scripts see the current value and nothing has to be updated here when a frame advances.
void Rollback_RegisterVariables()
{
    Variable_BuiltIn_Add("rollback_current_frame", GV_RollbackCurrentFrame, nullptr);
    Variable_BuiltIn_Add("rollback_confirmed_frame", GV_RollbackConfirmedFrame, nullptr);
    Variable_BuiltIn_Add("rollback_event_id", GV_RollbackEventId, nullptr);
    Variable_BuiltIn_Add("rollback_event_param", GV_RollbackEventParam, nullptr);
    Variable_BuiltIn_Add("rollback_game_running", GV_RollbackGameRunning, nullptr);
    Variable_BuiltIn_Add("rollback_api_server", GV_RollbackApiServer, nullptr);
}
