// call_instructions.cpp: the with-block instructions (pushenv, popenv) and the call of a
// method value taken from the stack (call.v).
// Invariants:
// - a with-frame on the operand stack is one of four forms, told apart by its first 8-byte
//   field (the table below); popenv consumes exactly what pushenv (or the previous popenv)
//   left, so every way out of a with-block restores self and other;
// - the with-iteration list is empty between instructions: pushenv empties it before it
//   returns.
//
// With-frame forms, from the stack pointer up (8-byte fields):
//   single / empty  0, saved other, saved self
//   two instances   pending instance, 0, saved other, saved self
//   list            -1, cursor, instance array, saved other, saved self
// The list form's array holds a 0 in its first slot, then every collected instance but the
// last; the cursor starts past its last slot and popenv walks it back to the 0.
#include <cstring>
#include <utility>
#include <vector>

#include "platform/memory_manager.h"
#include "room/instance.h"
#include "room/with_iterator.h"
#include "runtime/object_resource.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/code_verifier.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/stack_slots.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

inline void Branch(uint32_t word, VMExecContext& ctx)
{
    ctx.pc = ctx.currentPc + VMWord_BranchOffset(word) * 4;
    ctx.nextIndex = ctx.offsetToIndex[ctx.pc / 4];
}

constexpr int64_t kListMarker = -1;
constexpr size_t kSingleFrameSize = 24;
constexpr size_t kListFrameSize = 40;

// ---------------------------------------------------------------------------------------------
// The with-iteration list: instances collected for one with-block, in collection order,
// linked through their own with-links so that membership is one pointer test.

struct SWithList
{
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;
};
SWithList g_WithList;

void WithList_Unlink(CInstance* inst)
{
    (inst->m_withPrev ? inst->m_withPrev->m_withNext : g_WithList.head) = inst->m_withNext;
    (inst->m_withNext ? inst->m_withNext->m_withPrev : g_WithList.tail) = inst->m_withPrev;
    inst->m_withNext = inst->m_withPrev = nullptr;
    inst->m_withList = nullptr;
    --g_WithList.count;
}

// Puts the instance at the end; one already in the list moves there.
void WithList_Append(CInstance* inst)
{
    if (inst->m_withList == &g_WithList) WithList_Unlink(inst);
    inst->m_withPrev = g_WithList.tail;
    inst->m_withNext = nullptr;
    (g_WithList.tail ? g_WithList.tail->m_withNext : g_WithList.head) = inst;
    g_WithList.tail = inst;
    inst->m_withList = &g_WithList;
    ++g_WithList.count;
}

// As WithList_Append; true when the instance was in the list already.
bool WithList_AppendNew(CInstance* inst)
{
    bool was = inst->m_withList == &g_WithList;
    WithList_Append(inst);
    return was;
}

void WithList_Clear()
{
    while (g_WithList.head)
        WithList_Unlink(g_WithList.head);
}

// Instance arrays of list frames still on some operand stack, with their context: an error
// that leaves a context drops its stack unread, and VM_FreeWithArrays frees them then.
std::vector<std::pair<const VMExecContext*, CInstance**>> g_WithArrays;

CInstance** NewWithArray(int32_t slots, const VMExecContext& ctx)
{
    auto** array = static_cast<CInstance**>(
        MemoryManager::Alloc(size_t(slots) * sizeof(CInstance*), __FILE__, __LINE__, true));
    g_WithArrays.emplace_back(&ctx, array);
    return array;
}

void FreeWithArray(CInstance** array)
{
    // Blocks nest, so the array is nearly always the last one.
    for (size_t i = g_WithArrays.size(); i-- > 0;) {
        if (g_WithArrays[i].second == array) {
            g_WithArrays.erase(g_WithArrays.begin() + ptrdiff_t(i));
            break;
        }
    }
    MemoryManager::Free(array);
}

// ---------------------------------------------------------------------------------------------
// pushenv

// Writes a single (or empty) frame and makes self and other current.
uint8_t* PushSingle(uint8_t* sp, VMExecContext& ctx, CInstance* self, CInstance* other)
{
    sp -= kSingleFrameSize;
    VMStack_Store<int64_t>(sp, 0);
    VMStack_Store(sp + 8, ctx.other);
    VMStack_Store(sp + 16, ctx.self);
    ctx.self = self;
    ctx.other = other;
    return sp;
}

// An empty frame: nothing to visit, so pc goes straight to the popenv that drops it.
uint8_t* PushEmpty(uint32_t word, uint8_t* sp, VMExecContext& ctx)
{
    sp = PushSingle(sp, ctx, ctx.self, ctx.other);
    Branch(word, ctx);
    return sp;
}

// The frame for `count` collected instances, given in visiting order through `at`: one, two
// or the list form; the last instance becomes self and the old self becomes other.
template <class TAt>
uint8_t* PushCollected(uint32_t word, uint8_t* sp, VMExecContext& ctx, int32_t count, TAt at)
{
    CInstance* oldSelf = ctx.self;
    if (count == 0) return PushEmpty(word, sp, ctx);
    if (count == 1) return PushSingle(sp, ctx, at(0), oldSelf);
    if (count == 2) {
        sp = PushSingle(sp, ctx, at(0), oldSelf);
        sp -= 8;
        VMStack_Store(sp, at(1));
        return sp;
    }
    CInstance** array = NewWithArray(count, ctx);
    array[0] = nullptr;
    for (int32_t i = 0; i < count - 1; ++i)
        array[i + 1] = at(i);
    CInstance* last = at(count - 1);
    sp -= kListFrameSize;
    VMStack_Store(sp, kListMarker);
    VMStack_Store(sp + 8, array + count); // the cursor, past the last slot
    VMStack_Store(sp + 16, array);
    VMStack_Store(sp + 24, ctx.other);
    VMStack_Store(sp + 32, oldSelf);
    ctx.self = last;
    ctx.other = oldSelf;
    return sp;
}

// Pushes the with-block over the instances collected on g_WithList, then empties the list.
uint8_t* PushWithList(uint32_t word, uint8_t* sp, VMExecContext& ctx)
{
    CInstance* cursor = g_WithList.head;
    uint8_t* result = PushCollected(word, sp, ctx, g_WithList.count, [&cursor](int32_t) {
        CInstance* inst = cursor;
        cursor = cursor->m_withNext;
        return inst;
    });
    WithList_Clear();
    return result;
}

// with (all): the live instances of the room's active list, in list order.
uint8_t* PushAll(uint32_t word, uint8_t* sp, VMExecContext& ctx)
{
    WithIterator it;
    for (WithIterator::Begin(&it, VMTARGET_All, ctx.self, ctx.other, false);
         CInstance* inst = WithIterator::Current(&it); WithIterator::Next(&it)) {
        if (inst->IsLive()) WithList_Append(inst);
    }
    return PushWithList(word, sp, ctx);
}

// with (an object index): its live instances, then live pending ones of it or a descendant,
// each once.
uint8_t* PushObject(uint32_t word, uint8_t* sp, VMExecContext& ctx, int32_t object)
{
    if (!Object_Exists(object)) return PushEmpty(word, sp, ctx);
    WithIterator it;
    for (WithIterator::Begin(&it, object, ctx.self, ctx.other, false);
         CInstance* inst = WithIterator::Current(&it); WithIterator::Next(&it)) {
        if (inst->IsLive()) WithList_AppendNew(inst);
    }
    return PushWithList(word, sp, ctx);
}

uint8_t* PushTarget(uint32_t word, uint8_t* sp, VMExecContext& ctx, int32_t target)
{
    switch (target) {
    case VMTARGET_Local:
        VM_Error(ctx, "Cannot use local in with statement");
    case VMTARGET_Global:
        VM_Error(ctx, "Cannot use global in with statement");
    case VMTARGET_Self:
    case VMTARGET_Builtin:
        return PushSingle(sp, ctx, ctx.self, ctx.self);
    case VMTARGET_Other:
        return PushSingle(sp, ctx, ctx.other, ctx.self);
    case VMTARGET_All:
        return PushAll(word, sp, ctx);
    default:
        break;
    }
    if (target >= kInstanceIdBase) {
        CInstance* inst = Instance_Find(target);
        if (inst && inst->IsLive()) return PushSingle(sp, ctx, inst, ctx.self);
        return PushEmpty(word, sp, ctx);
    }
    if (target >= 0) return PushObject(word, sp, ctx, target);
    return PushEmpty(word, sp, ctx); // noone, and targets that name nothing
}

// Target -9: the value below the target names it.
uint8_t* PushStackTop(uint32_t word, uint8_t* sp, VMExecContext& ctx)
{
    RValue value = *VMStack_ValueAt(sp);
    sp += 16;
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF: {
        int32_t target;
        try {
            target = RValue_ToInt32(&value);
        } catch (...) {
            RValue_Free(&value);
            throw;
        }
        RValue_Free(&value);
        return PushTarget(word, sp, ctx, target);
    }
    case VALUE_OBJECT:
        return PushSingle(sp, ctx, reinterpret_cast<CInstance*>(value.obj), ctx.self);
    case VALUE_UNDEFINED:
        return PushEmpty(word, sp, ctx);
    default:
        RValue_Free(&value);
        KVError("invalid with reference");
        return PushEmpty(word, sp, ctx); // errors suppressed: skip the block
    }
}

// Restores other and self from the two fields at `saved` and returns the stack above them.
uint8_t* RestoreAndDrop(uint8_t* saved, VMExecContext& ctx)
{
    ctx.other = VMStack_Load<CInstance*>(saved);
    ctx.self = VMStack_Load<CInstance*>(saved + 8);
    return saved + 16;
}

// ---------------------------------------------------------------------------------------------
// call.v

inline bool IsNumberKind(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// The first instance a number names as a with-target; null when none.
CInstance* FirstInstanceOf(int32_t target, VMExecContext& ctx)
{
    WithIterator it;
    WithIterator::Begin(&it, target, ctx.self, ctx.other, false);
    for (; CInstance* inst = WithIterator::Current(&it); WithIterator::Next(&it)) {
        if (!Instance_IsInstance(inst) ||
            (inst->m_instanceFlags & (INSTF_DELETED | INSTF_PENDING_DESTROY)) == 0)
            return inst;
    }
    return nullptr;
}

// The self a method runs on: its bound self, else the stack's self value (an object, or a
// number naming an instance), else the running self. `native` asks for the error that a
// number naming no instance raises there.
CInstance* MethodSelf(const CScriptRef* method, const RValue& selfValue, VMExecContext& ctx, bool native,
                      bool* bound)
{
    *bound = RValue_Kind(method->m_boundSelf) == VALUE_OBJECT && method->m_boundSelf.obj;
    if (*bound) return reinterpret_cast<CInstance*>(method->m_boundSelf.obj);
    uint32_t kind = RValue_Kind(selfValue);
    // A pointer value is no object to run on: ptr() makes one of any number.
    if (kind == VALUE_OBJECT) return static_cast<CInstance*>(selfValue.ptr);
    if (IsNumberKind(kind) || kind == VALUE_REF) {
        int32_t target = RValue_ToInt32(&selfValue);
        if (CInstance* inst = FirstInstanceOf(target, ctx)) return inst;
        if (native) KVError("Unable to get object for index %d\n", target);
    }
    return ctx.self;
}

// Lays the bound arguments in front of the argc values at args and pads with undefined up
// to the method's "length"; returns the new argument area and updates argc. The area grows
// downward over the callee and self slots, which are consumed by now.
// FindValue with the name's id looked up once per name table.
RValue* FindValueCached(KVObjectBase* object, const char* name, SNameIdCache* cache)
{
    int32_t id = Variable_FindCached(name, cache);
    return id < 0 ? nullptr : object->GetOrAddSlot(id);
}

SNameIdCache g_LengthId;
SNameIdCache g_BoundArgsId;

RValue* ArrangeArguments(CScriptRef* method, bool bound, RValue* args, int32_t* argc, VMExecContext& ctx)
{
    RefDynamicArrayOfRValue* boundArgs = nullptr;
    if (bound) {
        RValue* list = VM_MethodBoundArgsCell(method);
        if (list && RValue_Kind(*list) == VALUE_ARRAY) boundArgs = list->arr;
    }
    int32_t boundCount = boundArgs ? boundArgs->m_length : 0;
    int32_t length = 0;
    if (RValue* value = VM_MethodLengthCell(method); value && IsNumberKind(RValue_Kind(*value)))
        length = RValue_ToInt32(value);
    int32_t total = boundCount + *argc;
    int32_t padding = length > total ? length - total : 0;
    if (boundCount + padding == 0) return args;

    uint8_t* end = ctx.stackBlock + ctx.stackBlockSize;
    ptrdiff_t fromEnd = end - reinterpret_cast<uint8_t*>(args);
    VM_EnsureStackRoom(reinterpret_cast<uint8_t*>(args), ctx, int64_t(boundCount + padding) * 16);
    args = reinterpret_cast<RValue*>(ctx.stackBlock + ctx.stackBlockSize - fromEnd);
    RValue* area = args - boundCount - padding;
    std::memmove(area + boundCount, args, size_t(*argc) * 16);
    for (int32_t i = 0; i < boundCount; ++i) {
        area[i] = RValue_MakeUndefined();
        RValue_Copy(&area[i], boundArgs->Element(i));
    }
    for (int32_t i = total; i < total + padding; ++i)
        area[i] = RValue_MakeUndefined();
    *argc = total + padding;
    return area;
}

uint8_t* CallMethodCode(CScriptRef* method, RValue* selfValue, RValue* args, int32_t argc, VMExecContext& ctx)
{
    CCode* code = method->m_code;
    bool bound;
    CInstance* self = MethodSelf(method, *selfValue, ctx, false, &bound);
    RValue_Free(selfValue);
    args = ArrangeArguments(method, bound, args, &argc, ctx);
    KVObjectBase* locals = nullptr;
    if (code->m_buffer && code->m_buffer->m_size != 0) {
        code->m_buffer->Prepare();
        if (VM_CodeMakesLocals(code)) locals = VM_CreateLocals(int32_t(code->m_locals));
    }
    uint8_t* sp = VM_CallScript(code, argc, args, ctx, locals);
    if (ctx.code != code || ctx.frame != sp) return sp; // empty code: nothing was entered
    if (locals && !(code->m_flags & kCodeFlagKeepLocals)) ctx.localsOwned = 0;
    // The call entered with the caller's self; the frame keeps the prototype link of the
    // self the method really runs on, which the return restores.
    auto* frame = reinterpret_cast<VMFrame*>(ctx.frame);
    auto* selfObject = reinterpret_cast<KVObjectBase*>(self);
    bool constructor = (code->m_flags & kCodeFlagConstructor) != 0;
    if (auto* callerSelf = reinterpret_cast<KVObjectBase*>(frame->callerSelf); constructor && callerSelf)
        callerSelf->m_prototype = frame->savedPrototype;
    frame->savedPrototype = selfObject ? selfObject->m_prototype : nullptr;
    if (constructor && selfObject) selfObject->m_prototype = code->GetStatic();
    ctx.self = self;
    return sp;
}

// Releases the argument area when a native call raises, so that nothing on it leaks.
struct SReleaseOnThrow
{
    RValue* args;
    int32_t argc;
    bool armed = true;
    ~SReleaseOnThrow()
    {
        if (!armed) return;
        for (int32_t i = 0; i < argc; ++i)
            RValue_SetUndefined(&args[i]);
    }
};

uint8_t* CallMethodNative(CScriptRef* method, RValue* selfValue, RValue* args, int32_t argc,
                          VMExecContext& ctx)
{
    bool bound;
    CInstance* self = MethodSelf(method, *selfValue, ctx, true, &bound);
    RValue_Free(selfValue);
    args = ArrangeArguments(method, bound, args, &argc, ctx);
    RValue result = RValue_MakeUndefined();
    {
        SReleaseOnThrow guard{args, argc};
        GC_PushOwner(nullptr);
        try {
            if (method->m_builtin) {
                method->m_builtin(result, self, ctx.other, argc, args);
            } else {
                std::vector<RValue*> pointers(static_cast<size_t>(argc));
                for (int32_t i = 0; i < argc; ++i)
                    pointers[size_t(i)] = &args[i];
                method->m_native(self, ctx.other, result, argc, pointers.data());
            }
        } catch (...) {
            GC_PopOwners(1);
            RValue_Free(&result);
            throw;
        }
        GC_PopOwners(1);
        guard.armed = false;
    }
    g_VMCurrentContext = &ctx;
    for (int32_t i = 0; i < argc; ++i)
        RValue_Free(&args[i]);
    RValue* slot = argc > 0 ? &args[argc - 1] : args - 1;
    *slot = result;
    return reinterpret_cast<uint8_t*>(slot);
}

} // namespace

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    if (word & 0x00800000u) {
        // Object form: the value on top is the struct or instance to run the block on.
        RValue* value = VMStack_ValueAt(sp);
        if (RValue_Kind(*value) != VALUE_OBJECT) VM_Error(ctx, "FOo");
        auto* self = reinterpret_cast<CInstance*>(value->obj);
        return PushSingle(sp + 16, ctx, self, ctx.self);
    }
    int32_t target = VMStack_Load<int32_t>(sp);
    sp += 4;
    if (target == VMTARGET_StackTop) {
        // The value below is only there when the load's check followed the target as a constant.
        if (!VM_InstructionHas(ctx, kFactNamedTarget)) VM_Error(ctx, "invalid with reference");
        return PushStackTop(word, sp, ctx);
    }
    return PushTarget(word, sp, ctx, target);
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    int64_t first = VMStack_Load<int64_t>(sp);
    if (((word >> 16) & 0xFF) == 0xF0) {
        // Leaving the block early (break, return): drop the frame whatever is left of it.
        if (first == kListMarker) {
            FreeWithArray(VMStack_Load<CInstance**>(sp + 16));
            return RestoreAndDrop(sp + 24, ctx);
        }
        while (VMStack_Load<int64_t>(sp) != 0)
            sp += 8;
        return RestoreAndDrop(sp + 8, ctx);
    }
    if (first == kListMarker) {
        CInstance** cursor = VMStack_Load<CInstance**>(sp + 8) - 1;
        if (CInstance* next = *cursor) {
            VMStack_Store(sp + 8, cursor);
            ctx.self = next;
            Branch(word, ctx);
            return sp;
        }
        FreeWithArray(VMStack_Load<CInstance**>(sp + 16));
        return RestoreAndDrop(sp + 24, ctx);
    }
    if (first != 0) {
        ctx.self = reinterpret_cast<CInstance*>(first);
        Branch(word, ctx);
        return sp + 8;
    }
    return RestoreAndDrop(sp + 8, ctx);
}

// A call.v that calls nothing, once its error was raised (or suppressed): the callee, the self
// value and the arguments all go, and undefined takes their place as any call's result does.
uint8_t* FailedCall(uint8_t* sp, int32_t argc)
{
    auto* values = VMStack_ValueAt(sp);
    for (int32_t i = 0; i < argc + 2; ++i)
        RValue_SetUndefined(&values[i]);
    RValue* slot = &values[argc + 1];
    *slot = RValue_MakeUndefined();
    return reinterpret_cast<uint8_t*>(slot);
}

RValue* VM_MethodLengthCell(KVObjectBase* method)
{
    return FindValueCached(method, "length", &g_LengthId);
}

RValue* VM_MethodBoundArgsCell(KVObjectBase* method)
{
    return FindValueCached(method, "[[BoundArgs]]", &g_BoundArgsId);
}

uint8_t* DoCallMethod(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    int32_t argc = int32_t(word & 0xFFFF);
    RValue* callee = VMStack_ValueAt(sp);
    if (IsNumberKind(RValue_Kind(*callee))) {
        int32_t id = RValue_ToInt32(callee);
        if (!Method_FromFunctionId(callee, id)) {
            FailedCall(sp, argc);
            KVError("attempting to call invalid function with script index %d", id);
            return FailedCall(sp, argc);
        }
    }
    if (RValue_Kind(*callee) != VALUE_OBJECT || !callee->obj ||
        callee->obj->m_objectKind != OBJECT_KIND_METHOD) {
        bool unset = RValue_IsUnset(*callee);
        FailedCall(sp, argc);
        KVError(unset ? "Invalid callv target" : "Invalid callv target #2");
        return FailedCall(sp, argc);
    }
    auto* method = static_cast<CScriptRef*>(callee->obj);
    // The callee and self slots are consumed by the call: the result replaces the arguments.
    RValue* selfValue = VMStack_ValueAt(sp + 16);
    auto* args = VMStack_ValueAt(sp + 32);
    if (method->m_code) return CallMethodCode(method, selfValue, args, argc, ctx);
    if (method->m_builtin || method->m_native) return CallMethodNative(method, selfValue, args, argc, ctx);
    FailedCall(sp, argc);
    KVError("Invalid callv target #1");
    return FailedCall(sp, argc);
}

void VM_FreeWithArrays(const VMExecContext& ctx)
{
    for (size_t i = g_WithArrays.size(); i-- > 0;) {
        if (g_WithArrays[i].first == &ctx) {
            MemoryManager::Free(g_WithArrays[i].second);
            g_WithArrays.erase(g_WithArrays.begin() + ptrdiff_t(i));
        }
    }
}
