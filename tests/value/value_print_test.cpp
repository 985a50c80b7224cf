/*
 * Turns script values into text through RValue_PrintToBuffer and compares it with exact strings,
 * from plain numbers to arrays and structs that contain themselves or are nested too deep. Print
 * hands the printer an empty buffer and returns what was written, while the last test passes a
 * buffer of its own to see it appended to and enlarged. The printer keeps state about the
 * containers it is inside, so several tests print again after a finished array or a raised error.
 * Values are freed first and their arrays and structs collected afterwards, since freeing a value
 * does not destroy the container it refers to.
 */
#include "value/value_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/object_calls.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/vm_error.h"

namespace {

// Owns the memory the printer allocates, so that it is freed even when an error leaves Print by
// exception, as it does in the nesting and unset tests.
struct SBuffer
{
    ~SBuffer() { MemoryManager::Free(buffer); }
    char* buffer = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
};

std::string Print(const RValue& v)
{
    SBuffer b;
    // The printer updates these three in place. They start as null, null and 0, and the next line
    // already reads through the cursor.
    RValue_PrintToBuffer(b.buffer, b.cursor, b.capacity, &v);
    // The cursor rests on the terminator, not past it, so a later print can overwrite that byte
    // and continue the text. It also makes cursor minus buffer the text length, which is 0 for a
    // value that prints nothing.
    EXPECT_EQ(*b.cursor, '\0');
    return std::string(b.buffer, size_t(b.cursor - b.buffer));
}

// The string's reference goes to the returned value, so the receiver must call RValue_Free or pass
// it to SetElement, which does that.
RValue MakeString(const char* text)
{
    RValue v;
    v.str = RefString_Create(text);
    v.flags = 0;
    v.kind = VALUE_STRING;
    return v;
}

// Consumes v: the element gets a copy and the caller's value is freed, so a temporary such as
// MakeString("hi") can be passed straight in. The array must have been resized to include index i
// before.
void SetElement(RefDynamicArrayOfRValue* arr, int32_t i, RValue v)
{
    RValue_Copy(arr->Element(i), &v);
    RValue_Free(&v);
}

// toString that answers "<me>" and the nested text of its own self.
void F_SelfToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // Prints the struct again while its own print is still under way. The inner call returns the
    // quoted recursion warning, which ends up between "<me " and ">". Without that guard the
    // printer and this method would call one another until the stack ran out.
    std::string text = "<me " + Print(RValue_MakeObject(reinterpret_cast<KVObjectBase*>(self))) + ">";
    result = MakeString(text.c_str());
}

} // namespace

TEST(ValuePrint, Scalars)
{
    struct SCase
    {
        RValue v;
        const char* want;
    };
    RValue nullPtr;
    nullPtr.ptr = nullptr;
    nullPtr.flags = 0;
    nullPtr.kind = VALUE_PTR;
    // A bool keeps its truth in the real field, so other numbers can be stored there. Both NaN and
    // 2.0 must print as 1, not as the stored number.
    RValue nanBool = RValue_MakeBool(true);
    nanBool.real = std::nan("");
    RValue twoBool = RValue_MakeBool(true);
    twoBool.real = 2.0;
    // This kind gives empty text rather than an error.
    RValue vec3 = RValue_MakeUndefined();
    vec3.kind = VALUE_VEC3;
    // Whole reals print without decimals and others with two, so 2.5 gives 2.50. Rounding keeps
    // the sign, which makes -0.001 come out as -0.00, yet -0.0 itself prints as 0. A whole number
    // as large as 1e20 still gets the two decimals.
    const SCase cases[] = {
        {RValue_MakeReal(2.0), "2"},
        {RValue_MakeReal(2.5), "2.50"},
        {RValue_MakeReal(-0.001), "-0.00"},
        {RValue_MakeReal(-0.0), "0"},
        {RValue_MakeReal(1.0 / 3.0), "0.33"},
        {RValue_MakeReal(1e20), "100000000000000000000.00"},
        {RValue_MakeReal(std::nan("")), "NaN"},
        {RValue_MakeReal(-std::numeric_limits<double>::infinity()), "-inf"},
        {RValue_MakeReal(std::numeric_limits<double>::infinity()), "inf"},
        {RValue_MakeBool(true), "1"},
        {RValue_MakeBool(false), "0"},
        {twoBool, "1"},
        {nanBool, "1"},
        {RValue_MakeInt32(-7), "-7"},
        {RValue_MakeInt64(int64_t(1) << 40), "1099511627776"},
        {RValue_MakeUndefined(), "undefined"},
        {nullPtr, "null"},
        {RValue_MakeRef(12, kInstanceRefTag), "ref 12"},
        {vec3, ""},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Print(c.v), c.want) << "want " << c.want;
}

TEST(ValuePrint, StringsAreQuotedOnlyInsideArrays)
{
    RValue s = MakeString("hi");
    EXPECT_EQ(Print(s), "hi");
    auto* arr = new RefDynamicArrayOfRValue();
    RValue a = RValue_MakeArray(arr);
    arr->Resize(2);
    SetElement(arr, 0, MakeString("hi"));
    SetElement(arr, 1, RValue_MakeReal(1.5));
    EXPECT_EQ(Print(a), "[ \"hi\",1.50 ]");
    EXPECT_EQ(Print(s), "hi"); // the open-level count came back to zero
    RValue_Free(&s);
    // Frees the value but leaves the array alive, so arr can still be used for the Collect call
    // below.
    RValue_Free(&a);
    arr->Collect();
}

TEST(ValuePrint, NestedAndRecursiveArrays)
{
    auto* outer = new RefDynamicArrayOfRValue();
    auto* inner = new RefDynamicArrayOfRValue();
    RValue o = RValue_MakeArray(outer);
    outer->Resize(2);
    inner->Resize(2);
    SetElement(outer, 0, RValue_MakeReal(1));
    SetElement(outer, 1, RValue_MakeArray(inner));
    // inner is filled after it was stored in outer and still prints as [ 2,3 ], because the
    // element refers to the same array and is not a snapshot of it.
    SetElement(inner, 0, RValue_MakeReal(2));
    SetElement(inner, 1, RValue_MakeReal(3));
    EXPECT_EQ(Print(o), "[ 1,[ 2,3 ] ]");

    SetElement(inner, 1, RValue_MakeArray(outer)); // outer now contains itself
    // outer is still being printed when it turns up inside inner, so the quoted warning takes its
    // place and the walk ends there. The elements before it, 1 and 2, are printed as usual.
    EXPECT_EQ(Print(o), "[ 1,[ 2,\"Warning: recursive array found\" ] ]");
    RValue_Free(&o);
    RValue_SetUndefined(inner->Element(1)); // arrays die one at a time here: break the cycle
    outer->Collect();
    inner->Collect();
}

TEST(ValuePrint, StructsPrintTheirToStringAndGuardRecursion)
{
    auto* toString = new CScriptRef();
    toString->m_builtin = F_SelfToString;
    KVObjectBase* obj = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    KVObjectBase* bare = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    obj->AddObject("toString", toString, RVF_DEFAULT);
    // The printer calls the struct's toString with the struct as self. The bare struct has no such
    // member and prints as empty text, and an object value with a null pointer prints as null.
    EXPECT_EQ(Print(RValue_MakeObject(obj)), "<me \"Warning: recursive struct found\">");
    EXPECT_EQ(Print(RValue_MakeObject(bare)), "");
    EXPECT_EQ(Print(RValue_MakeObject(nullptr)), "null");
    obj->Collect();
    bare->Collect();
    toString->Collect();
    KVObject_FreePools();
}

// Nesting a game can build in a loop: arrays of arrays, and structs printed through the
// shared "toString", which prints each member in turn. Up to the limit the text comes out;
// one level more raises, and the printer is usable afterwards.
TEST(ValuePrint, NestingBeyondTheLimitRaises)
{
    // Builds from the inside out: with 2 levels, 1 becomes [ 1 ] and then [ [ 1 ] ]. SetElement
    // consumes the old v, so v can be overwritten in the next line without a leak.
    auto nestArrays = [](int levels) {
        RValue v = RValue_MakeReal(1);
        for (int i = 0; i < levels; ++i) {
            auto* arr = new RefDynamicArrayOfRValue();
            arr->Resize(1);
            SetElement(arr, 0, v);
            v = RValue_MakeArray(arr);
        }
        return v;
    };
    auto nestStructs = [](int levels) {
        RValue v = RValue_MakeReal(1);
        for (int i = 0; i < levels; ++i) {
            RValue outer = RValue_MakeUndefined();
            JS_NewObject(&outer);
            outer.obj->AddRValue("next", &v, RVF_DEFAULT);
            // The member has been added to outer, so this pass gives up its own v. The next line
            // moves outer into v without a free, and the returned value ends up holding the
            // outermost struct.
            RValue_Free(&v);
            v = outer;
        }
        return v;
    };
    // The unary plus turns both lambdas into plain function pointers. Two lambdas have different
    // types, and the list would not compile without it.
    for (auto nest : {+nestArrays, +nestStructs}) {
        RValue fits = nest(kMaxValueNesting);
        // Looks just for the innermost 1, since the text around it differs between arrays and
        // structs. Finding it shows that the walk reached the bottom.
        EXPECT_NE(Print(fits).find("1"), std::string::npos);
        RValue deeper = nest(kMaxValueNesting + 1);
        try {
            Print(deeper);
            ADD_FAILURE() << "no error raised";
        } catch (const KVVXLException& e) {
            EXPECT_NE(std::string(e.Message()).find("Nesting too deep to print"), std::string::npos)
                << e.Message();
        }
        EXPECT_EQ(Print(RValue_MakeReal(2)), "2");
        RValue_Free(&fits);
        RValue_Free(&deeper);
    }
    // The two builders keep no pointers to the containers they make, so these are freed together
    // here instead of by name.
    GC_FreeAll();
}

TEST(ValuePrint, UnsetRaisesAndLeavesThePrinterUsable)
{
    auto* arr = new RefDynamicArrayOfRValue();
    RValue a = RValue_MakeArray(arr);
    arr->Resize(1);
    SetElement(arr, 0, RValue_MakeUnset());
    try {
        // The error comes up at element 0, when the array is already marked as being printed, so
        // that mark has to be undone on the way out.
        Print(a);
        ADD_FAILURE() << "no error raised";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "STRING argument is unset");
    }
    SetElement(arr, 0, RValue_MakeReal(4));
    EXPECT_EQ(Print(a), "[ 4 ]"); // not mistaken for a recursion after the error
    RValue_Free(&a);
    arr->Collect();
}

TEST(ValuePrint, AppendsAndGrowsACallersBuffer)
{
    // Far too small for the 25 characters of the first text, so the first call must already
    // enlarge the buffer.
    int capacity = 4;
    char* buffer = static_cast<char*>(MemoryManager::Alloc(size_t(capacity), __FILE__, __LINE__, true));
    char* cursor = buffer;
    RValue s = MakeString("a fairly long run of text");
    RValue_PrintToBuffer(buffer, cursor, capacity, &s);
    RValue n = RValue_MakeReal(5);
    RValue_PrintToBuffer(buffer, cursor, capacity, &n);
    EXPECT_STREQ(buffer, "a fairly long run of text5");
    // The two texts take 25 + 1 characters plus the terminator, 27 bytes in all, and the capacity
    // must have grown past that with room to spare.
    EXPECT_GT(capacity, 28);
    RValue_Free(&s);
    // Frees the pointer as the printer left it, which may be another block than the one allocated
    // above.
    MemoryManager::Free(buffer);
}
