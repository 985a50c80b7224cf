// Scripts and built-ins called by id from a loaded game: argument slices of
// script_execute_ext, the argument count a called script sees, names by id and the errors.
#include "runtime/script_builtins.h"

#include "../vm/raised_message.h"
#include "game_fixture.h"
#include "value/ref_array.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Script ids start at 100000 and follow the order of the Script calls in SetUp: scr_count is added
// first and gets 100000, scr_sum second and gets 100001. Reordering or inserting scripts there
// shifts these constants.
constexpr double kScriptCount = 100000; // scr_count answers its argument_count
constexpr double kScriptSum = 100001;   // scr_sum answers argument0 + argument1

RValue Real(double value)
{
    return RValue_MakeReal(value);
}

// A new array of 10, 20, 30, 40, 50.
RValue FiveElements()
{
    auto* array = new RefDynamicArrayOfRValue();
    array->Resize(5);
    for (int32_t i = 0; i < 5; ++i)
        *array->Element(i) = RValue_MakeReal(10 * (i + 1));
    return RValue_MakeArray(array);
}

// Loads a fresh game with two scripts for each test, so ids and script names are the same in every
// one.
class ScriptBuiltinsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string log;
        const TestGame game =
            TestGame()
                .Script("scr_count", "push.v builtin.argument_count\nret.v")
                .Script("scr_sum", "push.v builtin.argument0\npush.v builtin.argument1\nadd.v.v\nret.v");
        // A failed load is fatal here, so the test body is skipped and no built-in runs without a
        // game.
        ASSERT_TRUE(TestGame_Load(game.Build(), &log)) << log;
    }
    void TearDown() override { TestGame_Free(); }

    static double Call(const char* builtin, std::vector<RValue> args)
    {
        return TestGame_CallReal(builtin, nullptr, std::move(args));
    }
    // The text is copied into a std::string before the RValue is freed; a result that is not a
    // string gives a marker that no expected name equals.
    static std::string Name(RValue id)
    {
        RValue r = TestGame_CallBuiltin("script_get_name", nullptr, {id});
        const std::string text = RValue_Kind(r) == VALUE_STRING ? r.str->Text() : "<not a string>";
        RValue_Free(&r);
        return text;
    }
    // The lambda moves args into the call, so it can run only once.
    static std::string Raised(const char* builtin, std::vector<RValue> args)
    {
        return ErrorOf([&] {
            RValue r = TestGame_CallBuiltin(builtin, nullptr, std::move(args));
            RValue_Free(&r);
        });
    }
};

TEST_F(ScriptBuiltinsTest, ExecuteExtPassesTheSliceItWasGiven)
{
    struct SCase
    {
        std::vector<double> offsetAndCount;
        double passed;
    };
    // Each entry is {offset, count} with what scr_count then sees of the five elements: offset 2
    // leaves 5 - 2 = 3, a count of 10 is cut to those 3, offset 5 is still valid and passes 0, and
    // a negative count passes 0 as well.
    const SCase cases[] = {{{}, 5}, {{2}, 3}, {{2, 10}, 3}, {{2, 1}, 1}, {{5}, 0}, {{1, -3}, 0}};
    for (const SCase& c : cases) {
        std::vector<RValue> args = {Real(kScriptCount), FiveElements()};
        for (double v : c.offsetAndCount)
            args.push_back(Real(v));
        EXPECT_EQ(Call("script_execute_ext", std::move(args)), c.passed) << c.offsetAndCount.size();
    }
    EXPECT_EQ(Call("script_execute_ext", {Real(kScriptSum), FiveElements(), Real(3)}), 90.0); // 40 + 50
}

TEST_F(ScriptBuiltinsTest, ACalledScriptSeesItsOwnArgumentCount)
{
    // 7 stands for the caller's own count. The script must see the 2 arguments it was given, and
    // the 7 must be back after the call.
    g_VMArgCount = 7;
    EXPECT_EQ(Call("script_execute", {Real(kScriptCount), Real(1), Real(2)}), 2.0);
    EXPECT_EQ(g_VMArgCount, 7);
    EXPECT_EQ(Call("script_execute", {Real(kScriptSum), Real(3), Real(4)}), 7.0);
    EXPECT_EQ(g_VMArgCount, 7);
    // The count is a global and would otherwise carry the 7 into later tests.
    g_VMArgCount = 0;
}

TEST_F(ScriptBuiltinsTest, ABuiltInIdCallsThatBuiltIn)
{
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("script_exists", &id));
    // The id goes to script_exists, and the remaining argument becomes its first: 100001 is
    // scr_sum, so the answer is 1.
    EXPECT_EQ(Call("script_execute", {Real(id), Real(kScriptSum)}), 1.0);
    EXPECT_EQ(Call("script_exists", {Real(1)}), 1.0);
    EXPECT_EQ(Call("script_exists", {Real(kScriptSum + 1)}), 0.0);
}

TEST_F(ScriptBuiltinsTest, NamesById)
{
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("script_execute", &id));
    EXPECT_EQ(Name(Real(kScriptCount)), "scr_count");
    EXPECT_EQ(Name(Real(id)), "script_execute");
    // The function count is the first id past the built-in table, and it has a different answer
    // from negative ids and script ids that are not in use.
    EXPECT_EQ(Name(Real(Function_Count())), "<unknown>");
    EXPECT_EQ(Name(Real(-5)), "<undefined>");
    EXPECT_EQ(Name(Real(kScriptSum + 1)), "<undefined>");
}

TEST_F(ScriptBuiltinsTest, BadCallsRaiseTheirErrors)
{
    EXPECT_EQ(Raised("script_execute_ext", {Real(kScriptCount), FiveElements(), Real(6)}),
              "array base offset 6 is out of range 0..5");
    EXPECT_EQ(Raised("script_execute_ext", {Real(kScriptCount), Real(3)}),
              "script_execute_ext : argument 2 is not an array");
    // With an offset given, a value that is not an array counts as length 0, so the range error
    // comes instead of the "not an array" one above.
    EXPECT_EQ(Raised("script_execute_ext", {Real(kScriptCount), Real(3), Real(1)}),
              "array base offset 1 is out of range 0..0");
    EXPECT_EQ(Raised("script_execute", {Real(kScriptSum + 1)}), "Trying to execute non-existing script.");
    EXPECT_EQ(Raised("script_execute", {Real(-1)}), "Trying to execute non-existing script.");
    EXPECT_EQ(Raised("script_execute", {}), "Trying to execute non-existing script.");
    EXPECT_EQ(Raised("script_execute_ext", {Real(kScriptSum + 1), FiveElements()}),
              "Trying to execute non-existing script.");
}

} // namespace
