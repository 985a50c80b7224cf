// ref_array.cpp: array records: storage, owner claim, release of elements on destruction.
#include "value/ref_array.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/gc_release.h"

int64_t g_CurrentArrayOwner = 0;
bool g_ArrayCopyOnWrite = true;

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : KVObjectBase(0, VALUE_UNSET)
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_ARRAY;
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue()
{
    ReleaseElements();
}

void RefDynamicArrayOfRValue::ReleaseElements()
{
    for (int32_t i = 0; i < m_length; ++i)
        RValue_SetUndefined(&m_items[i]);
    MemoryManager::Free(m_items);
    m_items = nullptr;
    m_length = 0;
    m_capacity = 0;
}

void RefDynamicArrayOfRValue::Free(bool keepSmallMap)
{
    KVObjectBase::Free(keepSmallMap);
    delete this;
}

bool RefDynamicArrayOfRValue::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    for (int32_t i = 0; i < m_length; ++i)
        RValue_PushToMarkStack(&m_items[i]);
    return true;
}

void RefDynamicArrayOfRValue::FreeDeferred(bool keepSmallMap, SGCDeferredList* deferred)
{
    KVObjectBase::FreeDeferred(keepSmallMap, deferred);
    for (int32_t i = 0; i < m_length; ++i) {
        if (GCDeferred_NeedsMainThread(m_items[i]))
            GCDeferred_Push(deferred, &m_items[i], false);
        else
            RValue_SetUndefined(&m_items[i]);
    }
    m_length = 0;
}

void RefDynamicArrayOfRValue::Resize(int32_t length)
{
    if (length < 0) length = 0;
    for (int32_t i = length; i < m_length; ++i)
        RValue_SetUndefined(&m_items[i]);
    if (length == 0) {
        MemoryManager::Free(m_items);
        m_items = nullptr;
        m_capacity = 0;
    } else if (length > m_capacity || length < m_capacity / 4) {
        // Growth goes at least half as far again, so appending element by element moves the
        // storage a logarithmic number of times; a big shrink gives the memory back.
        int64_t capacity = length > m_capacity ? std::max<int64_t>(length, int64_t(m_capacity) * 3 / 2) : length;
        capacity = std::min<int64_t>(capacity, INT32_MAX);
        auto* items = static_cast<RValue*>(
            MemoryManager::Realloc(m_items, size_t(capacity) * sizeof(RValue), __FILE__, __LINE__));
        // Reported by the memory manager already; the array stays as it was.
        if (items == nullptr) throw std::bad_alloc();
        m_items = items;
        m_capacity = int32_t(capacity);
    }
    for (int32_t i = m_length; i < length; ++i)
        m_items[i] = RValue_MakeUndefined();
    m_length = length;
}
