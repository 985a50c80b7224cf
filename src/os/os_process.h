// os_process.h: facts about the running program that start-up needs.
#pragma once

#include <cstdint>
#include <string>

// The program file's full path (UTF-8); empty when the system cannot tell.
std::string OsProcess_ExePath();

// The process's private (anonymous) memory in bytes; -1 when the system cannot tell.
int64_t OsProcess_PrivateBytes();

// Stops in a native debugger attached to the process, as a breakpoint would; does nothing
// when none is attached (the trap would then end the process).
void OsProcess_BreakIntoDebugger();
