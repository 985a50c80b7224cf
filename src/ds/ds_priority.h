// ds_priority.h: CDS_Priority, (value, priority) entries in two parallel arrays searched
// linearly for the highest or lowest priority.
// Invariant: entries 0 .. m_count - 1 are live; both arrays have at least m_count slots.
#pragma once

#include <cstdint>

#include "ds/ds_value.h"

class CDS_Priority
{
  public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue& value, const RValue& priority);
    void ChangePriority(const RValue& value, const RValue& priority);
    void DeleteValue(const RValue& value);
    // The removed value goes to result (real 0 when empty).
    void DeleteMax(RValue* result);
    void DeleteMin(RValue* result);
    RValue* FindMax();
    RValue* FindMin();
    RValue* FindPriority(const RValue& value);
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Copy(const CDS_Priority* source);
    char* Write() const;
    bool Read(const char* text, bool legacy);

    // Hands over new arrays of exactly count slots each (text reader); the proxy stays.
    void Adopt(RValue* values, RValue* priorities, int32_t count);

    int32_t m_count = 0;
    int32_t m_valueCapacity = 0;
    RValue* m_values = nullptr;
    int32_t m_priorityCapacity = 0;
    RValue* m_priorities = nullptr;
    DS_GCProxy* m_proxy = nullptr;

  private:
    int32_t FindBest(bool highest) const;
    int32_t FindValue(const RValue& value) const;
    void DeleteAt(int32_t index, RValue* result);
};
