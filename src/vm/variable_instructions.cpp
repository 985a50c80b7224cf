// variable_instructions.cpp: push, pop and dup. A variable reference word names the id, where
// the array index and the instance target come from (popped or in the word) and whether the
// access is for writing (reference mode) or also grows the array; the target decides which
// variable service reads or writes the slot.
// Invariant: a handler consumes exactly the words and values its reference names and pushes
// its result; a value taken off the stack is owned by the handler until stored or released,
// also when an error unwinds through it.
#include "vm/variable_instructions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "rollback/rollback_state.h"
#include "room/instance.h"
#include "room/with_iterator.h"
#include "runtime/object_resource.h"
#include "value/gc.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/object_calls.h"
#include "value/object_conversion.h"
#include "value/object_properties.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/argument_readers.h"
#include "vm/break_instructions.h"
#include "vm/code.h"
#include "vm/code_verifier.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/script_exceptions.h"
#include "vm/stack_slots.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_builtin.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"

bool g_VMIgnoreBadRefs = false;

namespace {

const char* const* g_SnippetStrings = nullptr;
int32_t g_SnippetStringCount = 0;

struct SVarRef
{
    int32_t id;
    int32_t target;
    int32_t index;  // kWholeValueIndex: the whole value
    bool reference; // for writing: elements come back as pointers, missing arrays are made
    bool grow;      // writing past the end grows the array
};

// A whole variable with its target in the instruction word.
constexpr uint32_t kWholeInWordMask = kVarRefNoIndex | kVarRefTargetInWord | kVarRefInstanceId | kVarRefReference;
constexpr uint32_t kWholeInWordForm = kVarRefNoIndex | kVarRefTargetInWord;

// Decodes the reference word and pops the index and the target it takes from the stack.
// Without an operand word (pushv, popv) the target is the field and the id -1.
uint8_t* DecodeRef(uint32_t word, const uint8_t* operand, uint8_t* sp, SVarRef& r, bool* targetFromStack)
{
    r = {-1, VMWord_Imm16(word), kWholeValueIndex, false, false};
    *targetFromStack = false;
    if (!VMWord_HasOperand(word)) return sp;
    uint32_t ref = VMStack_Load<uint32_t>(operand);
    r.id = int32_t(ref & kVarRefIdMask);
    r.reference = (ref & kVarRefReference) != 0;
    r.grow = (ref & kVarRefNoIndex) && (ref & kVarRefReference);
    if (!(ref & kVarRefNoIndex) || (ref & kVarRefReference)) {
        r.index = VMStack_Load<int32_t>(sp);
        sp += 4;
    }
    if (!(ref & kVarRefTargetInWord)) {
        r.target = VMStack_Load<int32_t>(sp);
        sp += 4;
        *targetFromStack = true;
    }
    if (ref & kVarRefInstanceId) r.target += kInstanceIdBase;
    return sp;
}

// Targets that change what the instruction takes from the stack, or pushes.
int NamingValues(int32_t target)
{
    return target == VMTARGET_StackTop ? 1 : target == VMTARGET_Member ? 2 : 0;
}
bool DeleteAnswers(int32_t target)
{
    return target == VMTARGET_Local || target == VMTARGET_ArgScope || target == VMTARGET_Member;
}

// A target taken from the stack may change the instruction's stack effect only where the
// load's check followed it as a constant; anywhere else the stack below would not be what the
// instruction takes.
void CheckStackTarget(VMExecContext& ctx, const SVarRef& r, bool isDelete)
{
    if ((NamingValues(r.target) || (isDelete && DeleteAnswers(r.target))) &&
        !VM_InstructionHas(ctx, kFactNamedTarget))
        VM_Error(ctx, "Instance target %d taken from the stack cannot be used by this instruction", r.target);
}

// Values taken off the stack (naming values, the value of a pop): released on every way out.
struct STakenValues
{
    RValue values[3];
    int count = 0;

    RValue& Take(const uint8_t* p)
    {
        std::memcpy(&values[count], p, sizeof(RValue));
        return values[count++];
    }
    ~STakenValues()
    {
        for (int i = 0; i < count; ++i)
            RValue_Free(&values[i]);
    }
};

int32_t FirstGlobalId()
{
    return Variable_BuiltIn_InstanceCount();
}

bool IsNumberLike(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_STRING || kind == VALUE_INT32 || kind == VALUE_INT64 ||
           kind == VALUE_BOOL || kind == VALUE_REF;
}

// The first instance a self/other/object/id value names that is neither deleted nor
// pending destroy.
KVObjectBase* FindNamedInstance(int32_t n, VMExecContext& ctx)
{
    WithIterator it;
    for (WithIterator::Begin(&it, n, ctx.self, ctx.other, false); CInstance* i = WithIterator::Current(&it);
         WithIterator::Next(&it)) {
        if (!Instance_IsInstance(i) || !(i->m_instanceFlags & (INSTF_DELETED | INSTF_PENDING_DESTROY)))
            return i;
    }
    return nullptr;
}

// The object a value of another kind stands for: self, other or an instance by number.
KVObjectBase* ObjectForOtherKind(const RValue& value, VMExecContext& ctx)
{
    int32_t n = RValue_ToInt32(&value);
    KVObjectBase* found = n == -1 ? ctx.self : n == -2 ? ctx.other : Instance_Find(n);
    if (!found) KVError("Unable to get object for index %d\n", n);
    return found;
}

// Raises (an unset value as a script ReferenceError); false when errors are suppressed.
bool CannotResolve(VMExecContext& ctx, const SVarRef& r, bool unset)
{
    char text[1024];
    std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.",
                  Variable_GetTargetName(ctx.self, ctx.other, r.target), Variable_GetName(r.id), r.id,
                  r.index);
    if (unset) JS_ThrowReferenceError(text);
    KVError("%s", text);
    return false;
}

// The text of a member key; false when it has none.
bool KeyText(const RValue& key, RValue* text)
{
    *text = RValue_MakeUndefined();
    if (F_JS_ToString(text, &key) != 0 || RValue_Kind(*text) != VALUE_STRING || !text->str ||
        !text->str->Text()) {
        RValue_Free(text);
        return false;
    }
    return true;
}

int32_t ElementIndex(const RValue& key)
{
    return RValue_IsReal(key) ? int32_t(std::trunc(key.real)) : RValue_ToInt32(&key);
}

// ---------------------------------------------------------------------------------------------
// Reading

bool ReadStackTop(VMExecContext& ctx, const SVarRef& r, const RValue& naming, RValue* result)
{
    uint32_t kind = RValue_Kind(naming);
    KVObjectBase* object;
    if (IsNumberLike(kind)) {
        int32_t n = RValue_ToInt32(&naming);
        object = FindNamedInstance(n, ctx);
        if (!object) {
            KVError("Unable to find instance for object index %d", n);
            return false;
        }
    } else if (kind == VALUE_OBJECT) {
        object = naming.obj;
        if (!object) return false;
    } else if (kind == VALUE_PTR) {
        // A pointer names no object the engine can vouch for: ptr() makes one of any number.
        return naming.ptr && CannotResolve(ctx, r, false);
    } else if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
        if (g_VMIgnoreBadRefs) {
            RValue_SetUndefined(result);
            return true;
        }
        return CannotResolve(ctx, r, kind == VALUE_UNSET);
    } else {
        object = ObjectForOtherKind(naming, ctx);
        if (!object) return false;
    }
    return Variable_GetValue(object, r.id, r.index, result, r.reference, r.grow);
}

bool ReadObjectMember(KVObjectBase* object, const RValue& objectValue, const RValue& key, RValue* result)
{
    if (object->m_className && std::strcmp(object->m_className, "Array") == 0) {
        RValue element = RValue_MakeUndefined();
        JS_GetElement(&objectValue, &key, &element);
        RValue_Free(result);
        *result = element;
        return true;
    }
    RValue text;
    if (!KeyText(key, &text)) {
        RValue_SetUndefined(result);
        return true;
    }
    RValue found = RValue_MakeUnset();
    JS_Get(object, &found, text.str->Text());
    RValue_Free(&text);
    RValue_Free(result);
    *result = found; // a copy the lookup made for us
    if (RValue_IsUnset(*result)) result->kind = VALUE_UNDEFINED;
    return true;
}

bool ReadMember(VMExecContext& ctx, const SVarRef& r, RValue& object, const RValue& key, RValue* result)
{
    switch (RValue_Kind(object)) {
    case VALUE_ARRAY:
        return RValue_GetIndexed(result, &object, nullptr, ElementIndex(key), r.reference, r.grow);
    case VALUE_PTR:
    case VALUE_OBJECT:
        if (!object.obj) {
            RValue_SetUndefined(result);
            return true;
        }
        if (RValue_Kind(object) == VALUE_PTR) return CannotResolve(ctx, r, false);
        return ReadObjectMember(object.obj, object, key, result);
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        if (g_VMIgnoreBadRefs) {
            RValue_SetUndefined(result);
            return true;
        }
        return CannotResolve(ctx, r, RValue_IsUnset(object));
    default: {
        KVObjectBase* found = ObjectForOtherKind(object, ctx);
        return found && ReadObjectMember(found, RValue_MakeObject(found), key, result);
    }
    }
}

// The locals object when it has slots; null otherwise.
KVObjectBase* LocalsWithSlots(VMExecContext& ctx)
{
    KVObjectBase* locals = ctx.locals;
    return locals && locals->m_slotCount != 0 ? locals : nullptr;
}

RValue* LocalSlot(KVObjectBase* locals, int32_t id)
{
    if (locals->m_slots && id >= 0 && id < locals->m_slotCount) return &locals->m_slots[id];
    return locals->FindMapSlot(id);
}

// ---------------------------------------------------------------------------------------------
// Plain cells: whole-value reads and writes that the general path would do as a bit copy


// The own cell of a named variable of an object, as Variable_GetValue and Variable_SetValue
// find it when no built-in variable and no rollback rule is involved; null otherwise.
inline RValue* NamedCell(KVObjectBase* object, int32_t id)
{
    if (!object || id < kVariableIdBase) return nullptr;
    return object->FindMapSlot(id);
}

// The cell a whole-value read or write of (target, id) reaches, when the general path
// would only copy bits from or into it; null sends the access down the general path.
// Locals and globals need a slot count (the general path stores nothing without one).
inline RValue* TargetCell(VMExecContext& ctx, int32_t target, int32_t id, bool writing)
{
    const int32_t index = ctx.nextIndex - 1; // the running instruction, whose cache this is
    RValue* cell;
    switch (target) {
    case VMTARGET_Local: {
        KVObjectBase* locals = ctx.locals;
        cell = locals && locals->m_slotCount != 0
                   ? VM_CachedCell(ctx, index, locals, [&] { return LocalSlot(locals, id); })
                   : nullptr;
        break;
    }
    case VMTARGET_Self:
    case VMTARGET_Other: {
        if (writing && g_RollbackManaged) return nullptr; // managed instances check writes
        KVObjectBase* object = target == VMTARGET_Self ? ctx.self : ctx.other;
        cell = object ? VM_CachedCell(ctx, index, object, [&] { return NamedCell(object, id); }) : nullptr;
        break;
    }
    case VMTARGET_Global: {
        KVObjectBase* global = Variable_GetGlobalObject();
        cell = global && global->m_slotCount != 0
                   ? VM_CachedCell(ctx, index, global, [&] { return LocalSlot(global, id); })
                   : nullptr;
        break;
    }
    default:
        return nullptr;
    }
    return cell;
}

inline RValue* PlainTargetCell(VMExecContext& ctx, int32_t target, int32_t id, bool writing)
{
    RValue* cell = TargetCell(ctx, target, id, writing);
    return cell && VM_IsPlain(cell->kind) ? cell : nullptr;
}


// The cell a whole-value access through an object on the stack (target -9) reaches, when the
// general path would only copy bits from or into it; null otherwise.
inline RValue* PlainMemberCell(VMExecContext& ctx, const RValue& naming, int32_t id, bool writing)
{
    uint32_t kind = RValue_Kind(naming);
    if (writing && g_RollbackManaged) return nullptr;
    KVObjectBase* object;
    if (kind == VALUE_OBJECT) {
        object = naming.obj;
    } else if (kind == VALUE_REAL || kind == VALUE_REF) {
        // An instance id: the instance, unless it is deleted or waiting to be destroyed (reads
        // and writes both refuse those); object indices walk instances on the general path.
        int32_t n = RValue_ToInt32(&naming);
        CInstance* instance = n >= kInstanceIdBase ? Instance_Find(n) : nullptr;
        object = instance && !(instance->m_instanceFlags & (INSTF_DELETED | INSTF_PENDING_DESTROY)) ? instance : nullptr;
    } else {
        return nullptr;
    }
    if (!object) return nullptr;
    RValue* cell = VM_CachedCell(ctx, ctx.nextIndex - 1, object, [&] { return NamedCell(object, id); });
    return cell && VM_IsPlain(cell->kind) ? cell : nullptr;
}


// Replaces a plain cell by a plain value. A global keeps its cell's flags.
inline void WritePlain(RValue* cell, const RValue* value, int32_t target)
{
    cell->v64 = value->v64;
    if (target != VMTARGET_Global) cell->flags = value->flags & ~RVF_OWNED_PTR;
    cell->kind = value->kind;
}

bool ReadLocal(VMExecContext& ctx, const SVarRef& r, RValue* result)
{
    KVObjectBase* locals = LocalsWithSlots(ctx);
    if (!locals) return false;
    RValue* slot = locals->GetOrAddSlot(r.id);
    if (r.reference && RValue_Kind(*slot) != VALUE_ARRAY) Array_CreateInSlot(slot, locals);
    CGCOwnerScope owner(locals);
    return RValue_GetIndexed(result, slot, locals, r.index, r.reference, r.grow);
}

// Argument k of the running call (depth 0); deeper scopes have no link to follow here.
RValue* ArgScopeSlot(VMExecContext& ctx, int32_t id)
{
    int32_t depth = (id >> 8) & 0xFF;
    int32_t k = id & 0xFF;
    if (depth != 0) VM_Error(ctx, "Unable to find any instance for argument scope '%d / %d'", k, depth);
    return k < ctx.argc ? &ctx.args[k] : nullptr;
}

bool ReadBuiltin(VMExecContext& ctx, const SVarRef& r, RValue* result)
{
    if (Variable_IsGlobalDefined(r.id)) return Variable_GetGlobal(r.id, r.index, result, r.reference, r.grow);
    if (r.id < FirstGlobalId() || r.id >= kBuiltinIdLimit)
        return ctx.self && Variable_GetValue(ctx.self, r.id, r.index, result, r.reference, r.grow);
    const BuiltinVariable* row = Variable_BuiltIn_Get(r.id);
    return row && row->getter(ctx.self, r.index, result);
}

bool ReadArgument(VMExecContext& ctx, const SVarRef& r, RValue* result)
{
    int32_t first = FirstGlobalId();
    if (r.id == first + 1) {
        RValue_SetUndefined(result);
        if (r.index >= 0 && r.index < ctx.argc) RValue_Copy(result, &ctx.args[r.index]);
        return true;
    }
    int32_t n = r.id - first - 2;
    RValue_SetUndefined(result);
    if (n < 0 || n >= ctx.argc) return true;
    return RValue_GetIndexed(result, &ctx.args[n], nullptr, r.index, r.reference, r.grow);
}

// Reads the variable into result; noInstance tells a failure to find the target.
bool ReadVariable(VMExecContext& ctx, const SVarRef& r, RValue* naming, RValue* result, bool& noInstance)
{
    switch (r.target) {
    case VMTARGET_Self:
    case VMTARGET_Other: {
        CInstance* object = r.target == VMTARGET_Self ? ctx.self : ctx.other;
        return object && Variable_GetValue(object, r.id, r.index, result, r.reference, r.grow);
    }
    case VMTARGET_Noone:
        noInstance = true;
        return false;
    case VMTARGET_Global:
        return Variable_GetGlobal(r.id, r.index, result, r.reference, r.grow);
    case VMTARGET_Builtin:
        return ReadBuiltin(ctx, r, result);
    case VMTARGET_Local:
        return ReadLocal(ctx, r, result);
    case -8: {
        if (r.id >= kVariableIdBase && ctx.locals) {
            RValue* slot = ctx.locals->GetOrAddSlot(r.id);
            if (RValue_GetIndexed(result, slot, ctx.locals, r.index, r.reference, r.grow) &&
                !RValue_IsUnset(*result))
                return true;
        }
        return ctx.self && Variable_GetValue(ctx.self, r.id, r.index, result, r.reference, r.grow);
    }
    case VMTARGET_StackTop:
        return ReadStackTop(ctx, r, naming[0], result);
    case VMTARGET_Member:
        return ReadMember(ctx, r, naming[0], naming[1], result);
    case VMTARGET_ArgScope: {
        RValue* slot = ArgScopeSlot(ctx, r.id);
        if (!slot) {
            RValue_SetUndefined(result);
            return true;
        }
        return RValue_GetIndexed(result, slot, nullptr, r.index, r.reference, r.grow);
    }
    case -14:
        return true; // leaves the result unset: the not-set error
    case VMTARGET_Argument:
        return ReadArgument(ctx, r, result);
    case VMTARGET_Static:
        return ctx.code &&
               Variable_GetValue(ctx.code->GetStatic(), r.id, r.index, result, r.reference, r.grow);
    default:
        // -3, -11, -12, object indices, instance ids and targets below -16.
        return Variable_GetByTarget(r.target, r.id, r.index, result, r.reference, r.grow);
    }
}

bool RaisesNoInstanceAtOnce(int32_t target)
{
    return target >= 0 || target == VMTARGET_All || target == -11 || target == -12 ||
           target < VMTARGET_Static;
}

// The errors of a read that found nothing or left its result unset.
void CheckRead(VMExecContext& ctx, const SVarRef& r, const RValue* result, bool done, bool noInstance)
{
    if (!done && RaisesNoInstanceAtOnce(r.target) && g_VariableTargetNotFound && !g_VariableOutOfRange.set)
        VM_Error(ctx, "Unable to find any instance for object index '%d' name '%s'", r.target,
                 Object_GetName(r.target));
    if (RValue_IsUnset(*result))
        VM_Error(ctx, "Variable %s.%s(%d, %d) not set before reading it.",
                 Variable_GetTargetName(ctx.self, ctx.other, r.target), Variable_GetName(r.id), r.id,
                 r.index);
    if (!done) {
        const SOutOfRange& range = g_VariableOutOfRange;
        if (range.set)
            VM_Error(ctx, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                     range.index, range.length, r.target, Variable_GetName(r.id), r.id, r.index);
        if (noInstance)
            VM_Error(ctx, "Unable to find any instance for object index '%d' name '%s'", r.target,
                     Object_GetName(r.target));
        int32_t shown = r.target == VMTARGET_Self && ctx.self ? ctx.self->m_id : r.target;
        VM_Error(ctx, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown, Variable_GetName(r.id),
                 r.id, r.index);
    }
}

uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    CGCOwnerScope nullOwner(nullptr); // the push handler runs with a null collector owner
    SVarRef r;
    bool targetFromStack;
    sp = DecodeRef(word, operand, sp, r, &targetFromStack);
    if (targetFromStack) CheckStackTarget(ctx, r, false);
    STakenValues naming;
    int consumed = r.target == VMTARGET_StackTop ? 1 : r.target == VMTARGET_Member ? 2 : 0;
    for (int i = 0; i < consumed; ++i)
        naming.Take(sp + 16 * i);
    sp += 16 * consumed - 16;
    RValue* result = VMStack_ValueAt(sp);
    *result = RValue_MakeUnset();
    g_VariableOutOfRange.set = false;
    g_VariableTargetNotFound = false;
    bool noInstance = false;
    bool done = ReadVariable(ctx, r, naming.values, result, noInstance);
    CheckRead(ctx, r, result, done, noInstance);
    return sp;
}

// A built-in variable of an instance read whole, the way PushVariable reads it (through the
// row's getter), without the general decoding.
uint8_t* PushInstanceBuiltin(uint8_t* sp, VMExecContext& ctx, CInstance* object, int32_t target, int32_t id)
{
    CGCOwnerScope nullOwner(nullptr);
    sp -= 16;
    RValue* result = VMStack_ValueAt(sp);
    *result = RValue_MakeUnset();
    g_VariableOutOfRange.set = false;
    g_VariableTargetNotFound = false;
    bool done = Variable_BuiltIn_Get(id)->getter(object, kWholeValueIndex, result);
    if (!done || RValue_IsUnset(*result)) [[unlikely]]
        CheckRead(ctx, {id, target, kWholeValueIndex, false, false}, result, done, false);
    return sp;
}

// ---------------------------------------------------------------------------------------------
// Writing

[[noreturn]] void InvalidObject(VMExecContext& ctx, const SVarRef& r)
{
    VM_Error(ctx, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.target,
             Variable_GetName(r.id));
}

bool WriteBuiltin(VMExecContext& ctx, const SVarRef& r, const RValue* value)
{
    if (Variable_IsGlobalDefined(r.id)) return Variable_SetGlobal(r.id, r.index, value);
    if (r.id < FirstGlobalId() || r.id >= kBuiltinIdLimit)
        return ctx.self && Variable_SetValue(ctx.self, r.id, r.index, value);
    const BuiltinVariable* row = Variable_BuiltIn_Get(r.id);
    if (!row) return false;
    if (!row->writable) {
        KVError("unable to set built in variable %s\n", row->name);
        return false;
    }
    return row->setter(ctx.self, r.index, value);
}

bool WriteStackTop(VMExecContext& ctx, const SVarRef& r, const RValue& naming, const RValue* value)
{
    uint32_t kind = RValue_Kind(naming);
    if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
        kind == VALUE_REF)
        return Variable_SetByTarget(RValue_ToInt32(&naming), r.id, r.index, value);
    if (kind == VALUE_PTR || kind == VALUE_OBJECT) {
        auto* object = static_cast<KVObjectBase*>(naming.ptr);
        if (object && kind == VALUE_PTR) return CannotResolve(ctx, r, false);
        return !object || Variable_SetValue(object, r.id, r.index, value);
    }
    if (g_VMIgnoreBadRefs) return true;
    return CannotResolve(ctx, r, false);
}

void PutMember(KVObjectBase* object, const char* name, const RValue* value)
{
    RValue* slot = object->FindMapSlot(Variable_FindOrAdd(name));
    if (slot && RValue_Kind(*slot) == VALUE_OBJECT && slot->obj &&
        slot->obj->m_objectKind == OBJECT_KIND_ACCESSOR) {
        RValue accessor = *slot;
        Accessor_CallSetter(object, *value, accessor);
        return;
    }
    JS_Put(object, value, name, false);
}

// A member write; pushes the delete hook's answer for the delete marker.
uint8_t* WriteMember(VMExecContext& ctx, const SVarRef& r, RValue& object, const RValue& key,
                     const RValue* value, bool isDelete, uint8_t* sp, bool& done)
{
    done = true;
    uint32_t kind = RValue_Kind(object);
    if (kind == VALUE_ARRAY && !isDelete) {
        done = RValue_SetIndexed(&object, value, nullptr, ElementIndex(key));
        return sp;
    }
    if (kind == VALUE_OBJECT && object.obj) {
        RValue text;
        if (!KeyText(key, &text)) {
            KVError("could not convert array-style access key to a string");
            done = false;
            return sp;
        }
        KVObjectBase* target = object.obj;
        if (isDelete) {
            RValue answer = RValue_MakeBool(false);
            DeletePropertyHook remove = JS_NearestDeleteHook(target);
            (remove ? remove : JS_Delete)(target, &answer, text.str->Text(), false);
            RValue_Free(&text);
            sp -= 16;
            *VMStack_ValueAt(sp) = answer;
            return sp;
        }
        PutMember(target, text.str->Text(), value);
        RValue_Free(&text);
        return sp;
    }
    if (isDelete && RValue_IsUnset(object)) JS_ThrowReferenceError("Cannot find variable to delete");
    if (g_VMIgnoreBadRefs) {
        // A delete answers on every way that goes on, so the stack keeps one shape.
        if (isDelete) {
            sp -= 16;
            *VMStack_ValueAt(sp) = RValue_MakeBool(false);
        }
        return sp;
    }
    char keyText[64] = "?";
    if (RValue_IsReal(key)) std::snprintf(keyText, sizeof keyText, "%g", key.real);
    VM_Error(ctx, "Variable %s[%s](%d, %d) cannot be resolved.",
             Variable_GetTargetName(ctx.self, ctx.other, r.target), keyText, r.id, r.index);
}

bool WriteArgument(VMExecContext& ctx, const SVarRef& r, const RValue* value)
{
    int32_t first = FirstGlobalId();
    int32_t n = r.id == first + 1 ? r.index : r.id - first - 2;
    int32_t index = r.id == first + 1 ? kWholeValueIndex : r.index;
    if (n < 0 || n >= ctx.argc) return false;
    return RValue_SetIndexed(&ctx.args[n], value, nullptr, index);
}

bool WriteStatic(VMExecContext& ctx, const SVarRef& r, const RValue* value)
{
    if (!ctx.code) return true;
    KVObjectBase* statics = ctx.code->GetStatic();
    if (RValue* slot = statics->FindMapSlot(r.id)) {
        CGCOwnerScope owner(statics);
        return RValue_SetIndexed(slot, value, statics, r.index);
    }
    return Variable_SetValue(statics, r.id, r.index, value);
}

// Stores value as the target says; sp may gain a pushed answer (delete).
bool WriteVariable(VMExecContext& ctx, const SVarRef& r, RValue* naming, const RValue* value, bool isDelete,
                   uint8_t*& sp)
{
    switch (r.target) {
    case VMTARGET_Self:
    case VMTARGET_Other: {
        CInstance* object = r.target == VMTARGET_Self ? ctx.self : ctx.other;
        return object && Variable_SetValue(object, r.id, r.index, value);
    }
    case VMTARGET_All:
    case VMTARGET_Noone:
    case -11:
    case -12:
    case -14:
        InvalidObject(ctx, r);
    case VMTARGET_Global:
        return Variable_SetGlobal(r.id, r.index, value);
    case VMTARGET_Builtin:
        return WriteBuiltin(ctx, r, value);
    case VMTARGET_Local: {
        KVObjectBase* locals = LocalsWithSlots(ctx);
        if (isDelete) {
            RValue* slot = locals ? LocalSlot(locals, r.id) : nullptr;
            sp -= 16;
            *VMStack_ValueAt(sp) = RValue_MakeBool(slot && RValue_Kind(*slot) == VALUE_UNDEFINED);
            return true;
        }
        if (!locals) return true;
        CGCOwnerScope owner(locals);
        return RValue_SetIndexed(locals->GetOrAddSlot(r.id), value, locals, r.index);
    }
    case -8:
        if (Variable_IsGlobalDefined(r.id)) return Variable_SetGlobal(r.id, r.index, value);
        return ctx.self && Variable_SetValue(ctx.self, r.id, r.index, value);
    case VMTARGET_StackTop:
        if (isDelete && RValue_IsUnset(naming[0])) JS_ThrowReferenceError("Cannot find variable to delete");
        return WriteStackTop(ctx, r, naming[0], value);
    case VMTARGET_Member: {
        bool done;
        sp = WriteMember(ctx, r, naming[0], naming[1], value, isDelete, sp, done);
        return done;
    }
    case VMTARGET_ArgScope: {
        if (isDelete) {
            sp -= 16;
            *VMStack_ValueAt(sp) = RValue_MakeBool(false);
            return true;
        }
        RValue* slot = ArgScopeSlot(ctx, r.id);
        return slot && RValue_SetIndexed(slot, value, nullptr, r.index);
    }
    case VMTARGET_Argument:
        return WriteArgument(ctx, r, value);
    case VMTARGET_Static:
        return WriteStatic(ctx, r, value);
    default:
        if (r.target < VMTARGET_Static) InvalidObject(ctx, r);
        return Variable_SetByTarget(r.target, r.id, r.index, value);
    }
}

// Takes a typed slot as a value (a string slot's reference moves into the value).
uint32_t TakeValue(uint32_t type, const uint8_t* p, RValue& v, bool int64StaysInt64, VMExecContext& ctx)
{
    switch (type) {
    case VMT_Real:
        v = RValue_MakeReal(VMStack_Load<double>(p));
        return 8;
    case VMT_Int32:
        v = RValue_MakeReal(VMStack_Load<int32_t>(p));
        return 4;
    case VMT_Int64:
        v = int64StaysInt64 ? RValue_MakeInt64(VMStack_Load<int64_t>(p))
                            : RValue_MakeReal(double(VMStack_Load<int64_t>(p)));
        return 8;
    case VMT_Bool:
        v = RValue_MakeBool(VMStack_Load<int32_t>(p) != 0);
        return 4;
    case VMT_Variable:
        std::memcpy(&v, p, 16);
        return 16;
    case VMT_String:
        v.str = VMStack_Load<RefString*>(p);
        v.flags = 0;
        v.kind = VALUE_STRING;
        return 8;
    default:
        VM_Error(ctx, "Pop :: Execution Engine");
    }
}

// pop.e: moves the top c bytes down past the t bytes below them, then drops h bytes.
uint8_t* PopSwap(uint32_t word, uint8_t* sp, VMExecContext& ctx)
{
    int32_t c = int32_t(VM_ValueSlotSize(VMWord_Type2(word)));
    int32_t t = 4 * int32_t(int8_t(word & 0xFF));
    int32_t h = 4 * int32_t(int8_t((word >> 8) & 0xFF));
    int64_t available = (ctx.stackBlock + ctx.stackBlockSize) - sp;
    if (t < 0 || t + c > available) VM_Error(ctx, "Pop :: Execution Error - Instruction malformed");
    uint8_t saved[16];
    std::memcpy(saved, sp, size_t(c));
    // The move reads no further than the stack's end.
    int64_t moved = std::min<int64_t>(t, available - t);
    std::memmove(sp + t - c, sp + t, size_t(moved));
    std::memcpy(sp + t, saved, size_t(c));
    return sp + h;
}

// ---------------------------------------------------------------------------------------------
// dup

uint32_t DupItemSize(uint32_t type)
{
    switch (type) {
    case VMT_Real:
    case VMT_Int64:
    case VMT_String:
        return 8;
    case VMT_Variable:
        return 16;
    default:
        return 4;
    }
}

uint8_t* DupCopy(uint32_t type, int32_t count, uint8_t* sp, VMExecContext& ctx)
{
    int64_t bytes = int64_t(count) * DupItemSize(type);
    sp = VM_EnsureStackRoom(sp, ctx, bytes);
    uint8_t* from = sp;
    sp -= bytes;
    if (type == VMT_Variable) {
        for (int32_t i = 0; i < count; ++i) {
            RValue* copy = VMStack_ValueAt(sp + 16 * i);
            *copy = RValue_MakeUndefined();
            RValue_Copy(copy, VMStack_ValueAt(from + 16 * i));
        }
    } else if (type == VMT_String) {
        for (int32_t i = 0; i < count; ++i) {
            RefString* text = VMStack_Load<RefString*>(from + 8 * i);
            VMStack_Store(sp + 8 * i, RefString_Create(text ? text->Text() : nullptr));
        }
    } else {
        std::memcpy(sp, from, size_t(bytes));
    }
    return sp;
}

} // namespace

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    uint32_t type = VMWord_Type1(word);
    // An argument of the running call, read whole: the form compiled code uses most.
    constexpr uint32_t kArgForm =
        kVarRefNoIndex | kVarRefTargetInWord | kVarRefInstanceId | kVarRefReference | 0xFF00;
    if (type == VMT_Variable && VMWord_HasOperand(word)) {
        uint32_t ref = VMStack_Load<uint32_t>(operand);
        int32_t target = VMWord_Imm16(word);
        // A built-in variable of self or other read whole: its getter.
        if ((target == VMTARGET_Self || target == VMTARGET_Other) && (ref & kWholeInWordMask) == kWholeInWordForm &&
            Variable_BuiltIn_IsInstanceId(int32_t(ref & kVarRefIdMask))) {
            CInstance* object = target == VMTARGET_Self ? ctx.self : ctx.other;
            if (Instance_IsInstance(object))
                return PushInstanceBuiltin(sp, ctx, object, target, int32_t(ref & kVarRefIdMask));
        }
        // A whole variable of a local, self, other or global read as a bit copy.
        constexpr uint32_t kWholeInWord = kVarRefNoIndex | kVarRefTargetInWord | kVarRefInstanceId | kVarRefReference;
        if ((ref & kWholeInWord) == kVarRefTargetInWord && target != VMTARGET_ArgScope &&
            target != VMTARGET_Argument) {
            // An element of an array variable, its index on the stack.
            int32_t index = VMStack_Load<int32_t>(sp);
            RValue* cell = TargetCell(ctx, target, int32_t(ref & kVarRefIdMask), false);
            if (RValue* element = VM_PlainElement(cell, index, false)) [[likely]] {
                g_VariableOutOfRange.set = false;
                g_VariableTargetNotFound = false;
                g_PreparedArray = nullptr;
                if (target == VMTARGET_Global) g_VariableSlotOwner = nullptr;
                sp -= 12;
                VM_ReadPlain(VMStack_ValueAt(sp), element);
                return sp;
            }
        }
        if ((ref & kWholeInWord) == (kVarRefNoIndex | kVarRefTargetInWord) && target == VMTARGET_StackTop) {
            RValue* naming = VMStack_ValueAt(sp);
            if (RValue* cell = PlainMemberCell(ctx, *naming, int32_t(ref & kVarRefIdMask), false)) [[likely]] {
                g_VariableOutOfRange.set = false;
                g_VariableTargetNotFound = false;
                RValue_Free(naming); // the object value is consumed; the result takes its slot
                VM_ReadPlain(naming, cell);
                return sp;
            }
        }
        if ((ref & kWholeInWord) == (kVarRefNoIndex | kVarRefTargetInWord) && target != VMTARGET_ArgScope) {
            if (RValue* cell = PlainTargetCell(ctx, target, int32_t(ref & kVarRefIdMask), false)) [[likely]] {
                g_VariableOutOfRange.set = false;
                g_VariableTargetNotFound = false;
                if (target == VMTARGET_Global) g_VariableSlotOwner = nullptr;
                sp -= 16;
                VM_ReadPlain(VMStack_ValueAt(sp), cell);
                return sp;
            }
        }
        if (target == VMTARGET_Argument && (ref & (kVarRefTargetInWord | kVarRefInstanceId | kVarRefReference)) ==
                                               kVarRefTargetInWord) {
            // argumentN whole, or argument[i] with the index on the stack: a plain value is a
            // bit copy, a number past the arguments reads undefined.
            int32_t id = int32_t(ref & kVarRefIdMask), first = FirstGlobalId();
            bool indexed = !(ref & kVarRefNoIndex);
            int32_t n = indexed ? (id == first + 1 ? VMStack_Load<int32_t>(sp) : -1) : id - first - 2;
            if ((indexed ? id == first + 1 : n >= 0) && (uint32_t(n) >= uint32_t(ctx.argc) || VM_IsPlain(ctx.args[n].kind))) {
                g_VariableOutOfRange.set = false;
                g_VariableTargetNotFound = false;
                sp += indexed ? 4 : 0;
                sp -= 16;
                RValue* out = VMStack_ValueAt(sp);
                if (uint32_t(n) < uint32_t(ctx.argc))
                    VM_ReadPlain(out, &ctx.args[n]);
                else
                    *out = RValue_MakeUndefined();
                return sp;
            }
        }
        if (target == VMTARGET_ArgScope && (ref & kArgForm) == (kVarRefNoIndex | kVarRefTargetInWord)) [[likely]] {
            int32_t k = int32_t(ref & 0xFF);
            sp -= 16;
            RValue* out = VMStack_ValueAt(sp);
            if (k < ctx.argc) {
                *out = ctx.args[k];
                if (RValue_Owns(out->kind)) [[unlikely]] {
                    *out = RValue_MakeUndefined();
                    RValue_Copy(out, &ctx.args[k]);
                }
            } else {
                *out = RValue_MakeUndefined();
            }
            return sp;
        }
    }
    switch (type) {
    case VMT_Real:
    case VMT_Int64:
        sp -= 8;
        std::memcpy(sp, operand, 8);
        return sp;
    case VMT_Float:
    case VMT_Int32:
    case VMT_Bool:
        sp -= 4;
        std::memcpy(sp, operand, 4);
        return sp;
    case VMT_String:
        sp -= 8;
        VMStack_Store(sp, RefString_Create(Code_GetString(VMStack_Load<int32_t>(operand))));
        return sp;
    case VMT_Snippet: {
        // Debugger snippets bring their own string table, installed while they run.
        const int32_t index = VMStack_Load<int32_t>(operand);
        sp -= 8;
        const bool known = index >= 0 && index < g_SnippetStringCount;
        VMStack_Store(sp, known ? RefString_Create(g_SnippetStrings[index]) : static_cast<RefString*>(nullptr));
        return sp;
    }
    case VMT_Variable:
        return PushVariable(word, sp, operand, ctx);
    case VMT_Imm:
        sp -= 4;
        VMStack_Store(sp, int32_t(VMWord_Imm16(word)));
        return sp;
    default:
        return sp;
    }
}

void VM_SetSnippetStrings(const char* const* strings, int32_t count)
{
    g_SnippetStrings = strings;
    g_SnippetStringCount = strings != nullptr ? count : 0;
}

uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    int32_t id = int32_t(VMStack_Load<uint32_t>(operand) & kVarRefIdMask);
    KVObjectBase* locals = ctx.locals;
    RValue* slot = locals ? VM_CachedCell(ctx, ctx.nextIndex - 1, locals, [&] { return LocalSlot(locals, id); })
                          : nullptr;
    if (slot && VM_IsPlain(slot->kind)) [[likely]] {
        sp -= 16;
        VM_ReadPlain(VMStack_ValueAt(sp), slot);
        return sp;
    }
    if (!slot || RValue_IsUnset(*slot))
        VM_Error(ctx, "local variable %s(%d) not set before reading it.", Variable_GetName(id), id);
    sp -= 16;
    *VMStack_ValueAt(sp) = RValue_MakeUndefined();
    RValue_Copy(VMStack_ValueAt(sp), slot);
    return sp;
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    int32_t id = int32_t(VMStack_Load<uint32_t>(operand) & kVarRefIdMask);
    KVObjectBase* global = Variable_GetGlobalObject();
    RValue* slot = global ? VM_CachedCell(ctx, ctx.nextIndex - 1, global, [&] { return LocalSlot(global, id); })
                          : nullptr;
    if (slot && VM_IsPlain(slot->kind)) [[likely]] {
        sp -= 16;
        VM_ReadPlain(VMStack_ValueAt(sp), slot);
        return sp;
    }
    if (!slot || RValue_IsUnset(*slot))
        VM_Error(ctx, "global variable name '%s' index (%d) not set before reading it.", Variable_GetName(id),
                 id);
    sp -= 16;
    *VMStack_ValueAt(sp) = RValue_MakeUndefined();
    RValue_Copy(VMStack_ValueAt(sp), slot);
    return sp;
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    int32_t id = int32_t(VMStack_Load<uint32_t>(operand) & kVarRefIdMask);
    if (id >= Variable_BuiltIn_Count())
        VM_Error(ctx, "DoPushBuiltin :: variable index is out of range %d max is %d", id,
                 Variable_BuiltIn_Count());
    // push.b gives its getter no self, so the instance block's rows (which read an instance's own
    // fields) fail as a variable that is not there, as reading one without an instance does.
    if (Variable_BuiltIn_IsInstanceId(id))
        VM_Error(ctx, "Variable %s.%s(%d, %d) not set before reading it.",
                 Variable_GetTargetName(nullptr, nullptr, VMTARGET_Builtin), Variable_GetName(id), id,
                 kWholeValueIndex);
    sp -= 16;
    RValue* result = VMStack_ValueAt(sp);
    *result = RValue_MakeReal(0);
    Variable_BuiltIn_Get(id)->getter(nullptr, kWholeValueIndex, result);
    return sp;
}

uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext&)
{
    sp -= 4;
    VMStack_Store(sp, int32_t(VMWord_Imm16(word)));
    return sp;
}

namespace {

// The error of a store that failed.
[[noreturn]] void FailWrite(VMExecContext& ctx, const SVarRef& r)
{
    const SOutOfRange& range = g_VariableOutOfRange;
    if (range.set)
        VM_Error(ctx, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", range.index,
                 range.length, r.target, Variable_GetName(r.id), r.id, r.index);
    const char* reason = g_RollbackReadOnlyReason;
    if (reason && *reason)
        VM_Error(ctx, "Pop :: Execution Error - Variable set failed %s. %s", Variable_GetName(r.id), reason);
    VM_Error(ctx, "Pop :: Execution Error - Variable set failed %s - read only variable?", Variable_GetName(r.id));
}

// A value stored whole into a built-in variable of an instance, the way the general store
// does it (through Variable_SetValue), without the general decoding.
uint8_t* PopInstanceBuiltin(uint32_t word, uint8_t* sp, VMExecContext& ctx, CInstance* object, int32_t target,
                            int32_t id)
{
    STakenValues taken;
    RValue& value = taken.values[taken.count];
    sp += TakeValue(VMWord_Type2(word), sp, value, true, ctx);
    taken.count++;
    g_VariableOutOfRange.set = false;
    if (!Variable_SetValue(object, id, kWholeValueIndex, &value)) [[unlikely]]
        FailWrite(ctx, {id, target, kWholeValueIndex, false, false});
    return sp;
}

} // namespace

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    // A value stored whole into an argument of the running call.
    constexpr uint32_t kArgForm =
        kVarRefNoIndex | kVarRefTargetInWord | kVarRefInstanceId | kVarRefReference | 0xFF00;
    if (((word >> 16) & 0xFF) == 0x55 && VMWord_HasOperand(word) && VMWord_Imm16(word) == VMTARGET_ArgScope) {
        uint32_t ref = VMStack_Load<uint32_t>(operand);
        int32_t k = int32_t(ref & 0xFF);
        if ((ref & kArgForm) == (kVarRefNoIndex | kVarRefTargetInWord) && k < ctx.argc) [[likely]] {
            RValue* slot = &ctx.args[k];
            RValue_Free(slot);
            std::memcpy(slot, sp, 16);
            return sp + 16;
        }
    }
    // A whole value stored into a built-in variable of self or other: its setter.
    if (VMWord_Type1(word) == VMT_Variable && VMWord_HasOperand(word)) {
        int32_t target = VMWord_Imm16(word);
        uint32_t ref = VMStack_Load<uint32_t>(operand), type2 = VMWord_Type2(word);
        int32_t id = int32_t(ref & kVarRefIdMask);
        if ((target == VMTARGET_Self || target == VMTARGET_Other) && (ref & kWholeInWordMask) == kWholeInWordForm &&
            type2 != VMT_Delete && type2 != VMT_Unset && Variable_BuiltIn_IsInstanceId(id)) {
            CInstance* object = target == VMTARGET_Self ? ctx.self : ctx.other;
            if (Instance_IsInstance(object)) return PopInstanceBuiltin(word, sp, ctx, object, target, id);
        }
    }
    // A whole value stored into a local, self, other or global: a plain value replacing a
    // plain one is a bit copy.
    if (((word >> 16) & 0xFF) == 0x55 && VMWord_HasOperand(word)) {
        uint32_t ref = VMStack_Load<uint32_t>(operand);
        constexpr uint32_t kWholeInWord = kVarRefNoIndex | kVarRefTargetInWord | kVarRefInstanceId | kVarRefReference;
        const RValue* value = VMStack_ValueAt(sp);
        if ((ref & kWholeInWord) == kVarRefTargetInWord && VM_IsPlain(VMStack_ValueAt(sp + 4)->kind)) {
            // An element of an array variable: the index on top, the value below it.
            int32_t target = VMWord_Imm16(word);
            RValue* cell = TargetCell(ctx, target, int32_t(ref & kVarRefIdMask), true);
            if (RValue* element = VM_PlainElement(cell, VMStack_Load<int32_t>(sp), true)) [[likely]] {
                g_VariableOutOfRange.set = false;
                WritePlain(element, VMStack_ValueAt(sp + 4), VMTARGET_Self);
                return sp + 20;
            }
        }
        if ((ref & kWholeInWord) == (kVarRefNoIndex | kVarRefTargetInWord) && VM_IsPlain(value->kind)) {
            int32_t target = VMWord_Imm16(word);
            if (target == VMTARGET_StackTop) {
                RValue* naming = VMStack_ValueAt(sp + 16);
                if (RValue* cell = PlainMemberCell(ctx, *naming, int32_t(ref & kVarRefIdMask), true)) [[likely]] {
                    g_VariableOutOfRange.set = false;
                    WritePlain(cell, value, target);
                    RValue_Free(naming);
                    return sp + 32;
                }
            } else if (RValue* cell = PlainTargetCell(ctx, target, int32_t(ref & kVarRefIdMask), true)) [[likely]] {
                g_VariableOutOfRange.set = false;
                WritePlain(cell, value, target);
                return sp + 16;
            }
        }
    }
    uint32_t type1 = VMWord_Type1(word), type2 = VMWord_Type2(word);
    if (type1 == VMT_Imm) return PopSwap(word, sp, ctx);
    STakenValues taken;
    SVarRef r;
    RValue* value = nullptr;
    bool isDelete = false;
    bool targetFromStack;
    if (type1 == VMT_Int32) {
        RValue& v = taken.values[taken.count];
        sp += TakeValue(type2, sp, v, false, ctx);
        value = &taken.values[taken.count++];
        sp = DecodeRef(word, operand, sp, r, &targetFromStack);
    } else if (type1 == VMT_Variable) {
        sp = DecodeRef(word, operand, sp, r, &targetFromStack);
        if (type2 == VMT_Delete) {
            isDelete = true;
        } else if (type2 == VMT_Unset) {
            taken.values[taken.count] = RValue_MakeUnset();
            value = &taken.values[taken.count++];
        } else {
            RValue& v = taken.values[taken.count];
            sp += TakeValue(type2, sp, v, true, ctx);
            value = &taken.values[taken.count++];
        }
    } else {
        VM_Error(ctx, "Pop :: Execution Error - Instruction malformed");
    }
    if (targetFromStack) CheckStackTarget(ctx, r, isDelete);
    if (value && r.reference) value->flags &= ~RVF_CONFIGURABLE;
    int consumed = r.target == VMTARGET_StackTop ? 1 : r.target == VMTARGET_Member ? 2 : 0;
    RValue* naming = &taken.values[taken.count];
    for (int i = 0; i < consumed; ++i)
        taken.Take(sp + 16 * i);
    sp += 16 * consumed;
    g_VariableOutOfRange.set = false;
    RValue none = RValue_MakeUndefined();
    bool done = WriteVariable(ctx, r, naming, value ? value : &none, isDelete, sp);
    if (!done) FailWrite(ctx, r);
    return sp;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    if (word >= 0xFF000000u) return DoBreak(word, word >> 16, sp, operand, ctx);
    switch (VMWord_Type1(word)) {
    case VMT_Variable: {
        RValue* v = VMStack_ValueAt(sp);
        if (RValue_IsUnset(*v)) JS_ThrowReferenceError("DoPopNull : Could not find variable");
        RValue_Free(v);
        return sp + 16;
    }
    case VMT_String: {
        RefString* s = VMStack_Load<RefString*>(sp);
        if (s) s->DecRef();
        return sp + 8;
    }
    case VMT_Real:
    case VMT_Int64:
        return sp + 8;
    case VMT_Float:
    case VMT_Int32:
    case VMT_Bool:
        return sp + 4;
    default:
        return sp;
    }
}

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext& ctx)
{
    uint32_t type = (word >> 16) & 0xFF;
    if (type > VMT_String) return sp;
    if (!(word & 0x8000)) return DupCopy(type, int32_t(word & 0x7FFF) + 1, sp, ctx);
    if (type != VMT_Int32 && type != VMT_Variable) {
        KVError("Argument type %d currently unhandled by DoDup swap mode", int(type));
        return sp;
    }
    int64_t item = type == VMT_Int32 ? 4 : 16;
    int64_t top = int64_t(word & 0x7FF) * item;
    int64_t below = int64_t((word >> 11) & 0xF) * item;
    if (top + below > (ctx.stackBlock + ctx.stackBlockSize) - sp)
        VM_Error(ctx, "Pop :: Execution Error - Instruction malformed");
    // The lower block ends on top, the top block below it.
    std::rotate(sp, sp + top, sp + top + below);
    return sp;
}

uint8_t* DoPopLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx)
{
    uint32_t ref = VMStack_Load<uint32_t>(operand);
    int32_t index = kWholeValueIndex;
    if (!(ref & kVarRefNoIndex)) {
        index = VMStack_Load<int32_t>(sp);
        sp += 4;
    }
    if (!(ref & kVarRefTargetInWord)) sp += 4;
    RValue* value = VMStack_ValueAt(sp);
    KVObjectBase* locals = ctx.locals;
    if (VM_IsPlain(value->kind)) {
        RValue* cell = TargetCell(ctx, VMTARGET_Local, int32_t(ref & kVarRefIdMask), true);
        RValue* target = index == kWholeValueIndex ? (cell && VM_IsPlain(cell->kind) ? cell : nullptr)
                                                   : VM_PlainElement(cell, index, true);
        if (target) [[likely]] {
            WritePlain(target, value, VMTARGET_Local);
            return sp + 16;
        }
    }
    if (locals && locals->m_slotCount != 0) {
        CGCOwnerScope owner(locals);
        RValue_SetIndexed(locals->GetOrAddSlot(int32_t(ref & kVarRefIdMask)), value, locals, index);
    }
    RValue_Free(value);
    return sp + 16;
}
