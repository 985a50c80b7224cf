// extension_functions.h: the functions of the game's extension packages as scripts see them:
// found by name, called by id (the VM calls id 500000 + id), bound to their native
// libraries once the packages are read, and the packages' initialisation and finalisation
// functions run at every game start and end.
// Invariant: binding happens once per read of the chunk; an id is bound (call kind 0, a
// native index that may be -1 when its library failed) only when a native file of a
// package other than the maker's own defines it.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// The id of the first function of that exact name (packages, files and functions in order)
// whose id is 0 or more; -1 when none.
int32_t Extension_FindFunction(const char* name);
// The declared argument count of the function with that id: the first that is not negative,
// else the negative one; -100 when no function has the id.
int32_t Extension_GetFunctionArgCount(int32_t id);
// Calls the function of that id into result (the real 0 when its library could not load).
// A function that is not bound (a maker's package, a script file) leaves the result as it
// was; false only when no function has the id.
bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int argc, RValue* args,
                            RValue* result);
bool Extension_CallFunctionById(CInstance* self, CInstance* other, int32_t callableId, int argc, RValue* args,
                                RValue* result);

// Loads the native libraries of the packages, defines their functions and hands each
// library's initialiser the engine service table.
void Extension_LoadNative();
// Forgets the bindings and the packages, with the data file they came from.
void Extension_Free();
// Run every file's initialisation (finalisation) function; a missing one raises a runtime
// error and the rest do not run. True when all ran.
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();
