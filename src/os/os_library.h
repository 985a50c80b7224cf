// os_library.h: shared libraries loaded at run time (native extensions): loading by path or
// by bare name (the system's own search), looking symbols up and unloading.
#pragma once

#include <string>

// Loads the library with every symbol resolved now and its symbols kept private to it.
// Null and the system's message in *error when it cannot be loaded.
void* OsLibrary_Open(const char* path, std::string* error);
// The address of an exported symbol, null when the library has none of that name.
void* OsLibrary_Symbol(void* library, const char* name);
void OsLibrary_Close(void* library);
// The ELF machine number of the program itself (62 on x86-64).
int OsLibrary_OwnMachine();
