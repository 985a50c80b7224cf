// Combined handlers: every program runs in the fast loop (where the preparation combines
// runs of instructions) and in the debug loop (one plain handler per instruction); both must
// give the same result, or the same error.
#include "vm/combined_instructions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "code_chunks.h"
#include "collect_at_exit.h"
#include "gamewriter/game_writer.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "vm/variable_builtin.h"
#include "vm/variable_ids.h"
#include "vm/variable_instructions.h"
#include "vm/vm_error.h"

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

class CombinedInstructionsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_VMUseDebugLoop = false;
        EXPECT_EQ(g_VMCurrentContext, nullptr);
    }

    // Script 0's result with the given arguments and a fresh two-slot locals object, or
    // "error: " and the message.
    std::string RunOnce(bool debugLoop, const std::vector<RValue>& args, KVObjectBase* self = nullptr)
    {
        g_VMUseDebugLoop = debugLoop;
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
            outcome = Describe(result);
        } catch (const KVVXLException& e) {
            outcome = std::string("error: ") + e.Message();
        }
        RValue_Free(&result);
        for (RValue& c : copies)
            RValue_Free(&c);
        locals->Collect();
        g_VMUseDebugLoop = false;
        return outcome;
    }

    // Runs the program in both loops and returns the fast loop's outcome after checking that
    // the debug loop agrees.
    std::string Run(const std::string& program, const std::vector<RValue>& args = {}, KVObjectBase* self = nullptr)
    {
        SLoadedCode game;
        game.Load(TestGame().Script("run", program).Build());
        std::string fast = RunOnce(false, args, self);
        std::string plain = RunOnce(true, args, self);
        EXPECT_EQ(fast, plain) << program;
        return fast;
    }
};

TEST_F(CombinedInstructionsTest, LoopsOnLocalsAndArgumentsCountAsThePlainHandlersDo)
{
    // var x = 0; while (x < 1000) x = x + 1; return x
    EXPECT_EQ(Run(" push.i.e 0\n conv.i.v\n pop.v.v local.#0\n"
                  "loop:\n push.l.v local.#0\n push.i.e 1\n add.i.v\n pop.v.v local.#0\n"
                  " push.l.v local.#0\n push.i 1000\n set.i.v lt\n bt loop\n push.l.v local.#0\n ret.v\n"),
              "real 1000");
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

TEST_F(CombinedInstructionsTest, CompareAndBranchMatchesSetForEveryKindAndConstantForm)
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

TEST_F(CombinedInstructionsTest, StoresIntoSlotsHoldingReferencesAndUnsetReadsUseThePlainHandlers)
{
    // local 1 holds a string when x + 1 is stored over it: released, not leaked.
    EXPECT_EQ(Run(" push.i.e 4\n conv.i.v\n pop.v.v local.#0\n push.s \"text\"\n pop.v.s local.#1\n"
                  " push.l.v local.#0\n push.i.e 1\n add.i.v\n pop.v.v local.#1\n push.l.v local.#1\n ret.v\n"),
              "real 5");
    // Reading a local never written raises the push's own error.
    std::string error = Run(" push.l.v local.#1\n push.i.e 1\n add.i.v\n ret.v\n");
    EXPECT_NE(error.find("not set before reading it"), std::string::npos) << error;
    // A missing argument reads as undefined, which the typed add rejects as usual.
    error = Run(".args 1\n push.v argscope.#3\n push.i.e 1\n add.i.v\n ret.v\n", {RValue_MakeReal(1)});
    EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
}

TEST_F(CombinedInstructionsTest, BranchIntoTheMiddleOfARunAndReturnsFromCalledScripts)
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
                      .Script("caller", ".args 1\n push.v argscope.#0\n push.i.e 1\n add.i.v\n call.i #100001 1\n"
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

TEST_F(CombinedInstructionsTest, OnlyTheHeadOfARunGetsTheCombinedHandler)
{
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("run", ".args 1\n push.v argscope.#0\n push.i.e 1\n add.i.v\n pop.v.v argscope.#0\n"
                                 " push.v argscope.#0\n ret.v\n")
                  .Build());
    VMBuffer* buffer = Script_Get(0)->GetCode()->m_buffer;
    buffer->Prepare();
    EXPECT_NE(buffer->m_handlers[0], &DoPush);
    EXPECT_EQ(buffer->m_handlers[1], &DoPushI);
    EXPECT_EQ(buffer->m_handlers[3], &DoPop);
    EXPECT_NE(buffer->m_handlers[4], &DoPush);
    EXPECT_EQ(buffer->m_handlers[5], &DoRet);
    EXPECT_EQ(RunOnce(false, {RValue_MakeReal(1)}), "real 2");
}

} // namespace

// Runs that start at push.v of a local or of self, and runs that operate on two variables
// ("x = x + dx"), in both loops: reals take the combined handler, anything else (an int32,
// a string, a missing self variable) the plain handlers, with the same outcome.
TEST_F(CombinedInstructionsTest, LocalAndSelfReadsAndTwoVariableRuns)
{
    const std::string x = std::to_string(Variable_FindOrAdd("cx")), dx = std::to_string(Variable_FindOrAdd("cdx"));
    // local 0 = argument0; local 1 = argument1; until local 0 >= 100: local 0 = (local 0 + local 1)
    // * local 1 - 1; return local 0 + local 1
    const std::string locals = ".args 2\n push.v argscope.#0\n pop.v.v local.#0\n push.v argscope.#1\n pop.v.v local.#1\n"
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
    const std::string self = " push.v self.#" + x + "\n push.v self.#" + dx + "\n add.v.v\n pop.v.v self.#" + x +
                             "\n push.v self.#" + x + "\n push.i.e 2\n mul.i.v\n pop.v.v self.#" + x +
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

// fib through argument0 (the argument target) in both loops: the reads head combined runs
// (compare, subtract and call); a string argument takes the plain handlers and their error.
TEST_F(CombinedInstructionsTest, ArgumentReadsHeadRuns)
{
    Variable_BuiltIn_Init();
    const std::string a0 = "argument.#" + std::to_string(Variable_BuiltIn_Find("argument0"));
    const std::string fib = ".args 1\n push.v " + a0 + "\n push.i.e 2\n set.i.v lt\n bf recurse\n push.v " + a0 +
                            "\n ret.v\nrecurse:\n push.v " + a0 + "\n push.i.e 1\n sub.i.v\n call.i #100000 1\n"
                            " push.v " + a0 + "\n push.i.e 2\n sub.i.v\n call.i #100000 1\n add.v.v\n ret.v\n";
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
TEST_F(CombinedInstructionsTest, GlobalRunsKeepTheCellFlags)
{
    KVObjectBase* global = KVObject_Alloc(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
    Variable_SetGlobalObject(global);
    const std::string g = "#" + std::to_string(Variable_FindOrAdd("cg")), d = "#" + std::to_string(Variable_FindOrAdd("cd"));
    // repeat: cg = cg + 1; cg = cg + cd; until cg >= 50; return cg
    const std::string program = "loop:\n push.g.v global." + g + "\n push.i.e 1\n add.i.v\n pop.v.v global." + g +
                                "\n push.g.v global." + g + "\n push.g.v global." + d + "\n add.v.v\n pop.v.v global." + g +
                                "\n push.g.v global." + g + "\n push.i 50\n set.i.v lt\n bt loop\n push.g.v global." + g +
                                "\n ret.v\n";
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
