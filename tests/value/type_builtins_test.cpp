// Type tests, conversions and the registration of the math group.
#include "value/type_builtins.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_fixture.h"
#include "value/object.h"
#include "vm/variable_access.h"

namespace {

class TypeTest : public BuiltinTest
{
  protected:
    void TearDown() override
    {
        // The function table outlives a test, so the rows registered here are removed before the
        // base fixture finishes.
        Function_FreeTable();
        BuiltinTest::TearDown();
    }
    // A null className is allowed and gives the nameless struct needed for the "<unknown>" and
    // "global" answers of instanceof.
    RValue NewStruct(const char* className)
    {
        RValue v = RValue_MakeUndefined();
        Struct_Create(&v);
        v.obj->m_className = className;
        return Keep(v);
    }
};

} // namespace

TEST_F(TypeTest, KindTests)
{
    RValue s = NewStruct("Object");
    RValue m = RValue_MakeUndefined();
    ScriptRef_Create(&m);
    Keep(m);
    struct SCase
    {
        BuiltinHandler f;
        RValue in;
        double want;
        const char* what;
    };
    // is_real looks at the exact kind, so an int64 fails; is_numeric also takes a bool, but not a
    // string that looks like a number. A method counts as a struct too, and only is_method
    // separates the two. is_infinity answers 0 for text that is no number instead of raising an
    // error.
    const SCase cases[] = {
        {F_IsReal, Real(5), 1, "is_real(5)"},
        {F_IsReal, RValue_MakeInt64(5), 0, "is_real(int64)"},
        {F_IsNumeric, RValue_MakeBool(true), 1, "is_numeric(true)"},
        {F_IsNumeric, Str("5"), 0, "is_numeric(\"5\")"},
        {F_IsStruct, m, 1, "is_struct(method)"},
        {F_IsStruct, s, 1, "is_struct(struct)"},
        {F_IsMethod, s, 0, "is_method(struct)"},
        {F_IsMethod, m, 1, "is_method(method)"},
        {F_IsUndefined, RValue_MakeUndefined(), 1, "is_undefined"},
        {F_IsInfinity, Str("abc"), 0, "is_infinity(\"abc\")"},
        {F_IsInfinity, Real(-INFINITY), 1, "is_infinity(-inf)"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Num(Call(c.f, {c.in})), c.want) << c.what;
}

// The quick form of is_undefined answers as the handler for plain values (the kind word
// whole), and leaves other argument counts to it.
TEST_F(TypeTest, QuickIsUndefinedAnswersAsTheHandler)
{
    // The added top bit changes the raw word but not the masked kind. If the quick form and the
    // handler read the word differently, this value would show it.
    RValue marked = RValue_MakeUndefined();
    marked.kind |= 0x80000000u;
    for (const RValue& v : {RValue_MakeUndefined(), marked, Real(0), RValue_MakeBool(false),
                            RValue_MakeInt32(0), RValue_MakeInt64(0)}) {
        RValue quick = RValue_MakeUndefined();
        ASSERT_TRUE(Q_IsUndefined(quick, 1, &v));
        RValue handler = Call(F_IsUndefined, {v});
        // Kind and number are both compared, because a result of another kind could still carry
        // the same number.
        EXPECT_EQ(quick.kind, handler.kind) << std::hex << v.kind;
        EXPECT_EQ(quick.real, handler.real) << std::hex << v.kind;
    }
    RValue two[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
    RValue result = RValue_MakeUndefined();
    EXPECT_FALSE(Q_IsUndefined(result, 2, two));
    EXPECT_FALSE(Q_IsUndefined(result, 0, two));
}

TEST_F(TypeTest, MatrixNeedsSixteenNumbers)
{
    // Builds an array of n numbers. Index 3 is an int32, so that a matrix is not required to hold
    // reals alone, and on request index 5 becomes a string. Only 16 elements that are all numbers
    // pass.
    auto matrix = [&](int n, bool oneString) {
        auto* array = new RefDynamicArrayOfRValue();
        array->Resize(n);
        for (int i = 0; i < n; ++i)
            *array->Element(i) = i == 3 ? RValue_MakeInt32(1) : RValue_MakeReal(i);
        if (oneString) RValue_SetString(array->Element(5), "x");
        return Keep(RValue_MakeArray(array));
    };
    EXPECT_EQ(Num(Call(F_IsMatrix, {matrix(16, false)})), 1);
    EXPECT_EQ(Num(Call(F_IsMatrix, {matrix(16, true)})), 0);
    EXPECT_EQ(Num(Call(F_IsMatrix, {matrix(15, false)})), 0);
}

TEST_F(TypeTest, NaNTestsNeverRaise)
{
    struct SCase
    {
        RValue in;
        bool want;
    };
    // Whatever cannot be turned into a number counts as NaN, including the empty string, undefined
    // and an array; "12" converts and does not.
    const SCase cases[] = {
        {Str("abc"), true}, {Str("12"), false}, {Str(""), true}, {RValue_MakeUndefined(), true},
        {Real(NAN), true},  {Real(1), false},   {Arr({}), true}};
    for (const SCase& c : cases) {
        RValue r = Call(F_IsNaN, {c.in});
        EXPECT_EQ(RValue_Kind(r), uint32_t(VALUE_BOOL));
        // The answer is of the bool kind, yet its payload is read through real, where a bool keeps
        // its number.
        EXPECT_EQ(r.real != 0, c.want) << RValue_KindName(c.in);
    }
    // If the flag stayed set, errors raised by later calls could go unnoticed.
    EXPECT_FALSE(g_ErrorsSuppressed) << "the quiet mode ends with the call";
}

TEST_F(TypeTest, TypeofAndInstanceof)
{
    EXPECT_EQ(Text(Call(F_Typeof, {Real(1)})), "number");
    EXPECT_EQ(Text(Call(F_Typeof, {Str("x")})), "string");
    EXPECT_EQ(ErrorOf(F_Typeof, {RValue_MakeUnset()}), "typeof : argument is unset");
    // A class name beginning with ___struct___ is reported as plain "struct" whatever number
    // follows, and the vxl_Script_ prefix is cut off, so vxl_Script_Point becomes "Point".
    EXPECT_EQ(Text(Call(F_Instanceof, {NewStruct("___struct___12")})), "struct");
    EXPECT_EQ(Text(Call(F_Instanceof, {NewStruct("vxl_Script_Point")})), "Point");
    EXPECT_EQ(Text(Call(F_Instanceof, {NewStruct("Vector")})), "Vector");
    RValue nameless = NewStruct(nullptr);
    EXPECT_EQ(Text(Call(F_Instanceof, {nameless})), "<unknown>");
    // The same struct now answers "global", so this is decided by which object it is and not by a
    // class name.
    Variable_SetGlobalObject(nameless.obj);
    EXPECT_EQ(Text(Call(F_Instanceof, {nameless})), "global");
    // The global object is shared state and must not keep pointing at a struct of this test.
    Variable_SetGlobalObject(nullptr);
    RValue m = RValue_MakeUndefined();
    ScriptRef_Create(&m);
    // A method gives "function" here, although RValue_KindName calls it "method".
    EXPECT_EQ(Text(Call(F_Instanceof, {Keep(m)})), "function");
    // A value that is no object gives undefined without an error; a second argument does raise
    // one.
    EXPECT_TRUE(IsUndefined(Call(F_Instanceof, {Real(1)})));
    EXPECT_EQ(ErrorOf(F_Instanceof, {Real(1), Real(2)}), "too many arguments to instanceof");
}

TEST_F(TypeTest, Conversions)
{
    RValue two = Call(F_Real, {Real(2)});
    // The number alone would not show which kind came back, so each conversion has its kind
    // checked as well.
    EXPECT_EQ(RValue_Kind(two), uint32_t(VALUE_REAL));
    EXPECT_EQ(two.real, 2);
    EXPECT_EQ(Num(Call(F_Real, {Str("2.5")})), 2.5);
    RValue b = Call(F_Bool, {Real(0.7)});
    EXPECT_EQ(RValue_Kind(b), uint32_t(VALUE_BOOL));
    // The fraction is cut off rather than rounded: 7.9 becomes 7, not 8.
    RValue i = Call(F_Int64, {Real(7.9)});
    EXPECT_EQ(RValue_Kind(i), uint32_t(VALUE_INT64));
    EXPECT_EQ(i.v64, 7);
    EXPECT_EQ(RValue_Kind(Call(F_Ptr, {Real(16)})), uint32_t(VALUE_PTR));
    EXPECT_TRUE(IsUndefined(Call(F_KvAsm, {Str("push.v self.x")})));
}

TEST_F(TypeTest, RegistrationOrderAndSharedHandlers)
{
    // Ids follow the order of registration, so the table has to be empty for the group to begin at
    // row 0.
    Function_FreeTable();
    Math_RegisterBuiltins();
    // This has to stop the test when it fails, because the rows below are fetched by ids up to
    // 150.
    ASSERT_EQ(Function_Count(), 151);
    struct SRow
    {
        int32_t id;
        const char* name;
        int32_t argc;
    };
    // Sampled rows from the start to the end of the group; a name added or removed in between
    // shifts the ids after it. An argc of -1 stands for a variable number of arguments, as with
    // "string", which takes a format and its values.
    const SRow rows[] = {{0, "is_bool", 1},
                         {13, "kvAsm", 1},
                         {22, "array_length", 1},
                         {43, "@@array_set_owner@@", 1},
                         {44, "random", 1},
                         {87, "clamp", 3},
                         {89, "real", 1},
                         {91, "string", -1},
                         {97, "ord", 1},
                         {133, "string_foreach", -1},
                         {147, "angle_difference", 1},
                         {150, "weak_ref_any_alive", -1}};
    for (const SRow& r : rows) {
        const BuiltinFunction* row = Function_GetRow(r.id);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, r.name) << r.id;
        EXPECT_EQ(row->argc, r.argc) << r.name;
    }
    // Finds a handler by way of its name, so that two spellings can be compared without knowing
    // their ids.
    auto handlerOf = [](const char* name) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        return Function_GetRow(id)->handler;
    };
    // Alternative spellings have rows of their own but must lead to the same handler.
    EXPECT_EQ(handlerOf("array_length"), handlerOf("array_length_1d"));
    EXPECT_EQ(handlerOf("randomize"), handlerOf("randomise"));
    EXPECT_EQ(handlerOf("dot_product_3d_normalised"), handlerOf("dot_product_3d_normalized"));
    // Two names that must differ show that the equalities above do not hold for just any pair.
    EXPECT_NE(handlerOf("min"), handlerOf("max"));
}

TEST_F(TypeTest, EveryNameOfTheGroupInItsPlace)
{
    Function_FreeTable();
    Math_RegisterBuiltins();
    // The pieces join into one text, so each line but the last needs its closing space; without it
    // two names would fuse and the count would be 150.
    std::istringstream order(
        "is_bool is_real is_numeric is_string is_array is_undefined is_int32 is_int64 is_ptr is_vec3 "
        "is_vec4 is_matrix is_struct kvAsm method method_get_index method_get_self is_method is_nan "
        "is_infinity typeof instanceof array_length array_length_1d array_length_2d array_height_2d "
        "array_get array_set array_set_pre array_set_post array_get_2D array_set_2D array_set_2D_pre "
        "array_set_2D_post array_equals array_create array_copy array_resize array_push array_pop "
        "array_insert array_delete array_sort @@array_set_owner@@ random random_range irandom "
        "irandom_range random_set_seed random_get_seed randomize randomise abs round floor ceil sign "
        "frac sqrt sqr exp ln log2 log10 sin cos tan arcsin arccos arctan arctan2 dsin dcos dtan darcsin "
        "darccos darctan darctan2 degtorad radtodeg power logn min max mean median choose clamp lerp "
        "real bool string int64 ptr string_format chr ansi_char ord string_length string_pos "
        "string_pos_ext string_last_pos string_last_pos_ext string_copy string_char_at string_ord_at "
        "string_byte_length string_byte_at string_set_byte_at string_delete string_insert string_lower "
        "string_upper string_repeat string_letters string_digits string_lettersdigits string_replace "
        "string_replace_all string_count string_hash_to_newline string_ext string_trim_start "
        "string_trim_end string_trim string_starts_with string_ends_with string_split string_split_ext "
        "string_join string_join_ext string_concat string_concat_ext string_foreach point_distance "
        "point_direction lengthdir_x lengthdir_y point_distance_3d dot_product dot_product_normalised "
        "dot_product_normalized dot_product_3d dot_product_3d_normalised dot_product_3d_normalized "
        "math_set_epsilon math_get_epsilon angle_difference weak_ref_create weak_ref_alive "
        "weak_ref_any_alive");
    // Splits the text at white space. With parentheses instead of braces, this statement would be
    // parsed as the declaration of a function.
    std::vector<std::string> names{std::istream_iterator<std::string>(order),
                                   std::istream_iterator<std::string>()};
    // Both counts have to match before the loop, which uses each row number as an index into
    // names.
    ASSERT_EQ(names.size(), 151u);
    ASSERT_EQ(Function_Count(), 151);
    for (int32_t id = 0; id < Function_Count(); ++id)
        EXPECT_EQ(Function_GetRow(id)->name, names[size_t(id)]) << "row " << id;
}
