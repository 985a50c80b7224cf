// combined_instructions.cpp: the combined handlers and the matcher the preparation asks.
// A run is matched against the handlers the preparation already chose, so only instructions
// whose own handler is the plain one (not a malformed one, not a breakpoint) take part.
#include "vm/combined_instructions.h"

#include <cstring>

#include "value/math_builtins.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "vm/arith_instructions.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/stack_slots.h"
#include "vm/variable_instructions.h"
#include "vm/variable_access.h"
#include "vm/variable_builtin.h"
#include "vm/variable_ids.h"
#include "rollback/rollback_state.h"
#include "room/instance.h"

namespace {

// Arg: push.v argscope; Local: push.l; LocalPush: push.v local; Self: push.v self;
// Argument: push.v argument.argumentN; Global: push.g.
enum class EVar : uint8_t { Arg, Local, LocalPush, Self, Argument, Global };
enum class EConst : uint8_t { Imm, Int32, Real };
enum class EStore : uint8_t { None, Arg, Local, Self, Global };
enum class EOp : uint8_t { Add, Sub, Mul };

// A reference to an argument of the running call, read or written whole.
constexpr uint32_t kArgFormMask = kVarRefNoIndex | kVarRefTargetInWord | kVarRefInstanceId | kVarRefReference | 0xFF00;
constexpr uint32_t kArgForm = kVarRefNoIndex | kVarRefTargetInWord;
// A whole variable with the target in the word (any id).
constexpr uint32_t kWholeFormMask = kVarRefNoIndex | kVarRefTargetInWord | kVarRefInstanceId | kVarRefReference;

// The store a read form pairs with when a run writes back the variable it read.
// (argumentN has no store-back run: None.)
constexpr EStore StoreOf(EVar v)
{
    return v == EVar::Arg        ? EStore::Arg
           : v == EVar::Self     ? EStore::Self
           : v == EVar::Global   ? EStore::Global
           : v == EVar::Argument ? EStore::None
                                 : EStore::Local;
}

// What a store leaves in the flags of the cell it writes: a global keeps its cell's flags,
// every other store takes the stored value's (0 for a computed real).
template <EStore S> inline void StoreFlags(RValue* cell)
{
    if constexpr (S != EStore::Global)
        cell->flags = 0;
}

// ---------------------------------------------------------------------------------------------
// Run time

// The local's slot as push.l finds it; null when there is none.
inline RValue* FindLocal(KVObjectBase* locals, uint32_t ref)
{
    int32_t id = int32_t(ref & kVarRefIdMask);
    if (locals->m_slots && id < locals->m_slotCount)
        return &locals->m_slots[id];
    return locals->FindMapSlot(id);
}

// A named variable's own cell in self, as the variable services find it when no built-in
// variable is involved; null otherwise.
inline RValue* SelfCell(const VMExecContext& ctx, uint32_t ref)
{
    int32_t id = int32_t(ref & kVarRefIdMask);
    if (!ctx.self || id < kVariableIdBase)
        return nullptr;
    return ctx.self->FindMapSlot(id);
}

// The variable the head instruction reads, when it holds a real; null otherwise. The head's
// cell cache serves the run (every instruction of a run that names a variable names this one,
// or, for a store elsewhere, has its own cache).
template <EVar V> inline const RValue* RealSource(const uint8_t* operand, const VMExecContext& ctx, int32_t head)
{
    uint32_t ref = VMStack_Load<uint32_t>(operand);
    const RValue* v;
    if constexpr (V == EVar::Arg) {
        int32_t k = int32_t(ref & 0xFF);
        if (k >= ctx.argc)
            return nullptr;
        v = &ctx.args[k];
    } else if constexpr (V == EVar::Argument) {
        int32_t n = int32_t(ref & kVarRefIdMask) - Variable_BuiltIn_InstanceCount() - 2;
        if (uint32_t(n) >= uint32_t(ctx.argc))
            return nullptr;
        v = &ctx.args[n];
    } else if constexpr (V == EVar::Global) {
        KVObjectBase* global = Variable_GetGlobalObject();
        if (!global)
            return nullptr;
        v = VM_CachedCell(ctx, head, global, [&] { return FindLocal(global, ref); });
        if (!v)
            return nullptr;
    } else if constexpr (V == EVar::Self) {
        if (!ctx.self)
            return nullptr;
        v = VM_CachedCell(ctx, head, ctx.self, [&] { return SelfCell(ctx, ref); });
        if (!v)
            return nullptr;
    } else {
        // push.v of a local reads nothing from a locals object without slots.
        KVObjectBase* locals = ctx.locals;
        if (!locals || (V == EVar::LocalPush && locals->m_slotCount == 0))
            return nullptr;
        v = VM_CachedCell(ctx, head, locals, [&] { return FindLocal(locals, ref); });
        if (!v)
            return nullptr;
    }
    return (v->kind & KIND_MASK) == VALUE_REAL ? v : nullptr;
}

// The head instruction alone, by its own handler.
template <EVar V> inline uint8_t* Head(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    if constexpr (V == EVar::Local)
        return DoPushLocal(word, sp, operand, ctx);
    else if constexpr (V == EVar::Global)
        return DoPushGlobal(word, sp, operand, ctx);
    else
        return DoPush(word, sp, operand, ctx);
}

template <EConst C> constexpr int32_t kConstLength = C == EConst::Imm ? 4 : C == EConst::Int32 ? 8 : 12;

// The constant pushed by the instruction at `at`.
template <EConst C> inline double ConstValue(const uint8_t* at)
{
    if constexpr (C == EConst::Imm)
        return double(int16_t(VMStack_Load<uint32_t>(at) & 0xFFFF));
    else if constexpr (C == EConst::Int32)
        return double(VMStack_Load<int32_t>(at + 4));
    else
        return VMStack_Load<double>(at + 4);
}

// The slot a whole-value store writes, when the write needs no release, barrier or setter
// (the slot holds no reference); null otherwise.
template <EStore S> inline RValue* PlainTarget(const uint8_t* operand, VMExecContext& ctx, int32_t index)
{
    uint32_t ref = VMStack_Load<uint32_t>(operand);
    RValue* slot;
    if constexpr (S == EStore::Arg) {
        int32_t k = int32_t(ref & 0xFF);
        if (k >= ctx.argc)
            return nullptr;
        slot = &ctx.args[k];
    } else if constexpr (S == EStore::Self) {
        if (g_RollbackManaged || !ctx.self)
            return nullptr;  // managed instances check their writes
        slot = VM_CachedCell(ctx, index, ctx.self, [&] { return SelfCell(ctx, ref); });
        if (!slot)
            return nullptr;
    } else if constexpr (S == EStore::Global) {
        // The global object stores nothing without slots; an unset cell takes new flags.
        KVObjectBase* global = Variable_GetGlobalObject();
        if (!global || global->m_slotCount == 0)
            return nullptr;
        slot = VM_CachedCell(ctx, index, global, [&] { return FindLocal(global, ref); });
        if (!slot || RValue_IsUnset(*slot))
            return nullptr;
    } else {
        KVObjectBase* locals = ctx.locals;
        if (!locals || locals->m_slotCount == 0)
            return nullptr;
        slot = VM_CachedCell(ctx, index, locals, [&] { return FindLocal(locals, ref); });
        if (!slot)
            return nullptr;
    }
    return (kReleaseCheckKinds >> (slot->kind & 31)) & 1 ? nullptr : slot;
}

// The end of a read-operate run: the result r (of the read variable's kind) is pushed, or
// stored by the pop at `at` (the run's last instruction). When that store is no bit copy
// only the head runs, by its own handler.
template <EVar V, EStore S>
[[gnu::always_inline]] inline uint8_t* FinishRun(double r, const RValue* source, const uint8_t* at, uint32_t word,
                                                 uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    uint32_t kind = source->kind;
    RValue* out;
    if constexpr (S == EStore::None) {
        sp -= 16;
        out = reinterpret_cast<RValue*>(sp);
    } else {
        // x = x op y: the slot just read is the one written (a real, so a plain target),
        // which saves finding it twice.
        bool same = false;
        if constexpr (S == StoreOf(V)) {
            uint32_t mask = V == EVar::Arg ? 0xFF : kVarRefIdMask;
            same = ((VMStack_Load<uint32_t>(at + 4) ^ VMStack_Load<uint32_t>(operand)) & mask) == 0 &&
                   (S != EStore::Local || ctx.locals->m_slotCount != 0) && (S != EStore::Self || !g_RollbackManaged) &&
                   (S != EStore::Global || Variable_GetGlobalObject()->m_slotCount != 0);
        }
        out = same ? const_cast<RValue*>(source) : PlainTarget<S>(at + 4, ctx, ctx.nextIndex + 2);
        if (!out) [[unlikely]]
            return Head<V>(word, sp, operand, ctx);
        at += 8;
    }
    out->real = r;
    StoreFlags<S>(out);
    out->kind = kind;
    ctx.pc = ctx.currentPc + int32_t(at - (operand - 4));
    ctx.nextIndex += S == EStore::None ? 2 : 3;
    return sp;
}

// push var; push const; add/sub/mul; [pop.v.v var]
template <EVar V, EConst C, EOp O, EStore S>
uint8_t* DoCombinedArith(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    const RValue* source = RealSource<V>(operand, ctx, ctx.nextIndex - 1);
    if (!source) [[unlikely]]
        return Head<V>(word, sp, operand, ctx);
    const uint8_t* at = operand + 4;
    double y = ConstValue<C>(at);
    at += kConstLength<C> + 4;  // past the operator
    double x = source->real;
    double r = O == EOp::Add ? x + y : O == EOp::Sub ? x - y : x * y;
    return FinishRun<V, S>(r, source, at, word, sp, operand, ctx);
}

// push var; push var; add/sub/mul; [pop.v.v var] on two variables read the same way
// ("x = x + dx"); both must hold reals.
template <EVar V, EOp O, EStore S>
uint8_t* DoCombinedVarVar(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    const int32_t head = ctx.nextIndex - 1;
    const RValue* a = RealSource<V>(operand, ctx, head);
    const uint8_t* second = operand + 4;  // the second read's word
    const RValue* b = a ? RealSource<V>(second + 4, ctx, head + 1) : nullptr;
    if (!b) [[unlikely]]
        return Head<V>(word, sp, operand, ctx);
    const uint8_t* at = second + 8 + 4;  // past the operator
    double x = a->real, y = b->real;
    double r = O == EOp::Add ? x + y : O == EOp::Sub ? x - y : x * y;
    return FinishRun<V, S>(r, a, at, word, sp, operand, ctx);
}

// push var; push const; add/sub/mul; call.i of a script: the value is the call's last
// argument ("f(n - 1)"); the call runs as the loop would run it next.
template <EVar V, EConst C, EOp O>
uint8_t* DoCombinedArithThenCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    const RValue* source = RealSource<V>(operand, ctx, ctx.nextIndex - 1);
    if (!source) [[unlikely]]
        return Head<V>(word, sp, operand, ctx);
    const uint8_t* at = operand + 4;
    double y = ConstValue<C>(at);
    at += kConstLength<C> + 4;  // the call
    double x = source->real;
    sp -= 16;
    auto* out = reinterpret_cast<RValue*>(sp);
    out->real = O == EOp::Add ? x + y : O == EOp::Sub ? x - y : x * y;
    out->flags = 0;
    out->kind = source->kind;
    int32_t pc = ctx.currentPc + int32_t(at - (operand - 4));
    ctx.currentPc = pc;
    ctx.pc = pc + 8;
    ctx.nextIndex += 3;
    return VM_CallScriptDirect(VMStack_Load<uint32_t>(at), sp, at + 4, ctx);
}

// The end of a compare run on the value x: `at` is the constant's instruction, `head` the
// combined handler's own word, `after` the number of instructions the run holds past it.
template <EConst C, bool JumpIfTrue>
[[gnu::always_inline]] inline void CompareAndBranch(double x, const uint8_t* at, const uint8_t* head, int32_t after, VMExecContext& ctx)
{
    double y = ConstValue<C>(at);
    at += kConstLength<C>;
    uint32_t kind = VMWord_Mode(VMStack_Load<uint32_t>(at));
    double d = C == EConst::Real ? VM_RealDifference(x, y) : x - y;
    bool outcome = VM_TestDifference(kind, d, g_MathEpsilon);
    at += 4;  // the branch
    VM_CountBranch();
    int32_t branchPc = ctx.currentPc + int32_t(at - head);
    if (outcome == JumpIfTrue) {
        ctx.pc = branchPc + VMWord_BranchOffset(VMStack_Load<uint32_t>(at)) * 4;
        ctx.nextIndex = ctx.offsetToIndex[ctx.pc / 4];
    } else {
        ctx.pc = branchPc + 4;
        ctx.nextIndex += after;
    }
}

// push var; push const; set; bt/bf
template <EVar V, EConst C, bool JumpIfTrue>
uint8_t* DoCombinedCompare(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    const RValue* source = RealSource<V>(operand, ctx, ctx.nextIndex - 1);
    if (!source) [[unlikely]]
        return Head<V>(word, sp, operand, ctx);
    CompareAndBranch<C, JumpIfTrue>(source->real, operand + 4, operand - 4, 3, ctx);
    return sp;
}

// x = x + c followed by the test of x: push var; push const; add/sub; pop.v.v var;
// push var; push const; set; bt/bf (the step and test of a counting loop).
template <EVar V, EConst C, EOp O, EConst T, bool JumpIfTrue>
uint8_t* DoCombinedStepAndTest(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    auto* slot = const_cast<RValue*>(RealSource<V>(operand, ctx, ctx.nextIndex - 1));
    if constexpr (V == EVar::Local) {
        if (slot && ctx.locals->m_slotCount == 0)
            slot = nullptr;  // the plain pop stores nothing then
    }
    if constexpr (V == EVar::Self) {
        if (g_RollbackManaged)
            slot = nullptr;  // managed instances check their writes
    }
    if constexpr (V == EVar::Global) {
        if (slot && Variable_GetGlobalObject()->m_slotCount == 0)
            slot = nullptr;  // the plain pop stores nothing then
    }
    if (!slot) [[unlikely]]
        return Head<V>(word, sp, operand, ctx);
    const uint8_t* at = operand + 4;
    double y = ConstValue<C>(at);
    double r = O == EOp::Add ? slot->real + y : slot->real - y;
    slot->real = r;
    StoreFlags<StoreOf(V)>(slot);
    at += kConstLength<C> + 4 + 8 + 8;  // operator, store, second read
    CompareAndBranch<T, JumpIfTrue>(r, at, operand - 4, 7, ctx);
    return sp;
}

// An instruction that leaves pc alone, then ret: the ret runs as the loop would run it next.
template <VMHandler First>
uint8_t* DoCombinedThenReturn(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    sp = First(word, sp, operand, ctx);
    int32_t pc = ctx.pc;
    ctx.currentPc = pc;
    const uint8_t* at = ctx.bytecode + pc;
    ctx.pc = pc + 4;
    ++ctx.nextIndex;
    return DoRet(VMStack_Load<uint32_t>(at), sp, at + 4, ctx);
}

// ---------------------------------------------------------------------------------------------
// Matching

template <EVar V, EConst C, EOp O> VMHandler ArithHandler(EStore s)
{
    switch (s) {
    case EStore::None:
        return DoCombinedArith<V, C, O, EStore::None>;
    case EStore::Arg:
        return DoCombinedArith<V, C, O, EStore::Arg>;
    case EStore::Self:
        return DoCombinedArith<V, C, O, EStore::Self>;
    case EStore::Global:
        return DoCombinedArith<V, C, O, EStore::Global>;
    default:
        return DoCombinedArith<V, C, O, EStore::Local>;
    }
}

template <EVar V, EConst C> VMHandler ArithHandler(EOp o, EStore s)
{
    switch (o) {
    case EOp::Add:
        return ArithHandler<V, C, EOp::Add>(s);
    case EOp::Sub:
        return ArithHandler<V, C, EOp::Sub>(s);
    default:
        return ArithHandler<V, C, EOp::Mul>(s);
    }
}

template <EVar V> VMHandler ArithHandler(EConst c, EOp o, EStore s)
{
    switch (c) {
    case EConst::Imm:
        return ArithHandler<V, EConst::Imm>(o, s);
    case EConst::Int32:
        return ArithHandler<V, EConst::Int32>(o, s);
    default:
        return ArithHandler<V, EConst::Real>(o, s);
    }
}

template <EVar V, EOp O> VMHandler VarVarHandler(bool store)
{
    return store ? DoCombinedVarVar<V, O, StoreOf(V)> : DoCombinedVarVar<V, O, EStore::None>;
}

template <EVar V> VMHandler VarVarHandler(EOp o, bool store)
{
    switch (o) {
    case EOp::Add:
        return VarVarHandler<V, EOp::Add>(store);
    case EOp::Sub:
        return VarVarHandler<V, EOp::Sub>(store);
    default:
        return VarVarHandler<V, EOp::Mul>(store);
    }
}

template <EVar V, EConst C> VMHandler CallHandler(EOp o)
{
    switch (o) {
    case EOp::Add:
        return DoCombinedArithThenCall<V, C, EOp::Add>;
    case EOp::Sub:
        return DoCombinedArithThenCall<V, C, EOp::Sub>;
    default:
        return DoCombinedArithThenCall<V, C, EOp::Mul>;
    }
}

template <EVar V> VMHandler CallHandler(EConst c, EOp o)
{
    switch (c) {
    case EConst::Imm:
        return CallHandler<V, EConst::Imm>(o);
    case EConst::Int32:
        return CallHandler<V, EConst::Int32>(o);
    default:
        return CallHandler<V, EConst::Real>(o);
    }
}

template <EVar V, bool JumpIfTrue> VMHandler CompareHandler(EConst c)
{
    switch (c) {
    case EConst::Imm:
        return DoCombinedCompare<V, EConst::Imm, JumpIfTrue>;
    case EConst::Int32:
        return DoCombinedCompare<V, EConst::Int32, JumpIfTrue>;
    default:
        return DoCombinedCompare<V, EConst::Real, JumpIfTrue>;
    }
}

template <EVar V, EConst C, EOp O, EConst T> VMHandler StepHandler(bool jumpIfTrue)
{
    return jumpIfTrue ? DoCombinedStepAndTest<V, C, O, T, true> : DoCombinedStepAndTest<V, C, O, T, false>;
}

template <EVar V, EConst C, EOp O> VMHandler StepHandler(EConst t, bool jumpIfTrue)
{
    switch (t) {
    case EConst::Imm:
        return StepHandler<V, C, O, EConst::Imm>(jumpIfTrue);
    case EConst::Int32:
        return StepHandler<V, C, O, EConst::Int32>(jumpIfTrue);
    default:
        return StepHandler<V, C, O, EConst::Real>(jumpIfTrue);
    }
}

// Steps by an integer constant only: add or sub of an immediate or an int32.
template <EVar V> VMHandler StepHandler(EConst c, EOp o, EConst t, bool jumpIfTrue)
{
    if (c == EConst::Imm)
        return o == EOp::Add ? StepHandler<V, EConst::Imm, EOp::Add>(t, jumpIfTrue)
                             : StepHandler<V, EConst::Imm, EOp::Sub>(t, jumpIfTrue);
    return o == EOp::Add ? StepHandler<V, EConst::Int32, EOp::Add>(t, jumpIfTrue)
                         : StepHandler<V, EConst::Int32, EOp::Sub>(t, jumpIfTrue);
}

struct SCursor {
    const uint8_t* code;
    uint32_t size;
    uint32_t offset;
    const VMHandler* handlers;
    int32_t index;
    int32_t count;

    // Also a breakpoint word: a run never spans one (its length is not the length of the
    // instruction it replaced).
    bool AtEnd() const { return index >= count || offset + 4 > size || VMWord_Opcode(Word()) == VMOP_Break; }
    uint32_t Word() const { return VMStack_Load<uint32_t>(code + offset); }
    uint32_t Operand() const { return offset + 8 <= size ? VMStack_Load<uint32_t>(code + offset + 4) : 0; }
    VMHandler Handler() const { return handlers[index]; }
    void Next()
    {
        offset += VMWord_Length(Word());
        ++index;
    }
};

bool MatchRead(const SCursor& c, EVar& var)
{
    uint32_t word = c.Word();
    if (c.Handler() == DoPush && VMWord_Opcode(word) == VMOP_Push && VMWord_Type1(word) == VMT_Variable &&
        VMWord_Imm16(word) == VMTARGET_ArgScope &&
        (c.Operand() & kArgFormMask) == kArgForm) {
        var = EVar::Arg;
        return true;
    }
    if (c.Handler() == DoPushLocal && VMWord_Opcode(word) == VMOP_PushL && VMWord_Type1(word) == VMT_Variable) {
        var = EVar::Local;
        return true;
    }
    if (c.Handler() == DoPushGlobal && VMWord_Opcode(word) == VMOP_PushG && VMWord_Type1(word) == VMT_Variable) {
        var = EVar::Global;
        return true;
    }
    if (c.Handler() == DoPush && VMWord_Opcode(word) == VMOP_Push && VMWord_Type1(word) == VMT_Variable &&
        (VMWord_Imm16(word) == VMTARGET_Local || VMWord_Imm16(word) == VMTARGET_Self) &&
        (c.Operand() & kWholeFormMask) == kArgForm) {
        var = VMWord_Imm16(word) == VMTARGET_Local ? EVar::LocalPush : EVar::Self;
        return true;
    }
    if (c.Handler() == DoPush && VMWord_Opcode(word) == VMOP_Push && VMWord_Type1(word) == VMT_Variable &&
        VMWord_Imm16(word) == VMTARGET_Argument && (c.Operand() & kWholeFormMask) == kArgForm &&
        int32_t(c.Operand() & kVarRefIdMask) >= Variable_BuiltIn_InstanceCount() + 2) {
        var = EVar::Argument; // argument0 onwards; "argument" itself reads differently
        return true;
    }
    return false;
}

bool MatchConst(const SCursor& c, EConst& constant)
{
    uint32_t word = c.Word();
    if (c.Handler() == DoPushI && VMWord_Opcode(word) == VMOP_PushI) {
        constant = EConst::Imm;
        return true;
    }
    if (c.Handler() != DoPush || VMWord_Opcode(word) != VMOP_Push)
        return false;
    switch (VMWord_Type1(word)) {
    case VMT_Imm:
        constant = EConst::Imm;
        return true;
    case VMT_Int32:
        constant = EConst::Int32;
        return true;
    case VMT_Real:
        constant = EConst::Real;
        return true;
    default:
        return false;
    }
}

// The typed form the operator takes its constant in: bits 8-23 of its word.
uint32_t TypedPair(EConst c) { return c == EConst::Real ? 0x5000 : 0x5200; }

// add, sub or mul in the typed pair of types `pair` (bits 8-23 of its word).
bool MatchOp(const SCursor& c, uint32_t pair, EOp& op)
{
    uint32_t word = c.Word();
    if (((word >> 8) & 0xFFFF) != pair)
        return false;
    switch (VMWord_Opcode(word)) {
    case VMOP_Add:
        op = EOp::Add;
        return c.Handler() == DoAdd;
    case VMOP_Sub:
        op = EOp::Sub;
        return c.Handler() == DoSub;
    case VMOP_Mul:
        op = EOp::Mul;
        return c.Handler() == DoMul;
    default:
        return false;
    }
}

bool MatchStore(const SCursor& c, EStore& store)
{
    uint32_t word = c.Word();
    if (c.Handler() == DoPop && (word >> 16) == 0x4555 && VMWord_Imm16(word) == VMTARGET_ArgScope &&
        (c.Operand() & kArgFormMask) == kArgForm) {
        store = EStore::Arg;
        return true;
    }
    if (c.Handler() == DoPopLocal && VMWord_Opcode(word) == VMOP_Pop && (c.Operand() & kArgForm) == kArgForm) {
        store = EStore::Local;
        return true;
    }
    if (c.Handler() == DoPop && (word >> 16) == 0x4555 &&
        (VMWord_Imm16(word) == VMTARGET_Self || VMWord_Imm16(word) == VMTARGET_Global) &&
        (c.Operand() & kWholeFormMask) == kArgForm) {
        store = VMWord_Imm16(word) == VMTARGET_Self ? EStore::Self : EStore::Global;
        return true;
    }
    return false;
}

bool MatchCompare(const SCursor& c, EConst constant)
{
    uint32_t word = c.Word();
    uint32_t kind = VMWord_Mode(word);
    return c.Handler() == DoSet && VMWord_Opcode(word) == VMOP_Set && kind >= 1 && kind <= 6 &&
           ((word >> 16) & 0xFF) == (constant == EConst::Real ? 0x50u : 0x52u);
}

// The variable a read or a store names: the argument number or the local's id.
uint32_t VarId(const SCursor& c, EVar var) { return c.Operand() & (var == EVar::Arg ? 0xFFu : kVarRefIdMask); }

// Calls make.template operator()<V>() for the read form v.
template <class F> VMHandler ForVar(EVar v, F make)
{
    switch (v) {
    case EVar::Arg:
        return make.template operator()<EVar::Arg>();
    case EVar::Local:
        return make.template operator()<EVar::Local>();
    case EVar::LocalPush:
        return make.template operator()<EVar::LocalPush>();
    case EVar::Argument:
        return make.template operator()<EVar::Argument>();
    case EVar::Global:
        return make.template operator()<EVar::Global>();
    default:
        return make.template operator()<EVar::Self>();
    }
}

// A compare run from its read (at c): push var; push const; set; bt/bf.
bool MatchCompareRun(SCursor c, EConst& constant, bool& jumpIfTrue)
{
    c.Next();
    if (c.AtEnd() || !MatchConst(c, constant))
        return false;
    c.Next();
    if (c.AtEnd() || !MatchCompare(c, constant))
        return false;
    c.Next();
    if (c.AtEnd())
        return false;
    jumpIfTrue = c.Handler() == DoBranchTrue && VMWord_Opcode(c.Word()) == VMOP_Bt;
    return jumpIfTrue || (c.Handler() == DoBranchFalse && VMWord_Opcode(c.Word()) == VMOP_Bf);
}

} // namespace

VMHandler VM_CombinedHandler(const uint8_t* code, uint32_t size, uint32_t offset, const VMHandler* handlers,
                             int32_t index, int32_t count)
{
    SCursor c{code, size, offset, handlers, index, count};
    if (c.AtEnd())
        return nullptr;
    VMHandler head = c.Handler();
    SCursor after = c;
    after.Next();
    if (!after.AtEnd() && after.Handler() == DoRet && VMWord_Opcode(after.Word()) == VMOP_Ret) {
        if (head == DoPush)
            return DoCombinedThenReturn<DoPush>;
        if (head == DoPushLocal)
            return DoCombinedThenReturn<DoPushLocal>;
        if (head == DoAdd)
            return DoCombinedThenReturn<DoAdd>;
        if (head == DoSub)
            return DoCombinedThenReturn<DoSub>;
        if (head == DoMul)
            return DoCombinedThenReturn<DoMul>;
    }
    EVar var;
    EConst constant;
    if (!MatchRead(c, var))
        return nullptr;
    uint32_t id = VarId(c, var);
    c.Next();
    EVar second;
    if (!c.AtEnd() && MatchRead(c, second) && second == var) {
        c.Next();
        EOp op;
        if (c.AtEnd() || !MatchOp(c, 0x5500, op))
            return nullptr;
        c.Next();
        EStore store = EStore::None;
        if (!c.AtEnd() && !MatchStore(c, store))
            store = EStore::None;
        bool storeBack = store != EStore::None && store == StoreOf(var);
        return ForVar(var, [&]<EVar V>() { return VarVarHandler<V>(op, storeBack); });
    }
    if (c.AtEnd() || !MatchConst(c, constant))
        return nullptr;
    c.Next();
    if (c.AtEnd())
        return nullptr;
    EOp op;
    if (MatchOp(c, TypedPair(constant), op)) {
        c.Next();
        if (!c.AtEnd() && c.Handler() == VM_CallScriptDirect && VMWord_Opcode(c.Word()) == VMOP_Call)
            return ForVar(var, [&]<EVar V>() { return CallHandler<V>(constant, op); });
        EStore store = EStore::None;
        if (!c.AtEnd() && !MatchStore(c, store))
            store = EStore::None;
        if (store != EStore::None && store == StoreOf(var) && VarId(c, var) == id && op != EOp::Mul &&
            constant != EConst::Real) {
            SCursor test = c;
            test.Next();
            EVar testVar;
            EConst testConstant;
            bool jumpIfTrue;
            if (!test.AtEnd() && MatchRead(test, testVar) && testVar == var && VarId(test, var) == id &&
                MatchCompareRun(test, testConstant, jumpIfTrue))
                return ForVar(var, [&]<EVar V>() { return StepHandler<V>(constant, op, testConstant, jumpIfTrue); });
        }
        return ForVar(var, [&]<EVar V>() { return ArithHandler<V>(constant, op, store); });
    }
    c = SCursor{code, size, offset, handlers, index, count};
    bool jumpIfTrue;
    if (!MatchCompareRun(c, constant, jumpIfTrue))
        return nullptr;
    return ForVar(var, [&]<EVar V>() {
        return jumpIfTrue ? CompareHandler<V, true>(constant) : CompareHandler<V, false>(constant);
    });
}
