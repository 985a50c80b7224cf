// ds_queue.h: CDS_Queue, first in first out with a head index that moves forward and a
// compaction once the head passes half the tail.
// Invariant: 0 <= m_head <= m_tail <= m_capacity; the queue is slots head .. tail - 1.
// Slots before the head keep the values taken out until a compaction, clear or overwrite.
#pragma once

#include <cstdint>

#include "ds/ds_value.h"

class CDS_Queue
{
  public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue& value);
    // The slot of the value taken out (the caller copies it); null when empty.
    RValue* Dequeue();
    RValue* Head();
    RValue* Tail();
    int32_t Size() const { return m_tail - m_head; }
    bool Empty() const { return m_head == m_tail; }
    void Clear();
    void Copy(const CDS_Queue* source);
    char* Write() const;
    bool Read(const char* text, bool legacy);

    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    int32_t m_allocated = 0; // slots in the block, which Clear keeps
    RValue* m_elements = nullptr;
    DS_GCProxy* m_proxy = nullptr;
};
