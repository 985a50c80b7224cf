// value_serialise.cpp: kinds 0 and 13 as f64; 1 as a zero-terminated text (a string record
// without text as the text "\x04"); 2 as an s32 length and the elements (a null array as
// length 0, so that its record reads back as an empty array); 3, 10 and 15 as u64; 7 as s32;
// every other kind as the kind word alone. The reader is the save reader's (save_record.h).
#include "vm/value_serialise.h"

#include "platform/buffer.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/save_record.h"
#include "vm/vm_error.h"

namespace {

// Arrays nest by recursion: an array that holds itself must not exhaust the native stack.
constexpr int kMaxDepth = kMaxValueNesting;

// Stands for a string record without text, which has no zero-terminated form.
const char kNoText[] = "\x04";

void WriteNumber(IBuffer* buffer, int type, RValue number)
{
    buffer->Write(type, &number);
}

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
    CSaveReader in(buffer);
    const bool read = in.Value(out);
    in.Finish();
    return read;
}
