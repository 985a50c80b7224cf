/*
 * Pins down what RValue promises: its 16-byte layout, which kinds hold a counted reference, and
 * what copying, overwriting and releasing do to payload, flags, kind and count. The counted cases
 * build a value, copy it onto an initialised destination, release both sides and read the count in
 * between. Lifetimes end differently by kind: a string record goes with its last release, an array
 * stays until Collect, and an owned pointer is deleted through the one value that carries
 * RVF_OWNED_PTR.
 */
#include "value/rvalue.h"

#include <gtest/gtest.h>

#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"

namespace {

// The value takes over the single reference RefString_Create returns, so the count is 1 and the
// caller has to release it.
RValue MakeString(const char* text)
{
    RValue v;
    v.str = RefString_Create(text);
    v.flags = 0;
    v.kind = VALUE_STRING;
    return v;
}

// Counts its own destruction in an int of the test, which must outlive the object.
class CDeleteCounter : public CInstanceBase
{
  public:
    explicit CDeleteCounter(int* deletes) : m_deletes(deletes) {}
    ~CDeleteCounter() override { ++*m_deletes; }
    int* m_deletes;
};

} // namespace

TEST(RValue, LayoutMatchesExtensionInterface)
{
    EXPECT_EQ(sizeof(RValue), 16u);
    EXPECT_EQ(offsetof(RValue, flags), 8u);
    EXPECT_EQ(offsetof(RValue, kind), 12u);
}

TEST(RValue, OwningMaskIgnoresHighKindBitsAndUnset)
{
    EXPECT_TRUE(RValue_Owns(VALUE_STRING));
    EXPECT_TRUE(RValue_Owns(VALUE_ARRAY));
    EXPECT_TRUE(RValue_Owns(VALUE_OBJECT));
    // Bits in the top byte do not change the kind, so the ownership test must mask them before it
    // looks at the kind.
    EXPECT_TRUE(RValue_Owns(0x7F000000u | VALUE_STRING));
    for (uint32_t k : {VALUE_REAL, VALUE_PTR, VALUE_UNDEFINED, VALUE_INT32, VALUE_INT64, VALUE_BOOL,
                       VALUE_REF, VALUE_UNSET})
        EXPECT_FALSE(RValue_Owns(k)) << "kind " << k;
    RValue high = RValue_MakeReal(1.0);
    high.kind |= 0xAB000000u;
    EXPECT_TRUE(RValue_IsReal(high));
    EXPECT_FALSE(RValue_IsUnset(high));
    high.kind = 0xAB000000u | VALUE_UNSET;
    EXPECT_TRUE(RValue_IsUnset(high));
}

TEST(RValue, CopyOfPlainKindsCopiesPayloadKindAndFlags)
{
    // The number 1 << 40 needs more than 32 bits, so a copy that moved half of the payload would
    // fail.
    RValue src = RValue_MakeInt64(int64_t(1) << 40);
    src.flags = RVF_DEFAULT;
    src.kind |= 0x12000000u;
    RValue dst = RValue_MakeUndefined();
    RValue_Copy(&dst, &src);
    EXPECT_EQ(dst.v64, int64_t(1) << 40);
    EXPECT_EQ(dst.flags, RVF_DEFAULT);
    EXPECT_EQ(dst.kind, src.kind);
}

TEST(RValue, StringCopyCountsAndReleaseClearsPayload)
{
    RValue a = MakeString("hello");
    // RValue_Copy releases what the destination held, so b must be a valid value first; a real
    // owns nothing.
    RValue b = RValue_MakeReal(0);
    RValue_Copy(&b, &a);
    EXPECT_EQ(a.str, b.str);
    EXPECT_EQ(a.str->m_refCount, 2);
    RValue_Free(&b);
    EXPECT_EQ(b.str, nullptr);
    EXPECT_EQ(b.kind, uint32_t(VALUE_STRING)); // release leaves the kind
    EXPECT_EQ(a.str->m_refCount, 1);
    RValue_SetUndefined(&a);
    EXPECT_EQ(a.kind, uint32_t(VALUE_UNDEFINED));
}

TEST(RValue, OverwriteReleasesTheOldStringAndSelfCopyKeepsIt)
{
    RValue a = MakeString("one");
    RValue keep = MakeString("two");
    RValue_Copy(&a, &keep); // "one" had count 1: freed now (ASan would flag a leak)
    EXPECT_STREQ(a.str->m_text, "two");
    // Both a and keep refer to "two", so the count is 2 before the self-copy and has to be 2 after
    // it.
    RValue_Copy(&a, &a);
    EXPECT_EQ(a.str->m_refCount, 2);
    RValue_Free(&a);
    RValue_Free(&keep);
}

TEST(RValue, NullStringCopiesAsNull)
{
    RValue a;
    a.str = nullptr;
    a.flags = 0;
    a.kind = VALUE_STRING;
    RValue b = RValue_MakeUndefined();
    // A string value may hold a null pointer, so the copy has no count to raise and the later
    // release none to lower.
    RValue_Copy(&b, &a);
    EXPECT_EQ(b.str, nullptr);
    RValue_Free(&b);
}

TEST(RValue, ArrayReleaseDropsCountButNeverFrees)
{
    auto* arr = new RefDynamicArrayOfRValue();
    RValue a = RValue_MakeArray(arr);
    EXPECT_EQ(arr->m_refCount, 1);
    RValue b = RValue_MakeUndefined();
    RValue_Copy(&b, &a);
    EXPECT_EQ(arr->m_refCount, 2);
    RValue_Free(&a);
    RValue_Free(&b);
    EXPECT_EQ(arr->m_refCount, 0);
    EXPECT_EQ(b.arr, arr); // payload stays
    arr->Resize(1);        // still alive and usable
    EXPECT_EQ(arr->m_length, 1);
    arr->Collect();
}

TEST(RValue, OwnedPointerIsDeletedOnceEvenAfterACopy)
{
    int deletes = 0;
    RValue owner;
    owner.ptr = static_cast<CInstanceBase*>(new CDeleteCounter(&deletes));
    owner.flags = RVF_OWNED_PTR;
    owner.kind = VALUE_PTR;
    RValue copy = RValue_MakeUndefined();
    RValue_Copy(&copy, &owner);
    // The copy loses the ownership flag, so releasing it leaves the object alone and only owner
    // deletes it.
    EXPECT_EQ(copy.flags & RVF_OWNED_PTR, 0u);
    RValue_Free(&copy);
    EXPECT_EQ(deletes, 0);
    RValue_Free(&owner);
    EXPECT_EQ(deletes, 1);
}

TEST(RValue, KindNames)
{
    struct SCase
    {
        RValue v;
        const char* name;
    };
    // The number 99 is no known kind, and like the unset value it has to give "unknown".
    RValue unknown = RValue_MakeUndefined();
    unknown.kind = 99;
    const SCase cases[] = {
        {RValue_MakeReal(1), "number"},        {RValue_MakeInt32(1), "int32"},
        {RValue_MakeInt64(1), "int64"},        {RValue_MakeBool(true), "bool"},
        {RValue_MakeUndefined(), "undefined"}, {RValue_MakeRef(3, kInstanceRefTag), "ref"},
        {RValue_MakeUnset(), "unknown"},       {unknown, "unknown"},
    };
    for (const SCase& c : cases)
        EXPECT_STREQ(RValue_KindName(c.v), c.name);

    auto* method = new CScriptRef();
    auto* plain = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // Both values are of the object kind, so the name has to come from the object itself.
    EXPECT_STREQ(RValue_KindName(RValue_MakeObject(method)), "method");
    EXPECT_STREQ(RValue_KindName(RValue_MakeObject(plain)), "struct");
    method->Collect();
    plain->Collect();
    KVObject_FreePools();
}
