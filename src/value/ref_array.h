// ref_array.h: RefDynamicArrayOfRValue, the array behind array values. It is counted like a
// string (how many values hold it) and collected like an object (when it dies).
// Invariant: a release never frees an array, even at count 0; only the collector does.
// Copy-on-write: an array remembers the owner token current when a value first claimed it.
#pragma once

#include <cstdint>

#include "value/object.h"

constexpr uint32_t ARRAYF_IMMUTABLE = 0x1; // writes raise "Unable to write to immutable array"

class RefDynamicArrayOfRValue : public KVObjectBase
{
  public:
    RefDynamicArrayOfRValue();
    ~RefDynamicArrayOfRValue() override;
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void Free(bool keepSmallMap) override;
    // Counted elements stay in place for the main thread; the element storage lives until
    // the array is deleted, after the main thread has released them.
    void FreeDeferred(bool keepSmallMap, SGCDeferredList* deferred) override;

    void IncRef() { ++m_refCount; }
    void DecRef() { --m_refCount; }
    // Takes the current owner token unless the array already has an owner.
    inline void ClaimOwner();
    // Sets the length; new elements are undefined, dropped ones are released. The storage
    // keeps room beyond the length and grows geometrically.
    void Resize(int32_t length);
    RValue* Element(int32_t n) { return m_items + n; }
    bool InRange(int32_t n) const { return uint32_t(n) < uint32_t(m_length); }

    int32_t m_refCount = 0;
    uint32_t m_arrayFlags = 0;
    RValue* m_items = nullptr;
    int64_t m_owner = 0; // copy-on-write owner token; 0 = none
    int32_t m_length = 0;
    int32_t m_capacity = 0; // elements the storage holds; at least m_length

  private:
    void ReleaseElements();
};

// The owner token that array values claim; compiled code sets it.
extern int64_t g_CurrentArrayOwner;
// The game's array copy-on-write option (on unless the data file turns it off).
extern bool g_ArrayCopyOnWrite;

inline void RefDynamicArrayOfRValue::ClaimOwner()
{
    if (m_owner == 0) m_owner = g_CurrentArrayOwner;
}
