// Object assets read and changed by index from game code: getters of missing objects,
// flags, re-parenting with its errors and inherited events, and added objects.
#include "runtime/object_resource_builtins.h"

#include "../vm/raised_message.h"
#include "game_fixture.h"
#include "runtime/object_resource.h"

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

} // namespace
