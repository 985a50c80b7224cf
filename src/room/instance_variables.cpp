// instance_variables.cpp: seam; see instance_variables.h.
#include "room/instance_variables.h"

#include "value/rvalue.h"

namespace {

InstanceVariableGet g_Get = nullptr;
InstanceVariableSet g_Set = nullptr;

} // namespace

void InstanceVariable_SetHandlers(InstanceVariableGet get, InstanceVariableSet set)
{
    g_Get = get;
    g_Set = set;
}

bool InstanceVariable_Get(CInstance* self, int32_t id, int32_t arrayIndex, RValue* result)
{
    if (g_Get) return g_Get(self, id, arrayIndex, result);
    RValue_SetUndefined(result);
    return true;
}

bool InstanceVariable_Set(CInstance* self, int32_t id, int32_t arrayIndex, const RValue* value)
{
    return g_Set && g_Set(self, id, arrayIndex, value);
}
