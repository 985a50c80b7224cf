// sequence_accessors.h: the conventions that the native accessors of sequence and curve
// objects share: the accessor's target, the index of the access (kWholeValueIndex for the
// whole property), the refusal of an index on a property that is no array, and the plain
// field accessors most rows are made of.
#pragma once

#include <cstdint>

#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/value_slots.h"

class CInstance;
class KVObjectBase;
struct SClassProperty;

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
// A setter's value for a whole write; null (after raising for an element index) otherwise.
RValue* Accessor_WholeValue(int argc, RValue* args);
// A real property's value: the real itself, anything else through RValue_ToReal.
float Accessor_Real(const RValue& value);
// Makes the result a new string with a copy of the text ("" for none).
void Accessor_SetText(RValue& result, const char* text);
// Raises "trying to access index %d from an array with %d elements" unless 0 <= i < count.
bool Accessor_InRange(int32_t index, int32_t count);

// Makes the result a new script array of `count` reals.
template <class T> void Accessor_SetRealArray(RValue& result, const T* values, int32_t count)
{
    RefDynamicArrayOfRValue* array = Array_Create();
    array->Resize(count);
    for (int32_t i = 0; i < count; ++i)
        *array->Element(i) = RValue_MakeReal(double(values[i]));
    RValue_Free(&result);
    result = RValue_MakeArray(array);
    array->DecRef(); // the result holds it now
}

// The rows of one script class.
struct SClassRows
{
    const SClassProperty* rows;
    int32_t count;
};

template <class T, float T::*Field> void Accessor_GetFloat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) result = RValue_MakeReal(Accessor_Target<T>(self)->*Field);
}

template <class T, float T::*Field> void Accessor_SetFloat(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RValue* value = Accessor_WholeValue(argc, args)) Accessor_Target<T>(self)->*Field = Accessor_Real(*value);
}

template <class T, int32_t T::*Field> void Accessor_GetInt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) result = RValue_MakeReal(Accessor_Target<T>(self)->*Field);
}

template <class T, int32_t T::*Field> void Accessor_SetInt(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RValue* value = Accessor_WholeValue(argc, args)) Accessor_Target<T>(self)->*Field = RValue_ToInt32(value);
}

template <class T, bool T::*Field> void Accessor_GetFlag(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeReal(Accessor_Target<T>(self)->*Field ? 1.0 : 0.0);
}

template <class T, bool T::*Field> void Accessor_SetFlag(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RValue* value = Accessor_WholeValue(argc, args)) Accessor_Target<T>(self)->*Field = RValue_ToBool(value);
}

template <size_t N> constexpr SClassRows Accessor_Rows(const SClassProperty (&rows)[N])
{
    return {rows, int32_t(N)};
}
