// sequence_base.cpp: see sequence_base.h.
#include "sequence/sequence_base.h"

#include "platform/memory_manager.h"
#include "value/ref_array.h"
#include "vm/value_slots.h"

// Stamps sequence objects from one shared counter, so that a caller can ask what changed since a
// stamp it kept. Construction and MarkChanged both take the current value and move the counter on;
// ChangedSince gives Update its turn before comparing. The remaining helpers check object kinds,
// own texts and build object arrays.
int32_t g_SequenceChangeCounter = 1;

CSequenceBaseClass::CSequenceBaseClass()
    : KVObjectBase(0, VALUE_UNSET), m_changeStamp(g_SequenceChangeCounter), m_updateStamp(g_SequenceChangeCounter)
{
    JoinCollector();
    ++g_SequenceChangeCounter;
}

// An object deleted outside a sweep (a construction given up) still holds its slot.
CSequenceBaseClass::~CSequenceBaseClass()
{
    if (m_objectSlot >= 0) {
        GC_ForgetObject(this);
        g_ObjectSlots.Free(m_objectSlot);
        m_objectSlot = -1;
    }
}

void CSequenceBaseClass::Free(bool keepSmallMap)
{
    FreeProperties(keepSmallMap);
    delete this;
}

bool CSequenceBaseClass::ChangedSince(int32_t stamp)
{
    // With the counter at 7 and an update stamp of 5, Update runs once; further calls skip it
    // until the counter passes 7.
    if (m_updateStamp < g_SequenceChangeCounter) {
        Update();
        m_updateStamp = g_SequenceChangeCounter;
    }
    return stamp < m_changeStamp;
}

void CSequenceBaseClass::MarkChanged()
{
    // At counter 7 the object is stamped 7 and the counter becomes 8, so ChangedSince(6) is true
    // and ChangedSince(7) is false.
    m_changeStamp = g_SequenceChangeCounter++;
}

CSequenceBaseClass* Sequence_ObjectOfKind(const RValue& value, int32_t objectKind)
{
    if (RValue_Kind(value) != VALUE_OBJECT || value.obj == nullptr || value.obj->m_objectKind != objectKind)
        return nullptr;
    return static_cast<CSequenceBaseClass*>(value.obj);
}

char* Sequence_CopyText(const char* text)
{
    return text != nullptr ? MemoryManager_Strdup(text) : nullptr;
}

void Sequence_FreeText(char* text)
{
    MemoryManager_Free(text);
}

void Sequence_MakeObjectArray(RValue* result, KVObjectBase* const* objects, int32_t count)
{
    RefDynamicArrayOfRValue* array = Array_Create();
    array->Resize(count);
    // The array is the pushed owner while its elements are written; the pop below must match this
    // one push.
    GC_PushOwner(array);
    for (int32_t i = 0; i < count; ++i)
        *array->Element(i) = RValue_MakeObject(objects[i]);
    GC_PopOwners(1);
    RValue_Free(result);
    *result = RValue_MakeArray(array);
    array->DecRef(); // the result holds it now
}
