// With-blocks over instances, structs and special targets; calls of method values and
// numbers (call.v); the script call whose id is its first argument; and what a built-in that
// raises leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "code_chunks.h"
#include "collect_at_exit.h"
#include "gamewriter/game_writer.h"
#include "../runtime/game_fixture.h"
#include "room/instance.h"
#include "room/with_iterator.h"
#include "runtime/game_step.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

using SVisit = std::pair<CInstance*, CInstance*>; // (self, other) as a built-in saw them
// Built-ins are plain function pointers with no place for user data, so the visits land in this
// file-level list. A test that runs code several times has to clear it between runs, as SetUp does
// before each test.
std::vector<SVisit> g_Visits;

// Built-in 0: records self and other.
void F_Visit(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    g_Visits.emplace_back(self, other);
}

// Built-in 1: its first argument plus 100.
void F_Plus100(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Reads the real field directly, so the argument must already be a real: 5 gives 105. The -1
    // tells a call that lost its argument apart from a correct one.
    result = RValue_MakeReal(argc > 0 ? args[0].real + 100 : -1);
}

// Built-in 2: raises.
void F_Raise(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // RunForError picks this text up as the message of a KVVXLException, so tests compare against
    // the exact string.
    KVError("raised by a built-in");
}

// Fixture that gives every test the same three built-ins, a running self and other, and an entered
// room. The bytecode names built-ins by number (call.i #0, #1, #2), so the order of the
// Function_Add calls in SetUp is part of what the scripts depend on.
class CallInstructionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_Visits.clear();
        // Emptied first so that the next three functions get ids 0, 1 and 2 whatever an earlier
        // test registered.
        Function_FreeTable();
        Function_Add("visit", F_Visit, 0);     // id 0
        Function_Add("plus100", F_Plus100, 1); // id 1
        Function_Add("raise", F_Raise, 0);     // id 2
        // Object index -1 keeps self and other from matching any object a with-block names. Tests
        // that call SetActive leave them out too, so a visit to one of them inside a block over
        // all would show up as an extra entry.
        m_self = MakeInstance(-1);
        m_other = MakeInstance(-1);
        m_room.Enter();
    }

    // Undoes SetUp and whatever the test queued. The two pointer lists go before the instances,
    // because tests put raw instance pointers into them.
    void TearDown() override
    {
        Function_FreeTable();
        PtrList_Free(&g_ChangedObjectList);
        PtrList_Free(&g_ActivationChangeList);
        m_instances.Clear();
        Object_FreeAll();
        GameFile_FreeImage();
        // Holds after tests that raised as well: an exception thrown out of the VM must still put
        // the current context back to null, or the next run would start nested in a dead one.
        EXPECT_EQ(g_VMCurrentContext, nullptr);
    }

    CInstance* MakeInstance(int32_t object, uint32_t flags = 0, bool listed = true)
    {
        return m_instances.Make(object, flags, listed);
    }

    // Runs a script by its position in the load order, counted from 0; inside bytecode and method
    // values the same script is kScriptIdBase plus that position. The arguments become argument0,
    // argument1 and so on.
    RValue Run(int32_t script, std::vector<RValue> args = {})
    {
        RValue result = RValue_MakeUndefined();
        VM_ExecuteCode(Script_Get(script)->GetCode(), m_self, m_other, &result, nullptr, int32_t(args.size()),
                       args.data());
        // The vector holds this call's own RValues, so they are released here once the code is
        // done with them. Tests hand the same struct or method to several runs and rely on the
        // object outliving this release.
        for (RValue& a : args)
            RValue_Free(&a);
        return result;
    }

    // Runs and returns the message of the error it raises ("" when none).
    std::string RunForError(int32_t script, std::vector<RValue> args = {})
    {
        try {
            // The result is dropped, since only the error matters here. An expected message of ""
            // therefore means that the script ran without throwing.
            Run(script, std::move(args));
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "";
    }

    // A fresh empty struct. Tests cast its object pointer to CInstance* to compare it with a
    // visit, because the VM passes a struct through the same self parameter as an instance.
    static RValue MakeStruct()
    {
        RValue v = RValue_MakeUndefined();
        Struct_Create(&v);
        return v;
    }

    // Declared first, so destroyed last: its destructor frees the scripts and takes the code and
    // string tables away from the VM, and TearDown has run by then.
    SLoadedCode m_game;
    CTestRoom m_room;
    CTestInstances m_instances;
    // Self and other of the code that Run starts. m_instances owns them and TearDown clears it, so
    // SetUp makes new ones for each test.
    CInstance* m_self = nullptr;
    CInstance* m_other = nullptr;
};

// with (argument0) { visit() } visit()
const char* const kWithArgument = " push.v argscope.#0\n push.i.e -9\n pushenv end\n"
                                  "body:\n call.i #0 0\n popz.v\n"
                                  "end:\n popenv body\n call.i #0 0\n popz.v\n";

// The same loop with the fixed target -3, all. The call after popenv lies outside the block, so
// every run ends with one more visit that shows whether self and other came back.
const char* const kWithAll = " push.i.e -3\n pushenv end\n"
                             "body:\n call.i #0 0\n popz.v\n"
                             "end:\n popenv body\n call.i #0 0\n popz.v\n";

} // namespace

// Checks which instances a with (all) reaches and in what order, for rooms with three, two, one
// and no live instances.
TEST_F(CallInstructionsTest, WithAllVisitsLiveInstancesInTheirOrder)
{
    m_game.Load(TestGame().Script("with_all", kWithAll).Build());
    CInstance* a = MakeInstance(0);
    CInstance* b = MakeInstance(0);
    CInstance* c = MakeInstance(0);
    CInstance* dead = MakeInstance(0);
    // Assigned rather than or-ed in, so deleted is the only flag this instance has.
    dead->m_instanceFlags = INSTF_DELETED;
    struct SCase
    {
        std::vector<CInstance*> room;
        std::vector<CInstance*> visited;
    };
    // The order follows the number of live instances, not the length of the list: {a, dead, b} has
    // three entries but two live ones, so it is visited as a, b and not backwards.
    const SCase cases[] = {
        {{a, b, c, dead}, {c, b, a}}, // three or more: the last, then back to the first
        {{a, dead, b}, {a, b}},       // two: in room order
        {{dead, a}, {a}},
        {{dead}, {}},
    };
    for (const SCase& k : cases) {
        g_Visits.clear();
        m_room.SetActive(k.room);
        Run(0);
        // The extra one is the visit after the block. This is an ASSERT because the loop below
        // indexes g_Visits and would read past its end if visits were missing.
        ASSERT_EQ(g_Visits.size(), k.visited.size() + 1) << "instances: " << k.room.size();
        for (size_t i = 0; i < k.visited.size(); ++i) {
            EXPECT_EQ(g_Visits[i].first, k.visited[i]) << "visit " << i;
            EXPECT_EQ(g_Visits[i].second, m_self) << "visit " << i;
        }
        EXPECT_EQ(g_Visits.back(), SVisit(m_self, m_other)) << "self and other after the block";
    }
}

// A with-block over an object must also reach instances of its child objects, and instances that
// are still queued and not yet in the active list, without visiting any of them twice.
TEST_F(CallInstructionsTest, WithObjectVisitsDescendantsAndPendingInstancesOnce)
{
    const std::vector<uint8_t> game = TestGame()
                                          .Script("with_arg", kWithArgument)
                                          .Object("o_base")
                                          .Object("o_child", {}, {.parent = "o_base"})
                                          .Object("o_other")
                                          .Build();
    m_game.Load(game);
    // Load handles only the code, string and script chunks. The objects have to be loaded
    // separately, or o_child would not be known as a descendant of o_base.
    ASSERT_TRUE(TestGame_LoadObjects(game));
    CInstance* a = MakeInstance(0);
    CInstance* unrelated = MakeInstance(2);
    CInstance* child = MakeInstance(1);
    // Changed to o_child this step, and activated this step too: in both queued lists.
    CInstance* pending = MakeInstance(1, INSTF_IN_DEACTIVATED_LIST, false);
    // Queued like the one above but of o_other, so it shows that the queued lists are filtered by
    // object too.
    CInstance* pendingUnrelated = MakeInstance(2, INSTF_IN_DEACTIVATED_LIST, false);
    m_room.SetActive({a, unrelated, child});
    PtrList_AddUnique(&g_ChangedObjectList, pending);
    PtrList_AddUnique(&g_ActivationChangeList, pendingUnrelated);
    PtrList_AddUnique(&g_ActivationChangeList, pending);
    Run(0, {RValue_MakeReal(0)});
    // The matches are a and child from the active list, then pending. That makes three, so they
    // are visited from the last to the first, and pending appears once although it is in both
    // lists.
    const std::vector<SVisit> want = {{pending, m_self}, {child, m_self}, {a, m_self}, {m_self, m_other}};
    EXPECT_EQ(g_Visits, want);

    g_Visits.clear();
    Run(0, {RValue_MakeReal(7)}); // no such object: the block is skipped
    const std::vector<SVisit> after = {{m_self, m_other}};
    EXPECT_EQ(g_Visits, after);
}

// One script, with its target passed as a value: the special negative numbers, instance ids in
// several number kinds, undefined and a struct.
TEST_F(CallInstructionsTest, WithTargetsNamedByAValue)
{
    m_game.Load(TestGame().Script("with_arg", kWithArgument).Build());
    CInstance* live = MakeInstance(0);
    CInstance* gone = MakeInstance(0);
    gone->m_instanceFlags = INSTF_PENDING_DESTROY;
    RValue structValue = MakeStruct();
    auto* structSelf = reinterpret_cast<CInstance*>(structValue.obj);
    struct SCase
    {
        const char* name;
        RValue target;
        std::vector<SVisit> block; // the visits inside the block
    };
    // Inside a block, other is the self of the code around it, so with (self) gives m_self twice
    // and with (other) swaps the pair. Targets that name nothing usable skip the block without an
    // error.
    const SCase cases[] = {
        {"self", RValue_MakeReal(-1), {{m_self, m_self}}},
        {"other", RValue_MakeInt32(-2), {{m_other, m_self}}},
        {"noone", RValue_MakeReal(-4), {}},
        {"live instance id", RValue_MakeReal(live->m_id), {{live, m_self}}},
        {"destroyed instance id", RValue_MakeInt64(gone->m_id), {}},
        {"unknown instance id", RValue_MakeReal(100999), {}},
        {"undefined", RValue_MakeUndefined(), {}},
        {"struct", structValue, {{structSelf, m_self}}},
    };
    for (const SCase& k : cases) {
        g_Visits.clear();
        Run(0, {k.target});
        std::vector<SVisit> want = k.block;
        // The visit after the block is expected in every case, also when the block was skipped.
        want.emplace_back(m_self, m_other);
        EXPECT_EQ(g_Visits, want) << k.name;
    }
}

// The object form of pushenv takes its target straight from the stack, without the -9 marker that
// kWithArgument pushes. It accepts a struct and raises on a plain number; local, global and null
// are refused by the ordinary form.
TEST_F(CallInstructionsTest, WithObjectFormAndRefusedTargets)
{
    m_game.Load(TestGame()
                    .Script("with_object", " push.v argscope.#0\n pushenv object end\n"
                                           "body:\n call.i #0 0\n popz.v\n"
                                           "end:\n popenv body\n call.i #0 0\n popz.v\n")
                    .Script("with_local", " push.i.e -7\n pushenv end\nend:\n popenv end\n")
                    .Script("with_global", " push.i.e -5\n pushenv end\nend:\n popenv end\n")
                    .Script("with_arg", kWithArgument)
                    .Build());
    RValue structValue = MakeStruct();
    auto* structSelf = reinterpret_cast<CInstance*>(structValue.obj);
    Run(0, {structValue});
    const std::vector<SVisit> want = {{structSelf, m_self}, {m_self, m_other}};
    EXPECT_EQ(g_Visits, want);

    EXPECT_EQ(RunForError(0, {RValue_MakeReal(3)}), "FOo");
    // Scripts 1 and 2 are with_local (-7) and with_global (-5). Both raise at pushenv, so their
    // empty bodies never matter.
    EXPECT_EQ(RunForError(1), "Cannot use local in with statement");
    EXPECT_EQ(RunForError(2), "Cannot use global in with statement");
    RValue null = RValue_MakeUndefined();
    // Only the kind is changed, which is enough to make a null. Null raises, whereas undefined as
    // a target merely skips the block.
    null.kind = VALUE_NULL;
    EXPECT_EQ(RunForError(3, {null}), "invalid with reference");
}

// A break leaves through "popenv exit", which must drop the remaining instances and restore self
// and other before the branch to the code after the block.
TEST_F(CallInstructionsTest, LeavingAWithBlockEarlyRestoresSelfAndOther)
{
    // with (all) { visit(); break } visit()
    m_game.Load(TestGame()
                    .Script("break_out", " push.i.e -3\n pushenv end\n"
                                         "body:\n call.i #0 0\n popz.v\n popenv exit\n b after\n"
                                         "end:\n popenv body\n"
                                         "after:\n call.i #0 0\n popz.v\n")
                    .Build());
    CInstance* a = MakeInstance(0);
    CInstance* b = MakeInstance(0);
    CInstance* c = MakeInstance(0);
    // The VM has two interpreter loops, chosen by this global, and both have to unwind the block
    // in the same way.
    for (bool debugLoop : {false, true}) {
        g_VMUseDebugLoop = debugLoop;
        for (const std::vector<CInstance*>& room : {std::vector<CInstance*>{a, b, c}, {a, b}, {a}}) {
            g_Visits.clear();
            m_room.SetActive(room);
            Run(0);
            // Only the first visited instance appears: c for {a, b, c}, because three are walked
            // from the end, and a for the two shorter rooms.
            const std::vector<SVisit> want = {{room.size() >= 3 ? room.back() : room.front(), m_self},
                                              {m_self, m_other}};
            EXPECT_EQ(g_Visits, want) << "instances: " << room.size() << (debugLoop ? ", debug loop" : "");
        }
    }
    // The flag is global and would otherwise leave later tests running in the debug loop.
    g_VMUseDebugLoop = false;
}

// The stack for call.v is built as arguments, then the self value, then the target on top; the
// count after call.v covers the arguments alone.
TEST_F(CallInstructionsTest, CallvOfANumberNeedsABuiltinOrAnExistingScript)
{
    // callv(argument0)(5) with self as the self value
    m_game.Load(TestGame()
                    .Script("callv", " push.d 5\n conv.d.v\n push.i.e -1\n conv.i.v\n push.v argscope.#0\n"
                                     " call.v 1\n ret.v\n")
                    .Script("echo", ".args 1\n push.v argscope.#0\n ret.v\n")
                    .Build());
    RValue r = Run(0, {RValue_MakeReal(1)});
    EXPECT_EQ(r.real, 105.0); // the built-in plus100
    r = Run(0, {RValue_MakeInt32(kScriptIdBase + 1)});
    EXPECT_EQ(r.real, 5.0); // the script echo
    // Each number sits just outside a valid range: 3 follows the built-ins 0 to 2, and
    // kScriptIdBase + 2 follows the two loaded scripts. 499999 is a special id for call.i but gets
    // no such treatment here.
    for (int32_t bad : {-1, 3, 99999, kScriptIdBase + 2, 499999})
        EXPECT_EQ(RunForError(0, {RValue_MakeReal(bad)}),
                  "attempting to call invalid function with script index " + std::to_string(bad));
    // Undefined is neither a number nor a method, so it fails earlier and with a different
    // message.
    EXPECT_EQ(RunForError(0, {RValue_MakeUndefined()}), "Invalid callv target #2");
}

// Shows which self a method runs on when it is called with a self value, without a usable one, and
// with a self bound to it.
TEST_F(CallInstructionsTest, CallvOfAMethodRunsOnItsBoundSelfOrTheGivenSelf)
{
    // callv(argument0) with argument1 as the self value; the script reports its self.
    m_game.Load(TestGame()
                    .Script("callv", " push.v argscope.#1\n push.v argscope.#0\n call.v 0\n popz.v\n")
                    .Script("who", " call.i #0 0\n popz.v\n")
                    .Build());
    RValue method = RValue_MakeUndefined();
    ASSERT_TRUE(Method_FromFunctionId(&method, kScriptIdBase + 1));
    CInstance* target = MakeInstance(0);
    m_room.SetActive({target});

    Run(0, {method, RValue_MakeReal(target->m_id)}); // self named by an instance id
    Run(0, {method, RValue_MakeUndefined()});        // no usable self value: the running self
    RValue bound = MakeStruct();
    // Set directly on the method object, so the same method goes from unbound to bound between two
    // runs.
    static_cast<CScriptRef*>(method.obj)->m_boundSelf = bound;
    Run(0, {method, RValue_MakeReal(target->m_id)}); // a bound self wins
    // Other stays m_other in all three calls: choosing a new self for a method does not turn the
    // caller's self into its other, as a with-block does.
    const std::vector<SVisit> want = {
        {target, m_other}, {m_self, m_other}, {reinterpret_cast<CInstance*>(bound.obj), m_other}};
    EXPECT_EQ(g_Visits, want);
}

// Subtraction makes the order visible: bound 12 and passed 5 give 7, while the opposite order
// would give -7.
TEST_F(CallInstructionsTest, CallvOfABoundMethodPutsItsBoundArgumentsFirst)
{
    // callv(argument0)(5): the script answers its first argument minus its second.
    m_game.Load(
        TestGame()
            .Script("callv", " push.d 5\n conv.d.v\n push.i.e -1\n conv.i.v\n push.v argscope.#0\n"
                             " call.v 1\n ret.v\n")
            .Script("difference", ".args 2\n push.v argscope.#0\n push.v argscope.#1\n sub.v.v\n ret.v\n")
            .Build());
    RValue method = RValue_MakeUndefined();
    ASSERT_TRUE(Method_FromFunctionId(&method, kScriptIdBase + 1));
    auto* ref = static_cast<CScriptRef*>(method.obj);
    ref->m_boundSelf = MakeStruct();
    auto* list = new RefDynamicArrayOfRValue();
    list->Resize(1);
    *list->Element(0) = RValue_MakeReal(12);
    RValue bound = RValue_MakeArray(list);
    // The call finds the bound arguments by this exact member name. The local array value is freed
    // right after, so from then on the method's member keeps the list alive.
    ref->AddRValue("[[BoundArgs]]", &bound, RVF_DEFAULT);
    RValue_Free(&bound);
    EXPECT_EQ(Run(0, {method}).real, 7.0); // difference(12, 5)
}

TEST_F(CallInstructionsTest, BoundCallsWithManyArgumentsGrowTheStackFirst)
{
    // Thousands of bound arguments, and a script padding the call out to 6000 parameters:
    // both land past the first stack block.
    m_game.Load(
        TestGame()
            .Script("callv", " push.d 5\n conv.d.v\n push.i.e -1\n conv.i.v\n push.v argscope.#0\n"
                             " call.v 1\n ret.v\n")
            .Script("wide", ".args 6000\n push.v argscope.#255\n push.v argscope.#200\n add.v.v\n ret.v\n")
            .Build());
    // One count on each side of the 6000 parameters: 3000 bound plus 1 passed leaves 2999 to pad,
    // while 20000 bound plus 1 passed is more than the script declares.
    for (int32_t count : {3000, 20000}) {
        RValue method = RValue_MakeUndefined();
        ASSERT_TRUE(Method_FromFunctionId(&method, kScriptIdBase + 1));
        auto* ref = static_cast<CScriptRef*>(method.obj);
        ref->m_boundSelf = MakeStruct();
        auto* list = new RefDynamicArrayOfRValue();
        list->Resize(count);
        // Each element holds its own index, so arguments 255 and 200 must add up to 455 for both
        // counts. A stack that moved without its contents would break that sum.
        for (int32_t i = 0; i < count; ++i)
            *list->Element(i) = RValue_MakeReal(i);
        RValue bound = RValue_MakeArray(list);
        ref->AddRValue("[[BoundArgs]]", &bound, RVF_DEFAULT);
        RValue_Free(&bound);
        EXPECT_EQ(Run(0, {method}).real, 455.0) << count << " bound arguments";
    }
}

// The caller pushes its last argument first: 2, then 40, then the id on top. The count of 3
// includes the id, so first_plus receives 40 and 2.
TEST_F(CallInstructionsTest, CallIdFromTheFirstArgument)
{
    // script_execute-style call: the id travels as argument 0, the rest are the arguments.
    m_game.Load(
        TestGame()
            .Script("first_plus", ".args 2\n push.v argscope.#0\n push.v argscope.#1\n add.v.v\n ret.v\n")
            .Script("caller", " push.d 2\n conv.d.v\n push.d 40\n conv.d.v\n push.v argscope.#0\n"
                              " call.i #499999 3\n ret.v\n")
            .Build());
    EXPECT_EQ(Run(1, {RValue_MakeReal(kScriptIdBase)}).real, 42.0);
    // The id may arrive as a real or as an int32; both have to reach the same script.
    EXPECT_EQ(Run(1, {RValue_MakeInt32(kScriptIdBase)}).real, 42.0);
    EXPECT_THROW(Run(1, {RValue_MakeReal(kScriptIdBase + 5)}), KVVXLException);
}

// The error leaves the script in the middle of the call, so ret.v never runs and the raising path
// itself has to release what was pushed.
TEST_F(CallInstructionsTest, ABuiltinThatRaisesReleasesItsArguments)
{
    // Run under the leak checker: the two strings pushed for raise() must not outlive it.
    m_game.Load(TestGame()
                    .Script("raise", " push.s \"first\"\n conv.s.v\n push.s \"second\"\n conv.s.v\n"
                                     " call.i #2 2\n ret.v\n")
                    .Build());
    EXPECT_EQ(RunForError(0), "raised by a built-in");
    EXPECT_EQ(RunForError(0), "raised by a built-in"); // and the next run works
}

// Leaves a with-block in two ways that skip popenv: by an exception and by a suppressed error.
TEST_F(CallInstructionsTest, AnErrorInsideAWithBlockFreesItsInstanceList)
{
    // with (all) { raise() } over three instances, under the leak checker.
    m_game.Load(TestGame()
                    .Script("raise_in_with", " push.i.e -3\n pushenv end\n"
                                             "body:\n call.i #2 0\n popz.v\n"
                                             "end:\n popenv body\n")
                    .Script("malformed_in_with", " push.i.e -3\n pushenv end\n"
                                                 "body:\n .word 0xC0000000\n"
                                                 "end:\n popenv body\n")
                    .Build());
    m_room.SetActive({MakeInstance(0), MakeInstance(0), MakeInstance(0)});
    EXPECT_EQ(RunForError(0), "raised by a built-in");
    // The word 0xC0000000 is a push that needs an 8-byte operand, but only the 4-byte popenv
    // follows it, so script 1 fails. With errors suppressed nothing is thrown and RunForError
    // returns "".
    g_ErrorsSuppressed = true; // a suppressed error stops the code quietly instead
    EXPECT_EQ(RunForError(1), "");
    g_ErrorsSuppressed = false;
    // The suppressed error is not caught anywhere, so the raised state is cleared by hand before
    // the next test.
    g_ErrorRaised = false;
}
