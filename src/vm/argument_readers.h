// argument_readers.h: how built-ins read their arguments and how engine code converts one
// value to a native type, with the runtime errors both raise on a wrong kind; the string
// parsers behind them; and the per-frame scratch arena that holds texts handed to built-ins.
// Argument readers name the running built-in and count arguments from 1 (the array and
// callable readers print the 0-based index); single-value conversions report in short words.
// When an error returns (errors suppressed) each yields its default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

class CInstance;

// The running built-in's own count check: false after raising "<name>() - wrong number of
// arguments" (or, with errors suppressed, after reporting it) when argc differs from want.
bool KVCheckArgCount(int argc, int want);
// The same for a built-in that takes `want` arguments or more: arguments a call did not
// pass are never read.
bool KVCheckArgCountAtLeast(int argc, int want);

// Argument readers: read args[index]. A real is read inline; any other kind goes through
// the full reader.
double KVGetRealSlow(RValue* args, int32_t index);
inline double KVGetReal(RValue* args, int32_t index)
{
    const RValue& v = args[index];
    if (RValue_Kind(v) == VALUE_REAL) [[likely]]
        return v.real;
    return KVGetRealSlow(args, index);
}
float KVGetFloat(RValue* args, int32_t index);
// A real within the int32 range (the common case) is truncated inline; the rest goes through
// the full reader.
int32_t KVGetInt32Slow(RValue* args, int32_t index);
inline int32_t KVGetInt32(RValue* args, int32_t index)
{
    const RValue& v = args[index];
    if (RValue_Kind(v) == VALUE_REAL && v.real > -2147483649.0 && v.real < 2147483648.0) return int32_t(v.real);
    return KVGetInt32Slow(args, index);
}
uint32_t KVGetUint32(RValue* args, int32_t index);
int64_t KVGetInt64(RValue* args, int32_t index);
bool KVGetBool(RValue* args, int32_t index);
// A string's own text, or the printed value in the scratch arena (valid until the next
// TempMemory_Reset).
const char* KVGetString(RValue* args, int32_t index);
int64_t KVGetPtrOrInt(RValue* args, int32_t index);
void* KVGetPtr(RValue* args, int32_t index);
RefDynamicArrayOfRValue* KVGetArray(RValue* args, int32_t index, bool forWriting);
// The argument itself when it is a method; a built-in or script id becomes an unbound
// method value held in the scratch arena.
RValue* KVGetCallable(RValue* args, int32_t index, CInstance* self, CInstance* other);

// Single-value conversions.
double RValue_ToReal(const RValue* value);
int32_t RValue_ToInt32(const RValue* value);
int64_t RValue_ToInt64(const RValue* value);
int64_t RValue_ToPtr(const RValue* value);
bool RValue_ToBool(const RValue* value);
uint32_t RValue_Hash(const RValue* value);

// String parsers: true when anything was consumed.
bool String_TryParseReal(const char* text, double* value);
bool String_TryParseInt32(const char* text, int32_t* value);
bool String_TryParseInt64(const char* text, int64_t* value);
bool String_TryParseBool(const char* text, bool* value);

// The number conversion that digit strings and objects go through: writes a real (or an
// int64 for large hexadecimal text) and returns 0 done, 1 failed, 2 a script exception is
// in flight. It starts as a conversion of strings only; the object runtime installs its own.
using NumberConversionFn = int (*)(RValue* result, const RValue* value, bool forceInt64);
extern NumberConversionFn g_NumberConversion;
int Number_FromString(RValue* result, const RValue* value, bool forceInt64);

// Scratch arena: blocks live until the next reset, which the main loop makes once a frame.
void* TempMemory_Alloc(int32_t size);
void TempMemory_Reset();

// The allocation functions offered to built-ins and native extensions.
void* KVAlloc(size_t size);
void* KVRealloc(void* block, size_t size);
void KVFree(void* block);
