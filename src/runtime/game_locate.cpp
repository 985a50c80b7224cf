// game_locate.cpp: LumenoLoadGame and what it reads besides the data file.
// options.ini may name native libraries to load before the window exists.
#include "runtime/game_locate.h"

#include "extension/extension_lifecycle.h"
#include "os/os_file.h"
#include "physics/physics_lifecycle.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"
#include "runtime/game_paths.h"
#include "runtime/game_variables.h"
#include "runtime/run_settings.h"
#include "runtime/startup.h"
#include "vm/code.h"
#include "vm/interpreter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Turns the game path from the command line into a loaded data image, with the optional settings
// and debug tables picked up on the way. LumenoLoadGame drives it in a fixed order: FindGame
// resolves the path and sets the folders, then options.ini is applied, the debug file is indexed,
// and the data file is read last and handed to GameFile_SetImage. Settings land in g_OptionsIni
// and a few globals of other modules. The debug image stays in g_Debug, where the two DebugInfo
// lookups read it on demand until DebugInfo_Free.
SOptionsIni g_OptionsIni;

namespace {

std::string g_GamePath;
bool g_FromBundle = false;

// The vectors hold numbers copied out of the debug file, unchecked beyond the list itself fitting
// its chunk. Each lookup must therefore check an offset against size before following it into
// image.
struct SDebugInfo
{
    uint8_t* image = nullptr;
    uint32_t size = 0;
    std::vector<int32_t> recordOfCode;     // DBGI: one record number per code index
    std::vector<uint32_t> recordOffsets;   // DBGI: offsets of line-table records
    std::vector<uint32_t> sourceOffsets;   // SCPT: offsets of source records
    std::vector<uint32_t> instanceOffsets; // INST: offsets of instance-name records
};
SDebugInfo g_Debug;

// options.ini as sections of (key, value) in file order.
struct SIniSection
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
    // The first of several equal keys wins. The pointer belongs to the stored string, so it lasts
    // only as long as the section list.
    const char* Find(const char* key) const
    {
        for (const auto& kv : keys)
            if (kv.first == key) return kv.second.c_str();
        return nullptr;
    }
};

// The carriage return is in the set so that files with CRLF line ends parse the same. For two
// spaces, "a b" and a space, first is 2, the last kept position is 4, and the length is 4 - 2 + 1
// = 3.
std::string Trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Needs zero-terminated text. Everything is copied into strings, so the caller may free the text
// once this returns.
std::vector<SIniSection> ParseIni(const char* text)
{
    std::vector<SIniSection> sections;
    const char* p = text;
    while (*p != '\0') {
        const char* end = std::strchr(p, '\n');
        const std::string line = Trim(std::string(p, end ? end - p : std::strlen(p)));
        // A last line without a newline moves p onto the terminator, which ends the loop.
        p = end ? end + 1 : p + std::strlen(p);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // For "[Windows]" close is 8, so 7 characters from position 1 give the name. Without a
            // closing bracket the rest of the line is the name.
            const size_t close = line.find(']');
            sections.push_back(
                {Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
            continue;
        }
        const size_t eq = line.find('=');
        // Lines without '=' and keys ahead of the first section header are dropped. The split is
        // at the first '=', so a value may contain more of them.
        if (eq == std::string::npos || sections.empty()) continue;
        sections.back().keys.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
    return sections;
}

const SIniSection* FindSection(const std::vector<SIniSection>& sections, const char* name)
{
    for (const SIniSection& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

// Looks at every section whatever its name, so several libraries can be named, one per section,
// and they are initialised in file order.
void ApplyPreGraphicsInit(const std::vector<SIniSection>& sections)
{
    for (const SIniSection& s : sections) {
        const char* file = s.Find("PreGraphicsInitFile");
        if (file == nullptr) continue;
        const char* arg = s.Find("PreGraphicsInitArg");
        DLL_InitExtension(file, "PreGraphicsInitialisation", arg ? arg : "");
    }
}

// A choice made on the command line wins: each key is read only when its option was not given
// there.
void ApplyWindows(const SIniSection& s)
{
    const char* value;
    if (!g_CommandLine.vertexBufferChosen && (value = s.Find("VertexBufferMethod")) != nullptr) {
        const int method = std::atoi(value);
        // A number outside 0 to 2 leaves the present method in place, so the cast yields only
        // those values.
        if (method >= 0 && method <= 2)
            g_CommandLine.vertexBufferMethod = static_cast<EVertexBufferMethod>(method);
    }
    if (!g_CommandLine.manualVsync && (value = s.Find("AlternateSyncMethod")) != nullptr)
        g_OptionsIni.alternateSync = std::atoi(value) != 0;
    if (!g_CommandLine.sleepMarginGiven && (value = s.Find("SleepMargin")) != nullptr) {
        const int margin = std::atoi(value);
        g_SleepMargin = margin < 0 ? 0 : margin;
    }
}

int Orientation(const char* value)
{
    if (std::strcmp(value, "True") == 0) return 1;
    if (std::strcmp(value, "False") == 0) return 0;
    return std::atoi(value) != 0;
}

// "host:6000" gives the address "host" and port 6000 and turns the new debugger on. Without a
// colon the whole text is the address, and the port and debugger flag stay as they were.
void ApplyDebugIp(const char* value)
{
    const std::string text = value;
    const size_t colon = text.rfind(':');
    g_OptionsIni.debugAddress = text.substr(0, colon);
    if (colon != std::string::npos) {
        g_OptionsIni.debugPort = std::atoi(text.c_str() + colon + 1);
        g_OptionsIni.newDebugger = true;
    }
    g_DebugConsole->Output("debugIP=%s Port=%d\n", g_OptionsIni.debugAddress.c_str(), g_OptionsIni.debugPort);
}

// The switches here only turn things on: a 0 or a missing key leaves the current value. debugIP
// comes last, so a port given there enables the new debugger even after NewDebugger=0.
void ApplyDefault(const SIniSection& s)
{
    static const char* const kOrientKeys[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
                                               "OrientPortraitFlipped"};
    const char* value;
    for (int i = 0; i < 4; ++i)
        if ((value = s.Find(kOrientKeys[i])) != nullptr) g_OptionsIni.orientation[i] = Orientation(value);
    if ((value = s.Find("Debug")) != nullptr && std::atoi(value) != 0) {
        g_OptionsIni.debug = true;
        g_OptionsIni.audioDebugLevel = 2;
        Physics_InstallAssertHandler();
    }
    if ((value = s.Find("Trace")) != nullptr && std::atoi(value) != 0) {
        g_OptionsIni.vmTrace = true;
        g_VMTrace = true;
    }
    if ((value = s.Find("NewDebugger")) != nullptr && std::atoi(value) != 0) g_OptionsIni.newDebugger = true;
    if ((value = s.Find("debugIP")) != nullptr) ApplyDebugIp(value);
}

// The path must hold a folder part; a bare file name reads no options. A backslash is looked for
// only when there is no forward slash.
void ReadOptionsIni(const std::string& gamePath)
{
    size_t slash = gamePath.rfind('/');
    if (slash == std::string::npos) slash = gamePath.rfind('\\');
    if (slash == std::string::npos) return;
    const std::string path = gamePath.substr(0, slash) + "/options.ini";
    if (!OsFile_Exists(path.c_str()) || OsFile_IsFolder(path.c_str())) return;
    int size = 0;
    uint8_t* text = LoadSave_ReadFile(path.c_str(), &size);
    if (text == nullptr) return;
    OptionsIni_Apply(reinterpret_cast<const char*>(text));
    MemoryManager::Free(text);
}

// A u32 count and that many u32 values at `p`, all inside [p, end).
bool ReadU32List(const uint8_t* p, uint32_t length, std::vector<uint32_t>& out, uint32_t* used)
{
    if (length < 4) return false;
    const uint32_t count = GameFile_U32(p);
    // Dividing the length avoids the overflow that multiplying the count could cause. A length of
    // 12 allows (12 - 4) / 4 = 2 values; a count of 3 is refused before out is touched.
    if (count > (length - 4) / 4) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = GameFile_U32(p + 4 + 4 * i);
    if (used) *used = 4 + 4 * count;
    return true;
}

void ReadDebugChunk(uint32_t tag, const uint8_t* payload, uint32_t length)
{
    std::vector<uint32_t> list;
    uint32_t used = 0;
    // DBGI holds two lists back to back, and used tells where the second starts. recordOfCode is
    // filled only when both are whole, so a damaged chunk leaves it empty and lookups give null.
    if (tag == ChunkTag("DBGI") && ReadU32List(payload, length, list, &used) &&
        ReadU32List(payload + used, length - used, g_Debug.recordOffsets, nullptr)) {
        g_Debug.recordOfCode.assign(list.begin(), list.end());
    } else if (tag == ChunkTag("SCPT")) {
        ReadU32List(payload, length, g_Debug.sourceOffsets, nullptr);
    } else if (tag == ChunkTag("INST")) {
        ReadU32List(payload, length, g_Debug.instanceOffsets, nullptr);
    }
}

// Swaps the extension, so "game/data.win" looks for "game/data.kvdebug". The file is optional, and
// a missing one does not fail start-up.
void ReadDebugFile(const std::string& gamePath)
{
    const size_t dot = gamePath.rfind('.');
    if (dot == std::string::npos) return;
    const std::string path = gamePath.substr(0, dot) + ".kvdebug";
    if (!LoadSave_BundleFileExists(path.c_str())) return;
    int size = 0;
    uint8_t* image = LoadSave_ReadBundleFile(path.c_str(), &size);
    if (image == nullptr) return;
    // Stored before the checks so that DebugInfo_Free releases the block even when the file is
    // then rejected.
    g_Debug.image = image;
    g_Debug.size = static_cast<uint32_t>(size);
    // The word at 4 must equal the file size less the 8 header bytes. The sum is made in 64 bits
    // so that a huge length cannot wrap round to a match.
    if (g_Debug.size < 8 || uint64_t(GameFile_U32(image + 4)) + 8 != g_Debug.size) return;
    for (uint32_t at = 8; g_Debug.size - at >= 8;) {
        const uint32_t tag = GameFile_U32(image + at);
        const uint32_t length = GameFile_U32(image + at + 4);
        // With this check at never passes size, so the unsigned subtraction in the loop condition
        // cannot wrap. Chunks read before a bad one are kept.
        if (length > g_Debug.size - at - 8) break;
        if (length != 0) ReadDebugChunk(tag, image + at + 8, length);
        at += 8 + length;
    }
    Code_SetDebugInfo(DebugInfo_GetForCode, DebugInfo_GetSource);
}

// Takes the path as given and replaces it with the mapped one. On false, Startup_Fail has already
// been called, so the caller just returns.
bool FindGame(std::string& path)
{
    if (path.empty()) {
        // A headless run fails without the message box.
        if (g_CommandLine.headless) {
            Startup_Fail(1);
            return false;
        }
        g_DebugConsole->Output("No game file: give one with -game, or place data.win beside the program\n");
        ShowMessage("No game file: give one with -game, or place data.win beside the program");
        Startup_Fail(1);
        return false;
    }
    // Must come before Platform_GetGameFolder, which otherwise answers with the current folder or
    // an earlier game's.
    GamePaths_SetGameFile(path.c_str());
    std::string folder = Platform_GetGameFolder();
    Variable_InitWorkingDirectory(folder.c_str());
    char mapped[kMaxMappedPath];
    g_FromBundle = LoadSave_BundleFileExists(path.c_str());
    if (g_FromBundle) {
        LoadSave_MapBundlePath(mapped, sizeof mapped, path.c_str());
    } else if (LoadSave_FileExists(path.c_str())) {
        // The user named this file, so it is read where it is, also through a link that
        // leads out of its folder (which the sandbox refuses to the game itself).
        g_FromBundle = true;
        return true;
    } else {
        g_VerboseConsole->Output("not in bundle\n");
        LoadSave_MapSavePath(mapped, sizeof mapped, path.c_str());
    }
    if (mapped[0] != '\0') path = mapped;
    return true;
}

} // namespace

// Libraries are initialised first, before the other settings are applied. If a section name
// appears twice, only the first counts for "Windows" and "DEFAULT".
void OptionsIni_Apply(const char* text)
{
    const std::vector<SIniSection> sections = ParseIni(text);
    ApplyPreGraphicsInit(sections);
    if (const SIniSection* windows = FindSection(sections, "Windows")) ApplyWindows(*windows);
    if (const SIniSection* defaults = FindSection(sections, "DEFAULT")) ApplyDefault(*defaults);
}

void LumenoLoadGame()
{
    // Kept apart because FindGame may overwrite path, and the failure messages need the original
    // text.
    const std::string given = g_CommandLine.gameFile;
    std::string path = given;
    if (!FindGame(path)) return;
    g_GamePath = path;
    ReadOptionsIni(path);
    ReadDebugFile(path);
    int size = 0;
    // The path is mapped already; only a regular file is read (a pipe or a device would
    // block start-up, a folder holds no game).
    uint8_t* image = LoadSave_ReadFile(path.c_str(), &size);
    if (image == nullptr) {
        // Named as the user gave it: a mapped save-area path would only confuse.
        g_OutputConsole->Output("FAILED to load File %s\n", given.c_str());
        char message[1024];
        std::snprintf(message, sizeof message, "Unable to find game!!: %s", given.c_str());
        ShowMessage(message);
        Startup_Fail(1);
        return;
    }
    // Ownership of the block passes to the game file module here, so it must not be freed in this
    // function.
    GameFile_SetImage(image, static_cast<uint32_t>(size));
}

const std::string& Game_FilePath()
{
    return g_GamePath;
}
bool Game_ReadFromBundle()
{
    return g_FromBundle;
}

// Goes from code index to record number to file offset. If entry 5 of recordOfCode is 2 and entry
// 2 of recordOffsets is 64, the record starts at byte 64. A negative record number gives null.
const uint32_t* DebugInfo_GetForCode(int32_t codeIndex)
{
    if (codeIndex < 0 || static_cast<size_t>(codeIndex) >= g_Debug.recordOfCode.size()) return nullptr;
    const int32_t record = g_Debug.recordOfCode[static_cast<size_t>(codeIndex)];
    if (record < 0 || static_cast<size_t>(record) >= g_Debug.recordOffsets.size()) return nullptr;
    const uint32_t offset = g_Debug.recordOffsets[static_cast<size_t>(record)];
    // The record is read as words in place: it must be aligned and fit whole.
    if (offset == 0 || offset % 4 != 0 || offset > g_Debug.size - 4) return nullptr;
    const uint32_t words = GameFile_U32(g_Debug.image + offset);
    // The count word itself takes 4 bytes: in a 100-byte file, a record at 64 may have at most
    // (100 - 64 - 4) / 4 = 8 words.
    if (words > (g_Debug.size - offset - 4) / 4) return nullptr;
    return reinterpret_cast<const uint32_t*>(g_Debug.image + offset);
}

// Two steps: the table gives the offset of a record, whose first word is the offset of the text. A
// 0 at either step means there is no source.
const char* DebugInfo_GetSource(int32_t codeIndex)
{
    if (codeIndex < 0 || static_cast<size_t>(codeIndex) >= g_Debug.sourceOffsets.size()) return nullptr;
    const uint32_t record = g_Debug.sourceOffsets[static_cast<size_t>(codeIndex)];
    if (record == 0 || g_Debug.size < 4 || record > g_Debug.size - 4) return nullptr;
    const uint32_t text = GameFile_U32(g_Debug.image + record);
    // The block from the file layer ends with a zero byte, so any text inside it ends.
    if (text == 0 || text >= g_Debug.size) return nullptr;
    return reinterpret_cast<const char*>(g_Debug.image + text);
}

// Pointers returned by the two lookups are invalid afterwards. The emptied tables make later
// lookups return null, and a second call does nothing.
void DebugInfo_Free()
{
    if (g_Debug.image != nullptr) MemoryManager::Free(g_Debug.image);
    g_Debug = SDebugInfo{};
}
