// extension_packages.h: what the rest of the engine asks of the game's extension packages:
// finding one by name and reading its version and options.
// Seam: the extension module reads the packages from the data file; until it does, the
// game has none, so no name finds a package and every query answers undefined.
#pragma once

#include <cstdint>

struct RValue;

// The index of the package of exactly that name, -1 when none.
int32_t Extension_FindByName(const char* name);
// Each sets result (undefined on entry) for the package at `index`; an index that names
// no package leaves it undefined.
void Extension_GetVersion(int32_t index, RValue* result);
void Extension_GetOptions(int32_t index, RValue* result);
void Extension_GetOptionCount(int32_t index, RValue* result);
void Extension_GetOptionNames(int32_t index, RValue* result);
// The option's value (bool, number or string); undefined when package or option is missing.
void Extension_GetOptionValue(int32_t index, const char* option, RValue* result);
