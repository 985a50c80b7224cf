// ds_list.h: CDS_List, the growable array of script values behind the ds_list built-ins.
// Invariant: 0 <= m_size <= m_capacity; slots past the size keep leftover contents that a
// later Set past the end exposes (growth is zero-filled, so such slots read as real 0).
#pragma once

#include <cstdint>

#include "ds/ds_value.h"

class CDS_List
{
  public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue& value);
    void Insert(int32_t position, const RValue& value);
    void Delete(int32_t position);
    // Raises "ds_list_replace :: Trying to access an out-of-bounds index [| %d]".
    void Replace(int32_t position, const RValue& value);
    // Raises "DS_LIST index is negative (%d)\n" for a negative position.
    void Set(int32_t position, const RValue& value, RValue* oldValue = nullptr);
    RValue* Get(int32_t position);
    int32_t FindIndex(const RValue& value);
    int32_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    // Destroys the structures that marked values name (under "DsMutex").
    void Clear();
    void Copy(const CDS_List* source);
    void Sort(bool ascending);
    void Shuffle();
    // Text form: a new memory-manager block owned by the caller.
    char* Write() const;
    bool Read(const char* text, bool legacy);

    // Hands over new storage of exactly count slots (text reader).
    void Adopt(RValue* values, int32_t count);

    int32_t m_size = 0;
    int32_t m_capacity = 0;
    RValue* m_elements = nullptr;
    uint32_t m_visitStamp = 0; // nested destruction: equals the running pass when visited
    DS_GCProxy* m_proxy = nullptr;

  private:
    void GrowTo(int64_t capacity);
    void Store(RValue* slot, const RValue& value);
};
