// allowed_paths.h: adds paths to the file layer's allowed lists (extension services, save
// dialogs, buffer options).
#pragma once

struct AllowedPathList;

// Pushes an entry holding an engine copy of path at the head of the list.
void LoadSave_AddPathToList(AllowedPathList** head, const char* path, bool isFolder);
