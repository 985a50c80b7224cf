// allowed_paths.cpp: new entries go at the head; the file layer frees them at shutdown.
#include "net/allowed_paths.h"

#include "platform/load_save.h"
#include "platform/memory_manager.h"

void LoadSave_AddPathToList(AllowedPathList** head, const char* path, bool isFolder)
{
    if (head == nullptr || path == nullptr) return;
    *head = new AllowedPathList{*head, MemoryManager_Strdup(path), uint8_t(isFolder ? 1 : 0)};
}
