// extension_lifecycle.cpp: seams; see extension_lifecycle.h.
#include "extension/extension_lifecycle.h"

bool EXTN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Extension_LoadNative() {}

void KivoFunctions_RegisterBuiltins() {}

void Win8_RegisterBuiltins() {}

void Platform_Free() {}
void DLL_InitExtension(const char* libraries, const char* function, const char* argument) {}
