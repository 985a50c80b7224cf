// ref_string.cpp: creation and release of string records.
#include "value/ref_string.h"

#include <cstring>
#include <new>

#include "platform/memory_manager.h"
#include "platform/mutex.h"

namespace {

// Lock storage lives outside the memory manager: the manager itself takes this lock.
alignas(Mutex) unsigned char g_memoryManagerMutexStorage[sizeof(Mutex)];

// Built on first use by whichever thread comes first (a function-local static, so two threads
// never see a half-built lock) and never destroyed: strings are released until process exit.
Mutex* StringMutex()
{
    static Mutex* mutex = new (g_memoryManagerMutexStorage) Mutex("MemoryManagerMutex");
    return mutex;
}

RefString* NewRecord(char* text, int32_t size)
{
    auto* s = static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, false));
    s->m_text = text;
    s->m_refCount = 1;
    s->m_size = size;
    return s;
}

} // namespace

void MemoryManagerMutex_Init()
{
    StringMutex();
}

void MemoryManagerMutex_Enter()
{
    StringMutex()->Lock();
}

void MemoryManagerMutex_Leave()
{
    StringMutex()->Unlock();
}

RefString* RefString_CreateN(const char* text, int32_t length)
{
    if (text == nullptr) return NewRecord(nullptr, 0);
    auto* copy = static_cast<char*>(MemoryManager::Alloc(size_t(length) + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, text, size_t(length));
    copy[length] = '\0';
    return NewRecord(copy, length);
}

RefString* RefString_Create(const char* text)
{
    return RefString_CreateN(text, text ? int32_t(std::strlen(text)) : 0);
}

RefString* RefString_CreateBorrowed(const char* text)
{
    return NewRecord(const_cast<char*>(text), -1);
}

void RefString::DecRef()
{
    MemoryManagerMutex_Enter();
    if (--m_refCount == 0) {
        if (m_size >= 0) MemoryManager::Free(m_text);
        m_text = nullptr;
        m_size = 0;
        MemoryManager::Free(this);
    }
    MemoryManagerMutex_Leave();
}
