// game_paths.cpp: the game and save folders. The save area is recomputed from the
// environment on each call, so it follows XDG_DATA_HOME as it is when asked.
// A game name is one path part: separators, control characters and "." / ".." are
// escaped, so no name can move the save area or share another name's folder.
#include "runtime/game_paths.h"

#include "os/os_file.h"
#include "platform/console.h"
#include "platform/crc32.h"

#include <cstdio>
#include <string>

bool g_SandboxDisabled = false;

namespace {

std::string g_gameFolder;
std::string g_gameName;
bool g_roaming = false;
std::string g_workingDirectory;
std::string g_savePrefix;
std::string g_loggedPrefix;
std::string g_currentFallback;

constexpr const char* kUnnamedGame = "Lumeno";
constexpr size_t kMaxFolderName = 255; // bytes in one part of a path on the file systems we run on

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Bytes that a folder name cannot hold as they are become %XX; '%' itself too, so two
// different names never give one folder.
std::string EscapedName(const std::string& name)
{
    if (name == "." || name == "..") return name == "." ? "%2E" : "%2E%2E";
    std::string out;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c == '%' || c < 0x20 || c == 0x7F) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out;
}

// A name too long for one path part keeps its start (cut at a character boundary) and ends
// in a hash of the whole name, which keeps long names apart.
std::string FolderName(const char* name)
{
    const std::string raw = name != nullptr ? name : "";
    if (raw.empty()) return kUnnamedGame;
    std::string folder = EscapedName(raw);
    if (folder.size() <= kMaxFolderName) return folder;
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08X", CRC32_Buffer(raw.data(), int(raw.size())));
    size_t keep = kMaxFolderName - std::char_traits<char>::length(tail);
    while (keep > 0 && (static_cast<unsigned char>(folder[keep]) & 0xC0) == 0x80)
        --keep;                                          // never inside a UTF-8 character
    if (keep >= 2 && folder[keep - 1] == '%') keep -= 1; // never inside an escape
    if (keep >= 3 && folder[keep - 2] == '%') keep -= 2;
    return folder.substr(0, keep) + tail;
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

void GamePaths_SetRoaming(bool roaming)
{
    g_roaming = roaming;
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
    std::string data = g_roaming ? OsFile_UserConfigFolder() : OsFile_UserDataFolder();
    g_savePrefix = data.empty() ? std::string() : WithSlash(data) + FolderName(g_gameName.c_str()) + '/';
    if (!g_savePrefix.empty() && g_savePrefix != g_loggedPrefix) {
        g_loggedPrefix = g_savePrefix;
        g_OutputConsole->Output("SavePrePend = %s\n", g_savePrefix.c_str());
    }
    return g_savePrefix.c_str();
}

const char* GamePaths_GetWorkingDirectory()
{
    return g_workingDirectory.c_str();
}
