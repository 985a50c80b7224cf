// instance_variables.h: the instance block of the built-in variable table (x ... drawn_by_sequence,
// ids 0 to 90), served from the instance record by id.
// Seam: the rows of this block come with the built-in variables, which install their
// handlers here (tests install fakes); until then the block reads undefined and refuses
// writes.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// self may be null for rows that ignore the instance.
using InstanceVariableGet = bool (*)(CInstance* self, int32_t id, int32_t arrayIndex, RValue* result);
using InstanceVariableSet = bool (*)(CInstance* self, int32_t id, int32_t arrayIndex, const RValue* value);

void InstanceVariable_SetHandlers(InstanceVariableGet get, InstanceVariableSet set);
bool InstanceVariable_Get(CInstance* self, int32_t id, int32_t arrayIndex, RValue* result);
// False: the write was refused.
bool InstanceVariable_Set(CInstance* self, int32_t id, int32_t arrayIndex, const RValue* value);
