// ds_list.cpp: list storage, growth, search, sort and shuffle.
#include "ds/ds_list.h"

#include <algorithm>
#include <cstring>

#include "ds/ds_pool.h"
#include "ds/ds_sort.h"
#include "platform/memory_manager.h"
#include "platform/random.h"
#include "vm/vm_error.h"

// Keeps script values in one block that grows in steps and shifts its tail by raw memory moves;
// vacated slots are overwritten with real 0 so that no value has two owners. Add, Insert, Replace
// and Set write through Store, which prepares the proxy and carries nesting marks along. Clear
// destroys the structures those marks name and releases the values but keeps the block, so the
// destructor runs it before freeing the memory.
CDS_List::~CDS_List()
{
    Clear();
    MemoryManager::Free(m_elements);
}

void CDS_List::GrowTo(int64_t capacity)
{
    m_elements = Ds_ResizeValues(m_elements, m_capacity, capacity);
    m_capacity = int32_t(capacity);
}

void CDS_List::Store(RValue* slot, const RValue& value)
{
    // Comes first because it can fill in m_proxy, which the bracket below reads and holds for the
    // copy.
    DsProxy_EnsureFor(&m_proxy, DS_KIND_LIST, this, value);
    DsOwnerBracket owner(m_proxy);
    RValue_Copy(slot, &value);
    slot->kind = value.kind; // nesting marks travel with the value
}

void CDS_List::Add(const RValue& value)
{
    // Grows by 16 slots below a capacity of 128, then by an eighth: 0 becomes 16, 128 becomes 144,
    // 144 becomes 162.
    if (m_size >= m_capacity) GrowTo(int64_t(m_size) + (m_capacity < 128 ? 16 : m_capacity / 8));
    Store(&m_elements[m_size], value);
    ++m_size;
}

void CDS_List::Insert(int32_t position, const RValue& value)
{
    if (position < 0 || position > m_size) return;
    if (m_size >= m_capacity) GrowTo(int64_t(m_size) + 16);
    RValue* at = m_elements + position;
    // At size 5, position 2 moves three values up one slot. A position equal to the size moves
    // nothing and appends.
    std::memmove(static_cast<void*>(at + 1), at, sizeof(RValue) * size_t(m_size - position));
    *at = RValue_MakeReal(0.0); // the moved-out bits now belong to the next slot
    Store(at, value);
    ++m_size;
}

void CDS_List::Delete(int32_t position)
{
    if (position < 0 || position >= m_size) return;
    RValue_SetUndefined(&m_elements[position]);
    RValue* at = m_elements + position;
    std::memmove(static_cast<void*>(at), at + 1, sizeof(RValue) * size_t(m_size - position - 1));
    // This slot's bits now live one slot lower, so they are overwritten, not released.
    m_elements[m_size - 1] = RValue_MakeReal(0.0);
    --m_size;
}

void CDS_List::Replace(int32_t position, const RValue& value)
{
    if (position < 0 || position >= m_size) {
        KVError("ds_list_replace :: Trying to access an out-of-bounds index [| %d]", position);
        return;
    }
    Store(&m_elements[position], value);
}

void CDS_List::Set(int32_t position, const RValue& value, RValue* oldValue)
{
    if (position < 0) {
        KVError("DS_LIST index is negative (%d)\n", position);
        return;
    }
    // The storage grows before the size does: a position no list can hold raises with the
    // list as it was.
    const int64_t size = position >= m_size ? int64_t(position) + 1 : m_size;
    // Position 5 on an empty list gives size 6 and capacity 22.
    if (size >= m_capacity) GrowTo(size + 16);
    m_size = int32_t(size);
    // The old value must be copied out before Store replaces it.
    if (oldValue != nullptr) {
        RValue_Copy(oldValue, &m_elements[position]);
        oldValue->kind = m_elements[position].kind;
    }
    Store(&m_elements[position], value);
}

RValue* CDS_List::Get(int32_t position)
{
    return (position >= 0 && position < m_size) ? &m_elements[position] : nullptr;
}

int32_t CDS_List::FindIndex(const RValue& value)
{
    for (int32_t p = 0; p < m_size; ++p)
        if (RValue_Compare(m_elements[p], value, g_DsPrecision, false) == 0) return p;
    return -1;
}

void CDS_List::Clear()
{
    DsMutexHold hold;
    DsNestedPass pass;
    // Stamped before the loop, so a nested chain leading back here finds this list already
    // visited.
    m_visitStamp = pass.Stamp();
    for (int32_t p = 0; p < m_size; ++p) {
        Ds_DestroyNested(m_elements[p]);
        RValue_SetUndefined(&m_elements[p]);
    }
    m_size = 0;
    DsProxy_Detach(&m_proxy);
}

void CDS_List::Copy(const CDS_List* source)
{
    if (source == nullptr) {
        Clear();
        return;
    }
    if (source == this) return;
    if (m_capacity < source->m_capacity) GrowTo(source->m_capacity);
    // These slots drop out of reach once m_capacity takes the source's smaller number, so their
    // contents are replaced first.
    for (int32_t i = source->m_capacity; i < m_capacity; ++i)
        RValue_SetReal(&m_elements[i], 0.0);
    m_capacity = source->m_capacity;
    m_size = source->m_size;
    if (source->m_proxy != nullptr) DsProxy_Ensure(&m_proxy, DS_KIND_LIST, this);
    DsOwnerBracket owner(m_proxy);
    for (int32_t i = 0; i < source->m_capacity; ++i) {
        RValue_Copy(&m_elements[i], &source->m_elements[i]);
        m_elements[i].kind = source->m_elements[i].kind;
    }
}

void CDS_List::Sort(bool ascending)
{
    const int sign = ascending ? 1 : -1;
    DsSort_Unstable(m_elements, 0, m_size - 1, [sign](const RValue& a, const RValue& b) {
        return RValue_Compare(a, b, g_DsPrecision, false) * sign < 0;
    });
}

void CDS_List::Shuffle()
{
    if (m_size <= 0) return;
    // Eight random swaps per value, 40 for a list of 5; the 64-bit count keeps the product from
    // overflowing.
    for (int64_t k = 0; k < int64_t(8) * m_size; ++k) {
        uint32_t i = Random_Int(m_size);
        uint32_t j = Random_Int(m_size);
        std::swap(m_elements[i], m_elements[j]);
    }
}

void CDS_List::Adopt(RValue* values, int32_t count)
{
    MemoryManager::Free(m_elements);
    m_elements = values;
    m_size = count;
    m_capacity = count;
}
