// ds_queue.cpp: queue storage, head movement and compaction.
#include "ds/ds_queue.h"

#include "platform/memory_manager.h"

// Stores queued values in one block, with the live ones between m_head and m_tail. Enqueue writes
// at the tail, Dequeue only advances the head, and the used front is reclaimed once it outweighs
// the live part. Clear keeps the block for reuse and m_allocated remembers its real size, so the
// destructor has to free it separately.
CDS_Queue::~CDS_Queue()
{
    Clear();
    MemoryManager::Free(m_elements);
}

void CDS_Queue::Enqueue(const RValue& value)
{
    if (m_tail >= m_capacity) {
        const int64_t capacity = int64_t(m_tail) + 16;
        // Only growth beyond the old block is zero-filled: a cleared block reads undefined.
        m_elements = Ds_ResizeValues(m_elements, m_allocated, capacity);
        m_capacity = int32_t(capacity);
        m_allocated = int32_t(capacity);
    }
    DsProxy_EnsureFor(&m_proxy, DS_KIND_QUEUE, this, value);
    DsOwnerBracket owner(m_proxy);
    RValue_Copy(&m_elements[m_tail], &value);
    ++m_tail;
}

RValue* CDS_Queue::Dequeue()
{
    if (m_head == m_tail) return nullptr;
    RValue* taken = &m_elements[m_head++];
    // With head 17 and tail 33, 17 > 16 holds and slots 17 to 32 move to 0 to 15. The live count
    // is always below m_head, so the moves never touch the taken slot, here 16. The next Enqueue
    // may overwrite it, so the caller must use the pointer before then.
    if (m_head > 16 && m_head > m_tail / 2) {
        // Moves, not copies: the live values change slot, never their reference counts.
        int32_t live = m_tail - m_head;
        for (int32_t i = 0; i < live; ++i) {
            RValue_Free(&m_elements[i]);
            m_elements[i] = m_elements[m_head + i];
            m_elements[m_head + i] = RValue_MakeReal(0.0);
        }
        m_tail = live;
        m_head = 0;
    }
    return taken;
}

RValue* CDS_Queue::Head()
{
    return m_head != m_tail ? &m_elements[m_head] : nullptr;
}

RValue* CDS_Queue::Tail()
{
    return m_head != m_tail ? &m_elements[m_tail - 1] : nullptr;
}

void CDS_Queue::Clear()
{
    for (int32_t i = 0; i < m_capacity; ++i)
        RValue_SetUndefined(&m_elements[i]);
    m_tail = m_head = 0;
    // Zero capacity sends the next Enqueue through the resize, which starts again at 16 slots.
    m_capacity = 0;
    DsProxy_Detach(&m_proxy);
}

void CDS_Queue::Copy(const CDS_Queue* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    Clear();
    if (source->m_capacity > m_allocated) {
        m_elements = Ds_ResizeValues(m_elements, m_allocated, source->m_capacity);
        m_allocated = source->m_capacity;
    }
    m_capacity = source->m_capacity;
    m_head = source->m_head;
    m_tail = source->m_tail;
    if (source->m_proxy != nullptr) DsProxy_Ensure(&m_proxy, DS_KIND_QUEUE, this);
    DsOwnerBracket owner(m_proxy);
    // Slots are copied at the same indexes, dequeued ones included, so the source's head and tail
    // fit unchanged.
    for (int32_t i = 0; i < m_capacity; ++i)
        RValue_Copy(&m_elements[i], &source->m_elements[i]);
}
