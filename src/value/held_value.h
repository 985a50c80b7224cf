// held_value.h: a value a scope owns a reference on, released however the scope ends
// (errors raised through it included). It starts undefined.
#pragma once

#include "value/rvalue.h"

struct SHeldValue
{
    RValue value = RValue_MakeUndefined();
    SHeldValue() = default;
    SHeldValue(const SHeldValue&) = delete;
    SHeldValue& operator=(const SHeldValue&) = delete;
    ~SHeldValue() { RValue_Free(&value); }
};
