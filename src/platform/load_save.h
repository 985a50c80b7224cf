// load_save.h: the file layer. Every file name a game or the engine gives is UTF-8 and is
// mapped before use: for reading into the game folder (the bundle), for writing into the
// save area. A path outside both is refused unless the sandbox is off or an allowed list
// names it. Files are read and written whole; no file stays open.
#pragma once

#include <cstdint>
#include <cstdio>

// The callers' buffer size for a mapped path, terminating zero included.
constexpr int kMaxMappedPath = 2048;

// Paths a game may use beyond its two folders (dialog picks, extension and buffer options).
// Entries keep the path as it was given and live until the list is freed at shutdown.
struct AllowedPathList
{
    AllowedPathList* next;
    char* path; // engine copy
    uint8_t isFolder;
};

extern AllowedPathList* g_BundleAllowedList; // consulted when mapping for reading
extern AllowedPathList* g_SaveAllowedList;   // consulted when mapping for writing

bool LoadSave_PathListMatches(const AllowedPathList* list, const char* path);
bool LoadSave_PathListHasPrefix(const AllowedPathList* list, const char* path);
void LoadSave_FreePathList(AllowedPathList** head);

// Both write the mapped path (empty when refused, also when it would not fit) and return
// 0; a null or empty name gives an empty path and -1.
int LoadSave_MapBundlePath(char* out, int outSize, const char* name);
int LoadSave_MapSavePath(char* out, int outSize, const char* name);

// The whole file in a block of size + 1 bytes from the memory manager (the last byte is
// zero; free with MemoryManager::Free); null when it cannot be read. No mapping.
uint8_t* LoadSave_ReadFile(const char* fullPath, int* size);
uint8_t* LoadSave_ReadBundleFile(const char* name, int* size);
uint8_t* LoadSave_ReadSaveFile(const char* name, int* size);
// The save area's file when it has one, else the bundle's.
uint8_t* LoadSave_ReadSaveOrBundleFile(const char* name, int* size);

// Called on a job worker with the file (it owns data; null and 0 when missing).
using LoadSaveReadCallback = void (*)(uint8_t* data, int size, void* user);
bool LoadSave_ReadBundleFileAsync(const char* name, LoadSaveReadCallback callback, void* user);

// Writes the whole file into the save area, making its folders. False when anything
// failed; an existing file is then left as it was.
bool LoadSave_WriteSaveFile(const char* name, const void* data, int length);
bool LoadSave_DeleteFile(const char* name);

bool LoadSave_FileExists(const char* fullPath);
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
int LoadSave_FileSize(const char* fullPath); // -1 when it cannot be opened
int LoadSave_BundleFileSize(const char* name);
int LoadSave_SaveFileSize(const char* name);

// fopen with a UTF-8 path and mode; no mapping.
FILE* LoadSave_OpenFileUTF8(const char* path, const char* mode);
