// rvalue.cpp: the slow halves of release and copy, and kind names.
#include "value/rvalue.h"

#include "value/gc.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"

void RValue_FreeSlow(RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case VALUE_STRING:
        if (v->str) v->str->DecRef();
        // Cleared so that a second release before the value is overwritten finds nothing to drop.
        v->str = nullptr;
        break;
    case VALUE_ARRAY:
        // Arrays die only in the collector: drop the count, keep the pointer.
        if (v->arr) {
            v->arr->DecRef();
            v->arr->ClaimOwner();
        }
        break;
    case VALUE_PTR:
        // Without this flag the pointer is borrowed and left alone. Pointer and flag are both
        // cleared after the delete, so it cannot run twice.
        if (v->flags & RVF_OWNED_PTR) {
            delete static_cast<CInstanceBase*>(v->ptr);
            v->ptr = nullptr;
            v->flags &= ~RVF_OWNED_PTR;
        }
        break;
    default:
        break; // objects are freed by the collector only
    }
}

// Overwrites the target's payload without releasing it, so the target must be fresh or already
// released.
void RValue_CopyRef(RValue* target, const RValue* source)
{
    switch (source->kind & KIND_MASK) {
    case VALUE_STRING:
        target->str = source->str;
        if (target->str) target->str->IncRef();
        break;
    case VALUE_ARRAY:
        target->arr = source->arr;
        if (target->arr) {
            target->arr->IncRef();
            target->arr->ClaimOwner();
            // The barrier records the current GC owner as holder, so callers storing into an
            // object push it first, as AddRValue does.
            GC_WriteBarrierQuick(GC_GetOwner(), target->arr);
        }
        break;
    case VALUE_OBJECT:
        target->obj = source->obj;
        GC_WriteBarrierQuick(GC_GetOwner(), target->obj);
        break;
    default:
        target->v64 = source->v64; // a kind whose high bits alias an owning number
        break;
    }
}

void RValue_CopySlow(RValue* target, const RValue* source)
{
    if (target == source) return;
    RValue incoming = *source; // referenced before the release: source may live in what target holds
    // If both values share a string with count 2, this raises it to 3 and the release below brings
    // it back to 2, so it never reaches 0 midway.
    RValue_CopyRef(&incoming, source);
    RValue_Free(target);
    *target = incoming;
}

RValue RValue_MakeObject(KVObjectBase* obj)
{
    RValue v;
    v.obj = obj;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    GC_WriteBarrierQuick(GC_GetOwner(), obj);
    return v;
}

RValue RValue_MakeArray(RefDynamicArrayOfRValue* arr)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    // A temporary carries the pointer so that RValue_CopyRef does the counting: a new array goes
    // from count 0 to 1. A null array gives an array value without storage.
    RValue source = v;
    source.arr = arr;
    RValue_CopyRef(&v, &source);
    return v;
}

const char* RValue_KindName(const RValue& v)
{
    // Indexed by kind number, so the order must follow RValueKind from 0 to 15.
    static const char* const kNames[] = {"number", "string", "array",    "ptr",   "vec3",  "undefined",
                                         "struct", "int32",  "vec4",     "vec44", "int64", "accessor",
                                         "null",   "bool",   "iterator", "ref"};
    const uint32_t kind = v.kind & KIND_MASK;
    if (kind == VALUE_OBJECT && v.obj && v.obj->m_objectKind == OBJECT_KIND_METHOD) return "method";
    // VALUE_UNSET lies far beyond the table and gives "unknown".
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "unknown";
}
