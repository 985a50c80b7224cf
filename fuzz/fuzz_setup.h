// fuzz_setup.h: what the text-format fuzz targets share: script errors are raised as
// exceptions (no dialog), and every structure and object one input made is released.
// Each target is a program of one source file, which includes this once: the libFuzzer
// set-up hook is defined here for all of them.
#pragma once

#include "ds/ds_lifecycle.h"
#include "runtime/run_settings.h"
#include "value/gc.h"
#include "vm/vm_error.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_Headless = true;
    Error_SetVariableTablesLoaded(true);
    return 0;
}

inline void FuzzSetup_ReleaseAll()
{
    DS_FreeAll();
    GC_FreeAll();
}
