// array_builtins.h: the array built-ins of the math group: create, measure, read, write
// (including the legacy two-dimensional and the compiler's pre/post forms), copy, grow,
// shrink, compare and sort. Registered by Math_RegisterBuiltins.
#pragma once

#include "value/rvalue.h"

class CInstance;
class RefDynamicArrayOfRValue;

// Element-wise equality: nested arrays recursively, other pairs within g_MathEpsilon.
bool Array_Equals(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b);

// Built-in handlers: (result, self, other, argument count, arguments).
void F_ArrayCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayLength2D(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayHeight2D(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySetPre(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySetPost(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayGet2D(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySet2D(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySet2DPre(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySet2DPost(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayEquals(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayCopy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayResize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayPush(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayPop(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayInsert(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySort(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySetOwner(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
