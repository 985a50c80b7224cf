// extension_lifecycle.h: the calls that start-up, the chunk dispatch, the frame and shutdown
// make into the extensions and platform-services subsystem, gathered from the modules that
// define them.
#pragma once

#include "extension/extension_functions.h" // Extension_LoadNative, Extension_RunInitFunctions ...
#include "extension/extension_packages.h"  // EXTN_Load
#include "extension/kivo_functions.h"      // KivoFunctions_RegisterBuiltins, OS_RegisterVariables
#include "extension/native_library.h"      // DLL_InitExtension
#include "extension/os_services.h"         // OS_IsInternetConnected, Platform_Free
#include "extension/other_targets.h"       // Win8_RegisterBuiltins
#include "extension/video.h"               // Video_Update
