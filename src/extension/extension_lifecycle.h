// extension_lifecycle.h: Extension packages and platform-service built-ins:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// Each body is a seam that reads and does nothing until the subsystem's own module takes
// the function over; a reader never fails a valid file.
#pragma once

#include <cstdint>

bool EXTN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
void Extension_LoadNative();
void KivoFunctions_RegisterBuiltins();
void Win8_RegisterBuiltins();
void Platform_Free();
// Loads the first of the named native libraries (full paths, ';'-separated) that loads and
// calls its `function` with `argument`.
void DLL_InitExtension(const char* libraries, const char* function, const char* argument);
// Appends the os_* rows (os_type ... browser_height) to the built-in variable table.
void OS_RegisterVariables();
// Once a frame: hands the next video frame over when a video is open.
void Video_Update();
// Whether the machine reports a connection to the internet.
bool OS_IsInternetConnected();
// The os_type number of this platform: 6, Linux.
int32_t OS_GetType();
// Game start and end: the init and final functions of the extension packages; false when
// one of them failed.
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();
