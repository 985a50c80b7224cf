// external_calls.h: native functions that scripts define and call directly
// (external_define, external_call, external_free).
// Seam: the extension module loads the libraries; until it does, no function can be
// defined (DLL_DefineByName answers -1) and so no id names a function.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

constexpr int32_t kExternalMaxArguments = 16;

// Loads the library if needed and finds the function: the id of its new entry, -1 when the
// library or the function cannot be found. stringArgument[i]: argument i is a string.
int32_t DLL_DefineByName(const char* library, const char* function, int32_t callConvention,
                         int32_t argumentCount, const bool* stringArgument, bool stringResult);
// Calls the function of `id` with the arguments converted to reals or texts and stores its
// answer; an id without a function answers the real 0.
void DLL_Call(CInstance* self, CInstance* other, int32_t id, int32_t argumentCount, RValue* arguments,
              RValue* result);
// Unloads the library of that name and forgets every function defined from it.
void DLL_FreeByName(const char* library);
