// method_call.cpp: the call of a method value on an object.
#include "value/method_call.h"

#include "value/object.h"

bool Method_IsCallable(const KVObjectBase* obj)
{
    return obj != nullptr && obj->m_objectKind == OBJECT_KIND_METHOD;
}

int Method_Call(KVObjectBase* self, RValue* result, const RValue& method, int argc, RValue* args)
{
    if (RValue_Kind(method) != VALUE_OBJECT || !Method_IsCallable(method.obj)) return CALL_FAILED;
    auto* ref = static_cast<CScriptRef*>(method.obj);
    if (RValue_Kind(ref->m_boundSelf) == VALUE_OBJECT && ref->m_boundSelf.obj) self = ref->m_boundSelf.obj;
    // Instances and structs share the object record at offset 0 (single inheritance).
    auto* selfInstance = reinterpret_cast<CInstance*>(self);
    RValue scratch = RValue_MakeUndefined();
    RValue& out = result ? *result : scratch;
    if (ref->m_builtin) {
        ref->m_builtin(out, selfInstance, selfInstance, argc, args);
    } else {
        return CALL_FAILED;
    }
    RValue_Free(&scratch);
    return CALL_DONE;
}
