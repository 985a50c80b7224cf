// The built-in variable table: ids of the two blocks, the row limit, the setter conversions,
// and the rows of arguments, constants and errors.
#include "vm/variable_builtin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "collect_at_exit.h"
#include "raised_message.h"
#include "room/instance.h"
#include "room/instance_variables.h"
#include "runtime/run_settings.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/interpreter.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Each test starts with a freshly built table. Get and Set reach a variable by the same path: name
// to id, id to row, then the row's own getter or setter.
class BuiltinVariableTest : public ::testing::Test
{
  protected:
    void SetUp() override { Variable_BuiltIn_Init(); }
    void TearDown() override
    {
        Variable_BuiltIn_Free();
        // The argument pointer may still aim at an array local to the test body, which is gone by
        // now, so it is cleared before another test can read through it.
        g_VMArgs = nullptr;
        g_VMArgCount = 0;
    }

    // The default index is INT32_MIN, which asks for the whole value rather than an element. An
    // unknown name stops at the row check and is reported with its name; the caller then gets real
    // 0.
    static RValue Get(const char* name, int32_t index = int32_t(0x80000000u), CInstance* self = nullptr)
    {
        const BuiltinVariable* row = Variable_BuiltIn_Get(Variable_BuiltIn_Find(name));
        RValue result = RValue_MakeReal(0);
        EXPECT_TRUE(row && row->getter(self, index, &result)) << name;
        return result;
    }
    // False has three causes: an unknown name, a row without a setter, or a setter that refused
    // the value. The setter works on this function's own copy of the RValue.
    static bool Set(const char* name, RValue value, int32_t index = int32_t(0x80000000u))
    {
        const BuiltinVariable* row = Variable_BuiltIn_Get(Variable_BuiltIn_Find(name));
        return row && row->setter && row->setter(nullptr, index, &value);
    }
};

bool NoGet(CInstance*, int32_t, RValue*)
{
    return true;
}

} // namespace

TEST_F(BuiltinVariableTest, IdsFollowTheTwoBlocks)
{
    // Instance rows take ids 0 to 90, so their count, 91, is also the id of the first row of the
    // second block, argument_relative.
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("drawn_by_sequence"), 90);
    EXPECT_EQ(Variable_BuiltIn_Find("argument_relative"), 91);
    EXPECT_EQ(Variable_BuiltIn_InstanceCount(), 91);
    EXPECT_EQ(Variable_BuiltIn_Find("X"), -1);
    // Ids just outside both ends of the table, -1 and the count, give a placeholder name instead
    // of an out-of-range read.
    EXPECT_STREQ(Variable_BuiltIn_GetName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_GetName(Variable_BuiltIn_Count()), "<unknown built-in variable>");
    EXPECT_TRUE(Variable_BuiltIn_IsInstanceId(90));
    EXPECT_FALSE(Variable_BuiltIn_IsInstanceId(91));
    for (const char* readOnly :
         {"argument_count", "async_load", "event_data", "in_sequence", "sequence_instance"})
        EXPECT_FALSE(Variable_BuiltIn_Get(Variable_BuiltIn_Find(readOnly))->writable) << readOnly;
    for (const char* writable : {"x", "alarm", "argument", "argument15", "error_occurred"})
        EXPECT_TRUE(Variable_BuiltIn_Get(Variable_BuiltIn_Find(writable))->writable) << writable;
    // A name registered again answers with its newer id.
    Variable_BuiltIn_Add("x", NoGet, nullptr);
    EXPECT_EQ(Variable_BuiltIn_Find("x"), Variable_BuiltIn_Count() - 1);
}

TEST_F(BuiltinVariableTest, The501stRowIsRefusedWithAMessage)
{
    bool savedHeadless = g_Headless;
    g_Headless = true;
    // Holds the strings so that the pointers passed to Add stay valid during the look-ups below.
    // It is indexed by row id, so entries below the starting count stay empty.
    std::string names[kMaxBuiltinVariables];
    for (int32_t i = Variable_BuiltIn_Count(); i < kMaxBuiltinVariables; ++i) {
        names[i] = "filler" + std::to_string(i);
        Variable_BuiltIn_Add(names[i].c_str(), NoGet, nullptr);
    }
    // The refusal below proves something only if the table is exactly full at this point.
    ASSERT_EQ(Variable_BuiltIn_Count(), kMaxBuiltinVariables);
    testing::internal::CaptureStderr();
    Variable_BuiltIn_Add("one_too_many", NoGet, nullptr);
    std::string shown = testing::internal::GetCapturedStderr();
    g_Headless = savedHeadless;
    EXPECT_NE(shown.find("INTERNAL ERROR: Adding too many variables"), std::string::npos);
    EXPECT_EQ(Variable_BuiltIn_Count(), kMaxBuiltinVariables);
    EXPECT_EQ(Variable_BuiltIn_Find("one_too_many"), -1);
}

TEST_F(BuiltinVariableTest, SetterConversions)
{
    // Halves round to the even neighbour (2.5 to 2, 3.5 to 4), while truncation drops the fraction
    // (-2.7 to -2). The flag needs more than 0.5, so -3 is false. The non-zero flag follows the
    // rounded value: -3 is true, but 0.5 rounds to 0 and is false.
    struct SCase
    {
        double in;
        int32_t rounded;
        int32_t truncated;
        bool flag;
        bool nonZero;
    };
    const SCase cases[] = {
        {2.5, 2, 2, true, true},   {3.5, 4, 3, true, true},  {-0.5, 0, 0, false, false},
        {0.5, 0, 0, false, false}, {0.51, 1, 0, true, true}, {-3, -3, -3, false, true},
        {-1, -1, -1, false, true}, {0.6, 1, 0, true, true},  {-2.7, -3, -2, false, true},
    };
    for (const SCase& c : cases) {
        RValue v = RValue_MakeReal(c.in);
        EXPECT_EQ(Variable_ToRounded(&v), c.rounded) << c.in;
        EXPECT_EQ(Variable_ToTruncated(&v), c.truncated) << c.in;
        EXPECT_EQ(Variable_ToFlag(&v), c.flag) << c.in;
        EXPECT_EQ(Variable_ToNonZeroFlag(&v), c.nonZero) << c.in;
    }
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "3");
    EXPECT_EQ(Variable_ToRounded(&text), 3);
    RValue_Free(&text);
    RValue huge = RValue_MakeReal(1e300);
    EXPECT_EQ(Variable_ToRounded(&huge), INT32_MIN); // out of range never traps
    // An unset value raises instead of converting to 0.
    EXPECT_EQ(ErrorOf([] {
                  RValue unset = RValue_MakeUnset();
                  Variable_ToRounded(&unset);
              }),
              "REAL argument is unset");
}

TEST_F(BuiltinVariableTest, ArgumentsOfTheRunningCall)
{
    RValue args[2] = {RValue_MakeUndefined(), RValue_MakeReal(7)};
    auto* array = new RefDynamicArrayOfRValue();
    // Two elements let argument0 with index 1 reach into the array, apart from the plain 7 held by
    // argument1.
    array->Resize(2);
    *array->Element(1) = RValue_MakeReal(42);
    args[0] = RValue_MakeArray(array);
    g_VMArgs = args;
    g_VMArgCount = 2;

    EXPECT_EQ(Get("argument1").real, 7.0);
    // A numbered name past the count of 2 reads as undefined, while the indexed form, argument[2],
    // raises the error checked below.
    EXPECT_EQ(RValue_Kind(Get("argument2")), VALUE_UNDEFINED);
    EXPECT_EQ(Get("argument_count").real, 2.0);
    EXPECT_EQ(Get("argument0", 1).real, 42.0); // element of the first argument
    // For the plain name "argument" the index picks the argument itself; for "argument0" above it
    // picked an element inside that argument.
    RValue second = Get("argument", 1);
    EXPECT_EQ(second.real, 7.0);
    EXPECT_EQ(ErrorOf([] {
                  RValue r = RValue_MakeReal(0);
                  Variable_BuiltIn_Get(Variable_BuiltIn_Find("argument"))->getter(nullptr, 2, &r);
              }),
              "illegal access of argument, argument is not provided to script");

    // Writes stay inside the call's two arguments.
    EXPECT_TRUE(Set("argument1", RValue_MakeReal(9)));
    EXPECT_EQ(args[1].real, 9.0);
    EXPECT_TRUE(Set("argument", RValue_MakeReal(5), 1));
    EXPECT_EQ(args[1].real, 5.0);
    EXPECT_FALSE(Set("argument5", RValue_MakeReal(1)));
    // Index 7 lies within 0..15, so it is taken as it stands and refused because the call has only
    // two arguments.
    EXPECT_FALSE(Set("argument", RValue_MakeReal(1), 7));
    EXPECT_TRUE(Set("argument", RValue_MakeReal(1), 40)); // outside 0..15 means argument 0...
    EXPECT_EQ(args[0].real, 1.0);
    // The pointer still aims at args, so the count alone must stop the write.
    g_VMArgCount = 0;
    EXPECT_FALSE(Set("argument", RValue_MakeReal(1), 40)); // ...which a call without arguments lacks
    RValue_Free(&args[0]);
    // Argument 0 now holds the real 1 and no longer refers to the array, so the array is released
    // through the pointer kept here.
    array->Collect();
}

TEST_F(BuiltinVariableTest, ConstantsAndErrorFlag)
{
    RValue nan = Get("NaN");
    // The bits are compared because NaN is unequal even to itself; this also pins the sign and
    // payload.
    EXPECT_EQ(uint64_t(nan.v64), 0x7FF8000000000000ull);
    EXPECT_TRUE(std::isinf(Get("infinity").real));
    RValue invalid = Get("pointer_invalid");
    EXPECT_EQ(RValue_Kind(invalid), VALUE_PTR);
    EXPECT_EQ(uint64_t(invalid.v64), ~uint64_t(0));
    EXPECT_EQ(Get("pointer_null").v64, 0);
    EXPECT_EQ(RValue_Kind(Get("undefined")), VALUE_UNDEFINED);
    EXPECT_EQ(Get("async_load").real, -1.0);

    bool saved = g_ErrorOccurred;
    // Here 0.5 already counts as true, unlike in Variable_ToFlag, where it is false. The read-back
    // of 1.0 shows that a flag is stored, not the number.
    EXPECT_TRUE(Set("error_occurred", RValue_MakeReal(0.5)));
    EXPECT_EQ(Get("error_occurred").real, 1.0);
    EXPECT_TRUE(Set("error_occurred", RValue_MakeReal(0.49)));
    EXPECT_EQ(Get("error_occurred").real, 0.0);
    g_ErrorOccurred = saved;
}
