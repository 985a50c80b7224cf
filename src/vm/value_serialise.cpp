// value_serialise.cpp: kinds 0 and 13 as f64; 1 as a zero-terminated text (a string record
// without text as the text "\x04"); 2 as an s32 length and the elements (a null array as
// length 0, so that its record reads back as an empty array); 3, 10 and 15 as u64; 7 as s32;
// every other kind as the kind word alone. Records come from files anyone can edit: a kind
// word that names no kind is refused, and a pointer comes back null, since an address read
// from a file points at nothing of this process.
#include "vm/value_serialise.h"

#include "platform/buffer.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Arrays nest by recursion both ways: a hostile record, or an array that holds itself,
// must not exhaust the native stack.
constexpr int kMaxDepth = kMaxValueNesting;

// Every value takes at least its four-byte kind word.
constexpr int32_t kMinValueBytes = 4;

// Stands for a string record without text, which has no zero-terminated form.
const char kNoText[] = "\x04";

void WriteNumber(IBuffer* buffer, int type, RValue number)
{
    buffer->Write(type, &number);
}

bool ReadRaw(IBuffer* buffer, int type, RValue* out)
{
    *out = RValue_MakeUndefined();
    if (buffer->Read(type, out) != 0) {
        RValue_SetUndefined(out);
        return false;
    }
    return true;
}

int64_t PayloadBits(const RValue& v)
{
    switch (RValue_Kind(v)) {
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return v.v64;
    default:
        return int64_t(v.real);
    }
}

// What a length read here can still be backed by (a wrapping buffer reads round and round).
int32_t RemainingBytes(const IBuffer* buffer)
{
    int32_t end = buffer->m_usedSize < buffer->m_size ? buffer->m_usedSize : buffer->m_size;
    int32_t left = buffer->m_type == eBuffer_Wrap ? buffer->m_size : end - buffer->m_position;
    return left > 0 ? left : 0;
}

bool Deserialise(IBuffer* buffer, RValue* out, int depth);

bool ReadArray(IBuffer* buffer, RValue* out, int depth)
{
    RValue length;
    if (!ReadRaw(buffer, eBuffer_S32, &length)) return false;
    int64_t count = PayloadBits(length);
    if (count < 0 || count > RemainingBytes(buffer) / kMinValueBytes || depth >= kMaxDepth) return false;
    RefDynamicArrayOfRValue* array = Array_Create();
    out->arr = array;
    out->flags = 0;
    out->kind = VALUE_ARRAY;
    array->Resize(int32_t(count));
    for (int32_t i = 0; i < int32_t(count); ++i) {
        RValue element;
        if (!Deserialise(buffer, &element, depth + 1)) {
            RValue_SetUndefined(out);
            return false;
        }
        *array->Element(i) = element; // moved, so the barrier runs here rather than in a copy
        if (RValue_IsCollectable(element)) GC_WriteBarrier(array, element.obj);
    }
    return true;
}

bool Deserialise(IBuffer* buffer, RValue* out, int depth)
{
    *out = RValue_MakeUndefined();
    RValue word;
    if (!ReadRaw(buffer, eBuffer_S32, &word)) return false;
    uint32_t kind = uint32_t(PayloadBits(word));
    RValue payload;
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        if (!ReadRaw(buffer, eBuffer_F64, &payload)) return false;
        out->real = payload.real;
        break;
    case VALUE_STRING: {
        if (!ReadRaw(buffer, eBuffer_String, &payload)) return false;
        *out = payload; // takes the string's reference
        return true;
    }
    case VALUE_ARRAY:
        return ReadArray(buffer, out, depth);
    case VALUE_PTR:
        if (!ReadRaw(buffer, eBuffer_U64, &payload)) return false;
        out->v64 = 0;
        break;
    case VALUE_INT64:
    case VALUE_REF:
        if (!ReadRaw(buffer, eBuffer_U64, &payload)) return false;
        out->v64 = PayloadBits(payload);
        break;
    case VALUE_INT32:
        if (!ReadRaw(buffer, eBuffer_S32, &payload)) return false;
        out->v64 = 0;
        out->v32 = int32_t(PayloadBits(payload));
        break;
    default:
        if (kind > VALUE_REF && kind != VALUE_UNSET) return false;
        out->v64 = 0;
        break;
    }
    out->flags = 0;
    out->kind = kind;
    return true;
}

} // namespace

namespace {

void SerialiseAt(IBuffer* buffer, const RValue* value, int depth)
{
    uint32_t kind = value->kind;
    WriteNumber(buffer, eBuffer_U32, RValue_MakeInt64(kind));
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        WriteNumber(buffer, eBuffer_F64, RValue_MakeReal(value->real));
        break;
    case VALUE_STRING: {
        const char* text = value->str ? value->str->Text() : nullptr;
        buffer->WriteString(text ? text : kNoText);
        break;
    }
    case VALUE_ARRAY: {
        // A null array is written as an empty one: the reader always expects a length.
        RefDynamicArrayOfRValue* array = value->arr;
        int32_t length = array ? array->m_length : 0;
        // The reader refuses the same depth, so nothing deeper is written.
        if (depth >= kMaxDepth) {
            KVError("Value serialisation: nesting too deep (more than %d levels of arrays)", kMaxDepth);
            length = 0;
        }
        WriteNumber(buffer, eBuffer_S32, RValue_MakeInt32(length));
        for (int32_t i = 0; i < length; ++i)
            SerialiseAt(buffer, array->Element(i), depth + 1);
        break;
    }
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        WriteNumber(buffer, eBuffer_U64, RValue_MakeInt64(value->v64));
        break;
    case VALUE_INT32:
        WriteNumber(buffer, eBuffer_S32, RValue_MakeInt32(value->v32));
        break;
    default:
        break;
    }
}

} // namespace

void RValue_Serialise(IBuffer* buffer, const RValue* value)
{
    SerialiseAt(buffer, value, 0);
}

bool RValue_Deserialise(IBuffer* buffer, RValue* out)
{
    return Deserialise(buffer, out, 0);
}
