// external_calls.h: native functions defined by name in a library and called with script
// values: the table behind external_define, external_call and external_free, which the
// functions of extension packages join when they are bound.
// Invariant: entries are only appended, so an index handed to a game stays valid; freeing
// a library clears the module of its entries, and a call of an entry without a module
// does nothing and answers the real 0.
#pragma once

#include "extension/native_library.h"

#include <cstdint>
#include <string>

struct RValue;
class CInstance;

constexpr int32_t kExternalMaxArguments = 16;
constexpr int32_t kExternalMaxStringArguments = 4; // beyond this many, numbers only

struct DLL_RFunction
{
    std::string libraryPath; // resolved path of its library
    DLL_Module module;       // null when the library did not load or was freed
    std::string functionName;
    void* symbol = nullptr;
    int32_t callKind = kDllCallPlain;
    int32_t argumentCount = 0;
    int32_t argumentKinds[kExternalMaxArguments] = {}; // 1 string, 0 number
    int32_t resultKind = 0;                            // 1 string, 0 number
};

// Defines (or redefines: same path and name) a function of a loaded library; its index, or
// -1. stringArgument as for DLL_FindSymbol; with null a missing symbol is not reported.
int32_t DLL_Define(const DLL_Module& module, const char* libraryPath, const char* function,
                   int32_t convention, int32_t argumentCount, const bool* stringArgument, bool stringResult);
// Loads the library if needed, then DLL_Define with its resolved path.
int32_t DLL_DefineByName(const char* library, const char* function, int32_t convention, int32_t argumentCount,
                         const bool* stringArgument, bool stringResult);
// Calls the function of `index` with the arguments converted to reals or texts (the engine
// signature takes them as they are) and stores its answer; otherwise the real 0.
void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argumentCount, RValue* arguments,
              RValue* result);
// Unloads the library of that name: every function defined from it answers 0 from now on.
void DLL_Free(const char* library);
// The entry of an index; null when none.
const DLL_RFunction* DLL_GetFunction(int32_t index);
// The module a defined function holds for exactly this resolved path; null when none.
DLL_Module DLL_FindModule(const char* libraryPath);
