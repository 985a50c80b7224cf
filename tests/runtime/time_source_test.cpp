// Time sources through their built-ins, in a running game whose scripts are the callbacks:
// periods in seconds and steps with their warnings, destruction rules, call_later, argument
// checks, and a callback that raises. The deltas are given by the test, not measured.
#include "runtime/time_source.h"

#include "running_game.h"
#include "value/ref_array.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The values follow the order in which CallbackGame adds its scripts: scr_tick comes first and is
// 100000, scr_fail comes fourth and is 100003. Moving a script or inserting one shifts the
// callback that each test passes.
constexpr int32_t kTick = 100000, kSayArgument = 100001, kDestroyItself = 100002, kFail = 100003;
// Step takes its times in microseconds while periods are given in seconds, so a period of 0.25 is
// 250,000 of these.
constexpr int64_t kSecond = 1000000;

// The scripts report by printing, so a test learns how often and how far a callback ran by reading
// the output lines.
TestGame CallbackGame()
{
    TestGame game;
    game.Script("scr_tick", TestPrint("tick"));
    game.Script("scr_say_argument", ".args 1\npush.v argument.argument0\ncall.i show_debug_message 1\npopz.v\n");
    // The script reads the source's id from global.ts, so a test using it must set that global
    // after creating the source and before the first Step. The "after" line shows that the script
    // went on past the destroy call.
    game.Script("scr_destroy_itself",
                TestPrint("before") + "push.v global.ts\ncall.i time_source_destroy 1\npopz.v\n" + TestPrint("after"));
    // Reading a global that was not set raises before anything is printed, which is how this
    // callback fails.
    game.Script("scr_fail", "push.v global.never_set\ncall.i show_debug_message 1\npopz.v\n");
    return game;
}

RValue Real(double value)
{
    return RValue_MakeReal(value);
}

// An array of reals (the arguments of a callback).
RValue Array(std::vector<double> items)
{
    RValue array = RValue_MakeUndefined();
    RefDynamicArrayOfRValue* made = Array_CreateInSlot(&array, nullptr);
    // The elements must exist before Element hands out their addresses. With no items the array
    // stays empty; the tests pass such an array to fill the arguments position when a repetition
    // count has to follow it.
    made->Resize(int32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        *made->Element(int32_t(i)) = RValue_MakeReal(items[i]);
    return array;
}

double CallReal(const char* name, std::vector<RValue> args)
{
    RValue result = TestGame_CallBuiltin(name, nullptr, std::move(args));
    // A result that is not a real becomes -999, a number no test expects, so an undefined answer
    // fails a comparison instead of passing as 0. The number is read before the result is freed.
    const double value = RValue_Kind(result) == VALUE_REAL ? result.real : -999;
    RValue_Free(&result);
    return value;
}

// A started source under `parent`: (period, units, callback[, arguments...]).
int32_t Started(int32_t parent, double period, int32_t units, int32_t callback, std::vector<RValue> more = {})
{
    std::vector<RValue> args = {Real(parent), Real(period), Real(units), Real(callback)};
    // Extra values land from the fifth argument on: the callback's argument array, then the
    // repetition count, then the expiry type. A count of -1 keeps the source firing period after
    // period.
    args.insert(args.end(), more.begin(), more.end());
    const int32_t id = int32_t(CallReal("time_source_create", std::move(args)));
    // Creating and starting are separate calls; the tests need both before a Step can count
    // towards the period.
    CallReal("time_source_start", {Real(id)});
    return id;
}

// One step's time-source pass after `realTime` microseconds (global and call-later roots)
// and a frame delta of `frame` (game root).
void Step(int64_t realTime, int64_t frame)
{
    // The real time has to be handed over before the update, which itself receives just the frame
    // delta. With Step(0, 0) no time passes, yet a frame-based source still counts one step.
    TimeSource_AdvanceRealTime(realTime);
    TimeSource_UpdateAll(frame);
}

size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    return size_t(std::count(lines.begin(), lines.end(), line));
}

// One row of the period table. The period is in the given units, and the warning is compared with
// the whole debug text written while the source is created and started, so "" demands silence.
struct SPeriodCase
{
    const char* what;
    int32_t parent;
    double period;
    int32_t units;
    int steps;
    size_t fired;
    const char* warning; // "" for none
};

TEST(TimeSource, PeriodsFireAtTheirStepsAndWarnWhenConverted)
{
    // Each step gives the global root 1,000,000 microseconds and the game root 16,666. The 0.25
    // second source could fit four periods in a step but fires once, so 3 steps give 3. A period
    // of 2.7 becomes 2, and 6 / 2 = 3. One microsecond is over in every step, giving 4 for 4.
    const SPeriodCase cases[] = {
        {"a quarter second in one-second steps fires once per step", kTimeSourceGlobal, 0.25, TIMESOURCE_SECONDS, 3,
         3, ""},
        {"2.7 steps become 2", kTimeSourceGame, 2.7, TIMESOURCE_FRAMES, 6, 3,
         "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n"},
        {"0 seconds become one microsecond", kTimeSourceGame, 0, TIMESOURCE_SECONDS, 4, 4,
         "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n"},
        {"half a step is one step", kTimeSourceGlobal, 0.5, TIMESOURCE_FRAMES, 2, 2,
         "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n"},
    };
    for (const SPeriodCase& c : cases) {
        // A new game for each row keeps the sources and output of one case out of the next.
        CRunningGame running(CallbackGame());
        running.ClearOutput();
        const int32_t id = Started(c.parent, c.period, c.units, kTick, {Array({}), Real(-1)});
        EXPECT_EQ(running.m_debug.m_text, c.warning) << c.what;
        for (int i = 0; i < c.steps; ++i)
            Step(kSecond, kSecond / 60);
        // The lines hold what the scripts print and not the warnings: the 2.7 row has a warning
        // and still expects exactly 3 lines.
        EXPECT_EQ(running.Lines().size(), c.fired) << c.what;
        EXPECT_EQ(CallReal("time_source_get_reps_completed", {Real(id)}), double(c.fired)) << c.what;
    }
}

// 1,000,000 microseconds modulo 250,000: the next period starts with nothing elapsed.
TEST(TimeSource, ALongStepFiresOnceAndDropsTheWholePeriodsBeyond)
{
    CRunningGame running(CallbackGame());
    const int32_t id = Started(kTimeSourceGlobal, 0.25, TIMESOURCE_SECONDS, kTick, {Array({}), Real(-1)});
    // The source hangs under the global root, so the real time drives it and the frame delta can
    // be 0.
    Step(kSecond, 0);
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"tick"}));
    // The answer comes in the source's own units, here seconds: a full period is left, not a
    // fraction of one.
    EXPECT_EQ(CallReal("time_source_get_time_remaining", {Real(id)}), 0.25);
}

TEST(TimeSource, ASourceWithChildrenIsKeptUntilTheTreeGoes)
{
    CRunningGame running(CallbackGame());
    const int32_t parent = Started(kTimeSourceGlobal, 1, TIMESOURCE_FRAMES, kTick);
    const int32_t child = Started(parent, 1, TIMESOURCE_FRAMES, kTick);
    running.ClearOutput();
    // Without the second argument a parent is refused with a message and stays; with true, further
    // down, its child goes with it.
    CallReal("time_source_destroy", {Real(parent)});
    EXPECT_EQ(running.m_debug.m_text,
              "Error: Cannot destroy the time source (index " + std::to_string(parent) +
                  ") until its children have been destroyed\n");
    EXPECT_TRUE(TimeSource_Exists(parent));
    CallReal("time_source_destroy", {Real(parent), RValue_MakeBool(true)});
    EXPECT_FALSE(TimeSource_Exists(parent));
    EXPECT_FALSE(TimeSource_Exists(child));
    // Ids go on from where they were.
    EXPECT_GT(Started(kTimeSourceGlobal, 1, TIMESOURCE_FRAMES, kTick), child);
}

// The callback destroys its own source: the callback finishes, and the source is gone
// after that step.
TEST(TimeSource, ACallbackThatDestroysItsSourceFinishes)
{
    CRunningGame running(CallbackGame());
    // Repeating without end matters here: if the source survived its own destruction, the second
    // Step would print another "before" and "after".
    const int32_t id = Started(kTimeSourceGlobal, 1, TIMESOURCE_FRAMES, kDestroyItself, {Array({}), Real(-1)});
    TestGame_SetGlobal("ts", id);
    Step(0, 0);
    Step(0, 0);
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"before", "after"}));
    EXPECT_FALSE(TimeSource_Exists(id));
    EXPECT_EQ(TimeSource_Count(), 0);
}

TEST(TimeSource, CallLaterRunsOnceOrUntilCancelled)
{
    CRunningGame running(CallbackGame());
    // With no fourth argument the call runs once: three steps give one tick, and the source
    // removes itself, which brings the count back to 0.
    const double once = CallReal("call_later", {Real(1), Real(TIMESOURCE_FRAMES), Real(kTick)});
    for (int i = 0; i < 3; ++i)
        Step(0, 0);
    EXPECT_EQ(Count(running.Lines(), "tick"), 1u);
    EXPECT_EQ(TimeSource_Count(), 0);
    // Invisible to the time_source_* built-ins.
    EXPECT_FALSE(TimeSource_Exists(int32_t(once)));

    const double repeating =
        CallReal("call_later", {Real(1), Real(TIMESOURCE_FRAMES), Real(kTick), RValue_MakeBool(true)});
    for (int i = 0; i < 3; ++i)
        Step(0, 0);
    CallReal("call_cancel", {Real(repeating)});
    Step(0, 0);
    // The output is not cleared between the halves: 1 tick from the single call plus 3 from the
    // repeating one make 4, and the step after the cancel adds none.
    EXPECT_EQ(Count(running.Lines(), "tick"), 4u);
    EXPECT_EQ(TimeSource_Count(), 0);
}

TEST(TimeSource, ArgumentsReachTheCallbackAndBadOnesAreRefused)
{
    CRunningGame running(CallbackGame());
    Started(kTimeSourceGlobal, 1, TIMESOURCE_FRAMES, kSayArgument, {Array({77})});
    Step(0, 0);
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"77"}));

    // In each row after the first, the arguments before the faulty one are acceptable, so the
    // message shown belongs to the check that row is meant to reach. The first row fails on its
    // count of three.
    const struct
    {
        std::vector<RValue> args;
        const char* message;
    } refused[] = {
        {{Real(0), Real(1), Real(0)}, "time_source_create: 4-7 arguments are required"},
        {{Real(0), Real(1), Real(2), Real(kTick)}, "Illegal time source unit type: 2"},
        {{Real(0), Real(1), Real(0), TestGame_String("scr_tick")}, "Time source callback must be a method or function"},
        {{Real(0), Real(1), Real(0), Real(kTick), Real(5)}, "Time source callback arguments must be an array"},
        {{Real(0), Real(1), Real(0), Real(kTick), Array({}), Real(0)},
         "Illegal time source repetition value: 0"},
        {{Real(0), Real(1), Real(0), Real(kTick), Array({}), Real(1), Real(2)},
         "Illegal time source expiry type: 2"},
    };
    // Comparing with the count taken here, rather than with 0, shows that a refused creation
    // leaves no source behind whatever the earlier part of the test left.
    const int64_t before = TimeSource_Count();
    for (const auto& r : refused) {
        const std::string raised = ErrorOf([&] { CallReal("time_source_create", r.args); });
        EXPECT_EQ(raised, r.message);
    }
    EXPECT_EQ(TimeSource_Count(), before);
}

// While errors are suppressed a value that is no array is not kept as the arguments.
TEST(TimeSource, WithErrorsSuppressedANonArrayIsNeverTheArguments)
{
    CRunningGame running(CallbackGame());
    // Suppression covers the creation alone. It is off again before the Step, so an error in the
    // callback would still raise.
    g_ErrorsSuppressed = true;
    // The 5 stands where the argument array belongs, the same value that is refused with a message
    // when errors are not suppressed.
    const int32_t id = Started(kTimeSourceGlobal, 1, TIMESOURCE_FRAMES, kTick, {Real(5)});
    g_ErrorsSuppressed = false;
    Step(0, 0);
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"tick"}));
    EXPECT_EQ(CallReal("time_source_get_reps_completed", {Real(id)}), 1);
}

// A callback that raises leaves the pass; its source is not left marked as running, so it
// can be destroyed at once.
TEST(TimeSource, ACallbackThatRaisesLeavesItsSourceIdle)
{
    CRunningGame running(CallbackGame());
    const int32_t id = Started(kTimeSourceGlobal, 1, TIMESOURCE_FRAMES, kFail, {Array({}), Real(-1)});
    EXPECT_THROW(Step(0, 0), KVVXLException);
    // No Step runs between the failure and this call, so the source has to disappear immediately;
    // one still marked as running would have its removal put off.
    CallReal("time_source_destroy", {Real(id)});
    EXPECT_FALSE(TimeSource_Exists(id));
    EXPECT_EQ(TimeSource_Count(), 0);
}

TEST(TimeSource, StatesAndGettersOfTheRootsAndSources)
{
    CRunningGame running(CallbackGame());
    const int32_t id = Started(kTimeSourceGame, 3, TIMESOURCE_FRAMES, kTick);
    EXPECT_EQ(CallReal("time_source_get_state", {Real(kTimeSourceGame)}), TIMESOURCE_ACTIVE);
    // The global root answers undefined, so the built-in is called directly: CallReal would turn
    // that into -999 and hide the kind.
    RValue global = TestGame_CallBuiltin("time_source_get_state", nullptr, {Real(kTimeSourceGlobal)});
    EXPECT_EQ(RValue_Kind(global), uint32_t(VALUE_UNDEFINED));
    // Pausing the root is enough to make the source below it read as paused and to hold its
    // countdown: 3 steps remain after a Step. Once the root is resumed, the next Step leaves 2.
    CallReal("time_source_pause", {Real(kTimeSourceGame)});
    EXPECT_EQ(CallReal("time_source_get_state", {Real(id)}), TIMESOURCE_PAUSED);
    Step(0, 0);
    EXPECT_EQ(CallReal("time_source_get_time_remaining", {Real(id)}), 3);
    CallReal("time_source_resume", {Real(kTimeSourceGame)});
    Step(0, 0);
    EXPECT_EQ(CallReal("time_source_get_time_remaining", {Real(id)}), 2);
    EXPECT_EQ(CallReal("time_source_get_parent", {Real(id)}), kTimeSourceGame);
    EXPECT_EQ(CallReal("time_source_get_period", {Real(id)}), 3);
    EXPECT_EQ(CallReal("time_source_get_units", {Real(id)}), TIMESOURCE_FRAMES);
    // 60 seconds / 120 beats = 0.5. In the other direction, zero and negative lengths give
    // infinity rather than a division result with a sign to interpret.
    EXPECT_EQ(CallReal("time_bpm_to_seconds", {Real(120)}), 0.5);
    EXPECT_TRUE(std::isinf(CallReal("time_seconds_to_bpm", {Real(0)})));
    EXPECT_TRUE(std::isinf(CallReal("time_seconds_to_bpm", {Real(-2)})));
    RValue children = TestGame_CallBuiltin("time_source_get_children", nullptr, {Real(kTimeSourceGame)});
    // The kind and length are asserted, not just expected, because the following lines read
    // through the array pointer and its first element.
    ASSERT_EQ(RValue_Kind(children), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(children.arr->m_length, 1);
    EXPECT_EQ(children.arr->Element(0)->real, id);
    RValue_Free(&children);
}

} // namespace
