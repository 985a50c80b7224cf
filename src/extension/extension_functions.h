// extension_functions.h: what the VM needs of extension functions: finding one by name and
// calling it by index. The extension packages themselves (their libraries and the service
// table handed to them) build on this table when they load.
// Invariant: indices are positions in one table that only grows while a game runs, so an
// index patched into bytecode stays valid.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// A function an extension package defines, in the built-in handler form.
using ExtensionFunctionFn = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Appends a function under `name` (copied); returns its index.
int32_t Extension_AddFunction(const char* name, ExtensionFunctionFn fn);
// The function's index across all packages, -1 when none has that exact name.
int32_t Extension_FindFunction(const char* name);
// Calls function `index` with the arguments into result; false for an unknown index.
bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t index, int argc, RValue* args,
                            RValue* result);
// Forgets every function (game end).
void Extension_FreeFunctions();
