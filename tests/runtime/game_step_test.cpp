// The step's queued-change lists and the event-pass counter.
#include "runtime/game_step.h"

#include "running_game.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The removal is checked on three things: the return value, the new count and the order of the
// pointers that stay.
TEST(GameStep, PendingListRemoveDropsEveryOccurrenceAndKeepsTheOrder)
{
    CTestInstances instances;
    CInstance* a = instances.Make(-1);
    CInstance* b = instances.Make(-1);
    CInstance* c = instances.Make(-1);
    struct SCase
    {
        std::vector<CInstance*> list;
        bool found;
        std::vector<CInstance*> left;
    };
    // In the first case a is at the start, middle and end, so the count must fall from 5 to 2 and
    // leave b before c. The others cover a list without a, one that becomes empty and one that
    // starts empty.
    const SCase cases[] = {
        {{a, b, a, c, a}, true, {b, c}},
        {{b, c}, false, {b, c}},
        {{a}, true, {}},
        {{}, false, {}},
    };
    for (const SCase& k : cases) {
        // Filled by hand: duplicates on purpose, which the adders would refuse.
        SPtrList list;
        // The extra slot keeps the allocation above zero bytes for the empty case.
        list.capacity = int32_t(k.list.size()) + 1;
        list.items = static_cast<void**>(
            MemoryManager::Alloc(sizeof(void*) * size_t(list.capacity), __FILE__, __LINE__, true));
        for (CInstance* i : k.list)
            list.items[list.count++] = i;
        // The list sizes 5, 2, 1 and 0 all differ, so the printed size tells which case failed.
        EXPECT_EQ(PendingList_Remove(&list, a), k.found) << k.list.size();
        std::vector<CInstance*> left;
        for (int32_t i = 0; i < list.count; ++i)
            left.push_back(static_cast<CInstance*>(list.items[i]));
        EXPECT_EQ(left, k.left) << k.list.size();
        PtrList_Free(&list);
    }
}

TEST(GameStep, InstancesTakeTheCounterAndPassesAdvanceIt)
{
    const int64_t pass = Run_TakePassValue();
    CTestInstances instances;
    CInstance* made = instances.Make(-1);
    EXPECT_GT(made->m_passStamp, pass); // made after the pass began: skipped by it
    // Making an instance reads the counter without using up a value. If the pass took 7 and the
    // instance was stamped 8, the next pass takes 8 as well, and the stamp is no longer greater
    // than the pass value.
    EXPECT_EQ(Run_TakePassValue(), made->m_passStamp);
}

} // namespace

namespace {

SEventCode Begin(std::string code)
{
    return SEventCode(EEvent::Step, kStepBegin, std::move(code));
}
SEventCode StepCode(std::string code)
{
    return SEventCode(EEvent::Step, kStepNormal, std::move(code));
}
SEventCode OtherCode(int32_t number, std::string code)
{
    return SEventCode(EEvent::Other, number, std::move(code));
}

// One whole game, the number of steps to run it and the exact lines it must print in them.
struct SStepCase
{
    const char* what;
    TestGame game;
    int frames;
    std::vector<std::string> lines;
};

// Objects and rooms are referred to by index in the order they are added, so 0 is the first object
// of a case and 1 the second. Reordering the Object or Room calls changes what the numbers in the
// event code mean.
std::vector<SStepCase> StepCases()
{
    std::vector<SStepCase> cases;
    {
        // The maker makes a probe in its begin step, then goes.
        TestGame game;
        game.Object("o_maker", {Begin(TestCall("instance_create_depth", {0, 0, 0, 1}) +
                                      TestCall("instance_destroy"))});
        game.Object("o_probe", {Begin(TestPrint("probe begin")), StepCode(TestPrint("probe step"))});
        game.Room("r0", {{"o_maker"}});
        // The first line comes from frame 1, where the probe missed the begin step but not the
        // step. Frame 2 gives the other two.
        cases.push_back({"an instance made in begin step misses that begin step only", game, 2,
                         {"probe step", "probe begin", "probe step"}});
    }
    {
        TestGame game;
        game.Object("o_back", {StepCode(TestPrint("back"))}, {.depth = 100});
        game.Object("o_front", {StepCode(TestPrint("front"))}, {.depth = -100});
        // The room places o_front first, so the expected order also shows that placement order
        // does not decide.
        game.Room("r0", {{"o_front"}, {"o_back"}});
        cases.push_back({"objects take their turns by index, not depth", game, 1, {"back", "front"}});
    }
    {
        TestGame game;
        game.Object("o_out", {OtherCode(0, TestPrint("outside")), OtherCode(1, TestPrint("boundary"))});
        game.Room("r0", {{"o_out", -50, 20}}, {.width = 100, .height = 100});
        std::vector<std::string> lines{"outside"};
        // Ten frames give eleven lines: the single outside line, then one boundary line per frame,
        // the first of them in the same step as the outside event.
        lines.insert(lines.end(), 10, "boundary");
        cases.push_back({"outside the room: one outside event, a boundary event every step", game, 10, lines});
    }
    {
        // The alarm asks for another room: no pass after the alarms runs in that step.
        TestGame game;
        // Alarm 0 is set to 1 so that it fires within the single frame that is run.
        game.Object("o_a", {{EEvent::Create, TestCall("alarm_set", {0, 1})},
                            {EEvent::Alarm, 0, TestPrint("alarm") + TestCall("room_goto", {1})},
                            StepCode(TestPrint("step")),
                            SEventCode(EEvent::Step, kStepEnd, TestPrint("end step")),
                            OtherCode(1, TestPrint("boundary"))});
        // The position lies outside the room, so the boundary event would print if its pass still
        // ran.
        game.Room("r0", {{"o_a", -5, -5}});
        game.Room("r1");
        cases.push_back({"a room change in an alarm skips the later passes", game, 1, {"alarm"}});
    }
    {
        // Without a sprite every step ends the animation; the event is found through a parent
        // given at run time.
        TestGame game;
        game.Object("o_child", {{EEvent::Create, TestCall("object_set_parent", {0, 1})}});
        // No instance of o_ends is placed, so its line can only come from o_child through the
        // parent link.
        game.Object("o_ends", {OtherCode(7, TestPrint("animation end"))});
        game.Room("r0", {{"o_child"}});
        cases.push_back({"an inherited animation end event runs every step", game, 2,
                         {"animation end", "animation end"}});
    }
    {
        // The step pass finds the deleted object no more, though the walk holds its record.
        TestGame game;
        game.Object("o_gone", {StepCode(TestPrint("step") + TestCall("object_delete", {0}))});
        // With two instances and two frames, four lines would appear if the deletion had no
        // effect.
        game.Room("r0", {{"o_gone"}, {"o_gone"}});
        cases.push_back({"an object deleted in its first instance's step runs no later step", game, 2, {"step"}});
    }
    {
        // The changed instance may still sit in its old object's list when the pass reaches it.
        TestGame game;
        // The 0 asks for the change without running the destroy and create events.
        game.Object("o_from", {Begin(TestCall("instance_change", {1, 0})), StepCode(TestPrint("from step"))});
        game.Object("o_to", {StepCode(TestPrint("to step"))});
        game.Room("r0", {{"o_from"}});
        // One line per frame also shows that the instance is not stepped twice, once from each
        // object's list.
        cases.push_back({"an instance changed in begin step runs its new object's step", game, 2,
                         {"to step", "to step"}});
    }
    return cases;
}

TEST(GameStep, PassRulesHoldForWholeGames)
{
    for (SStepCase& c : StepCases()) {
        CRunningGame running(c.game);
        running.ClearOutput();
        running.Frames(c.frames);
        // The whole output is compared, so an extra, missing or misplaced line fails the case.
        EXPECT_EQ(running.Lines(), c.lines) << c.what;
    }
}

} // namespace
