// object_class.cpp: KVObjectBase::InitClass, how engine objects become structs of a native
// class. Each class has one prototype, made on first use and pinned for the collector's life;
// its properties are "Property" objects whose accessors take the object reading them as self.
#include "value/object.h"

#include "sequence/struct_init.h"
#include "value/gc.h"
#include "value/object_calls.h"
#include "vm/value_slots.h"

namespace {

// The prototype cells filled so far, forgotten together when the collector lets go.
SPtrList g_prototypeCells;

void ForgetPrototypes()
{
    for (int32_t i = 0; i < g_prototypeCells.count; ++i)
        *static_cast<KVObjectBase**>(g_prototypeCells.items[i]) = nullptr;
    PtrList_Free(&g_prototypeCells);
}

KVObjectBase* BuildPrototype(const char* prototypeName, const SClassProperty* rows, int32_t rowCount)
{
    KVObjectBase* prototype = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    prototype->m_flags |= OBJF_EXTENSIBLE;
    prototype->m_prototype = JS_CreateObjectPrototype();
    GC_WriteBarrier(prototype, prototype->m_prototype);
    prototype->m_className = prototypeName;
    prototype->m_getOwnProperty = JS_GetOwnProperty;
    for (int32_t i = 0; i < rowCount; ++i)
        prototype->AddObject(rows[i].name, PropertyObject_Create(nullptr, rows[i].getter, rows[i].setter), 0);
    GC_AddRoot(prototype);
    return prototype;
}

} // namespace

void KVObjectBase::InitClass(KVObjectBase** prototype, const char* className, const char* prototypeName,
                             const SClassProperty* rows, int32_t rowCount)
{
    Struct_InitObject(this);
    m_className = className;
    if (*prototype == nullptr) {
        *prototype = BuildPrototype(prototypeName, rows, rowCount);
        PtrList_AddUnique(&g_prototypeCells, prototype);
        GC_AddShutdownHook(ForgetPrototypes);
    }
    m_prototype = *prototype;
    GC_WriteBarrier(this, m_prototype);
}
