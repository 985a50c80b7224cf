// stack_slots.h: typed access to the operand stack. Slots are 4, 8 or 16 bytes wide and
// packed, so a value can sit at any 4-byte boundary: every read and write goes through
// memcpy, never through a pointer of the value's own type.
#pragma once

#include "value/rvalue.h"

#include <cstdint>
#include <cstring>

template <class T> inline T VMStack_Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> inline void VMStack_Store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Whole values move as one 16-byte word (a GCC vector, a single load or store on every
// target): a reader that soon loads a value finds one store that holds all of it, where a
// load spanning several smaller stores stalls the processor until they reach the cache.
typedef uint64_t VMStackWord __attribute__((vector_size(16)));

inline VMStackWord VMStack_LoadWord(const void* p)
{
    VMStackWord w;
    std::memcpy(&w, p, 16);
    return w;
}

inline void VMStack_StoreWord(void* p, VMStackWord w)
{
    std::memcpy(p, &w, 16);
}

// A value of these bits, flags and kind, written whole.
inline void VMStack_StoreWhole(void* p, uint64_t bits, uint32_t flags, uint32_t kind)
{
    VMStack_StoreWord(p, VMStackWord{bits, uint64_t(kind) << 32 | flags});
}

inline void VMStack_StoreWholeReal(void* p, double real, uint32_t flags, uint32_t kind)
{
    uint64_t bits;
    std::memcpy(&bits, &real, 8);
    VMStack_StoreWhole(p, bits, flags, kind);
}

// For the places that hand a stack value to code taking an RValue*: a value needs only the
// 4-byte alignment that every slot has.
inline RValue* VMStack_ValueAt(uint8_t* sp)
{
    return reinterpret_cast<RValue*>(sp);
}
