// break_instructions.cpp: breakpoints and the extended instructions of opcode 0xFF.
// pushac, pushaf and popaf together assign into an element of a nested array without
// copying the outer arrays: pushac walks down one level per index and leaves a pointer to
// the innermost slot on the stack, popaf stores through it and pushaf reads through it.
#include "vm/break_instructions.h"

#include <cstring>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/code.h"
#include "vm/code_verifier.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/stack_slots.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

bool g_BreakpointsDisarmed = false;
RefDynamicArrayOfRValue* g_VMArrayReference = nullptr;
RefDynamicArrayOfRValue* g_VMSavedArrayReference = nullptr;

namespace {

constexpr uint64_t kFreeAddress = 0xFFFFFFFFu;
// The property of a code object's static struct that marks its statics as initialised;
// named variables start at 100000, so it never collides with one.
constexpr int32_t kStaticInitialisedId = 99999;
constexpr int32_t kArrayIndexLimit = 32000;

const SBreakpointDebugger* g_Debugger = nullptr;

inline KVObjectBase* SelfObject(const VMExecContext& ctx)
{
    return reinterpret_cast<KVObjectBase*>(ctx.self);
}

inline uint8_t* AddressOf(const SVMBreakpoint& entry)
{
    return reinterpret_cast<uint8_t*>(entry.address);
}

void FreeEntry(SVMBreakpoint& entry)
{
    if (entry.condition) MemoryManager::Free(entry.condition);
    entry = {0, kFreeAddress, 0, nullptr};
}

// A value taken off the stack: released on every way out, errors included.
struct SHeldValue
{
    RValue value;
    ~SHeldValue() { RValue_Free(&value); }
};

// The collector owner of an element store, popped on every way out.
struct SOwnerScope
{
    explicit SOwnerScope(KVObjectBase* owner) : m_pushed(owner != nullptr)
    {
        if (m_pushed) GC_PushOwner(owner);
    }
    ~SOwnerScope()
    {
        if (m_pushed) GC_PopOwners(1);
    }
    SOwnerScope(const SOwnerScope&) = delete;
    SOwnerScope& operator=(const SOwnerScope&) = delete;
    bool m_pushed;
};

// Arms the table again when a breakpoint stop ends, also when the replaced instruction
// raised: a caught error must not lose the breakpoints.
struct SRearm
{
    ~SRearm() { Breakpoints_Arm(); }
};

uint8_t* BreakpointStop(uint8_t* sp, VMExecContext& ctx)
{
    // The stopping word's own offset: a break word compiled with an operand is longer than 4.
    int32_t pc = ctx.currentPc;
    bool stop = true;
    if (g_Debugger && g_Debugger->extendedProtocol && g_Debugger->evaluateCondition) {
        const SVMBreakpoint* entry = Breakpoint_Find(ctx.bytecode + pc);
        if (entry && entry->condition) {
            double value = 0;
            bool evaluated = g_Debugger->evaluateCondition(entry->condition, entry->conditionSize, &value);
            stop = !evaluated || value > 0.5;
        }
    }
    if (stop && g_Debugger && g_Debugger->setProfilerPaused) g_Debugger->setProfilerPaused(true);

    Breakpoints_Disarm();
    SRearm rearm;
    if (stop && g_Debugger && g_Debugger->waitWhilePaused) g_Debugger->waitWhilePaused();

    if (pc < 0 || pc + 4 > ctx.codeSize) return DoMalformed(kBreakpointWord, sp, nullptr, ctx);
    uint32_t word;
    std::memcpy(&word, ctx.bytecode + pc, sizeof word);
    g_VMCurrentContext = &ctx;
    ctx.currentPc = pc;
    ctx.pc = pc + int32_t(VMWord_Length(word));
    int32_t index = ctx.offsetToIndex ? ctx.offsetToIndex[pc / 4] : -1;
    if (index >= 0) ctx.nextIndex = index + 1;
    // A breakpoint word that no entry restores (one compiled into the game) replaced
    // nothing: running it again would stop forever.
    if (VMWord_Opcode(word) == VMOP_Break && VMWord_Imm16(word) == BREAK_Breakpoint) return sp;
    if (index < 0 || ctx.handlers[index] == &DoMalformed || ctx.pc > ctx.codeSize)
        return DoMalformed(word, sp, ctx.bytecode + pc + 4, ctx);
    return g_VMHandlerTable[VMWord_Slot(word)](word, sp, ctx.bytecode + pc + 4, ctx);
}

// The slot references of the running code, newest last; the oldest go when it is full (compiled
// code keeps a few at a time, one per level of a nested array write).
struct SSlotReference {
    const RValue* element;
    RefDynamicArrayOfRValue* array;
    int32_t index;
};
constexpr uint32_t kSlotReferences = 64;
SSlotReference g_SlotReferences[kSlotReferences];
uint32_t g_SlotReferenceCount = 0;  // notes made in this run; the last kSlotReferences are kept

// pushaf: [index] over [array or pointer to a slot] -> [element].
uint8_t* PushArrayElement(uint8_t* sp, VMExecContext& ctx)
{
    int32_t index = VMStack_Load<int32_t>(sp);
    sp += 4;
    RValue* top = VMStack_ValueAt(sp);
    SHeldValue container{*top};
    *top = RValue_MakeUndefined();
    RValue* slot = &container.value;
    if (RValue_Kind(container.value) == VALUE_PTR)
        slot = VM_InstructionHas(ctx, kFactSlotReference) ? VM_FollowSlotReference(container.value) : nullptr;
    if (!slot) {
        KVError("trying to index a variable which is not an array");
        return sp;
    }
    g_VariableOutOfRange.set = false;
    if (!RValue_GetIndexed(top, slot, SelfObject(ctx), index, false, false) && g_VariableOutOfRange.set)
        KVError("Variable Index [%d] out of range [%d]", index, g_VariableOutOfRange.length);
    return sp;
}

// popaf: [index] over [pointer to a slot] over [value]; stores value into the slot's element.
uint8_t* PopArrayElement(uint8_t* sp, VMExecContext& ctx)
{
    int32_t index = VMStack_Load<int32_t>(sp);
    RValue* reference = VMStack_ValueAt(sp + 4);
    SHeldValue value{*VMStack_ValueAt(sp + 20)};
    sp += 36;
    RValue* slot = RValue_Kind(*reference) == VALUE_PTR ? VM_FollowSlotReference(*reference) : nullptr;
    if (!slot) {
        RValue_Free(reference);
        KVError("Array setup incorrect");
        return sp;
    }
    g_VariableOutOfRange.set = false;
    bool stored;
    {
        SOwnerScope owner(g_VMArrayReference);
        stored = RValue_SetIndexed(slot, &value.value, SelfObject(ctx), index);
    }
    g_VMArrayReference = nullptr;
    if (!stored && g_VariableOutOfRange.set)
        KVError("Variable Index [%d] out of range [%d]", index, g_VariableOutOfRange.length);
    return sp;
}

// pushac: [index] over [array or pointer to a slot] -> [pointer to the element], which
// becomes an array when it holds none.
uint8_t* PushArrayContainer(uint8_t* sp, VMExecContext& ctx)
{
    int32_t index = VMStack_Load<int32_t>(sp);
    sp += 4;
    RValue* top = VMStack_ValueAt(sp);
    // Only a slot reference the load's check saw made is followed; any other pointer is no array.
    bool throughPointer = RValue_Kind(*top) == VALUE_PTR;
    RValue* slot = !throughPointer                              ? top
                   : VM_InstructionHas(ctx, kFactSlotReference) ? VM_FollowSlotReference(*top)
                                                                : nullptr;
    if (!slot || RValue_Kind(*slot) != VALUE_ARRAY || !slot->arr) {
        RValue_SetUndefined(top);
        KVError("variable is not an array");
        return sp;
    }
    RefDynamicArrayOfRValue* array = slot->arr;
    array->ClaimOwner();
    // The largest index has no length to grow to.
    if (index < 0 || index == INT32_MAX) {
        int32_t length = array->m_length;
        RValue_SetUndefined(top);
        KVError("Variable Index [%d] out of range [%d]", index, length);
        return sp;
    }
    if (index >= array->m_length) {
        int32_t old = array->m_length;
        array->Resize(index + 1);
        for (int32_t i = old; i <= index; ++i)
            *array->Element(i) = RValue_MakeUnset();
    }
    RValue* element = array->Element(index);
    if (RValue_Kind(*element) != VALUE_ARRAY || !element->arr) Array_CreateInSlot(element, array);
    // The stack gives up its own reference to an array it held directly; the array lives
    // on as the current reference until the store that follows.
    if (!throughPointer) RValue_Free(top);
    top->ptr = element;
    top->flags = 0;
    top->kind = VALUE_PTR;
    VM_NoteSlotReference(element, array, index);
    g_VMArrayReference = array;
    return sp;
}

} // namespace

void VM_NoteSlotReference(RValue* element, RefDynamicArrayOfRValue* array, int32_t index)
{
    g_SlotReferences[g_SlotReferenceCount++ % kSlotReferences] = {element, array, index};
}

RValue* VM_FollowSlotReference(const RValue& reference)
{
    uint32_t kept = g_SlotReferenceCount < kSlotReferences ? g_SlotReferenceCount : kSlotReferences;
    for (uint32_t k = 1; k <= kept; ++k) {
        const SSlotReference& note = g_SlotReferences[(g_SlotReferenceCount - k) % kSlotReferences];
        if (note.element != reference.ptr) continue;
        RefDynamicArrayOfRValue* array = note.array;
        return array->InRange(note.index) && array->Element(note.index) == note.element ? array->Element(note.index)
                                                                                        : nullptr;
    }
    return nullptr;
}

void VM_ForgetSlotReferences() { g_SlotReferenceCount = 0; }

void Breakpoint_SetDebugger(const SBreakpointDebugger* debugger)
{
    g_Debugger = debugger;
}

bool Breakpoint_Add(uint8_t* address, int32_t conditionSize, uint8_t* condition)
{
    if (Breakpoint_Find(address)) {
        if (condition) MemoryManager::Free(condition);
        return true;
    }
    // The address comes from the debugger's link: only an instruction of the game's own
    // bytecode may be overwritten.
    if (!address || !Code_IsInstructionStart(address)) {
        g_DebugConsole->Output("Breakpoint refused: %p is not an instruction of the game's code\n",
                               static_cast<void*>(address));
        if (condition) MemoryManager::Free(condition);
        return false;
    }
    for (SVMBreakpoint& entry : g_VMBreakpoints) {
        if (entry.address != kFreeAddress) continue;
        std::memcpy(&entry.savedWord, address, sizeof entry.savedWord);
        entry.address = reinterpret_cast<uint64_t>(address);
        entry.conditionSize = condition ? conditionSize : 0;
        entry.condition = condition;
        ++g_VMBreakpointsUsed;
        return true;
    }
    if (condition) MemoryManager::Free(condition);
    return false;
}

void Breakpoint_Remove(const uint8_t* address)
{
    SVMBreakpoint* entry = Breakpoint_Find(address);
    if (!entry) return;
    FreeEntry(*entry);
    --g_VMBreakpointsUsed;
}

SVMBreakpoint* Breakpoint_Find(const uint8_t* address)
{
    if (g_VMBreakpointsUsed <= 0) return nullptr;
    auto wanted = reinterpret_cast<uint64_t>(address);
    for (SVMBreakpoint& entry : g_VMBreakpoints)
        if (entry.address == wanted && entry.address != kFreeAddress) return &entry;
    return nullptr;
}

uint32_t Breakpoint_OriginalWord(const uint8_t* address)
{
    uint32_t word;
    std::memcpy(&word, address, sizeof word);
    if (word == kBreakpointWord)
        if (const SVMBreakpoint* entry = Breakpoint_Find(address)) return entry->savedWord;
    return word;
}

void Breakpoints_Reset()
{
    for (SVMBreakpoint& entry : g_VMBreakpoints)
        FreeEntry(entry);
    g_VMBreakpointsUsed = 0;
}

void Breakpoints_Arm()
{
    if (g_BreakpointsDisarmed || g_VMBreakpointsUsed <= 0) return;
    for (const SVMBreakpoint& entry : g_VMBreakpoints)
        if (entry.address != kFreeAddress)
            std::memcpy(AddressOf(entry), &kBreakpointWord, sizeof kBreakpointWord);
}

void Breakpoints_Disarm()
{
    if (g_VMBreakpointsUsed <= 0) return;
    for (const SVMBreakpoint& entry : g_VMBreakpoints)
        if (entry.address != kFreeAddress)
            std::memcpy(AddressOf(entry), &entry.savedWord, sizeof entry.savedWord);
}

uint8_t* DoBreak(uint32_t word, uint32_t, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    switch (VMWord_Imm16(word)) {
    case BREAK_Breakpoint:
        return BreakpointStop(sp, ctx);
    case BREAK_ChkIndex: {
        int32_t index = VMStack_Load<int32_t>(sp);
        if (index < 0) VM_Error(ctx, "Array index must be positive");
        if (index >= kArrayIndexLimit) VM_Error(ctx, "Array index must be < %d", kArrayIndexLimit);
        return sp;
    }
    case BREAK_PushAF:
        return PushArrayElement(sp, ctx);
    case BREAK_PopAF:
        return PopArrayElement(sp, ctx);
    case BREAK_PushAC:
        return PushArrayContainer(sp, ctx);
    case BREAK_SetOwner:
        g_CurrentArrayOwner = int64_t(VMStack_Load<int32_t>(sp));
        return sp + 4;
    case BREAK_IsStaticOk: {
        bool initialised = ctx.code && ctx.code->GetStatic()->FindMapSlot(kStaticInitialisedId) != nullptr;
        sp -= 4;
        VMStack_Store<int32_t>(sp, initialised ? 1 : 0);
        return sp;
    }
    case BREAK_SetStatic:
        if (ctx.code) RValue_SetReal(ctx.code->GetStatic()->GetOrAddSlot(kStaticInitialisedId), 1.0);
        return sp;
    case BREAK_SaveARef:
        g_VMSavedArrayReference = g_VMArrayReference;
        return sp;
    case BREAK_RestoreARef:
        g_VMArrayReference = g_VMSavedArrayReference;
        g_VMSavedArrayReference = nullptr;
        return sp;
    case BREAK_IsNullish: {
        const RValue* top = VMStack_ValueAt(sp);
        uint32_t kind = RValue_Kind(*top);
        bool nullish = kind == VALUE_UNDEFINED || (kind == VALUE_PTR && top->ptr == nullptr);
        sp -= 4;
        VMStack_Store<int32_t>(sp, nullish ? 1 : 0);
        return sp;
    }
    default:
        VM_Error(ctx, "Unhandled break instruction %08x", word & 0xFFFFu);
    }
}
