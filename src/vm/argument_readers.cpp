// argument_readers.cpp: see argument_readers.h.
// Real-to-integer conversions follow the processor's truncating conversion, which games
// rely on: an out-of-range or NaN value gives the lowest integer of the width, so a real
// cut to 64 bits and then to its low 32 bits wraps (2^31 gives -2^31, 2^32 + 0.5 gives 0).
#include "vm/argument_readers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

#include "platform/crc32.h"
#include "platform/memory_manager.h"
#include "value/number_text.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/value_print.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

// Turns script values into native numbers, texts, pointers and arrays for built-ins and engine
// code, and owns the scratch memory behind printed texts. A numeric reader first tries the value's
// kind as it stands; a digit string or an object then goes once through g_NumberConversion, and
// what still does not fit raises an error and yields a default. The single-value conversions send
// objects through the same pointer but give strings to the String_TryParse functions, so the two
// families can answer differently for one text. Printed texts and method values built from ids sit
// in g_arena, which TempMemory_Alloc fills and TempMemory_Reset reclaims in one go; pointers to
// them must not outlive that reset.
NumberConversionFn g_NumberConversion = Number_FromString;

namespace {

int64_t TruncateToInt64(double d)
{
    // Written as a negated range so that NaN, which fails both comparisons, also takes the
    // minimum; casting it directly would be undefined in C++. The upper bound is exclusive because
    // 2^63 is an exact double that does not fit, while -2^63 does fit.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

int32_t TruncateToInt32(double d)
{
    // The bounds are open and lie one past the range, because the fraction is dropped:
    // 2147483647.9 still gives 2147483647 and -2147483648.9 gives -2147483648, but 2147483648.0
    // gives the minimum.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return int32_t(d);
}

const char* BuiltinName()
{
    // Falls back to an empty name when no built-in is running or it has no name, so the "%s" in
    // the error texts gets a real string.
    return g_CurrentBuiltin && g_CurrentBuiltin->name ? g_CurrentBuiltin->name : "";
}

const char* StringText(const RValue& v)
{
    // Null when the value holds no string object or that object has no text; callers must handle
    // it.
    return v.str ? v.str->m_text : nullptr;
}

// Looks at the first character alone: "12abc" qualifies, while "-5", ".5" and " 5" do not. Whether
// the rest is a number is left to the conversion, and Number_FromString answers "12abc" with NaN,
// not with a failure.
bool IsDigitString(const RValue& v)
{
    const char* text = RValue_Kind(v) == VALUE_STRING ? StringText(v) : nullptr;
    return text && text[0] >= '0' && text[0] <= '9';
}

// A digit string or an object goes through the number conversion once; the reader then
// reads the converted value. False (and nothing to release) when the conversion failed.
bool ConvertForReader(const RValue& in, RValue* out, bool forceInt64)
{
    *out = RValue_MakeUndefined();
    if (g_NumberConversion(out, &in, forceInt64) == 0)
        return true;
    // A failed conversion may have written something already, so it is released here and the
    // caller has nothing to free.
    RValue_Free(out);
    *out = RValue_MakeUndefined();
    return false;
}

// Other kinds that ReadNumeric refuses, such as arrays, undefined and strings with another first
// character, go straight to the reader's error.
bool NeedsNumberConversion(const RValue& v)
{
    return IsDigitString(v) || RValue_Kind(v) == VALUE_OBJECT;
}

// One step of a numeric reader over an already converted value: the kinds every numeric
// reader accepts as they are. False for any other kind.
template <class T, class FromReal> bool ReadNumeric(const RValue& v, T* out, FromReal fromReal, bool int32Low)
{
    switch (RValue_Kind(v)) {
    case VALUE_REAL:
    // A bool keeps its 0 or 1 in the real field, so it shares the real's path.
    case VALUE_BOOL: *out = fromReal(v.real); return true;
    case VALUE_INT32:
    case VALUE_REF: *out = T(v.v32); return true;
    // The 32-bit readers cut an int64 to its low half first, so 2^32 + 5 reads as 5; the others
    // take the full value.
    case VALUE_INT64: *out = int32Low ? T(int32_t(v.v64)) : T(v.v64); return true;
    default: return false;
    }
}

// Shared shape of the numeric readers: as they are, else converted once, else the error.
template <class T, class Read>
T ReadArgument(RValue* args, int32_t index, Read read, bool forceInt64, const char* message, T fallback)
{
    const RValue& v = args[index];
    T result;
    if (read(v, &result))
        return result;
    if (NeedsNumberConversion(v)) {
        RValue converted;
        if (ConvertForReader(v, &converted, forceInt64)) {
            // The converted value gets the same test as the original, since a conversion may hand
            // back a kind the reader does not accept. It is freed before either outcome, so the
            // result must already be a plain number.
            bool ok = read(converted, &result);
            RValue_Free(&converted);
            if (ok)
                return result;
        }
    }
    // Names the kind of the original argument, not of the converted value. The fallback matters
    // because KVError returns when errors are suppressed.
    KVError(message, BuiltinName(), index + 1, RValue_KindName(v));
    return fallback;
}

bool ReadReal(const RValue& v, double* out)
{
    return ReadNumeric(v, out, [](double d) { return d; }, false);
}

bool ReadInt32(const RValue& v, int32_t* out)
{
    // Goes through 64 bits and keeps the low half, so 2^32 + 5 gives 5. RValue_ToInt32 cuts
    // straight to 32 bits and gives -2^31 for the same real.
    return ReadNumeric(v, out, [](double d) { return int32_t(TruncateToInt64(d)); }, true);
}

bool ReadUint32(const RValue& v, uint32_t* out)
{
    // Negative reals pass through int32, so -1 gives 4294967295 and -3e9 gives 2147483648. Others
    // keep the low half of the 64-bit cut. NaN is not below 0, takes the second path and gives 0.
    return ReadNumeric(
        v, out,
        [](double d) { return d < 0 ? uint32_t(TruncateToInt32(d)) : uint32_t(uint64_t(TruncateToInt64(d))); },
        true);
}

bool ReadInt64(const RValue& v, int64_t* out)
{
    return ReadNumeric(v, out, [](double d) { return TruncateToInt64(d); }, false);
}

// "-5" and the like: KVGetFloat's own extra form.
bool IsNegativeNumberString(const RValue& v)
{
    const char* text = RValue_Kind(v) == VALUE_STRING ? StringText(v) : nullptr;
    return text && text[0] == '-' && text[1] >= '0' && text[1] <= '9';
}

// ---- Number text (the conversion digit strings take until the object runtime installs its own)

const char* SkipWhiteSpace(const char* p)
{
    for (;;) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            if (!JS_IsWhiteSpace(c))
                return p;
            ++p;
            continue;
        }
        // Multi-byte white space (no-break space, line separators, BOM ...).
        uint32_t cp = 0;
        int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For E2 80 A8 the parts 2, 0 and 0x28 join to U+2028.
        cp = c & (0xFF >> (length + 1));
        for (int i = 1; i < length; ++i) {
            auto next = static_cast<unsigned char>(p[i]);
            // Also stops at the terminating zero, which is not a continuation byte, so a sequence
            // cut short at the end of the text is not read past.
            if ((next & 0xC0) != 0x80)
                return p;
            cp = cp << 6 | (next & 0x3F);
        }
        if (!JS_IsWhiteSpace(cp))
            return p;
        p += length;
    }
}

double QuietNaN()
{
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    // Copying the bits fixes the exact NaN pattern.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The terminating zero lands here too, which ends the digit loop in Number_FromString.
    return -1;
}

void SetNumber(RValue* result, double d)
{
    RValue_SetReal(result, d);
}

// ---- Scratch arena

struct SArena
{
    // The main block, kept across resets and resized only by TempMemory_Reset.
    uint8_t* base = nullptr;
    int32_t baseSize = 0;
    // Next free byte and bytes left in the block being filled: the main one, or the newest extra
    // block once the main one has run out.
    uint8_t* cursor = nullptr;
    int32_t left = 0;
    // Size of the newest block. When it differs from baseSize, the next reset resizes the main
    // block to it.
    int32_t capacity = 0;
    void* extra = nullptr;  // extra blocks, newest first; each starts with the link word
};

// Starts with no memory, so the first non-empty request takes the growing path. Nothing here locks
// it.
SArena g_arena;

} // namespace

// ---- Argument readers ------------------------------------------------------------------

double KVGetRealSlow(RValue* args, int32_t index)
{
    return ReadArgument<double>(args, index, ReadReal, false,
                                "%s argument %d incorrect type (%s) expecting a Number (KVGR)", 0.0);
}

float KVGetFloat(RValue* args, int32_t index)
{
    auto read = [](const RValue& v, double* out) {
        if (ReadReal(v, out))
            return true;
        // ReadArgument retries only strings that begin with a digit, so "-5" has to be converted
        // here. "5" returns false at this point, is converted by ReadArgument and comes back
        // through this same lambda as a number.
        if (!IsNegativeNumberString(v))
            return false;
        RValue converted;
        if (!ConvertForReader(v, &converted, false))
            return false;
        bool ok = ReadReal(converted, out);
        RValue_Free(&converted);
        return ok;
    };
    // Read as a double and narrowed once at the end, so large or fine values round to the nearest
    // float.
    return float(ReadArgument<double>(args, index, read, false,
                                      "%s argument %d incorrect type (%s) expecting a Number (KVGF)", 0.0));
}

int32_t KVGetInt32Slow(RValue* args, int32_t index)
{
    return ReadArgument<int32_t>(args, index, ReadInt32, false,
                                 "%s argument %d incorrect type (%s) expecting a Number (KVGI32)", 0);
}

uint32_t KVGetUint32(RValue* args, int32_t index)
{
    return ReadArgument<uint32_t>(args, index, ReadUint32, false,
                                  "%s argument %d incorrect type (%s) expecting a Number (KVGU32)", 0u);
}

int64_t KVGetInt64(RValue* args, int32_t index)
{
    // Asks the conversion for an int64, which keeps large hexadecimal text exact. Decimal text
    // still passes through a double in Number_FromString, so "9007199254740993" reads as
    // 9007199254740992.
    return ReadArgument<int64_t>(args, index, ReadInt64, true, "%s argument %d incorrect type (%s) expecting a Number",
                                 0);
}

bool KVGetBool(RValue* args, int32_t index)
{
    const RValue& v = args[index];
    switch (RValue_Kind(v)) {
    // A real must exceed 0.5 and an integer must exceed 0, so 0.5 and -1 are both false.
    case VALUE_REAL: return v.real > 0.5;
    case VALUE_BOOL: return v.real != 0.0;  // NaN counts as true
    case VALUE_INT32:
    case VALUE_REF: return v.v32 > 0;
    case VALUE_INT64: return v.v64 > 0;
    case VALUE_PTR:
    case VALUE_OBJECT: return v.ptr != nullptr;
    case VALUE_UNDEFINED: return false;
    // Strings end here: unlike RValue_ToBool, this reader does not parse "true" or "1".
    default:
        KVError("%s argument %d incorrect type (%s) expecting a Boolean (KVGB)", BuiltinName(), index + 1,
                RValue_KindName(v));
        return false;
    }
}

const char* KVGetString(RValue* args, int32_t index)
{
    const RValue& v = args[index];
    switch (RValue_Kind(v)) {
    case VALUE_STRING: {
        const char* text = StringText(v);
        return text ? text : "";
    }
    case VALUE_REAL:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF: {
        char* buffer = nullptr;
        char* cursor = nullptr;
        int capacity = 0;
        RValue_PrintToBuffer(buffer, cursor, capacity, &v);
        // The print buffer is on the heap and belongs to this function. Its text is copied to the
        // arena and the buffer freed, so a built-in has nothing to release.
        const char* printed = buffer ? buffer : "";
        size_t size = std::strlen(printed) + 1;
        auto* copy = static_cast<char*>(TempMemory_Alloc(int32_t(size)));
        std::memcpy(copy, printed, size);
        MemoryManager::Free(buffer);
        return copy;
    }
    default:
        KVError("%s argument %d incorrect type (%s) expecting a String (KVGS)", BuiltinName(), index + 1,
                RValue_KindName(v));
        return "";
    }
}

int64_t KVGetPtrOrInt(RValue* args, int32_t index)
{
    const RValue& v = args[index];
    switch (RValue_Kind(v)) {
    case VALUE_REAL: return TruncateToInt64(v.real);
    // A pointer's address is read through the 64-bit integer field.
    case VALUE_PTR:
    case VALUE_INT64: return v.v64;
    case VALUE_INT32:
    case VALUE_REF: return v.v32;
    default:
        KVError("%s argument %d incorrect type (%s) expecting a Number or Pointer", BuiltinName(), index + 1,
                RValue_KindName(v));
        // The default is -1, which an argument can also hold, so it does not prove that an error
        // occurred.
        return -1;
    }
}

void* KVGetPtr(RValue* args, int32_t index)
{
    const RValue& v = args[index];
    if (RValue_Kind(v) == VALUE_PTR)
        return v.ptr;
    KVError("%s argument %d incorrect type (%s) expecting a Pointer", BuiltinName(), index + 1, RValue_KindName(v));
    return nullptr;
}

RefDynamicArrayOfRValue* KVGetArray(RValue* args, int32_t index, bool forWriting)
{
    const RValue& v = args[index];
    if (RValue_Kind(v) != VALUE_ARRAY) {
        KVError("%s :: argument %d is not an array", BuiltinName(), index);
        return nullptr;
    }
    // Immutability is checked only when the caller announces a write. An array value whose pointer
    // is null passes both tests and is returned as null.
    if (forWriting && v.arr && (v.arr->m_arrayFlags & ARRAYF_IMMUTABLE)) {
        KVError("%s :: argument %d cannot be an immutable array", BuiltinName(), index);
        return nullptr;
    }
    return v.arr;
}

RValue* KVGetCallable(RValue* args, int32_t index, CInstance* self, CInstance* other)
{
    RValue* v = &args[index];
    if (v->kind == VALUE_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_METHOD)
        return v;
    uint32_t kind = v->kind;
    bool number = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
    // A number counts only when it names something callable. Its method value is built in the
    // arena, so the caller must not free it or keep it past the reset.
    if (number && RValue_IsCallable(*v)) {
        auto* method = static_cast<RValue*>(TempMemory_Alloc(int32_t(sizeof(RValue))));
        *method = RValue_MakeUndefined();
        if (Method_FromFunctionId(method, RValue_ToInt32(v)))
            return method;
    }
    KVError("%s :: argument %d is neither a method or a function", BuiltinName(), index);
    return nullptr;
}

// ---- Single-value conversions --------------------------------------------------------------

double RValue_ToReal(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case VALUE_REAL:
    case VALUE_BOOL: return value->real;
    case VALUE_INT32:
    case VALUE_REF: return double(value->v32);
    case VALUE_INT64: return double(value->v64);
    case VALUE_STRING: {
        const char* text = StringText(*value);
        double d = 0;
        // Missing text gives 0 without an error. The parser ignores what follows the number, so
        // "12px" gives 12 here, whereas a KVGetReal argument goes through the number conversion
        // and gets NaN.
        if (text && !String_TryParseReal(text, &d)) {
            KVError("unable to convert string \"%s\" to number", text);
            return 0;
        }
        return d;
    }
    case VALUE_OBJECT: {
        RValue converted;
        if (!ConvertForReader(*value, &converted, false))
            return 0;
        // A conversion that answers with another object ends as 0, which keeps this recursion to
        // one level.
        double d = RValue_Kind(converted) == VALUE_OBJECT ? 0 : RValue_ToReal(&converted);
        RValue_Free(&converted);
        return d;
    }
    case VALUE_UNSET: KVError("REAL argument is unset"); return 0;
    default: KVError("REAL argument incorrect type %s", RValue_KindName(*value)); return 0;
    }
}

int32_t RValue_ToInt32(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case VALUE_REAL:
    // Cuts directly to 32 bits: a real outside the range gives -2^31 and does not wrap.
    case VALUE_BOOL: return TruncateToInt32(value->real);
    case VALUE_PTR:
    case VALUE_INT32:
    case VALUE_INT64:
    // One read serves the four kinds because the int32 field overlays the low half of the 64-bit
    // one; a pointer or int64 loses its upper half.
    case VALUE_REF: return int32_t(value->v64);
    case VALUE_STRING: {
        const char* text = StringText(*value);
        int32_t i = 0;
        if (text && !String_TryParseInt32(text, &i)) {
            KVError("unable to convert string \"%s\" to integer", text);
            return 0;
        }
        return i;
    }
    case VALUE_OBJECT: {
        RValue converted;
        if (!ConvertForReader(*value, &converted, false))
            return 0;
        int32_t i = RValue_Kind(converted) == VALUE_OBJECT ? 0 : RValue_ToInt32(&converted);
        RValue_Free(&converted);
        return i;
    }
    case VALUE_ARRAY: KVError("I32 argument is array"); return 0;
    case VALUE_UNDEFINED: KVError("I32 argument is undefined"); return 0;
    case VALUE_UNSET: KVError("I32 argument is unset"); return 0;
    default: KVError("I32 argument incorrect type %d", int(RValue_Kind(*value))); return 0;
    }
}

int64_t RValue_ToInt64(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case VALUE_REAL:
    case VALUE_BOOL: return TruncateToInt64(value->real);
    case VALUE_PTR:
    case VALUE_INT64: return value->v64;
    case VALUE_INT32:
    case VALUE_REF: return value->v32;
    case VALUE_STRING: {
        const char* text = StringText(*value);
        int64_t i = 0;
        if (text && !String_TryParseInt64(text, &i)) {
            KVError("unable to convert string \"%s\" to int64", text);
            return 0;
        }
        return i;
    }
    case VALUE_OBJECT: {
        RValue converted;
        // Requests an int64 so a large result need not pass through a double.
        if (!ConvertForReader(*value, &converted, true))
            return 0;
        int64_t i = RValue_Kind(converted) == VALUE_OBJECT ? 0 : RValue_ToInt64(&converted);
        RValue_Free(&converted);
        return i;
    }
    case VALUE_ARRAY: KVError("INT64 argument is array"); return 0;
    case VALUE_UNDEFINED: KVError("I64 argument is undefined"); return 0;
    case VALUE_UNSET: KVError("I64 argument is unset"); return 0;
    default: KVError("I64 argument incorrect type %d", int(RValue_Kind(*value))); return 0;
    }
}

int64_t RValue_ToPtr(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case VALUE_REAL:
    case VALUE_BOOL: return TruncateToInt64(value->real);
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_OBJECT:
    case VALUE_INT64: return value->v64;
    case VALUE_INT32:
    case VALUE_REF: return value->v32;
    case VALUE_STRING: {
        const char* text = StringText(*value);
        // The text is read as hexadecimal with or without "0x", so "10" gives 16. Text without
        // digits gives 0 and no error.
        return text ? int64_t(std::strtoull(text, nullptr, 16)) : 0;
    }
    case VALUE_UNDEFINED: KVError("PTR argument is undefined"); return 0;
    case VALUE_UNSET: KVError("PTR argument is unset"); return 0;
    default: KVError("PTR argument incorrect type %d", int(RValue_Kind(*value))); return 0;
    }
}

bool RValue_ToBool(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case VALUE_REAL:
    // Bools use the real's threshold, so a bool holding NaN is false here but true in KVGetBool.
    case VALUE_BOOL: return value->real > 0.5;
    case VALUE_STRING: {
        const char* text = StringText(*value);
        bool b = false;
        if (text && !String_TryParseBool(text, &b)) {
            KVError("unable to convert string \"%s\" to bool", text);
            return false;
        }
        return b;
    }
    case VALUE_PTR:
    case VALUE_OBJECT: return value->ptr != nullptr;
    case VALUE_INT32:
    case VALUE_REF: return value->v32 > 0;
    case VALUE_INT64: return value->v64 > 0;
    case VALUE_UNDEFINED: return false;
    case VALUE_ARRAY: KVError("bool argument is array"); return false;
    case VALUE_UNSET: KVError("bool argument is unset"); return false;
    default: KVError("bool argument incorrect type %d", int(RValue_Kind(*value))); return false;
    }
}

uint32_t RValue_Hash(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    // Cut to an integer first, so 3.2 and 3.7 share the hash 3, which is also the hash of the
    // int32 3.
    case VALUE_REAL: return uint32_t(TruncateToInt64(value->real));
    case VALUE_STRING: {
        const char* text = StringText(*value);
        return text ? CRC32_String(text) : 0;
    }
    // Hashes the address of the item block, not the contents: two arrays with equal items normally
    // differ.
    case VALUE_ARRAY: return value->arr ? uint32_t(reinterpret_cast<uintptr_t>(value->arr->m_items)) : 0;
    case VALUE_UNDEFINED: return 1;
    case VALUE_UNSET: KVError("HASH argument is unset"); return 0;
    default: return uint32_t(value->v64);
    }
}

// ---- String parsers -------------------------------------------------------------------------

bool String_TryParseReal(const char* text, double* value)
{
    char* end = nullptr;
    double d = std::strtod(text, &end);
    // Nothing consumed means failure, and *value stays as it was. Trailing text is ignored.
    if (end == text)
        return false;
    *value = d;
    return true;
}

bool String_TryParseInt32(const char* text, int32_t* value)
{
    char* end = nullptr;
    long long n = std::strtoll(text, &end, 10);
    if (end == text)
        return false;
    // The reading of a 32-bit long: out-of-range text saturates.
    if (n > INT32_MAX)
        n = INT32_MAX;
    else if (n < INT32_MIN)
        n = INT32_MIN;
    *value = int32_t(n);
    return true;
}

bool String_TryParseInt64(const char* text, int64_t* value)
{
    char* end = nullptr;
    long long n = std::strtoll(text, &end, 10);
    if (end == text)
        return false;
    *value = n;
    return true;
}

bool String_TryParseBool(const char* text, bool* value)
{
    double d = 0;
    // Numbers are tried before the two words, so "0.5" is false and "2 apples" is true. The words
    // match in either letter case.
    if (String_TryParseReal(text, &d)) {
        *value = d > 0.5;
        return true;
    }
    if (strcasecmp(text, "true") == 0) {
        *value = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0) {
        *value = false;
        return true;
    }
    return false;
}

int Number_FromString(RValue* result, const RValue* value, bool forceInt64)
{
    // Status 1 makes ConvertForReader fail, so until another conversion is installed an object
    // argument ends in the reader's type error.
    if (RValue_Kind(*value) != VALUE_STRING)
        return 1;
    const char* text = StringText(*value);
    if (!text || !*text) {
        SetNumber(result, 0);
        return 0;
    }
    const char* p = SkipWhiteSpace(text);
    if (!*p) {
        SetNumber(result, 0);
        return 0;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (HexDigit(*p) < 0) {
            SetNumber(result, QuietNaN());
            return 0;
        }
        uint64_t n = 0;
        for (; HexDigit(*p) >= 0; ++p)
            n = n << 4 | uint64_t(HexDigit(*p));
        // Up to 0x7FFFFFFF the result is a real; "0x80000000" becomes the int64 2147483648, as
        // does smaller hexadecimal text when forceInt64 is set.
        if (!forceInt64 && n <= uint64_t(INT32_MAX)) {
            SetNumber(result, double(n));
        } else {
            RValue_Free(result);
            *result = RValue_MakeInt64(int64_t(n));
        }
        return 0;
    }
    double d = QuietNaN();
    const char* end = p;
    if (std::strncmp(p, "Infinity", 8) == 0) {
        d = HUGE_VAL;
        end = p + 8;
    } else if (std::strncmp(p, "-Infinity", 9) == 0) {
        d = -HUGE_VAL;
        end = p + 9;
    } else if (std::strncmp(p, "+Infinity", 9) == 0) {
        d = HUGE_VAL;
        // Checking the first character keeps strtod from accepting its own spellings such as "nan"
        // or "inf" at the start. Text that matches no branch leaves end at p and turns into NaN
        // below.
        end = p + 9;
    } else if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+') {
        char* stop = nullptr;
        d = std::strtod(p, &stop);
        end = stop;
    }
    // Only white space may follow the number: "12 " is 12, "12px" is NaN. NaN still counts as a
    // finished conversion and returns 0.
    if (end == p || *SkipWhiteSpace(end) != '\0')
        d = QuietNaN();
    SetNumber(result, d);
    return 0;
}

// ---- Scratch arena --------------------------------------------------------------------------

void* TempMemory_Alloc(int32_t size)
{
    // Whole 8-byte units keep values placed here aligned.
    size = (size + 7) & ~7;
    SArena& a = g_arena;
    if (size <= a.left) {
        uint8_t* p = a.cursor;
        a.cursor += size;
        a.left -= size;
        return p;
    }
    // Grows by half, or to one and a half times the request if that is larger; the 64-bit product
    // cannot overflow. A first request of 100 bytes rounds to 104, makes a block of 156 and leaves
    // 52. What was left in the previous block is unused until the reset.
    int32_t grown = int32_t(int64_t(a.capacity) * 3 / 2);
    int32_t wanted = int32_t(int64_t(size) * 3 / 2);
    a.capacity = grown < wanted ? wanted : grown;
    auto* block = static_cast<uint8_t*>(
        MemoryManager::Alloc(size_t(a.capacity) + sizeof(void*), __FILE__, __LINE__, false));
    // The first word of the block links to the previous extra block, which is why the allocation
    // is one pointer larger than the capacity.
    std::memcpy(block, &a.extra, sizeof(void*));
    a.extra = block;
    uint8_t* p = block + sizeof(void*);
    a.cursor = p + size;
    a.left = a.capacity - size;
    return p;
}

void TempMemory_Reset()
{
    SArena& a = g_arena;
    while (a.extra) {
        void* next;
        // The link lies inside the block, so it is read before the block is freed.
        std::memcpy(&next, a.extra, sizeof next);
        MemoryManager::Free(a.extra);
        a.extra = next;
    }
    // After an overflow the main block takes the newest block's size, so a similar load needs
    // fewer extra blocks next time. It may move, and the cursor is therefore set from base only
    // afterwards.
    if (a.capacity != a.baseSize) {
        a.base = static_cast<uint8_t*>(MemoryManager::Realloc(a.base, size_t(a.capacity), __FILE__, __LINE__));
        a.baseSize = a.capacity;
    }
    a.cursor = a.base;
    a.left = a.baseSize;
}

// ---- Allocation for built-ins and extensions ------------------------------------------------

void* KVAlloc(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, false); }
void* KVRealloc(void* block, size_t size) { return MemoryManager::Realloc(block, size, __FILE__, __LINE__); }
void KVFree(void* block) { MemoryManager::Free(block); }

bool KVCheckArgCount(int argc, int want)
{
    if (argc == want) return true;
    KVError("%s() - wrong number of arguments", g_CurrentBuiltin != nullptr ? g_CurrentBuiltin->name : "");
    return false;
}

bool KVCheckArgCountAtLeast(int argc, int want)
{
    // With too few arguments the counts cannot be equal, so the exact check raises the error and
    // returns false.
    return argc >= want || KVCheckArgCount(argc, want);
}
