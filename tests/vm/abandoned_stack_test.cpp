// Values an error leaves on the operand stack: an instruction that raises with strings lower
// on the stack (in its own frame, in the frames of the scripts that called it, or above a
// try block that catches the error) leaves none of them held, in both loops.
#include "vm/abandoned_stack.h"

#include <gtest/gtest.h>

#include <string>

#include "code_chunks.h"
#include "collect_at_exit.h"
#include "gamewriter/game_writer.h"
#include "label_offsets.h"
#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/script.h"
#include "vm/script_exceptions.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"

namespace {

class AbandonedStackTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Function_FreeTable();
        Function_Add("@@try_hook@@", F_TryHook, 2);         // 0
        Function_Add("@@try_unhook@@", F_TryUnhook, 0);     // 1
        Function_Add("@@finish_catch@@", F_FinishCatch, 0); // 2
        Function_Add("raise", F_Raise, 0);                  // 3
    }
    static void F_Raise(RValue&, CInstance*, CInstance*, int, RValue*) { KVError("raised by a built-in"); }
    void TearDown() override
    {
        Function_FreeTable();
        g_VMUseDebugLoop = false;
        EXPECT_EQ(g_VMCurrentContext, nullptr);
    }

    // Runs script 0 with the text as its argument in one loop; the error it raised, if any.
    std::string RunWith(RefString* text, bool debugLoop)
    {
        text->IncRef();
        RValue arg = RValue_MakeUndefined();
        arg.str = text;
        arg.flags = 0;
        arg.kind = VALUE_STRING;
        KVObjectBase* locals = VM_CreateLocals(2);
        RValue result = RValue_MakeUndefined();
        std::string error;
        g_VMUseDebugLoop = debugLoop;
        try {
            VM_ExecuteCode(Script_Get(0)->GetCode(), nullptr, nullptr, &result, locals, 1, &arg);
        } catch (const KVVXLException& e) {
            error = e.Message();
        }
        g_VMUseDebugLoop = false;
        RValue_Free(&arg);
        RValue_Free(&result);
        locals->Collect();
        return error;
    }
};

} // namespace

TEST_F(AbandonedStackTest, AnErrorReleasesTheStringsLowerOnTheStack)
{
    const struct
    {
        const char* what;
        const char* main;
        const char* callee;
        const char* error; // part of the message; "" when the error is caught
    } kCases[] = {
        {"below the raising instruction",
         ".args 1\n push.v argscope.#0\n push.v argscope.#0\n push.l.v local.#1\n add.v.v\n add.v.v\n "
         "ret.v\n",
         "", "not set before reading it"},
        {"below an operator whose operand raises",
         ".args 1\n push.v argscope.#0\n push.s \"made\"\n push.v argscope.#0\n push.i.e 1\n sub.i.v\n "
         "popz.v\n"
         " popz.s\n ret.v\n",
         "", "unable to convert string"},
        {"in the called script and its caller",
         ".args 1\n push.v argscope.#0\n push.v argscope.#0\n call.i #100001 1\n add.v.v\n ret.v\n",
         ".args 1\n push.v argscope.#0\n push.v argscope.#0\n push.l.v local.#1\n add.v.v\n add.v.v\n "
         "ret.v\n",
         "not set before reading it"},
        {"below a built-in that raises",
         ".args 1\n push.v argscope.#0\n push.v argscope.#0\n call.i #3 0\n add.v.v\n add.v.v\n ret.v\n", "",
         "raised by a built-in"},
        {"above the try block that catches the error",
         ".args 1\n push.i -1\n conv.i.v\n push.i @catch@\n conv.i.v\n call.i #0 2\n popz.v\n"
         " push.v argscope.#0\n push.v argscope.#0\n call.i #100001 1\n push.i 1\n push.i 0\n div.i.i\n "
         "popz.i\n"
         " popz.v\n popz.v\n exit.i\n"
         "catch:\n call.i #1 0\n popz.v\n popz.v\n call.i #2 0\n popz.v\n exit.i\n",
         ".args 1\n push.v argscope.#0\n ret.v\n", ""},
        {"above the try block, thrown in a called script",
         ".args 1\n push.i -1\n conv.i.v\n push.i @catch@\n conv.i.v\n call.i #0 2\n popz.v\n"
         " push.v argscope.#0\n push.v argscope.#0\n call.i #100001 1\n add.v.v\n popz.v\n exit.i\n"
         "catch:\n call.i #1 0\n popz.v\n popz.v\n call.i #2 0\n popz.v\n exit.i\n",
         ".args 1\n push.v argscope.#0\n push.v argscope.#0\n push.i 1\n push.i 0\n div.i.i\n popz.i\n"
         " add.v.v\n ret.v\n",
         ""},
    };
    for (const auto& c : kCases) {
        SLoadedCode game;
        TestGame built;
        built.Script("main", WithOffsets(c.main));
        if (*c.callee) built.Script("callee", c.callee);
        game.Load(built.Build());
        RefString* text = RefString_Create("held");
        for (bool debugLoop : {false, true}) {
            std::string error = RunWith(text, debugLoop);
            const char* loop = debugLoop ? " (debug loop)" : " (fast loop)";
            if (*c.error)
                EXPECT_NE(error.find(c.error), std::string::npos) << c.what << loop << ": " << error;
            else
                EXPECT_EQ(error, "") << c.what << loop;
            EXPECT_EQ(text->m_refCount, 1) << c.what << loop;
        }
        text->DecRef();
    }
}

// A game that catches an error again and again: what each caught error made (its exception
// struct and texts, the strings left on the stack) goes, and the memory in use stays flat.
TEST_F(AbandonedStackTest, ManyCaughtErrorsLeaveTheMemoryInUseFlat)
{
    // for (i = 0; i < count; i++) try { s = text + text; raise(); } catch (e) {}
    const char* main = ".args 1\n push.i 0\n pop.v.i local.#0\n"
                       "loop:\n push.v local.#0\n push.v argscope.#0\n set.v.v lt\n bf done\n"
                       " push.i -1\n conv.i.v\n push.i @catch@\n conv.i.v\n call.i #0 2\n popz.v\n"
                       " push.s \"some\"\n conv.s.v\n push.s \"text\"\n conv.s.v\n add.v.v\n call.i #3 0\n"
                       " add.v.v\n popz.v\n call.i #1 0\n popz.v\n b next\n"
                       "catch:\n call.i #1 0\n popz.v\n popz.v\n call.i #2 0\n popz.v\n"
                       "next:\n push.v local.#0\n push.i 1\n add.i.v\n pop.v.v local.#0\n b loop\n"
                       "done:\n exit.i\n";
    SLoadedCode game;
    game.Load(TestGame().Script("main", WithOffsets(main)).Build());
    auto run = [](double count) {
        KVObjectBase* locals = VM_CreateLocals(2);
        RValue arg = RValue_MakeReal(count);
        RValue result = RValue_MakeUndefined();
        VM_ExecuteCode(Script_Get(0)->GetCode(), nullptr, nullptr, &result, locals, 1, &arg);
        RValue_Free(&result);
        locals->Collect();
        GC_CollectAll();
    };
    // In batches, each followed by a collection, as a game's frames are.
    run(1000);
    const int64_t before = MemoryManager::GetStats().bytesInUse;
    for (int batch = 0; batch < 100; ++batch)
        run(1000);
    EXPECT_LT(MemoryManager::GetStats().bytesInUse - before, 64 * 1024);
}
