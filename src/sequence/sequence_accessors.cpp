// sequence_accessors.cpp: see sequence_accessors.h.
#include "sequence/sequence_accessors.h"

#include "vm/argument_readers.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

// Turns a native accessor's arguments into an index and a value, and raises script errors for an
// index the property does not allow. For a whole write, Accessor_WholeValue reads argument 1
// through Accessor_Index, where a missing argument counts as the whole value, and lets
// Accessor_WholeOnly accept or refuse it.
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

RValue* Accessor_WholeValue(int argc, RValue* args)
{
    if (argc < 1 || !Accessor_WholeOnly(Accessor_Index(argc, args, 1))) return nullptr;
    return &args[0];
}

float Accessor_Real(const RValue& value)
{
    return float(RValue_Kind(value) == VALUE_REAL ? value.real : RValue_ToReal(&value));
}

void Accessor_SetText(RValue& result, const char* text)
{
    RValue_SetString(&result, text != nullptr ? text : "");
}

bool Accessor_InRange(int32_t index, int32_t count)
{
    // With a count of 3, indices 0 to 2 pass, while -1 and 3 raise.
    if (index >= 0 && index < count) return true;
    KVError("trying to access index %d from an array with %d elements", index, count);
    return false;
}
