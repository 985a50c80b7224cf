// file_find.h: the operating-system side of file_find_first and file_attributes: listing
// the names that match a mask, and the attribute bits of a file, in the numbers games
// compare (read-only 1, hidden 2, system 4, folder 16, archive 32).
#pragma once

struct SFileFindList;

constexpr int kFileAttrReadOnly = 1, kFileAttrHidden = 2, kFileAttrSystem = 4;
constexpr int kFileAttrFolder = 16, kFileAttrArchive = 32;

// Lists the names matching each mask (a folder path ending in a '*' / '?' pattern; the
// pattern ignores letter case, and "*.*" matches every name), save area first. A folder
// is listed only when the filter has the folder bit; a file when the filter has no other
// bit than the folder bit, or shares a bit with the file's attributes.
void File_FindFirstImpl(SFileFindList* list, const char* saveMask, const char* bundleMask, int attributes);
// The attributes of the save-area mapping of name, else of its game-folder mapping; 0 when
// neither exists.
int File_GetAttributes(const char* name);
