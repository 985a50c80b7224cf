// type_builtins.h: the type tests (is_*, typeof, instanceof), the conversions (real, bool,
// int64, ptr), and Math_RegisterBuiltins, which registers the whole math group (these and
// the math, string, array, method and weak-reference built-ins) in a fixed order.
#pragma once

#include "value/rvalue.h"

class CInstance;

// Adds the 151 names of the math group to the function table; start-up calls it once.
void Math_RegisterBuiltins();

// Built-in handlers: (result, self, other, argument count, arguments).
void F_IsBool(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsReal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsNumeric(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsUndefined(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Its quick form (BuiltinQuick).
bool Q_IsUndefined(RValue& result, int argc, const RValue* args);
void F_IsInt32(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsInt64(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsPtr(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsVec3(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsVec4(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsMatrix(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsStruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsMethod(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsNaN(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsInfinity(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Typeof(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Instanceof(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Real(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Bool(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Int64(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Ptr(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_KvAsm(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
