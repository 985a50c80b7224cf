// extension_lifecycle.cpp: seams; see extension_lifecycle.h.
#include "extension/extension_lifecycle.h"

#include "value/object_builtins.h"

bool EXTN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Extension_LoadNative()
{
}

// The group's own names come with the platform-services work; the compiler-internal
// built-ins close the group.
void KivoFunctions_RegisterBuiltins()
{
    ScriptObjects_RegisterBuiltins();
}

void Win8_RegisterBuiltins()
{
}

void Platform_Free()
{
}
void DLL_InitExtension(const char* libraries, const char* function, const char* argument)
{
}

void OS_RegisterVariables()
{
}

void Video_Update()
{
}

bool OS_IsInternetConnected()
{
    return false;
}

int32_t OS_GetType()
{
    return 6;
}

bool Extension_RunInitFunctions()
{
    return true;
}

bool Extension_RunFinalFunctions()
{
    return true;
}
