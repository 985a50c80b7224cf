// load_save.cpp: path mapping and whole-file access.
// Paths are made full and normalised lexically (OsFile_FullPath), so ".." can never lead
// out of a folder that a path was found to be inside; a path mapped into a folder is then
// followed through its links and refused when it really leads elsewhere. "Inside a
// folder" compares whole path parts: /game2/x is not inside /game. A folder that is empty
// (no game name yet, no user data folder) contains nothing. Only plain files are opened.
#include "platform/load_save.h"

#include "os/os_file.h"
#include "platform/console.h"
#include "platform/job_manager.h"
#include "platform/memory_manager.h"
#include "runtime/game_paths.h"

#include <cstring>
#include <memory>
#include <string>

AllowedPathList* g_BundleAllowedList = nullptr;
AllowedPathList* g_SaveAllowedList = nullptr;

namespace {

constexpr size_t kStdioBuffer = 32 * 1024;

struct FileCloser
{
    void operator()(FILE* f) const noexcept { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// A root folder as a full path without a trailing '/' (the root itself stays "/").
std::string Root(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0') return std::string();
    return OsFile_FullPath(folder);
}

// True when path is root or lies below it; rest gets the part after it, without a '/'.
bool Inside(const std::string& path, const std::string& root, std::string* rest)
{
    if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
    if (root == "/") {
        *rest = path.substr(1);
        return true;
    }
    if (path.size() == root.size()) {
        rest->clear();
        return true;
    }
    if (path[root.size()] != '/') return false;
    *rest = path.substr(root.size() + 1);
    return true;
}

std::string Join(const std::string& root, const std::string& rest)
{
    if (rest.empty()) return root;
    return root == "/" ? root + rest : root + '/' + rest;
}

bool EntryMatches(const AllowedPathList* entry, const std::string& path, bool foldersOnly)
{
    if (entry->path == nullptr || entry->path[0] == '\0') return false;
    std::string entryPath = OsFile_FullPath(entry->path);
    std::string rest;
    if (entry->isFolder) return Inside(path, entryPath, &rest);
    return !foldersOnly && path == entryPath;
}

bool ListMatches(const AllowedPathList* list, const std::string& path, bool foldersOnly)
{
    for (const AllowedPathList* e = list; e != nullptr; e = e->next) {
        if (foldersOnly && !e->isFolder) continue;
        if (EntryMatches(e, path, foldersOnly)) return true;
    }
    return false;
}

// Games were made on case-insensitive file systems: a bundle file that is not there as
// spelled is looked up again without regard to case below the game folder.
std::string FindBundleFile(const std::string& mapped, const std::string& gameFolder)
{
    std::string rest;
    if (OsFile_Exists(mapped.c_str()) || !Inside(mapped, gameFolder, &rest) || rest.empty()) return mapped;
    std::string found;
    size_t keep = gameFolder == "/" ? 1 : gameFolder.size() + 1;
    return OsFile_FindIgnoringCase(mapped, keep, &found) ? found : mapped;
}

// A path mapped into a root must also end up there once links are followed (the root
// itself may be a link). Where it really leads is then judged like any outside path: used
// only with the sandbox off or when the allowed list names it.
bool StaysInside(const std::string& mapped, const std::string& root, const AllowedPathList* allowed)
{
    const std::string real = OsFile_RealPath(mapped);
    if (real.empty()) return false; // a loop of links leads nowhere
    std::string rest;
    if (Inside(real, OsFile_RealPath(root), &rest)) return true;
    return g_SandboxDisabled || ListMatches(allowed, real, false);
}

std::string MapBundle(const std::string& full)
{
    const std::string game = Root(Platform_GetGameFolder());
    std::string rest;
    std::string mapped;
    if (Inside(full, Root(OsFile_CurrentFolder().c_str()), &rest))
        mapped = FindBundleFile(Inside(full, game, &rest) ? full : Join(game, rest), game);
    else if (Inside(full, Root(GamePaths_GetWorkingDirectory()), &rest))
        mapped = FindBundleFile(Join(game, rest), game);
    else
        return g_SandboxDisabled || ListMatches(g_BundleAllowedList, full, false) ? full : std::string();
    return StaysInside(mapped, game, g_BundleAllowedList) ? mapped : std::string();
}

// The save area is checked first: a path already inside it maps to itself even when the
// save area lies below the current folder (a game started from the home folder).
std::string MapSave(const std::string& full, bool* refused)
{
    const bool allowed = ListMatches(g_SaveAllowedList, full, false);
    const std::string save = Root(Platform_GetSavePrePend());
    std::string result;
    std::string rest;
    if (!save.empty()) {
        if (Inside(full, save, &rest))
            result = full;
        else if (Inside(full, Root(OsFile_CurrentFolder().c_str()), &rest))
            result = Join(save, rest);
        else if (Inside(full, Root(GamePaths_GetWorkingDirectory()), &rest))
            result = Join(save, rest);
    }
    if (!result.empty() && !StaysInside(result, save, g_SaveAllowedList)) {
        *refused = true;
        return std::string();
    }
    if (!result.empty()) {
        if (allowed) g_DebugConsole->Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
        return result;
    }
    if (g_SandboxDisabled || allowed) return full;
    *refused = true;
    return std::string();
}

int WriteMapped(char* out, int outSize, const std::string& mapped)
{
    if (out == nullptr || outSize <= 0) return 0;
    if (mapped.size() + 1 > size_t(outSize)) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, mapped.c_str(), mapped.size() + 1);
    return 0;
}

bool EmptyName(char* out, int outSize, const char* name)
{
    if (name != nullptr && name[0] != '\0') return false;
    if (out != nullptr && outSize > 0) out[0] = '\0';
    return true;
}

struct SAsyncRead
{
    char* path;
    LoadSaveReadCallback callback;
    void* user;
};

void AsyncReadJob(void* data)
{
    auto* job = static_cast<SAsyncRead*>(data);
    int size = 0;
    uint8_t* bytes = LoadSave_ReadFile(job->path, &size);
    job->callback(bytes, bytes != nullptr ? size : 0, job->user);
    delete[] job->path;
    delete job;
}

// Makes the file afresh ("x"): a link left in its place is never written through.
bool WriteWhole(const std::string& path, const void* data, int length)
{
    OsFile_Delete(path.c_str());
    UniqueFile f(LoadSave_OpenFileUTF8(path.c_str(), "wbx"));
    if (!f) return false;
    if (length > 0 && std::fwrite(data, 1, size_t(length), f.get()) != size_t(length)) return false;
    return std::fclose(f.release()) == 0;
}

} // namespace

bool LoadSave_PathListMatches(const AllowedPathList* list, const char* path)
{
    return path != nullptr && ListMatches(list, OsFile_FullPath(path), false);
}

bool LoadSave_PathListHasPrefix(const AllowedPathList* list, const char* path)
{
    return path != nullptr && ListMatches(list, OsFile_FullPath(path), true);
}

void LoadSave_FreePathList(AllowedPathList** head)
{
    while (AllowedPathList* e = *head) {
        *head = e->next;
        MemoryManager_Free(e->path);
        delete e;
    }
}

int LoadSave_MapBundlePath(char* out, int outSize, const char* name)
{
    if (EmptyName(out, outSize, name)) return -1;
    return WriteMapped(out, outSize, MapBundle(OsFile_FullPath(name)));
}

int LoadSave_MapSavePath(char* out, int outSize, const char* name)
{
    if (EmptyName(out, outSize, name)) return -1;
    const std::string full = OsFile_FullPath(name);
    bool refused = false;
    std::string mapped = MapSave(full, &refused);
    if (mapped.size() + 1 > size_t(outSize > 0 ? outSize : 0)) {
        mapped.clear();
        refused = true;
    }
    if (refused)
        g_DebugConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return WriteMapped(out, outSize, mapped);
}

uint8_t* LoadSave_ReadFile(const char* fullPath, int* size)
{
    if (fullPath == nullptr || fullPath[0] == '\0' || OsFile_IsFolder(fullPath)) return nullptr;
    UniqueFile f(LoadSave_OpenFileUTF8(fullPath, "rb"));
    if (!f) return nullptr;
    std::setvbuf(f.get(), nullptr, _IOFBF, kStdioBuffer);
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return nullptr;
    long length = std::ftell(f.get());
    if (length < 0 || length > 0x7FFFFFFE) return nullptr; // sizes in this layer are 32-bit
    std::rewind(f.get());
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(length) + 1, __FILE__, __LINE__, false));
    if (block == nullptr) return nullptr;
    block[length] = 0;
    if (std::fread(block, 1, size_t(length), f.get()) != size_t(length)) {
        MemoryManager::Free(block);
        return nullptr;
    }
    if (size != nullptr) *size = int(length);
    return block;
}

uint8_t* LoadSave_ReadBundleFile(const char* name, int* size)
{
    char path[kMaxMappedPath];
    LoadSave_MapBundlePath(path, sizeof path, name);
    return LoadSave_ReadFile(path, size);
}

uint8_t* LoadSave_ReadSaveFile(const char* name, int* size)
{
    char path[kMaxMappedPath];
    LoadSave_MapSavePath(path, sizeof path, name);
    return LoadSave_ReadFile(path, size);
}

uint8_t* LoadSave_ReadSaveOrBundleFile(const char* name, int* size)
{
    return LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, size)
                                         : LoadSave_ReadBundleFile(name, size);
}

bool LoadSave_ReadBundleFileAsync(const char* name, LoadSaveReadCallback callback, void* user)
{
    if (name == nullptr || callback == nullptr || g_JobManager == nullptr) return false;
    char path[kMaxMappedPath];
    LoadSave_MapBundlePath(path, sizeof path, name);
    size_t length = std::strlen(path) + 1;
    auto* job = new SAsyncRead{new char[length], callback, user};
    std::memcpy(job->path, path, length);
    if (g_JobManager->AddJob(AsyncReadJob, nullptr, job) < 0) {
        delete[] job->path;
        delete job;
        return false;
    }
    return true;
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, int length)
{
    char path[kMaxMappedPath];
    LoadSave_MapSavePath(path, sizeof path, name);
    if (path[0] == '\0' || length < 0 || (length > 0 && data == nullptr)) return false;
    std::string target(path);
    size_t slash = target.rfind('/');
    if (slash != std::string::npos && slash > 0) OsFile_MakeFolders(target.substr(0, slash).c_str());
    // Written beside the target and renamed over it, so a failed write (disk full, no
    // permission) never leaves a cut-off save where a whole one was.
    std::string temp = target + ".lumeno-tmp";
    if (!WriteWhole(temp, data, length)) {
        OsFile_Delete(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        OsFile_Delete(temp.c_str());
        return false;
    }
    return true;
}

bool LoadSave_DeleteFile(const char* name)
{
    char path[kMaxMappedPath];
    LoadSave_MapSavePath(path, sizeof path, name);
    return OsFile_Delete(path);
}

bool LoadSave_FileExists(const char* fullPath)
{
    if (fullPath == nullptr || fullPath[0] == '\0' || OsFile_IsFolder(fullPath)) return false;
    UniqueFile f(LoadSave_OpenFileUTF8(fullPath, "rb"));
    return f != nullptr;
}

bool LoadSave_BundleFileExists(const char* name)
{
    char path[kMaxMappedPath];
    LoadSave_MapBundlePath(path, sizeof path, name);
    return LoadSave_FileExists(path);
}

bool LoadSave_SaveFileExists(const char* name)
{
    char path[kMaxMappedPath];
    LoadSave_MapSavePath(path, sizeof path, name);
    return LoadSave_FileExists(path);
}

int LoadSave_FileSize(const char* fullPath)
{
    if (fullPath == nullptr || fullPath[0] == '\0' || OsFile_IsFolder(fullPath)) return -1;
    UniqueFile f(LoadSave_OpenFileUTF8(fullPath, "rb"));
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return -1;
    long length = std::ftell(f.get());
    return length < 0 || length > 0x7FFFFFFF ? -1 : int(length);
}

int LoadSave_BundleFileSize(const char* name)
{
    char path[kMaxMappedPath];
    LoadSave_MapBundlePath(path, sizeof path, name);
    return LoadSave_FileSize(path);
}

int LoadSave_SaveFileSize(const char* name)
{
    char path[kMaxMappedPath];
    LoadSave_MapSavePath(path, sizeof path, name);
    return LoadSave_FileSize(path);
}

FILE* LoadSave_OpenFileUTF8(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr || path[0] == '\0') return nullptr;
    // A pipe or a device would block the game or never end; a folder is no file.
    if (OsFile_IsSpecial(path)) return nullptr;
    return std::fopen(path, mode);
}
