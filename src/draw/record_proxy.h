// record_proxy.h: the collector's handle on an engine record that keeps collector values
// (object kind 7). It is pinned while attached, so the collector keeps it and, through it,
// what the record holds; the record detaches it when it lets go, and the collector frees
// it later. When the collector frees it first (its last sweep at exit) the record is told
// to forget it.
// T provides MarkCollectorValues(bitmap, slots) and ForgetProxy().
#pragma once

#include "value/gc.h"
#include "value/object.h"

template <class T> class CRecordProxy : public KVObjectBase
{
  public:
    explicit CRecordProxy(T* record) : KVObjectBase(0, VALUE_UNSET), m_record(record)
    {
        JoinCollector();
        m_objectKind = OBJECT_KIND_CONTAINER;
        GC_AddRoot(this);
    }

    // The base marking; when it marked the proxy now, what the record holds is marked too.
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override
    {
        if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
        if (m_record != nullptr) m_record->MarkCollectorValues(bitmap, bitmapSlots);
        return true;
    }

    // Never pooled for reuse.
    void Free(bool) override
    {
        if (m_record != nullptr) m_record->ForgetProxy();
        FreeProperties(false);
        delete this;
    }

    void Detach()
    {
        m_record = nullptr;
        GC_RemoveRoot(this);
    }

    T* m_record; // null once detached
};
