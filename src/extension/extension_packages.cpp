// extension_packages.cpp: seams; see extension_packages.h.
#include "extension/extension_packages.h"

int32_t Extension_FindByName(const char* name)
{
    return -1;
}

void Extension_GetVersion(int32_t index, RValue* result)
{
}

void Extension_GetOptions(int32_t index, RValue* result)
{
}

void Extension_GetOptionCount(int32_t index, RValue* result)
{
}

void Extension_GetOptionNames(int32_t index, RValue* result)
{
}

void Extension_GetOptionValue(int32_t index, const char* option, RValue* result)
{
}
