// misc_builtins.cpp: see misc_builtins.h.
#include "runtime/misc_builtins.h"

#include "runtime/debug_builtins.h"

void Misc_RegisterBuiltins()
{
    Debug_RegisterBuiltins();
}
