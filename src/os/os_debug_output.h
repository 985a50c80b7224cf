// os_debug_output.h: the stream that a native debugger would watch ("-outputdebugstring").
// On this system that stream is standard error.
#pragma once

// Writes `text` as it is, unbuffered.
void OsDebugOutput_Write(const char* text);
