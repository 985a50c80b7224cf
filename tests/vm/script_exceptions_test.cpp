// Script exceptions run as compiled code: a throw inside a try with only a finally runs the
// finally and goes on to the outer catch, a runtime error is caught as its exception struct,
// a throw in a called script unwinds to the caller's try, and an uncaught value becomes the
// "Unable to find a handler" error.
#include "vm/script_exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_chunks.h"
#include "collect_at_exit.h"
#include "gamewriter/bytecode_assembler.h"
#include "label_offsets.h"
#include "gamewriter/game_writer.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/object_builtins.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

std::vector<std::string> g_Seen;

// Built-in 5: records its argument (a number, a text, or an exception's message).
void F_Record(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    const RValue& v = args[0];
    if (RValue_Kind(v) == VALUE_STRING)
        g_Seen.push_back(v.str && v.str->m_text ? v.str->m_text : "");
    else if (RValue_Kind(v) == VALUE_OBJECT && v.obj) {
        RValue* message = v.obj->FindValue("message");
        g_Seen.push_back(std::string("error: ") + (message && message->str ? message->str->m_text : "?"));
    } else
        g_Seen.push_back(std::to_string(int(v.real)));
}

class ScriptExceptionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_Seen.clear();
        Function_FreeTable();
        Function_Add("@@try_hook@@", F_TryHook, 2);             // 0
        Function_Add("@@try_unhook@@", F_TryUnhook, 0);         // 1
        Function_Add("@@throw@@", F_Throw, 1);                  // 2
        Function_Add("@@finish_catch@@", F_FinishCatch, 0);     // 3
        Function_Add("@@finish_finally@@", F_FinishFinally, 0); // 4
        Function_Add("record", F_Record, 1);                    // 5
        Function_Add("@@NewVXLArray@@", F_NewVXLArray, 0);      // 6
    }
    void TearDown() override
    {
        Function_FreeTable();
        EXPECT_EQ(g_VMCurrentContext, nullptr);
        EXPECT_FALSE(g_ExceptionPendingFlag);
    }
    void Run(int32_t script)
    {
        RValue result = RValue_MakeUndefined();
        VM_ExecuteCode(Script_Get(script)->GetCode(), nullptr, nullptr, &result, nullptr, 0, nullptr);
        RValue_Free(&result);
    }
    SLoadedCode m_game;
};

// try_hook(catch, finally): the catch offset is argument 0, pushed last.
const char* const kFinallyThenCatch =
    " push.i -1\n conv.i.v\n push.i @outer@\n conv.i.v\n call.i #0 2\n popz.v\n"
    " push.i @finally@\n conv.i.v\n push.i -1\n conv.i.v\n call.i #0 2\n popz.v\n"
    " push.s \"boom\"\n conv.s.v\n call.i #2 1\n popz.v\n"
    " push.i 111\n conv.i.v\n call.i #5 1\n popz.v\n exit.i\n"
    "finally:\n popz.v\n call.i #1 0\n popz.v\n"
    " push.i 1\n conv.i.v\n call.i #5 1\n popz.v\n"
    " call.i #4 0\n popz.v\n"
    " push.i 222\n conv.i.v\n call.i #5 1\n popz.v\n exit.i\n"
    "outer:\n call.i #1 0\n popz.v\n call.i #5 1\n popz.v\n call.i #3 0\n popz.v\n exit.i\n";

} // namespace

TEST_F(ScriptExceptionTest, FinallyRunsThenTheOuterCatchTakesTheValue)
{
    m_game.Load(TestGame().Script("main", WithOffsets(kFinallyThenCatch)).Build());
    for (bool debugLoop : {false, true}) {
        g_Seen.clear();
        g_VMUseDebugLoop = debugLoop;
        Run(0);
        g_VMUseDebugLoop = false;
        EXPECT_EQ(g_Seen, (std::vector<std::string>{"1", "boom"})) << (debugLoop ? "debug loop" : "fast loop");
    }
}

TEST_F(ScriptExceptionTest, RuntimeErrorsAndThrowsInCalledScriptsAreCaught)
{
    const char* main =
        " push.i -1\n conv.i.v\n push.i @catch@\n conv.i.v\n call.i #0 2\n popz.v\n"
        " push.i 1\n push.i 0\n div.i.i\n popz.i\n exit.i\n"
        "catch:\n call.i #1 0\n popz.v\n call.i #5 1\n popz.v\n call.i #3 0\n popz.v\n"
        " push.i -1\n conv.i.v\n push.i @again@\n conv.i.v\n call.i #0 2\n popz.v\n"
        " call.i #100001 0\n popz.v\n exit.i\n"
        "again:\n call.i #1 0\n popz.v\n call.i #5 1\n popz.v\n call.i #3 0\n popz.v\n exit.i\n";
    const char* thrower = " push.s \"deep\"\n conv.s.v\n call.i #2 1\n popz.v\n exit.i\n";
    m_game.Load(TestGame().Script("main", WithOffsets(main)).Script("thrower", thrower).Build());
    Run(0);
    EXPECT_EQ(g_Seen, (std::vector<std::string>{"error: DoDiv :: Divide by zero", "deep"}));
}

// An exception raised three calls deep (each a script of its own, with arguments) unwinds to
// the try of the first one, which then returns from its own arguments; in both loops.
TEST_F(ScriptExceptionTest, AnExceptionUnwindsSeveralCallsToTheFirstCallersTry)
{
    // main: record(first(5, 6)); first(a, b): try second(a, b) catch record(e), a + b;
    // second(a, b): third(a * b); third(n): the raising tail.
    const char* main = " push.i 6\n conv.i.v\n push.i 5\n conv.i.v\n call.i #100001 2\n call.i #5 1\n popz.v\n exit.i\n";
    const char* first =
        ".args 2\n push.i -1\n conv.i.v\n push.i @catch@\n conv.i.v\n call.i #0 2\n popz.v\n"
        " push.v argscope.#1\n push.v argscope.#0\n call.i #100002 2\n ret.v\n"
        "catch:\n call.i #1 0\n popz.v\n call.i #5 1\n popz.v\n call.i #3 0\n popz.v\n"
        " push.v argscope.#0\n push.v argscope.#1\n add.v.v\n ret.v\n";
    const char* second = ".args 2\n push.v argscope.#0\n push.v argscope.#1\n mul.v.v\n call.i #100003 1\n ret.v\n";
    const struct {
        const char* raise;
        const char* seen;
    } cases[] = {
        {" push.v argscope.#0\n call.i #2 1\n popz.v\n", "30"},
        {" push.i 1\n push.i 0\n div.i.i\n popz.i\n", "error: DoDiv :: Divide by zero"},
    };
    for (const auto& c : cases) {
        SLoadedCode game;
        game.Load(TestGame()
                      .Script("main", main)
                      .Script("first", WithOffsets(first))
                      .Script("second", second)
                      .Script("third", std::string(".args 1\n") + c.raise + " push.i.e 0\n conv.i.v\n ret.v\n")
                      .Build());
        for (bool debugLoop : {false, true}) {
            g_Seen.clear();
            g_VMUseDebugLoop = debugLoop;
            Run(0);
            g_VMUseDebugLoop = false;
            EXPECT_EQ(g_Seen, (std::vector<std::string>{c.seen, "11"})) << (debugLoop ? "debug loop" : "fast loop");
        }
    }
}

TEST_F(ScriptExceptionTest, AnUncaughtValueBecomesARuntimeError)
{
    m_game.Load(TestGame().Script("main", " push.s \"boom\"\n conv.s.v\n call.i #2 1\n popz.v\n").Build());
    try {
        Run(0);
        ADD_FAILURE() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "Unable to find a handler for exception boom\n");
    }
}

TEST_F(ScriptExceptionTest, AnUncaughtExceptionStructLeavesUnchanged)
{
    m_game.Load(TestGame().Script("main", " push.i 1\n push.i 0\n div.i.i\n popz.i\n").Build());
    try {
        Run(0);
        ADD_FAILURE() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "DoDiv :: Divide by zero");
    }
}

TEST_F(ScriptExceptionTest, AnUncaughtArrayStaysValidUntilTheNextThrow)
{
    m_game.Load(TestGame()
                    .Script("throw_array", " push.i 5\n conv.i.v\n call.i #6 1\n call.i #2 1\n popz.v\n")
                    .Script("throw_text", " push.s \"boom\"\n conv.s.v\n call.i #2 1\n popz.v\n")
                    .Build());
    EXPECT_THROW(Run(0), KVVXLException);
    // Frames go by; the next throw replaces the value left pending by the first.
    GC_Collect(0);
    GC_CollectAll();
    EXPECT_THROW(Run(1), KVVXLException);
}

TEST_F(ScriptExceptionTest, AfterAnUncaughtThrowTheNextCallsRunAndCatchNormally)
{
    // catcher: try { thrower() } catch (e) { record(e) }
    const char* catcher =
        " push.i -1\n conv.i.v\n push.i @catch@\n conv.i.v\n call.i #0 2\n popz.v\n"
        " call.i #100000 0\n popz.v\n exit.i\n"
        "catch:\n call.i #1 0\n popz.v\n call.i #5 1\n popz.v\n call.i #3 0\n popz.v\n exit.i\n";
    m_game.Load(TestGame()
                    .Script("thrower", " push.s \"boom\"\n conv.s.v\n call.i #2 1\n popz.v\n")
                    .Script("catcher", WithOffsets(catcher))
                    .Script("value", " push.d 5\n conv.d.v\n ret.v\n")
                    .Script("calls_thrower", " call.i #100000 0\n popz.v\n")
                    .Build());
    for (int32_t uncaught : {0, 3}) {
        g_Seen.clear();
        EXPECT_THROW(Run(uncaught), KVVXLException);
        RValue result = RValue_MakeUndefined();
        VM_ExecuteCode(Script_Get(2)->GetCode(), nullptr, nullptr, &result, nullptr, 0, nullptr);
        EXPECT_EQ(result.real, 5.0) << "after script " << uncaught;
        Run(1);
        EXPECT_EQ(g_Seen, (std::vector<std::string>{"boom"})) << "after script " << uncaught;
    }
}

// Offsets the load could not follow (computed while the code runs) open no try block: a record
// would resume code on a stack the check never saw.
TEST_F(ScriptExceptionTest, ComputedTryOffsetsAreRefused)
{
    m_game.Load(TestGame()
                    .Script("main", ".args 1\n push.i -1\n conv.i.v\n push.v argscope.#0\n call.i #0 2\n popz.v\n"
                                    " push.i 1\n push.i 0\n div.i.i\n popz.i\n exit.i\n popz.v\n exit.i\n")
                    .Build());
    RValue result = RValue_MakeUndefined();
    RValue arg = RValue_MakeReal(52);
    try {
        VM_ExecuteCode(Script_Get(0)->GetCode(), nullptr, nullptr, &result, nullptr, 1, &arg);
        ADD_FAILURE() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "try_hook - the try block's offsets were not checked when the code was loaded");
    }
    RValue_Free(&result);
}
