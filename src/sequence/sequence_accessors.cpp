// sequence_accessors.cpp: see sequence_accessors.h.
#include "sequence/sequence_accessors.h"

#include "vm/argument_readers.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"

int32_t Accessor_Index(int argc, RValue* args, int at)
{
    return argc > at ? int32_t(RValue_ToInt64(&args[at])) : kWholeValueIndex;
}

bool Accessor_WholeOnly(int32_t index)
{
    if (index == kWholeValueIndex) return true;
    KVError("trying to index a property which is not an array");
    return false;
}
