// ds_stack.cpp: stack storage.
#include "ds/ds_stack.h"

#include "platform/memory_manager.h"

// Holds the stack's values in one block that Push grows by 16 slots at a time. Pop and Top return
// pointers into that block, good only until a Push, Clear or Copy overwrites the slot or moves the
// block.
CDS_Stack::~CDS_Stack()
{
    Clear();
}

void CDS_Stack::Push(const RValue& value)
{
    if (m_count >= m_capacity) {
        m_elements = Ds_ResizeValues(m_elements, m_capacity, int64_t(m_count) + 16);
        m_capacity = m_count + 16;
    }
    // The proxy has to exist before the bracket, which takes m_proxy as it is at that moment.
    DsProxy_EnsureFor(&m_proxy, DS_KIND_STACK, this, value);
    DsOwnerBracket owner(m_proxy);
    RValue_Copy(&m_elements[m_count], &value);
    ++m_count;
}

RValue* CDS_Stack::Pop()
{
    if (m_count == 0) return nullptr;
    return &m_elements[--m_count];
}

RValue* CDS_Stack::Top()
{
    return m_count > 0 ? &m_elements[m_count - 1] : nullptr;
}

void CDS_Stack::Clear()
{
    // Every slot: those above the count still hold the counted values Pop left there.
    for (int32_t i = 0; i < m_capacity; ++i)
        RValue_Free(&m_elements[i]);
    MemoryManager::Free(m_elements);
    m_elements = nullptr;
    m_count = 0;
    m_capacity = 0;
    DsProxy_Detach(&m_proxy);
}

void CDS_Stack::Copy(const CDS_Stack* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    // Slots the smaller block will lose are released first: going from 32 slots to 16 frees 16 to
    // 31.
    for (int32_t i = source->m_capacity; i < m_capacity; ++i)
        RValue_Free(&m_elements[i]);
    int32_t old = m_capacity < source->m_capacity ? m_capacity : source->m_capacity;
    m_elements = Ds_ResizeValues(m_elements, old, source->m_capacity);
    m_capacity = source->m_capacity;
    m_count = source->m_count;
    if (source->m_proxy != nullptr) DsProxy_Ensure(&m_proxy, DS_KIND_STACK, this);
    DsOwnerBracket owner(m_proxy);
    for (int32_t i = 0; i < m_capacity; ++i)
        RValue_Copy(&m_elements[i], &source->m_elements[i]);
}
