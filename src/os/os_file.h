// os_file.h: what the file layer needs of the file system: full paths, queries, folders,
// listings, the user's data folders and the case-insensitive lookup of game files.
// All paths are UTF-8 with '/' separators; nothing here maps or checks a sandbox.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The process's current folder, without a trailing '/' unless it is the root.
std::string OsFile_CurrentFolder();

// A full path made from `name` without touching the disk: '\' becomes '/', a relative
// name is taken from the current folder, "." and empty parts go, ".." removes the part
// before it (never above the root). No trailing '/' unless the result is the root.
std::string OsFile_FullPath(const char* name);

struct SOsFileInfo
{
    int64_t size;         // bytes; 0 for folders
    int64_t modifiedTime; // seconds since 1970-01-01 UTC
    bool isFolder;
    bool readOnly; // the process may not write it
};

bool OsFile_Stat(const char* path, SOsFileInfo* info); // false when nothing is there
bool OsFile_Exists(const char* path);                  // a file or a folder
bool OsFile_IsFolder(const char* path);
// Something is there and it is not a plain file (a folder, a pipe, a device, a socket):
// opening it as a file could block or give no whole content.
bool OsFile_IsSpecial(const char* path);

// Where a full path really leads: every link on the way (the last part included, also a
// link to nothing) is followed, parts that do not exist yet are kept as they are. Empty when
// the links loop or nest too deeply.
std::string OsFile_RealPath(const std::string& fullPath);

bool OsFile_Delete(const char* path);       // files only
bool OsFile_MakeFolder(const char* path);   // one level; true when it exists
bool OsFile_MakeFolders(const char* path);  // every missing level
bool OsFile_RemoveFolder(const char* path); // an empty folder

struct SOsFolderEntry
{
    std::string name; // without the folder
    bool isFolder;
};

// The entries of a folder, "." and ".." left out, in the order the system gives them.
bool OsFile_ListFolder(const char* path, std::vector<SOsFolderEntry>* entries);

// $XDG_DATA_HOME, else $HOME/.local/share; $XDG_CONFIG_HOME, else $HOME/.config. No
// trailing '/'; empty when neither variable is set.
std::string OsFile_UserDataFolder();
std::string OsFile_UserConfigFolder();

// Games were made on case-insensitive file systems. Finds the existing path that equals
// `path` when the parts after its first `keepLength` bytes are compared without regard
// to ASCII case; an exact match of a part wins over others. False when there is none.
bool OsFile_FindIgnoringCase(const std::string& path, size_t keepLength, std::string* found);
