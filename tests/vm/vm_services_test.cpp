// VM runtime services: operand loads, callability, calling values from native code, the
// call-stack text, string values, small text helpers, structs and asset lookup.
#include "vm/vm_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "code_chunks.h"
#include "gamewriter/game_writer.h"
#include "platform/memory_manager.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"
#include "vm/vm_error.h"
#include "raised_message.h"

namespace {

// Built-in 0: sums its real arguments.
void F_Sum(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Reads the real field without looking at the kind, so callers must pass reals.
    double sum = 0;
    for (int i = 0; i < argc; ++i)
        sum += args[i].real;
    RValue_SetReal(&result, sum);
}

// F_Stack has to run inside a script to see a stack, so it leaves its text here for the test to
// read afterwards. The string keeps its own copy, and the buffer goes back to MemoryManager.
std::string g_stackText;

// Built-in 1: records the call-stack text.
void F_Stack(RValue&, CInstance*, CInstance*, int, RValue*)
{
    char* text = VM_BuildCallStackString();
    g_stackText = text;
    MemoryManager::Free(text);
}

void F_Nop(RValue&, CInstance*, CInstance*, int, RValue*) {}

class ServicesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Function_FreeTable();
        Function_Add("sum", F_Sum, -1);
        Function_Add("stack", F_Stack, 0);
        // These fill numbers 2 to 5 after "sum" (0) and "stack" (1), which makes 6 the first
        // number with no built-in; the callability test relies on that edge.
        for (int i = 0; i < 4; ++i)
            Function_Add("nop", F_Nop, 0);
    }
    void TearDown() override
    {
        Function_FreeTable();
        // The lookup is global, and StructsAndAssetLookup expects to start with none set.
        Asset_SetLookup(nullptr);
    }

    SLoadedCode m_game;
};

} // namespace

TEST_F(ServicesTest, LoadOperandByDataType)
{
    uint8_t bytes[16] = {};
    int32_t i32 = -3;
    std::memcpy(bytes, &i32, 4);
    RValue v = RValue_MakeUndefined();
    // The result is the position after the operand: 4 bytes on for types 1, 2 and 4, 16 for type
    // 5, and no move for 9 and 7. Type 2 also turns the integer into a real.
    EXPECT_EQ(VM_LoadOperand(&v, 2, bytes), bytes + 4);
    EXPECT_EQ(RValue_Kind(v), VALUE_REAL);
    EXPECT_EQ(v.real, -3.0);
    EXPECT_EQ(VM_LoadOperand(&v, 4, bytes), bytes + 4);
    EXPECT_EQ(RValue_Kind(v), VALUE_BOOL);
    // The boolean keeps the number it was read from; -3 is not reduced to 1.
    EXPECT_EQ(v.real, -3.0);
    float f = 1.5f;
    std::memcpy(bytes, &f, 4);
    VM_LoadOperand(&v, 1, bytes);
    EXPECT_EQ(v.real, 1.5);
    // Type 5 takes a whole 16-byte value from the code, kind included, so the 64-bit integer keeps
    // its kind.
    RValue stored = RValue_MakeInt64(77);
    std::memcpy(bytes, &stored, 16);
    EXPECT_EQ(VM_LoadOperand(&v, 5, bytes), bytes + 16);
    EXPECT_EQ(RValue_Kind(v), VALUE_INT64);
    EXPECT_EQ(VM_LoadOperand(&v, 9, bytes), bytes);
    EXPECT_EQ(RValue_Kind(v), VALUE_UNDEFINED);
    // Set beforehand so that a write by type 7 would show.
    v = RValue_MakeReal(8);
    EXPECT_EQ(VM_LoadOperand(&v, 7, bytes), bytes);
    EXPECT_EQ(v.real, 8.0);  // nothing written
}

TEST_F(ServicesTest, CallabilityOfNumbersAndMethods)
{
    m_game.Load(TestGame().Script("s", " push.d 1\n conv.d.v\n ret.v\n").Build());
    RValue five = RValue_MakeReal(5.0);
    RValue six = RValue_MakeReal(6.0);
    RValue script = RValue_MakeInt32(100000);
    // One script is loaded and takes 100000, so 100001 is the first number without a script.
    RValue missing = RValue_MakeReal(100001);
    RValue text;
    // A string of digits is not turned into a number, although built-in 5 exists.
    RValue_InitString(&text, "5");
    EXPECT_TRUE(RValue_IsCallable(five));  // six built-ins are registered
    EXPECT_FALSE(RValue_IsCallable(six));
    EXPECT_TRUE(RValue_IsCallable(script));
    EXPECT_FALSE(RValue_IsCallable(missing));
    EXPECT_FALSE(RValue_IsCallable(text));
    RValue method = RValue_MakeUndefined();
    ASSERT_TRUE(Method_FromFunctionId(&method, 100000));
    EXPECT_TRUE(RValue_IsCallable(method));
    method.obj->Collect();
    RValue_Free(&text);
}

TEST_F(ServicesTest, InvokeNumbersMethodsAndScripts)
{
    m_game.Load(TestGame().Script("double_it", ".args 1\n push.v argscope.#0\n push.v argscope.#0\n add.v.v\n ret.v\n")
                    .Build());
    RValue a = RValue_MakeReal(2), b = RValue_MakeReal(5);
    RValue* args[] = {&a, &b};
    RValue result = RValue_MakeUndefined();
    // As a callable, 0 means built-in "sum": 2 + 5 gives 7. The arguments are passed as an array
    // of pointers to values.
    RValue sum = RValue_MakeReal(0);
    EXPECT_EQ(Method_Invoke(nullptr, nullptr, &result, 2, &sum, args)->real, 7.0);

    // The script adds its first argument to itself, so 2 gives 4.
    RValue script = RValue_MakeReal(100000);
    EXPECT_EQ(Method_Invoke(nullptr, nullptr, &result, 1, &script, args)->real, 4.0);

    RValue invalid = RValue_MakeReal(100007);
    EXPECT_EQ(ErrorOf([&] { Method_Invoke(nullptr, nullptr, &result, 0, &invalid, args); }),
              "attempting to call invalid function with script index 100007");
    RValue text;
    // Built-ins are not looked up by name here: "sum" is registered, yet the string is refused.
    RValue_InitString(&text, "sum");
    EXPECT_EQ(ErrorOf([&] { Method_Invoke(nullptr, nullptr, &result, 0, &text, args); }),
              "argument is not a method, unable to call");
    RValue_Free(&text);
}

TEST_F(ServicesTest, CallStackText)
{
    char* outside = VM_BuildCallStackString();
    EXPECT_STREQ(outside, "allocated_outside_vm:-1");
    MemoryManager::Free(outside);

    // "outer" calls #100000, which is "inner", and that calls built-in 1 to record the text while
    // both scripts are running.
    m_game.Load(TestGame()
                    .Script("inner", " call.i #1 0\n ret.v\n")
                    .Script("outer", " call.i #100000 0\n ret.v\n")
                    .Build());
    RValue result = RValue_MakeUndefined();
    VM_ExecuteCode(Script_Get(1)->GetCode(), nullptr, nullptr, &result, nullptr, 0, nullptr);
    // One line for each script, innermost first, each ending in a line feed; the built-in itself
    // is not listed. Without debug information the line is -1.
    EXPECT_EQ(g_stackText, "vxl_Script_inner:-1\nvxl_Script_outer:-1\n");
}

TEST_F(ServicesTest, StringValuesCopyTheirText)
{
    RefString* engineText = RefString_Create("last error");
    RValue first = RValue_MakeUndefined(), second = RValue_MakeUndefined();
    RValue_SetStringRecord(&first, engineText);
    RValue_SetStringRecord(&second, engineText);
    // Each value gets a record of its own, so freeing both leaves the engine's record with its
    // single reference and its text unharmed.
    EXPECT_NE(first.str, engineText);
    RValue_Free(&first);
    RValue_Free(&second);
    EXPECT_EQ(engineText->m_refCount, 1);
    EXPECT_STREQ(engineText->Text(), "last error");
    engineText->DecRef();

    RValue v;
    RValue_InitString(&v, "abc");
    // The source points at the "b" inside the string being replaced, so the text must be copied
    // before the old record is released.
    RValue_SetString(&v, v.str->Text() + 1);  // the new text may live in the old value
    EXPECT_STREQ(v.str->Text(), "bc");
    // Null text still leaves a string record to read through; its Text() is null.
    RValue_SetString(&v, nullptr);
    EXPECT_EQ(v.str->Text(), nullptr);
    RValue_Free(&v);
}

TEST_F(ServicesTest, TextHelpers)
{
    char buffer[40];
    struct SCase
    {
        int value;
        int radix;
        const char* want;
    };
    // The minus sign appears in radix 10, while -1 in radix 16 is written as its 32-bit pattern,
    // eight f's.
    const SCase cases[] = {{-42, 10, "-42"}, {255, 16, "ff"}, {5, 2, "101"}, {-1, 16, "ffffffff"}, {0, 10, "0"}};
    for (const SCase& c : cases)
        EXPECT_STREQ(KVItoa(c.value, buffer, c.radix), c.want) << c.value << " radix " << c.radix;
    EXPECT_EQ(KVStrNLen("abc", 10), 3u);
    // Counting stops at the limit, so six characters with a limit of 4 give 4.
    EXPECT_EQ(KVStrNLen("abcdef", 4), 4u);
    EXPECT_EQ(KVStrDup(nullptr), nullptr);
    char* copy = KVStrDup("x");
    EXPECT_STREQ(copy, "x");
    MemoryManager::Free(copy);
}

TEST_F(ServicesTest, InitFreesEveryBreakpoint)
{
    // Slot 3 rather than the first, so the reset has to go through the table and not just clear
    // its start. An address of 0xFFFFFFFF marks a free slot.
    g_VMBreakpoints[3] = {1, 40, 0, nullptr};
    g_VMBreakpointsUsed = 1;
    VM_Init();
    EXPECT_EQ(g_VMBreakpointsUsed, 0);
    for (const SVMBreakpoint& b : g_VMBreakpoints) {
        EXPECT_EQ(b.address, 0xFFFFFFFFu);
        EXPECT_EQ(b.savedWord, 0u);
    }
}

TEST_F(ServicesTest, StructsAndAssetLookup)
{
    RValue s = RValue_MakeUndefined();
    Struct_Create(&s);
    ASSERT_EQ(RValue_Kind(s), VALUE_OBJECT);
    EXPECT_EQ(s.obj->m_objectKind, OBJECT_KIND_STRUCT);
    EXPECT_EQ(s.obj->m_defaultKind, uint32_t(VALUE_UNSET));
    s.obj->Collect();

    RValue index = RValue_MakeUndefined();
    // A failed search still writes the index: it becomes -1, both with no lookup set and later,
    // when "spr_none" replaces the 4 found before.
    EXPECT_FALSE(Asset_FindIndex("spr_player", &index));  // nothing answers yet
    EXPECT_EQ(index.real, -1.0);
    // The lookup answers -1 for an unknown name. It sets the type in either case, so the type does
    // not tell whether the name was found.
    Asset_SetLookup([](const char* name, int32_t* type) {
        *type = 1;
        return std::strcmp(name, "spr_player") == 0 ? 4 : -1;
    });
    EXPECT_TRUE(Asset_FindIndex("spr_player", &index));
    EXPECT_EQ(index.real, 4.0);
    EXPECT_FALSE(Asset_FindIndex("spr_none", &index));
    EXPECT_EQ(index.real, -1.0);
}
