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

// A value written field by field (8-byte bits, 4-byte flags, 4-byte kind), the widths its
// readers load: a load then finds one earlier store that holds all it reads, where a load
// spanning several stores, or reading part of a wider one, can stall the processor.
inline void VMStack_StoreWhole(void* p, uint64_t bits, uint32_t flags, uint32_t kind)
{
    auto* at = static_cast<uint8_t*>(p);
    std::memcpy(at, &bits, 8);
    std::memcpy(at + 8, &flags, 4);
    std::memcpy(at + 12, &kind, 4);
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
