// The rollback frame driver and the session listener in a running game: synchronised room
// changes, refused inputs, time syncs, the session's events as the game sees them, and
// whole runs of the player: a deterministic sync test of 600 frames, a game whose state
// lies outside the saved state, and the managed-object and random-state rules.
#include "rollback_game_fixture.h"

#include "../runtime/player_process.h"
#include "platform/timing.h"
#include "runtime/room_flow.h"
#include "value/gc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A backend standing in for a network: it raises the events queued for its next poll and
// answers the local input and the room-change sync as told.
class CScriptedBackend : public Backend
{
  public:
    RollbackResult Poll() override
    {
        std::vector<RollbackEvent> events;
        // The queue is emptied before delivery, so an event queued by a handler waits for the next
        // poll and can't disturb the loop. Events reach the listener in the order they were
        // queued, inside the tick that polls.
        events.swap(m_pending);
        for (const RollbackEvent& event : events)
            Rollback_GetListener()->OnEvent(event);
        return RollbackResult::Ok;
    }
    RollbackResult AddPlayer(const RollbackPlayer&, int32_t* handle) override
    {
        // Handle 0 goes to whoever is added, so this backend suits a game of one player; a second
        // player would share the handle.
        if (handle != nullptr) *handle = 0;
        return RollbackResult::Ok;
    }
    // The tests change this answer between ticks. PredictionBarrier makes the driver draw without
    // simulating, and Ok lets it go on.
    RollbackResult AddLocalInput(int32_t, const uint8_t*, int32_t) override { return m_localInputAnswer; }
    RollbackResult SynchronizeInput(uint8_t* out, int32_t size, int32_t* flags) override
    {
        // Every input byte is zero and the single flags word is cleared, so each frame sees a
        // player who presses nothing and is connected to nothing unusual.
        std::fill(out, out + size, 0);
        *flags = 0;
        return RollbackResult::Ok;
    }
    RollbackResult EndFrame() override
    {
        ++m_ended;
        return RollbackResult::Ok;
    }
    // Any answer but Ok here makes a room change asked for in a session step fail; only the
    // refusal test sets one.
    RollbackResult SyncOnFrame(bool) override { return m_syncOnFrameAnswer; }
    // Derived from the count of ended frames: -1 before the first EndFrame, and 2 once three
    // frames have ended. No frame that has ended is ever left unconfirmed.
    int32_t GetConfirmedFrame() override { return m_ended - 1; }

    std::vector<RollbackEvent> m_pending;
    RollbackResult m_localInputAnswer = RollbackResult::Ok;
    RollbackResult m_syncOnFrameAnswer = RollbackResult::Ok;
    int32_t m_ended = 0;
};

// Builds a guard that runs the code only when the current rollback frame equals the number;
// otherwise bf jumps to the label behind it. The code must end with a newline, since the label is
// appended directly to it.
std::string IfFrame(int frame, const std::string& code)
{
    // The label is made from the frame number alone, so one event's code can hold several guards
    // only if their frames differ; two for frame 5 would both define not_5.
    const std::string label = "not_" + std::to_string(frame);
    return "push.v builtin.rollback_current_frame\npush.i " + std::to_string(frame) + "\nset.i.v eq\nbf " + label +
           "\n" + code + label + ":\n";
}

// o_player (managed, object 0) prints its start events' "first_start" and its destroy
// event; o_probe (unmanaged) creates the game and prints its steps and draws; o_listener
// prints each rollback event's id. Two rooms.
TestGame FrameGame(const std::string& create, const std::string& probeStep = "")
{
    // r1 holds no probe and no listener, so once the room has changed no "step" or "draw" lines
    // follow, and the start lines of the managed players end the output.
    return RollbackGameTest::SmallGame()
        .Object("o_player",
                {{EEvent::Other, 77, PrintText("start") + PrintMember("builtin.rollback_event_param", "first_start")},
                 {EEvent::Destroy, PrintText("player gone")}},
                {.managed = true})
        .Object("o_probe", {{EEvent::Create, create}, {EEvent::Step, PrintText("step") + probeStep},
                            {EEvent::Draw, PrintText("draw")}})
        .Object("o_listener", {{EEvent::Other, 78, PrintVar("builtin.rollback_event_id")}})
        .Room("r0", {{"o_probe", 0, 0}, {"o_listener", 0, 0}})
        .Room("r1", {});
}

std::string CreateGame(std::vector<int> args)
{
    // The player is defined as object index 0, so o_player has to be the first object added to a
    // game that uses this. The definition comes before the creation because the game is created
    // from it.
    return CallWith("rollback_define_player", {0}) + CallWith("rollback_create_game", args);
}

// Ticks the game inside this process, so a test can set the backend's answers and read the
// rollback context between two frames.
class RollbackFrameTest : public RollbackGameTest
{
  protected:
    // A single-player game whose backend is the scripted one, already running.
    CScriptedBackend* StartScripted(const std::string& probeStep = "")
    {
        StartRollbackGame(FrameGame(CreateGame({1, 0}), probeStep));
        auto backend = std::make_unique<CScriptedBackend>();
        // The session takes ownership on the next line and empties the unique_ptr, so the plain
        // pointer is fetched first. It may be used only while the session keeps this backend.
        CScriptedBackend* scripted = backend.get();
        g_RollbackContext.session->AttachBackend(std::move(backend));
        // The session starts running only when this event is polled, which is what the single tick
        // is for. The output and log of starting are then thrown away, so a test sees just what
        // its own frames write.
        scripted->m_pending.push_back(RollbackEvent_Make(RollbackEventCode::Running));
        Frames(1);
        TakeOutput();
        TakeDebug();
        return scripted;
    }
};

TEST_F(RollbackFrameTest, ARoomChangeOfASessionStepIsMadeInTheSameFrameWhenEveryInputIsThere)
{
    StartRollbackGame(FrameGame(CreateGame({2}), IfFrame(5, CallWith("room_goto_next"))));
    // Five ticks run frames 0 to 4, which leaves the guarded frame 5 to the sixth tick. The room
    // must still be the first one here, and both logs are emptied so that the checks cover that
    // one tick.
    Frames(5);
    EXPECT_EQ(g_RunRoomIndex, 0);
    TakeOutput();
    TakeDebug();
    Frames(1);
    EXPECT_EQ(g_RunRoomIndex, 1);
    EXPECT_NE(TakeDebug().find("Success sync_on_frame: 5, change room to 1.\n"), std::string::npos);
    const std::vector<std::string> lines = TakeOutput();
    // Each of the two players prints "start" and then its first_start, 0 for false, which makes
    // four lines. The size check comes first because end() - 4 would otherwise reach before the
    // beginning.
    const std::vector<std::string> restarted = {"start", "0", "start", "0"};
    ASSERT_GE(lines.size(), restarted.size());
    EXPECT_TRUE(std::equal(restarted.begin(), restarted.end(), lines.end() - 4)) << "first_start is false";
    EXPECT_EQ(InstancesOf("o_player").size(), 2u);
    // The tick that changed the room also completed frame 5; the change costs no extra frame.
    EXPECT_EQ(g_RollbackContext.currentFrame, 6);
}

TEST_F(RollbackFrameTest, ARefusedRoomChangeIsDroppedAndTheFrameStillDraws)
{
    CScriptedBackend* backend = StartScripted(IfFrame(2, CallWith("room_goto_next")));
    backend->m_syncOnFrameAnswer = RollbackResult::SyncOnFrameRefused;
    Frames(2);
    // Only the output is emptied here. The debug log read below therefore covers all three ticks,
    // while the expected "step" and "draw" belong to the last tick alone.
    TakeOutput();
    Frames(1);
    EXPECT_NE(TakeDebug().find("Failed sync_on_frame: 2, skip changing rooms to 1 and rerun the frame.\n"),
              std::string::npos);
    EXPECT_EQ(TakeOutput(), (std::vector<std::string>{"step", "draw"}));
    // The pending request must be cleared as well, or the main loop would carry out the refused
    // change after the frame.
    EXPECT_EQ(g_NewRoom, kRoomNone);
    EXPECT_EQ(g_RunRoomIndex, 0);
    EXPECT_EQ(g_RollbackContext.currentFrame, 2) << "the frame is run again";
}

TEST_F(RollbackFrameTest, ARefusedLocalInputDrawsWithoutSimulating)
{
    CScriptedBackend* backend = StartScripted();
    // The frame number is remembered instead of written out, because the test is about its
    // movement: none over two refused ticks, then exactly one.
    const int64_t frame = g_RollbackContext.currentFrame;
    backend->m_localInputAnswer = RollbackResult::PredictionBarrier;
    Frames(2);
    EXPECT_EQ(TakeOutput(), (std::vector<std::string>{"draw", "draw"}));
    EXPECT_EQ(g_RollbackContext.currentFrame, frame);
    backend->m_localInputAnswer = RollbackResult::Ok;
    Frames(1);
    EXPECT_EQ(TakeOutput(), (std::vector<std::string>{"step", "draw"}));
    EXPECT_EQ(g_RollbackContext.currentFrame, frame + 1);
}

TEST_F(RollbackFrameTest, ATimeSyncLeavesItsFramesToPollingAndCollection)
{
    CScriptedBackend* backend = StartScripted();
    RollbackEvent sync = RollbackEvent_Make(RollbackEventCode::TimeSync);
    sync.time_sync.frames_ahead = 3;
    backend->m_pending.push_back(sync);
    const int64_t drawn = g_Run.framesDrawn;
    // The driver reads the clock somewhere within the tick, so readings on both sides bracket the
    // deadline. Times are in microseconds: 3 frames * 1000000 / 60 = 50000.
    const int64_t before = Timing_GetTime();
    Frames(1);
    const int64_t after = Timing_GetTime();
    // 3 frames at the game's 60 frames per second.
    EXPECT_GE(g_RollbackContext.timeSyncDeadline, before + 50000);
    EXPECT_LE(g_RollbackContext.timeSyncDeadline, after + 50000);
    EXPECT_EQ(TakeOutput(), std::vector<std::string>{}) << "nothing steps or draws";
    EXPECT_EQ(g_Run.framesDrawn, drawn);
    EXPECT_EQ(TakeDebug(), "") << "a time sync raises no event";

    // A deadline of 1 is long past, which saves waiting out the 50 milliseconds. It is not set to
    // 0, because the driver itself has to put 0 back when it resumes, and that is checked below.
    g_RollbackContext.timeSyncDeadline = 1; // the wait is over
    Frames(1);
    EXPECT_EQ(TakeOutput(), (std::vector<std::string>{"step", "draw"}));
    EXPECT_EQ(g_RollbackContext.timeSyncDeadline, 0);
}

TEST_F(RollbackFrameTest, SessionEventsReachTheGameWithTheirMembers)
{
    struct SCase
    {
        // Each case names one member to look up in the event struct and the text its value should
        // have; "<unset>" expects the member to be absent.
        RollbackEvent event;
        const char* member;
        const char* log; // "" for none
        const char* value;
        bool endsGame;
    };
    // With a total of 5, a count of 1 is logged as 1 / 5 = 20%. A count of 2 still raises the
    // event with its members but logs nothing, hence the empty log of that case.
    const auto synchronizing = [](int32_t count) {
        RollbackEvent e = RollbackEvent_Peer(RollbackEventCode::PeerSynchronizing, 1);
        e.synchronizing.count = count;
        e.synchronizing.total = 5;
        return e;
    };
    RollbackEvent interrupted = RollbackEvent_Peer(RollbackEventCode::ConnectionInterrupted, 1);
    interrupted.connection_interrupted.disconnect_timeout = 500;
    RollbackEvent ended = RollbackEvent_Make(RollbackEventCode::GameEnded);
    std::strcpy(ended.game_ended.text, "host left");
    // The three cases that end the game concern no single peer, so their struct must lack
    // player_id. In the chat cases a recipient of -1 means everyone, while 0 is a real player.
    const SCase cases[] = {
        {RollbackEvent_Peer(RollbackEventCode::PeerConnected, 1), "player_id", "Connected to player 1.\n", "1", false},
        {synchronizing(1), "total", "Synchronizing with player 1, progress: 20%\n", "5", false},
        {synchronizing(2), "count", "", "2", false},
        {RollbackEvent_Peer(RollbackEventCode::PeerSynchronized, 1), "player_id", "Synchronized with player 1.\n", "1",
         false},
        {interrupted, "timeout", "Connection to player 1 interrupted, timeout: 500\n", "500", false},
        {RollbackEvent_Peer(RollbackEventCode::ConnectionResumed, 1), "player_id", "Connection to player 1 resumed.\n",
         "1", false},
        {RollbackEvent_Chat(1, -1, "hi"), "message", "Received chat message from player 1 to everyone: \"hi\".\n", "hi",
         false},
        {RollbackEvent_Chat(1, 0, "psst"), "to", "Received chat message from player 1 to 0: \"psst\".\n", "0", false},
        {RollbackEvent_Make(RollbackEventCode::GameFull), "player_id", "Game is full!\n", "<unset>", true},
        {RollbackEvent_Make(RollbackEventCode::HighLatency), "player_id", "Latency too high, not allowed to join game.\n",
         "<unset>", true},
        {ended, "player_id", "The game has ended. Error: host left\n", "<unset>", true},
    };
    StartScripted();
    for (const SCase& c : cases) {
        // A case that ends the game sets the first flag and clears the second, so both are put
        // back before every event; otherwise a later case would be judged by what an earlier one
        // left.
        g_RollbackContext.resetRequested = false;
        g_RollbackContext.running = true;
        // The listener is called directly and no tick runs in this loop, so the flags, the log and
        // the output checked below are the work of this call alone.
        Rollback_GetListener()->OnEvent(c.event);
        EXPECT_EQ(TakeDebug(), c.log) << int(c.event.code);
        EXPECT_EQ(g_RollbackContext.eventId, int64_t(c.event.code));
        const RValue param = RValue_MakeObject(g_RollbackContext.eventParam);
        // Presence is tested before the lookup, so a missing member is told apart from one that
        // holds an empty or zero value.
        const RValue* v = param.obj->HasValue(c.member) ? param.obj->FindValue(c.member) : nullptr;
        // Numbers are cut to whole ones before printing, so a timeout of 500.0 compares as "500";
        // strings are compared as they are.
        const std::string value = v == nullptr                      ? "<unset>"
                                  : RValue_Kind(*v) == VALUE_STRING ? std::string(v->str->Text())
                                                                    : std::to_string(int64_t(v->real));
        EXPECT_EQ(value, c.value) << int(c.event.code);
        EXPECT_EQ(g_RollbackContext.resetRequested, c.endsGame) << int(c.event.code);
        EXPECT_EQ(g_RollbackContext.running, !c.endsGame) << int(c.event.code);
        // Exactly one line proves that the game's event ran once, and at once, with the right id.
        EXPECT_EQ(TakeOutput(), std::vector<std::string>{std::to_string(int(c.event.code))});
    }
    EXPECT_FALSE(g_RollbackGameSetUp) << "a game that ended leaves rollback mode";
}

TEST_F(RollbackFrameTest, TheEventStructStaysWhileTheGameMayReadIt)
{
    StartScripted();
    RollbackEvent e = RollbackEvent_Peer(RollbackEventCode::PeerSynchronizing, 1);
    e.synchronizing.count = 2;
    Rollback_GetListener()->OnEvent(e);
    KVObjectBase* param = g_RollbackContext.eventParam;
    // FrameGame's code stores the struct in no variable, so it has to survive through the
    // context's own reference. It is collected right after the event and again two ticks later,
    // since the game may still read it in later frames.
    GC_CollectAll();
    Frames(2);
    GC_CollectAll();
    EXPECT_EQ(g_RollbackContext.eventParam, param);
    EXPECT_GE(param->m_objectSlot, 0) << "not collected";
    EXPECT_TRUE(param->HasValue("count"));
}

TEST_F(RollbackFrameTest, ADisconnectedPlayerLeavesThePlayersAndTakesItsInstance)
{
    CScriptedBackend* backend = StartScripted();
    ASSERT_EQ(InstancesOf("o_player").size(), 1u);
    // Player 7 is entered by hand with -1, which matches no instance, beside the real player 0.
    // Disconnecting it must remove the entry without destroying anything.
    g_RollbackContext.players[7] = -1;
    backend->m_pending.push_back(RollbackEvent_Peer(RollbackEventCode::PeerDisconnected, 7));
    backend->m_pending.push_back(RollbackEvent_Peer(RollbackEventCode::PeerDisconnected, 0));
    Frames(1);
    const std::string log = TakeDebug();
    EXPECT_NE(log.find("Disconnected from player 7.\n"), std::string::npos);
    EXPECT_NE(log.find("Disconnected from player 0.\n"), std::string::npos);
    EXPECT_TRUE(g_RollbackContext.players.empty());
    EXPECT_TRUE(InstancesOf("o_player").empty());
    const std::vector<std::string> lines = TakeOutput();
    // One destroy event for two disconnections: player 0's instance goes once, and player 7 had
    // none.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "player gone"), 1);
}

TEST_F(RollbackFrameTest, PreferencesOfAnEventAreNeverReadPastTheirRecord)
{
    StartScripted();
    // A valid record is built first, and then only its length is falsified, so the length is the
    // one thing the listener has to correct.
    const RollbackPrefs seven = Rollback_SerializePrefs(RValue_MakeReal(7));
    RollbackEvent prefs = RollbackEvent_PlayerPrefs(0, seven.data, seven.length);
    // The claimed length is limited at both ends: 5000 is cut to kRollbackMaxPrefsBytes, and the
    // -3 below becomes 0.
    prefs.player_prefs.length = 5000;
    Rollback_GetListener()->OnEvent(prefs);
    EXPECT_EQ(g_RollbackContext.prefs[0].length, kRollbackMaxPrefsBytes);
    EXPECT_EQ(TakeDebug(), "Preferences set for player 0.\n");
    prefs.player_prefs.length = -3;
    Rollback_GetListener()->OnEvent(prefs);
    EXPECT_EQ(g_RollbackContext.prefs[0].length, 0);
}

TEST_F(RollbackFrameTest, BeforeTheStartARoomChangeOfTheStepIsTheMainLoopsAfterTheFrame)
{
    // Manual start is requested before the game is created, so creation leaves the session
    // waiting. The step asks for the next room without a frame guard, which is harmless because
    // only one tick runs.
    StartRollbackGame(FrameGame(CallWith("rollback_use_manual_start") + CreateGame({2}), CallWith("room_goto_next")));
    TakeOutput();
    Frames(1);
    EXPECT_FALSE(g_RollbackContext.running);
    EXPECT_EQ(TakeOutput(), (std::vector<std::string>{"step"})) << "no drawing";
    EXPECT_EQ(g_RunRoomIndex, 1);
}

std::string SetAlarm(int steps)
{
    // The value is pushed before the index 0, as the array store expects. An alarm fires once, so
    // code that should repeat must set it again.
    return "push.d " + std::to_string(steps) + "\npush.i 0\npop.v.d self.alarm[]\n";
}

// Whole runs of the player. The game speed is high so that hundreds of frames take little
// time; o_ctrl (unmanaged, persistent) creates a sync test of two players, goes to the
// second room at frame 300 and ends the game at frame `last`, printing the frame.
// o_player (managed) moves by its input (player 1's is random), draws a random number each
// step, keeps an array and a shared struct, and spawns a managed bullet every 30 frames by
// an alarm; each bullet destroys itself 20 frames later and prints its serial (room, player,
// count) when it goes.
TestGame DeterminismGame(int last, bool unsavedGlobal)
{
    // shared and alias refer to one struct. The step reads n through shared and writes it through
    // alias, so a restore that made two structs would show: split at n = 5, shared would stay at 5
    // and alias would stop at 6 instead of counting on.
    const std::string create =
        SetAlarm(30) + "push.i 0\npop.v.i self.count\n"
        "push.i 4\nconv.i.v\ncall.i array_create 1\npop.v.v self.hist\n" +
        PushJson("{'n': 0}") + "pop.v.v self.shared\npush.v self.shared\npop.v.v self.alias\n";
    // In order: x moves by right minus left, r takes a random number up to 100, hist[2] takes x,
    // and the shared n grows by one. Each touches a different kind of state that a rollback must
    // restore.
    std::string step =
        "call.i rollback_get_input 0\npop.v.v local.in\n"
        "push.v self.x\npush.v local.in\npush.v stacktop.right\nadd.v.v\npush.v local.in\npush.v stacktop.left\n"
        "sub.v.v\npop.v.v self.x\n"
        "push.i 100\nconv.i.v\ncall.i irandom 1\npop.v.v self.r\n"
        "push.v self.x\npush.i 2\nconv.i.v\npush.v self.hist\ncall.i array_set 3\npopz.v\n"
        "push.v self.alias\npush.v self.shared\npush.v stacktop.n\npush.i 1\nadd.i.v\npop.v.v stacktop.n\n";
    // drift is not put back when a frame is run again, but x is. The first run of a frame may
    // raise drift to 1 and add 1 to x; the second raises it to 2 and adds 2, so the checksums
    // differ.
    if (unsavedGlobal)
        step += "push.v global.drift\npush.i 1\nadd.i.v\npop.v.v global.drift\n"
                "push.v self.x\npush.v global.drift\nadd.v.v\npop.v.v self.x\n";
    // The serial is room * 100000 + player * 1000 + count: the third bullet of player 1 in room 1
    // gets 101003. It stays unique while a player's count is below 1000. Setting the alarm again
    // at the end is what makes the spawning repeat.
    const std::string spawn =
        "push.v self.count\npush.i 1\nadd.i.v\npop.v.v self.count\n"
        "push.i 2\nconv.i.v\npush.s \"Instances\"\nconv.s.v\npush.v self.y\npush.v self.x\n"
        "call.i instance_create_layer 4\npop.v.v local.b\n"
        "push.v local.b\npush.v builtin.room\npush.i 100000\nmul.i.v\npush.v self.player_id\npush.i 1000\n"
        "mul.i.v\nadd.v.v\npush.v self.count\nadd.v.v\n"
        "pop.v.v stacktop.serial\n" +
        SetAlarm(30);
    const std::string bulletCreate = SetAlarm(20);
    // The word and the serial are printed as two successive lines, and the sync test pairs them by
    // that order.
    const std::string bulletDestroy = PrintText("destroyed") + PrintVar("self.serial");
    // `last` must not be 300, as both guards would then define the same label. The frame is
    // printed before the game ends, so the output shows that the run got that far.
    const std::string ctrlStep = IfFrame(300, CallWith("room_goto_next")) +
                                 IfFrame(last, PrintVar("builtin.rollback_current_frame") + CallWith("game_end"));
    TestGame game;
    game.Header().gameSpeed = 3000.0f;
    game.Header().windowWidth = 64;
    game.Header().windowHeight = 48;
    game.GlobalInit("push.i 0\npop.v.i global.drift\n");
    // The order of adding fixes the indices other code uses: o_player is 0 for the player
    // definition and o_bullet is 2 for the spawning. o_ctrl is persistent because r1 has no
    // instances of its own, and without it nothing would end the game there.
    game.Object("o_player", {{EEvent::Create, create}, {EEvent::Step, step}, {EEvent::Alarm, 0, spawn}},
                {.managed = true})
        .Object("o_ctrl", {{EEvent::Create, CreateGame({2})}, {EEvent::Step, ctrlStep}}, {.persistent = true})
        .Object("o_bullet",
                {{EEvent::Create, bulletCreate},
                 {EEvent::Alarm, 0, CallWith("instance_destroy")},
                 {EEvent::Destroy, bulletDestroy}},
                {.managed = true})
        .Room("r0", {{"o_ctrl", 0, 0}})
        .Room("r1", {});
    return game;
}

// Runs the player as a separate process on a game file, so these tests judge a whole run by its
// output and exit code alone.
class RollbackRunTest : public PlayerRunTest
{
  protected:
    SRun RunGame(const TestGame& game, const std::string& options = "")
    {
        const std::string path = game.Write(Path("game.win"));
        // The timeout command stops a player that never reaches its last frame, so the test fails
        // instead of hanging.
        return Run(options + " -game '" + path + "'", "timeout 120 ");
    }
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(RollbackRunTest, ASyncTestOfADeterministicGameFindsNoMismatchIn600Frames)
{
    const SRun run = RunGame(DeterminismGame(600, false));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("Checksum for frame"), std::string::npos) << run.output.substr(0, 4000);
    EXPECT_NE(run.output.find("Success sync_on_frame: 300, change room to 1.\n"), std::string::npos);
    const std::vector<std::string> lines = Lines(run.output);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "600"), lines.end());
    // Collects the line after each "destroyed". With alarms at 30 to 270 there are 9 spawns per
    // player and room, so about 9 * 2 * 2 = 36 bullets are expected; the bound of 30 leaves some
    // room.
    std::vector<std::string> serials;
    // The bound is written as i + 1 < size because the next line is read too; it also holds for
    // empty output, where size - 1 would wrap around.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == "destroyed") serials.push_back(lines[i + 1]);
    // A destroy event printed again while a frame is rerun would repeat its serial, and the set
    // would then be smaller than the list.
    const std::set<std::string> distinct(serials.begin(), serials.end());
    EXPECT_EQ(distinct.size(), serials.size()) << "a destroy event ran twice";
    // Two players spawn every 30 frames; those of the last 20 frames of each room remain.
    EXPECT_GE(serials.size(), 30u);
}

TEST_F(RollbackRunTest, StateOutsideTheSavedStateIsReportedWithBothDumpsAndTheDifference)
{
    // Twelve frames are enough, since drift changes x in every step and shows as soon as a frame
    // is compared with its rerun.
    const SRun run = RunGame(DeterminismGame(12, true));
    EXPECT_NE(run.output.find("Checksum for frame "), std::string::npos) << run.output.substr(0, 4000);
    EXPECT_NE(run.output.find(" does not match saved ("), std::string::npos);
    const size_t first = run.output.find("** state summary **");
    ASSERT_NE(first, std::string::npos);
    // The search starts one past the first heading, so a single dump can't satisfy both checks.
    EXPECT_NE(run.output.find("** state summary **", first + 1), std::string::npos);
    EXPECT_NE(run.output.find("i_x"), std::string::npos);
}

TEST_F(RollbackRunTest, ManagedObjectsAndTheSeedAreGuardedDuringASession)
{
    struct SCase
    {
        std::string playerEventsCode;
        EEvent event;
        const char* message;
    };
    // In both cases the offending code belongs to the managed object itself, so the guards hold
    // even for an object's own event.
    const SCase cases[] = {
        {"push.i 5\npop.v.i self.x\n", EEvent::Draw,
         "Writing to variable 'x' in managed object 'o_player' which is read-only. Managed object can't be changed "
         "during the draw event"},
        {CallWith("random_set_seed", {3}), EEvent::Step, "The random number seed is set to be read-only"},
    };
    for (const SCase& c : cases) {
        TestGame game;
        game.Header().gameSpeed = 3000.0f;
        game.Object("o_player", {{c.event, c.playerEventsCode}}, {.managed = true})
            .Object("o_ctrl", {{EEvent::Create, CreateGame({1, 0})},
                               {EEvent::Step, IfFrame(30, CallWith("game_end"))}})
            .Room("r0", {{"o_ctrl", 0, 0}});
        const SRun run = RunGame(game, "-noerrors");
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST_F(RollbackRunTest, RandomNumbersOfTheDrawingLeaveTheSimulationsOwn)
{
    // One sequence per run: the first game draws no random numbers while drawing, the second does
    // so in each Draw event. If both kinds of event shared one generator, the extra calls would
    // shift the second sequence.
    std::vector<std::string> sequences[2];
    for (int drawsNumbers = 0; drawsNumbers < 2; ++drawsNumbers) {
        TestGame game;
        game.Header().gameSpeed = 3000.0f;
        std::vector<SEventCode> events = {
            {EEvent::Step, "push.i 1000000\nconv.i.v\ncall.i irandom 1\n" + PrintTop()}};
        if (drawsNumbers != 0) events.push_back({EEvent::Draw, CallWith("irandom", {1000000})});
        game.Object("o_player", events, {.managed = true})
            .Object("o_ctrl", {{EEvent::Create, CreateGame({1, 0})},
                               {EEvent::Step, IfFrame(20, CallWith("game_end"))}})
            .Room("r0", {{"o_ctrl", 0, 0}});
        const SRun run = RunGame(game);
        // Only lines made wholly of digits are kept, which picks the step's numbers out of the
        // player's other output.
        for (const std::string& line : Lines(run.output))
            if (!line.empty() && std::all_of(line.begin(), line.end(), ::isdigit)) sequences[drawsNumbers].push_back(line);
    }
    // Without this bound two empty sequences would compare equal and the test would pass having
    // shown nothing.
    EXPECT_GE(sequences[0].size(), 15u);
    EXPECT_EQ(sequences[0], sequences[1]);
}

} // namespace
