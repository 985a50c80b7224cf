// The fast loop: every program runs in the fast loop (with the ops the preparation chose,
// runs of instructions done in one step) and in the debug loop (one plain handler per
// instruction); both must give the same result, or the same error.
#include "vm/fast_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "code_chunks.h"
#include "collect_at_exit.h"
#include "gamewriter/game_writer.h"
#include "platform/buffer.h"
#include "platform/memory_manager.h"
#include "room/instance.h"
#include "room/instance_list.h"
#include "value/object.h"
#include "value/object_calls.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/argument_readers.h"
#include "vm/arith_instructions.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/profiler.h"
#include "vm/script.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_builtin.h"
#include "vm/variable_ids.h"
#include "vm/variable_instructions.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

RValue Text(const char* text)
{
    RValue v = RValue_MakeUndefined();
    v.str = RefString_Create(text);
    v.flags = 0;
    v.kind = VALUE_STRING;
    return v;
}

std::string Describe(const RValue& v)
{
    char text[128];
    switch (RValue_Kind(v)) {
    case VALUE_REAL:
        std::snprintf(text, sizeof text, "real %.17g", v.real);
        return text;
    case VALUE_INT32:
        return "int32 " + std::to_string(v.v32);
    case VALUE_STRING:
        return std::string("string ") + (v.str && v.str->m_text ? v.str->m_text : "");
    default:
        return "kind " + std::to_string(RValue_Kind(v));
    }
}

// Script 0 run once with copies of the arguments and a fresh two-slot locals object: `show`
// of its result or "error: " and the message, then, with `arguments`, `show` of each argument
// as the run left it.
std::string Execute(const std::vector<RValue>& args, KVObjectBase* self, std::string (*show)(const RValue&),
                    bool arguments)
{
    std::vector<RValue> copies;
    for (const RValue& a : args) {
        RValue c = RValue_MakeUndefined();
        RValue_Copy(&c, &a);
        copies.push_back(c);
    }
    KVObjectBase* locals = VM_CreateLocals(2);
    RValue result = RValue_MakeUndefined();
    std::string outcome;
    try {
        VM_ExecuteCode(Script_Get(0)->GetCode(), reinterpret_cast<CInstance*>(self), nullptr, &result, locals,
                       int32_t(copies.size()), copies.data());
        outcome = show(result);
    } catch (const KVVXLException& e) {
        outcome = std::string("error: ") + e.Message();
    }
    for (RValue& c : copies) {
        if (arguments) outcome += "; argument " + show(c);
        RValue_Free(&c);
    }
    RValue_Free(&result);
    locals->Collect();
    return outcome;
}

class FastLoopTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        g_VMUseDebugLoop = false;
        EXPECT_EQ(g_VMCurrentContext, nullptr);
    }

    // Script 0's result in one loop or the other.
    std::string RunOnce(bool debugLoop, const std::vector<RValue>& args, KVObjectBase* self = nullptr)
    {
        g_VMUseDebugLoop = debugLoop;
        std::string outcome = Execute(args, self, Describe, false);
        g_VMUseDebugLoop = false;
        return outcome;
    }

    // Runs the program in both loops and returns the fast loop's outcome after checking that
    // the debug loop agrees.
    std::string Run(const std::string& program, const std::vector<RValue>& args = {},
                    KVObjectBase* self = nullptr)
    {
        SLoadedCode game;
        game.Load(TestGame().Script("run", program).Build());
        std::string fast = RunOnce(false, args, self);
        std::string plain = RunOnce(true, args, self);
        EXPECT_EQ(fast, plain) << program;
        return fast;
    }
};

TEST_F(FastLoopTest, LoopsOnLocalsAndArgumentsCountAsThePlainHandlersDo)
{
    // var x = 0; while (x < 1000) x = x + 1; return x
    EXPECT_EQ(Run(" push.i.e 0\n conv.i.v\n pop.v.v local.#0\n"
                  "loop:\n push.l.v local.#0\n push.i.e 1\n add.i.v\n pop.v.v local.#0\n"
                  " push.l.v local.#0\n push.i 1000\n set.i.v lt\n bt loop\n push.l.v local.#0\n ret.v\n"),
              "real 1000");
    // The same loop tested at the top, past the count at which the branches pump messages:
    // both loops count every branch.
    const std::string top = " push.i.e 0\n conv.i.v\n pop.v.v local.#0\n"
                            "test:\n push.v local.#0\n push.i 5000\n set.i.v lt\n bf end\n"
                            " push.v local.#0\n push.i.e 1\n add.i.v\n pop.v.v local.#0\n b test\n"
                            "end:\n push.v local.#0\n ret.v\n";
    SLoadedCode game;
    game.Load(TestGame().Script("run", top).Build());
    uint32_t counts[2];
    for (bool debugLoop : {false, true}) {
        uint32_t before = g_VMBranchCount;
        EXPECT_EQ(RunOnce(debugLoop, {}), "real 5000") << debugLoop;
        counts[debugLoop] = g_VMBranchCount - before;
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(counts[0], 2u * 5000 + 1);
    // do { a1 = a0 * 2.5; a0 = a0 - 1 } until (a0 <= 0.5); return a1 + a0
    const std::string args = ".args 2\n"
                             "loop:\n push.v argscope.#0\n push.d 2.5\n mul.d.v\n pop.v.v argscope.#1\n"
                             " push.v argscope.#0\n push.i 1\n sub.i.v\n pop.v.v argscope.#0\n"
                             " push.v argscope.#0\n push.d 0.5\n set.d.v le\n bf loop\n"
                             " push.v argscope.#1\n push.v argscope.#0\n add.v.v\n ret.v\n";
    EXPECT_EQ(Run(args, {RValue_MakeReal(4), RValue_MakeReal(0)}), "real 2.5");
    // An argument holding an int32 or a string takes the plain handlers all the way.
    EXPECT_EQ(Run(args, {RValue_MakeInt32(3), RValue_MakeReal(0)}), "real 2.5");
    RValue text = Text("a");
    std::string error = Run(args, {text, RValue_MakeReal(0)});
    EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
    RValue_Free(&text);
}

TEST_F(FastLoopTest, CompareAndBranchMatchesSetForEveryKindAndConstantForm)
{
    const char* kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
    const char* constants[] = {"push.i.e 5", "push.i 5", "push.d 5"};
    const double values[] = {4, 5, 6, 5 + 1e-7, -1.0 / 0.0};
    for (const char* kind : kinds) {
        for (const char* constant : constants) {
            for (const char* branch : {"bt", "bf"}) {
                bool real = std::string(constant).rfind("push.d", 0) == 0;
                std::string program = std::string(".args 1\n push.v argscope.#0\n ") + constant + "\n set." +
                                      (real ? "d" : "i") + ".v " + kind + "\n " + branch +
                                      " taken\n push.d 0\n conv.d.v\n ret.v\n"
                                      "taken:\n push.d 1\n conv.d.v\n ret.v\n";
                for (double value : values)
                    Run(program, {RValue_MakeReal(value)});
            }
        }
    }
    // Within the math epsilon 5 + 1e-7 equals 5.
    EXPECT_EQ(Run(".args 1\n push.v argscope.#0\n push.i.e 5\n set.i.v eq\n bt yes\n push.d 0\n conv.d.v\n"
                  " ret.v\nyes:\n push.d 1\n conv.d.v\n ret.v\n",
                  {RValue_MakeReal(5 + 1e-7)}),
              "real 1");
}

TEST_F(FastLoopTest, StoresIntoSlotsHoldingReferencesAndUnsetReadsUseThePlainHandlers)
{
    // local 1 holds a string when x + 1 is stored over it: released, not leaked.
    EXPECT_EQ(
        Run(" push.i.e 4\n conv.i.v\n pop.v.v local.#0\n push.s \"text\"\n pop.v.s local.#1\n"
            " push.l.v local.#0\n push.i.e 1\n add.i.v\n pop.v.v local.#1\n push.l.v local.#1\n ret.v\n"),
        "real 5");
    // Reading a local never written raises the push's own error.
    std::string error = Run(" push.l.v local.#1\n push.i.e 1\n add.i.v\n ret.v\n");
    EXPECT_NE(error.find("not set before reading it"), std::string::npos) << error;
    // A missing argument reads as undefined, which the typed add rejects as usual.
    error = Run(".args 1\n push.v argscope.#3\n push.i.e 1\n add.i.v\n ret.v\n", {RValue_MakeReal(1)});
    EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
}

TEST_F(FastLoopTest, BranchIntoTheMiddleOfARunAndReturnsFromCalledScripts)
{
    // The branch lands on the constant of a combined run: only the rest of the run executes.
    EXPECT_EQ(Run(".args 1\n push.v argscope.#0\n b mid\n push.v argscope.#0\nmid:\n push.i.e 2\n add.i.v\n"
                  " ret.v\n",
                  {RValue_MakeReal(40)}),
              "real 42");
    {
        // f(n + 1) of a script with no code pushes no frame: the caller goes on after the call.
        SLoadedCode game;
        game.Load(TestGame()
                      .Script("caller",
                              ".args 1\n push.v argscope.#0\n push.i.e 1\n add.i.v\n call.i #100001 1\n"
                              " popz.v\n push.v argscope.#0\n push.i.e 2\n mul.i.v\n ret.v\n")
                      .Script("empty", "")
                      .Build());
        EXPECT_EQ(RunOnce(false, {RValue_MakeReal(21)}), "real 42");
        EXPECT_EQ(RunOnce(true, {RValue_MakeReal(21)}), "real 42");
    }
    // fib(15): compare-and-branch, f(n - 1), a + b then ret, return n.
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("fib", ".args 1\n.flags 4\n"
                                 " push.v argscope.#0\n push.i.e 2\n set.i.v lt\n bf recurse\n"
                                 " push.v argscope.#0\n ret.v\n"
                                 "recurse:\n"
                                 " push.v argscope.#0\n push.i.e 1\n sub.i.v\n call.i #100000 1\n"
                                 " push.v argscope.#0\n push.i.e 2\n sub.i.v\n call.i #100000 1\n"
                                 " add.v.v\n ret.v\n")
                  .Build());
    EXPECT_EQ(RunOnce(false, {RValue_MakeReal(15)}), "real 610");
    EXPECT_EQ(RunOnce(true, {RValue_MakeReal(15)}), "real 610");
    // An int32 argument: the first calls take the plain handlers, the rest get reals.
    EXPECT_EQ(RunOnce(false, {RValue_MakeInt32(10)}), RunOnce(true, {RValue_MakeInt32(10)}));
}

// A stop request made while a script runs ends it at its next branch or script call, in both
// loops, long before the window pump would look at it.
TEST_F(FastLoopTest, AStopRequestEndsTheRunAtTheNextBranchOrCall)
{
    Function_FreeTable();
    Function_Add(
        "request_stop",
        [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            g_VMStopRequested = 1;
            result = RValue_MakeUndefined();
        },
        0); // id 0
    const char* const programs[] = {
        // var x = 0; request_stop(); while (x < 3) x = x + 1; return x
        " push.i.e 0\n conv.i.v\n pop.v.v local.#0\n call.i #0 0\n popz.v\n"
        "loop:\n push.l.v local.#0\n push.i.e 1\n add.i.v\n pop.v.v local.#0\n"
        " push.l.v local.#0\n push.i.e 3\n set.i.v lt\n bt loop\n push.l.v local.#0\n ret.v\n",
        // the same loop tested at the top
        " push.i.e 0\n conv.i.v\n pop.v.v local.#0\n call.i #0 0\n popz.v\n"
        "test:\n push.v local.#0\n push.i.e 3\n set.i.v lt\n bf end\n"
        " push.v local.#0\n push.i.e 1\n add.i.v\n pop.v.v local.#0\n b test\nend:\n push.v local.#0\n ret.v\n",
        // request_stop(); return other(1)
        " call.i #0 0\n popz.v\n push.d 1\n conv.d.v\n call.i #100001 1\n ret.v\n",
    };
    for (const char* program : programs) {
        SLoadedCode game;
        game.Load(TestGame()
                      .Script("run", program)
                      .Script("other", ".args 1\n push.v argscope.#0\n ret.v\n")
                      .Build());
        for (bool debugLoop : {false, true}) {
            g_VMUseDebugLoop = debugLoop;
            KVObjectBase* locals = VM_CreateLocals(2);
            EXPECT_THROW(
                VM_ExecuteCode(Script_Get(0)->GetCode(), nullptr, nullptr, nullptr, locals, 0, nullptr),
                SVMAbandon)
                << program << (debugLoop ? " (debug loop)" : "");
            g_VMStopRequested = 0;
            g_VMUseDebugLoop = false;
            locals->Collect();
        }
    }
    Function_FreeTable();
}

TEST_F(FastLoopTest, RunsLeaveTheHandlersPlainAndEveryInstructionItsOwnOp)
{
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("run", ".args 1\n push.v argscope.#0\n push.i.e 1\n add.i.v\n pop.v.v argscope.#0\n"
                                 " push.v argscope.#0\n ret.v\n")
                  .Build());
    VMBuffer* buffer = Script_Get(0)->GetCode()->m_buffer;
    buffer->Prepare();
    const VMHandler plain[] = {&DoPush, &DoPushI, &DoAdd, &DoPop, &DoPush, &DoRet};
    for (size_t i = 0; i < std::size(plain); ++i)
        EXPECT_EQ(buffer->m_handlers[i], plain[i]) << i;
    EXPECT_EQ(buffer->m_ops[0].form, EVMForm::ArithArgConstStore);
    EXPECT_EQ(buffer->m_ops[1].form, EVMForm::PushImm);
    EXPECT_EQ(buffer->m_ops[3].form, EVMForm::PopArg);
    EXPECT_EQ(buffer->m_ops[5].form, EVMForm::Return);
    EXPECT_EQ(buffer->m_ops[6].form, EVMForm::End);
    EXPECT_EQ(RunOnce(false, {RValue_MakeReal(1)}), "real 2");
}

} // namespace

// Runs that start at push.v of a local or of self, and runs that operate on two variables
// ("x = x + dx"), in both loops: reals take the combined handler, anything else (an int32,
// a string, a missing self variable) the plain handlers, with the same outcome.
TEST_F(FastLoopTest, LocalAndSelfReadsAndTwoVariableRuns)
{
    const std::string x = std::to_string(Variable_FindOrAdd("cx")),
                      dx = std::to_string(Variable_FindOrAdd("cdx"));
    // local 0 = argument0; local 1 = argument1; until local 0 >= 100: local 0 = (local 0 + local 1)
    // * local 1 - 1; return local 0 + local 1
    const std::string locals =
        ".args 2\n push.v argscope.#0\n pop.v.v local.#0\n push.v argscope.#1\n pop.v.v local.#1\n"
        "loop:\n push.v local.#0\n push.v local.#1\n add.v.v\n pop.v.v local.#0\n"
        " push.v local.#0\n push.v local.#1\n mul.v.v\n pop.v.v local.#0\n"
        " push.v local.#0\n push.i.e 1\n sub.i.v\n pop.v.v local.#0\n"
        " push.v local.#0\n push.i 100\n set.i.v lt\n bt loop\n"
        " push.v local.#0\n push.v local.#1\n add.v.v\n ret.v\n";
    EXPECT_EQ(Run(locals, {RValue_MakeReal(1), RValue_MakeReal(2)}), "real 127");
    EXPECT_EQ(Run(locals, {RValue_MakeInt32(1), RValue_MakeReal(2)}), "real 127");
    RValue text = Text("a");
    std::string error = Run(locals, {RValue_MakeReal(1), text});
    EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
    RValue_Free(&text);

    // self.cx = self.cx + self.cdx; self.cx = self.cx * 2; return self.cx
    const std::string self = " push.v self.#" + x + "\n push.v self.#" + dx + "\n add.v.v\n pop.v.v self.#" +
                             x + "\n push.v self.#" + x + "\n push.i.e 2\n mul.i.v\n pop.v.v self.#" + x +
                             "\n push.v self.#" + x + "\n ret.v\n";
    KVObjectBase* object = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    SLoadedCode game;
    game.Load(TestGame().Script("run", self).Build());
    // Each loop starts from cx = 1 (the run changes it): both must give (1 + 3) * 2.
    for (bool int64Step : {false, true}) {
        std::string outcome[2];
        for (int debugLoop = 0; debugLoop < 2; ++debugLoop) {
            object->AddReal("cx", 1, RVF_DEFAULT);
            if (int64Step)
                object->AddInt64("cdx", 3, RVF_DEFAULT); // takes the plain handlers
            else
                object->AddReal("cdx", 3, RVF_DEFAULT);
            outcome[debugLoop] = RunOnce(debugLoop == 1, {}, object);
        }
        EXPECT_EQ(outcome[0], "real 8") << int64Step;
        EXPECT_EQ(outcome[1], "real 8") << int64Step;
    }
    error = RunOnce(false, {}, nullptr); // no self at all
    EXPECT_EQ(error, RunOnce(true, {}, nullptr));
    EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
    object->Collect();
}

// What the frame readers see inside a script called with call.i and a method called with
// call.v: the call stack string, debug_get_callstack, and the report of an error raised there
// are the same in both loops.
std::vector<std::string> g_FrameReads;
void ReadCallStackText()
{
    char* text = VM_BuildCallStackString();
    g_FrameReads.emplace_back(text);
    MemoryManager::Free(text);
}

TEST_F(FastLoopTest, FrameReadersSeeTheSameCallersInsideCallsInBothLoops)
{
    Function_FreeTable();
    Function_Add(
        "where",
        [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            ReadCallStackText();
            RValue stack = RValue_MakeUndefined();
            F_DebugGetCallstack(stack, nullptr, nullptr, 0, nullptr);
            std::string names;
            for (int32_t i = 0; i + 1 < stack.arr->m_length; ++i)
                names += std::string(stack.arr->Element(i)->str->Text()) + ";";
            g_FrameReads.push_back(names);
            RValue_Free(&stack);
            result = RValue_MakeReal(VM_HasTryHandler() ? 1 : 7);
        },
        0); // id 0
    const std::string f = std::to_string(Variable_FindOrAdd("callee"));
    // run(s) = middle(s) + 1; middle(s) = s.callee(); inner() = where(), or 1 div 0.
    for (const char* inner : {" call.i #0 0\n ret.v\n", " push.i 1\n push.i 0\n div.i.i\n conv.i.v\n ret.v\n"}) {
        SLoadedCode game;
        game.Load(TestGame()
                      .Script("run", ".args 1\n push.v argscope.#0\n call.i #100001 1\n push.i.e 1\n add.i.v\n ret.v\n")
                      .Script("middle", ".args 1\n push.v argscope.#0\n dup.v 0\n push.v stacktop.#" + f +
                                            "\n call.v 0\n ret.v\n")
                      .Script("inner", inner)
                      .Build());
        RValue s = RValue_MakeUndefined();
        JS_NewObject(&s);
        RValue method = RValue_MakeUndefined();
        ASSERT_TRUE(Method_FromFunctionId(&method, kScriptIdBase + 2));
        s.obj->AddRValue("callee", &method, RVF_DEFAULT);
        RValue_Free(&method);
        std::vector<std::string> reads[2];
        std::string outcomes[2];
        for (bool debugLoop : {false, true}) {
            g_FrameReads.clear();
            outcomes[debugLoop] = RunOnce(debugLoop, {s});
            reads[debugLoop] = g_FrameReads;
        }
        RValue_Free(&s);
        EXPECT_EQ(outcomes[0], outcomes[1]) << inner;
        EXPECT_EQ(reads[0], reads[1]) << inner;
        if (reads[0].empty()) {
            EXPECT_NE(outcomes[0].find("Divide by zero"), std::string::npos) << outcomes[0];
            continue;
        }
        EXPECT_EQ(outcomes[0], "real 8");
        ASSERT_EQ(reads[0].size(), 2u);
        EXPECT_EQ(reads[0][1], "vxl_Script_inner;vxl_Script_middle;vxl_Script_run;");
        const std::string& text = reads[0][0];
        size_t innerAt = text.find("vxl_Script_inner"), middleAt = text.find("vxl_Script_middle"),
               runAt = text.find("vxl_Script_run");
        EXPECT_TRUE(innerAt < middleAt && middleAt < runAt && runAt != std::string::npos) << text;
    }
    Function_FreeTable();
}

// After a call of another script returns, the caller goes on with its own code, arguments
// and locals: its result, the call-stack text read there and an error raised there are the
// same in both loops, whether the callee ran plain handlers (mid) or the call itself took the
// handler (pad, whose arguments are padded).
TEST_F(FastLoopTest, CallersResumeWithTheirOwnCodeArgumentsAndLocals)
{
    Function_FreeTable();
    Function_Add(
        "where",
        [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            ReadCallStackText();
            result = RValue_MakeReal(0);
        },
        0); // id 0
    // run(a, b): t = mid(a, b); return pad(a) + t + b, then the tail. mid(a, b) = a * 10 + b,
    // after a string pushed and dropped through the handlers; pad(a) = a + 100.
    const char* const mid = ".args 2\n push.s \"x\"\n conv.s.v\n popz.v\n"
                            " push.v argscope.#0\n push.i.e 10\n mul.i.v\n push.v argscope.#1\n add.v.v\n ret.v\n";
    const char* const pad = ".args 3\n push.v argscope.#0\n push.i.e 100\n add.i.v\n ret.v\n";
    const struct {
        const char* tail;
        const char* outcome;
        size_t reads;
    } cases[] = {
        {"", "real 141", 0},
        {" call.i #0 0\n add.v.v\n", "real 141", 1},
        {" push.i 1\n push.i 0\n div.i.i\n popz.i\n", "error: DoDiv :: Divide by zero", 0},
    };
    for (const auto& c : cases) {
        SLoadedCode game;
        game.Load(TestGame()
                      .Script("run", std::string(".args 2\n push.v argscope.#1\n push.v argscope.#0\n call.i #100001 2\n"
                                                 " pop.v.v local.#0\n push.v argscope.#0\n call.i #100002 1\n"
                                                 " push.l.v local.#0\n add.v.v\n push.v argscope.#1\n add.v.v\n") +
                                         c.tail + " ret.v\n")
                      .Script("mid", mid)
                      .Script("pad", pad)
                      .Build());
        std::vector<std::string> reads[2];
        for (bool debugLoop : {false, true}) {
            g_FrameReads.clear();
            EXPECT_EQ(RunOnce(debugLoop, {RValue_MakeReal(3), RValue_MakeReal(4)}), c.outcome) << c.tail;
            reads[debugLoop] = g_FrameReads;
        }
        EXPECT_EQ(reads[0], reads[1]) << c.tail;
        ASSERT_EQ(reads[0].size(), c.reads) << c.tail;
        for (const std::string& text : reads[0]) {
            EXPECT_EQ(text.rfind("vxl_Script_run:", 0), 0u) << text;
            EXPECT_EQ(text.find("vxl_Script_mid"), std::string::npos) << text;
            EXPECT_EQ(text.find("vxl_Script_pad"), std::string::npos) << text;
        }
    }
    Function_FreeTable();
}

// call.v of a method bound to an object runs on that object whatever self value the call
// names, and arguments bound later (into the cell the first call looked up) go first; both
// when the method comes from the stack and when the call reads it from the object (o.f(5)).
TEST_F(FastLoopTest, BoundMethodsRunOnTheirBoundSelfInBothLoops)
{
    const std::string v = std::to_string(Variable_FindOrAdd("bv")),
                      f = std::to_string(Variable_FindOrAdd("bf"));
    // callee(a) = self.bv + a
    const std::string callee = ".args 1\n push.v self.#" + v + "\n push.v argscope.#0\n add.v.v\n ret.v\n";
    const struct
    {
        const char* name;
        std::string run; // calls with 5: argument 1 (or the object) as the self value
        bool fromObject;
    } forms[] = {
        {"method(5) on argument 1",
         ".args 2\n push.d 5\n conv.d.v\n push.v argscope.#1\n push.v argscope.#0\n call.v 1\n ret.v\n",
         false},
        {"o.bf(5)",
         ".args 1\n push.d 5\n conv.d.v\n push.v argscope.#0\n dup.v 0\n push.v stacktop.#" + f +
             "\n call.v 1\n ret.v\n",
         true},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        SLoadedCode game;
        game.Load(TestGame().Script("run", form.run).Script("callee", callee).Build());
        RValue named = RValue_MakeUndefined(), bound = RValue_MakeUndefined();
        JS_NewObject(&named);
        JS_NewObject(&bound);
        named.obj->AddReal("bv", 1, RVF_DEFAULT);
        bound.obj->AddReal("bv", 100, RVF_DEFAULT);
        RValue method = RValue_MakeUndefined();
        ASSERT_TRUE(Method_FromFunctionId(&method, kScriptIdBase + 1));
        named.obj->AddRValue("bf", &method, RVF_DEFAULT);
        auto* ref = static_cast<CScriptRef*>(method.obj);
        auto both = [&](const RValue& self) {
            std::vector<RValue> args =
                form.fromObject ? std::vector<RValue>{named} : std::vector<RValue>{method, self};
            std::string fast = RunOnce(false, args);
            EXPECT_EQ(fast, RunOnce(true, args));
            return fast;
        };
        EXPECT_EQ(both(named), "real 6"); // unbound: the self value named
        ref->m_boundSelf = bound;
        EXPECT_EQ(both(named), "real 105");
        if (!form.fromObject) {
            EXPECT_EQ(both(RValue_MakeReal(3)), "real 105");
            EXPECT_EQ(both(RValue_MakeUndefined()), "real 105");
        }
        auto* list = new RefDynamicArrayOfRValue();
        list->Resize(1);
        *list->Element(0) = RValue_MakeReal(12);
        RValue boundArgs = RValue_MakeArray(list);
        ref->AddRValue("[[BoundArgs]]", &boundArgs, RVF_DEFAULT);
        RValue_Free(&boundArgs);
        EXPECT_EQ(both(named), "real 112"); // callee(12, 5)
        ref->m_boundSelf = RValue_MakeUndefined();
        RValue_Free(&method);
        RValue_Free(&named);
        RValue_Free(&bound);
    }
}

// While the profiler samples, every script call and its return are one node visit: the call
// tree has the called script under its caller, once per call, in both loops.
TEST_F(FastLoopTest, ProfiledCallsKeepTheSampleStackBalanced)
{
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("outer", " push.d 1\n conv.d.v\n call.i #100001 1\n push.d 2\n conv.d.v\n call.i #100001 1\n"
                                   " add.v.v\n ret.v\n")
                  .Script("inner", ".args 1\n push.v argscope.#0\n ret.v\n")
                  .Build());
    for (bool debugLoop : {false, true}) {
        SCOPED_TRACE(debugLoop ? "debug loop" : "fast loop");
        CProfiler::Init(nullptr, 0, true);
        CProfiler::SetEnabled(true);
        CProfiler::BeginFrame();
        ASSERT_TRUE(g_ProfilerSampling);
        EXPECT_EQ(RunOnce(debugLoop, {}), "real 3");
        CProfiler::EndFrame();
        Buffer_Standard reply{256, eBuffer_Grow, 1};
        CProfiler::WriteToDebugger(&reply);
        CProfiler::Free();
        auto word = [&](int at) {
            uint32_t v;
            std::memcpy(&v, reply.m_pData + at, 4);
            return v;
        };
        // Nodes from byte 20, 20 bytes each: id, calls, time, first child, next sibling.
        ASSERT_EQ(word(16), 3u); // the root, outer, inner under it
        EXPECT_EQ(word(20 + 20 + 4), 1u);
        EXPECT_EQ(int32_t(word(20 + 20 + 12)), 2);
        EXPECT_EQ(word(20 + 40 + 4), 2u);
        EXPECT_EQ(int32_t(word(20 + 40 + 12)), -1);
    }
}

// fib through argument0 (the argument target) in both loops: the reads head combined runs
// (compare, subtract and call); a string argument takes the plain handlers and their error.
TEST_F(FastLoopTest, ArgumentReadsHeadRuns)
{
    Variable_BuiltIn_Init();
    const std::string a0 = "argument.#" + std::to_string(Variable_BuiltIn_Find("argument0"));
    const std::string fib = ".args 1\n push.v " + a0 + "\n push.i.e 2\n set.i.v lt\n bf recurse\n push.v " +
                            a0 + "\n ret.v\nrecurse:\n push.v " + a0 +
                            "\n push.i.e 1\n sub.i.v\n call.i #100000 1\n"
                            " push.v " +
                            a0 + "\n push.i.e 2\n sub.i.v\n call.i #100000 1\n add.v.v\n ret.v\n";
    EXPECT_EQ(Run(fib, {RValue_MakeReal(15)}), "real 610");
    EXPECT_EQ(Run(fib, {RValue_MakeInt32(10)}), "int32 55");
    RValue text = Text("x");
    std::string error = Run(fib, {text});
    EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
    RValue_Free(&text);
    // Called with no argument: argument0 reads undefined, which is not less than 2 and
    // cannot be subtracted from.
    EXPECT_EQ(Run(fib, {}), "error: DoSub :2: undefined value");
    Variable_BuiltIn_Free();
}

// Globals read by push.g head runs that store back with pop: the stored cell keeps its own
// flags (as a global store does), and both loops agree.
TEST_F(FastLoopTest, GlobalRunsKeepTheCellFlags)
{
    KVObjectBase* global = KVObject_Alloc(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    Variable_SetGlobalObject(global);
    const std::string g = "#" + std::to_string(Variable_FindOrAdd("cg")),
                      d = "#" + std::to_string(Variable_FindOrAdd("cd"));
    // repeat: cg = cg + 1; cg = cg + cd; until cg >= 50; return cg
    const std::string program = "loop:\n push.g.v global." + g + "\n push.i.e 1\n add.i.v\n pop.v.v global." +
                                g + "\n push.g.v global." + g + "\n push.g.v global." + d +
                                "\n add.v.v\n pop.v.v global." + g + "\n push.g.v global." + g +
                                "\n push.i 50\n set.i.v lt\n bt loop\n push.g.v global." + g + "\n ret.v\n";
    SLoadedCode game;
    game.Load(TestGame().Script("run", program).Build());
    RValue* cell = nullptr;
    for (int debugLoop = 0; debugLoop < 2; ++debugLoop) {
        global->AddReal("cg", 0, RVF_DEFAULT);
        global->AddReal("cd", 2, RVF_DEFAULT);
        cell = global->FindMapSlot(Variable_FindOrAdd("cg"));
        cell->flags = RVF_ENUMERABLE; // not what a plain store would write
        EXPECT_EQ(RunOnce(debugLoop == 1, {}), "real 51") << debugLoop;
        EXPECT_EQ(cell->flags, uint32_t(RVF_ENUMERABLE)) << debugLoop;
    }
    Variable_SetGlobalObject(nullptr);
    global->Collect();
}

namespace {

// Everything a value shows a script: the whole kind word, the flags and the payload.
std::string Exactly(const RValue& v)
{
    char text[160];
    std::snprintf(text, sizeof text, "kind %08x flags %x ", v.kind, v.flags);
    switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return text + [&] {
            char number[64];
            std::snprintf(number, sizeof number, "%.17g", v.real);
            return std::string(number) + (std::signbit(v.real) ? " (-)" : "");
        }();
    case VALUE_STRING:
        return text + std::string(v.str && v.str->m_text ? v.str->m_text : "<none>");
    case VALUE_ARRAY:
        return text + std::string("array of ") + std::to_string(v.arr ? v.arr->m_length : -1);
    case VALUE_OBJECT:
        return text + std::string("object");
    default:
        return text + std::to_string(v.v64);
    }
}

// Values of every kind, and the reals arithmetic and comparison treat apart.
std::vector<RValue> Kinds()
{
    RValue marked = RValue_MakeReal(3);
    marked.kind |= 0x80000000u; // a value's high kind bits ride along with it
    RValue array = RValue_MakeArray(new RefDynamicArrayOfRValue());
    array.arr->Resize(3);
    for (int i = 0; i < 3; ++i)
        *array.arr->Element(i) = RValue_MakeReal(10 + i);
    RValue object = RValue_MakeUndefined();
    JS_NewObject(&object);
    // (No huge real: a string times one is that many copies of it.)
    return {RValue_MakeReal(2.5),
            RValue_MakeReal(-3),
            RValue_MakeReal(-0.0),
            RValue_MakeReal(NAN),
            RValue_MakeReal(INFINITY),
            RValue_MakeReal(65536.5),
            marked,
            RValue_MakeInt32(7),
            RValue_MakeInt64(int64_t(1) << 40),
            RValue_MakeBool(true),
            Text("5"),
            array,
            object,
            RValue_MakeUndefined()};
}

void FreeAll(std::vector<RValue>& values)
{
    for (RValue& v : values)
        RValue_Free(&v);
}

// Kinds() less the values `drop` picks.
std::vector<RValue> KindsWithout(bool (*drop)(const RValue&))
{
    std::vector<RValue> values = Kinds();
    std::erase_if(values, [drop](RValue& v) {
        if (!drop(v)) return false;
        RValue_Free(&v);
        return true;
    });
    return values;
}

bool IsText(const RValue& v)
{
    return RValue_Kind(v) == VALUE_STRING;
}

// Each program runs twice in the fast loop: with the ops the preparation chose, and with every
// op sent to its instruction's prepared handler, which is what the fast loop did before it
// had ops. The two must agree on the result or the error, and on the arguments after the run.
class FastLoopFormsTest : public FastLoopTest
{
  protected:
    void Agree(const std::string& program, bool pairs = true, std::vector<RValue> values = Kinds())
    {
        SLoadedCode game;
        game.Load(TestGame().Script("run", ".args 2\n" + program).Build());
        for (size_t i = 0; i < values.size(); ++i) {
            for (size_t j = 0; j < (pairs ? values.size() : 1); ++j) {
                std::vector<RValue> args{values[i], values[pairs ? j : 0]};
                std::string withOps = Outcome(false, args);
                std::string handlers = Outcome(true, args);
                ASSERT_EQ(withOps, handlers)
                    << program << "\nwith " << Exactly(args[0]) << " and " << Exactly(args[1]);
            }
        }
        FreeAll(values);
    }

    std::string Outcome(bool handlersOnly, const std::vector<RValue>& args, KVObjectBase* self = nullptr)
    {
        VMBuffer* buffer = Script_Get(0)->GetCode()->m_buffer;
        buffer->Prepare();
        std::vector<SVMOp> ops(buffer->m_ops, buffer->m_ops + CountOps(buffer));
        if (handlersOnly)
            for (size_t i = 0; i + 1 < ops.size(); ++i)
                buffer->m_ops[i].form = EVMForm::Generic;
        std::string outcome = Execute(args, self, Exactly, true);
        std::copy(ops.begin(), ops.end(), buffer->m_ops);
        return outcome;
    }

    // Ops of a prepared buffer, the end slot included.
    static size_t CountOps(const VMBuffer* buffer)
    {
        size_t n = 0;
        while (buffer->m_ops[n].form != EVMForm::End)
            ++n;
        return n + 1;
    }
};

const char* const kOperators[] = {"add", "sub", "mul", "div", "mod", "rem", "and", "or", "xor"};
const char* const kComparisons[] = {"lt", "le", "eq", "ne", "ge", "gt"};
// Constants as compiled code pushes them, with the type the operator names for each.
const std::pair<const char*, const char*> kConstants[] = {
    {"push.i.e 3", "i"}, {"push.i.e 0", "i"}, {"push.i 70000", "i"}, {"push.d 0.5", "d"}, {"push.d 0", "d"}};

// Reads and stores of locals (push.v, push.l and pop), whole.
TEST_F(FastLoopFormsTest, LocalsReadAndStoredWhole)
{
    Agree(" push.v argscope.#0\n pop.v.v local.#0\n push.v local.#0\n pop.v.v local.#1\n push.l.v local.#1\n"
          " pop.v.v local.#0\n push.v argscope.#1\n pop.v.v local.#1\n push.l.v local.#0\n ret.v\n");
    // A local never written: both reads raise their own errors.
    Agree(" push.v local.#1\n ret.v\n", false);
    Agree(" push.l.v local.#1\n ret.v\n", false);
}

// x = x op c and x = x op y on locals, arguments and the value on the stack, for every
// operator, constant form and pair of kinds. A string times a number is that many copies of
// it, so mul leaves strings to a case of its own with short counts.
TEST_F(FastLoopFormsTest, OperatorsOnVariablesConstantsAndTheStack)
{
    auto kinds = [](const char* op) { return std::string(op) == "mul" ? KindsWithout(IsText) : Kinds(); };
    for (const char* op : kOperators) {
        for (const auto& [constant, type] : kConstants) {
            std::string c = std::string(" ") + constant + "\n " + op + "." + type + ".v\n";
            Agree(" push.v argscope.#0\n pop.v.v local.#0\n push.v local.#0\n" + c.substr(1) +
                      " pop.v.v local.#0\n push.l.v local.#0\n" + c.substr(1) + " ret.v\n",
                  false, kinds(op));
            Agree(" push.v argscope.#0\n" + c.substr(1) + " pop.v.v argscope.#0\n push.v argscope.#0\n" +
                      c.substr(1) + " ret.v\n",
                  false, kinds(op));
        }
        std::string vv = std::string(" ") + op + ".v.v\n";
        Agree(" push.v argscope.#0\n pop.v.v local.#0\n push.v argscope.#1\n pop.v.v local.#1\n"
              " push.v local.#0\n push.v local.#1\n" +
                  vv.substr(1) + " pop.v.v local.#0\n push.v local.#0\n ret.v\n",
              true, kinds(op));
        Agree(" push.v argscope.#0\n push.v argscope.#1\n" + vv.substr(1) + " push.v argscope.#1\n" +
                  vv.substr(1) + " push.i.e 2\n" + op + ".i.v\n push.d 0.5\n" + op + ".d.v\n ret.v\n",
              true, kinds(op));
    }
    for (const char* count :
         {"push.i.e 3\n conv.i.v", "push.i.e 0\n conv.i.v", "push.d 2.5\n conv.d.v", "push.d -1\n conv.d.v"})
        Agree(" " + std::string(count) +
                  "\n pop.v.v local.#0\n push.v argscope.#0\n"
                  " push.v local.#0\n mul.v.v\n push.v local.#0\n mul.v.v\n ret.v\n",
              false);
}

// A result carried through the operators after it and popped into a local in one step: from
// an operator on two values, from a run on a local (also as the right operand of an operator
// on the value below), and from a branch into the middle of the chain; the local held each kind first (a string or array there is released
// by the plain pop), and a refused constant (mod 0) stops the chain where its handler raises.
TEST_F(FastLoopFormsTest, ResultsChainedThroughConstantsIntoALocal)
{
    const std::string keep = " push.v argscope.#1\n pop.v.v local.#0\n";
    const std::string store = " pop.v.v local.#0\n push.v local.#0\n ret.v\n";
    for (const char* op : kOperators) {
        std::string chain = std::string(" push.d 2.5\n mul.d.v\n push.i 1000003\n ") + op + ".i.v\n push.i.e 1\n sub.i.v\n";
        Agree(keep + " push.v argscope.#0\n push.v argscope.#0\n " + op + ".v.v\n" + chain + store, true,
              KindsWithout(IsText));
        Agree(keep + " push.v argscope.#0\n pop.v.v local.#1\n push.v argscope.#0\n push.v local.#1\n " + op +
                  ".v.v\n" + chain + store,
              true, KindsWithout(IsText));
        // A run's result taken as the right operand by an operator on the value below it.
        Agree(keep + " push.v argscope.#1\n pop.v.v local.#1\n push.v argscope.#0\n push.v local.#1\n push.i.e 3\n " +
                  op + ".i.v\n " + op + ".v.v\n" + chain + store,
              true, KindsWithout(IsText));
        Agree(keep + " push.v argscope.#0\n pop.v.v local.#1\n push.v local.#1\n push.i.e 3\n " + op + ".i.v\n" +
                  chain + store,
              true, KindsWithout(IsText));
        Agree(keep + " push.v argscope.#0\n b mid\n push.i.e 5\n add.i.v\nmid:\n push.i.e 3\n " + op + ".i.v\n" +
                  " push.i.e 0\n mod.i.v\n push.i.e 1\n add.i.v\n" + store,
              true, KindsWithout(IsText));
    }
}

// The integer operators near the ends of the int32 range, of exact whole reals (2^53) and of
// the int64 range, where whole numbers leave the integer path, and on reals no integer holds,
// with divisors of both signs and of every size.
TEST_F(FastLoopFormsTest, IntegerOperatorsAtTheEndsOfTheInt32Range)
{
    std::vector<RValue> values;
    for (double v : {2147483647.0, 2147483647.5, -2147483647.0, -2147483648.0, -2147483648.5, 4294967296.0, -7.0,
                     7.25, -1.0, -0.0, 0.75, 9007199254740992.0, -9007199254740994.0, 9223372036854774784.0,
                     -9223372036854775808.0, 9223372036854775808.0, 1e300, HUGE_VAL, -HUGE_VAL, double(NAN)})
        values.push_back(RValue_MakeReal(v));
    for (const char* op : {"mod", "rem", "and", "or", "xor"}) {
        for (const char* divisor : {"push.i -1\n", "push.i 2147483647\n", "push.i -2147483648\n", "push.i.e -3\n",
                                    "push.i.e 7\n"})
            Agree(std::string(" push.v argscope.#0\n ") + divisor + " " + op + ".i.v\n ret.v\n", false, values);
        for (const char* divisor : {"push.d 2.5\n", "push.d -0.5\n", "push.d 3\n"})
            Agree(std::string(" push.v argscope.#0\n ") + divisor + " " + op + ".d.v\n ret.v\n", false, values);
        Agree(std::string(" push.v argscope.#0\n push.v argscope.#1\n ") + op + ".v.v\n ret.v\n", true, values);
    }
}

// set then bt or bf, on variables with constants, two variables, and stack values.
TEST_F(FastLoopFormsTest, ComparisonsAndTheirBranches)
{
    for (const char* kind : kComparisons) {
        for (const auto& [constant, type] : kConstants) {
            for (const char* branch : {"bt", "bf"}) {
                std::string tail = std::string(" ") + branch +
                                   " yes\n push.i.e 0\n conv.i.v\n ret.v\n"
                                   "yes:\n push.i.e 1\n conv.i.v\n ret.v\n";
                std::string set = std::string(" ") + constant + "\n set." + type + ".v " + kind + "\n";
                Agree(" push.v argscope.#0\n pop.v.v local.#0\n push.v local.#0\n" + set + tail, false);
                Agree(" push.v argscope.#0\n" + set + tail, false);
            }
        }
        Agree(" push.v argscope.#0\n push.v argscope.#1\n set.v.v " + std::string(kind) +
              "\n bt yes\n push.i.e 0\n conv.i.v\n ret.v\nyes:\n push.i.e 1\n conv.i.v\n ret.v\n");
        Agree(" push.v argscope.#0\n push.v argscope.#1\n add.v.v\n push.v argscope.#1\n set.v.v " +
              std::string(kind) + "\n conv.b.v\n ret.v\n");
    }
}

// Counting loops tested at the bottom (the step, its test and the branch in one step) and at
// the top (the step, the jump back, the test and its branch in one step), from starts of every
// kind that end the loop (or raise) in a few steps.
TEST_F(FastLoopFormsTest, CountingLoops)
{
    auto endless = [](const RValue& v) {
        return (RValue_Kind(v) == VALUE_REAL && std::isinf(v.real)) || RValue_Kind(v) == VALUE_INT64;
    };
    const char* const programs[] = {
        " push.v argscope.#0\n pop.v.v local.#0\n b test\nbody:\n push.l.v local.#0\n push.i.e 3\n add.i.v\n"
        " pop.v.v local.#0\ntest:\n push.l.v local.#0\n push.i 20\n set.i.v lt\n bt body\n push.l.v local.#0\n"
        " ret.v\n",
        " push.v argscope.#0\n pop.v.v local.#0\nbody:\n push.v local.#0\n push.d 0.75\n sub.d.v\n pop.v.v local.#0\n"
        " push.v local.#0\n push.d -4\n set.d.v gt\n bt body\n push.v local.#0\n ret.v\n",
        " push.v argscope.#0\n pop.v.v local.#0\ntest:\n push.v local.#0\n push.i 20\n set.i.v lt\n bf end\n"
        " push.v local.#0\n push.i.e 3\n add.i.v\n pop.v.v local.#0\n b test\nend:\n push.v local.#0\n ret.v\n",
        " push.v argscope.#0\n pop.v.v local.#0\ntest:\n push.l.v local.#0\n push.d -4\n set.d.v gt\n bf end\n"
        " push.l.v local.#0\n push.d 0.75\n sub.d.v\n pop.v.v local.#0\n b test\nend:\n push.l.v local.#0\n"
        " ret.v\n",
    };
    for (const char* program : programs)
        Agree(program, false, KindsWithout(endless));
}

// Elements of a local array read and written with an index on the stack, in range, past
// the end and negative; and argument[i] and argument[k].
TEST_F(FastLoopFormsTest, ElementsAndArgumentIndices)
{
    for (const char* index : {"push.i.e 1", "push.i.e 3", "push.i.e -1"}) {
        std::string i = std::string(" ") + index + "\n";
        Agree(" push.v argscope.#0\n pop.v.v local.#0\n" + i + " push.v local.#0[]\n ret.v\n");
        Agree(" push.v argscope.#0\n pop.v.v local.#0\n push.v argscope.#1\n" + i + " pop.v.v local.#0[]\n" +
              i + " push.v local.#0[]\n ret.v\n");
    }
    Variable_BuiltIn_Init();
    const std::string argument = "argument.#" + std::to_string(Variable_BuiltIn_Find("argument"));
    for (const char* index : {"push.i.e 0", "push.i.e 1", "push.i.e 2", "push.i.e -1"}) {
        Agree(std::string(" ") + index + "\n push.v " + argument + "[]\n ret.v\n");
        Agree(" push.v argscope.#0\n conv.v.i\n push.v " + argument + "[]\n ret.v\n", false);
    }
    Variable_BuiltIn_Free();
}

// A fresh table of two built-ins: half_plus (id 0, any count: half the first plus the
// second) and first (id 1, its argument back).
void AddBuiltins()
{
    Function_FreeTable();
    Function_Add(
        "half_plus",
        [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
            result = RValue_MakeReal(KVGetReal(args, 0) / 2 + (argc > 1 ? KVGetReal(args, 1) : 0));
        },
        -1);
    Function_Add(
        "first", [](RValue& result, CInstance*, CInstance*, int, RValue* args) { RValue_Copy(&result, &args[0]); },
        1);
}

// Built-in calls: the arguments as the handler reads them, its errors (named after the
// built-in), the arguments released and the result left in their place.
TEST_F(FastLoopFormsTest, BuiltinCalls)
{
    AddBuiltins();
    Agree(" push.v argscope.#1\n push.v argscope.#0\n call.i #0 2\n push.v argscope.#0\n call.i #0 1\n add.v.v\n"
          " push.v argscope.#1\n call.i #1 1\n pop.v.v local.#0\n ret.v\n");
    Function_FreeTable();
}

// Built-in calls whose arguments are all locals, and results dropped by popz.v, run twice so
// that the second round finds every cell remembered: the handler sees the values the pushes
// would have left, whatever their kinds, and a local never written raises at its push.
TEST_F(FastLoopFormsTest, BuiltinCallsOnLocalsAndDroppedResults)
{
    AddBuiltins();
    Function_Add(
        "third", [](RValue& result, CInstance*, CInstance*, int, RValue* args) { RValue_Copy(&result, &args[2]); },
        3); // id 2
    const std::string copies = " push.v argscope.#0\n pop.v.v local.#0\n push.v argscope.#1\n pop.v.v local.#1\n"
                               " push.i.e 0\n conv.i.v\n pop.v.v argscope.#1\n";
    const std::string twice = " push.v argscope.#1\n push.i.e 1\n add.i.v\n pop.v.v argscope.#1\n"
                              " push.v argscope.#1\n push.i.e 2\n set.i.v lt\n bt loop\n";
    Agree(copies + "loop:\n push.v local.#0\n call.i #1 1\n popz.v\n"
                   " push.v local.#1\n push.v local.#0\n push.v local.#1\n call.i #2 3\n pop.v.v argscope.#0\n" +
          twice + " push.v argscope.#0\n ret.v\n");
    Agree(copies + "loop:\n push.v local.#1\n push.v local.#0\n call.i #0 2\n pop.v.v argscope.#0\n" + twice +
              " push.v argscope.#0\n ret.v\n");
    Agree(" push.v argscope.#0\n pop.v.v local.#0\n push.v local.#0\n push.v local.#1\n call.i #0 2\n ret.v\n",
          false);
    Function_FreeTable();
}

int g_QuickAnswers = 0;

void HalfPlus(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(KVGetReal(args, 0) / 2 + (argc > 1 ? KVGetReal(args, 1) : 0));
}

// HalfPlus's quick form: reals below 100 only, its answers counted.
bool QuickHalfPlus(RValue& result, int argc, const RValue* args)
{
    for (int k = 0; k < argc; ++k)
        if (RValue_Kind(args[k]) != VALUE_REAL || !(args[k].real < 100)) return false;
    result = RValue_MakeReal(args[0].real / 2 + (argc > 1 ? args[1].real : 0));
    ++g_QuickAnswers;
    return true;
}

// Built-ins with quick forms, on arguments from locals and from the stack, with none, and
// with results dropped: where the quick form answers, the outcome is the handler's; where it
// declines, the handler runs. While the profiler samples, only the handler runs.
TEST_F(FastLoopFormsTest, QuickFormsOfBuiltinCalls)
{
    AddBuiltins();
    Function_AddQuick("half_plus_quick", HalfPlus, QuickHalfPlus, -1); // id 2
    Function_AddQuick(
        "seven", [](RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(7); },
        [](RValue& result, int, const RValue*) {
            result = RValue_MakeReal(7);
            ++g_QuickAnswers;
            return true;
        },
        0); // id 3
    g_QuickAnswers = 0;
    const std::string stack =
        " push.v argscope.#1\n push.v argscope.#0\n call.i #2 2\n call.i #3 0\n add.v.v\n"
        " push.v argscope.#0\n call.i #2 1\n popz.v\n ret.v\n";
    Agree(stack);
    EXPECT_GT(g_QuickAnswers, 0);
    const std::string copies =
        " push.v argscope.#0\n pop.v.v local.#0\n push.v argscope.#1\n pop.v.v local.#1\n"
        " push.i.e 0\n conv.i.v\n pop.v.v argscope.#1\n";
    const std::string twice = " push.v argscope.#1\n push.i.e 1\n add.i.v\n pop.v.v argscope.#1\n"
                              " push.v argscope.#1\n push.i.e 2\n set.i.v lt\n bt loop\n";
    g_QuickAnswers = 0;
    Agree(copies +
          "loop:\n push.v local.#1\n push.v local.#0\n call.i #2 2\n pop.v.v argscope.#0\n"
          " push.v local.#0\n call.i #2 1\n popz.v\n" +
          twice + " push.v argscope.#0\n ret.v\n");
    EXPECT_GT(g_QuickAnswers, 0);

    SLoadedCode game;
    game.Load(TestGame().Script("run", stack).Build());
    std::vector<RValue> args{RValue_MakeReal(3), RValue_MakeReal(4)};
    CProfiler::Init(nullptr, 0, true);
    CProfiler::SetEnabled(true);
    CProfiler::BeginFrame();
    ASSERT_TRUE(g_ProfilerSampling);
    g_QuickAnswers = 0;
    EXPECT_EQ(RunOnce(false, args), "real 12.5");
    EXPECT_EQ(g_QuickAnswers, 0);
    CProfiler::EndFrame();
    CProfiler::Free();
    EXPECT_EQ(RunOnce(false, args), "real 12.5");
    EXPECT_EQ(g_QuickAnswers, 3);
    // Code prepared while a row had a quick form runs a handler put in its place since.
    Function_Replace("half_plus_quick", HalfPlus);
    g_QuickAnswers = 0;
    EXPECT_EQ(RunOnce(false, args), "real 12.5");
    EXPECT_EQ(g_QuickAnswers, 1);
    Function_FreeTable();
}

TEST_F(FastLoopFormsTest, FieldsThroughTheStack)
{
    const std::string f = std::to_string(Variable_FindOrAdd("ff"));
    RValue s = RValue_MakeUndefined();
    JS_NewObject(&s);
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("run", ".args 2\n push.v argscope.#0\n pop.v.v local.#0\n"
                                 " push.v argscope.#1\n push.v local.#0\n pop.v.v stacktop.#" +
                                     f +
                                     "\n"
                                     " push.v local.#0\n dup.v 0\n push.v stacktop.#" +
                                     f +
                                     "\n push.i.e 1\n add.i.v\n"
                                     " pop.v.v stacktop.#" +
                                     f + "\n push.v local.#0\n push.v stacktop.#" + f + "\n ret.v\n")
                  .Build());
    std::vector<RValue> values = Kinds();
    for (const RValue& v : values)
        EXPECT_EQ(Outcome(false, {s, v}), Outcome(true, {s, v})) << Exactly(v);
    // Not an object: the handlers raise.
    EXPECT_EQ(Outcome(false, {values[0], values[0]}), Outcome(true, {values[0], values[0]}));
    // s.g = s.f + 1 leaves s.f as it was.
    const std::string g = std::to_string(Variable_FindOrAdd("gg"));
    SLoadedCode other;
    other.Load(TestGame()
                   .Script("run", ".args 2\n push.v argscope.#0\n pop.v.v local.#0\n push.v local.#0\n"
                                  " push.v argscope.#1\n pop.v.v stacktop.#" + f + "\n push.v local.#0\n push.i.e 0\n"
                                  " conv.i.v\n pop.v.v stacktop.#" + g + "\n push.v local.#0\n dup.v 0\n"
                                  " push.v stacktop.#" + f + "\n push.i.e 1\n add.i.v\n pop.v.v stacktop.#" + g +
                                      "\n push.v local.#0\n push.v stacktop.#" + f + "\n ret.v\n")
                   .Build());
    EXPECT_EQ(Outcome(false, {s, values[0]}), Outcome(true, {s, values[0]}));
    EXPECT_EQ(RunOnce(false, {s, values[0]}), "real 2.5");
    FreeAll(values);
    RValue_Free(&s);
}

// Nested arrays: local #0 = [0, 0, 0, 0], then local0[1][k] = argument 1 through pushac and
// popaf (the row made on the first write, grown, replaced in place), then local0[i][argument
// 0] read back through pushaf: values of every kind, rows and indices in range, past the end
// and negative, and pushaf and pushac on what is no array.
TEST_F(FastLoopFormsTest, NestedArraysThroughSlotReferences)
{
    const std::string make = " push.i.e 0\n conv.i.v\n push.i.e 3\n pop.v.v local.#0[]\n";
    auto write = [](const char* row, const char* k) {
        return std::string(" push.v argscope.#1\n push.v local.#0\n push.i.e ") + row + "\n pushac\n push.i.e " + k +
               "\n popaf\n";
    };
    for (const char* row : {"1", "2", "5", "-1"}) {
        Agree(make + write("1", "2") + write("1", "0") + write(row, "4") + write(row, "0") +
                  " push.v local.#0\n push.i.e " + row + "\n pushaf\n push.v argscope.#0\n conv.v.i\n pushaf\n ret.v\n",
              true);
    }
    // A plain element and a number taken as arrays.
    Agree(make + " push.v local.#0\n push.i.e 1\n pushaf\n push.i.e 0\n pushaf\n ret.v\n", false);
    Agree(make + " push.v local.#0\n push.i.e 1\n pushaf\n push.i.e 0\n pushac\n popz.v\n push.i.e 0\n conv.i.v\n ret.v\n",
          false);
    // The container an argument: a value of every kind, indexed.
    Agree(" push.v argscope.#0\n push.i.e 1\n pushaf\n ret.v\n", false);
    Agree(" push.v argscope.#1\n push.v argscope.#0\n push.i.e 1\n pushac\n push.i.e 0\n popaf\n push.i.e 0\n conv.i.v\n"
          " ret.v\n",
          false);
}

// local0[k] and local0[k - 1], k a local, its value (or that minus one) the index that pushaf,
// pushac or popaf takes at once: elements of every kind (local0 = [0, 0, argument 1]),
// indices from argument 0 of every kind (in range, past the end, negative, not whole, not
// real), and containers of every kind.
TEST_F(FastLoopFormsTest, IndicesFromLocalsTakenByPushaf)
{
    const std::string make = " push.v argscope.#1\n push.i.e 2\n pop.v.v local.#0[]\n push.v argscope.#0\n"
                             " pop.v.v local.#1\n";
    Agree(make + " push.v local.#0\n push.v local.#1\n conv.v.i\n pushaf\n ret.v\n");
    Agree(make + " push.v local.#0\n push.v local.#1\n push.i.e 1\n sub.i.v\n conv.v.i\n pushaf\n ret.v\n");
    Agree(make + " push.l.v local.#0\n push.l.v local.#1\n push.d 0.5\n add.d.v\n conv.v.i\n pushaf\n ret.v\n");
    Agree(" push.v argscope.#0\n pop.v.v local.#1\n push.v argscope.#1\n push.v local.#1\n conv.v.i\n pushaf\n"
          " ret.v\n");
    // local0[k][k - 1] = argument 1 through pushac and popaf, then read back (row 1 made first);
    // numbers that name rows and indices of a few elements (a row made for what is no number
    // may be as large as the number it is read as).
    Agree(" push.v argscope.#0\n pop.v.v local.#1\n push.i.e 0\n conv.i.v\n push.i.e 3\n pop.v.v local.#0[]\n"
          " push.v argscope.#1\n push.v local.#0\n push.i.e 1\n pushac\n push.i.e 2\n popaf\n"
          " push.v argscope.#1\n push.v local.#0\n push.v local.#1\n conv.v.i\n pushac\n"
          " push.v local.#1\n push.i.e 1\n sub.i.v\n conv.v.i\n popaf\n"
          " push.v local.#0\n push.v local.#1\n conv.v.i\n pushaf\n push.v local.#1\n push.i.e 1\n sub.i.v\n"
          " conv.v.i\n pushaf\n ret.v\n",
          true, KindsWithout([](const RValue& v) {
              uint32_t kind = RValue_Kind(v);
              return kind == VALUE_REAL ? !(std::fabs(v.real) < 100) : kind != VALUE_INT32 && kind != VALUE_BOOL;
          }));
}

// o.hp = o.hp + 1 and a read of o.hp, o an instance's id (argument 0): ids as reals, ones
// that name no instance, an object index, a deleted instance; values of every kind.
TEST_F(FastLoopFormsTest, FieldsOfAnotherInstanceByItsId)
{
    const std::string hp = std::to_string(Variable_FindOrAdd("hp_of_other"));
    const std::string program = " push.v argscope.#0\n pop.v.v local.#0\n"
                                " push.v local.#0\n push.v argscope.#1\n pop.v.v stacktop.#" + hp + "\n"
                                " push.v local.#0\n dup.v 0\n push.v stacktop.#" + hp + "\n push.i.e 1\n add.i.v\n"
                                " pop.v.v stacktop.#" + hp + "\n push.v local.#0\n push.v stacktop.#" + hp + "\n ret.v\n";
    SLoadedCode game;
    game.Load(TestGame().Script("run", ".args 2\n" + program).Build());
    auto* instance = new CInstance(0, 0, kInstanceIdBase + 41, 0, false);
    InstanceMap_Add(instance);
    std::vector<RValue> ids{RValue_MakeReal(kInstanceIdBase + 41), RValue_MakeReal(kInstanceIdBase + 41.4),
                            RValue_MakeReal(kInstanceIdBase + 42), RValue_MakeReal(0), RValue_MakeReal(-4)};
    std::vector<RValue> values = Kinds();
    for (const RValue& id : ids)
        for (const RValue& v : values)
            EXPECT_EQ(Outcome(false, {id, v}), Outcome(true, {id, v})) << Exactly(id) << " " << Exactly(v);
    instance->m_instanceFlags |= INSTF_DELETED;
    EXPECT_EQ(Outcome(false, {ids[0], values[0]}), Outcome(true, {ids[0], values[0]}));
    instance->m_instanceFlags &= ~INSTF_DELETED;

    // The ops keep the instance they found while it stays in the map: another instance under
    // the same id is the one read after the first leaves.
    EXPECT_EQ(RunOnce(false, {ids[0], RValue_MakeReal(5)}), "real 6");
    SLoadedCode again;
    again.Load(TestGame().Script("run", ".args 2\n push.v argscope.#0\n push.v stacktop.#" + hp + "\n ret.v\n").Build());
    RValue nine = RValue_MakeReal(9);
    EXPECT_EQ(RunOnce(false, {ids[0], nine}), "real 6");
    InstanceMap_Remove(instance);
    instance->Collect();
    auto* next = new CInstance(0, 0, kInstanceIdBase + 41, 0, false);
    InstanceMap_Add(next);
    Variable_SetValue(next, Variable_FindOrAdd("hp_of_other"), kWholeValueIndex, &nine);
    EXPECT_EQ(RunOnce(false, {ids[0], nine}), "real 9");
    InstanceMap_Remove(next);
    EXPECT_EQ(RunOnce(false, {ids[0], nine}), RunOnce(true, {ids[0], nine}));
    next->Collect();
    FreeAll(values);
}

} // namespace

namespace {

// Built-in variables of self that are floats of the instance, read and stored (pop.v.v,
// pop.v.i and pop.v.d) with the ops and with the handlers alike, for every pair of kinds: on
// an instance, then on a struct, which has no such variables of its own.
TEST_F(FastLoopFormsTest, FloatBuiltinsOfSelf)
{
    Variable_BuiltIn_Init();
    auto var = [](const char* name) { return "self.#" + std::to_string(Variable_BuiltIn_Find(name)); };
    const std::string x = var("x"), y = var("y"), h = var("hspeed");
    const std::string own = "self.#" + std::to_string(Variable_FindOrAdd("own_of_self"));
    // x = a; hspeed = x + b; y = 7; own = b; if (x > 3) y = y + 1; if (x <= 0.5) x = x + own;
    // y = y + 0.5; r = x + y + hspeed; x = 2.5; return r + x
    const std::string program =
        " push.v argscope.#0\n pop.v.v " + x + "\n push.v " + x + "\n push.v argscope.#1\n add.v.v\n pop.v.v " + h +
        "\n push.i.e 7\n pop.v.i " + y + "\n push.v argscope.#1\n pop.v.v " + own + "\n push.v " + x +
        "\n push.i.e 3\n set.i.v gt\n bf small\n push.v " + y + "\n push.i.e 1\n add.i.v\n pop.v.v " + y +
        "\nsmall:\n push.v " + x + "\n push.d 0.5\n set.d.v le\n bt large\n push.v " + x + "\n push.v " + own +
        "\n add.v.v\n pop.v.v " + x + "\nlarge:\n push.v " + y + "\n push.d 0.5\n add.d.v\n pop.v.v " + y +
        "\n push.v " + x + "\n push.v " + y + "\n add.v.v\n push.v " + h + "\n add.v.v\n push.d 2.5\n pop.v.d " + x +
        "\n push.v " + x + "\n add.v.v\n ret.v\n";
    SLoadedCode game;
    game.Load(TestGame().Script("run", ".args 2\n" + program).Build());
    auto* instance = new CInstance(0, 0, kInstanceIdBase + 43, 0, false);
    auto outcome = [&](bool handlersOnly, const RValue& a, const RValue& b, KVObjectBase* self) {
        instance->SetPosition(1, 2);
        instance->SetHSpeed(3);
        std::string text = Outcome(handlersOnly, {a, b}, self);
        char state[96];
        std::snprintf(state, sizeof state, "; x %.9g y %.9g hspeed %.9g speed %.9g", instance->m_x,
                      instance->m_y, instance->m_hspeed, instance->m_speed);
        return text + state;
    };
    std::vector<RValue> values = Kinds();
    for (const RValue& a : values)
        for (const RValue& b : values)
            EXPECT_EQ(outcome(false, a, b, instance), outcome(true, a, b, instance))
                << Exactly(a) << " and " << Exactly(b);
    KVObjectBase* object = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    for (const RValue& a : values)
        EXPECT_EQ(outcome(false, a, values[0], object), outcome(true, a, values[0], object)) << Exactly(a);
    object->Collect();
    instance->Collect();
    FreeAll(values);
    Variable_BuiltIn_Free();
}

} // namespace

namespace {

// Reads of self's variables on objects taking turns as self: the slot one object keeps a
// variable in may hold another variable, or nothing, in the next one's map.
TEST_F(FastLoopTest, SelfReadsOnObjectsThatTakeTurns)
{
    const std::string p = std::to_string(Variable_FindOrAdd("turn_p")),
                      q = std::to_string(Variable_FindOrAdd("turn_q"));
    // return self.p * 10 + self.q
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("run", " push.v self.#" + p + "\n push.i.e 10\n mul.i.v\n push.v self.#" + q +
                                     "\n add.v.v\n ret.v\n")
                  .Build());
    KVObjectBase* first = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    first->AddReal("turn_p", 1, RVF_DEFAULT);
    first->AddReal("turn_q", 2, RVF_DEFAULT);
    KVObjectBase* second = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    for (int i = 0; i < 12; ++i)
        second->AddReal(("turn_filler" + std::to_string(i)).c_str(), 100 + i, RVF_DEFAULT);
    second->AddReal("turn_q", 4, RVF_DEFAULT);
    second->AddReal("turn_p", 3, RVF_DEFAULT);
    // One without p, holding in p's slot of a small map a variable whose id is p's plus a
    // multiple of 8.
    std::string collider;
    for (int i = 0; collider.empty() && i < 64; ++i)
        if ((Variable_FindOrAdd(("turn_collider" + std::to_string(i)).c_str()) - std::stoi(p)) % 8 == 0)
            collider = "turn_collider" + std::to_string(i);
    ASSERT_FALSE(collider.empty());
    KVObjectBase* without = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    without->AddReal(collider.c_str(), 6, RVF_DEFAULT);
    without->AddReal("turn_q", 5, RVF_DEFAULT);
    const std::pair<KVObjectBase*, const char*> turns[] = {
        {first, "real 12"}, {second, "real 34"}, {first, "real 12"}, {without, nullptr}, {second, "real 34"}};
    for (auto [self, expected] : turns) {
        std::string fast = RunOnce(false, {}, self);
        EXPECT_EQ(fast, RunOnce(true, {}, self));
        if (expected) {
            EXPECT_EQ(fast, expected);
        }
    }
    for (KVObjectBase* object : {first, second, without})
        object->Collect();
}

} // namespace
