// file_builtins.h: the "File.." group: binary and text files, folders, file names, the
// command line and the environment, plus the INI, JSON and CSV built-ins registered with
// them. Open files are ids 1 to 31 into two fixed tables (binary, text).
#pragma once

#include <string>
#include <vector>

// The names file_find_first found (save area first, then game folder), walked by
// file_find_next.
struct SFileFindList
{
    std::vector<std::string> names;
    int cursor = 0;
    bool active = false;
};

// Adds a name unless it is "." or ".." or already listed (compared byte for byte).
void FileFind_AddName(SFileFindList* list, const char* name);

// Clears both file tables and registers the group with Function_Add.
void File_RegisterBuiltins();
// Game end: closes every open binary and text file (writable ones are written back) and
// the open INI document.
void FileFunctions_CloseAll();
