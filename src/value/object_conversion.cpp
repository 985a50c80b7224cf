// object_conversion.cpp: ECMAScript-style conversions and comparisons of the object runtime.
// Invariant: results are written only through RValue_Free-then-write, so a result slot that
// held a string or array before the call never leaks it.
#include "value/object_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/memory_manager.h"
#include "room/instance.h"
#include "value/method_call.h"
#include "value/number_text.h"
#include "value/object.h"
#include "value/property_storage.h"
#include "value/ref_string.h"
#include "value/utf8.h"
#include "value/value_print.h"
#include "vm/argument_readers.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// The NaN the object runtime writes: every low bit set.
double QuietNaN()
{
    // Sign bit clear, exponent all ones and every mantissa bit set. memcpy moves the pattern into
    // the double, because reading it through a cast pointer would be undefined behaviour.
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Kinds that ToPrimitive hands back as they are. VALUE_UNSET and VALUE_OBJECT are not among them,
// so callers test for those separately. JS_DefaultValue also uses this list to decide whether what
// valueOf or toString returned can be kept.
bool IsPrimitiveKind(uint32_t kind)
{
    switch (kind) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_REF:
        return true;
    default:
        return false;
    }
}

// VALUE_BOOL is left out although its value also sits in the real field: F_JS_ToString has to
// print it as "true" or "false", and JS_StrictEquality adds it by hand.
bool IsNumericKind(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_REF;
}

// A string value may have a null string object or a null text, and both read as "". The pointer
// belongs to v, so it must not be used once v is freed.
const char* TextOf(const RValue& v)
{
    return v.str && v.str->m_text ? v.str->m_text : "";
}

// d arrives by value, so a caller may compute it from the old content of result: the number is
// read before that content is freed.
void SetReal(RValue* result, double d)
{
    RValue_Free(result);
    *result = RValue_MakeReal(d);
}

// text must not lie inside the string that result holds, because that string is released before
// RefString_Create reads text.
void SetText(RValue* result, const char* text)
{
    RValue_Free(result);
    result->str = RefString_Create(text);
    result->flags = 0;
    result->kind = VALUE_STRING;
}

// Works on decoded characters and not on bytes, so white space longer than one byte is skipped
// too. An all-blank text yields a pointer to its terminator, which callers test with *p.
const char* SkipWhiteSpace(const char* p)
{
    while (*p) {
        // UTF8_DecodeNext advances the pointer it is given. Decoding on a copy leaves p at the
        // first character that is not white space.
        const char* next = p;
        if (!JS_IsWhiteSpace(UTF8_DecodeNext(next))) break;
        p = next;
    }
    return p;
}

// The -1 for anything but a hex digit, the terminator included, is what ends the digit loop in
// StringToNumber.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The string rules of ToNumber.
void StringToNumber(RValue* result, const char* text, bool forceInt64)
{
    // Empty and all-blank texts count as 0 and not as NaN; a null text is treated as empty.
    if (!text || !*text) {
        SetReal(result, 0.0);
        return;
    }
    const char* p = SkipWhiteSpace(text);
    if (!*p) {
        SetReal(result, 0.0);
        return;
    }
    // "0x1F" becomes the real 31, while "0x80000000" is above 0x7FFFFFFF and becomes the int64
    // 2147483648. A prefix with no digit behind it, as in "0x" or "0xg", gives NaN. forceInt64 has
    // an effect in this branch alone.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (HexValue(*p) < 0) {
            SetReal(result, QuietNaN());
            return;
        }
        // Each digit moves the value up four bits: "0x1F" goes from 1 to 16 + 15 = 31. With more
        // than sixteen significant digits the top bits drop out, which is defined for an unsigned
        // type.
        uint64_t value = 0;
        for (int digit; (digit = HexValue(*p)) >= 0; ++p)
            value = value << 4 | uint64_t(digit);
        if (*SkipWhiteSpace(p)) {
            SetReal(result, QuietNaN());
            return;
        }
        RValue_Free(result);
        if (!forceInt64 && value <= 0x7FFFFFFFull)
            *result = RValue_MakeReal(double(value));
        else
            *result = RValue_MakeInt64(int64_t(value));
        return;
    }
    double value = 0.0;
    // end stays at p unless a branch below consumes something, so end == p afterwards means that
    // no number was found.
    const char* end = p;
    if (p[0] == 'I') {
        if (std::strncmp(p, "Infinity", 8) == 0) {
            value = INFINITY;
            end = p + 8;
        }
    } else if ((p[0] == '-' || p[0] == '+') && std::strncmp(p + 1, "Infinity", 8) == 0) {
        value = p[0] == '-' ? -INFINITY : INFINITY;
        end = p + 9;
    } else if (p[0] == '-' || p[0] == '+' || p[0] == '.' || (p[0] >= '0' && p[0] <= '9')) {
        // strtod also understands words such as "nan" and "inf". The test on the first character
        // keeps their unsigned forms away from it, and they end as NaN through end == p.
        char* stop = nullptr;
        value = std::strtod(p, &stop);
        end = stop;
    }
    // White space may follow the number, anything else spoils it: "12 " gives 12, "12px" stops at
    // the p and gives NaN, and "." converts nothing and gives NaN.
    if (end == p || *SkipWhiteSpace(end)) value = QuietNaN();
    SetReal(result, value);
}

// Integer part of a finite n as int64; magnitudes of 2^63 and more give 0.
int64_t TruncatedInt64(double n)
{
    double t = std::trunc(n);
    // The comparison is negated so that a NaN would be turned away as well. Casting a double
    // outside the int64 range is undefined behaviour, so the test must come before the cast.
    if (!(std::fabs(t) < 9223372036854775808.0)) return 0;
    return int64_t(t);
}

// The low 32 bits of the truncated number of value (0 for NaN and the infinities): where
// ToInt32 and ToUint32 start. CALL_DONE, or the status of the number conversion.
int LowBitsOfNumber(const RValue* value, uint32_t* bits)
{
    // n needs no RValue_Free, since a finished conversion leaves a plain number in it. That number
    // is an int64 for large hexadecimal text and a real otherwise, hence the choice of field
    // below.
    RValue n = RValue_MakeUndefined();
    int status = F_JS_ToNumber(&n, value, false);
    if (status != CALL_DONE) return status;
    // The fraction goes first, then the upper half of the int64: 4294967297.5 becomes 4294967297
    // and leaves 1, and -1 leaves 0xFFFFFFFF.
    double d = RValue_Kind(n) == VALUE_INT64 ? double(n.v64) : n.real;
    *bits = std::isfinite(d) && d != 0.0 ? uint32_t(uint64_t(TruncatedInt64(d))) : 0;
    return CALL_DONE;
}

// Reads name through the object's hooks and its prototypes; accessor pairs through their getter.
void ReadMember(KVObjectBase* obj, RValue* out, const char* name)
{
    RValue found;
    JS_GetProperty(obj, &found, name);
    // obj is passed as self even when the accessor was found on a prototype, so the getter reads
    // the object that was asked and not the one that stores the pair.
    if (RValue_Kind(found) == VALUE_OBJECT && found.obj && found.obj->m_objectKind == OBJECT_KIND_ACCESSOR) {
        Accessor_CallGetter(obj, out, found);
        return;
    }
    // found is not freed here. RValue_Copy gives out a value of its own, which the caller has to
    // free.
    RValue_Free(out);
    *out = RValue_MakeUndefined();
    RValue_Copy(out, &found);
}

// Objects being printed by Struct_ToString further up the same conversion.
std::vector<KVObjectBase*> g_printing;

// buffer, cursor and capacity travel by reference through all the Append helpers because printing
// may allocate or move the buffer. Struct_ToString starts with null, null and 0, so a pointer into
// the buffer must not be kept across a call.
void AppendText(char*& buffer, char*& cursor, int& capacity, const char* text)
{
    RValue v;
    v.str = RefString_CreateBorrowed(text);
    v.flags = 0;
    v.kind = VALUE_STRING;
    RValue_PrintToBuffer(buffer, cursor, capacity, &v);
    RValue_Free(&v);
}

// first is shared by the object and its prototypes, so the separator is right wherever the first
// printed member comes from: nothing before it, ", " before each later one.
void AppendMember(char*& buffer, char*& cursor, int& capacity, bool& first, int32_t id, const RValue& value)
{
    AppendText(buffer, cursor, capacity, first ? "" : ", ");
    first = false;
    const char* name = Variable_GetName(id);
    AppendText(buffer, cursor, capacity, name ? name : "");
    AppendText(buffer, cursor, capacity, " : ");
    // An object that is already being printed is replaced by a warning text. Without this a struct
    // that holds itself, directly or through another struct, would recurse without end.
    uint32_t kind = RValue_Kind(value);
    if (kind == VALUE_UNDEFINED) {
        AppendText(buffer, cursor, capacity, "undefined");
    } else if (kind == VALUE_OBJECT && value.obj &&
               std::find(g_printing.begin(), g_printing.end(), value.obj) != g_printing.end()) {
        AppendText(buffer, cursor, capacity, "\"Warning: recursive struct found\"");
    } else {
        RValue_PrintToBuffer(buffer, cursor, capacity, &value);
    }
}

// Members of one object's map in map order; nativeOnly keeps native property objects only.
void AppendMembers(char*& buffer, char*& cursor, int& capacity, bool& first, KVObjectBase* obj,
                   bool nativeOnly)
{
    CPropertyMap* map = obj->m_properties;
    if (!map) return;
    for (int slot = 0; slot < map->Capacity(); ++slot) {
        if (!map->IsUsed(slot)) continue;
        auto& entry = map->Slot(slot);
        const RValue& value = *entry.value;
        // A deleted property keeps its map entry with an unset cell, so a used slot alone does not
        // mean that the member exists.
        if (value.kind == VALUE_UNSET) continue;
        // Members whose names begin with "@@" are kept out of the text.
        const char* name = Variable_GetName(entry.key);
        if (name && name[0] == '@' && name[1] == '@') continue;
        bool native = RValue_Kind(value) == VALUE_OBJECT && value.obj &&
                      value.obj->m_objectKind == OBJECT_KIND_PROPERTY;
        if (nativeOnly && !native) continue;
        AppendMember(buffer, cursor, capacity, first, entry.key, value);
    }
}

} // namespace

// Accepts null and answers false, so callers can pass the obj field of an object value without
// testing it first.
bool KVObject_IsScriptRef(const KVObjectBase* obj)
{
    return obj && obj->m_objectKind == OBJECT_KIND_METHOD;
}

// Only objects of the method kind are callable. Primitive and unset values answer false quietly; a
// kind outside those groups is reported through KVError before the answer false.
bool JS_IsCallable(const RValue* value)
{
    uint32_t kind = RValue_Kind(*value);
    if (kind == VALUE_OBJECT) return KVObject_IsScriptRef(value->obj);
    if (IsPrimitiveKind(kind) || kind == VALUE_UNSET) return false;
    KVError("unhandled type for JS_IsCallable %d", int(kind));
    return false;
}

// Tries the two conversion methods in turn and keeps the first primitive result. A member that is
// missing or not callable, or a call that returns an object, moves on to the next name. When both
// are used up the answer is CALL_FAILED with no message, so reporting is left to the caller.
int JS_DefaultValue(KVObjectBase* obj, RValue* result, int hint)
{
    const char* order[2] = {"valueOf", "toString"};
    // "valueOf" goes first unless a string is wanted. With kHintDefault an object of class "Date"
    // tries "toString" first, while an object of another class still starts with "valueOf"; with
    // kHintNumber even a "Date" starts with "valueOf".
    bool stringFirst = hint == kHintString || (hint != 0 && hint != 7 && hint != 10 && obj->m_className &&
                                               std::strcmp(obj->m_className, "Date") == 0);
    if (stringFirst) std::swap(order[0], order[1]);
    for (const char* name : order) {
        RValue member = RValue_MakeUndefined();
        ReadMember(obj, &member, name);
        uint32_t kind = RValue_Kind(member);
        if (kind == VALUE_OBJECT && KVObject_IsScriptRef(member.obj)) {
            RValue out = RValue_MakeUndefined();
            int status =
                Method_CallScriptRef(obj, obj, &out, static_cast<CScriptRef*>(member.obj), 0, nullptr);
            // member was a copy made by ReadMember, so it is released once the call is over,
            // before any of the exits below.
            RValue_Free(&member);
            if (status == CALL_EXCEPTION) {
                RValue_Free(&out);
                return CALL_EXCEPTION;
            }
            if (IsPrimitiveKind(RValue_Kind(out))) {
                // out is moved into result with its reference and so must not be freed here. On
                // the other paths, where nothing takes it over, it is freed.
                RValue_Free(result);
                *result = out;
                return CALL_DONE;
            }
            RValue_Free(&out);
            continue;
        }
        // Ordinary objects, primitives and unset members fall through to the next name. Other
        // kinds end the conversion; member is freed first so that it is not left behind if KVError
        // does not return.
        if (!IsPrimitiveKind(kind) && kind != VALUE_OBJECT && kind != VALUE_UNSET) {
            RValue_Free(&member);
            KVError("unhandled type for JS_IsCallable %d", int(kind));
            return CALL_FAILED;
        }
        RValue_Free(&member);
    }
    return CALL_FAILED;
}

// A primitive is copied and the hint is ignored. An object goes to JS_DefaultValue, whose status
// is passed on. An object value with a null pointer counts as a failure, like an unhandled kind.
int F_JS_ToPrimitive(RValue* result, const RValue* value, int hint)
{
    uint32_t kind = RValue_Kind(*value);
    if (IsPrimitiveKind(kind)) {
        RValue_Copy(result, value);
        return CALL_DONE;
    }
    if (kind == VALUE_OBJECT && value->obj) return JS_DefaultValue(value->obj, result, hint);
    KVError("unhandled type for F_JS_ToPrimitive (%d)", int(kind));
    return CALL_FAILED;
}

// Objects are reduced to a primitive first and then converted by a second call. That call cannot
// reach the object case again, because a finished ToPrimitive yields only primitive kinds, so the
// recursion is one level deep.
int F_JS_ToNumber(RValue* result, const RValue* value, bool forceInt64)
{
    switch (RValue_Kind(*value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        SetReal(result, value->real);
        return CALL_DONE;
    case VALUE_INT32:
    case VALUE_REF:
        SetReal(result, double(value->v32));
        return CALL_DONE;
    case VALUE_INT64:
        SetReal(result, double(value->v64));
        return CALL_DONE;
    case VALUE_NULL:
    case VALUE_UNDEFINED:
        SetReal(result, 0.0);
        return CALL_DONE;
    case VALUE_STRING:
        StringToNumber(result, value->str ? value->str->m_text : nullptr, forceInt64);
        return CALL_DONE;
    case VALUE_OBJECT: {
        // An instance stands for its id. This test comes before ToPrimitive, so valueOf and
        // toString of an instance are not called here.
        if (value->obj && value->obj->m_objectKind == OBJECT_KIND_INSTANCE) {
            SetReal(result, double(static_cast<CInstance*>(value->obj)->m_id));
            return CALL_DONE;
        }
        RValue primitive = RValue_MakeUndefined();
        int status = F_JS_ToPrimitive(&primitive, value, kHintNumber);
        if (status == CALL_DONE) status = F_JS_ToNumber(result, &primitive, forceInt64);
        // Freed on success and on failure alike, since the primitive may be a string. result has
        // its own number by then.
        RValue_Free(&primitive);
        return status;
    }
    default:
        return CALL_DONE;
    }
}

int F_JS_ToInt32(RValue* result, const RValue* value)
{
    uint32_t u = 0;
    int status = LowBitsOfNumber(value, &u);
    if (status != CALL_DONE) return status;
    // -1 arrives as the bits 0xFFFFFFFF and becomes 4294967295 - 4294967296 = -1; 5 stays 5. The
    // result is stored as a real and not as VALUE_INT32.
    SetReal(result, u > 0x80000000u ? double(u) - 4294967296.0 : double(u));
    return CALL_DONE;
}

int F_JS_ToUint32(RValue* result, const RValue* value)
{
    uint32_t u = 0;
    int status = LowBitsOfNumber(value, &u);
    if (status != CALL_DONE) return status;
    // No sign step here: -1 comes out as 4294967295.
    SetReal(result, double(u));
    return CALL_DONE;
}

int F_JS_ToString(RValue* result, const RValue* value)
{
    uint32_t kind = RValue_Kind(*value);
    if (IsNumericKind(kind)) {
        // NaN, the infinities and zero are spelled out here, so Number_FormatShortest gets finite
        // non-zero numbers only. Negative zero equals 0.0 and prints as "0" without a sign.
        double d = JS_NumericValue(*value);
        char text[64];
        if (std::isnan(d))
            std::strcpy(text, "NaN");
        else if (std::isinf(d))
            std::strcpy(text, d > 0 ? "Infinity" : "-Infinity");
        else if (d == 0.0)
            std::strcpy(text, "0");
        else
            Number_FormatShortest(text, d, int(sizeof text));
        SetText(result, text);
        return CALL_DONE;
    }
    switch (kind) {
    case VALUE_STRING:
        RValue_Copy(result, value);
        return CALL_DONE;
    case VALUE_UNDEFINED:
        SetText(result, "undefined");
        return CALL_DONE;
    case VALUE_NULL:
        SetText(result, "null");
        return CALL_DONE;
    case VALUE_BOOL:
        SetText(result, value->real != 0.0 ? "true" : "false");
        return CALL_DONE;
    case VALUE_OBJECT: {
        // The string hint makes JS_DefaultValue try "toString" before "valueOf". If that yields a
        // number, the second call formats it, so an object whose toString returns 5 gives "5".
        RValue primitive = RValue_MakeUndefined();
        int status = F_JS_ToPrimitive(&primitive, value, kHintString);
        if (status == CALL_DONE) status = F_JS_ToString(result, &primitive);
        RValue_Free(&primitive);
        return status;
    }
    default:
        SetText(result, "[[unknown]]");
        return CALL_DONE;
    }
}

// Nothing is converted and no script runs: an object is true whatever its valueOf would say, and a
// string is judged by its length, so "0" is true and "" is false.
bool JS_ToBoolean(const RValue* value)
{
    uint32_t kind = RValue_Kind(*value);
    if (IsNumericKind(kind)) {
        double d = JS_NumericValue(*value);
        return d != 0.0 && !std::isnan(d);
    }
    switch (kind) {
    case VALUE_STRING:
        return TextOf(*value)[0] != '\0';
    case VALUE_OBJECT:
        return true;
    case VALUE_BOOL:
        return value->real != 0.0;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return false;
    default:
        KVError("unhandled type (%d) for JS_ToBoolean", int(kind));
        return false;
    }
}

// Equal kinds are compared directly. For unequal kinds one side is converted and the function
// calls itself, so "5" == true first turns true into 1, then "5" into 5, and 5 == 1 gives 0.
int JS_AbstractEquality(RValue* result, const RValue* x, const RValue* y)
{
    // result is a real from here on, which is why later lines may write its real field alone. It
    // is overwritten before x and y are read, so it must not be the same value as either operand.
    SetReal(result, 0.0);
    uint32_t kx = RValue_Kind(*x), ky = RValue_Kind(*y);
    if (kx == ky) {
        bool equal = false;
        switch (kx) {
        case VALUE_REAL:
            equal = x->real == y->real;
            break; // NaN is unequal to everything
        case VALUE_STRING:
            equal = std::strcmp(TextOf(*x), TextOf(*y)) == 0;
            break;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            equal = true;
            break;
        case VALUE_OBJECT:
            equal = x->obj == y->obj;
            break;
        case VALUE_BOOL:
            equal = x->real == y->real;
            break;
        default:
            break; // int32, int64 and ref are left unequal (no conversion for them)
        }
        result->real = equal ? 1.0 : 0.0;
        return CALL_DONE;
    }
    // null and undefined equal each other and, on this path, no number or string: null == 0
    // matches none of the conversions below and keeps the 0.0 set at the start.
    if ((kx == VALUE_UNDEFINED && ky == VALUE_NULL) || (kx == VALUE_NULL && ky == VALUE_UNDEFINED)) {
        result->real = 1.0;
        return CALL_DONE;
    }
    RValue converted = RValue_MakeUndefined();
    int status;
    // A message is issued when the conversion itself fails. CALL_EXCEPTION passes without one, and
    // so does a failure from the nested comparison, which has already reported its own.
    if ((kx == VALUE_REAL && ky == VALUE_STRING) || ky == VALUE_BOOL) {
        status = F_JS_ToNumber(&converted, y, false);
        if (status == CALL_DONE)
            status = JS_AbstractEquality(result, x, &converted);
        else if (status == CALL_FAILED)
            KVError("Failed to convert right-hand-side of == to a number.");
    } else if ((kx == VALUE_STRING && ky == VALUE_REAL) || kx == VALUE_BOOL) {
        status = F_JS_ToNumber(&converted, x, false);
        if (status == CALL_DONE)
            status = JS_AbstractEquality(result, &converted, y);
        else if (status == CALL_FAILED)
            KVError("Failed to convert left-hand-side of == to a number.");
    } else if ((kx == VALUE_REAL || kx == VALUE_STRING) && ky == VALUE_OBJECT) {
        // Runs the object's valueOf or toString, so comparing can have side effects. The primitive
        // then meets x in the nested call, where a string and a number are still brought to one
        // kind.
        status = F_JS_ToPrimitive(&converted, y, kHintNumber);
        if (status == CALL_DONE)
            status = JS_AbstractEquality(result, x, &converted);
        else if (status == CALL_FAILED)
            KVError("Failed to convert right-hand-side of == to a primitive.");
    } else if (kx == VALUE_OBJECT && (ky == VALUE_REAL || ky == VALUE_STRING)) {
        status = F_JS_ToPrimitive(&converted, x, kHintNumber);
        if (status == CALL_FAILED) status = F_JS_ToPrimitive(&converted, x, kHintNumber);
        if (status == CALL_DONE)
            status = JS_AbstractEquality(result, &converted, y);
        else if (status == CALL_FAILED)
            KVError("Failed to convert left-hand-side of == to a primitive.");
    } else {
        status = CALL_DONE;
    }
    RValue_Free(&converted);
    return status;
}

int JS_RelationalCompare(RValue* result, const RValue* x, const RValue* y, bool leftFirst)
{
    // Both start as undefined so that the failure path may free them even when the second
    // conversion did not run. The order matters because valueOf and toString are script code with
    // possible side effects.
    RValue px = RValue_MakeUndefined(), py = RValue_MakeUndefined();
    int status;
    if (leftFirst) {
        status = F_JS_ToPrimitive(&px, x, kHintNumber);
        if (status == CALL_DONE) status = F_JS_ToPrimitive(&py, y, kHintNumber);
    } else {
        status = F_JS_ToPrimitive(&py, y, kHintNumber);
        if (status == CALL_DONE) status = F_JS_ToPrimitive(&px, x, kHintNumber);
    }
    if (status != CALL_DONE) {
        RValue_Free(&px);
        RValue_Free(&py);
        if (status == CALL_FAILED) KVError("Comparison failed to convert left argument to primitive value.");
        return status;
    }
    // Text order applies only when both sides are strings: "10" < "9" is true because '1' comes
    // before '9', while "10" < 9 converts the text and compares 10 with 9, which is false.
    if (RValue_Kind(px) == VALUE_STRING && RValue_Kind(py) == VALUE_STRING) {
        const char* a = TextOf(px);
        const char* b = TextOf(py);
        size_t la = std::strlen(a), lb = std::strlen(b);
        bool less;
        // Prefixes are settled first. If b is a prefix of a, or equal to it, a is not less; if a
        // is a shorter prefix of b, it is: "ab" < "abc".
        if (lb <= la && std::memcmp(a, b, lb) == 0) {
            less = false;
        } else if (la < lb && std::memcmp(a, b, la) == 0) {
            less = true;
        } else {
            less = false;
            // Neither text is a prefix of the other here, so a difference turns up before either
            // ends. Comparing decoded characters orders by code point.
            for (;;) {
                uint32_t ca = UTF8_DecodeNext(a), cb = UTF8_DecodeNext(b);
                if (ca != cb) {
                    less = ca < cb;
                    break;
                }
            }
        }
        RValue_Free(&px);
        RValue_Free(&py);
        SetReal(result, less ? 1.0 : 0.0);
        return CALL_DONE;
    }
    // nx and ny hold plain numbers and need no freeing, but px and py may be strings and are
    // released before the status is looked at.
    RValue nx = RValue_MakeUndefined(), ny = RValue_MakeUndefined();
    status = F_JS_ToNumber(&nx, &px, false);
    if (status == CALL_DONE) status = F_JS_ToNumber(&ny, &py, false);
    RValue_Free(&px);
    RValue_Free(&py);
    if (status != CALL_DONE) return status;
    double a = RValue_Kind(nx) == VALUE_INT64 ? double(nx.v64) : nx.real;
    double b = RValue_Kind(ny) == VALUE_INT64 ? double(ny.v64) : ny.real;
    // Undefined is a third answer, neither true nor false. A caller that derives another
    // comparison by negating this one has to check for it first.
    if (std::isnan(a) || std::isnan(b)) {
        RValue_SetUndefined(result);
        return CALL_DONE;
    }
    bool less;
    if (a == b || a == INFINITY || b == -INFINITY)
        less = false;
    else if (b == INFINITY || a == -INFINITY)
        less = true;
    else
        less = a < b;
    SetReal(result, less ? 1.0 : 0.0);
    return CALL_DONE;
}

// The kind is not checked. Callers test with IsNumericKind first, since for a string or an object
// the real field carries no number.
double JS_NumericValue(const RValue& v)
{
    switch (RValue_Kind(v)) {
    case VALUE_INT32:
    case VALUE_REF:
        return double(v.v32);
    case VALUE_INT64:
        return double(v.v64);
    default:
        return v.real;
    }
}

bool JS_StrictEquality(const RValue* x, const RValue* y)
{
    uint32_t kx = RValue_Kind(*x), ky = RValue_Kind(*y);
    // Bools count as numbers here, so true equals the real 1.0, and an int32 5 equals a real 5.0.
    // NaN still differs from itself, because the test is a plain == on doubles.
    auto numberLike = [](uint32_t k) { return IsNumericKind(k) || k == VALUE_BOOL; };
    if (numberLike(kx) && numberLike(ky)) {
        double a = kx == VALUE_BOOL ? x->real : JS_NumericValue(*x);
        double b = ky == VALUE_BOOL ? y->real : JS_NumericValue(*y);
        return a == b;
    }
    if (kx != ky) return false;
    switch (kx) {
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_STRING:
        return std::strcmp(TextOf(*x), TextOf(*y)) == 0;
    case VALUE_OBJECT:
        return x->obj == y->obj;
    default:
        return false;
    }
}

// The result is a string literal, so the caller must not free it. Objects of the method kind give
// "function"; null gives "object" like any other object.
const char* JS_TypeOf(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_REF:
        return "number";
    case VALUE_STRING:
        return "string";
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        return "undefined";
    case VALUE_OBJECT:
        return KVObject_IsScriptRef(value->obj) ? "function" : "object";
    case VALUE_NULL:
        return "object";
    case VALUE_BOOL:
        return "boolean";
    default:
        return "[[unknown]]";
    }
}

// Nested structs depend on g_printing: this object stays on the list while its members are
// printed, and AppendMember looks there before it prints an object.
void Struct_ToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // The signature is that of a callable built-in, but self is used purely as a KVObjectBase. A
    // null self is allowed and gives just the two braces.
    auto* obj = reinterpret_cast<KVObjectBase*>(self);
    char* buffer = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    AppendText(buffer, cursor, capacity, "{ ");
    if (obj) {
        g_printing.push_back(obj);
        // An exception thrown while a member is printed must still take obj off the list.
        // Otherwise later conversions would take it for recursive, and the buffer would leak.
        try {
            bool first = true;
            AppendMembers(buffer, cursor, capacity, first, obj, false);
            // Prototypes contribute only their native property objects, so inherited methods such
            // as toString do not appear. A name found on both the object and a prototype is listed
            // twice, as no duplicates are filtered.
            for (KVObjectBase* proto = obj->m_prototype; proto; proto = proto->m_prototype)
                AppendMembers(buffer, cursor, capacity, first, proto, true);
        } catch (...) {
            g_printing.pop_back();
            MemoryManager::Free(buffer);
            throw;
        }
        g_printing.pop_back();
    }
    AppendText(buffer, cursor, capacity, " }");
    // The text is turned into a string value first; the work buffer is separate from it and is
    // freed afterwards.
    SetText(&result, buffer);
    MemoryManager::Free(buffer);
}

void ObjectConversion_Install()
{
    g_NumberConversion = F_JS_ToNumber;
}
