// Object assets read and changed by index from game code: getters of missing objects,
// flags, re-parenting with its errors and inherited events, added objects, and deleted
// objects whose instances and descendants go on running.
#include "runtime/object_resource_builtins.h"

#include "../vm/raised_message.h"
#include "game_fixture.h"
#include "room/room.h"
#include "running_game.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RValue Real(double value)
{
    return RValue_MakeReal(value);
}

// o_a (0) is the parent of o_b (1); both have a step event, o_a also a create event.
class ObjectResourceBuiltinsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestGame game;
        game.Object("o_a", {{EEvent::Create, "exit.i"}, {EEvent::Step, "exit.i"}},
                    {.sprite = 3, .solid = true});
        game.Object("o_b", {{EEvent::Step, "exit.i"}}, {.parent = "o_a"});
        std::string log;
        ASSERT_TRUE(TestGame_Load(game.Build(), &log)) << log;
    }
    void TearDown() override { TestGame_Free(); }

    static double Number(const char* builtin, std::vector<RValue> args)
    {
        return TestGame_CallReal(builtin, nullptr, std::move(args));
    }
    static std::string Raised(const char* builtin, std::vector<RValue> args)
    {
        return ErrorOf([&] {
            RValue r = TestGame_CallBuiltin(builtin, nullptr, std::move(args));
            RValue_Free(&r);
        });
    }
    static bool Has(int32_t object, EEvent type)
    {
        return Object_Get(object)->GetEvent(int32_t(type), 0) != nullptr;
    }
};

TEST_F(ObjectResourceBuiltinsTest, GettersSettersAndMissingObjects)
{
    EXPECT_EQ(Number("object_get_sprite", {Real(0)}), 3.0);
    EXPECT_EQ(Number("object_get_solid", {Real(0)}), 1.0);
    EXPECT_EQ(Number("object_get_parent", {Real(1)}), 0.0);
    EXPECT_EQ(Number("object_get_sprite", {Real(50)}), -1.0);
    EXPECT_EQ(Number("object_get_solid", {Real(50)}), 0.0);
    EXPECT_EQ(Number("object_exists", {Real(50)}), 0.0);
    Number("object_set_solid", {Real(0), Real(0)});
    Number("object_set_persistent", {Real(1), Real(1)});
    Number("object_set_mask", {Real(1), Real(77)}); // stored unchecked
    EXPECT_EQ(Number("object_get_solid", {Real(0)}), 0.0);
    EXPECT_EQ(Number("object_get_persistent", {Real(1)}), 1.0);
    EXPECT_EQ(Number("object_get_mask", {Real(1)}), 77.0);
}

TEST_F(ObjectResourceBuiltinsTest, ReParentingChecksFirstAndReInherits)
{
    EXPECT_EQ(Number("object_is_ancestor", {Real(1), Real(1)}), 0.0);
    EXPECT_EQ(Number("object_is_ancestor", {Real(1), Real(0)}), 1.0);
    EXPECT_EQ(Number("object_is_ancestor", {Real(0), Real(1)}), 0.0);

    Number("object_set_parent", {Real(1), Real(1)}); // itself: nothing
    EXPECT_EQ(Number("object_get_parent", {Real(1)}), 0.0);
    EXPECT_EQ(Raised("object_set_parent", {Real(0), Real(1)}), "Creating a cycle in the parent relation.");
    EXPECT_EQ(Raised("object_set_parent", {Real(1), Real(50)}), "Setting a non-existing parent.");
    EXPECT_TRUE(Has(0, EEvent::Create));
    EXPECT_LT(Number("object_get_parent", {Real(0)}), 0.0); // as the data file stores "none"
    EXPECT_TRUE(Has(1, EEvent::Create)); // inherited from o_a

    Number("object_set_parent", {Real(1), Real(-1)});
    EXPECT_EQ(Number("object_get_parent", {Real(1)}), -1.0);
    EXPECT_FALSE(Has(1, EEvent::Create));
    EXPECT_TRUE(Has(1, EEvent::Step));
    EXPECT_EQ(Number("object_is_ancestor", {Real(1), Real(0)}), 0.0);

    Number("object_set_parent", {Real(1), Real(0)});
    EXPECT_TRUE(Has(1, EEvent::Create));
    EXPECT_EQ(Number("object_is_ancestor", {Real(1), Real(0)}), 1.0);
}

// A game whose errors no longer stop it (its unhandled-error handler ran) gets no half
// change from a call that fails.
TEST_F(ObjectResourceBuiltinsTest, FailedCallsChangeNothingWhenErrorsGoOn)
{
    g_ErrorsSuppressed = true;
    Number("object_set_parent", {Real(1), Real(50)});
    Number("object_set_parent", {Real(0), Real(1)});
    const double deleted = Number("object_delete", {Real(50)});
    g_ErrorsSuppressed = false;
    g_ErrorRaised = false;
    EXPECT_EQ(Number("object_get_parent", {Real(1)}), 0.0);
    EXPECT_TRUE(Has(1, EEvent::Create));
    EXPECT_LT(Number("object_get_parent", {Real(0)}), 0.0);
    EXPECT_EQ(deleted, -1000.0); // no result
}

TEST_F(ObjectResourceBuiltinsTest, AddedObjectsAreNamedByTheirIndex)
{
    const double first = Number("object_add", {});
    const double second = Number("object_add", {});
    EXPECT_EQ(second, first + 1);
    for (double index : {first, second}) {
        RValue name = TestGame_CallBuiltin("object_get_name", nullptr, {Real(index)});
        EXPECT_EQ(std::string(name.str->Text()), "__KVInternalObject__" + std::to_string(int(index)));
        RValue_Free(&name);
    }
}

// o_top (0) <- o_base (1) <- o_child (2) <- o_grand (3), one instance of each. o_top and
// o_base print in their step events, o_child in its end step; `baseStep` follows o_base's
// print.
TestGame Lineage(const std::string& baseStep)
{
    TestGame game;
    game.Object("o_top", {{EEvent::Step, TestPrint("top")}});
    game.Object("o_base", {{EEvent::Step, TestPrint("base") + baseStep}}, {.parent = "o_top"});
    game.Object("o_child", {{EEvent::Step, 2, TestPrint("child")}}, {.parent = "o_base"});
    game.Object("o_grand", {}, {.parent = "o_child"});
    game.Room("r0", {{"o_top", 0, 0}, {"o_base", 0, 0}, {"o_child", 0, 0}, {"o_grand", 0, 0}});
    return game;
}

double InstanceOf(int32_t object)
{
    for (CInstance* i = g_Run.currentRoom->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
        if (i->m_objectIndex == object) return i->m_id;
    return -1;
}

struct SDeleteCase
{
    const char* name;
    bool fromItsOwnEvent; // o_base's step deletes o_base; else the test does between frames
    std::vector<std::string> firstFrame;
};

TEST(ObjectDelete, InstancesAndDescendantsRunOnWithoutTheDeletedObject)
{
    const SDeleteCase cases[] = {
        {"between frames", false, {"top", "base", "base", "base", "child", "child"}},
        {"from its own running event", true, {"top", "base", "child", "child"}},
    };
    for (const SDeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRunningGame running(Lineage(c.fromItsOwnEvent ? TestCall("object_delete", {1}) : ""));
        ASSERT_TRUE(running.m_loaded);
        running.Frame();
        EXPECT_EQ(running.Lines(), c.firstFrame);
        if (!c.fromItsOwnEvent) {
            EXPECT_EQ(TestGame_CallReal("object_delete", nullptr, {Real(1)}), 1.0);
        }
        running.ClearOutput();

        // o_base's instance runs nothing, o_child and o_grand only o_child's own events.
        running.Frames(2);
        EXPECT_EQ(running.Lines(),
                  (std::vector<std::string>{"top", "child", "child", "top", "child", "child"}));
        EXPECT_EQ(TestGame_CallReal("object_exists", nullptr, {Real(1)}), 0.0);
        EXPECT_EQ(TestGame_CallReal("object_get_parent", nullptr, {Real(2)}), 1.0); // the index stays
        EXPECT_EQ(TestGame_CallReal("object_is_ancestor", nullptr, {Real(3), Real(2)}), 1.0);
        EXPECT_EQ(TestGame_CallReal("object_is_ancestor", nullptr, {Real(3), Real(0)}), 0.0);
        EXPECT_EQ(TestGame_CallReal("instance_number", nullptr, {Real(0)}), 1.0);
        EXPECT_EQ(TestGame_CallReal("instance_number", nullptr, {Real(2)}), 2.0);

        // Once freed, none of them may linger in a list that o_top still walks.
        for (int32_t object : {1, 2, 3})
            TestGame_CallBuiltin("instance_destroy", nullptr, {Real(InstanceOf(object))});
        running.ClearOutput();
        running.Frame();
        EXPECT_EQ(running.Lines(), std::vector<std::string>{"top"});
        EXPECT_EQ(TestGame_CallReal("instance_number", nullptr, {Real(0)}), 1.0);
        EXPECT_EQ(TestGame_CallReal("instance_number", nullptr, {Real(2)}), 0.0);
    }
}

TEST(ObjectDelete, AMissingObjectRaises)
{
    CRunningGame running(Lineage(""));
    for (double index : {1.0, 50.0, -1.0}) {
        if (index == 1.0) TestGame_CallReal("object_delete", nullptr, {Real(1)});
        EXPECT_EQ(ErrorOf([&] { TestGame_CallReal("object_delete", nullptr, {Real(index)}); }),
                  "Trying to delete non-existing object.")
            << index;
    }
}

} // namespace
