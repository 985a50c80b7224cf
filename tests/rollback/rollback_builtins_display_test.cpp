// The rollback built-ins in a running game: creating single-player games and local sync
// tests, the refusals around them, the player objects and what rollback_get_input and
// rollback_get_info answer, player preferences, leaving a game, and the rollback_*
// variables.
#include "rollback_game_fixture.h"

#include "../rollback/rollback_state_fixture.h"
#include "rollback/rollback_players.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "input/input_state.h"
#include "runtime/command_line.h"
#include "vm/variable_builtin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// o_player (object 0, managed) prints what the rollback start event brings it; o_probe
// (unmanaged) prints that it got the event too, and runs `create` in its create event and
// `step` in its step event; the room holds the probe, then the extra instances.
TestGame PlayerGame(const std::string& create, const std::string& step = "",
                    const std::vector<SRoomInstance>& extra = {})
{
    // Each player object prints nine texts: the label, the event id, three members of the event's
    // parameter and four variables of its own. Expected lists must follow this order.
    const std::string start = PrintText("player start") + PrintVar("builtin.rollback_event_id") +
                              PrintMember("builtin.rollback_event_param", "num_players") +
                              PrintMember("builtin.rollback_event_param", "player_id") +
                              PrintMember("builtin.rollback_event_param", "first_start") +
                              PrintVar("self.player_id") + PrintVar("self.player_local") +
                              PrintVar("self.player_type") + PrintVar("self.player_name");
    std::vector<SEventCode> probe = {{EEvent::Create, create}, {EEvent::Other, 77, PrintText("probe start")}};
    if (!step.empty()) probe.push_back({EEvent::Step, step});
    // Objects are numbered in the order they are added: o_player is 0, o_probe 1 and o_other 2.
    // Tests pass 0 and 2 to rollback_define_player, so a new object belongs after these. `extra`
    // may name an object the caller adds to the returned game afterwards.
    return RollbackGameTest::SmallGame()
        .Object("o_player", {{EEvent::Other, 77, start}}, {.managed = true})
        .Object("o_probe", probe)
        .Object("o_other", {}, {.managed = true})
        .Room("r0", [&] {
            // No o_player is placed in the room, so one that a test finds was created by the
            // rollback start.
            std::vector<SRoomInstance> instances = {{"o_probe", 0, 0}};
            instances.insert(instances.end(), extra.begin(), extra.end());
            return instances;
        }());
}

// The arguments go straight to rollback_create_game: {2} makes a two-player sync test, while {1,
// 0} turns the sync test off and gives a single-player game.
std::string DefinePlayerAndCreate(std::vector<int> createArgs)
{
    return CallWith("rollback_define_player", {0}) + CallWith("rollback_create_game", createArgs);
}

RValue Str(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text);
    return v;
}

RValue Object(KVObjectBase* object)
{
    return RValue_MakeObject(object);
}

// A struct of one label holding an array of `count` distinct key codes (one bit each).
KVObjectBase* KeysUnderOneLabel(int32_t count)
{
    KVObjectBase* definition = NewStruct();
    std::vector<double> codes;
    // The codes run from 1000 upwards without repeats, so `count` keys need `count` bits: 240 fill
    // 30 bytes, and 241 need a 31st.
    for (int32_t i = 0; i < count; ++i)
        codes.push_back(1000 + i);
    RValue array = NewArray(codes);
    SetValue(definition, "keys", array);
    RValue_Free(&array);
    return definition;
}

// A name without a row reads as undefined. Int64Variable and StringVariable turn that, like any
// other wrong kind, into a value the tests do not expect.
RValue ReadVariable(const char* name)
{
    const BuiltinVariable* row = Variable_BuiltIn_Get(Variable_BuiltIn_Find(name));
    RValue value = RValue_MakeUndefined();
    if (row != nullptr) row->getter(nullptr, -1, &value);
    return value;
}

int64_t Int64Variable(const char* name)
{
    const RValue v = ReadVariable(name);
    // -999 differs from the -1 that rollback_confirmed_frame gives without a session, so a wrong
    // kind can't pass for that answer.
    return RValue_Kind(v) == VALUE_INT64 ? v.v64 : -999;
}

std::string StringVariable(const char* name)
{
    RValue v = ReadVariable(name);
    // The text is copied out before the value is freed, since its characters belong to the value.
    std::string text = RValue_Kind(v) == VALUE_STRING && v.str != nullptr ? v.str->Text() : "<not a string>";
    RValue_Free(&v);
    return text;
}

// A member of a struct result, as the printed text of a real, a bool or a string.
std::string Member(const RValue& result, const char* name)
{
    // Failures come back as bracketed texts, so a comparison shows what was wrong instead of
    // crashing on a null. Bools and reals print differently: a bool false is "false", a real 0 is
    // "0", and tests rely on this to tell the kinds apart.
    if (RValue_Kind(result) != VALUE_OBJECT || result.obj == nullptr) return "<no struct>";
    if (!result.obj->HasValue(name)) return "<missing>";
    const RValue* v = result.obj->FindValue(name);
    switch (RValue_Kind(*v)) {
    case VALUE_STRING:
        return v->str != nullptr ? v->str->Text() : "";
    case VALUE_BOOL:
        return v->real != 0 ? "true" : "false";
    case VALUE_REAL:
        return std::to_string(int64_t(v->real));
    default:
        return std::string("<") + RValue_KindName(*v) + ">";
    }
}

class RollbackBuiltinsTest : public RollbackGameTest
{
  protected:
    // Looks the probe up afresh on each call; at() throws when there is none, which fails the test
    // rather than reading past the end.
    CInstance* Probe() { return InstancesOf("o_probe").at(0); }
};

TEST_F(RollbackBuiltinsTest, ASyncTestOfTwoStartsWithBothPlayerObjectsInTheFirstFrame)
{
    StartRollbackGame(PlayerGame(DefinePlayerAndCreate({2})));
    EXPECT_NE(TakeDebug().find("Starting in local synctest mode, all events will fire twice.\n"), std::string::npos);
    // The probe's create event has already run while the game started, so the session exists
    // before the first frame. Without one this variable would read -1.
    EXPECT_EQ(Int64Variable("rollback_confirmed_frame"), 0) << "the sync test's session exists";
    TakeOutput();

    Frames(1);
    // The probe's line comes first, then nine texts for each player. Only player 0 is local and of
    // type User; player 1 is a Guest.
    const std::vector<std::string> want = {
        "probe start",                                          // unmanaged instances get it too
        "player start", "0", "2", "0", "1", "0", "1", "User", "player 0",  // event id, param, own variables
        "player start", "0", "2", "0", "1", "1", "0", "Guest", "player 1"};
    EXPECT_EQ(TakeOutput(), want);
    EXPECT_NE(TakeDebug().find("Creating 2 player objects in room.\n"), std::string::npos);

    const std::vector<CInstance*> players = InstancesOf("o_player");
    ASSERT_EQ(players.size(), 2u);
    for (CInstance* player : players) {
        EXPECT_NE(player->m_instanceFlags & INSTF_MANAGED, 0u);
        EXPECT_EQ(player->m_nLayerID, Layer_FindByName(g_Run.currentRoom, "Instances")->m_id);
        const CSprite* avatar = Sprite_Get(int32_t(Number(player, "player_avatar_sprite")));
        ASSERT_NE(avatar, nullptr);
        EXPECT_EQ(avatar->m_width, 64);
        EXPECT_EQ(avatar->m_height, 64);
    }
    // The context still holds the last start event's parameter after the frame, with exactly the
    // members num_players, player_id and first_start.
    const RValue param = RValue_MakeObject(g_RollbackContext.eventParam);
    EXPECT_EQ(param.obj->m_properties->Count(), 3);
    EXPECT_EQ(Member(param, "first_start"), "true");
    EXPECT_TRUE(Rollback_IsReadyToStart());
}

TEST_F(RollbackBuiltinsTest, CreateGameStartsOnlyTheGamesItCanRun)
{
    struct SCase
    {
        // The table holds functions that make the arguments, so each case gets fresh values that
        // can be moved into the call.
        std::vector<RValue (*)()> args;
        const char* log;   // "" for none
        const char* error; // "<no error>" for none
        bool session;
    };
    const auto one = [] { return N(1); };
    const auto two = [] { return N(2); };
    const auto five = [] { return N(5); };
    const auto zero = [] { return N(0); };
    const auto no = [] { return RValue_MakeBool(false); };
    // A false second argument turns the sync test off, and leaving it out keeps it on. That is why
    // two players run with {two} but are refused with {two, no}, which would need a real
    // multiplayer game.
    const SCase cases[] = {
        {{one, no}, "Starting in single player mode.\n", "<no error>", true},
        {{two}, "Starting in local synctest mode, all events will fire twice.\n", "<no error>", true},
        {{two, no}, "", "Multiplayer rollback is only supported in the qlmweb target.", false},
        {{five}, "", "rollback_create_game, number of players set to 5 but must be in the range 1 to 4.", false},
        {{zero}, "", "rollback_create_game, number of players set to 0 but must be in the range 1 to 4.", false},
    };
    StartRollbackGame(PlayerGame(""));
    for (const SCase& c : cases) {
        std::vector<RValue> args;
        for (auto make : c.args)
            args.push_back(make());
        // Drops what was logged so far, so the searches below see only this call's messages.
        TakeDebug();
        EXPECT_EQ(ErrorAs(Probe(), "rollback_create_game", std::move(args)), c.error) << c.error;
        const std::string log = TakeDebug();
        EXPECT_NE(log.find("Warning: Function rollback_create_game is called from an unmanaged instance.\n"),
                  std::string::npos);
        if (*c.log != '\0') {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
        EXPECT_EQ(g_RollbackContext.session != nullptr, c.session) << c.error;
        // A refused call still counts as a created game and still switches rollback mode on; only
        // the session is missing. The reset below is therefore needed after failed cases too, to
        // start the next one from nothing.
        EXPECT_TRUE(g_RollbackContext.created);
        EXPECT_TRUE(g_RollbackGameSetUp);
        Rollback_ResetGame();
    }
}

TEST_F(RollbackBuiltinsTest, AnOutOfRangePlayerCountMakesNoSessionEvenWhenTheErrorReturns)
{
    StartRollbackGame(PlayerGame(""));
    // With errors suppressed, the built-in carries on to its return instead of being cut short by
    // the error. Neither a session nor a player count may be left behind in that case.
    CSuppressErrors suppressed;
    Drop(CallAs(Probe(), "rollback_create_game", {N(5)}));
    EXPECT_TRUE(g_ErrorRaised);
    EXPECT_EQ(g_RollbackContext.session, nullptr);
    EXPECT_EQ(g_RollbackContext.numPlayers, 0);
}

TEST_F(RollbackBuiltinsTest, MockInputsReadTheDevicesOnlyInASyncTest)
{
    // The same key and mock definition are used in both rounds, so the create call's second
    // argument alone decides the answer.
    for (const bool syncTest : {true, false}) {
        StartRollbackGame(PlayerGame(""));
        KVObjectBase* mock = NewStruct();
        SetReal(mock, "d", 75);
        {
            // The capture lasts only for the two set-up calls and keeps their messages off the
            // console. The mock has to be defined first, because it is refused once a game is
            // created.
            CCaptureConsole quiet(g_DebugConsole);
            Drop(CallAs(Probe(), "rollback_define_mock_input", {N(0), Object(mock)}));
            Drop(CallAs(Probe(), "rollback_create_game", {N(1), RValue_MakeBool(syncTest)}));
        }
        Frames(1);
        // The key goes down after the frame, and no other frame runs before the read. The sync
        // test still reports it, so the mock is read from the devices during the call itself.
        g_InputState.current.keyDown[75] = 1;
        RValue input = CallAs(Probe(), "rollback_get_input", {N(0)});
        // A pressed mock key comes back as a bool, hence "true". Without the sync test, "d" is the
        // real 0 although the key is down.
        EXPECT_EQ(Member(input, "d"), syncTest ? "true" : "0") << syncTest;
        RValue_Free(&input);
        // The input state is global, so a key left down would reach the next round and later
        // tests.
        g_InputState.current.keyDown[75] = 0;
        if (syncTest) TearDown(); // the next game starts afresh; the last one ends with the test
    }
}

TEST_F(RollbackBuiltinsTest, ChatComesBackAsARollbackEvent)
{
    // The listener prints each rollback event's id, message and addressee.
    TestGame game = PlayerGame(DefinePlayerAndCreate({2}), "", {{"o_listener", 0, 0}});
    game.Object("o_listener", {{EEvent::Other, 78,
                                PrintVar("builtin.rollback_event_id") +
                                    PrintMember("builtin.rollback_event_param", "message") +
                                    PrintMember("builtin.rollback_event_param", "to")}});
    StartRollbackGame(game);
    Frames(1);
    TakeOutput();
    TakeDebug();
    Drop(CallAs(Probe(), "rollback_chat", {Str("hello")}));
    Drop(CallAs(Probe(), "rollback_chat", {Str("psst"), N(1)}));
    // No frame runs between the calls and this check, so the event is delivered within
    // rollback_chat itself. Event 1013 carries an addressee of -1 when the message goes to
    // everyone.
    EXPECT_EQ(TakeOutput(), (std::vector<std::string>{"1013", "hello", "-1", "1013", "psst", "1"}));
    EXPECT_EQ(TakeDebug(), "Received chat message from player 0 to everyone: \"hello\".\n"
                           "Received chat message from player 0 to 1: \"psst\".\n");
    Drop(CallAs(Probe(), "rollback_display_events", {RValue_MakeBool(false)}));
    EXPECT_FALSE(g_RollbackContext.displayEvents);
    // Without an argument the built-in turns the display on.
    Drop(CallAs(Probe(), "rollback_display_events", {}));
    EXPECT_TRUE(g_RollbackContext.displayEvents);
}

TEST_F(RollbackBuiltinsTest, AGameCreatedFromAnEventOfItsSessionReplacesItSafely)
{
    // The listener starts a single-player game from the sync test's start event, inside the
    // session's own poll.
    const std::string again = "push.v global.again\nconv.v.b\nbt done\npush.i 1\npop.v.i global.again\n" +
                              CallWith("rollback_create_game", {1, 0}) + "done:\n";
    TestGame game = PlayerGame(DefinePlayerAndCreate({2}), "", {{"o_restarter", 0, 0}});
    game.Object("o_restarter", {{EEvent::Other, 77, again}});
    // The flag must exist before the first start event reads it, so the global initialisation sets
    // it to 0.
    game.GlobalInit("push.i 0\npop.v.i global.again\n");
    StartRollbackGame(game);
    Frames(1);
    EXPECT_NE(TakeDebug().find("Starting in single player mode.\n"), std::string::npos);
    TakeOutput();
    // The replaced session can't be destroyed while its own poll is still running, so it is parked
    // in retiredSessions. These frames give the context time to drop it and the new game time to
    // start.
    Frames(2);
    EXPECT_EQ(g_RollbackContext.mode, ERollbackMode::SinglePlayer);
    EXPECT_TRUE(g_RollbackContext.running);
    EXPECT_TRUE(g_RollbackContext.retiredSessions.empty()) << "the replaced session went with the next frame";
}

TEST_F(RollbackBuiltinsTest, AnInputDefinitionLongerThanAPlayersRecordMakesNoSession)
{
    StartRollbackGame(PlayerGame(""));
    CCaptureConsole quiet(g_DebugConsole);
    // Defining too many keys raises no error by itself; the size is checked when the game is
    // created. 241 keys at one bit each round up to 31 bytes, one more than a record holds.
    EXPECT_EQ(ErrorAs(Probe(), "rollback_define_input", {Object(KeysUnderOneLabel(241))}), "<no error>");
    EXPECT_EQ(ErrorAs(Probe(), "rollback_create_game", {N(1), RValue_MakeBool(false)}),
              "rollback_create_game, the input definition needs 31 bytes but at most 30 are allowed.");
    EXPECT_EQ(g_RollbackContext.session, nullptr);
    // Clears away the refused game, so the set-up can begin again with a definition that fits.
    Rollback_ResetGame();
    // 240 bits are the most a record holds.
    EXPECT_EQ(ErrorAs(Probe(), "rollback_define_input", {Object(KeysUnderOneLabel(240))}), "<no error>");
    EXPECT_EQ(ErrorAs(Probe(), "rollback_create_game", {N(1), RValue_MakeBool(false)}), "<no error>");
    EXPECT_NE(g_RollbackContext.session, nullptr);
}

TEST_F(RollbackBuiltinsTest, SetUpBuiltInsRefuseOnceAGameIsCreated)
{
    // The create event has already made the game by the time the start returns, so each set-up
    // call below comes too late.
    StartRollbackGame(PlayerGame(DefinePlayerAndCreate({2})));
    CInstance* probe = Probe();
    EXPECT_EQ(ErrorAs(probe, "rollback_define_input", {Object(NewStruct())}),
              "rollback_define_input must be called before rollback_create_game and rollback_join_game.");
    EXPECT_EQ(ErrorAs(probe, "rollback_define_mock_input", {N(1), Object(NewStruct())}),
              "rollback_define_mock_input must be called before rollback_create_game and rollback_join_game.");
    EXPECT_EQ(ErrorAs(probe, "rollback_use_manual_start", {}),
              "rollback_use_manual_start must be called before rollback_create_game and rollback_join_game.");
    EXPECT_EQ(ErrorAs(probe, "rollback_use_player_prefs", {}),
              "rollback_use_player_prefs must be called before rollback_create_game and rollback_join_game.");
    // Naming object 0 again changes nothing and is let through, while object 2, a different
    // managed object, is refused.
    EXPECT_EQ(ErrorAs(probe, "rollback_define_player", {N(0)}), "<no error>") << "the object already defined";
    EXPECT_EQ(ErrorAs(probe, "rollback_define_player", {N(2)}),
              "rollback_define_player must be called before rollback_create_game and rollback_join_game.");
}

TEST_F(RollbackBuiltinsTest, InputAndInfoAreReadOnlyOnceRunningAndForPlayersThatExist)
{
    StartRollbackGame(PlayerGame(DefinePlayerAndCreate({4})));
    CInstance* probe = Probe();
    // The session exists here but has not run a frame yet, and both readers refuse until it has.
    EXPECT_EQ(ErrorAs(probe, "rollback_get_input", {}),
              "Do not read player input before the game has started. Call to rollback_get_input().");
    EXPECT_EQ(ErrorAs(probe, "rollback_get_info", {N(0)}),
              "Do not read player info before the game has started. Call to rollback_get_info().");
    Frames(1);
    // The probe has no player_id of its own, so leaving out the argument fails for it where it
    // works for a player object.
    EXPECT_EQ(ErrorAs(probe, "rollback_get_input", {}),
              "Could not find player_id on this instance, you need to pass it in to rollback_get_input().");
    EXPECT_EQ(ErrorAs(probe, "rollback_get_info", {}),
              "Could not find player_id on this instance, you need to pass it in to rollback_get_info().");
    // With four players the valid numbers are 0 to 3, so 4 and -1 are the nearest values outside
    // the range.
    EXPECT_EQ(ErrorAs(probe, "rollback_get_info", {N(4)}), "Info player_id 4 is out of range.");
    EXPECT_EQ(ErrorAs(probe, "rollback_get_input", {N(-1)}), "Input player_id -1 is out of range.");

    // A player object reads its own without an argument (the local player's: the others'
    // input is random).
    CInstance* third = InstancesOf("o_player").at(3);
    RValue input = CallAs(InstancesOf("o_player").at(0), "rollback_get_input", {});
    EXPECT_EQ(Member(input, "d"), "0");
    EXPECT_EQ(Member(input, "d_pressed"), "0");
    RValue_Free(&input);
    RValue info = CallAs(third, "rollback_get_info", {});
    EXPECT_EQ(Member(info, "player_name"), "player 3");
    EXPECT_EQ(Member(info, "player_type"), "Guest");
    // In a local game the address of the avatar and the user id are present but empty; a missing
    // member would read "<missing>".
    EXPECT_EQ(Member(info, "player_avatar_url"), "");
    EXPECT_EQ(Member(info, "player_user_id"), "");
    RValue_Free(&info);
    RValue first = CallAs(probe, "rollback_get_info", {N(0)});
    EXPECT_EQ(Member(first, "player_type"), "User");
    RValue_Free(&first);
}

TEST_F(RollbackBuiltinsTest, TheVariablesFollowTheSessionAndNoneTakesAValue)
{
    StartRollbackGame(PlayerGame(DefinePlayerAndCreate({1, 0})));
    // Each name needs a row in the variable table and must be marked read-only there, so that game
    // code can't assign to it.
    for (const char* name : {"rollback_current_frame", "rollback_confirmed_frame", "rollback_event_id",
                             "rollback_event_param", "rollback_game_running", "rollback_api_server"}) {
        const BuiltinVariable* row = Variable_BuiltIn_Get(Variable_BuiltIn_Find(name));
        ASSERT_NE(row, nullptr) << name;
        EXPECT_FALSE(row->writable) << name;
    }
    // Creating the game is not enough: the variable stays a bool false until a frame has run.
    RValue running = ReadVariable("rollback_game_running");
    EXPECT_EQ(RValue_Kind(running), uint32_t(VALUE_BOOL));
    EXPECT_EQ(running.real, 0.0);
    Frames(4);
    EXPECT_EQ(ReadVariable("rollback_game_running").real, 1.0);
    // Frames count from 0, so after four of them the current one is 4. The last confirmed frame is
    // 3, one behind.
    EXPECT_EQ(Int64Variable("rollback_current_frame"), 4);
    EXPECT_EQ(Int64Variable("rollback_confirmed_frame"), 3);
    Rollback_ResetGame();
    EXPECT_EQ(Int64Variable("rollback_confirmed_frame"), -1);
    EXPECT_EQ(Int64Variable("rollback_current_frame"), 0);
    const RValue param = ReadVariable("rollback_event_param");
    // After a reset the parameter keeps the object kind but holds a null pointer, so code that
    // reads it has to check the pointer as well as the kind.
    EXPECT_EQ(RValue_Kind(param), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(param.obj, nullptr);
}

TEST_F(RollbackBuiltinsTest, TheApiServerComesFromTheCommandLine)
{
    StartRollbackGame(PlayerGame(""));
    EXPECT_EQ(Int64Variable("rollback_confirmed_frame"), -1) << "no session yet";
    struct SCase
    {
        const char* parameters;
        const char* want;
    };
    // An empty value falls back to the default address. In the last case the first parameter that
    // begins with api_env wins, although its name is longer, and its value starts after the first
    // equals sign: "api_envx=one=two" gives "one=two".
    const SCase cases[] = {
        {"", "https://api.rollback.invalid"},
        {"api_env=h", "https://h"},
        {"api_env=", "https://api.rollback.invalid"},
        {"api_envx=one=two api_env=h", "https://one=two"},
    };
    // A copy is taken because parsing rewrites g_CommandLine, and each case needs the same game
    // file in its command line.
    const std::string game = g_CommandLine.gameFile;
    for (const SCase& c : cases) {
        Lumeno_ParseCommandLine((std::string("lumeno -game ") + game + " " + c.parameters).c_str());
        EXPECT_EQ(StringVariable("rollback_api_server"), c.want) << c.parameters;
    }
}

TEST_F(RollbackBuiltinsTest, JoiningOnlyWarnsAndKeepsTheSetUpBuiltInsRefusing)
{
    StartRollbackGame(PlayerGame(""));
    RValue joined = CallAs(Probe(), "rollback_join_game", {});
    // The refusal is a warning and a false result, not an error, so the game's code goes on
    // running after the call.
    EXPECT_EQ(RValue_Kind(joined), uint32_t(VALUE_BOOL));
    EXPECT_EQ(joined.real, 0.0);
    EXPECT_NE(TakeDebug().find("Warning: You can only join multiplayer games in the qlmweb target.\n"),
              std::string::npos);
    EXPECT_EQ(g_RollbackContext.session, nullptr);
    // Although no session was made, the failed join leaves rollback mode on: seeding is refused,
    // and so are the set-up built-ins.
    EXPECT_EQ(ErrorAs(Probe(), "random_set_seed", {N(3)}), "The random number seed is set to be read-only");
    EXPECT_EQ(ErrorAs(Probe(), "rollback_use_manual_start", {}),
              "rollback_use_manual_start must be called before rollback_create_game and rollback_join_game.");
    RValue synced = CallAs(Probe(), "rollback_sync_on_frame", {});
    EXPECT_EQ(synced.real, 0.0) << "no session";
}

TEST_F(RollbackBuiltinsTest, LeavingInAStepDrawsThatFrameAndEndsTheGameInTheNext)
{
    // The probe leaves in the step of frame 3 and prints its steps and draws.
    const std::string step = PrintText("step") +
                             "push.v builtin.rollback_current_frame\npush.i 3\nset.i.v eq\nbf skip\n" +
                             CallWith("rollback_leave_game") + "skip:\n";
    TestGame game = PlayerGame(DefinePlayerAndCreate({1, 0}), step, {{"o_drawer", 0, 0}});
    game.Object("o_drawer", {{EEvent::Draw, PrintText("draw")}});
    StartRollbackGame(game);
    // These three frames are numbered 0 to 2, so the single frame run after them is the one whose
    // step sees 3.
    Frames(3);
    TakeOutput();
    // The debug text is compared as a whole further down, so the start-up messages have to be
    // taken out first.
    TakeDebug();
    Frames(1);
    EXPECT_EQ(TakeOutput(), (std::vector<std::string>{"step", "draw"}));
    EXPECT_FALSE(g_RollbackGameSetUp) << "rollback mode ends at once";
    Frames(1);
    // The frame after the leave runs neither steps nor draws; resetting the state is all it does.
    // The session lasts until then, although g_RollbackGameSetUp is already false.
    EXPECT_EQ(TakeOutput(), std::vector<std::string>{});
    EXPECT_EQ(TakeDebug(), "Resetting the game state\n");
    EXPECT_EQ(g_RollbackContext.session, nullptr);
    Frames(1);
    EXPECT_EQ(TakeOutput(), (std::vector<std::string>{"step", "draw"})) << "an ordinary frame";
    EXPECT_FALSE(g_RollbackContext.created);
}

TEST_F(RollbackBuiltinsTest, PlayerPreferencesHoldTheStartUntilTheGameAsksAndReachThePlayers)
{
    // The probe creates the game in its first step; the listener prints each rollback
    // event's id, player and preferences' colour.
    const std::string create = "push.v global.made\nconv.v.b\nbt made\npush.i 1\npop.v.i global.made\n" +
                               CallWith("rollback_define_player", {0}) + PushJson("{'colour': 3}") +
                               "call.i rollback_use_player_prefs 1\npopz.v\n" +
                               CallWith("rollback_create_game", {2}) + "made:\n";
    TestGame game = PlayerGame("", create, {{"o_listener", 0, 0}});
    game.GlobalInit("push.i 0\npop.v.i global.made\n");
    game.Object("o_listener",
                {{EEvent::Other, 78,
                  PrintVar("builtin.rollback_event_id") + PrintMember("builtin.rollback_event_param", "player_id") +
                      "push.v builtin.rollback_event_param\npush.v stacktop.preferences\npush.v stacktop.colour\n" +
                      PrintTop()}});
    StartRollbackGame(game);
    TakeOutput();
    Frames(1);
    const std::string log = TakeDebug();
    EXPECT_NE(log.find("Preferences set for player 0.\n"), std::string::npos);
    EXPECT_NE(log.find("Preferences set for player 1.\n"), std::string::npos);
    // One event 1014 arrives for each player, giving the id, the player and the colour. Both local
    // players receive the same preferences.
    EXPECT_EQ(TakeOutput(), (std::vector<std::string>{"1014", "0", "3", "1014", "1", "3"}));

    // Further frames change nothing: with preferences in use the game waits for an explicit start,
    // so no player objects exist yet. The preferences can already be read meanwhile.
    Frames(3);
    EXPECT_FALSE(g_RollbackContext.running) << "waiting for rollback_start_game";
    EXPECT_TRUE(InstancesOf("o_player").empty());
    RValue prefs = CallAs(Probe(), "rollback_get_player_prefs", {N(1)});
    EXPECT_EQ(Member(prefs, "colour"), "3");
    RValue_Free(&prefs);

    Drop(CallAs(Probe(), "rollback_start_game", {}));
    // The start takes effect in the next frame, which creates the player objects with their
    // preferences already in player_prefs.
    Frames(1);
    EXPECT_TRUE(g_RollbackContext.running);
    const std::vector<CInstance*> players = InstancesOf("o_player");
    ASSERT_EQ(players.size(), 2u);
    for (CInstance* player : players) {
        const RValue* value = Variable(player, "player_prefs");
        ASSERT_EQ(RValue_Kind(*value), uint32_t(VALUE_OBJECT));
        EXPECT_EQ(Member(*value, "colour"), "3");
    }
    EXPECT_EQ(ErrorAs(Probe(), "rollback_set_player_prefs", {N(1)}),
              "rollback_set_player_prefs has to be called before rollback_start_game.");
}

TEST_F(RollbackBuiltinsTest, PreferencesReadUndefinedUntilTheyAreSet)
{
    StartRollbackGame(PlayerGame(""));
    CInstance* probe = Probe();
    // Reading and setting are both refused until rollback_use_player_prefs has been called, even
    // before a game exists.
    EXPECT_EQ(ErrorAs(probe, "rollback_get_player_prefs", {}),
              "rollback_use_player_prefs must be called before rollback_get_player_prefs.");
    EXPECT_EQ(ErrorAs(probe, "rollback_set_player_prefs", {N(1)}),
              "rollback_use_player_prefs must be called before rollback_set_player_prefs.");
    // Called without an argument, this turns preferences on but supplies no value, so the first
    // read below gives undefined rather than an error. It has to come before the game is created.
    Drop(CallAs(probe, "rollback_use_player_prefs", {}));
    Drop(CallAs(probe, "rollback_create_game", {N(1), RValue_MakeBool(false)}));
    RValue none = CallAs(probe, "rollback_get_player_prefs", {});
    EXPECT_EQ(RValue_Kind(none), uint32_t(VALUE_UNDEFINED));
    // Preferences need not be a struct; a plain string is stored and read back as it is. Setting
    // works here because the game is created but not yet started.
    Drop(CallAs(probe, "rollback_set_player_prefs", {Str("blue")}));
    RValue blue = CallAs(probe, "rollback_get_player_prefs", {});
    ASSERT_EQ(RValue_Kind(blue), uint32_t(VALUE_STRING));
    EXPECT_STREQ(blue.str->Text(), "blue");
    RValue_Free(&blue);
}

} // namespace
