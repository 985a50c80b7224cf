// Code objects from CODE entries, bytecode preparation, line tables and disassembly.
#include "vm/code.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "../platform/capture_console.h"
#include "code_chunks.h"
#include "collect_at_exit.h"
#include "gamewriter/game_writer.h"
#include "value/gc.h"
#include "value/method_builtins.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/object_builtins.h"
#include "value/object_calls.h"
#include "value/ref_string.h"
#include "value/type_builtins.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/vm_error.h"

namespace {

// The index is the script's position in the order it was added to the test game, starting at 0.
// The returned code belongs to the script and goes away with the SLoadedCode that loaded it.
CCode* ScriptCode(int32_t index) { return Script_Get(index)->GetCode(); }

// A do-nothing native body, needed because a built-in function object cannot be made without a
// function to call.
void F_ConstructNothing(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

// The disassembly line without its "[address] " prefix, which varies from run to run.
std::string Disassemble(const uint8_t* bytecode, int32_t offset, int32_t* next = nullptr)
{
    // The disassembler writes to a console instead of returning text, so a recording one catches
    // the line. The return value is the byte offset of the next instruction.
    CRecordingConsole console;
    int32_t n = VM_DisassembleInstruction(bytecode, offset, &console);
    if (next)
        *next = n;
    // Skips the closing bracket and the space after it.
    return console.m_text.substr(console.m_text.find(']') + 2);
}

} // namespace

// Two scripts can share one piece of bytecode: scr_second starts at a label inside scr_main. The
// test checks the fields read from each entry and then who keeps the prepared arrays alive.
TEST(CodeEntry, NewLayoutFieldsAndSharedBytecode)
{
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("scr_main", ".args 3\n.flags 5\n push.v local.a\n popz.v\n"
                                      "second:\n push.v local.b\n popz.v\n exit.i\n")
                  .ScriptAt("scr_second", "scr_main", "second")
                  .Build());
    CCode* main = ScriptCode(0);
    CCode* second = ScriptCode(1);
    EXPECT_STREQ(main->m_name, "vxl_Script_scr_main");
    // Both a and b count for scr_main, although b is used only after the second label.
    EXPECT_EQ(main->m_locals, 2u);
    EXPECT_EQ(main->m_args, 3u);
    EXPECT_EQ(main->m_flags, 5u);
    EXPECT_EQ(main->m_start, 0u);
    EXPECT_EQ(main->m_kind, 1);
    EXPECT_EQ(main->m_buffer->m_size, 28u);  // two 8-byte pushes, two popz, exit
    // The first push takes 8 bytes and its popz 4, so the label lies at byte 12. The code pointer
    // is still the common start, and only m_start tells the two scripts apart.
    EXPECT_EQ(second->m_start, 12u);
    EXPECT_EQ(second->m_buffer->m_code, main->m_buffer->m_code);

    // The first Prepare builds the handler and offset arrays; the second finds them for the same
    // bytecode and shares them, as the pointer checks below show.
    main->m_buffer->Prepare();
    second->m_buffer->Prepare();
    ASSERT_NE(main->m_buffer->m_handlers, nullptr);
    EXPECT_EQ(second->m_buffer->m_handlers, main->m_buffer->m_handlers);
    EXPECT_EQ(second->m_buffer->m_offsetToIndex, main->m_buffer->m_offsetToIndex);

    // Either buffer may go first; the other keeps working arrays.
    VMHandler* shared = second->m_buffer->m_handlers;
    // Frees only this buffer's claim on the arrays. Since the second buffer still uses them, they
    // must stay valid at the same address.
    main->m_buffer->FreePrepared();
    EXPECT_EQ(second->m_buffer->m_handlers, shared);
    EXPECT_EQ(second->m_buffer->m_offsetToIndex[3], 2);  // the instruction at byte 12
}

// Loaded with newLayout false: such an entry carries just a name and bytecode, so the counts,
// start and flags have to read as 0. The size of 16 is 12 bytes for push.d and 4 for popz.d.
TEST(CodeEntry, OldLayoutHasNoCountsOrStart)
{
    SLoadedCode game;
    game.Load(TestGame().BytecodeVersion(14).Script("scr_old", "push.d 1\n popz.d\n").Build(), false);
    CCode* code = ScriptCode(0);
    EXPECT_STREQ(code->m_name, "vxl_Script_scr_old");
    EXPECT_EQ(code->m_buffer->m_size, 16u);
    EXPECT_EQ(code->m_locals, 0u);
    EXPECT_EQ(code->m_args, 0u);
    EXPECT_EQ(code->m_start, 0u);
    EXPECT_EQ(code->m_flags, 0u);
}

TEST(CodeEntry, ConstructorFlagAndIndexPastTable)
{
    SLoadedCode game;
    game.Load(TestGame().Script("scr_a", "exit.i\n").Build());
    // The top bit of the index marks a constructor. It moves into m_flags and is removed from the
    // index, which leaves entry 0.
    CCode constructor(int32_t(0x80000000u), 0);
    EXPECT_EQ(constructor.m_index, 0);
    EXPECT_EQ(constructor.m_flags, kCodeFlagConstructor);
    // Only one entry exists. An index past the table gives an object without name or buffer, but
    // m_source is an empty string and not null, so it can be printed without a check.
    CCode past(99, 0);
    EXPECT_EQ(past.m_name, nullptr);
    EXPECT_EQ(past.m_buffer, nullptr);
    EXPECT_STREQ(past.m_source, "");
}

// Entries that do not fit into the file must give an empty buffer instead of reading past the end.
TEST(CodeEntry, EntryOutsideTheFileGivesEmptyCode)
{
    std::vector<uint8_t> file(64, 0);
    // A new-layout entry is five words, 20 bytes. At offset 60 of a 64-byte file it would end at
    // 80, while the one at offset 8 ends at 28 and fits.
    uint32_t offsets[2] = {60, 8};  // the first entry runs past the end
    // The entry itself is readable here, but its length of 4096 bytes is larger than the whole
    // file.
    uint32_t entry[5] = {0, 0x1000, 0, 0, 0};  // bytecode length past the end
    std::memcpy(file.data() + 8, entry, sizeof entry);
    Code_SetChunk(file.data(), file.size(), offsets, 2, true);
    CCode broken(0, 0);
    CCode tooLong(1, 0);
    // Detaches the local vector from the VM before any check can return early. The two code
    // objects keep their own buffers, so they can still be examined.
    Code_SetChunk(nullptr, 0, nullptr, 0, true);
    ASSERT_NE(broken.m_buffer, nullptr);
    EXPECT_EQ(broken.m_buffer->m_size, 0u);
    ASSERT_NE(tooLong.m_buffer, nullptr);
    EXPECT_EQ(tooLong.m_buffer->m_size, 0u);
    RValue result = RValue_MakeUndefined();
    // Empty code counts as a successful run that does nothing.
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &tooLong, &result, 0));
}

// m_offsetToIndex has one slot per 4-byte word. It turns a byte offset divided by 4 into an
// instruction number, which is what branches are resolved with.
TEST(Preparation, OperandSizeDecidesWhereTheNextInstructionStarts)
{
    // push.l (int64 constant) takes 12 bytes; a word with the operand flag and type 8 or
    // above takes 4; a push of a real takes 12.
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("scr_sizes", ".word 0xC0030000\n.word 1\n.word 0\n"
                                       ".word 0xC0080000\n.word 0xC00F0000\n"
                                       "push.d 2.5\n exit.i\n")
                  .Build());
    VMBuffer* buffer = ScriptCode(0)->m_buffer;
    buffer->Prepare();
    // The instructions start at words 0, 3, 4, 5 and 8. The -1 slots are operand words, where no
    // branch may land.
    const int32_t want[] = {0, -1, -1, 1, 2, 3, -1, -1, 4, 5};
    // Stops before the last slot, which stands for the end of the code and is checked on its own
    // below.
    for (int32_t w = 0; w < 9; ++w)
        EXPECT_EQ(buffer->m_offsetToIndex[w], want[w]) << "word " << w;
    EXPECT_EQ(buffer->m_offsetToIndex[9], 5);  // the end maps past the last instruction
}

// Malformed bytecode loads without complaint and raises only once it is executed.
TEST(Preparation, BrokenInstructionsRaiseWhenRun)
{
    struct SCase {
        const char* what;
        const char* code;
    };
    // Branch distances count words from the branch itself. In the second case b is at word 4, so
    // @-2 leads to word 2, inside the operand of push.d; in the third, word 0 minus 1 lies before
    // the code.
    const SCase cases[] = {
        {"operand past the end", ".word 0xC0000000\n"},
        {"branch into an operand", "push.d 1\n popz.d\n b @-2\n"},
        {"branch before the code", "b @-1\n"},
    };
    for (const SCase& c : cases) {
        SLoadedCode game;
        game.Load(TestGame().Script("scr_broken", c.code).Build());
        RValue result = RValue_MakeUndefined();
        EXPECT_THROW(VM_ExecuteCode(ScriptCode(0), nullptr, nullptr, &result, nullptr, 0, nullptr), KVVXLException)
            << c.what;
        // The exception must not leave the failed run behind as the current context.
        EXPECT_EQ(g_VMCurrentContext, nullptr) << c.what;
    }
}

// Preparation looks at the id in a call and picks a direct handler when it names a built-in or a
// script. The other calls keep the general DoCall, which works out the target at run time.
TEST(Preparation, CallsGetDirectHandlersOnlyForConstantIds)
{
    // Starts from an empty table so that probe gets id 0, the number used in the bytecode.
    Function_FreeTable();
    Function_Add("probe", [](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0);
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("scr_calls", "call.i #0 0\n call.i #100000 0\n call.i #499999 0\n call.i #500001 0\n"
                                       "conv.i.v\n")
                  .Build());
    VMBuffer* buffer = ScriptCode(0)->m_buffer;
    buffer->Prepare();
    EXPECT_EQ(buffer->m_handlers[0], &VM_CallBuiltin);
    EXPECT_EQ(buffer->m_handlers[1], &VM_CallScriptDirect);
    // With 499999 the real id is the first argument, which is unknown until the call runs, so no
    // direct handler can be chosen.
    EXPECT_EQ(buffer->m_handlers[2], &DoCall);
    EXPECT_EQ(buffer->m_handlers[3], &DoCall);
    EXPECT_EQ(buffer->m_handlers[4], &DoConvIntToVariable);
    Function_FreeTable();
}

// Code_Add returns the slot it used, even when no code object could be made for it. The caller
// then gets a null entry rather than an error.
TEST(CodeTable, AddGetAndBounds)
{
    Code_FreeTable();
    EXPECT_EQ(Code_Add(0, 0), 0);  // no CODE chunk: a null entry
    EXPECT_EQ(Code_Get(0), nullptr);
    {
        SLoadedCode game;
        game.Load(TestGame().Script("scr_a", "exit.i\n").Script("scr_b", "exit.i\n").Build());
        // Taken after loading, so that code objects already alive at this point do not disturb the
        // comparison.
        int32_t live = Code_LiveCount();
        EXPECT_EQ(Code_Add(1, 0), 1);
        // A negative index still uses up slot 2, which keeps later slot numbers in step with the
        // number of calls.
        EXPECT_EQ(Code_Add(-1, 0), 2);
        ASSERT_NE(Code_Get(1), nullptr);
        EXPECT_STREQ(Code_Get(1)->m_name, "vxl_Script_scr_b");
        EXPECT_EQ(Code_Get(2), nullptr);
        EXPECT_EQ(Code_Get(-1), nullptr);
        EXPECT_EQ(Code_Get(Code_Count()), nullptr);
        // Two entries were added, but only one holds an object, so the count rises by one. Freeing
        // the table brings it back.
        EXPECT_EQ(Code_LiveCount(), live + 1);
        Code_FreeTable();
        EXPECT_EQ(Code_LiveCount(), live);
    }
}

// The script is broken on purpose: if any of it were executed, it would raise. Success with
// execution disabled therefore proves that nothing ran.
TEST(CodeExecute, OldExecRunsNothingButSucceeds)
{
    SLoadedCode game;
    game.Load(TestGame().Script("scr_broken", ".word 0xC0000000\n").Build());
    RValue result = RValue_MakeUndefined();
    g_CodeExecutionEnabled = false;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, ScriptCode(0), &result, 0));
    // A global switch, so it is put back on before the same code is shown to raise.
    g_CodeExecutionEnabled = true;
    EXPECT_THROW(Code_Execute(nullptr, nullptr, ScriptCode(0), &result, 0), KVVXLException);
}

// Constant code needs no CODE chunk or bytecode; executing it hands its stored value to the
// result.
TEST(CodeExecute, ConstantCodeYieldsItsValue)
{
    CCode constant(0, 2);
    ASSERT_EQ(constant.m_kind, 3);
    constant.m_constant = RValue_MakeReal(4.5);
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &constant, &result, 0));
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_EQ(result.real, 4.5);
}

// Maps character positions to line numbers. A line directive changes both the number and the file
// name from its own line onwards.
TEST(LineTable, LinesAndLineDirectives)
{
    const char* source = "a = 1;\n"            // line 1: characters 0-5, newline 6
                         "b = 2;\n"            // line 2: 7-12, newline 13
                         "X#line other 20\n"   // line 20 of "other": 14-28, newline 29
                         "c = 3;\n"            // line 21 of "other": 30-35, newline 36
                         "d\xc3\xa9 = 4;";     // line 22 of "other": 37-43
    struct SCase {
        int32_t position;
        int32_t line;
        const char* file;
    };
    // A newline belongs to the line after it; positions count characters, not bytes.
    const SCase cases[] = {{0, 1, nullptr},   {5, 1, nullptr},   {6, 2, nullptr},   {12, 2, nullptr},
                           {14, 20, "other"}, {31, 21, "other"}, {38, 22, "other"}, {43, 22, "other"},
                           {44, -1, nullptr}};
    for (const SCase& c : cases) {
        SDebugPair pair{0, c.position};
        // Stays null as long as no directive has named a file. Otherwise it receives an allocated
        // copy of the name that the caller must release with delete[].
        char* file = nullptr;
        // Position 44 is one past the end and gives -1. Counted in bytes it would still be the
        // final semicolon, because the accented letter takes two bytes, so this case catches a
        // mix-up of the two.
        EXPECT_EQ(DebugInfo_GetLine(&pair, source, &file), c.line) << "position " << c.position;
        if (c.file) {
            ASSERT_NE(file, nullptr) << "position " << c.position;
            EXPECT_STREQ(file, c.file);
        } else {
            EXPECT_EQ(file, nullptr) << "position " << c.position;
        }
        delete[] file;
    }
}

TEST(LineTable, NearbySourceTextsKeepTheirOwnTables)
{
    // Two texts a few bytes apart hash alike; each must still get its own lines.
    alignas(256) static const char kTexts[] = "a\nb\nc\0x\n\n\n\ny";
    const char* first = kTexts;
    // The first text has five characters and a terminator, so the second starts at byte 6.
    const char* second = kTexts + 6;
    SDebugPair pair{0, 4};
    EXPECT_EQ(DebugInfo_GetLine(&pair, first), 3);
    EXPECT_EQ(DebugInfo_GetLine(&pair, second), 5);
    EXPECT_EQ(DebugInfo_GetLine(&pair, first), 3);
}

// A debug table is a list of (pc, source position) pairs in rising pc order, and a lookup takes
// the nearest pair that is not after the pc.
TEST(LineTable, DebugTableFindsTheLastPairAtOrBeforePc)
{
    // Three pairs: pc 8 at position 0, pc 16 at position 7 and pc 32 at position 14.
    const int32_t pairs[] = {8, 0, 16, 7, 32, 14};
    VMBuffer table(reinterpret_cast<const uint8_t*>(pairs), sizeof pairs);
    EXPECT_EQ(DebugInfo_FindEntry(&table, 4), nullptr);
    // A pc before the first pair has no entry, and passing that null on gives line -1, so the two
    // calls can be chained without a check between them.
    EXPECT_EQ(DebugInfo_GetLine(DebugInfo_FindEntry(&table, 4), "x"), -1);
    EXPECT_EQ(DebugInfo_FindEntry(&table, 8)->position, 0);
    // 31 is still below the pair at 32, so the one at 16 applies. The last pair covers everything
    // after it, such as 400.
    EXPECT_EQ(DebugInfo_FindEntry(&table, 31)->position, 7);
    EXPECT_EQ(DebugInfo_FindEntry(&table, 400)->position, 14);
    EXPECT_EQ(DebugInfo_FindEntry(nullptr, 8), nullptr);
    table.m_code = nullptr;  // not owned: nothing to free

    const char* source = "one\ntwo words\nthree";
    SDebugPair pair{0, 6};
    // Position 6 falls inside the second line, which covers 4 to 12. The text comes back without
    // its newline.
    EXPECT_STREQ(DebugInfo_GetSourceLine(&pair, source), "two words");
    EXPECT_STREQ(DebugInfo_GetSourceLine(nullptr, source), "<unknown source line>");
}

// Pins the exact layout of a line: offset, raw bytes in memory order, mnemonic, then operand.
TEST(Disassembly, LineFormat)
{
    Function_FreeTable();
    Function_Add("show_debug_message", [](RValue&, CInstance*, CInstance*, int, RValue*) {}, 1);
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("scr_dis", "push.i.e 5\n"
                                     "call.i #0 1\n"
                                     "add.i.v\n"
                                     "b @-4\n"
                                     "push.s \"hi\"\n"
                                     "push.b true\n"
                                     "push.l -7\n")
                  .Build());
    const uint8_t* code = ScriptCode(0)->m_buffer->m_code;
    int32_t next = 0;
    EXPECT_EQ(Disassemble(code, 0, &next), "00000000 : 05000f84                 push.i.e  5\n");
    EXPECT_EQ(next, 4);
    // A call takes 8 bytes. The first holds the argument count and the second word the function
    // id, which is printed as the registered name.
    EXPECT_EQ(Disassemble(code, 4, &next), "00000004 : 010002d900000000         call.i    show_debug_message\n");
    EXPECT_EQ(next, 12);
    EXPECT_EQ(Disassemble(code, 12), "0000000c : 0000520c                 add.i.v   \n");
    // The distance of -4 words from byte 16 is shown as the absolute target, byte 0.
    EXPECT_EQ(Disassemble(code, 16), "00000010 : fcff7fb6                 b         0x00000000\n");
    // From here on only the mnemonic and the operand are compared, not the raw bytes. Each of
    // these offsets follows from the sizes before it: 20, then 28, then 36.
    std::string text = Disassemble(code, 20);
    EXPECT_NE(text.find("push.s    \"hi\"\n"), std::string::npos) << text;
    EXPECT_NE(Disassemble(code, 28).find("push.b    true\n"), std::string::npos);
    EXPECT_NE(Disassemble(code, 36).find("push.l    -7\n"), std::string::npos);

    CRecordingConsole all;
    VM_DumpCode(&all, ScriptCode(0)->m_buffer);
    // One line for each of the seven instructions, which also shows that the dump steps over
    // operands correctly.
    EXPECT_EQ(std::count(all.m_text.begin(), all.m_text.end(), '\n'), 7);
    Function_FreeTable();
}

TEST(Disassembly, NamesAndSizes)
{
    // Opcode 0xFF covers several operations, and the low half of the word tells them apart: -2 has
    // a name of its own, while 0 and -10 print as plain break.
    EXPECT_STREQ(VM_OpcodeName(0xFF, 0xFFFFFFFE), "pushaf");
    EXPECT_STREQ(VM_OpcodeName(0xFF, 0xFFFF0000), "break");
    EXPECT_STREQ(VM_OpcodeName(0xFF, 0xFFFFFFF6), "break");
    EXPECT_STREQ(VM_OpcodeName(0x45, 0), "pop");
    EXPECT_STREQ(VM_OpcodeName(0x01, 0), "unknown");
    // Operand bytes by type number. Type 15, used by push.i.e, is 0 because its value sits in the
    // low half of the instruction word itself.
    const int32_t sizes[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t t = 0; t < 16; ++t)
        EXPECT_EQ(VM_DataTypeSize(t), sizes[t]) << "type " << t;
}

// The static struct is made lazily, and later calls must return the same object, since it serves
// as the prototype of every struct the code constructs.
TEST(CodeStatic, CreatedOnceOnFirstUse)
{
    CCode code(0, 0);
    EXPECT_EQ(code.m_static, nullptr);
    KVObjectBase* first = code.GetStatic();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->m_className, "[[Method]]");
    EXPECT_TRUE(first->IsExtensible());
    EXPECT_EQ(first->m_prototype, JS_CreateObjectPrototype());
    EXPECT_EQ(code.GetStatic(), first);
}

// What new makes from a constructor script: its prototype is the code's static struct,
// and that struct's is the shared "Object" prototype, so the struct answers instanceof and
// prints itself through the toString it inherits.
TEST(CodeStatic, StructsMadeByNewInheritTheObjectPrototype)
{
    Function_FreeTable();
    SLoadedCode game;
    game.Load(TestGame().Constructor("Point", "exit.i\n").Build());
    // The constructor as game code names it: a method of the script (bound, so not cached).
    RValue methodArgs[2] = {RValue_MakeUndefined(), RValue_MakeReal(100000)};
    // Creates the struct that F_Method binds as the self of the constructor method.
    JS_NewObject(&methodArgs[0]);
    RValue constructor = RValue_MakeUndefined();
    F_Method(constructor, nullptr, nullptr, 2, methodArgs);
    RValue point = RValue_MakeUndefined();
    F_NewVXLObject(point, nullptr, nullptr, 1, &constructor);
    ASSERT_EQ(RValue_Kind(point), VALUE_OBJECT);
    KVObjectBase* statics = ScriptCode(0)->GetStatic();
    // This link is what the rest of the test builds on: point finds inherited members through the
    // static struct, and that one through the shared prototype.
    EXPECT_EQ(point.obj->m_prototype, statics);
    EXPECT_EQ(statics->m_prototype, JS_CreateObjectPrototype());
    point.obj->AddReal("x", 7, RVF_DEFAULT);

    RValue name = RValue_MakeUndefined();
    // F_Instanceof takes one value and answers with a constructor name; F_InstanceOf further down
    // takes a function and a value and answers whether they match. Only the capital O tells them
    // apart.
    F_Instanceof(name, nullptr, nullptr, 1, &point);
    ASSERT_EQ(RValue_Kind(name), VALUE_STRING);
    EXPECT_STREQ(name.str->m_text, "Point");

    // An "Object" function whose prototype object is the shared one: the struct is an instance.
    RValue objectFunction = RValue_MakeObject(JS_CreateBuiltinFunction(F_ConstructNothing, 0, true));
    RValue prototype = RValue_MakeObject(JS_CreateObjectPrototype());
    // Slot 0 of a function object holds its prototype object, the one the instance test looks for
    // along the chain of point.
    RValue_Copy(objectFunction.obj->GetOrAddSlot(0), &prototype);
    RValue test[2] = {objectFunction, point};
    RValue answer = RValue_MakeUndefined();
    F_InstanceOf(answer, nullptr, nullptr, 2, test);
    EXPECT_EQ(answer.real, 1.0);

    RValue toString = RValue_MakeUndefined();
    // point has only the member x, so toString has to come through its prototypes. It is then
    // called with point as self, which is why x appears in the text.
    JS_Get(point.obj, &toString, "toString");
    RValue text = RValue_MakeUndefined();
    ASSERT_EQ(Method_Call(point.obj, &text, toString, 0, nullptr), 0);
    ASSERT_EQ(RValue_Kind(text), VALUE_STRING);
    EXPECT_STREQ(text.str->m_text, "{ x : 7 }");
    for (RValue* v : {&methodArgs[0], &constructor, &point, &name, &objectFunction, &toString, &text})
        RValue_Free(v);
}

// Ties the lifetime of the static struct to its code: the collector's root container keeps it
// while the code exists, and lets it go afterwards.
TEST(CodeStatic, PinnedWhileItsCodeLivesAndForgottenAtCollectorShutdown)
{
    KVObjectBase* statics = nullptr;
    {
        CCode code(0, 0);
        statics = code.GetStatic();
        EXPECT_NE(GC_GetRootContainer()->m_objects->Find(statics), nullptr);
    }
    // The pointer is only compared as a key here and never followed, because the struct may
    // already be gone.
    EXPECT_EQ(GC_GetRootContainer()->m_objects->Find(statics), nullptr) << "unpinned with its code";

    // Shutting the collector down cannot be undone within a process, so it happens in a child. The
    // threadsafe style starts that child afresh instead of continuing from the current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only when the shutdown has cleared m_static; a pointer left in place
    // gives 1 and fails the test.
    EXPECT_EXIT(
        {
            CCode code(0, 0);
            code.GetStatic();
            GC_Shutdown(); // the collector lets go of its objects: the code must not keep one
            _exit(code.m_static == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
