// object_properties.cpp: see object_properties.h.
// Invariant: a rejected define or put changes nothing; a delete leaves an unset cell (map
// entries are never removed), which a later put reuses.
#include "value/object_properties.h"

#include <cstdlib>
#include <cstring>

#include "value/gc.h"
#include "value/method_call.h"
#include "value/object_conversion.h"
#include "value/property_storage.h"
#include "value/ref_string.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"

namespace {

// A property that holds undefined counts as absent, just like a deleted or missing one. JS_Put
// tests for unset alone where that difference matters.
bool IsAbsent(const RValue& v)
{
    uint32_t k = RValue_Kind(v);
    return k == VALUE_UNSET || k == VALUE_UNDEFINED;
}

bool IsAccessorPair(const RValue& v)
{
    return RValue_Kind(v) == VALUE_OBJECT && v.obj && v.obj->m_objectKind == OBJECT_KIND_ACCESSOR;
}

// Used to decide whether a define changes anything. Values of different kinds differ even when
// their numbers agree, so an int32 5 is not the same as a real 5.0.
bool SameValue(const RValue& a, const RValue& b)
{
    uint32_t k = RValue_Kind(a);
    if (k != RValue_Kind(b) || k > 15) return false;
    switch (k) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_REF:
        return JS_NumericValue(a) == JS_NumericValue(b);
    case VALUE_STRING: {
        const char* x = a.str && a.str->m_text ? a.str->m_text : "";
        const char* y = b.str && b.str->m_text ? b.str->m_text : "";
        return std::strcmp(x, y) == 0;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_OBJECT:
        return a.obj == b.obj;
    default:
        return false;
    }
}

// n when name is digits only, else -1.
int64_t DigitsIndex(const char* name)
{
    if (!name || !*name) return -1;
    int64_t n = 0;
    for (const char* p = name; *p; ++p) {
        // The limit is tested before each multiplication, so n cannot overflow int64 however long
        // the name is. A sign, a dot or a space makes the name an ordinary one: "12" gives 12,
        // "-1" and "1.5" give -1.
        if (*p < '0' || *p > '9' || n > 0x7FFFFFFF) return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

bool IsArguments(const KVObjectBase* obj)
{
    return obj->m_className && std::strcmp(obj->m_className, "Arguments") == 0;
}

// The element object of an "Arguments" object (its property with slot id 1).
KVObjectBase* Elements(KVObjectBase* obj)
{
    const RValue* cell = obj->FindMapSlot(1);
    return cell && RValue_Kind(*cell) == VALUE_OBJECT ? cell->obj : nullptr;
}

// obj must be the object that owns cell. The push and the pop have to stay paired, so no return
// may be put between them. Callers set the flags of the cell afterwards, because the copy does not
// decide them.
void StoreCopy(KVObjectBase* obj, RValue* cell, const RValue* value)
{
    GC_PushOwner(obj);
    RValue_Copy(cell, value);
    GC_PopOwners(1);
}

} // namespace

// The object's own hook wins, then the closest one up the prototype chain. Objects can thus take
// special behaviour from a prototype without carrying the hook themselves. The define and delete
// lookups work the same way.
GetOwnPropertyHook JS_NearestGetOwnHook(KVObjectBase* obj)
{
    for (KVObjectBase* o = obj; o; o = o->m_prototype)
        if (o->m_getOwnProperty) return o->m_getOwnProperty;
    return JS_GetOwnProperty;
}

DefineOwnPropertyHook JS_NearestDefineHook(KVObjectBase* obj)
{
    for (KVObjectBase* o = obj; o; o = o->m_prototype)
        if (o->m_defineOwnProperty) return o->m_defineOwnProperty;
    return JS_DefineOwnProperty;
}

DeletePropertyHook JS_NearestDeleteHook(KVObjectBase* obj)
{
    for (KVObjectBase* o = obj; o; o = o->m_prototype)
        if (o->m_deleteProperty) return o->m_deleteProperty;
    return JS_Delete;
}

// Decides without changing anything. An own accessor pair is writable when its setter, kept under
// slot id 1, is present; an own data property goes by its flag.
bool JS_CanPut(KVObjectBase* obj, const char* name)
{
    RValue own;
    JS_NearestGetOwnHook(obj)(obj, &own, name);
    if (!IsAbsent(own)) {
        if (IsAccessorPair(own)) {
            const RValue* setter = own.obj->FindMapSlot(1);
            return setter && !IsAbsent(*setter);
        }
        return (own.flags & RVF_WRITABLE) != 0;
    }
    if (!obj->m_prototype) return obj->IsExtensible();
    RValue inherited;
    JS_GetProperty(obj->m_prototype, &inherited, name);
    if (IsAbsent(inherited) || IsAccessorPair(inherited)) return obj->IsExtensible();
    // A read-only property on a prototype also blocks the put, although the write would have
    // created a new property on obj itself.
    return (inherited.flags & RVF_WRITABLE) != 0;
}

bool JS_DefineOwnProperty(KVObjectBase* obj, const char* name, RValue* value, bool)
{
    RValue current;
    // The current value comes through the hook, so a special object is judged by what it shows to
    // readers, while the new value is written to the object's own map below.
    JS_NearestGetOwnHook(obj)(obj, &current, name);
    // Taken before the copy, because the flags wanted for the cell are those of value, possibly
    // narrowed further down.
    uint32_t flags = value->flags;
    if (IsAbsent(current)) {
        if (!obj->IsExtensible()) return false;
        RValue* cell = obj->GetOrAddSlot(Variable_FindOrAdd(name));
        StoreCopy(obj, cell, value);
        cell->flags = flags;
        return true;
    }
    // Returning early for an unset or identical value lets a repeated define succeed even on a
    // property that is locked.
    if (RValue_IsUnset(*value) || (SameValue(current, *value) && current.flags == flags)) return true;
    // A non-configurable property can neither be made configurable again nor become enumerable.
    bool configurable = (current.flags & RVF_CONFIGURABLE) != 0;
    if (!configurable &&
        ((flags & RVF_CONFIGURABLE) || ((flags & RVF_ENUMERABLE) && !(current.flags & RVF_ENUMERABLE))))
        return false;
    bool currentAccessor = IsAccessorPair(current), newAccessor = IsAccessorPair(*value);
    if (currentAccessor != newAccessor) {
        if (!configurable) return false;
        // On a switch between data and accessor, the enumerable and configurable bits survive only
        // if both the old and the new flags have them. A hidden property defined anew with both
        // bits therefore stays hidden; the other bits come from value unchanged.
        flags &= (current.flags & (RVF_ENUMERABLE | RVF_CONFIGURABLE)) | ~(RVF_ENUMERABLE | RVF_CONFIGURABLE);
    } else if (currentAccessor) {
        KVError("these are both accessors i guess??");
        return false;
    } else if (!configurable && !(current.flags & RVF_WRITABLE) &&
               ((flags & RVF_WRITABLE) || !SameValue(current, *value))) {
        return false;
    }
    RValue* cell = obj->GetOrAddSlot(Variable_FindOrAdd(name));
    StoreCopy(obj, cell, value);
    cell->flags = flags;
    return true;
}

void JS_Put(KVObjectBase* obj, const RValue* value, const char* name, bool strict)
{
    // A refused put is silent unless strict is set. The checks in JS_CanPut come first, so no
    // setter runs for a refused put.
    if (!JS_CanPut(obj, name)) {
        if (strict) KVError("NoMessage");
        return;
    }
    RValue own;
    JS_NearestGetOwnHook(obj)(obj, &own, name);
    // A shallow copy, made so that the flags can be changed without touching the caller's value.
    // It owns nothing and must not be freed.
    RValue copy = *value;
    if (RValue_IsUnset(own) || IsAccessorPair(own)) {
        RValue found = own;
        // With no own property, an accessor on a prototype takes the write, and its setter gets
        // obj as self. An inherited data property does not: obj receives a new property that hides
        // it.
        if (!IsAccessorPair(found) && obj->m_prototype) JS_GetProperty(obj->m_prototype, &found, name);
        if (IsAccessorPair(found)) {
            Accessor_CallSetter(obj, *value, found);
            return;
        }
        copy.flags = RVF_DEFAULT;
        JS_NearestDefineHook(obj)(obj, name, &copy, false);
        return;
    }
    if (IsArguments(obj)) {
        int64_t n = DigitsIndex(name);
        KVObjectBase* elements = Elements(obj);
        if (n >= 0 && elements) {
            // A numbered argument is written straight into the elements object, where
            // JS_GetOwnArgumentsProperty reads it. Storing it in obj would leave the element
            // unchanged.
            RValue* cell = elements->GetOrAddSlot(int32_t(n));
            StoreCopy(elements, cell, value);
            cell->flags = RVF_DEFAULT;
            return;
        }
        copy.flags = own.flags;
        JS_NearestDefineHook(obj)(obj, name, &copy, false);
        return;
    }
    // An overwrite keeps the flags the property had, so assigning to a non-enumerable property
    // does not make it enumerable.
    copy.flags = own.flags;
    JS_NearestDefineHook(obj)(obj, name, &copy, false);
}

bool JS_Delete(KVObjectBase* obj, RValue* result, const char* name, bool strict)
{
    // result mirrors the return value: it starts as false, and each successful path sets its real
    // field to 1.0.
    RValue_Free(result);
    *result = RValue_MakeBool(false);
    int64_t n = DigitsIndex(name);
    if (n >= 0 && IsArguments(obj)) {
        KVObjectBase* elements = Elements(obj);
        RValue* cell = elements && n < elements->m_slotCount ? elements->FindMapSlot(int32_t(n)) : nullptr;
        if (!elements || n >= elements->m_slotCount) return false;
        // The element becomes undefined and not unset, and the slot count stays, so the index
        // still belongs to the arguments and reads as undefined.
        if (cell) RValue_SetUndefined(cell);
        result->real = 1.0;
        return true;
    }
    // Variable_Find is used and not Variable_FindOrAdd, so deleting an unknown name does not
    // register it. A name without a live property counts as deleted and gives true.
    int32_t id = Variable_Find(name);
    RValue* cell = id >= 0 ? obj->FindMapSlot(id) : nullptr;
    if (!cell || RValue_IsUnset(*cell)) {
        result->real = 1.0;
        return true;
    }
    if (!(cell->flags & RVF_CONFIGURABLE)) {
        if (strict) KVError("Trying to delete a non-configurable variable in a strict mode script.");
        return false;
    }
    // Ending as unset and not as undefined is what makes the property gone: AppendMembers skips
    // unset cells but would print an undefined one.
    RValue_SetUndefined(cell);
    RValue_SetUnset(cell);
    result->real = 1.0;
    return true;
}

// Indexes below the slot count are answered from the elements object, with undefined for a gap;
// other names and larger indexes go to the ordinary lookup. result is overwritten without being
// freed, so it must not hold a value that needs freeing.
void JS_GetOwnArgumentsProperty(KVObjectBase* obj, RValue* result, const char* name)
{
    int64_t n = DigitsIndex(name);
    KVObjectBase* elements = Elements(obj);
    if (n >= 0 && elements && n < elements->m_slotCount) {
        const RValue* cell = elements->FindMapSlot(int32_t(n));
        if (cell) {
            *result = *cell;
            // What was stored in result is a plain copy that shares the cell's content. A caller
            // who wants to keep it beyond the next change has to take its own with RValue_Copy.
            return;
        }
        *result = RValue_MakeUndefined();
        return;
    }
    JS_GetOwnProperty(obj, result, name);
}
