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

// For the places that hand a stack value to code taking an RValue*: a value needs only the
// 4-byte alignment that every slot has.
inline RValue* VMStack_ValueAt(uint8_t* sp)
{
    return reinterpret_cast<RValue*>(sp);
}
