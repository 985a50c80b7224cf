// type_builtins.cpp: see type_builtins.h. The simple tests compare the whole kind word (a
// value with high kind bits set is none of them); the others mask it to the low 24 bits.
#include "value/type_builtins.h"

#include <cmath>
#include <cstring>
#include <string>

#include "value/array_builtins.h"
#include "value/math_builtins.h"
#include "value/method_builtins.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/string_builtins.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/variable_access.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Answers what kind of value a script holds, converts values between kinds, and enters the
// built-in functions in the function table under their script names. Most tests look at the kind
// of argument 0 and write a real 1 or 0 through SetTest, while SetBool writes a true boolean
// value. Tests that need a number go through QuietReal, which keeps a failed conversion from being
// reported. Math_RegisterBuiltins ties it together: it adds these functions along with the string,
// array, math and method ones implemented elsewhere.
void SetTest(RValue& result, bool test)
{
    RValue_SetReal(&result, test ? 1.0 : 0.0);
}

// Gives a value of boolean kind, unlike SetTest, whose answer is a real. The old result is
// released first, since the assignment overwrites it.
void SetBool(RValue& result, bool b)
{
    RValue_Free(&result);
    result = RValue_MakeBool(b);
}

// Reads argument 0 as a real with the error reporter quiet: an error only marks that it
// happened and the reader yields 0. The reporter's state is restored however the read ends.
class SQuietErrors
{
  public:
    // Both flags are saved before suppression is switched on. Restoring the saved values, not
    // plain false, lets a quiet read happen inside another one without ending the outer one's
    // silence.
    SQuietErrors() : m_suppressed(g_ErrorsSuppressed), m_raised(g_ErrorRaised) { g_ErrorsSuppressed = true; }
    ~SQuietErrors()
    {
        g_ErrorsSuppressed = m_suppressed;
        // An error raised during the quiet read is forgotten here, while one raised before it
        // stays marked.
        g_ErrorRaised = m_raised;
    }
    // Copying is ruled out because each copy's destructor would write the saved flags back again,
    // possibly at a later time.
    SQuietErrors(const SQuietErrors&) = delete;
    SQuietErrors& operator=(const SQuietErrors&) = delete;

  private:
    bool m_suppressed;
    bool m_raised;
};

double QuietReal(RValue* args)
{
    SQuietErrors quiet;
    // The value is computed before `quiet` is destroyed, so the whole read runs with errors
    // suppressed.
    return KVGetReal(args, 0);
}

// Accepts an array of exactly 16 numbers. Booleans don't count as numbers here, although
// F_IsNumeric accepts them, and one element of another kind rejects the array.
bool IsMatrixArray(const RValue& v)
{
    if (RValue_Kind(v) != VALUE_ARRAY || v.arr == nullptr || v.arr->m_length != 16) return false;
    for (int32_t i = 0; i < 16; ++i) {
        uint32_t kind = RValue_Kind(*v.arr->Element(i));
        if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64) return false;
    }
    return true;
}

const char* StructClassName(const KVObjectBase* obj)
{
    const char* name = obj->m_className;
    // An object without a class name is either the global object, recognised by its address, or
    // has no better name to offer.
    if (name == nullptr) return obj == Variable_GetGlobalObject() ? "global" : "<unknown>";
    // The prefix has 10 characters and one more is skipped after it, so "vxl_Script_Foo" becomes
    // "Foo". The length test keeps a name that is just the prefix from being read beyond its
    // terminator; it gives "".
    if (std::strncmp(name, "vxl_Script", 10) == 0) name = std::strlen(name) >= 11 ? name + 11 : "";
    // Must follow the prefix removal: "vxl_Script____struct___12" is first cut to "___struct___12"
    // and only then recognised as "struct".
    if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
    return name;
}

} // namespace

void F_IsBool(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTest(result, args[0].kind == VALUE_BOOL);
}

void F_IsReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // True for the real kind alone. A value held as a 32-bit or 64-bit integer is not real here,
    // but F_IsNumeric accepts it.
    SetTest(result, args[0].kind == VALUE_REAL);
}

void F_IsNumeric(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Masks the kind, so high bits don't hide a number. Booleans and references count as numeric,
    // while a string of digits does not.
    uint32_t kind = RValue_Kind(args[0]);
    SetTest(result, kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
                        kind == VALUE_REF);
}

void F_IsString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTest(result, args[0].kind == VALUE_STRING);
}

void F_IsArray(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTest(result, args[0].kind == VALUE_ARRAY);
}

void F_IsUndefined(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTest(result, args[0].kind == VALUE_UNDEFINED);
}

// A walk's end test runs once a step: it has a quick form.
bool Q_IsUndefined(RValue& result, int argc, const RValue* args)
{
    // Returns false without touching the result when the argument count is not 1. For one argument
    // the test has to stay the same as in F_IsUndefined, or the two forms would disagree.
    if (argc != 1) return false;
    SetTest(result, args[0].kind == VALUE_UNDEFINED);
    return true;
}

void F_IsInt32(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTest(result, args[0].kind == VALUE_INT32);
}

void F_IsInt64(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTest(result, args[0].kind == VALUE_INT64);
}

void F_IsPtr(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTest(result, args[0].kind == VALUE_PTR);
}

void F_IsVec3(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTest(result, args[0].kind == VALUE_VEC3);
}

void F_IsVec4(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetTest(result, args[0].kind == VALUE_VEC4);
}

void F_IsMatrix(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Two forms count as a matrix: the 4x4 vector kind, and an ordinary array of 16 numbers.
    SetTest(result, RValue_Kind(args[0]) == VALUE_VEC44 || IsMatrixArray(args[0]));
}

void F_IsStruct(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const RValue& v = args[0];
    // Any object other than an instance passes, so methods, accessors and weak references count as
    // structs too.
    SetTest(result, v.kind == VALUE_OBJECT && v.obj && v.obj->m_objectKind != OBJECT_KIND_INSTANCE);
}

void F_IsMethod(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The kind test comes first because `obj` is meaningful only when the value holds an object.
    SetTest(result, args[0].kind == VALUE_OBJECT && Method_IsCallable(args[0].obj));
}

void F_IsNaN(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const RValue& v = args[0];
    bool nan;
    switch (RValue_Kind(v)) {
    case VALUE_STRING: {
        const char* text = v.str ? v.str->m_text : nullptr;
        double d;
        // A string counts as a number if it parses, and the parsed value itself is not looked at.
        // "1.5" gives false, while "abc" and the empty string give true.
        nan = text == nullptr || *text == '\0' || !String_TryParseReal(text, &d);
        break;
    }
    case VALUE_ARRAY:
    case VALUE_UNDEFINED:
    case VALUE_OBJECT:
        // These kinds are answered without a conversion: none of them is a number.
        nan = true;
        break;
    default:
        // If the conversion fails, the reader yields 0, so such a value is reported as not NaN.
        nan = std::isnan(QuietReal(args));
    }
    // Writes a boolean, where the other tests in this group write a real.
    SetBool(result, nan);
}

void F_IsInfinity(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Has no cases by kind as F_IsNaN does: the argument is read as a real whatever it holds, and
    // a failed read yields 0, which is not infinite.
    SetTest(result, std::isinf(QuietReal(args)));
}

void F_Typeof(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // An unset value has no kind to name, so it is an error, and the result is not written.
    if (RValue_IsUnset(args[0])) {
        KVError("typeof : argument is unset");
        return;
    }
    RValue_SetString(&result, RValue_KindName(args[0]));
}

void F_Instanceof(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        KVError("too many arguments to instanceof");
        return;
    }
    const RValue& v = args[0];
    // A value that is not an object is no error. The function returns and leaves the result as it
    // was on entry, as it does for an object kind not listed below.
    if (RValue_Kind(v) != VALUE_OBJECT || v.obj == nullptr) return;
    const char* name = nullptr;
    switch (v.obj->m_objectKind) {
    case OBJECT_KIND_STRUCT:
        // Only plain structs are named after their class; the other kinds get a fixed word.
        name = StructClassName(v.obj);
        break;
    case OBJECT_KIND_INSTANCE:
        name = "instance";
        break;
    case OBJECT_KIND_ACCESSOR:
        name = "accessor";
        break;
    case OBJECT_KIND_METHOD:
        name = "function";
        break;
    case OBJECT_KIND_WEAKREF:
        name = "weakref";
        break;
    default:
        return;
    }
    RValue_SetString(&result, name);
}

void F_Real(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A value that is already real is copied as it stands, and the rest go through the conversion.
    if (RValue_IsReal(args[0]))
        RValue_Copy(&result, &args[0]);
    else
        RValue_SetReal(&result, RValue_ToReal(&args[0]));
}

void F_Bool(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetBool(result, RValue_ToBool(&args[0]));
}

void F_Int64(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Converted before the old result is freed, so the result is not touched until the new value
    // is ready.
    int64_t i = RValue_ToInt64(&args[0]);
    RValue_Free(&result);
    result = RValue_MakeInt64(i);
}

void F_Ptr(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int64_t p = RValue_ToPtr(&args[0]);
    RValue_Free(&result);
    // The value is built field by field: the 64-bit payload, cleared flags, then the kind that
    // tells readers how to take the payload.
    result.v64 = p;
    result.flags = 0;
    result.kind = VALUE_PTR;
}

void F_KvAsm(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Read and dropped: the built-in exists so that games calling it keep running.
    std::string text = KVGetString(args, 0);
}

// Each entry gives the script name, the function and its argument count. The count matters because
// functions such as F_StringCopy index `args` without looking at `argc`, so it must cover the
// highest index they read. Functions added with -1, such as F_StringJoin, work from `argc`
// instead. The names are what scripts call, so renaming one breaks the scripts that use it.
void Math_RegisterBuiltins()
{
    Function_Add("is_bool", F_IsBool, 1);
    Function_Add("is_real", F_IsReal, 1);
    Function_Add("is_numeric", F_IsNumeric, 1);
    Function_Add("is_string", F_IsString, 1);
    Function_Add("is_array", F_IsArray, 1);
    // Added with both forms, the full function and the quick one, which must give the same answer.
    Function_AddQuick("is_undefined", F_IsUndefined, Q_IsUndefined, 1);
    Function_Add("is_int32", F_IsInt32, 1);
    Function_Add("is_int64", F_IsInt64, 1);
    Function_Add("is_ptr", F_IsPtr, 1);
    Function_Add("is_vec3", F_IsVec3, 1);
    Function_Add("is_vec4", F_IsVec4, 1);
    Function_Add("is_matrix", F_IsMatrix, 1);
    Function_Add("is_struct", F_IsStruct, 1);
    Function_Add("kvAsm", F_KvAsm, 1);
    Function_Add("method", F_Method, 2);
    Function_Add("method_get_index", F_MethodGetIndex, 1);
    Function_Add("method_get_self", F_MethodGetSelf, 1);
    Function_Add("is_method", F_IsMethod, 1);
    Function_Add("is_nan", F_IsNaN, 1);
    Function_Add("is_infinity", F_IsInfinity, 1);
    Function_Add("typeof", F_Typeof, 1);
    Function_Add("instanceof", F_Instanceof, 1);
    Function_Add("array_length", F_ArrayLength, 1);
    // Shares its function with array_length, so a change there affects both names. The two
    // spellings of randomize and of the normalised dot products are paired in the same way.
    Function_Add("array_length_1d", F_ArrayLength, 1);
    Function_Add("array_length_2d", F_ArrayLength2D, 2);
    Function_Add("array_height_2d", F_ArrayHeight2D, 1);
    Function_Add("array_get", F_ArrayGet, 2);
    Function_Add("array_set", F_ArraySet, 3);
    Function_Add("array_set_pre", F_ArraySetPre, 3);
    Function_Add("array_set_post", F_ArraySetPost, 3);
    Function_Add("array_get_2D", F_ArrayGet2D, 2);
    Function_Add("array_set_2D", F_ArraySet2D, 3);
    Function_Add("array_set_2D_pre", F_ArraySet2DPre, 3);
    Function_Add("array_set_2D_post", F_ArraySet2DPost, 3);
    Function_Add("array_equals", F_ArrayEquals, 2);
    Function_Add("array_create", F_ArrayCreate, -1);
    Function_Add("array_copy", F_ArrayCopy, 5);
    Function_Add("array_resize", F_ArrayResize, 2);
    Function_Add("array_push", F_ArrayPush, -1);
    Function_Add("array_pop", F_ArrayPop, 1);
    Function_Add("array_insert", F_ArrayInsert, -1);
    Function_Add("array_delete", F_ArrayDelete, 3);
    Function_Add("array_sort", F_ArraySort, 2);
    Function_Add("@@array_set_owner@@", F_ArraySetOwner, 1);
    Function_Add("random", F_Random, 1);
    Function_Add("random_range", F_RandomRange, 2);
    Function_Add("irandom", F_IRandom, 1);
    Function_Add("irandom_range", F_IRandomRange, 2);
    Function_Add("random_set_seed", F_RandomSetSeed, 1);
    Function_Add("random_get_seed", F_RandomGetSeed, 0);
    Function_Add("randomize", F_Randomize, 0);
    Function_Add("randomise", F_Randomize, 0);
    Function_Add("abs", F_Abs, 1);
    Function_Add("round", F_Round, 1);
    Function_Add("floor", F_Floor, 1);
    Function_Add("ceil", F_Ceil, 1);
    Function_Add("sign", F_Sign, 1);
    Function_Add("frac", F_Frac, 1);
    Function_Add("sqrt", F_Sqrt, 1);
    Function_Add("sqr", F_Sqr, 1);
    Function_Add("exp", F_Exp, 1);
    Function_Add("ln", F_Ln, 1);
    Function_Add("log2", F_Log2, 1);
    Function_Add("log10", F_Log10, 1);
    Function_Add("sin", F_Sin, 1);
    Function_Add("cos", F_Cos, 1);
    Function_Add("tan", F_Tan, 1);
    Function_Add("arcsin", F_ArcSin, 1);
    Function_Add("arccos", F_ArcCos, 1);
    Function_Add("arctan", F_ArcTan, 1);
    Function_Add("arctan2", F_ArcTan2, 2);
    Function_Add("dsin", F_DSin, 1);
    Function_Add("dcos", F_DCos, 1);
    Function_Add("dtan", F_DTan, 1);
    Function_Add("darcsin", F_DArcSin, 1);
    Function_Add("darccos", F_DArcCos, 1);
    Function_Add("darctan", F_DArcTan, 1);
    Function_Add("darctan2", F_DArcTan2, 2);
    Function_Add("degtorad", F_DegToRad, 1);
    Function_Add("radtodeg", F_RadToDeg, 1);
    Function_Add("power", F_Power, 2);
    Function_Add("logn", F_LogN, 2);
    Function_Add("min", F_Min, -1);
    Function_Add("max", F_Max, -1);
    Function_Add("mean", F_Mean, -1);
    Function_Add("median", F_Median, -1);
    Function_Add("choose", F_Choose, -1);
    Function_Add("clamp", F_Clamp, 3, 1);
    Function_Add("lerp", F_Lerp, 3, 1);
    Function_Add("real", F_Real, 1);
    Function_Add("bool", F_Bool, 1);
    // Takes a varying number of arguments: none gives an empty string, one prints the value, and
    // more fill the placeholders of a format string.
    Function_Add("string", F_String, -1);
    Function_Add("int64", F_Int64, 1);
    Function_Add("ptr", F_Ptr, 1);
    Function_Add("string_format", F_StringFormat, 3);
    Function_Add("chr", F_Chr, 1);
    Function_Add("ansi_char", F_AnsiChar, 1);
    Function_Add("ord", F_Ord, 1);
    Function_Add("string_length", F_StringLength, 1);
    Function_Add("string_pos", F_StringPos, 2);
    Function_Add("string_pos_ext", F_StringPosExt, 3);
    Function_Add("string_last_pos", F_StringLastPos, 2);
    Function_Add("string_last_pos_ext", F_StringLastPosExt, 3);
    Function_Add("string_copy", F_StringCopy, 3);
    Function_Add("string_char_at", F_StringCharAt, 2);
    Function_Add("string_ord_at", F_StringOrdAt, 2);
    Function_Add("string_byte_length", F_StringByteLength, 1);
    Function_Add("string_byte_at", F_StringByteAt, 2);
    Function_Add("string_set_byte_at", F_StringSetByteAt, 3);
    Function_Add("string_delete", F_StringDelete, 3);
    Function_Add("string_insert", F_StringInsert, 3);
    Function_Add("string_lower", F_StringLower, 1);
    Function_Add("string_upper", F_StringUpper, 1);
    Function_Add("string_repeat", F_StringRepeat, 2);
    Function_Add("string_letters", F_StringLetters, 1);
    Function_Add("string_digits", F_StringDigits, 1);
    Function_Add("string_lettersdigits", F_StringLettersDigits, 1);
    Function_Add("string_replace", F_StringReplace, 3);
    Function_Add("string_replace_all", F_StringReplaceAll, 3);
    Function_Add("string_count", F_StringCount, 2);
    Function_Add("string_hash_to_newline", F_StringHashToNewline, 1);
    Function_Add("string_ext", F_StringExt, 2);
    Function_Add("string_trim_start", F_StringTrimStart, 1);
    Function_Add("string_trim_end", F_StringTrimEnd, 1);
    Function_Add("string_trim", F_StringTrim, 1);
    Function_Add("string_starts_with", F_StringStartsWith, 2);
    Function_Add("string_ends_with", F_StringEndsWith, 2);
    // Its third and fourth arguments are optional, and Split checks `argc` before reading them.
    Function_Add("string_split", F_StringSplit, -1);
    Function_Add("string_split_ext", F_StringSplitExt, -1);
    Function_Add("string_join", F_StringJoin, -1);
    Function_Add("string_join_ext", F_StringJoinExt, -1);
    Function_Add("string_concat", F_StringConcat, -1);
    Function_Add("string_concat_ext", F_StringConcatExt, -1);
    // The start position and the length are optional here; F_StringForeach fills in 1 and the full
    // character count.
    Function_Add("string_foreach", F_StringForeach, -1);
    Function_Add("point_distance", F_PointDistance, 4);
    Function_Add("point_direction", F_PointDirection, 4);
    Function_Add("lengthdir_x", F_LengthDirX, 2);
    Function_Add("lengthdir_y", F_LengthDirY, 2);
    Function_Add("point_distance_3d", F_PointDistance3D, 6);
    Function_Add("dot_product", F_DotProduct, 4);
    Function_Add("dot_product_normalised", F_DotProductNormalised, 4);
    Function_Add("dot_product_normalized", F_DotProductNormalised, 4);
    Function_Add("dot_product_3d", F_DotProduct3D, 6);
    Function_Add("dot_product_3d_normalised", F_DotProduct3DNormalised, 6);
    Function_Add("dot_product_3d_normalized", F_DotProduct3DNormalised, 6);
    Function_Add("math_set_epsilon", F_MathSetEpsilon, 1);
    Function_Add("math_get_epsilon", F_MathGetEpsilon, 0);
    Function_Add("angle_difference", F_AngleDifference, 1);
    Function_Add("weak_ref_create", F_WeakRefCreate, 1);
    Function_Add("weak_ref_alive", F_WeakRefAlive, 1);
    Function_Add("weak_ref_any_alive", F_WeakRefAnyAlive, -1);
}
