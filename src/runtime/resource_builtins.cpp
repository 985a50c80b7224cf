// resource_builtins.cpp: seam until its module exists; see resource_builtins.h.
#include "runtime/resource_builtins.h"

void Resource_RegisterBuiltins()
{
}
