// platform_services.h: folders (create with parents, destroy recursively), file existence
// and renaming, the pieces of a file name, the temporary folder, environment variables and
// the current folder. Names are UTF-8; file-name pieces split at '\' and '/' alike.
// Returned texts are memory-manager blocks the caller frees (MemoryManager::Free).
#pragma once

// Creates the folder part of path (up to its last separator) with its missing parents.
void CreateFolderForFile(const char* path);
// False for a null or empty path; true when the folder exists or was made with all its
// missing parents.
bool Directory_Create(const char* path);
bool Directory_Exists(const char* path);
// Deletes the folder and everything in it; links inside are removed, never followed. False
// at the first failure, which leaves what was not deleted.
bool Directory_Destroy(const char* path);
bool File_Exists(const char* path);
// 0 on success, -1 when the move failed or `newPath` exists.
int File_Rename(const char* oldPath, const char* newPath);

// The text up to the last separator (with it when withSeparator), "" when there is none.
char* Filename_Path(const char* path, bool withSeparator);
// The text after the last separator, or the whole path.
char* Filename_Name(const char* path);
// The text from the last '.', dot included; "" when there is none.
char* Filename_Ext(const char* path);
// A leading drive letter with its colon ("C:"), "" when there is none.
char* Filename_Drive(const char* path);

// Start-up: $TMPDIR, else $TEMP, else $TMP, else "/tmp".
void Platform_InitTempDirectory();
// A copy of the temporary folder ("" before start-up set it).
char* Platform_GetTempDirectory();
// The variable's value, null when it is not set.
char* Platform_GetEnvironmentVariable(const char* name);
char* Platform_GetWorkingDirectory();
