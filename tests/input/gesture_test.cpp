// Touch gestures: the recognisers over fingers set in the input state, one gesture pass per
// step at synthetic times, on a display of 96 pixels per inch (no display: the default);
// the events they post read back from the pass's queue. Then the delivery of gesture events
// to the instances of a written game, and the gesture built-ins.
#include "input/gesture.h"

#include "../platform/builtin_call_fixture.h"
#include "../room/collision_fixture.h"
#include "../runtime/running_game.h"
#include "draw/sprite.h"
#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "event_data_print.h"
#include "input/gesture_events.h"
#include "input/input_lifecycle.h"
#include "input/input_state.h"
#include "input/interaction_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fingers are written straight into the global input state and Gesture_UpdateAt is called with
// made-up times, so results do not depend on the real clock. Pass runs one such step and turns the
// queued events into a string, and Hold strings many passes together. The delivery tests run a
// written game instead and compare what its events print, and the built-in tests call the
// registered functions. Input state, gesture parameters, game header and function table are
// global, so tests that change them put them back at the end.
constexpr int64_t kStep = 1000000 / 60; // microseconds

double MapValue(int32_t map, const char* key)
{
    // A missing map, a missing key and a value that is not a real all give NaN. NaN equals
    // nothing, so a comparison with it fails instead of passing on a default.
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return NAN;
    RValue k = TestGame_String(key);
    const CDS_MapPair* pair = m->Find(k);
    RValue_Free(&k);
    return pair != nullptr && RValue_Kind(pair->value) == VALUE_REAL ? pair->value.real : NAN;
}

class GestureTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestGame game;
        // Gesture passes post nothing in a game without gesture events, so one object has to
        // listen, even with empty code.
        game.Object("o_listener", {{EEvent::Gesture, 64, ""}});
        std::string log;
        ASSERT_TRUE(TestGame_Load(game.Build(), &log)) << log;
        // The listener is found through the event lists, so they are built after loading and
        // before the first pass.
        Object_BuildEventLists();
        IO_Init();
    }
    void TearDown() override
    {
        // Gestures are shut down while the game data still exists.
        Gesture_Shutdown();
        g_GestureParameters = SGestureParameters{};
        TestGame_Free();
    }

    static void Down(int device, int x, int y)
    {
        // Calling this again for a finger that is already down moves it without lifting it.
        g_InputState.current.mouseDown[device][0] = 1;
        g_InputState.current.deviceX[device] = x;
        g_InputState.current.deviceY[device] = y;
    }
    // The position stays where it was, so a release adds no movement.
    static void Up(int device) { g_InputState.current.mouseDown[device][0] = 0; }

    // One pass `after` microseconds after the last; its events, with the values that tell
    // them apart.
    std::string Pass(int64_t after = kStep)
    {
        m_now += after;
        Gesture_UpdateAt(m_now);
        std::ostringstream text;
        // Indexed by the event's kind, so the names must stay in the order of the kGesture values.
        static const char* const kNames[] = {"tap",        "doubletap", "dragstart", "dragging", "dragend",
                                             "flick",      "pinchstart", "pinchin",  "pinchout", "pinchend",
                                             "rotatestart", "rotating",   "rotateend"};
        // The queue holds the events of the latest pass, and their maps live until the next one,
        // so the values are read here at once.
        for (const SGestureQueued& e : Gesture_QueuedEvents()) {
            text << kNames[e.kind];
            if (e.kind == kGestureTap) text << "(" << MapValue(e.map, "tapcount") << ")";
            if (e.kind == kGestureDragStart)
                text << "(" << MapValue(e.map, "rawposX") << "," << MapValue(e.map, "rawposY") << ")";
            if (e.kind == kGestureDragEnd) text << "(" << MapValue(e.map, "isflick") << ")";
            if (e.kind == kGesturePinchStart) text << "(" << MapValue(e.map, "relativescale") << ")";
            text << " ";
        }
        return text.str();
    }

    // Passes at one step each for `seconds`; every event they posted.
    std::string Hold(double seconds)
    {
        std::string all;
        // The count rounds up: 0.1 s is 100000 microseconds, and with steps of 16666 that makes 7
        // passes, the last starting at 99996.
        for (int64_t t = 0; t < int64_t(seconds * 1000000); t += kStep)
            all += Pass();
        return all;
    }

    int64_t m_now = 1000000;
};

TEST_F(GestureTest, AHeldTouchDragsAndAShortOneTaps)
{
    struct SCase
    {
        double held;
        const char* events;
    };
    // A touch becomes a drag after 0.16 s. Holding for 0.17 runs 11 passes after the first, about
    // 183 ms; holding for 0.1 runs 7, about 117 ms, and the release comes one step later, still in
    // time for a tap.
    const SCase cases[] = {{0.17, "dragstart(50,60) "}, {0.1, "tap(1) "}};
    for (const SCase& c : cases) {
        Down(0, 50, 60);
        std::string events = Pass() + Hold(c.held);
        Up(0);
        events += Pass() + Pass();
        // A held finger may post more events between start and end, so the drag case checks the
        // beginning and looks for the end, while the tap must be the whole output.
        if (c.held > 0.16) {
            EXPECT_EQ(events.substr(0, std::string(c.events).size()), c.events) << c.held;
            EXPECT_NE(events.find("dragend(0)"), std::string::npos) << events;
        } else {
            EXPECT_EQ(events, c.events) << c.held;
        }
        // Idle time keeps this touch from being joined to the next case's.
        Hold(0.2);
    }
}

TEST_F(GestureTest, QuickTapsCountUpWithOneDoubleTap)
{
    std::string events;
    for (int tap = 0; tap < 3; ++tap) {
        // The taps land at x 100, 103 and 106, the last 6 pixels from the first. The third raises
        // the count without making a second double tap.
        Down(0, 100 + tap * 3, 100); // within 0.1 inch (9.6 pixels) of the first
        events += Pass() + Pass();
        Up(0);
        events += Pass() + Pass();
    }
    EXPECT_EQ(events, "tap(1) tap(2) doubletap tap(3) ");
    // With counting on, taps are reported straight away, so nothing is left to come out later.
    EXPECT_EQ(Hold(0.3), "");
}

TEST_F(GestureTest, WithoutTapCountingTheDoubleTapReplacesTheFirstTap)
{
    g_GestureParameters.tapCount = false;
    Down(0, 100, 100);
    std::string events = Pass() + Pass();
    Up(0);
    events += Pass() + Pass();
    Down(0, 102, 100);
    events += Pass() + Pass();
    Up(0);
    events += Pass();
    // The string covers all passes from the first touch on, so a first tap reported at its release
    // would show up here. It is held back while a second may follow.
    EXPECT_EQ(events, "doubletap ");
}

TEST_F(GestureTest, TheFirstTapReportsAMoveFromNowhere)
{
    Down(0, 30, 40);
    Pass();
    Up(0);
    Pass();
    // Copying the queue copies map indexes, not maps, so the values must be read before another
    // pass.
    const std::vector<SGestureQueued> queued = Gesture_QueuedEvents();
    ASSERT_EQ(queued.size(), 1u);
    // There is no earlier position, so the difference is measured from (0, 0) and equals the
    // position itself.
    EXPECT_EQ(MapValue(queued[0].map, "rawdiffX"), 30);
    EXPECT_EQ(MapValue(queued[0].map, "rawdiffY"), 40);
    EXPECT_EQ(MapValue(queued[0].map, "rawstartposX"), 30);
    EXPECT_EQ(MapValue(queued[0].map, "touch"), 0);
}

// A drag whose last step moved 100 pixels in 1/60 s: 6000 pixels, 62.5 inches a second.
TEST_F(GestureTest, AFastEndToADragIsAFlick)
{
    struct SCase
    {
        float flickSpeed;
        const char* end;
    };
    // The two limits lie just either side of the drag's speed: 100 pixels / 96 is 1.04 inches,
    // times 60 is 62.5 inches a second.
    const SCase cases[] = {{62.4f, "dragend(1) flick "}, {62.6f, "dragend(0) "}};
    for (const SCase& c : cases) {
        g_GestureParameters.flickSpeed = c.flickSpeed;
        Down(0, 10, 10);
        Pass();
        Hold(0.2);
        // The finger is still down, so this is the jump of 100 pixels.
        Down(0, 110, 10);
        EXPECT_EQ(Pass(), "dragging ");
        Up(0);
        // The finger does not move in the release pass, so the speed has to come from the step
        // before it.
        EXPECT_EQ(Pass(), c.end) << c.flickSpeed;
        Hold(0.2);
    }
}

TEST_F(GestureTest, FingersMovingApartPinchAndFingersMovingTogetherDoNot)
{
    Down(1, 200, 100);
    Down(2, 300, 100);
    Pass();
    Pass();
    std::string events;
    // The gap grows by 10 pixels a step, from 100 to 140. The scale at the start is 1, as it is
    // relative.
    for (int i = 1; i <= 4; ++i) {
        Down(1, 200 - 5 * i, 100);
        Down(2, 300 + 5 * i, 100);
        events += Pass();
    }
    EXPECT_NE(events.find("pinchstart(1) pinchout "), std::string::npos) << events;
    EXPECT_EQ(events.find("pinchin"), std::string::npos) << events;
    // Lifting one of the two fingers is enough to end the pinch.
    Up(1);
    EXPECT_NE(Pass().find("pinchend"), std::string::npos);
    Up(2);
    Hold(0.3);

    Down(1, 200, 100);
    Down(2, 300, 100);
    Pass();
    events.clear();
    // Both fingers go right by the same 5 pixels, so the gap stays at 100 however far they travel.
    for (int i = 1; i <= 6; ++i) {
        Down(1, 200 + 5 * i, 100);
        Down(2, 300 + 5 * i, 100);
        events += Pass();
    }
    // Searching for "pinch" covers all four pinch names.
    EXPECT_EQ(events.find("pinch"), std::string::npos) << events;
}

class GestureRotateTest : public GestureTest
{
  protected:
    // Two fingers 100 pixels either side of (200, 200), turned to `degrees` (0 is up the
    // screen's y axis from the first finger to the second).
    static void Place(double degrees)
    {
        // At 0 degrees the fingers are at (200, 100) and (200, 300), at 90 at (100, 200) and (300,
        // 200). They stay about 200 pixels apart, so a turn does not look like a pinch. Rounding
        // to whole pixels shifts the angle slightly.
        const double r = degrees * M_PI / 180.0;
        Down(1, int(std::lround(200 - 100 * std::sin(r))), int(std::lround(200 - 100 * std::cos(r))));
        Down(2, int(std::lround(200 + 100 * std::sin(r))), int(std::lround(200 + 100 * std::cos(r))));
    }

    // Held still for `still` seconds, then turned from `from` by `by` degrees over `steps`
    // steps (back and forth when `wobble`): every event.
    std::string Turn(double from, double still, double by, int steps, bool wobble = false)
    {
        Place(from);
        std::string events = Pass() + Hold(still);
        for (int i = 1; i <= steps; ++i) {
            // A plain turn of 10 degrees over 8 steps goes 1.25 degrees further each time. A
            // wobble jumps to +by on odd steps and -by on even ones, so it never keeps a
            // direction.
            Place(from + (!wobble ? by * i / steps : i % 2 == 0 ? -by : by));
            events += Pass();
        }
        return events;
    }

    void Lift()
    {
        Up(1);
        Up(2);
        // Long enough for the lifted touches to be over before the next turn.
        Hold(0.2);
    }
};

TEST_F(GestureRotateTest, ASteadyTurnAfterAWhileDownRotates)
{
    struct SCase
    {
        double still, by;
        int steps;
        bool wobble;
        bool rotates;
    };
    // The 8 steps take about 133 ms, which fits in the 0.16 s window. The wobble moves 8 degrees
    // between steps but gets nowhere. In the last case two still passes and four turning ones end
    // about 100 ms after the touch, too early to rotate.
    const SCase cases[] = {
        {0.2, 10, 8, false, true},   // a steady 10 degrees within the last 0.16 s
        {0.2, 4, 8, true, false},    // back and forth, 4 degrees either side
        {0.02, 10, 4, false, false}, // down for less than the rotate time
    };
    for (const SCase& c : cases) {
        const std::string events = Turn(30, c.still, c.by, c.steps, c.wobble);
        EXPECT_EQ(events.find("rotatestart") != std::string::npos, c.rotates) << events;
        Lift();
    }
}

TEST_F(GestureRotateTest, ATurnAcrossTheWrapIsSmall)
{
    // A rotation must already be under way, as the checks below are about its later steps. This
    // turn stops at -5 degrees.
    ASSERT_NE(Turn(-20, 0.2, 15, 8).find("rotatestart"), std::string::npos);
    Place(-2);
    Pass();
    // Subtracting the raw angles would give nearly a full turn.
    Place(2); // from just below 2π to just above 0
    Pass();
    int rotating = 0;
    for (const SGestureQueued& e : Gesture_QueuedEvents()) {
        if (e.kind != kGestureRotating) continue; // the fingers also drag
        ++rotating;
        // Rounding puts the fingers 6 pixels apart across and 200 down, about 1.72 degrees either
        // side of 0. The measured turn is therefore near 3.44, inside the tolerance.
        EXPECT_NEAR(MapValue(e.map, "relativeangle"), 4.0, 0.8);
    }
    EXPECT_EQ(rotating, 1);
}

// ---------------------------------------------------------------------------------------------
// Delivery to the instances of a game

TEST(GestureEvents, LocalEventsRunBeforeGlobalOnesWithTheMapAsEventData)
{
    TestGame game;
    // The mask gives o_pad a 32-pixel square from (10, 10), so a tap at (20, 20) hits it and
    // misses o_far at (300, 300).
    game.Sprite(MaskSprite("spr_pad", 32, 32, kRectangleKind));
    // The local tap event also creates object 2, o_late, and keeps the event's map index in a
    // global, so the test can ask later whether the map still exists.
    game.Object("o_pad",
                {{EEvent::Gesture, kGestureTap,
                  PrintEventData("local pad", "tapcount") + TestCall("instance_create_depth", {0, 0, 0, 2}) +
                      "push.v builtin.event_data\npop.v.v global.kept\n"},
                 {EEvent::Gesture, 64, PrintEventData("global pad", "rawposX")}},
                {.sprite = 0});
    game.Object("o_far", {{EEvent::Gesture, 64, PrintEventData("global far", "rawposX")}}, {.sprite = 0});
    game.Object("o_late", {{EEvent::Gesture, 64, TestPrint("global late")}});
    game.Object("o_probe", {{EEvent::Step, "push.v builtin.event_data\ncall.i show_debug_message 1\npopz.v\n"}});
    game.Room("r0", {{"o_pad", 10, 10}, {"o_far", 300, 300}, {"o_probe", 0, 0}}, {.width = 640, .height = 480});
    // Locals are destroyed in reverse order, so standing before the running game makes this run
    // after it.
    struct SFreeSprites
    {
        ~SFreeSprites() { Sprite_FreeAll(); }
    } freeSprites; // after the game has gone
    CRunningGame running(game);
    running.Frames(1);
    running.ClearOutput();
    auto& c = g_InputState.current;
    c.mouseDown[0][0] = 1;
    c.deviceX[0] = c.deviceY[0] = 20;
    Gesture_UpdateAt(1000000);
    c.mouseDown[0][0] = 0;
    Gesture_UpdateAt(1000000 + kStep); // the tap
    // The instance created by the local event does not get the global event of the same tap, so
    // "global late" is missing.
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"local pad 1", "global pad 20", "global far 20"}));
    const int32_t kept = int32_t(TestGame_GlobalReal("kept"));
    EXPECT_NE(DsMap_Get(kept), nullptr) << "kept until the next pass";
    running.ClearOutput();
    running.Frames(1); // its step's gesture pass clears the queue
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"-1"})) << "event_data outside gesture events";
    EXPECT_EQ(DsMap_Get(kept), nullptr);

    // A tap on empty space still runs the global events (the instance made by the first tap
    // among them).
    running.ClearOutput();
    c.mouseDown[0][0] = 1;
    // This point is outside o_pad's square, so its local event must not run.
    c.deviceX[0] = c.deviceY[0] = 500;
    Gesture_UpdateAt(2000000);
    c.mouseDown[0][0] = 0;
    Gesture_UpdateAt(2000000 + kStep);
    Gesture_UpdateAt(2000000 + 2 * kStep);
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"global pad 500", "global far 500", "global late"}));
    Gesture_Shutdown();
    IO_ResetState();
}

// The game destroys the event's map and makes another, which takes the same index: the next
// pass leaves the game's map alone.
TEST(GestureEvents, OnlyTheQueuesOwnMapsAreDestroyed)
{
    TestGame game;
    // The event code destroys the map it was given and at once creates another, keeping its index.
    game.Object("o_any", {{EEvent::Gesture, 64,
                           "push.v builtin.event_data\ncall.i ds_map_destroy 1\npopz.v\ncall.i ds_map_create 0\n"
                           "pop.v.v global.mine\n"}});
    game.Room("r0", {{"o_any", 0, 0}});
    CRunningGame running(game);
    auto& c = g_InputState.current;
    c.mouseDown[0][0] = 1;
    Gesture_UpdateAt(1000000);
    c.mouseDown[0][0] = 0;
    Gesture_UpdateAt(1000000 + kStep); // the tap
    const int32_t mine = int32_t(TestGame_GlobalReal("mine"));
    // The map has to exist before the pass, or its survival would prove nothing.
    ASSERT_NE(DsMap_Get(mine), nullptr);
    // This pass clears the queue. An index alone cannot tell the queue's map from the one that
    // took its place.
    Gesture_UpdateAt(1000000 + 2 * kStep);
    EXPECT_NE(DsMap_Get(mine), nullptr);
    Gesture_Shutdown();
    IO_ResetState();
}

TEST(GestureEvents, NothingHappensWithoutGestureEventsOrInOlderGames)
{
    struct SCase
    {
        int32_t major;
        bool gestureEvent;
    };
    // Each case lacks one of the two conditions: version 2 without a gesture event, then version 1
    // with one. The same tap must leave both output and queue empty.
    for (const SCase& c : {SCase{2, false}, SCase{1, true}}) {
        TestGame game;
        game.Header().major = c.major;
        game.Object("o_any", c.gestureEvent ? std::vector<SEventCode>{{EEvent::Gesture, 64, TestPrint("tap")}}
                                           : std::vector<SEventCode>{{EEvent::Step, ""}});
        game.Room("r0", {{"o_any", 0, 0}});
        CRunningGame running(game);
        running.ClearOutput();
        auto& in = g_InputState.current;
        in.mouseDown[0][0] = 1;
        Gesture_UpdateAt(1000000);
        in.mouseDown[0][0] = 0;
        Gesture_UpdateAt(1000000 + kStep);
        Gesture_UpdateAt(1000000 + 2 * kStep);
        EXPECT_TRUE(running.Lines().empty()) << c.major;
        EXPECT_TRUE(Gesture_QueuedEvents().empty());
        Gesture_Shutdown();
    }
    IO_ResetState();
}

// ---------------------------------------------------------------------------------------------
// Built-ins

const char* const kGestureBuiltins[] = {
    "gesture_drag_time",           "gesture_drag_distance",           "gesture_flick_speed",
    "gesture_double_tap_time",     "gesture_double_tap_distance",     "gesture_pinch_distance",
    "gesture_pinch_angle_towards", "gesture_pinch_angle_away",        "gesture_rotate_time",
    "gesture_rotate_angle",        "gesture_tap_count",               "gesture_get_drag_time",
    "gesture_get_drag_distance",   "gesture_get_flick_speed",         "gesture_get_double_tap_time",
    "gesture_get_double_tap_distance", "gesture_get_pinch_distance",  "gesture_get_pinch_angle_towards",
    "gesture_get_pinch_angle_away", "gesture_get_rotate_time",        "gesture_get_rotate_angle",
    "gesture_get_tap_count"};

TEST(GestureBuiltins, TheyExistOnlyInGamesOfMajorVersionTwo)
{
    for (bool version2 : {true, false}) {
        // Registration reads the header when it is called, so the table is emptied first;
        // otherwise names from the version 2 round would still be found in the next.
        Function_FreeTable();
        g_GameHeader.majorVersion2 = version2;
        Interaction_RegisterBuiltins();
        for (const char* name : kGestureBuiltins) {
            int32_t id = -1;
            EXPECT_EQ(Function_Find(name, &id), version2) << name;
        }
    }
    g_GameHeader = SHeaderChunk{};
    Function_FreeTable();
}

TEST(GestureBuiltins, SettersReadBackThroughTheirGetters)
{
    Function_FreeTable();
    g_GameHeader.majorVersion2 = true;
    Interaction_RegisterBuiltins();
    struct SCase
    {
        const char *set, *get;
        double value, readBack;
    };
    // Times are kept in whole microseconds, so 1.5 of them read back as 1. The tap count is a
    // switch, so 7 reads back as 1, while an angle of -720 comes back as it was given.
    const SCase cases[] = {
        {"gesture_drag_time", "gesture_get_drag_time", 0.25, 0.25},
        {"gesture_drag_time", "gesture_get_drag_time", 0.0000015, 0.000001}, // whole microseconds
        {"gesture_double_tap_time", "gesture_get_double_tap_time", 0.3, 0.3},
        {"gesture_rotate_time", "gesture_get_rotate_time", 1, 1},
        {"gesture_flick_speed", "gesture_get_flick_speed", 3.5, 3.5},
        {"gesture_rotate_angle", "gesture_get_rotate_angle", -720, -720}, // no range checks
        {"gesture_pinch_angle_away", "gesture_get_pinch_angle_away", 30, 30},
        {"gesture_tap_count", "gesture_get_tap_count", 0, 0},
        {"gesture_tap_count", "gesture_get_tap_count", 7, 1},
    };
    for (const SCase& c : cases) {
        RValue r = CallBuiltin(c.set, {RValue_MakeReal(c.value)});
        EXPECT_EQ(RValue_Kind(r), VALUE_UNDEFINED);
        r = CallBuiltin(c.get, {});
        EXPECT_DOUBLE_EQ(r.real, c.readBack) << c.set << " " << c.value;
    }
    RValue r = CallBuiltin("gesture_get_drag_distance", {});
    // None of the cases sets the drag distance, so this is its default, compared at float
    // precision because 0.1 has no exact float value.
    EXPECT_FLOAT_EQ(float(r.real), 0.1f);
    g_GestureParameters = SGestureParameters{};
    g_GameHeader = SHeaderChunk{};
    Function_FreeTable();
}

} // namespace
