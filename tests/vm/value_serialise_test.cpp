// Values in buffers: every kind round-trips, and broken records fail without a crash or a
// huge allocation.
#include "vm/value_serialise.h"

#include <gtest/gtest.h>

#include <cstring>

#include "collect_at_exit.h"
#include "platform/buffer.h"
#include "raised_message.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// The buffer takes its values through an RValue, so a bare number is wrapped first. The tests use
// this to build array records field by field, including ones the writer would not produce.
void WriteS32(IBuffer& buffer, int32_t n)
{
    RValue v = RValue_MakeInt32(n);
    buffer.Write(eBuffer_S32, &v);
}

// Works depth first: the elements are visited while the storage still exists, then the slot lets
// go of the array, then the array is collected. Each array may be reachable only once, because a
// shared one would be collected a second time, and an array that holds itself would recurse
// without end. Values of other kinds and null arrays are left alone.
void CollectArrays(RValue& v)
{
    if (RValue_Kind(v) != VALUE_ARRAY || !v.arr) return;
    RefDynamicArrayOfRValue* array = v.arr;
    for (int32_t i = 0; i < array->m_length; ++i)
        CollectArrays(*array->Element(i));
    RValue_SetUndefined(&v);
    array->Collect();
}

} // namespace

TEST(ValueSerialise, EveryKindRoundTrips)
{
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "héllo");
    RValue empty = RValue_MakeUndefined();
    RValue_SetString(&empty, "");
    RValue pointer = RValue_MakeUndefined();
    pointer.v64 = 0x123456789ABCDEF0;
    pointer.kind = VALUE_PTR;
    RValue array = RValue_MakeUndefined();
    RValue inner = RValue_MakeReal(4.5);
    // Writing index 2 first makes an array of length 3 at once. Index 0 is then overwritten with
    // the text, so index 1 keeps the fill value and the array reads { "héllo", 0, 4.5 }.
    RValue_SetIndexed(&array, &inner, nullptr, 2);
    RValue_SetIndexed(&array, &text, nullptr, 0);
    const RValue values[] = {
        RValue_MakeReal(-2.25),
        text,
        empty,
        array,
        pointer,
        RValue_MakeInt32(-7),
        RValue_MakeInt64(1ll << 40),
        RValue_MakeBool(true),
        RValue_MakeRef(100003, 0x7FF80000),
        RValue_MakeUndefined(),
        RValue_MakeUnset(),
    };
    // Starts at 16 bytes, far less than the records need, so writing also exercises growth. The
    // records lie back to back without separators: reading one with the wrong size would shift
    // every record after it.
    Buffer_Standard buffer(16, eBuffer_Grow, 1);
    for (const RValue& v : values)
        RValue_Serialise(&buffer, &v);
    buffer.Seek(0, 0);
    for (const RValue& want : values) {
        RValue got;
        // An assertion rather than an expectation, since after a failed read the position for the
        // next record means nothing.
        ASSERT_TRUE(RValue_Deserialise(&buffer, &got)) << "kind " << want.kind;
        ASSERT_EQ(got.kind, want.kind);
        switch (RValue_Kind(want)) {
        case VALUE_STRING:
            EXPECT_STREQ(got.str->Text(), want.str->Text());
            break;
        case VALUE_ARRAY:
            ASSERT_EQ(got.arr->m_length, 3);
            EXPECT_STREQ(got.arr->Element(0)->str->Text(), "héllo");
            EXPECT_EQ(got.arr->Element(1)->real, 0.0);
            EXPECT_EQ(got.arr->Element(2)->real, 4.5);
            break;
        // Compares only the 32-bit member; the default case compares the full 64 bits, which makes
        // the check exact for reals too.
        case VALUE_INT32:
            EXPECT_EQ(got.v32, want.v32);
            break;
        case VALUE_PTR:
            EXPECT_EQ(got.v64, 0) << "an address from a save points at nothing of this process";
            break;
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
            break;
        default:
            EXPECT_EQ(got.v64, want.v64);
            break;
        }
        // Freeing a slot does not destroy an array, so arrays take the other path.
        if (RValue_Kind(got) == VALUE_ARRAY)
            CollectArrays(got);
        else
            RValue_Free(&got);
    }
    RValue_Free(&text);
    RValue_Free(&empty);
    CollectArrays(array);
}

TEST(ValueSerialise, NullArrayReadsBackEmpty)
{
    // An array kind with no storage behind it. It is written twice in a row so that the second
    // read succeeds only if the first consumed exactly its own record.
    RValue null = RValue_MakeUndefined();
    null.kind = VALUE_ARRAY;
    Buffer_Standard buffer(16, eBuffer_Grow, 1);
    RValue_Serialise(&buffer, &null);
    RValue_Serialise(&buffer, &null);
    buffer.Seek(0, 0);
    for (int i = 0; i < 2; ++i) {
        RValue got;
        ASSERT_TRUE(RValue_Deserialise(&buffer, &got));
        ASSERT_EQ(RValue_Kind(got), VALUE_ARRAY);
        EXPECT_EQ(got.arr->m_length, 0);
        CollectArrays(got);
    }
}

TEST(ValueSerialise, BrokenRecordsFailCleanly)
{
    struct SCase
    {
        const char* what;
        int32_t length;
        bool payload;
        uint32_t elementKind = VALUE_REAL;
    };
    // A record is the array kind, the length, one element kind and, with payload, eight bytes of a
    // real: 20 bytes, or 12 without it. "Element cut short" therefore promises one real and ends
    // right after its kind.
    const SCase cases[] = {{"negative length", -5, true},
                           {"huge length", 0x7FFFFFFF, true},
                           {"element cut short", 1, false},
                           {"element of a kind that does not exist", 1, true, 16},
                           {"element of another kind that does not exist", 1, true, 0x7FFFFFFF}};
    for (const SCase& c : cases) {
        Buffer_Standard written(16, eBuffer_Grow, 1);
        WriteS32(written, VALUE_ARRAY);
        WriteS32(written, c.length);
        WriteS32(written, int32_t(c.elementKind));
        if (c.payload) {
            RValue d = RValue_MakeReal(1);
            written.Write(eBuffer_F64, &d);
        }
        // Exactly the bytes written, as a save file loads.
        Buffer_Standard record(written.m_usedSize, eBuffer_Fixed, 1);
        record.WriteBytes(written.m_pData, 1, written.m_usedSize);
        record.Seek(0, 0);
        RValue got;
        EXPECT_FALSE(RValue_Deserialise(&record, &got)) << c.what;
        // A failed read must leave undefined behind rather than a half-built array, as the caller
        // has no other sign of what it would need to release.
        EXPECT_EQ(RValue_Kind(got), VALUE_UNDEFINED) << c.what;
    }
    // Nesting deeper than any save needs stops instead of exhausting the native stack.
    Buffer_Standard deep(16, eBuffer_Grow, 1);
    // Every pass adds an array of length 1 whose single element is the next pass's array, so 5000
    // passes give 5000 levels in 40000 bytes, and the innermost element is missing.
    for (int i = 0; i < 5000; ++i) {
        WriteS32(deep, VALUE_ARRAY);
        WriteS32(deep, 1);
    }
    deep.Seek(0, 0);
    RValue got;
    EXPECT_FALSE(RValue_Deserialise(&deep, &got));
}

// An array that holds itself would be written for ever: the walk stops at the depth the
// reader takes with a script error.
TEST(ValueSerialise, ArrayHoldingItselfRaisesInsteadOfRecursing)
{
    Error_SetVariableTablesLoaded(true);
    RefDynamicArrayOfRValue* array = Array_Create();
    array->Resize(1);
    RValue self = RValue_MakeArray(array);
    // Closes the loop: element 0 now refers to the array it is stored in.
    RValue_Copy(array->Element(0), &self);
    Buffer_Standard buffer(16, eBuffer_Grow, 1);
    const std::string message = ErrorOf([&] { RValue_Serialise(&buffer, &self); });
    EXPECT_NE(message.find("nesting too deep"), std::string::npos) << message;
    // The loop has to be opened by hand before the array is collected. CollectArrays would follow
    // element 0 back to the same array for ever.
    RValue_SetUndefined(array->Element(0));
    RValue_Free(&self);
    array->Collect();
}
