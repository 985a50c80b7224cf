// save_record.h: the typed values of a saved game in a buffer: CSaveWriter appends them,
// CSaveReader reads them back for the read step of a load, which checks everything before
// anything of the running game changes.
// Invariants: the reader never reads past the buffer's used bytes; its first failure
// sticks (every later read answers zero and fails as well) and its cause names that first
// fault, with the byte where it lies.
#pragma once

#include <cstdint>
#include <string>

#include "value/rvalue.h"

class IBuffer;
class KVObjectBase;

// A value the read step holds until the apply step takes it; released if it is never taken.
struct SSavedValue
{
    RValue value = RValue_MakeUndefined();

    SSavedValue() = default;
    SSavedValue(SSavedValue&& other) noexcept : value(other.value) { other.value = RValue_MakeUndefined(); }
    SSavedValue(const SSavedValue&) = delete;
    SSavedValue& operator=(const SSavedValue&) = delete;
    SSavedValue& operator=(SSavedValue&&) = delete;
    ~SSavedValue() { RValue_Free(&value); }

    // Moves the value into the slot of owner (whatever the slot held is released), with the
    // collector's write barrier; the value is undefined after.
    void MoveInto(RValue* slot, KVObjectBase* owner);
};

class CSaveWriter
{
  public:
    explicit CSaveWriter(IBuffer* buffer) : m_buffer(buffer) {}

    void S32(int32_t value);
    // A real as an s32, truncated toward zero (out of range: the buffer's INT32_MIN).
    void S32Truncated(double value);
    void U32(uint32_t value);
    void S16(int32_t value);
    void F32(float value);
    void F64(double value);
    void Flag(bool value) { S32(value ? 1 : 0); }
    // A null text is written as the one-character text of code 4, which has a terminated form.
    void String(const char* text);
    void Value(const RValue& value);

  private:
    void Number(int type, double value);

    IBuffer* m_buffer;
};

class CSaveReader
{
  public:
    // Reads from the buffer's position to the end of its used bytes. A wrap or fast buffer
    // holds no save: the reader fails at once.
    explicit CSaveReader(IBuffer* buffer);

    bool Ok() const { return m_ok; }
    // The first fault, as "cut short at byte 4312"; empty while Ok.
    const std::string& Cause() const { return m_cause; }
    int32_t Position() const { return m_position; }
    int32_t Left() const { return m_ok ? m_end - m_position : 0; }
    // Where the value read last began (after its alignment).
    int32_t ValueStart() const { return m_valueStart; }

    int32_t S32();
    uint32_t U32();
    int32_t S16();
    float F32();
    double F64();
    // An s32 read as true above 0.5.
    bool Flag() { return S32() > 0; }
    std::string String();
    // One script value in the form RValue_Serialise writes (value_serialise.h) into out,
    // which must hold nothing to release; false, out undefined, when the record is broken.
    bool Value(RValue* out);
    // A count of records of at least minBytes bytes each that the bytes left can hold.
    int32_t Count(int32_t minBytes, const char* what);
    // An s32 that names a script (by index or id), a built-in or nothing (-1).
    int32_t ScriptRef(const char* what);

    // Records the cause unless an earlier fault did; the reader has failed after it.
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Fails with "<what> <value> at byte <n> <why>" unless ok; answers ok.
    bool Check(bool ok, const char* what, int64_t value, const char* why);
    // Moves the buffer's position to where reading stopped.
    void Finish();

  private:
    // The aligned start of a value of that many bytes, or -1 (and failed) past the end.
    int32_t Take(int32_t bytes);
    uint64_t U64();
    bool ReadValue(RValue* out, int depth);
    bool ReadArray(RValue* out, int depth);

    IBuffer* m_buffer;
    const uint8_t* m_data;
    int32_t m_position;
    int32_t m_end;
    int32_t m_alignmentMask;
    int32_t m_valueStart = 0;
    bool m_ok = true;
    std::string m_cause;
};
