// ds_stack.h: CDS_Stack, last in first out over a block of value slots.
// Invariant: slots 0 .. m_count - 1 hold the values, the top last; slots above keep what
// Pop left there until a later Push overwrites them.
#pragma once

#include <cstdint>

#include "ds/ds_value.h"

class CDS_Stack
{
  public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue& value);
    // The slot of the value taken off (it stays there); null when empty.
    RValue* Pop();
    RValue* Top();
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Copy(const CDS_Stack* source);
    char* Write() const;
    bool Read(const char* text, bool legacy);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_elements = nullptr;
    DS_GCProxy* m_proxy = nullptr;
};
