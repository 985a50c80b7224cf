// ref_string.h: RefString, the shared record behind every string value.
// Invariant: a record lives while its count is above zero; texts are never interned, so
// every creation makes a new record. Adding a reference is main-thread only and unlocked;
// every release takes "MemoryManagerMutex".
#pragma once

#include <cstdint>

struct RefString
{
    char* m_text;       // NUL-terminated UTF-8, or null
    int32_t m_refCount; // values holding this record; 1 at creation
    int32_t m_size;     // byte length at creation; negative: text not owned, never freed

    void IncRef() { ++m_refCount; }
    // Drops one reference; the last one frees the owned text and the record.
    void DecRef();
    const char* Text() const { return m_text; }
};

static_assert(sizeof(RefString) == 16);

// A new record (count 1) holding a copy of text; a null text gives a record without text.
RefString* RefString_Create(const char* text);
// The same from a byte run that need not end in NUL.
RefString* RefString_CreateN(const char* text, int32_t length);
// A record that points at text it does not own (size -1); the text must outlive it.
RefString* RefString_CreateBorrowed(const char* text);

// The global lock "MemoryManagerMutex", created on first use by whichever runs first.
void MemoryManagerMutex_Init();
void MemoryManagerMutex_Enter();
void MemoryManagerMutex_Leave();
