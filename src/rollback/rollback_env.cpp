// rollback_env.cpp: environment readers; every call reads the variable afresh.
#include "rollback/rollback_env.h"

#include <cstdlib>
#include <strings.h>

bool ReadEnvSwitch(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return false;
    return std::atoi(value) != 0 || strcasecmp(value, "true") == 0;
}

int32_t ReadEnvInt(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : 0;
}
