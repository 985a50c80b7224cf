// native_library.h: native libraries of extensions: finding a library file by name, loading
// it, explaining a load that failed, looking its symbols up in their three name forms, and
// the pre-graphics initialisers that options.ini names.
// Invariant: no library is loaded from the save area, which the game itself (and whatever
// it downloads) can write: a name is resolved in the game's bundle or taken as given, and a
// file whose real path lies in the save area is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A loaded library. Every defined function of a library holds it; the last holder unloads it.
using DLL_Module = std::shared_ptr<void>;

constexpr int kDllPathSize = 1024;
// Argument flags come in arrays of this many; arguments beyond them count as numbers.
constexpr int32_t kDllFlagCount = 17;

// The name form that a symbol was found under; the call kind of a defined function.
constexpr int32_t kDllCallPlain = 0;     // the name as given
constexpr int32_t kDllCallDecorated = 1; // "_name@bytes"
constexpr int32_t kDllCallEngine = 2;    // the engine signature (result, self, other, count, arguments)

// The bundle path when the game's bundle holds the file, else the name as given; cut to
// the buffer size.
void DLL_ResolvePath(const char* name, char* buffer, int bufferSize);
// Loads the library of that name (resolved, then the name variants); the buffer receives
// the resolved path of the name as given, also on failure, which prints one report line.
DLL_Module DLL_Load(const char* name, char* path, int pathSize);
// The symbol under the plain, decorated or engine-signature name; *callKind says which.
// stringArgument[i]: argument i is a string, for i below the count and kDllFlagCount (null: all
// numbers).
void* DLL_FindSymbol(const DLL_Module& module, const char* name, int32_t* callKind, int32_t argumentCount,
                     const bool* stringArgument);
// Loads the first of the '|'-separated files that the bundle holds and calls its function
// with the argument text.
void DLL_InitExtension(const char* files, const char* function, const char* argument);
// Why a library file does not load, as far as its bytes tell; "" when they look right.
std::string DLL_DiagnoseFile(const char* path);
