// ds_priority.cpp: priority queue entries, linear best-priority searches and deletions.
#include "ds/ds_priority.h"

#include "platform/memory_manager.h"

namespace {

// Keeps unsorted pairs in two arrays, a value and its priority sharing one index, so adding needs
// no ordering and searches walk the live entries. Deletion fills the gap with the last entry,
// after which slot order no longer follows insertion order. Slots past m_count may still hold
// leftover values, so releasing and copying go by capacity, not by count. The Find methods that
// return pointers lead straight into the arrays, so a later change can invalidate what they gave.
void ReleaseAll(RValue* block, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        RValue_Free(&block[i]);
    MemoryManager::Free(block);
}

} // namespace

CDS_Priority::~CDS_Priority()
{
    Clear();
}

void CDS_Priority::Add(const RValue& value, const RValue& priority)
{
    // Both arrays grow to 16 slots past the count: the first Add makes 16, the seventeenth 32.
    // After Adopt with 3 entries the next Add makes 19.
    if (m_count >= m_valueCapacity) {
        m_values = Ds_ResizeValues(m_values, m_valueCapacity, int64_t(m_count) + 16);
        m_priorities = Ds_ResizeValues(m_priorities, m_priorityCapacity, int64_t(m_count) + 16);
        m_valueCapacity = m_priorityCapacity = m_count + 16;
    }
    DsProxy_EnsureFor(&m_proxy, DS_KIND_PRIORITY, this, value, priority);
    DsOwnerBracket owner(m_proxy);
    RValue_Copy(&m_values[m_count], &value);
    RValue_Copy(&m_priorities[m_count], &priority);
    ++m_count;
}

// The first match in slot order wins, so with duplicate values the callers act on one entry only.
int32_t CDS_Priority::FindValue(const RValue& value) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (RValue_Compare(m_values[i], value, g_DsPrecision, false) == 0) return i;
    return -1;
}

// Strict comparison keeps the earliest slot on a tie: for priorities 5, 9, 9, 2 the highest is
// slot 1 and the lowest slot 3. An empty queue also gives 0, so callers test m_count first.
int32_t CDS_Priority::FindBest(bool highest) const
{
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        int c = RValue_Compare(m_priorities[i], m_priorities[best], g_DsPrecision, false);
        if (highest ? c > 0 : c < 0) best = i;
    }
    return best;
}

void CDS_Priority::ChangePriority(const RValue& value, const RValue& priority)
{
    int32_t b = FindValue(value);
    if (b < 0) return;
    DsProxy_EnsureFor(&m_proxy, DS_KIND_PRIORITY, this, value, priority);
    DsOwnerBracket owner(m_proxy);
    RValue_Copy(&m_priorities[b], &priority);
}

void CDS_Priority::DeleteValue(const RValue& value)
{
    int32_t b = FindValue(value);
    if (b < 0) return;
    int32_t last = m_count - 1;
    // Deleting B from A, B, C, D leaves A, D, C; when the match is already last, lowering the
    // count is enough.
    if (b != last) {
        DsOwnerBracket owner(m_proxy);
        RValue_Copy(&m_values[b], &m_values[last]);
        RValue_Copy(&m_priorities[b], &m_priorities[last]);
    }
    // The last entry's slots keep their leftover copies; they are counted and released later.
    --m_count;
}

void CDS_Priority::DeleteAt(int32_t b, RValue* result)
{
    RValue_Copy(result, &m_values[b]);
    int32_t last = m_count - 1;
    RValue_Free(&m_values[b]);
    RValue_Free(&m_priorities[b]);
    // Plain assignment moves the last entry without changing reference counts, so its old slot is
    // overwritten below; otherwise two slots would release the same value.
    m_values[b] = m_values[last];
    m_priorities[b] = m_priorities[last];
    if (b != last) {
        m_values[last] = RValue_MakeReal(0.0);
        m_priorities[last] = RValue_MakeReal(0.0);
    } else {
        // This entry was freed above and then assigned to itself; the real kind keeps a later
        // release by capacity from freeing it again.
        m_values[last].kind = VALUE_REAL;
        m_priorities[last].kind = VALUE_REAL;
    }
    --m_count;
}

void CDS_Priority::DeleteMax(RValue* result)
{
    RValue_SetReal(result, 0.0);
    if (m_count == 0) return;
    DeleteAt(FindBest(true), result);
}

void CDS_Priority::DeleteMin(RValue* result)
{
    RValue_SetReal(result, 0.0);
    if (m_count == 0) return;
    DeleteAt(FindBest(false), result);
}

RValue* CDS_Priority::FindMax()
{
    return m_count > 0 ? &m_values[FindBest(true)] : nullptr;
}

RValue* CDS_Priority::FindMin()
{
    return m_count > 0 ? &m_values[FindBest(false)] : nullptr;
}

RValue* CDS_Priority::FindPriority(const RValue& value)
{
    int32_t b = FindValue(value);
    return b >= 0 ? &m_priorities[b] : nullptr;
}

void CDS_Priority::Clear()
{
    ReleaseAll(m_values, m_valueCapacity);
    ReleaseAll(m_priorities, m_priorityCapacity);
    m_values = m_priorities = nullptr;
    m_count = m_valueCapacity = m_priorityCapacity = 0;
    DsProxy_Detach(&m_proxy);
}

void CDS_Priority::Copy(const CDS_Priority* source)
{
    // Without this test, copying a queue onto itself would clear the source first.
    if (source == this) return;
    Clear();
    if (source == nullptr) return;
    if (source->m_proxy != nullptr) DsProxy_Ensure(&m_proxy, DS_KIND_PRIORITY, this);
    m_values = Ds_ResizeValues(nullptr, 0, source->m_valueCapacity);
    m_priorities = Ds_ResizeValues(nullptr, 0, source->m_priorityCapacity);
    m_valueCapacity = source->m_valueCapacity;
    m_priorityCapacity = source->m_priorityCapacity;
    m_count = source->m_count;
    DsOwnerBracket owner(m_proxy);
    for (int32_t i = 0; i < m_valueCapacity; ++i)
        RValue_Copy(&m_values[i], &source->m_values[i]);
    for (int32_t i = 0; i < m_priorityCapacity; ++i)
        RValue_Copy(&m_priorities[i], &source->m_priorities[i]);
}

// Ownership of both arrays passes to the queue, whose old arrays are released first, so the caller
// must not free the new ones.
void CDS_Priority::Adopt(RValue* values, RValue* priorities, int32_t count)
{
    ReleaseAll(m_values, m_valueCapacity);
    ReleaseAll(m_priorities, m_priorityCapacity);
    m_values = values;
    m_priorities = priorities;
    m_count = m_valueCapacity = m_priorityCapacity = count;
}
