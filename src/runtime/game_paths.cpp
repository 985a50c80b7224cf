// game_paths.cpp: the game and save folders. The save area is recomputed from the
// environment on each call, so it follows XDG_DATA_HOME as it is when asked.
// A game name is one path part: separators and "." / ".." cannot move the save area.
#include "runtime/game_paths.h"

#include "os/os_file.h"

#include <string>

bool g_SandboxDisabled = false;

namespace {

std::string g_gameFolder;
std::string g_gameName;
std::string g_workingDirectory;
std::string g_savePrefix;
std::string g_currentFallback;

constexpr const char* kUnnamedGame = "Lumeno";

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string SafeName(const char* name)
{
    std::string s(name != nullptr ? name : "");
    for (char& c : s)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    if (s.empty() || s == "." || s == "..") return kUnnamedGame;
    return s;
}

} // namespace

void GamePaths_SetGameFile(const char* dataFilePath)
{
    std::string full = OsFile_FullPath(dataFilePath);
    g_gameFolder = WithSlash(full.substr(0, full.rfind('/')));
}

void GamePaths_SetGameName(const char* name)
{
    g_gameName = name != nullptr ? name : "";
}

void GamePaths_SetWorkingDirectory(const char* folder)
{
    g_workingDirectory =
        folder != nullptr && folder[0] != '\0' ? WithSlash(OsFile_FullPath(folder)) : std::string();
}

const char* Platform_GetGameFolder()
{
    if (!g_gameFolder.empty()) return g_gameFolder.c_str();
    g_currentFallback = WithSlash(OsFile_CurrentFolder());
    return g_currentFallback.c_str();
}

const char* Platform_GetSavePrePend()
{
    std::string data = OsFile_UserDataFolder();
    g_savePrefix = data.empty() ? std::string() : WithSlash(data) + SafeName(g_gameName.c_str()) + '/';
    return g_savePrefix.c_str();
}

const char* GamePaths_GetWorkingDirectory()
{
    return g_workingDirectory.c_str();
}
