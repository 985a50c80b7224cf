// method_call.cpp: the call of a method value on an object, and accessor halves.
// Invariant: every native call pushes its self as GC owner for its duration, so values the
// callee copies into self pass the write barrier with the right container.
#include "value/method_call.h"

#include <vector>

#include "value/gc.h"
#include "value/object.h"
#include "vm/code.h"
#include "vm/interpreter.h"
#include "vm/variable_ids.h"

namespace {

// The method's own "length" (declared argument count); 0 when it has none.
int MethodLength(CScriptRef* method)
{
    static int32_t lengthId = -1;
    if (lengthId < 0) lengthId = Variable_FindOrAdd("length");
    const RValue* cell = method->FindMapSlot(lengthId);
    if (!cell) return 0;
    switch (RValue_Kind(*cell)) {
    case VALUE_REAL:
        return cell->real > 0 && cell->real < 65536 ? int(cell->real) : 0;
    case VALUE_INT32:
        return cell->v32 > 0 && cell->v32 < 65536 ? cell->v32 : 0;
    default:
        return 0;
    }
}

void RunCode(CCode* code, KVObjectBase* self, KVObjectBase* other, RValue* result, int argc, RValue* args,
             int length)
{
    auto* selfInstance = reinterpret_cast<CInstance*>(self);
    auto* otherInstance = reinterpret_cast<CInstance*>(other);
    RValue scratch = RValue_MakeUndefined();
    RValue* out = result ? result : &scratch;
    // Code that keeps its locals (a closure refers to them) gets them from here, so the run
    // does not collect them; the collector frees them once nothing refers to them.
    KVObjectBase* locals =
        (code->m_flags & kCodeFlagKeepLocals) ? VM_CreateLocals(int32_t(code->m_locals)) : nullptr;
    if (length > argc) {
        // Padding lives in a copy: the caller's array keeps its own size.
        std::vector<RValue> padded(size_t(length), RValue_MakeUndefined());
        for (int i = 0; i < argc; ++i)
            RValue_Copy(&padded[size_t(i)], &args[i]);
        try {
            VM_ExecuteCode(code, selfInstance, otherInstance, out, locals, length, padded.data());
        } catch (...) {
            for (RValue& v : padded)
                RValue_Free(&v);
            RValue_Free(&scratch);
            throw;
        }
        for (int i = 0; i < argc; ++i)
            RValue_Copy(&args[i], &padded[size_t(i)]);
        for (RValue& v : padded)
            RValue_Free(&v);
    } else {
        VM_ExecuteCode(code, selfInstance, otherInstance, out, locals, argc, args);
    }
    RValue_Free(&scratch);
}

// Calls one half of an accessor pair (slot 0 getter, slot 1 setter).
void CallAccessorHalf(KVObjectBase* self, RValue* result, const RValue& accessor, int half, int argc,
                      RValue* args)
{
    if (RValue_Kind(accessor) != VALUE_OBJECT || !accessor.obj ||
        accessor.obj->m_objectKind != OBJECT_KIND_ACCESSOR)
        return;
    const RValue* cell = accessor.obj->FindMapSlot(half);
    if (!cell || !cell->obj || (RValue_Kind(*cell) != VALUE_ACCESSOR && RValue_Kind(*cell) != VALUE_OBJECT) ||
        !Method_IsCallable(cell->obj))
        return;
    // A method without code or handler does nothing: no native pointer is ever read from
    // script data.
    CGCOwnerScope owner(self);
    auto* method = static_cast<CScriptRef*>(cell->obj);
    if (method->m_code)
        RunCode(method->m_code, self, self, result, argc, args, 0);
    else if (method->m_builtin) {
        RValue scratch = RValue_MakeUndefined();
        auto* selfInstance = reinterpret_cast<CInstance*>(self);
        method->m_builtin(result ? *result : scratch, selfInstance, selfInstance, argc, args);
        RValue_Free(&scratch);
    }
}

} // namespace

bool Method_IsCallable(const KVObjectBase* obj)
{
    return obj != nullptr && obj->m_objectKind == OBJECT_KIND_METHOD;
}

int Method_CallScriptRef(KVObjectBase* self, KVObjectBase* other, RValue* result, CScriptRef* method,
                         int argc, RValue* args)
{
    if (RValue_Kind(method->m_boundSelf) == VALUE_OBJECT && method->m_boundSelf.obj)
        self = method->m_boundSelf.obj;
    if (method->m_code) {
        RunCode(method->m_code, self, other, result, argc, args, MethodLength(method));
        return CALL_DONE;
    }
    // Instances and structs share the object record at offset 0 (single inheritance).
    auto* selfInstance = reinterpret_cast<CInstance*>(self);
    auto* otherInstance = reinterpret_cast<CInstance*>(other);
    RValue scratch = RValue_MakeUndefined();
    RValue& out = result ? *result : scratch;
    if (method->m_builtin) {
        CGCOwnerScope owner(self);
        method->m_builtin(out, selfInstance, otherInstance, argc, args);
    } else if (method->m_native) {
        CGCOwnerScope owner(self);
        std::vector<RValue*> pointers(size_t(argc > 0 ? argc : 0));
        for (int i = 0; i < argc; ++i)
            pointers[size_t(i)] = &args[i];
        method->m_native(selfInstance, otherInstance, out, argc, pointers.data());
    }
    RValue_Free(&scratch);
    return CALL_DONE;
}

int Method_CallWithOther(KVObjectBase* self, KVObjectBase* other, RValue* result, const RValue& method,
                         int argc, RValue* args)
{
    if (RValue_Kind(method) != VALUE_OBJECT || !Method_IsCallable(method.obj)) return CALL_FAILED;
    return Method_CallScriptRef(self, other, result, static_cast<CScriptRef*>(method.obj), argc, args);
}

int Method_Call(KVObjectBase* self, RValue* result, const RValue& method, int argc, RValue* args)
{
    return Method_CallWithOther(self, self, result, method, argc, args);
}

void Accessor_CallGetter(KVObjectBase* self, RValue* result, const RValue& accessor)
{
    RValue_SetUndefined(result);
    CallAccessorHalf(self, result, accessor, 0, 0, nullptr);
}

void Accessor_CallSetter(KVObjectBase* self, const RValue& value, const RValue& accessor)
{
    RValue argument = RValue_MakeUndefined();
    RValue_Copy(&argument, &value);
    RValue discarded = RValue_MakeUndefined();
    try {
        CallAccessorHalf(self, &discarded, accessor, 1, 1, &argument);
    } catch (...) {
        RValue_Free(&argument);
        RValue_Free(&discarded);
        throw;
    }
    RValue_Free(&argument);
    RValue_Free(&discarded);
}
