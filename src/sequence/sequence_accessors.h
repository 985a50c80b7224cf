// sequence_accessors.h: the conventions that the native accessors of sequence and curve
// objects share: the accessor's target, the index of the access (kWholeValueIndex for the
// whole property) and the refusal of an index on a property that is no array.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;
class KVObjectBase;

// The object an accessor was called for (the dispatch hands objects over as self).
template <class T> T* Accessor_Target(CInstance* self)
{
    return static_cast<T*>(reinterpret_cast<KVObjectBase*>(self));
}

// A getter's index is its argument 0, a setter's its argument 1.
int32_t Accessor_Index(int argc, RValue* args, int at);
// True for the whole-value index; otherwise raises "trying to index a property which is not
// an array".
bool Accessor_WholeOnly(int32_t index);
