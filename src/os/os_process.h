// os_process.h: facts about the running program that start-up needs.
#pragma once

#include <cstdint>
#include <string>

// The program file's full path (UTF-8); empty when the system cannot tell.
std::string OsProcess_ExePath();

// The process's private (anonymous) memory in bytes; -1 when the system cannot tell.
int64_t OsProcess_PrivateBytes();
