// os_debug_output.cpp: the debugger stream is standard error here.
#include "os/os_debug_output.h"

#include <cstdio>

void OsDebugOutput_Write(const char* text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}
