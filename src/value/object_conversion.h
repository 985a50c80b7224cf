// object_conversion.h: the object runtime's conversions between kinds (ToPrimitive through
// an object's valueOf/toString, ToNumber, ToInt32, ToUint32, ToString, ToBoolean), its three
// comparisons (==, <, ===) and the type names of typeof.
// Status-returning routines answer 0 done, 1 failed, 2 a script exception is in flight; a
// caller passes 2 up unchanged.
#pragma once

#include "value/rvalue.h"

class KVObjectBase;

// ToPrimitive hints: 1 string; 0, 7 and 10 number; anything else default.
constexpr int kHintString = 1;
constexpr int kHintNumber = 0;
constexpr int kHintDefault = -1;

int F_JS_ToPrimitive(RValue* result, const RValue* value, int hint);
int JS_DefaultValue(KVObjectBase* obj, RValue* result, int hint);
// A real, or an int64 for hexadecimal text beyond int32 (always an int64 with forceInt64).
int F_JS_ToNumber(RValue* result, const RValue* value, bool forceInt64);
int F_JS_ToInt32(RValue* result, const RValue* value);
int F_JS_ToUint32(RValue* result, const RValue* value);
// A new string value.
int F_JS_ToString(RValue* result, const RValue* value);
bool JS_ToBoolean(const RValue* value);
bool JS_IsCallable(const RValue* value);
bool KVObject_IsScriptRef(const KVObjectBase* obj);

// x == y; result becomes the real 1.0 or 0.0.
int JS_AbstractEquality(RValue* result, const RValue* x, const RValue* y);
// x < y; result becomes 1.0 or 0.0, or undefined when a number is NaN. leftFirst decides which
// operand is converted first.
int JS_RelationalCompare(RValue* result, const RValue* x, const RValue* y, bool leftFirst);
bool JS_StrictEquality(const RValue* x, const RValue* y);
// A real, int32, int64 or ref value as a double (any other kind reads its real field).
double JS_NumericValue(const RValue& v);

// The text of "@@typeof@@" ("number", "string", "function" ...).
const char* JS_TypeOf(const RValue* value);

// The text of a struct: "{ name : value, ... }" (own properties, then the native properties
// of its prototypes). Also the body of the shared "toString".
void Struct_ToString(RValue& result, class CInstance* self, class CInstance* other, int argc, RValue* args);

// Installs F_JS_ToNumber as the number conversion of the argument readers.
void ObjectConversion_Install();
