// external_calls.cpp: seams; see external_calls.h.
#include "extension/external_calls.h"

#include "value/rvalue.h"

int32_t DLL_DefineByName(const char* library, const char* function, int32_t callConvention,
                         int32_t argumentCount, const bool* stringArgument, bool stringResult)
{
    return -1;
}

void DLL_Call(CInstance* self, CInstance* other, int32_t id, int32_t argumentCount, RValue* arguments,
              RValue* result)
{
    *result = RValue_MakeReal(0);
}

void DLL_FreeByName(const char* library)
{
}
