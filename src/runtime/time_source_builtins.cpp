// time_source_builtins.cpp: seam until its module exists; see time_source_builtins.h.
#include "runtime/time_source_builtins.h"

void Time_RegisterBuiltins()
{
}
