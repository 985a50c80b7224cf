// The interpreter: execution contexts, frames, the operand stack and its growth, script
// calls, results, the call stack built-in and the native stack guard.
#include "vm/interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_chunks.h"
#include "platform/memory_manager.h"
#include "collect_at_exit.h"
#include "gamewriter/game_writer.h"
#include "runtime/run_settings.h"
#include "runtime/run_state.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "script_run.h"
#include "vm/instructions.h"
#include "vm/script.h"
#include "vm/script_exceptions.h"
#include "vm/vm_error.h"

namespace {

// What built-ins saw while a script ran.
struct SProbe {
    std::vector<uint32_t> markers;
    int32_t largestBlock = 0;
    int32_t calls = 0;
    int64_t poolFreeBytes = 0;  // the memory figure of free pool bytes at the last probe
};
SProbe g_Probe;

// Built-in 0: records the running frame's marker and the stack block size.
void F_Probe(RValue&, CInstance*, CInstance*, int, RValue*)
{
    VMExecContext* ctx = g_VMCurrentContext;
    g_Probe.markers.push_back(reinterpret_cast<VMFrame*>(ctx->frame)->marker);
    g_Probe.largestBlock = std::max(g_Probe.largestBlock, ctx->stackBlockSize);
    g_Probe.poolFreeBytes = MemoryManager::GetBucketStats();
}

// Built-in 2: runs script 0 again from native code (a built-in that calls back into script).
void F_Reenter(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_Probe.calls;
    Code_Execute(nullptr, nullptr, Script_Get(0)->GetCode(), &result, 0);
}

class InterpreterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Probe = {};
        Function_FreeTable();
        Function_Add("probe", F_Probe, 0);                           // id 0
        Function_Add("debug_get_callstack", F_DebugGetCallstack, 0);  // id 1
        Function_Add("reenter", F_Reenter, 0);                        // id 2
    }
    void TearDown() override
    {
        Function_FreeTable();
        EXPECT_EQ(g_VMCurrentContext, nullptr);
    }

    RValue Run(int32_t script, std::vector<RValue> args = {})
    {
        RValue result = RValue_MakeUndefined();
        VM_ExecuteCode(Script_Get(script)->GetCode(), nullptr, nullptr, &result, nullptr, int32_t(args.size()),
                       args.data());
        m_args = args;
        return result;
    }

    // Runs script 0 headless and expects the stack-overflow report for `name`.
    void ExpectStackOverflow(const char* name)
    {
        bool headless = g_Headless;
        g_Headless = true;
        testing::internal::CaptureStdout();
        try {
            Run(0);
            ADD_FAILURE() << "no error raised";
        } catch (const KVVXLException& e) {
            EXPECT_EQ(std::string(e.Message()), std::string("Stack overflow detected - ") + name);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stack Overflow detected!!! exiting...\n");
        g_Headless = headless;
    }

    // Arrays die only in the collector, which does not run here: collect them by hand.
    static void FreeArray(RValue& r)
    {
        RefDynamicArrayOfRValue* array = r.arr;
        RValue_Free(&r);
        array->Collect();
    }

    SLoadedCode m_game;
    std::vector<RValue> m_args;  // the argument array as the last run left it
};

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), with no locals object of its own.
const char* const kFib = ".args 1\n.flags 4\n"
                         " push.v argscope.#0\n push.i.e 2\n set.i.v lt\n bf recurse\n"
                         " push.v argscope.#0\n ret.v\n"
                         "recurse:\n"
                         " push.v argscope.#0\n push.i.e 1\n sub.i.v\n call.i #100000 1\n"
                         " push.v argscope.#0\n push.i.e 2\n sub.i.v\n call.i #100000 1\n"
                         " add.v.v\n ret.v\n";

// depth(n): n <= 0 ? probe() : depth(n - 1) + 1
const char* const kDepth = ".args 1\n.flags 4\n"
                           " push.v argscope.#0\n push.i.e 0\n set.i.v le\n bf deeper\n"
                           " call.i #0 0\n popz.v\n push.d 0\n conv.d.v\n ret.v\n"
                           "deeper:\n push.v argscope.#0\n push.i.e 1\n sub.i.v\n call.i #100000 1\n"
                           " push.i.e 1\n add.i.v\n ret.v\n";

} // namespace

TEST_F(InterpreterTest, RecursiveScriptCalls)
{
    m_game.Load(TestGame().Script("fib", kFib).Build());
    const double want[] = {0, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55};
    for (int n = 0; n <= 10; ++n) {
        RValue r = Run(0, {RValue_MakeReal(n)});
        ASSERT_EQ(RValue_Kind(r), VALUE_REAL) << "fib(" << n << ")";
        EXPECT_EQ(r.real, want[n]) << "fib(" << n << ")";
    }
}

TEST_F(InterpreterTest, CallsAndReturnsBetweenDifferentScripts)
{
    // ping(n) = n < 1 ? 0 : 1 + pong(n - 1); pong(n) = n < 1 ? 0 : 10 + ping(n - 1): every
    // call and return switches code, and each caller goes on with its own instructions.
    auto body = [](const char* callee, const char* step) {
        return std::string(".args 1\n push.v argscope.#0\n push.i.e 1\n set.i.v lt\n bf recurse\n"
                           " push.i.e 0\n conv.i.v\n ret.v\n"
                           "recurse:\n push.v argscope.#0\n push.i.e 1\n sub.i.v\n call.i ") +
               callee + " 1\n push.i.e " + step + "\n add.i.v\n ret.v\n";
    };
    std::string ping = body("#100001", "1"), pong = body("#100000", "10");
    m_game.Load(TestGame().Script("ping", ping.c_str()).Script("pong", pong.c_str()).Build());
    EXPECT_EQ(Run(0, {RValue_MakeReal(0)}).real, 0.0);
    EXPECT_EQ(Run(0, {RValue_MakeReal(5)}).real, 23.0);
    EXPECT_EQ(Run(1, {RValue_MakeReal(4)}).real, 22.0);
}

TEST_F(InterpreterTest, CallstackOfASelfRecursiveScript)
{
    // down(n) = n < 1 ? debug_get_callstack() : down(n - 1)
    m_game.Load(TestGame()
                    .Script("down", ".args 1\n push.v argscope.#0\n push.i.e 1\n set.i.v lt\n bf recurse\n"
                                    " call.i #1 0\n ret.v\n"
                                    "recurse:\n push.v argscope.#0\n push.i.e 1\n sub.i.v\n"
                                    " call.i #100000 1\n ret.v\n")
                    .Build());
    RValue r = Run(0, {RValue_MakeReal(3)});
    ASSERT_EQ(RValue_Kind(r), VALUE_ARRAY);
    ASSERT_EQ(r.arr->m_length, 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(r.arr->Element(i)->str->Text(), "vxl_Script_down") << i;
    FreeArray(r);
}

TEST_F(InterpreterTest, LoopOverAnArgument)
{
    m_game.Load(TestGame()
                    .Script("count", ".args 1\n push.i.e 0\n pop.v.i argscope.#0\n"
                                     "loop:\n push.v argscope.#0\n push.i.e 1\n add.i.v\n pop.v.v argscope.#0\n"
                                     " push.v argscope.#0\n push.d 1000\n set.d.v lt\n bt loop\n"
                                     " push.v argscope.#0\n ret.v\n")
                    .Build());
    RValue r = Run(0, {RValue_MakeUndefined()});
    EXPECT_EQ(r.real, 1000.0);
    // The script assigned its argument: the caller's array sees it.
    EXPECT_EQ(RValue_Kind(m_args[0]), VALUE_REAL);
    EXPECT_EQ(m_args[0].real, 1000.0);
}

TEST_F(InterpreterTest, LongLoopsPumpMessagesHarmlesslyWithoutAWindow)
{
    // 10000 backward branches: the pump runs twice, and with no window it changes nothing.
    m_game.Load(TestGame()
                    .Script("count", ".args 1\n push.i.e 0\n pop.v.i argscope.#0\n"
                                     "loop:\n push.v argscope.#0\n push.i.e 1\n add.i.v\n"
                                     " pop.v.v argscope.#0\n"
                                     " push.v argscope.#0\n push.d 10000\n set.d.v lt\n bt loop\n"
                                     " push.v argscope.#0\n ret.v\n")
                    .Build());
    g_Run.quitSeen = false;
    const uint32_t before = g_VMBranchCount;
    EXPECT_EQ(Run(0, {RValue_MakeUndefined()}).real, 10000.0);
    EXPECT_GE(g_VMBranchCount - before, 10000u);
    EXPECT_FALSE(g_Run.quitSeen);
}

TEST_F(InterpreterTest, MissingArgumentsReadUndefinedAndExtraOnesAreKept)
{
    m_game.Load(TestGame()
                    .Script("third", ".args 3\n push.v argscope.#2\n ret.v\n")
                    .Script("fourth", ".args 1\n push.v argscope.#3\n ret.v\n")
                    .Script("caller", " push.d 7\n conv.d.v\n call.i #100000 1\n ret.v\n")
                    .Build());
    EXPECT_EQ(RValue_Kind(Run(0, {RValue_MakeReal(1)})), VALUE_UNDEFINED);
    RValue extra = Run(1, {RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3), RValue_MakeReal(4)});
    EXPECT_EQ(extra.real, 4.0);
    EXPECT_EQ(RValue_Kind(Run(2)), VALUE_UNDEFINED);  // called with 1 of 3 arguments
}

TEST_F(InterpreterTest, EndOfCodeExitAndRetResults)
{
    m_game.Load(TestGame()
                    .Script("falls_off", "push.d 1\n popz.d\n")
                    .Script("exits", "exit.i\n")
                    .Script("call_falls_off", "call.i #100000 0\n ret.v\n")
                    .Script("call_exits", "call.i #100001 0\n ret.v\n")
                    .Script("leaves_value", "push.d 3\n conv.d.v\n")
                    .Script("outer_ret", "push.d 9\n conv.d.v\n ret.v\n push.d 5\n conv.d.v\n")
                    .Build());
    RValue r = Run(2);
    EXPECT_EQ(RValue_Kind(r), VALUE_REAL);  // a called script that runs off its end gives 0
    EXPECT_EQ(r.real, 0.0);
    EXPECT_EQ(RValue_Kind(Run(3)), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(Run(0)), VALUE_UNDEFINED);  // empty stack: the result is untouched
    EXPECT_EQ(Run(4).real, 3.0);                      // the value on top when the code ends
    EXPECT_EQ(Run(5).real, 9.0);                      // ret at the outermost level ends the code
}

TEST_F(InterpreterTest, BuiltinResultReplacesItsArguments)
{
    m_game.Load(TestGame()
                    .Script("main", " push.d 1\n conv.d.v\n push.d 2\n conv.d.v\n call.i #0 2\n popz.v\n"
                                    " call.i #0 0\n popz.v\n push.d 6\n conv.d.v\n")
                    .Build());
    EXPECT_EQ(Run(0).real, 6.0);  // the stack stayed balanced around both calls
    EXPECT_EQ(g_Probe.markers.size(), 2u);
}

TEST_F(InterpreterTest, DeepRecursionGrowsTheStackAndKeepsFrames)
{
    m_game.Load(TestGame().Script("depth", kDepth).Build());
    RValue r = Run(0, {RValue_MakeReal(3000)});
    EXPECT_EQ(r.real, 3000.0);
    ASSERT_EQ(g_Probe.markers.size(), 1u);
    EXPECT_EQ(g_Probe.markers[0], kFrameMarker);
    EXPECT_GT(g_Probe.largestBlock, kStackBlockSize);
    EXPECT_EQ((g_Probe.largestBlock - kStackBlockSize) % kStackGrowth, 0);
}

TEST_F(InterpreterTest, TheFirstStackBlockCountsAsFreeOnceARunEnds)
{
    // A run holds one pool block until it ends, unless its stack grew out of it.
    struct SCase {
        const char* what;
        double depth;
        int64_t freedAtEnd;
    };
#if LUMENO_HEAP_ONLY
    const int64_t block = 0;  // no pools: the figure counts nothing
#else
    const int64_t block = kStackBlockSize;
#endif
    const SCase cases[] = {{"a shallow run", 0, block}, {"a run whose stack grew", 3000, 0}};
    m_game.Load(TestGame().Script("depth", kDepth).Build());
    Run(0, {RValue_MakeReal(0)});  // the pool has its page
    for (const SCase& c : cases) {
        EXPECT_EQ(Run(0, {RValue_MakeReal(c.depth)}).real, c.depth) << c.what;
        EXPECT_EQ(MemoryManager::GetBucketStats() - g_Probe.poolFreeBytes, c.freedAtEnd) << c.what;
    }
}

TEST_F(InterpreterTest, ManyArgumentsGetALargerFirstBlock)
{
    m_game.Load(TestGame().Script("last", ".args 1\n push.v argscope.#255\n ret.v\n").Build());
    std::vector<RValue> args(3000, RValue_MakeReal(0));
    args[255] = RValue_MakeReal(42);
    EXPECT_EQ(Run(0, args).real, 42.0);
}

TEST_F(InterpreterTest, PaddingManyMissingArgumentsGrowsFirst)
{
    m_game.Load(TestGame()
                    .Script("wide", ".args 3000\n push.v argscope.#0\n ret.v\n")
                    .Script("caller", " push.d 11\n conv.d.v\n call.i #100000 1\n ret.v\n")
                    .Build());
    EXPECT_EQ(Run(1).real, 11.0);
}

TEST_F(InterpreterTest, DebugGetCallstack)
{
    m_game.Load(TestGame()
                    .Script("inner", " push.v argscope.#0\n call.i #1 1\n ret.v\n")
                    .Script("outer", " push.v argscope.#0\n call.i #100000 1\n ret.v\n")
                    .Build());
    RValue r = Run(1, {RValue_MakeReal(0)});
    ASSERT_EQ(RValue_Kind(r), VALUE_ARRAY);
    ASSERT_EQ(r.arr->m_length, 1);
    EXPECT_EQ(r.arr->Element(0)->real, 0.0);
    FreeArray(r);

    r = Run(1, {RValue_MakeReal(-1)});
    ASSERT_EQ(RValue_Kind(r), VALUE_ARRAY);
    EXPECT_EQ(r.arr->m_length, 0);
    FreeArray(r);

    r = Run(1, {RValue_MakeReal(100)});
    ASSERT_EQ(RValue_Kind(r), VALUE_ARRAY);
    ASSERT_EQ(r.arr->m_length, 3);
    EXPECT_STREQ(r.arr->Element(0)->str->Text(), "vxl_Script_inner");
    EXPECT_STREQ(r.arr->Element(1)->str->Text(), "vxl_Script_outer");
    EXPECT_EQ(RValue_Kind(*r.arr->Element(2)), VALUE_REAL);
    FreeArray(r);
}

TEST_F(InterpreterTest, ErrorsLeaveNoDeadContextBehind)
{
    m_game.Load(TestGame()
                    .Script("fails", " push.d 1\n conv.d.v\n .word 0xC0000000\n")
                    .Script("calls_fails", " push.d 5\n conv.d.v\n call.i #100000 0\n ret.v\n")
                    .Build());
    EXPECT_THROW(Run(1), KVVXLException);
    EXPECT_EQ(g_VMCurrentContext, nullptr);
    EXPECT_EQ(g_VMArgs, nullptr);
    EXPECT_EQ(g_VMArgCount, 0);
}

// The outermost code's arguments are the caller's values without references of their own: a
// store into one releases the caller's value, so the caller must get the stored value back
// even when an error follows, in either loop.
TEST_F(InterpreterTest, AnArgumentStoredBeforeAnErrorReachesTheCaller)
{
    Function_Add(
        "fails", [](RValue&, CInstance*, CInstance*, int, RValue*) { KVError("failed"); }, 0); // id 3
    m_game.Load(TestGame()
                    .Script("fails", ".args 2\n push.i.e 0\n conv.i.v\n pop.v.v argscope.#1\n"
                                     " call.i #3 0\n ret.v\n")
                    .Build());
    for (bool debugLoop : {false, true}) {
        g_VMUseDebugLoop = debugLoop;
        RefString* text = RefString_Create("5");
        RValue args[2] = {RValue_MakeReal(3), RValue_MakeUndefined()};
        args[1].str = text;
        args[1].flags = 0;
        args[1].kind = VALUE_STRING;
        text->IncRef(); // the test's own reference, to watch the count
        RValue result = RValue_MakeUndefined();
        EXPECT_THROW(VM_ExecuteCode(Script_Get(0)->GetCode(), nullptr, nullptr, &result, nullptr, 2, args),
                     KVVXLException);
        EXPECT_EQ(RValue_Kind(args[1]), VALUE_REAL) << debugLoop;
        EXPECT_EQ(args[1].real, 0.0) << debugLoop;
        EXPECT_EQ(args[0].real, 3.0) << debugLoop;
        EXPECT_EQ(text->m_refCount, 1) << debugLoop;
        text->DecRef();
        RValue_Free(&result);
    }
    g_VMUseDebugLoop = false;
}

TEST_F(InterpreterTest, SuppressedErrorsStopTheCodeQuietly)
{
    m_game.Load(TestGame()
                    .Script("fails", " push.d 1\n conv.d.v\n .word 0xC0000000\n")
                    .Script("calls_fails", " call.i #100000 0\n popz.v\n push.d 5\n conv.d.v\n ret.v\n")
                    .Build());
    g_ErrorsSuppressed = true;
    g_ErrorRaised = false;
    RValue r = RValue_MakeUndefined();
    EXPECT_NO_THROW(r = Run(1));
    EXPECT_EQ(RValue_Kind(r), VALUE_UNDEFINED);  // the outer code stopped too
    EXPECT_TRUE(g_ErrorRaised);
    g_ErrorsSuppressed = false;
    g_ErrorRaised = false;
}

TEST_F(InterpreterTest, NativeStackOverflowIsAScriptErrorWhenHeadless)
{
    m_game.Load(TestGame().Script("loop_back", "call.i #2 0\n ret.v\n").Build());
    ExpectStackOverflow("vxl_Script_loop_back");
    EXPECT_GT(g_Probe.calls, 10);
}

TEST_F(InterpreterTest, NativeStackOverflowEndsTheProgramWithAWindow)
{
    m_game.Load(TestGame().Script("loop_back", "call.i #2 0\n ret.v\n").Build());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bool headless = g_Headless;
    g_Headless = false;
    // No display in the child, so the message box goes to standard error.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            Run(0);
        },
        ::testing::ExitedWithCode(1), "Stack overflow");
    g_Headless = headless;
}

TEST_F(InterpreterTest, DebugLoopDecodesEveryWord)
{
    m_game.Load(TestGame()
                    .Script("fib", kFib)
                    .Script("combine", " push.d 5\n conv.d.v\n push.d 3\n conv.d.v\n add.v.v\n ret.v\n")
                    .Build());
    EXPECT_EQ(Run(1).real, 8.0);  // prepared now
    // Rewrite add.v.v as sub.v.v in the bytecode: only the debug loop sees the new word.
    auto* code = const_cast<uint8_t*>(Script_Get(1)->GetCode()->m_buffer->m_code);
    code[32 + 3] = VMOP_Sub;
    EXPECT_EQ(Run(1).real, 8.0);
    g_VMUseDebugLoop = true;
    EXPECT_EQ(Run(1).real, 2.0);
    EXPECT_EQ(Run(0, {RValue_MakeReal(12)}).real, 144.0);
    g_VMUseDebugLoop = false;
}

TEST_F(InterpreterTest, RecursionPastTheStackLimitIsAStackOverflow)
{
    m_game.Load(TestGame()
                    .Script("forever", " push.d 1\n conv.d.v\n call.i #100000 1\n ret.v\n")
                    .Script("fine", " push.d 4\n conv.d.v\n ret.v\n")
                    .Build());
    int64_t limit = g_VMStackLimit;
    g_VMStackLimit = 1 << 20;
    ExpectStackOverflow("vxl_Script_forever");
    // Every block went back: the next run has the whole limit again.
    EXPECT_EQ(Run(1).real, 4.0);
    g_VMStackLimit = limit;
}

TEST_F(InterpreterTest, TheDefaultLimitHoldsTensOfThousandsOfFrames)
{
    m_game.Load(TestGame()
                    .Script("depth", ".args 1\n.flags 4\n"
                                     " push.v argscope.#0\n push.i.e 0\n set.i.v le\n bf deeper\n"
                                     " push.d 0\n conv.d.v\n ret.v\n"
                                     "deeper:\n push.v argscope.#0\n push.i.e 1\n sub.i.v\n call.i #100000 1\n"
                                     " push.i.e 1\n add.i.v\n ret.v\n")
                    .Build());
    EXPECT_EQ(Run(0, {RValue_MakeReal(50000)}).real, 50000.0);
}

TEST_F(InterpreterTest, AStopRequestAbandonsTheScriptPastItsTryBlock)
{
    Function_Add("@@try_hook@@", F_TryHook, 2);      // id 3
    Function_Add("@@try_unhook@@", F_TryUnhook, 0);  // id 4
    // try { while (true) {} } catch { }
    m_game.Load(TestGame()
                    .Script("spins", " push.i.e -1\n conv.i.v\n push.i.e 40\n conv.i.v\n call.i #3 2\n popz.v\n"
                                     "loop:\n b loop\n b loop\n b loop\n popz.v\n call.i #4 0\n popz.v\n")
                    .Build());
    g_VMStopRequested = 1;
    EXPECT_THROW(Run(0), SVMAbandon);
    g_VMStopRequested = 0;
    EXPECT_EQ(g_VMArgs, nullptr);
}

// Where the load's check could not know a value, the instruction refuses it when it turns up.
TEST_F(InterpreterTest, ComputedTargetsAndPointersAreRefusedWhereUnchecked)
{
    m_game.Load(TestGame()
                    .Script("target", " push.v argscope.#0\n conv.v.i\n push.v stack.x\n ret.v\n")
                    .Script("with", " push.v argscope.#0\n conv.v.i\n pushenv done\ndone:\n popenv exit\n")
                    .Script("pointer", " push.v argscope.#0\n push.i.e 0\n pushaf\n ret.v\n")
                    .Script("through_pointer", " push.v argscope.#0\n push.v stacktop.x\n ret.v\n")
                    .Build());
    EXPECT_EQ(RunScriptForError(0, {RValue_MakeReal(-9)}),
              "Instance target -9 taken from the stack cannot be used by this instruction");
    EXPECT_EQ(RunScriptForError(1, {RValue_MakeReal(-9)}), "invalid with reference");
    // A pointer value that no pushac or reference-mode read made is no array to index.
    RefDynamicArrayOfRValue* array = new RefDynamicArrayOfRValue();
    array->Resize(1);
    *array->Element(0) = RValue_MakeReal(5);
    RValue held = RValue_MakeArray(array);
    RValue pointer;
    pointer.ptr = &held;
    pointer.flags = 0;
    pointer.kind = VALUE_PTR;
    EXPECT_EQ(RunScriptForError(2, {pointer}), "trying to index a variable which is not an array");
    // Nor is a pointer an object whose variables can be read (ptr() makes one of any number).
    EXPECT_NE(RunScriptForError(3, {pointer}).find("cannot be resolved."), std::string::npos);
    FreeArray(held);
}

TEST_F(InterpreterTest, OutermostResultIsAWholeValueOrNothing)
{
    m_game.Load(TestGame()
                    .Script("ret_int", " push.d 2\n push.i.e 7\n ret.i\n")
                    .Script("exit_over_values", " push.d 1\n conv.d.v\n push.i.e 3\n exit.i\n")
                    .Build());
    RValue r = Run(0);
    EXPECT_EQ(RValue_Kind(r), VALUE_INT32);
    EXPECT_EQ(r.v32, 7);
    EXPECT_EQ(RValue_Kind(Run(1)), VALUE_UNDEFINED);
}

// A 4-byte slot (an int32 index, a repeat counter) leaves the values above it on 4-byte
// boundaries; built-ins and variable reads use them in place there.
TEST_F(InterpreterTest, ValuesAboveFourByteSlotsAreUsedInPlace)
{
    Function_Add("twice", [](RValue& result, CInstance*, CInstance*, int, RValue* args) {
        result = RValue_MakeReal(args[0].real * 2);
    }, 1);  // id 3
    m_game.Load(TestGame()
                    .Script("builtin", " push.i.e 7\n push.d 21\n conv.d.v\n call.i #3 1\n ret.v\n")
                    .Script("read", ".args 1\n push.i.e 7\n push.v argscope.#0\n push.i.e 1\n push.v argscope.#0\n"
                                    " popz.v\n popz.i\n ret.v\n")
                    .Build());
    EXPECT_EQ(Run(0).real, 42.0);
    EXPECT_EQ(Run(1, {RValue_MakeReal(5)}).real, 5.0);
}
