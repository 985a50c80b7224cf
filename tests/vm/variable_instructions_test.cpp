// push, pop and dup on a small operand stack: locals, globals, arguments, built-ins, the
// stack-top and member targets, their errors, and the exact bytes the swap and dup forms
// move; plus one game whose compiled code runs them through the handler table.
#include "vm/variable_instructions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "code_chunks.h"
#include "collect_at_exit.h"
#include "ds/ds_builtins.h"
#include "ds/ds_lifecycle.h"
#include "gamewriter/game_writer.h"
#include "room/instance.h"
#include "room/instance_list.h"
#include "value/gc.h"
#include "value/object_builtins.h"
#include "value/object_calls.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/type_builtins.h"
#include "vm/function_table.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_builtin.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

constexpr int32_t kScore = kVariableIdBase;
constexpr uint32_t kInWord = kVarRefNoIndex | kVarRefTargetInWord; // whole value, target in the word

uint32_t Word(uint8_t op, uint32_t t1, uint32_t t2, int32_t field)
{
    return VMWord_Make(op, t1, t2, uint32_t(field) & 0xFFFF);
}

class VariableInstructionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        Variable_InitTables(4, 4);
        Variable_FindOrAddLoaded("points");
        m_global = KVObject_Alloc(2, VALUE_UNSET, OBJECT_KIND_STRUCT);
        Variable_SetGlobalObject(m_global);
        Variable_ResetGlobalDefined();
        m_ctx.stackBlock = m_stack;
        m_ctx.stackBlockSize = sizeof m_stack;
        m_ctx.locals = VM_CreateLocals(4);
        m_args[0] = RValue_MakeReal(10);
        m_args[1] = RValue_MakeReal(11);
        m_ctx.args = m_args;
        m_ctx.argc = 2;
        sp = Top();
    }
    void TearDown() override
    {
        g_VMIgnoreBadRefs = false;
        Variable_SetGlobalObject(nullptr);
        Variable_InitTables(0, 0);
        Variable_BuiltIn_Free();
    }

    uint8_t* Top() { return m_stack + sizeof m_stack; }
    template <class T> void Push(T v)
    {
        sp -= sizeof v;
        std::memcpy(sp, &v, sizeof v);
    }
    template <class T> T At(size_t offset) const
    {
        T v;
        std::memcpy(&v, sp + offset, sizeof v);
        return v;
    }
    RValue Pop16()
    {
        RValue v = At<RValue>(0);
        sp += 16;
        return v;
    }
    uint8_t* Run(VMHandler h, uint32_t word, uint32_t ref = 0)
    {
        sp = h(word, sp, reinterpret_cast<const uint8_t*>(&ref), m_ctx);
        return sp;
    }
    std::string ErrorOf(VMHandler h, uint32_t word, uint32_t ref = 0)
    {
        try {
            Run(h, word, ref);
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "";
    }

    alignas(16) uint8_t m_stack[4096];
    uint8_t* sp = nullptr;
    VMExecContext m_ctx{};
    RValue m_args[2];
    KVObjectBase* m_global = nullptr;
};

} // namespace

TEST_F(VariableInstructionsTest, LocalsReadWriteAndReportUnsetReads)
{
    EXPECT_EQ(ErrorOf(DoPushLocal, Word(VMOP_PushL, VMT_Variable, 0, VMTARGET_Local), kScore | kInWord),
              "local variable points(100000) not set before reading it.");
    sp = Top();
    // local.points[5] = 7: the index on top, the value below it.
    Push(RValue_MakeReal(7));
    Push(int32_t(5));
    Run(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Variable, VMTARGET_Local), kScore | kVarRefTargetInWord);
    ASSERT_EQ(sp, Top());
    RValue* local = m_ctx.locals->FindMapSlot(kScore);
    ASSERT_EQ(RValue_Kind(*local), VALUE_ARRAY);
    EXPECT_EQ(local->arr->m_length, 6);

    Push(int32_t(5));
    Run(DoPush, Word(VMOP_Push, VMT_Variable, 0, VMTARGET_Local), kScore | kVarRefTargetInWord);
    EXPECT_EQ(Pop16().real, 7.0);
    ASSERT_EQ(sp, Top());
    Push(int32_t(9));
    EXPECT_EQ(ErrorOf(DoPush, Word(VMOP_Push, VMT_Variable, 0, VMTARGET_Local), kScore | kVarRefTargetInWord),
              "Push :: Execution Error - Variable Index [9] out of range [6] - -7.points(100000,9)");

    sp = Top();
    Run(DoPushLocal, Word(VMOP_PushL, VMT_Variable, 0, VMTARGET_Local), kScore | kInWord);
    RValue whole = Pop16();
    EXPECT_EQ(RValue_Kind(whole), VALUE_ARRAY);
    RValue_Free(&whole);
}

TEST_F(VariableInstructionsTest, GlobalsAndBuiltins)
{
    EXPECT_EQ(ErrorOf(DoPushGlobal, Word(VMOP_PushG, VMT_Variable, 0, VMTARGET_Global), kScore | kInWord),
              "global variable name 'points' index (100000) not set before reading it.");
    sp = Top();
    Push(int32_t(4)); // an int32 value stores as a real
    Run(DoPop, Word(VMOP_Pop, VMT_Int32, VMT_Int32, VMTARGET_Global), kScore | kInWord);
    Run(DoPushGlobal, Word(VMOP_PushG, VMT_Variable, 0, VMTARGET_Global), kScore | kInWord);
    RValue score = Pop16();
    EXPECT_EQ(RValue_Kind(score), VALUE_REAL);
    EXPECT_EQ(score.real, 4.0);

    int32_t argumentCount = Variable_BuiltIn_Find("argument_count");
    g_VMArgCount = 3;
    Run(DoPushBuiltin, Word(VMOP_PushB, VMT_Variable, 0, VMTARGET_Builtin), argumentCount | kInWord);
    EXPECT_EQ(Pop16().real, 3.0);
    g_VMArgCount = 0;
    EXPECT_EQ(ErrorOf(DoPushBuiltin, Word(VMOP_PushB, VMT_Variable, 0, VMTARGET_Builtin), 9999 | kInWord),
              "DoPushBuiltin :: variable index is out of range 9999 max is " +
                  std::to_string(Variable_BuiltIn_Count()));
    sp = Top();
    Push(RValue_MakeReal(1));
    EXPECT_EQ(
        ErrorOf(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Variable, VMTARGET_Builtin), argumentCount | kInWord),
        "unable to set built in variable argument_count\n");
}

// Instance variables named through the built-in target without an instance to give them:
// every row of the instance block fails as a missing variable, none is called without one.
TEST_F(VariableInstructionsTest, InstanceRowsWithoutAnInstanceRaiseInsteadOfReadingNothing)
{
    ASSERT_GT(Variable_BuiltIn_InstanceCount(), 10);
    m_ctx.self = nullptr;
    for (int32_t id = 0; id < Variable_BuiltIn_InstanceCount(); ++id) {
        const std::string name = Variable_BuiltIn_Get(id)->name;
        SCOPED_TRACE(name);
        sp = Top();
        EXPECT_EQ(ErrorOf(DoPushBuiltin, Word(VMOP_PushB, VMT_Variable, 0, VMTARGET_Builtin), id | kInWord),
                  "Variable <unknown_object>." + name + "(" + std::to_string(id) +
                      ", -2147483648) not set before reading it.");
        sp = Top();
        EXPECT_NE(ErrorOf(DoPush, Word(VMOP_Push, VMT_Variable, 0, VMTARGET_Builtin), id | kInWord)
                      .find("not set before reading it."),
                  std::string::npos);
        sp = Top();
        Push(RValue_MakeReal(1));
        EXPECT_NE(ErrorOf(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Variable, VMTARGET_Builtin), id | kInWord)
                      .find("Variable set failed " + name),
                  std::string::npos);
    }
}

// Built-in variables of self and other read and stored whole go through the rows' getters
// and setters on the instance the target names; a row without a setter refuses the store;
// a struct as self has no such rows, so reading one finds nothing.
TEST_F(VariableInstructionsTest, InstanceBuiltinsOfSelfAndOther)
{
    const uint32_t x = uint32_t(Variable_BuiltIn_Find("x")) | kInWord;
    const uint32_t y = uint32_t(Variable_BuiltIn_Find("y")) | kInWord;
    auto* self = new CInstance(1, 2, kInstanceIdBase + 1, 0, false);
    auto* other = new CInstance(3, 4, kInstanceIdBase + 2, 0, false);
    m_ctx.self = self;
    m_ctx.other = other;

    Push(int32_t(5));
    Run(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Int32, VMTARGET_Self), x);
    Push(RValue_MakeReal(2.5));
    Run(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Variable, VMTARGET_Other), y);
    ASSERT_EQ(sp, Top());
    EXPECT_EQ(self->m_x, 5.0f);
    EXPECT_EQ(self->m_y, 2.0f);
    EXPECT_EQ(other->m_x, 3.0f);
    EXPECT_EQ(other->m_y, 2.5f);

    for (auto [target, ref, want] : {std::tuple{VMTARGET_Self, x, 5.0}, std::tuple{VMTARGET_Self, y, 2.0},
                                     std::tuple{VMTARGET_Other, x, 3.0}, std::tuple{VMTARGET_Other, y, 2.5}}) {
        Run(DoPush, Word(VMOP_Push, VMT_Variable, 0, target), ref);
        RValue read = Pop16();
        EXPECT_EQ(RValue_Kind(read), VALUE_REAL);
        EXPECT_EQ(read.real, want);
    }
    ASSERT_EQ(sp, Top());

    Push(RValue_MakeReal(9));
    EXPECT_EQ(ErrorOf(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Variable, VMTARGET_Self),
                      uint32_t(Variable_BuiltIn_Find("id")) | kInWord),
              "unable to set built in variable id\n");
    EXPECT_EQ(self->m_id, kInstanceIdBase + 1);

    sp = Top();
    KVObjectBase* plain = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    m_ctx.self = reinterpret_cast<CInstance*>(plain);
    EXPECT_NE(ErrorOf(DoPush, Word(VMOP_Push, VMT_Variable, 0, VMTARGET_Self), x).find("not set before reading it."),
              std::string::npos);
    m_ctx.self = m_ctx.other = nullptr;
    plain->Collect();
    self->Collect();
    other->Collect();
}

TEST_F(VariableInstructionsTest, ArgumentsStayInsideTheCall)
{
    int32_t argument5 = Variable_BuiltIn_Find("argument5");
    Run(DoPush, Word(VMOP_Push, VMT_Variable, 0, VMTARGET_Argument), argument5 | kInWord);
    EXPECT_EQ(RValue_Kind(Pop16()), VALUE_UNDEFINED);
    int32_t argument1 = Variable_BuiltIn_Find("argument1");
    Run(DoPush, Word(VMOP_Push, VMT_Variable, 0, VMTARGET_Argument), argument1 | kInWord);
    EXPECT_EQ(Pop16().real, 11.0);

    Push(RValue_MakeReal(1));
    EXPECT_NE(
        ErrorOf(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Variable, VMTARGET_Argument), argument5 | kInWord)
            .find("Pop :: Execution Error - Variable set failed argument5"),
        std::string::npos);
    sp = Top();
    Push(RValue_MakeReal(1));
    Run(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Variable, VMTARGET_Argument), argument1 | kInWord);
    EXPECT_EQ(m_args[1].real, 1.0);
}

TEST_F(VariableInstructionsTest, InvalidTargetsAndUnresolvableValues)
{
    Push(RValue_MakeReal(1));
    EXPECT_EQ(ErrorOf(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Variable, VMTARGET_All), kScore | kInWord),
              "Pop :: Execution Error - Variable references invalid object (-3).points");

    // A member of an undefined value: an error, or undefined while bad references are ignored.
    sp = Top();
    Push(RValue_MakeReal(0));     // key
    Push(RValue_MakeUndefined()); // object
    EXPECT_NE(ErrorOf(DoPush, Word(VMOP_Push, VMT_Variable, 0, VMTARGET_Member), kScore | kInWord)
                  .find("cannot be resolved."),
              std::string::npos);
    g_VMIgnoreBadRefs = true;
    sp = Top();
    Push(RValue_MakeReal(0));
    Push(RValue_MakeUndefined());
    Run(DoPush, Word(VMOP_Push, VMT_Variable, 0, VMTARGET_Member), kScore | kInWord);
    EXPECT_EQ(RValue_Kind(Pop16()), VALUE_UNDEFINED);
    EXPECT_EQ(sp, Top()); // object and key consumed, the result in the key's place
    g_VMIgnoreBadRefs = false;

    // Through a stack-top value: a string names an instance by number when read, never when written.
    auto* instance = new CInstance(0, 0, 100001, 0, false);
    InstanceMap_Add(instance);
    RValue three = RValue_MakeReal(3);
    Variable_SetValue(instance, kScore, kWholeValueIndex, &three);
    RValue name = RValue_MakeUndefined();
    RValue_SetString(&name, "100001");
    sp = Top();
    Push(name);
    Run(DoPush, Word(VMOP_Push, VMT_Variable, 0, VMTARGET_StackTop), kScore | kInWord);
    EXPECT_EQ(Pop16().real, 3.0);
    name = RValue_MakeUndefined(); // the push consumed the first one
    RValue_SetString(&name, "100001");
    Push(name);               // naming value
    Push(RValue_MakeReal(5)); // value
    EXPECT_NE(ErrorOf(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Variable, VMTARGET_StackTop), kScore | kInWord)
                  .find("cannot be resolved."),
              std::string::npos);
    instance->Collect();
}

TEST_F(VariableInstructionsTest, MembersOfStructsAndArrays)
{
    RValue object = RValue_MakeUndefined();
    JS_NewObject(&object);
    RValue key = RValue_MakeUndefined();
    RValue_SetString(&key, "hp");
    // struct["hp"] = 5: the value on top, the object below it, the key below that.
    Push(key);
    Push(object);
    Push(RValue_MakeReal(5));
    Run(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Variable, VMTARGET_Member), kScore | kInWord);
    ASSERT_EQ(sp, Top());
    key = RValue_MakeUndefined();
    RValue_SetString(&key, "hp");
    Push(key);
    Push(object);
    Run(DoPush, Word(VMOP_Push, VMT_Variable, 0, VMTARGET_Member), kScore | kInWord);
    EXPECT_EQ(Pop16().real, 5.0);

    RValue array = RValue_MakeUndefined();
    RValue zero = RValue_MakeReal(0);
    RValue_SetIndexed(&array, &zero, nullptr, 0);
    RValue held = RValue_MakeUndefined();
    RValue_Copy(&held, &array);
    Push(RValue_MakeReal(2));
    Push(held);
    Push(RValue_MakeReal(8));
    Run(DoPop, Word(VMOP_Pop, VMT_Variable, VMT_Variable, VMTARGET_Member), kScore | kInWord);
    ASSERT_EQ(array.arr->m_length, 3);
    EXPECT_EQ(array.arr->Element(2)->real, 8.0);
    RValue_Free(&array);
}

TEST_F(VariableInstructionsTest, SwapFormOfPopMovesTheTopValueDown)
{
    RValue b = RValue_MakeReal(2), v = RValue_MakeReal(1);
    Push(b);
    Push(int32_t(0x5A5A5A5A));
    Push(v);
    uint8_t* before = sp;
    // c = 16 (a value), t = 4 x 5 = 20, h = 4 x 1 = 4.
    Run(DoPop, Word(VMOP_Pop, VMT_Imm, VMT_Variable, 5 | (1 << 8)));
    ASSERT_EQ(sp, before + 4);
    EXPECT_EQ(At<RValue>(0).real, 2.0);  // B on top
    EXPECT_EQ(At<RValue>(16).real, 1.0); // V below it, the word gone
    EXPECT_EQ(sp + 32, Top());
}

TEST_F(VariableInstructionsTest, DupFormsCopyOrSwapExactlyTheirItems)
{
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "abc");
    RefString* record = text.str;
    Push(text);
    Run(DoDup, Word(VMOP_Dup, VMT_Variable, 0, 0));
    ASSERT_EQ(sp + 32, Top());
    EXPECT_EQ(record->m_refCount, 2); // the copy holds its own reference
    RValue copy = Pop16(), original = Pop16();
    EXPECT_EQ(copy.str, record);
    RValue_Free(&copy);
    RValue_Free(&original);

    // dup.i 1: the top two 4-byte items again, in the same order.
    Push(int32_t(2));
    Push(int32_t(1));
    Run(DoDup, Word(VMOP_Dup, VMT_Int32, 0, 1));
    ASSERT_EQ(sp + 16, Top());
    EXPECT_EQ(At<int32_t>(0), 1);
    EXPECT_EQ(At<int32_t>(4), 2);
    EXPECT_EQ(At<int32_t>(8), 1);
    EXPECT_EQ(At<int32_t>(12), 2);

    // Swap form: the top block of 1 item and the 2 items below it change places.
    sp = Top();
    Push(int32_t(30));
    Push(int32_t(20));
    Push(int32_t(10));
    Run(DoDup, Word(VMOP_Dup, VMT_Int32, 0, 0x8000 | 1 | (2 << 11)));
    ASSERT_EQ(sp + 12, Top());
    EXPECT_EQ(At<int32_t>(0), 20);
    EXPECT_EQ(At<int32_t>(4), 30);
    EXPECT_EQ(At<int32_t>(8), 10);
    EXPECT_EQ(ErrorOf(DoDup, Word(VMOP_Dup, VMT_Real, 0, 0x8000 | 1 | (1 << 11))),
              "Argument type 0 currently unhandled by DoDup swap mode");
}

TEST_F(VariableInstructionsTest, CompiledCodeRunsThroughTheHandlerTable)
{
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("locals", " push.d 3\n conv.d.v\n pop.v.v local.#100000\n"
                                    " push.l.v local.#100000\n push.d 4\n conv.d.v\n pop.v.v global.#100000\n"
                                    " push.g.v global.#100000\n add.v.v\n ret.v\n")
                  .Build());
    KVObjectBase* locals = VM_CreateLocals(4);
    RValue result = RValue_MakeUndefined();
    VM_ExecuteCode(Script_Get(0)->GetCode(), nullptr, nullptr, &result, locals, 0, nullptr);
    EXPECT_EQ(result.real, 7.0);
    EXPECT_EQ(m_global->FindMapSlot(kScore)->real, 4.0);
}

namespace {

// Compiled code stores young structs and arrays into an old struct, a global, an old array's
// element and a ds_list; collections of every generation run between the frames, and a
// later frame reads everything back.
class StoredValuesSurviveCollection : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        Variable_InitTables(8, 8);
        for (const char* name : {"old", "young", "old_array", "list", "chain", "y", "v", "tmp"})
            Variable_FindOrAddLoaded(name);
        Function_FreeTable();
        ScriptObjects_RegisterBuiltins();
        Math_RegisterBuiltins();
        DsListBuiltins_Register();
        GC_SetMultithreaded(false);
        // The global object is made while the game loads, in the oldest generation.
        GC_SetAllocGeneration(kGCGenerationCount - 1);
        m_global = KVObject_Alloc(8, VALUE_UNSET, OBJECT_KIND_STRUCT);
        GC_SetAllocGeneration(0);
        Variable_SetGlobalObject(m_global);
        GC_SetGlobalObject(m_global);
        Variable_ResetGlobalDefined();
    }
    void TearDown() override
    {
        GC_SetTargetFrameTime(100);
        DS_FreeAll();
        GC_SetGlobalObject(nullptr);
        Variable_SetGlobalObject(nullptr);
        GC_Collect(kGCGenerationCount - 1);
        GC_SetMultithreaded(true);
        Function_FreeTable();
        Variable_InitTables(0, 0);
        Variable_BuiltIn_Free();
    }

    static std::string Id(const char* name)
    {
        return "#" + std::to_string(Variable_FindOrAdd(name));
    }
    static std::string Fn(const char* name)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        return "#" + std::to_string(id);
    }
    // { v: n } on the stack.
    static std::string NewStruct(int n)
    {
        return " push.d " + std::to_string(n) + "\n conv.d.v\n push.s \"v\"\n conv.s.v\n call.i " +
               Fn("@@NewObject@@") + " 2\n";
    }
    // [n] on the stack.
    static std::string NewArray(int n)
    {
        return " push.d " + std::to_string(n) + "\n conv.d.v\n push.d 1\n conv.d.v\n call.i " +
               Fn("array_create") + " 2\n";
    }

    void Load()
    {
        const std::string setup = " call.i " + Fn("@@NewObject@@") + " 0\n pop.v.v global." + Id("old") + "\n" +
                                  NewArray(0) + " pop.v.v global." + Id("old_array") + "\n call.i " +
                                  Fn("ds_list_create") + " 0\n pop.v.v global." + Id("list") + "\n";
        // old.y = {v: 1}; young = {v: 2}; old_array[0] = {v: 3}; ds_list_add(list, [4])
        const std::string store = " push.v global." + Id("old") + "\n" + NewStruct(1) + " pop.v.v stacktop." +
                                  Id("y") + "\n" + NewStruct(2) + " pop.v.v global." + Id("young") + "\n" +
                                  NewStruct(3) + " push.i 0\n pop.v.v global." + Id("old_array") + "[]\n" +
                                  NewArray(4) + " push.v global." + Id("list") + "\n call.i " +
                                  Fn("ds_list_add") + " 2\n popz.v\n";
        // old.y.v + young.v + old_array[0].v + ds_list_find_value(list, 0)[0]
        const std::string read =
            " push.v global." + Id("old") + "\n push.v stacktop." + Id("y") + "\n push.v stacktop." + Id("v") +
            "\n push.v global." + Id("young") + "\n push.v stacktop." + Id("v") + "\n add.v.v\n push.i 0\n" +
            " push.v global." + Id("old_array") + "[]\n push.v stacktop." + Id("v") + "\n add.v.v\n" +
            " push.d 0\n conv.d.v\n push.v global." + Id("list") + "\n call.i " + Fn("ds_list_find_value") +
            " 2\n pop.v.v local." + Id("tmp") + "\n push.i 0\n push.v local." + Id("tmp") +
            "[]\n add.v.v\n ret.v\n";
        m_game.Load(TestGame().Script("setup", setup).Script("store", store).Script("read", read).Build());
    }

    // One frame: runs a script as an event would, with its own locals.
    double Frame(int32_t script)
    {
        RValue result = RValue_MakeUndefined();
        VM_ExecuteCode(Script_Get(script)->GetCode(), nullptr, nullptr, &result, VM_CreateLocals(4), 0,
                       nullptr);
        double value = RValue_Kind(result) == VALUE_REAL ? result.real : -1;
        RValue_Free(&result);
        return value;
    }

    KVObjectBase* Global(const char* name)
    {
        RValue* cell = m_global->FindMapSlot(Variable_FindOrAdd(name));
        return cell && RValue_IsCollectable(*cell) ? cell->obj : nullptr;
    }

    // Promotes what the setup frame made out of the youngest generation.
    void Age()
    {
        GC_Collect(2);
        GC_Collect(3);
        GC_Collect(3);
        ASSERT_GT(Global("old")->m_generation, 0);
        ASSERT_GT(Global("old_array")->m_generation, 0);
    }

    SLoadedCode m_game;
    KVObjectBase* m_global = nullptr;
};

enum : int32_t
{
    kSetup,
    kStore,
    kRead
};

} // namespace

TEST_F(StoredValuesSurviveCollection, EveryGenerationKeepsWhatOldContainersHold)
{
    Load();
    Frame(kSetup);
    Age();
    Frame(kStore);
    for (int32_t generation = 0; generation < kGCGenerationCount; ++generation) {
        GC_Collect(generation);
        EXPECT_EQ(Frame(kRead), 10.0) << "after collecting generations 0.." << generation;
        GC_Collect(-1);
        EXPECT_EQ(Frame(kRead), 10.0) << "after a frame step following generation " << generation;
    }
    GC_CollectAll();
    EXPECT_EQ(Frame(kRead), 10.0);
}

TEST_F(StoredValuesSurviveCollection, StoresDuringAnIncrementalCycleKeepTheirValues)
{
    Load();
    Frame(kSetup);
    Age();
    // A long chain of young structs, so that a zero frame budget spreads marking over frames.
    RValue chain = RValue_MakeUndefined();
    for (int i = 0; i < 2000; ++i) {
        KVObjectBase* link = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        if (RValue_IsCollectable(chain)) link->AddObject("next", chain.obj, RVF_DEFAULT);
        chain = RValue_MakeObject(link);
    }
    Variable_SetGlobal(Variable_FindOrAdd("chain"), kWholeValueIndex, &chain);
    GC_SetTargetFrameTime(0);
    int frames = 0;
    do {
        GC_Collect(-1);
        Frame(kStore);
        ++frames;
    } while (GC_IsCycleInProgress() && frames < 1000);
    GC_Collect(-1);
    EXPECT_EQ(Frame(kRead), 10.0);
    GC_Collect(0);
    EXPECT_EQ(Frame(kRead), 10.0);
}

namespace {

// Compiled code reads the same variable through the same instruction for several objects in
// turn: a new call's locals object (often the old one's memory again), another self, a struct
// freed and a new one made in its place, a variable deleted in between. Each read must see the
// object it runs on now, never the cell an earlier object had.
class CachedCellsFollowTheObject : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        Variable_InitTables(8, 8);
        m_x = Variable_FindOrAddLoaded("x");
        Variable_FindOrAddLoaded("hp");
    }
    void TearDown() override
    {
        Variable_InitTables(0, 0);
        Variable_BuiltIn_Free();
    }
    static std::string Id(const char* name) { return "#" + std::to_string(Variable_FindOrAdd(name)); }

    // Runs script 0 with self and one argument in a fresh locals object; the result or the error.
    std::string Run(KVObjectBase* self, double argument) { return Run(self, RValue_MakeReal(argument)); }
    std::string Run(KVObjectBase* self, RValue arg)
    {
        RValue result = RValue_MakeUndefined();
        KVObjectBase* locals = VM_CreateLocals(4);
        std::string out;
        try {
            VM_ExecuteCode(Script_Get(0)->GetCode(), reinterpret_cast<CInstance*>(self), nullptr, &result, locals,
                           1, &arg);
            out = RValue_Kind(result) == VALUE_REAL ? std::to_string(int(result.real)) : "?";
        } catch (const KVVXLException& e) {
            out = e.Message();
        }
        locals->Collect();
        RValue_Free(&result);
        return out;
    }

    SLoadedCode m_game;
    int32_t m_x = 0;
};

} // namespace

TEST_F(CachedCellsFollowTheObject, LocalsOfEachCall)
{
    // if (argument0) x = argument0 * 10; return x + 1   (x a local, read by push.v and push.l)
    m_game.Load(TestGame()
                    .Script("s", ".args 1\n push.v argscope.#0\n conv.v.b\n bf skip\n push.v argscope.#0\n"
                                 " push.i.e 10\n mul.i.v\n pop.v.v local." + Id("x") + "\n"
                                 "skip:\n push.v local." + Id("x") + "\n push.i.e 1\n add.i.v\n"
                                 " push.l.v local." + Id("x") + "\n popz.v\n ret.v\n")
                    .Build());
    EXPECT_EQ(Run(nullptr, 1), "11");
    EXPECT_EQ(Run(nullptr, 2), "21");
    // A new locals object without x: the read must not find the last call's cell.
    EXPECT_EQ(Run(nullptr, 0), "Variable <unknown_object>.x(" + std::to_string(m_x) + ", -2147483648) not set before reading it.");
    EXPECT_EQ(Run(nullptr, 3), "31");
}

TEST_F(CachedCellsFollowTheObject, SelfAndStructsFreedInBetween)
{
    // hp = hp + 1; return hp
    m_game.Load(TestGame()
                    .Script("s", ".args 1\n push.v self." + Id("hp") + "\n push.i.e 1\n add.i.v\n pop.v.v self." +
                                     Id("hp") + "\n push.v self." + Id("hp") + "\n ret.v\n")
                    .Build());
    auto make = [](double hp) {
        KVObjectBase* s = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        s->AddReal("hp", hp, RVF_DEFAULT);
        return s;
    };
    KVObjectBase* a = make(10);
    KVObjectBase* b = make(100);
    EXPECT_EQ(Run(a, 0), "11");
    EXPECT_EQ(Run(b, 0), "101");
    EXPECT_EQ(Run(a, 0), "12");
    a->Collect();
    KVObjectBase* c = make(1000); // may take a's memory
    EXPECT_EQ(Run(c, 0), "1001");
    // The variable deleted: its cell stays, unset, and reading it is an error again.
    RValue_SetUnset(c->FindMapSlot(Variable_FindOrAdd("hp")));
    EXPECT_NE(Run(c, 0), "1002");
    EXPECT_EQ(Run(b, 0), "102");
    b->Collect();
    c->Collect();
}

TEST_F(CachedCellsFollowTheObject, MembersOfTheObjectOnTheStack)
{
    // argument0.hp = argument0.hp + 1; return argument0.hp   (a struct or an instance id)
    m_game.Load(TestGame()
                    .Script("s", ".args 1\n push.v argscope.#0\n dup.v 0\n push.v stacktop." + Id("hp") +
                                     "\n push.i.e 1\n add.i.v\n pop.v.v stacktop." + Id("hp") +
                                     "\n push.v argscope.#0\n push.v stacktop." + Id("hp") + "\n ret.v\n")
                    .Build());
    KVObjectBase* a = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    a->AddReal("hp", 10, RVF_DEFAULT);
    auto* made = new CInstance(0, 0, kInstanceIdBase + 7, 0, false);
    InstanceMap_Add(made);
    CInstance& instance = *made;
    instance.AddReal("hp", 50, RVF_DEFAULT);
    EXPECT_EQ(Run(nullptr, RValue_MakeObject(a)), "11");
    EXPECT_EQ(Run(nullptr, RValue_MakeReal(kInstanceIdBase + 7)), "51");
    a->Collect();
    KVObjectBase* b = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT); // may take a's memory
    b->AddReal("hp", 100, RVF_DEFAULT);
    EXPECT_EQ(Run(nullptr, RValue_MakeObject(b)), "101");
    instance.m_instanceFlags = INSTF_PENDING_DESTROY; // no longer reachable by its id
    EXPECT_NE(Run(nullptr, RValue_MakeReal(kInstanceIdBase + 7)), "52");
    instance.m_instanceFlags = 0;
    EXPECT_EQ(Run(nullptr, RValue_MakeReal(kInstanceIdBase + 7)), "52");
    b->Collect();
    made->Collect();
}
