// array.h: cArray, a resizable array whose elements are released through a virtual slot
// when the array shrinks or dies; cOwningArrayDelete deletes the objects its pointers name,
// cOwningArrayFree gives them back to the memory manager. New elements start zeroed (null).
#pragma once
#include "platform/memory_manager.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T> class cArray
{
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    cArray() = default;
    // Every class that overrides ReleaseElement empties the array in its own destructor:
    // by the time this one runs, the override is gone.
    virtual ~cArray() { SetLength(0); }
    cArray(const cArray&) = delete;
    cArray& operator=(const cArray&) = delete;

    // Releases the elements from `length` on, then resizes; false when memory ran out (the
    // array then keeps its old length, less the released elements).
    bool SetLength(int64_t length)
    {
        if (length < 0) length = 0;
        for (int64_t i = length; i < m_length; ++i)
            ReleaseElement(i);
        if (length < m_length) m_length = length;
        T* items =
            static_cast<T*>(MemoryManager::Realloc(m_items, size_t(length) * sizeof(T), __FILE__, __LINE__));
        if (items == nullptr && length != 0) return false;
        if (length > m_length)
            std::memset(static_cast<void*>(items + m_length), 0, size_t(length - m_length) * sizeof(T));
        m_items = items;
        m_length = length;
        return true;
    }

    int64_t Length() const { return m_length; }
    T& operator[](int64_t i) { return m_items[i]; }
    const T& operator[](int64_t i) const { return m_items[i]; }

  protected:
    virtual void ReleaseElement(int64_t i) { m_items[i] = T(); }

    int64_t m_length = 0;
    T* m_items = nullptr;
};

template <typename T> class cOwningArrayDelete : public cArray<T>
{
    static_assert(std::is_pointer_v<T>);

  public:
    ~cOwningArrayDelete() override { this->SetLength(0); }

  protected:
    void ReleaseElement(int64_t i) override
    {
        delete this->m_items[i];
        this->m_items[i] = nullptr;
    }
};

template <typename T> class cOwningArrayFree : public cArray<T>
{
    static_assert(std::is_pointer_v<T>);

  public:
    ~cOwningArrayFree() override { this->SetLength(0); }

  protected:
    void ReleaseElement(int64_t i) override
    {
        MemoryManager::Free(const_cast<void*>(static_cast<const void*>(this->m_items[i])));
        this->m_items[i] = nullptr;
    }
};
