// save_record.cpp: see save_record.h. The reader decodes the buffer's bytes itself, with the
// buffer's alignment, instead of one virtual typed read per value: a save of a big room
// holds a million values, and the read step is timed (bench/runtime/save_load_bench.cpp).
// Script values are read here too (RValue_Deserialise forwards), by the rules of
// value_serialise.h.
#include "vm/save_record.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/buffer.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "vm/function_table.h"
#include "vm/script.h"
#include "vm/value_serialise.h"
#include "vm/value_slots.h"
#include "vm/vm_services.h"

// Moves numbers, strings and script values between memory and a save buffer. The writer passes
// each number through the buffer's typed Write, while the reader walks the bytes with a position
// of its own. Its reads go through Take, which aligns, checks the bounds and notes where the value
// began. The first failure is kept with its cause and later reads yield zero or empty values, so a
// caller can read several fields before checking. Finish hands the position back to the buffer,
// and MoveInto passes a loaded value to its slot, leaving undefined behind so that it has one
// owner.
void SSavedValue::MoveInto(RValue* slot, KVObjectBase* owner)
{
    RValue_Free(slot);
    *slot = value; // moved, so the barrier runs here rather than in a copy
    value = RValue_MakeUndefined();
    if (RValue_IsCollectable(*slot)) GC_WriteBarrier(owner, slot->obj);
}

// A double holds every 32-bit integer and every float exactly, so one path serves these types
// without loss before the buffer converts to the stored type.
void CSaveWriter::Number(int type, double value)
{
    const RValue number = RValue_MakeReal(value);
    m_buffer->Write(type, &number);
}

void CSaveWriter::S32(int32_t value)
{
    Number(eBuffer_S32, value);
}

// Hands over the fraction too; turning it into a whole number is left to the buffer's write.
void CSaveWriter::S32Truncated(double value)
{
    Number(eBuffer_S32, value);
}

void CSaveWriter::U32(uint32_t value)
{
    Number(eBuffer_U32, value);
}

void CSaveWriter::S16(int32_t value)
{
    Number(eBuffer_S16, value);
}

void CSaveWriter::F32(float value)
{
    Number(eBuffer_F32, value);
}

void CSaveWriter::F64(double value)
{
    Number(eBuffer_F64, value);
}

// Null is stored as a one-character text, which keeps it distinct from an empty string. The reader
// returns that text unchanged, so its caller has to recognise it.
void CSaveWriter::String(const char* text)
{
    m_buffer->WriteString(text != nullptr ? text : "\x04");
}

void CSaveWriter::Value(const RValue& value)
{
    RValue_Serialise(m_buffer, &value);
}

// ---------------------------------------------------------------------------------------------

CSaveReader::CSaveReader(IBuffer* buffer)
    : m_buffer(buffer), m_data(buffer->m_pData), m_position(buffer->m_position),
      m_end(buffer->m_usedSize < buffer->m_size ? buffer->m_usedSize : buffer->m_size),
      m_alignmentMask(buffer->m_alignment > 0 ? buffer->m_alignment - 1 : 0)
{
    // A constructor has no result to return, so a refusal is recorded as a failure and every later
    // Take then gives -1.
    if (buffer->m_type == eBuffer_Wrap || buffer->m_type == eBuffer_Fast)
        Fail("a %s buffer holds no save", buffer->m_type == eBuffer_Wrap ? "wrap" : "fast");
    else if (m_position < 0 || m_position > m_end)
        Fail("cut short at byte %d", m_end);
}

// Only the first cause is kept, since later failures usually follow from it. The text is cut at
// 255 characters.
void CSaveReader::Fail(const char* format, ...)
{
    if (!m_ok) return;
    m_ok = false;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_cause = text;
}

// The message uses the start noted by the latest Take, so call this right after reading the value.
// It also returns false after an earlier failure, when the value is just the zero of a failed read
// and might pass the test.
bool CSaveReader::Check(bool ok, const char* what, int64_t value, const char* why)
{
    if (!ok) Fail("%s %lld at byte %d %s", what, static_cast<long long>(value), m_valueStart, why);
    return ok && m_ok;
}

// Returns the offset of the next value, or -1 without moving the position. Zero bytes is a valid
// request: it only aligns and notes the start, as strings need.
int32_t CSaveReader::Take(int32_t bytes)
{
    if (!m_ok) return -1;
    // Rounds up to the alignment, which works for powers of two: position 5 with mask 3 gives 8,
    // and mask 0 changes nothing.
    const int32_t at = (m_position + m_alignmentMask) & ~m_alignmentMask;
    if (at < m_position || int64_t(at) + bytes > m_end) {
        Fail("cut short at byte %d", m_end);
        return -1;
    }
    m_valueStart = at;
    m_position = at + bytes;
    return at;
}

// Copied with memcpy because the offset need not suit the type's alignment in memory. A failed
// read returns 0, as in the other number readers.
int32_t CSaveReader::S32()
{
    int32_t v = 0;
    if (const int32_t at = Take(4); at >= 0) std::memcpy(&v, m_data + at, 4);
    return v;
}

uint32_t CSaveReader::U32()
{
    uint32_t v = 0;
    if (const int32_t at = Take(4); at >= 0) std::memcpy(&v, m_data + at, 4);
    return v;
}

int32_t CSaveReader::S16()
{
    int16_t v = 0;
    if (const int32_t at = Take(2); at >= 0) std::memcpy(&v, m_data + at, 2);
    return v;
}

float CSaveReader::F32()
{
    float v = 0;
    if (const int32_t at = Take(4); at >= 0) std::memcpy(&v, m_data + at, 4);
    return v;
}

double CSaveReader::F64()
{
    double v = 0;
    if (const int32_t at = Take(8); at >= 0) std::memcpy(&v, m_data + at, 8);
    return v;
}

std::string CSaveReader::String()
{
    const int32_t at = Take(0);
    if (at < 0) return {};
    // The search stops at the end of the save, so a text without its terminator fails instead of
    // running into the bytes behind it.
    const void* zero = std::memchr(m_data + at, 0, size_t(m_end - at));
    if (zero == nullptr) {
        Fail("cut short at byte %d", m_end);
        return {};
    }
    const auto length = int32_t(static_cast<const uint8_t*>(zero) - (m_data + at));
    m_position = at + length + 1;
    return std::string(reinterpret_cast<const char*>(m_data + at), size_t(length));
}

uint64_t CSaveReader::U64()
{
    uint64_t v = 0;
    if (const int32_t at = Take(8); at >= 0) std::memcpy(&v, m_data + at, 8);
    return v;
}

bool CSaveReader::Value(RValue* out)
{
    *out = RValue_MakeUndefined();
    const int32_t start = m_position;
    if (ReadValue(out, 0)) return true;
    // Takes effect only when ReadValue recorded no cause of its own; the more exact one stays.
    Fail("broken value at byte %d", start);
    return false;
}

bool CSaveReader::ReadArray(RValue* out, int depth)
{
    // Tested before Resize, so a damaged length cannot ask for a huge allocation: if Left() gives
    // 100, a length of 25 passes and 26 fails.
    const int32_t length = S32();
    // Every element takes at least its four-byte kind word.
    if (!Check(length >= 0 && length <= Left() / 4, "array length", length, "does not fit in the save") ||
        !Check(depth < kMaxValueNesting, "array nesting", depth, "is too deep"))
        return false;
    RefDynamicArrayOfRValue* array = Array_Create(); // its one reference is the value's
    // The result owns the array before any element is read, so on a failure releasing the result
    // also lets go of the elements read so far.
    out->arr = array;
    out->flags = 0;
    out->kind = VALUE_ARRAY;
    array->Resize(length);
    for (int32_t i = 0; i < length; ++i) {
        RValue* element = array->Element(i);
        if (!ReadValue(element, depth + 1)) {
            RValue_SetUndefined(out);
            return false;
        }
        // The element was written straight into the array's storage, so the collector has to be
        // told of the new reference here.
        if (RValue_IsCollectable(*element)) GC_WriteBarrier(array, element->obj);
    }
    return true;
}

bool CSaveReader::ReadValue(RValue* out, int depth)
{
    *out = RValue_MakeUndefined();
    const uint32_t kind = U32();
    if (!m_ok) return false;
    // Built aside so that the result stays undefined until the whole payload has been read.
    RValue value = RValue_MakeUndefined();
    // Clears all eight bytes, as a 32-bit payload fills only four and some kinds have none.
    value.v64 = 0;
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        value.real = F64();
        break;
    case VALUE_STRING: {
        // Reads the text in place, sparing the temporary std::string that String() would make for
        // each value.
        const int32_t at = Take(0);
        if (at < 0 || std::memchr(m_data + at, 0, size_t(m_end - at)) == nullptr) {
            Fail("cut short at byte %d", m_end);
            return false;
        }
        const auto* text = reinterpret_cast<const char*>(m_data + at);
        m_position = at + int32_t(std::strlen(text)) + 1;
        RValue_SetString(out, text);
        return true;
    }
    case VALUE_ARRAY:
        return ReadArray(out, depth);
    case VALUE_PTR:
        U64(); // an address from a save points at nothing of this process
        break;
    case VALUE_INT64:
    case VALUE_REF:
        value.v64 = int64_t(U64());
        break;
    case VALUE_INT32:
        value.v32 = S32();
        break;
    // Known kinds not listed above consist of the kind word alone and come back with a zero
    // payload; other numbers are refused.
    default:
        if (kind > VALUE_REF && kind != VALUE_UNSET) {
            Fail("value kind %u at byte %d names no kind", kind, m_valueStart);
            return false;
        }
        break;
    }
    if (!m_ok) return false;
    value.flags = 0;
    value.kind = kind;
    *out = value;
    return true;
}

// minBytes is the least one record can take and must be above zero; with 12 and 100 bytes left, at
// most 8 are accepted. A refused count becomes 0, so the caller's loop does not run.
int32_t CSaveReader::Count(int32_t minBytes, const char* what)
{
    const int32_t count = S32();
    if (!Check(count >= 0 && count <= Left() / minBytes, what, count, "does not fit in the save")) return 0;
    return count;
}

int32_t CSaveReader::ScriptRef(const char* what)
{
    const int32_t value = S32();
    // -1 is accepted as it stands. The unsigned comparison rejects other negatives, as -2 turns
    // into 4294967294, beyond any function count.
    Check(value == -1 || Script_Exists(value) || uint32_t(value) < uint32_t(Function_Count()), what, value,
          "names no script or built-in");
    // Returned even when the check failed, so the caller must look at the reader's state before
    // using it.
    return value;
}

// Until this call the buffer still has the position it had when the reader was made.
void CSaveReader::Finish()
{
    m_buffer->m_position = m_position;
}
