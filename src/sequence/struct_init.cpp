// struct_init.cpp: the plain-struct set-up shared by structs made outside script code.
// The prototype's "toString" member arrives with the object runtime's struct-to-text.
#include "sequence/struct_init.h"

#include "value/gc.h"
#include "value/object.h"
#include "value/property_storage.h"

namespace {

KVObjectBase* g_objectPrototype = nullptr;

// The collector lets go of its objects at shutdown: the next use makes a new prototype.
void ForgetObjectPrototype()
{
    g_objectPrototype = nullptr;
}

KVObjectBase* ObjectPrototype()
{
    if (g_objectPrototype == nullptr) {
        g_objectPrototype = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        g_objectPrototype->m_className = "[[Object]]";
        GC_AddRoot(g_objectPrototype);
        GC_AddShutdownHook(ForgetObjectPrototype);
    }
    return g_objectPrototype;
}

} // namespace

void Struct_InitObject(KVObjectBase* obj)
{
    obj->m_flags |= OBJF_EXTENSIBLE;
    obj->m_className = "Object";
    obj->m_getOwnProperty = JS_GetOwnProperty;
    obj->m_prototype = ObjectPrototype();
    GC_WriteBarrier(obj, obj->m_prototype);
}
