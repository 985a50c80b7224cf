// platform_services.cpp: the file-system and process-environment services of the file
// built-ins, over the platform layer (os_file.h). Game paths may carry '\' separators;
// the name helpers split at both kinds.
#include "platform/platform_services.h"

#include "os/os_file.h"
#include "os/os_file_move.h"
#include "platform/memory_manager.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Wraps the OS file calls with null checks and path handling, and hands texts out as fresh
// memory-manager copies. Creating a folder climbs to the nearest existing ancestor and makes
// folders on the way back down, while destroying one empties the deepest folders first. The one
// shared state is the temporary folder's name, which Platform_InitTempDirectory must set before
// Platform_GetTempDirectory can return anything but an empty text.
char* g_TempDirectory = nullptr;

char* CopyText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* CopyText(const std::string& text)
{
    return CopyText(text.data(), text.size());
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Index of the last separator, npos when none.
size_t LastSeparator(const std::string& path)
{
    return path.find_last_of("\\/");
}

std::string ParentOf(const std::string& path)
{
    const size_t at = LastSeparator(path);
    if (at == std::string::npos) return "";
    return at == 0 ? path.substr(0, 1) : path.substr(0, at); // the parent of "/a" is "/"
}

bool DestroyTree(const std::string& folder)
{
    // The listing is taken in full before anything is deleted, and the folder itself goes last,
    // once its entries are gone.
    std::vector<SOsFolderEntry> entries;
    if (!OsFile_ListFolder(folder.c_str(), &entries)) return false;
    for (const SOsFolderEntry& e : entries) {
        const std::string path = folder + "/" + e.name;
        // A link is removed as itself: the folder it points at is not ours to empty.
        const bool ok =
            e.isFolder && !OsFileMove_IsLink(path.c_str()) ? DestroyTree(path) : OsFile_Delete(path.c_str());
        if (!ok) return false;
    }
    return OsFile_RemoveFolder(folder.c_str());
}

} // namespace

void CreateFolderForFile(const char* path)
{
    if (path == nullptr) return;
    const std::string text = path;
    size_t at = text.rfind('\\');
    if (at == std::string::npos) at = text.rfind('/');
    // The temporary made by substr lives until the call returns, so its c_str() stays valid
    // throughout.
    Directory_Create(at == std::string::npos ? path : text.substr(0, at).c_str());
}

bool Directory_Create(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    std::string folder = path;
    // For "/" this leaves an empty text, which the next line counts as existing.
    if (IsSeparator(folder.back())) folder.pop_back();
    if (folder.empty() || Directory_Exists(folder.c_str())) return true;
    const std::string parent = ParentOf(folder);
    // With only "/a" present, "/a/b/c" recurses to "/a/b" and then to "/a", which ends the climb;
    // "/a/b" and "/a/b/c" are then made in that order.
    if (parent.empty() || !Directory_Create(parent.c_str())) return false;
    return OsFile_MakeFolder(folder.c_str());
}

bool Directory_Exists(const char* path)
{
    return path != nullptr && OsFile_IsFolder(path);
}

bool Directory_Destroy(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    std::string folder = path;
    // The size test keeps "/" from shrinking to an empty name.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return DestroyTree(folder);
}

bool File_Exists(const char* path)
{
    SOsFileInfo info;
    // The order matters: info is read only after OsFile_Stat has succeeded.
    return path != nullptr && OsFile_Stat(path, &info) && !info.isFolder;
}

int File_Rename(const char* oldPath, const char* newPath)
{
    if (oldPath == nullptr || newPath == nullptr) return -1;
    return OsFileMove_Rename(oldPath, newPath) ? 0 : -1;
}

char* Filename_Path(const char* path, bool withSeparator)
{
    const std::string text = path != nullptr ? path : "";
    const size_t at = LastSeparator(text);
    if (at == std::string::npos) return CopyText("", 0);
    // For "a/b.txt" the separator is at 1, so the result is "a/" with it and "a" without.
    return CopyText(text.data(), withSeparator ? at + 1 : at);
}

char* Filename_Name(const char* path)
{
    const std::string text = path != nullptr ? path : "";
    const size_t at = LastSeparator(text);
    return CopyText(at == std::string::npos ? text : text.substr(at + 1));
}

char* Filename_Ext(const char* path)
{
    const std::string text = path != nullptr ? path : "";
    const size_t at = text.rfind('.');
    return CopyText(at == std::string::npos ? std::string() : text.substr(at));
}

char* Filename_Drive(const char* path)
{
    // path[1] is read only after path[0] proved to be a letter, so an empty text is not read past
    // its terminator. The cast is needed because isalpha is undefined for negative char values.
    if (path != nullptr && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return CopyText(path, 2);
    return CopyText("", 0);
}

void Platform_InitTempDirectory()
{
    const char* value = nullptr;
    for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
        value = std::getenv(name);
        if (value != nullptr && *value != '\0') break;
        // A variable set to an empty text counts as unset. Without this reset, an empty last
        // candidate would leave value non-null and block the "/tmp" fallback.
        value = nullptr;
    }
    // Drops the copy made by an earlier call, so that repeating the set-up does not leak it.
    MemoryManager::Free(g_TempDirectory);
    g_TempDirectory = CopyText(value != nullptr ? value : "/tmp");
}

char* Platform_GetTempDirectory()
{
    // The caller gets its own block, so freeing it leaves g_TempDirectory intact.
    return CopyText(g_TempDirectory != nullptr ? g_TempDirectory : "");
}

char* Platform_GetEnvironmentVariable(const char* name)
{
    const char* value = name != nullptr ? std::getenv(name) : nullptr;
    // A variable that is set but empty yields an allocated empty text, which keeps it distinct
    // from the null for an unset one.
    return value != nullptr ? CopyText(value) : nullptr;
}

char* Platform_GetWorkingDirectory()
{
    return CopyText(OsFile_CurrentFolder());
}
