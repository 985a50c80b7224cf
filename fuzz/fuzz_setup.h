// fuzz_setup.h: what the text-format fuzz targets share: script errors are raised as
// exceptions (no dialog), and every structure and object one input made is released.
// Each target is a program of one source file, which includes this once: the libFuzzer
// set-up hook is defined here for all of them.
#pragma once

#include "ds/ds_lifecycle.h"
#include "runtime/run_settings.h"
#include "value/gc.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <cstdlib>
#include <vector>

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

// Calls a built-in by name as game code would, with no self; its real result, -1 for any
// other. The arguments are the call's: they are released afterwards.
inline double FuzzSetup_CallReal(const char* name, std::vector<RValue> args)
{
    int32_t id = -1;
    if (!Function_Find(name, &id)) std::abort();
    BuiltinHandler handler = nullptr;
    const char* rowName = nullptr;
    int32_t argc = 0;
    Function_GetInfo(id, &rowName, &handler, &argc);
    RValue result = RValue_MakeUndefined();
    handler(result, nullptr, nullptr, int(args.size()), args.data());
    for (RValue& a : args)
        RValue_Free(&a);
    const double value = RValue_Kind(result) == VALUE_REAL ? result.real : -1;
    RValue_Free(&result);
    return value;
}
