// The break instruction: the index check, nested array writes and reads through pushac,
// popaf and pushaf, the owner, static and undefined-test forms, unknown sub-kinds, and
// breakpoints with their table, conditions and the instruction they replaced.
#include "vm/break_instructions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "code_chunks.h"
#include "collect_at_exit.h"
#include "gamewriter/game_writer.h"
#include "platform/memory_manager.h"
#include "script_run.h"
#include "value/ref_array.h"
#include "vm/code.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Assembles short scripts, runs them through the interpreter, and checks the returned value, the
// error text and the state left in the VM globals or the bytecode. A test builds its game text,
// loads it into m_game and then runs scripts by their index, in the order they were added.
// Breakpoints go further: they are added on an instruction address, then armed, which writes a
// special word over the instruction, and a run may then stop in the fake debugger. The debugger,
// the loop choice and the array references are globals, so teardown resets them before it collects
// the arrays listed by the test.
class BreakInstructionsTest : public ::testing::Test
{
  protected:
    void SetUp() override { VM_Init(); } // start-up frees the breakpoint table
    void TearDown() override
    {
        Breakpoints_Reset();
        Breakpoint_SetDebugger(nullptr);
        g_VMUseDebugLoop = false;
        // Some tests end with these references still set: the owner test leaves g_VMArrayReference
        // at its own array. They are cleared before the loop below collects the arrays, so that no
        // later test starts with a pointer to a collected one.
        g_VMArrayReference = nullptr;
        g_VMSavedArrayReference = nullptr;
        g_CurrentArrayOwner = 0;
        // Arrays that a script nests inside a test array are added to this list by the test
        // itself. Every level is therefore emptied and collected through its own entry, and an
        // array must be listed once, or it would be collected twice.
        for (RefDynamicArrayOfRValue* array : m_arrays) {
            array->Resize(0);
            array->Collect();
        }
        // Holds after scripts that raised an error too: leaving a run by an error must unwind the
        // context just as a normal return does.
        EXPECT_EQ(g_VMCurrentContext, nullptr);
    }

    // A test-owned array of `length` reals 0, 1, 2 ...; collected when the test ends.
    RefDynamicArrayOfRValue* MakeArray(int32_t length)
    {
        auto* array = new RefDynamicArrayOfRValue();
        array->Resize(length);
        for (int32_t i = 0; i < length; ++i)
            *array->Element(i) = RValue_MakeReal(i);
        m_arrays.push_back(array);
        return array;
    }

    static RValue ArrayValue(RefDynamicArrayOfRValue* array) { return RValue_MakeArray(array); }

    // Points at the script's first instruction, so offsets added to it are in bytes: after a
    // push.d the next instruction is at +12, 4 for the word and 8 for the double. The const is
    // cast away because Breakpoint_Add takes a writable address. A game must be loaded first.
    uint8_t* Bytecode(int32_t script)
    {
        return const_cast<uint8_t*>(Script_Get(script)->GetCode()->m_buffer->m_code);
    }

    SLoadedCode m_game;
    std::vector<RefDynamicArrayOfRValue*> m_arrays;
};

// The fake debugger: counts the stops and answers conditions with the double in their blob
// (a blob of any other size fails to evaluate).
int g_Stops = 0;
// Counts the calls that pass true; a call with false leaves the count alone, so one pause and
// resume adds 1.
int g_ProfilerPauses = 0;

bool EvaluateBlob(const uint8_t* condition, int32_t size, double* value)
{
    if (size != int32_t(sizeof(double))) return false;
    std::memcpy(value, condition, sizeof(double));
    return true;
}

// The lambdas capture nothing and count in globals, so a test that checks a count must zero it
// before its runs. ConditionsDecideWhetherToStop works on a copy, to vary extendedProtocol without
// changing this one.
const SBreakpointDebugger kDebugger = {
    true,
    EvaluateBlob,
    [] { ++g_Stops; },
    [](bool paused) { g_ProfilerPauses += paused ? 1 : 0; },
};

// The tests hand the block to Breakpoint_Add and do not free it afterwards, even when the add is
// refused or the address already has an entry.
uint8_t* Blob(double value)
{
    auto* blob = static_cast<uint8_t*>(MemoryManager::Alloc(sizeof value, __FILE__, __LINE__, false));
    std::memcpy(blob, &value, sizeof value);
    return blob;
}

// Copies the four bytes instead of casting the pointer, so alignment and aliasing rules are kept;
// the result is in the host's byte order.
uint32_t WordAt(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

} // namespace

// The cases sit on both sides of each limit: -1 and 0, then 31999 and 32000. chkindex leaves the
// index on the stack, which is why the script ends with a popz.i.
TEST_F(BreakInstructionsTest, ChkIndexAcceptsZeroTo31999)
{
    m_game.Load(TestGame().Script("check", " push.v argscope.#0\n conv.v.i\n chkindex\n popz.i\n").Build());
    struct SCase
    {
        double index;
        const char* error;
    };
    const SCase cases[] = {
        {0, ""},
        {31999, ""},
        {32000, "Array index must be < 32000"},
        {-1, "Array index must be positive"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(RunScriptForError(0, {RValue_MakeReal(c.index)}), c.error) << "index " << c.index;
}

// The sub-kind is the low 16 bits of the instruction and is printed without sign extension: -11 is
// 65536 - 11 = 65525, hence 0000fff5.
TEST_F(BreakInstructionsTest, UnknownSubKindsRaise)
{
    m_game.Load(TestGame().Script("minus11", " break -11\n").Script("plus5", " break 5\n").Build());
    EXPECT_EQ(RunScriptForError(0), "Unhandled break instruction 0000fff5");
    EXPECT_EQ(RunScriptForError(1), "Unhandled break instruction 00000005");
}

// The value goes on the stack first, then the array. Each pushac takes an array and an index and
// leaves a reference to that slot, which serves as the array for the next index; the closing popaf
// takes the last reference and index and stores the 7.
TEST_F(BreakInstructionsTest, NestedElementWriteGrowsEveryLevel)
{
    // argument0[3][1][0] = 7, then read back through pushaf.
    m_game.Load(TestGame()
                    .Script("write", " push.d 7\n conv.d.v\n push.v argscope.#0\n"
                                     " push.i 3\n pushac\n push.i 1\n pushac\n push.i 0\n popaf\n")
                    .Script("read", " push.v argscope.#0\n push.i 3\n pushaf\n push.i 1\n pushaf\n"
                                    " push.i 0\n pushaf\n ret.v\n")
                    .Build());
    // Length 2 is too short for index 3, so the outer array has to grow to 3 + 1 = 4. The script
    // creates the two inner arrays, with lengths 1 + 1 = 2 and 0 + 1 = 1.
    RefDynamicArrayOfRValue* outer = MakeArray(2);
    EXPECT_EQ(RunScriptForError(0, {ArrayValue(outer)}), "");
    ASSERT_EQ(outer->m_length, 4);
    EXPECT_EQ(outer->Element(1)->real, 1.0); // old elements stay
    // Growing to index 3 passes over slot 2, which must stay unset instead of becoming a real 0.
    EXPECT_TRUE(RValue_IsUnset(*outer->Element(2)));
    ASSERT_EQ(RValue_Kind(*outer->Element(3)), VALUE_ARRAY);
    RefDynamicArrayOfRValue* middle = outer->Element(3)->arr;
    ASSERT_EQ(middle->m_length, 2);
    ASSERT_EQ(RValue_Kind(*middle->Element(1)), VALUE_ARRAY);
    RefDynamicArrayOfRValue* inner = middle->Element(1)->arr;
    ASSERT_EQ(inner->m_length, 1);
    EXPECT_EQ(inner->Element(0)->real, 7.0);
    EXPECT_EQ(g_VMArrayReference, nullptr); // popaf clears the current reference

    RValue read = RunScript(1, {ArrayValue(outer)});
    EXPECT_EQ(RValue_Kind(read), VALUE_REAL);
    EXPECT_EQ(read.real, 7.0);
    m_arrays.push_back(middle);
    m_arrays.push_back(inner);
}

TEST_F(BreakInstructionsTest, ArrayInstructionErrors)
{
    m_game.Load(
        TestGame()
            .Script("pushac", " push.v argscope.#0\n push.v argscope.#1\n conv.v.i\n pushac\n popz.v\n")
            .Script("pushaf", " push.v argscope.#0\n push.v argscope.#1\n conv.v.i\n pushaf\n popz.v\n")
            .Script("popaf_direct", " push.s \"kept\"\n conv.s.v\n push.v argscope.#0\n push.i 0\n popaf\n")
            .Script("popaf_at", " push.d 7\n conv.d.v\n push.v argscope.#0\n push.i 0\n pushac\n"
                                " push.v argscope.#1\n conv.v.i\n popaf\n")
            .Build());
    RefDynamicArrayOfRValue* four = MakeArray(4);
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "not an array");
    // pushac grows an array for a large index, as the nested write shows, but a negative one is
    // refused with the current length in the message.
    EXPECT_EQ(RunScriptForError(0, {ArrayValue(four), RValue_MakeReal(-1)}),
              "Variable Index [-1] out of range [4]");
    EXPECT_EQ(RunScriptForError(0, {text, RValue_MakeReal(0)}), "variable is not an array");
    // pushaf reads and does not grow: index 9 of a 4-element array is an error here, while a write
    // at that index would extend the array.
    EXPECT_EQ(RunScriptForError(1, {ArrayValue(four), RValue_MakeReal(9)}),
              "Variable Index [9] out of range [4]");
    EXPECT_EQ(RunScriptForError(1, {ArrayValue(four), RValue_MakeReal(-1)}),
              "Variable Index [-1] out of range [4]");
    // popaf needs the pointer that pushac leaves, not the array value itself: such code never runs.
    EXPECT_EQ(RunScriptForError(2, {ArrayValue(four)}).rfind(
                  "Code vxl_Script_popaf_direct is malformed: takes a slot reference where the stack holds a value", 0),
              0u);
    // The largest index cannot grow an array: its length would not fit.
    EXPECT_EQ(RunScriptForError(0, {ArrayValue(four), RValue_MakeReal(2147483647.0)}),
              "Variable Index [2147483647] out of range [4]");
    // The range is [0] and not [4] because pushac has already put a new, empty array into element
    // 0, and popaf is refused on that inner array. The outer length stays 4.
    EXPECT_EQ(RunScriptForError(3, {ArrayValue(four), RValue_MakeReal(2147483647.0)}),
              "Variable Index [2147483647] out of range [0]");
    EXPECT_EQ(four->m_length, 4);
    // The run above replaced element 0, so the nested array now needs its own entry for teardown.
    m_arrays.push_back(four->Element(0)->arr);
}

// setowner sets the current owner, and the pushac that follows stamps it on the array, which had
// none. The array reference is still set afterwards, since popz.v just drops the slot reference;
// popaf would have cleared it.
TEST_F(BreakInstructionsTest, SetOwnerIsClaimedByAnUnownedArray)
{
    m_game.Load(
        TestGame()
            .Script("owner", " push.i -5\n setowner\n push.v argscope.#0\n push.i 0\n pushac\n popz.v\n")
            .Build());
    RefDynamicArrayOfRValue* array = MakeArray(1);
    RunScript(0, {ArrayValue(array)});
    EXPECT_EQ(array->m_owner, -5); // sign-extended
    EXPECT_EQ(g_VMArrayReference, array);
    m_arrays.push_back(array->Element(0)->arr);
}

TEST_F(BreakInstructionsTest, SaveAndRestoreTheArrayReference)
{
    m_game.Load(TestGame()
                    .Script("save", " push.v argscope.#0\n push.i 0\n pushac\n popz.v\n savearef\n")
                    .Script("restore", " restorearef\n")
                    .Build());
    RefDynamicArrayOfRValue* array = MakeArray(1);
    RunScript(0, {ArrayValue(array)});
    EXPECT_EQ(g_VMSavedArrayReference, array);
    // Cleared by hand so that the value seen after the second script can come from the saved
    // reference alone. Saving and restoring happen in two separate runs, so the saved reference
    // must outlive the call that stored it.
    g_VMArrayReference = nullptr;
    RunScript(1);
    EXPECT_EQ(g_VMArrayReference, array);
    EXPECT_EQ(g_VMSavedArrayReference, nullptr);
    m_arrays.push_back(array->Element(0)->arr);
}

TEST_F(BreakInstructionsTest, StaticInitialisationIsRememberedPerCodeObject)
{
    // isstaticok, then setstatic: the first run sees false, every later one true.
    m_game.Load(TestGame()
                    .Script("once", " isstaticok\n conv.b.v\n setstatic\n ret.v\n")
                    .Script("other", " isstaticok\n conv.b.v\n ret.v\n")
                    .Build());
    EXPECT_EQ(RunScript(0).real, 0.0);
    EXPECT_EQ(RunScript(0).real, 1.0);
    // This script never ran setstatic, so it still reads false although the first one is already
    // marked.
    EXPECT_EQ(RunScript(1).real, 0.0);
}

TEST_F(BreakInstructionsTest, UndefinedOrNullPointerTest)
{
    m_game.Load(TestGame().Script("test", " push.v argscope.#0\n break -10\n conv.b.v\n ret.v\n").Build());
    RValue nullValue = RValue_MakeUndefined();
    nullValue.kind = VALUE_NULL;
    // Changes the kind alone and relies on the pointer field of an undefined value being null. The
    // instruction tells this pointer kind from VALUE_NULL, which gives 0 in the cases below.
    RValue nullPointer = RValue_MakeUndefined();
    nullPointer.kind = VALUE_PTR;
    RValue pointer = nullPointer;
    pointer.ptr = &pointer;
    struct SCase
    {
        const char* name;
        RValue value;
        double want;
    };
    const SCase cases[] = {
        {"undefined", RValue_MakeUndefined(), 1},
        {"null pointer", nullPointer, 1},
        {"null", nullValue, 0},
        {"pointer", pointer, 0},
        {"real 0", RValue_MakeReal(0), 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(RunScript(0, {c.value}).real, c.want) << c.name;
}

TEST_F(BreakInstructionsTest, BreakpointTableEdits)
{
    m_game.Load(TestGame().Script("s", " push.d 3\n conv.d.v\n ret.v\n").Build());
    uint8_t* code = Bytecode(0);
    uint32_t original = WordAt(code);
    int outside = 0;

    // The script starts with a 4-byte push.d word, so +4 falls inside its 8-byte double. Arming
    // there would overwrite half of the constant, so the add must accept instruction starts and
    // nothing between them.
    EXPECT_FALSE(Breakpoint_Add(code + 4, 0, nullptr)) << "an operand word";
    EXPECT_FALSE(Breakpoint_Add(reinterpret_cast<uint8_t*>(&outside), 0, Blob(1))) << "not game code";
    EXPECT_FALSE(Breakpoint_Add(nullptr, 0, nullptr));
    EXPECT_EQ(g_VMBreakpointsUsed, 0);

    ASSERT_TRUE(Breakpoint_Add(code, 8, Blob(0.25)));
    ASSERT_TRUE(Breakpoint_Add(code + 12, 0, nullptr));
    // A second add on the same address succeeds but changes nothing: the count stays 2 and the
    // condition stays 0.25. To change a condition, remove the entry first.
    EXPECT_TRUE(Breakpoint_Add(code, 8, Blob(0.75))); // the first condition stays
    EXPECT_EQ(g_VMBreakpointsUsed, 2);
    SVMBreakpoint* entry = Breakpoint_Find(code);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->savedWord, original);
    double kept = 0;
    std::memcpy(&kept, entry->condition, sizeof kept);
    EXPECT_EQ(kept, 0.25);

    Breakpoints_Arm();
    EXPECT_EQ(WordAt(code), kBreakpointWord);
    EXPECT_EQ(WordAt(code + 12), kBreakpointWord);
    // The double 3.0 is 0x4008000000000000, and its low half comes first in the bytecode, so an
    // untouched operand reads as 0 here.
    EXPECT_EQ(WordAt(code + 4), 0u) << "the operand is untouched";
    Breakpoints_Disarm();
    EXPECT_EQ(WordAt(code), original);

    // While this flag is set, Breakpoints_Arm must leave the bytecode alone, even though the table
    // still holds two entries. The flag is put back below so that arming works again.
    g_BreakpointsDisarmed = true; // a restart is pending
    Breakpoints_Arm();
    EXPECT_EQ(WordAt(code), original);
    g_BreakpointsDisarmed = false;

    Breakpoint_Remove(code);
    EXPECT_EQ(Breakpoint_Find(code), nullptr);
    EXPECT_NE(Breakpoint_Find(code + 12), nullptr);
    EXPECT_EQ(g_VMBreakpointsUsed, 1);
}

// The branch word is overwritten while armed, so its target has to come from the saved
// instruction. A result of 1 would mean that the branch was lost and execution fell through to the
// next push.
TEST_F(BreakInstructionsTest, BreakpointOnABranchStopsAndStillBranches)
{
    m_game.Load(TestGame()
                    .Script("s", " b skip\n push.d 1\n conv.d.v\n ret.v\n"
                                 "skip:\n push.d 2\n conv.d.v\n ret.v\n")
                    .Build());
    EXPECT_EQ(RunScript(0).real, 2.0); // prepared before anything is armed
    uint8_t* code = Bytecode(0);
    g_Stops = 0;
    g_ProfilerPauses = 0;
    Breakpoint_SetDebugger(&kDebugger);
    ASSERT_TRUE(Breakpoint_Add(code, 0, nullptr));
    Breakpoints_Arm();
    g_VMUseDebugLoop = true;
    EXPECT_EQ(RunScript(0).real, 2.0);
    // The second run proves the rearming: had the first stop left the original word in place, the
    // count would stay at 1.
    EXPECT_EQ(RunScript(0).real, 2.0);
    EXPECT_EQ(g_Stops, 2);
    EXPECT_EQ(g_ProfilerPauses, 2);
    EXPECT_EQ(WordAt(code), kBreakpointWord) << "armed again after each stop";
    Breakpoints_Disarm();
}

TEST_F(BreakInstructionsTest, ConditionsDecideWhetherToStop)
{
    // The breakpoint sits on an instruction with an operand, which must still be read.
    m_game.Load(TestGame().Script("s", " push.d 3\n conv.d.v\n ret.v\n").Build());
    EXPECT_EQ(RunScript(0).real, 3.0);
    uint8_t* code = Bytecode(0);
    struct SCase
    {
        const char* name;
        uint8_t* condition;
        int32_t size;
        bool extended;
        int stops;
    };
    // With the extended protocol a condition stops the script when its value is above 0.5, so 0.5
    // itself runs on and 0.51 stops. If in doubt the breakpoint stops: size 3 makes EvaluateBlob
    // fail, and that counts as a hit, as does having no condition.
    const SCase cases[] = {
        {"0.5", Blob(0.5), 8, true, 0},
        {"0.51", Blob(0.51), 8, true, 1},
        {"evaluation fails", Blob(1), 3, true, 1},
        {"no condition", nullptr, 0, true, 1},
        {"older protocol ignores the condition", Blob(0), 8, false, 1},
    };
    g_VMUseDebugLoop = true;
    for (const SCase& c : cases) {
        SBreakpointDebugger debugger = kDebugger;
        debugger.extendedProtocol = c.extended;
        Breakpoint_SetDebugger(&debugger);
        g_Stops = 0;
        ASSERT_TRUE(Breakpoint_Add(code, c.size, c.condition)) << c.name;
        Breakpoints_Arm();
        // Must be 3 whether or not the debugger stopped: the replaced push.d still has to find its
        // 8-byte operand and leave the position after it.
        EXPECT_EQ(RunScript(0).real, 3.0) << c.name;
        EXPECT_EQ(g_Stops, c.stops) << c.name;
        Breakpoints_Disarm();
        // Needed before the next case, because adding to an address that already has an entry
        // keeps the old condition.
        Breakpoint_Remove(code);
    }
}

TEST_F(BreakInstructionsTest, ABreakpointWordWithoutAnEntryIsPassedOver)
{
    // The second word carries an operand of 8 bytes (type real, operand bit set); the words of
    // the operand would read as instructions of their own.
    m_game.Load(TestGame()
                    .Script("s", " break\n push.d 4\n conv.d.v\n ret.v\n")
                    .Script("with_operand", " .word 0xFF000000\n .word 0x0A01FFFF\n .word 0xFF000000\n"
                                            " push.d 4\n conv.d.v\n ret.v\n")
                    .Build());
    g_Stops = 0;
    Breakpoint_SetDebugger(&kDebugger);
    // In the second script 0xFF000000 is followed by two operand words, so passing over it means
    // skipping 4 + 8 = 12 bytes to reach push.d 4. Both interpreter loops have to agree on that.
    for (int script : {0, 1})
        for (bool debugLoop : {false, true}) {
            g_VMUseDebugLoop = debugLoop;
            EXPECT_EQ(RunScript(script).real, 4.0) << script << (debugLoop ? " debug loop" : " fast loop");
        }
    // Two scripts in two loops give 4 stops: the debugger is told even though the table has no
    // entry for the address.
    EXPECT_EQ(g_Stops, 4);
}

// The saved instruction raises, so control leaves without the normal return to the loop. The
// breakpoint word must be back in place by then, and the error must name the saved sub-kind, not
// the breakpoint word.
TEST_F(BreakInstructionsTest, BreakpointsStayArmedWhenTheReplacedInstructionRaises)
{
    m_game.Load(TestGame().Script("s", " break -11\n").Build());
    EXPECT_EQ(RunScriptForError(0), "Unhandled break instruction 0000fff5");
    uint8_t* code = Bytecode(0);
    ASSERT_TRUE(Breakpoint_Add(code, 0, nullptr));
    Breakpoints_Arm();
    g_VMUseDebugLoop = true;
    EXPECT_EQ(RunScriptForError(0), "Unhandled break instruction 0000fff5");
    EXPECT_EQ(WordAt(code), kBreakpointWord);
    Breakpoints_Disarm();
}

TEST_F(BreakInstructionsTest, CodePreparedWhileArmedDecodesAsCompiled)
{
    // The operand 0x40030000 read as a word would claim an 8-byte operand of its own and hide
    // the instructions after it.
    m_game.Load(TestGame().Script("s", " push.i 1073938432\n conv.i.v\n ret.v\n").Build());
    uint8_t* code = Bytecode(0);
    Breakpoint_SetDebugger(&kDebugger);
    ASSERT_TRUE(Breakpoint_Add(code, 0, nullptr));
    Breakpoints_Arm();
    g_Stops = 0;
    g_VMUseDebugLoop = true;
    // The first run of this script, so its code is prepared with the breakpoint word already in
    // place; the branch test runs once before arming to get the opposite order. Decoding has to
    // use the saved push.i to know that one 4-byte operand follows.
    EXPECT_EQ(RunScript(0).real, 1073938432.0);
    EXPECT_EQ(g_Stops, 1);
    Breakpoints_Disarm();
}

// Code run between a slot reference and its use (the next index, a call) may resize the array
// and move its elements: the reference is then refused, never followed into the old storage.
TEST_F(BreakInstructionsTest, ASlotReferenceIntoAMovedArrayIsRefused)
{
    // The table is emptied first so that "grow" gets index 0, the one that call.i #0 in both
    // scripts refers to.
    Function_FreeTable();
    // Growing from 1 to 1000 elements is meant to move the storage while the slot reference from
    // pushac is still on the stack.
    Function_Add("grow", [](RValue&, CInstance*, CInstance*, int, RValue* args) { args[0].arr->Resize(1000); }, 1);
    m_game.Load(TestGame()
                    .Script("write", " push.d 5\n conv.d.v\n push.v argscope.#0\n push.e 0\n pushac\n"
                                     " push.v argscope.#0\n call.i #0 1\n popz.v\n push.e 0\n popaf\n")
                    .Script("read", " push.v argscope.#0\n push.e 0\n pushac\n"
                                    " push.v argscope.#0\n call.i #0 1\n popz.v\n push.e 0\n pushaf\n ret.v\n")
                    .Build());
    for (int32_t script : {0, 1}) {
        RefDynamicArrayOfRValue* outer = MakeArray(1);
        std::string error = RunScriptForError(script, {ArrayValue(outer)});
        EXPECT_EQ(error, script == 0 ? "Array setup incorrect" : "trying to index a variable which is not an array")
            << script;
        // pushac had already nested an array in element 0 before the call, and the resize keeps
        // that element, so it is listed for teardown.
        m_arrays.push_back(outer->Element(0)->arr);
    }
    Function_FreeTable();
}
