// native_library.cpp: see native_library.h. Libraries are ELF shared objects loaded through
// the platform layer; a name written for the engine's first system ("name.dll") is tried
// as given, in the seven variant spellings, and then as "name.so" with the same variants.
#include "extension/native_library.h"

#include "extension/external_calls.h"
#include "os/os_file.h"
#include "os/os_library.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "runtime/game_paths.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each pattern takes the name without its extension, which LoadVariants appends afterwards. The
// order is the order of attempts: "foo.dll" is tried as "libfoo.dll", then "foo_x64.dll", and the
// first that loads wins.
constexpr const char* kVariantPatterns[] = {"lib%s",     "%s_x64",   "lib%s_x64",  "%s_arm",
                                            "lib%s_arm", "%s_arm64", "lib%s_arm64"};
constexpr uint32_t kElfMagic = 0x464C457F; // "\x7fELF" read little-endian
constexpr uint16_t kPeMagic = 0x5A4D;      // "MZ"
// The machine number follows the 16 identification bytes and the 2-byte file type, so it sits here
// in 32-bit and 64-bit ELF files alike.
constexpr int kElfMachineOffset = 18;
constexpr int64_t kSmallestLibrary = 64;

// The one-entry cache of the last diagnosis.
struct SDiagnosisCache
{
    std::string path;
    std::string text;
};
SDiagnosisCache g_LastDiagnosis;

// Libraries that options.ini had initialised; they stay loaded for the whole run.
std::vector<DLL_Module>& PreGraphicsLibraries()
{
    // Allocated once and never deleted, so no static destructor drops these handles and unloads
    // the libraries at exit.
    static auto* libraries = new std::vector<DLL_Module>();
    return *libraries;
}

struct SElfMachine
{
    int number;
    const char* name;
};
constexpr SElfMachine kElfMachines[] = {
    {2, "SPARC"},     {3, "x86"},      {8, "MIPS"},        {20, "PowerPC"}, {21, "PowerPC64"},
    {22, "S390"},     {40, "ARM"},     {43, "SPARC V9"},   {50, "IA-64"},   {62, "x86-64"},
    {183, "AArch64"}, {243, "RISC-V"}, {258, "LoongArch"},
};

const char* MachineName(int machine)
{
    for (const SElfMachine& m : kElfMachines)
        if (m.number == machine) return m.name;
    return "Unknown";
}

// The usual machines get the firm wording, rarer ones the tentative one.
bool CommonMachine(int machine)
{
    return machine == 3 || machine == 50 || machine == 62 || machine == 183;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    // Longer results are cut at 511 characters; vsnprintf still ends them with a null.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

struct FileCloser
{
    void operator()(FILE* f) const noexcept { std::fclose(f); }
};

// A short read counts as failure, so callers never look at a partly filled buffer.
bool ReadAt(FILE* f, long offset, void* out, size_t size)
{
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(out, 1, size, f) == size;
}

// Built byte by byte, so the result depends on neither the host's byte order nor the pointer's
// alignment. Widening before the shift keeps the top byte out of an int's sign bit.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string SignatureHint(const uint8_t* head)
{
    // Only the low half matters for PE, since "MZ" is two bytes long. The Mac values are also as
    // Le32 reads them: a universal binary's bytes CA FE BA BE become 0xBEBAFECA.
    const uint32_t word = Le32(head);
    if ((word & 0xFFFF) == kPeMagic) return " Looks like a Windows binary (PE).";
    if (word == 0xFEEDFACE || word == 0xFEEDFACF || word == 0xBEBAFECA)
        return " Looks like a Mac binary (DyLib).";
    return "";
}

std::string DiagnoseElf(FILE* f)
{
    uint8_t head[4];
    if (!ReadAt(f, 0, head, sizeof head)) return "Couldn't check the PE signature for the file.";
    // A file that starts with the bytes 4D 5A 90 00 is reported as 0x00905a4d, followed by the
    // Windows hint.
    if (Le32(head) != kElfMagic)
        return Printf("The file is not a valid shared library (expected an ELF signature, got 0x%08x).%s",
                      Le32(head), SignatureHint(head).c_str());
    uint8_t machineBytes[2];
    if (!ReadAt(f, kElfMachineOffset, machineBytes, sizeof machineBytes))
        return "Couldn't check the PE signature for the file.";
    // Low byte first: 3E 00 gives 62, which MachineName turns into "x86-64".
    const int machine = machineBytes[0] | machineBytes[1] << 8;
    const int own = OsLibrary_OwnMachine();
    // An empty text means the header explains nothing; ReportFailure then leaves out the separator
    // as well.
    if (machine == own) return "";
    return Printf("%s mismatch - library is type %d (%s), game is type %d (%s).",
                  CommonMachine(machine) ? "Machine type" : "Possible machine type", machine,
                  MachineName(machine), own, MachineName(own));
}

// A path written in the save area, or reached through a link that leads there. Bare names
// are found by the system's own search, which never looks in the save area.
bool InSaveArea(const std::string& path)
{
    if (path.find('/') == std::string::npos) return false;
    const char* save = Platform_GetSavePrePend();
    if (save == nullptr || save[0] == '\0') return false;
    // Both sides are reduced to real paths before the comparison, so links and ".." steps cannot
    // make the same place look different.
    const std::string area = OsFile_RealPath(OsFile_FullPath(save));
    if (area.empty()) return false;
    const std::string real = OsFile_RealPath(OsFile_FullPath(path.c_str()));
    // A path with no real form counts as inside and is refused. The root needs its own case
    // because the prefix built below would be "//", which no real path starts with.
    if (real.empty() || area == "/") return true; // links that loop lead nowhere safe
    // The added slash keeps sibling folders apart: with the area "/s/game", "/s/game/x.so" matches
    // but "/s/game2/x.so" does not.
    return real == area || real.compare(0, area.size() + 1, area + "/") == 0;
}

// Why the last attempt failed; a refusal outweighs every later "not found".
struct SLoadError
{
    std::string message;
    bool refused = false;
};

// One attempt: a handle some defined function holds for the path, else a new load.
DLL_Module LoadResolved(const std::string& path, SLoadError* error)
{
    if (DLL_Module held = DLL_FindModule(path.c_str())) return held;
    if (InSaveArea(path)) {
        error->message = "libraries are never loaded from the game's save area";
        // One SLoadError travels through all attempts of a DLL_Load. The refusal does not stop the
        // search; a later variant may still load.
        error->refused = true;
        return nullptr;
    }
    std::string message;
    void* library = OsLibrary_Open(path.c_str(), &message);
    if (library == nullptr) {
        // Each ordinary failure replaces the one before, so the message reported is that of the
        // last candidate tried.
        if (!error->refused) error->message = message;
        return nullptr;
    }
    // The handle carries its own closer: the library is unloaded when the last copy of the module
    // goes away.
    return DLL_Module(library, OsLibrary_Close);
}

std::string Resolve(const std::string& name)
{
    char path[kDllPathSize];
    DLL_ResolvePath(name.c_str(), path, sizeof path);
    return path;
}

DLL_Module LoadVariants(const std::string& name, SLoadError* error)
{
    // A name without a dot gets no variants; only the spelling as given is tried.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return nullptr;
    const std::string base = name.substr(0, dot);
    const std::string extension = name.substr(dot);
    std::vector<std::string> candidates;
    for (const char* pattern : kVariantPatterns)
        candidates.push_back(Printf(pattern, base.c_str()) + extension);
    // "foo.dll" yields 15 candidates: seven variants, "foo.so" and its seven variants. "foo.so"
    // yields only the first seven, as the rest would repeat them.
    if (extension != ".so") {
        candidates.push_back(base + ".so");
        for (const char* pattern : kVariantPatterns)
            candidates.push_back(Printf(pattern, base.c_str()) + ".so");
    }
    for (const std::string& candidate : candidates)
        if (DLL_Module module = LoadResolved(Resolve(candidate), error)) return module;
    return nullptr;
}

void ReportFailure(const std::string& path, const std::string& message)
{
    // Repeated failures on one path print the line each time but inspect the file only once.
    if (path != g_LastDiagnosis.path) {
        g_LastDiagnosis.path = path;
        g_LastDiagnosis.text = DLL_DiagnoseFile(path.c_str());
    }
    const std::string& diagnosis = g_LastDiagnosis.text;
    g_OutputConsole->Output("LoadLibraryW(\"%s\") failed with error code %d (\"%s\")%s%s\n", path.c_str(), 0,
                            message.empty() ? "?" : message.c_str(), diagnosis.empty() ? "" : ". ",
                            diagnosis.c_str());
}

std::vector<std::string> SplitFiles(const char* files)
{
    std::vector<std::string> names;
    const std::string all = files != nullptr ? files : "";
    size_t start = 0;
    // Empty pieces are dropped: "a||b" gives "a" and "b", and an empty or null list gives no
    // names.
    while (start <= all.size()) {
        size_t end = all.find('|', start);
        if (end == std::string::npos) end = all.size();
        if (end > start) names.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

} // namespace

void DLL_ResolvePath(const char* name, char* buffer, int bufferSize)
{
    if (buffer == nullptr || bufferSize <= 0) return;
    buffer[0] = '\0';
    if (name == nullptr) return;
    // A file of the game's bundle wins. Any other name passes through unchanged, which leaves a
    // bare name to the system's library search.
    if (LoadSave_BundleFileExists(name)) {
        char mapped[kMaxMappedPath];
        LoadSave_MapBundlePath(mapped, sizeof mapped, name);
        std::snprintf(buffer, size_t(bufferSize), "%s", mapped);
        return;
    }
    std::snprintf(buffer, size_t(bufferSize), "%s", name);
}

DLL_Module DLL_Load(const char* name, char* path, int pathSize)
{
    const std::string given = name != nullptr ? name : "";
    const std::string resolved = Resolve(given);
    // Written before the first attempt, so the caller has the path even when loading fails. It
    // stays the path of the given name when a variant is what loads.
    if (path != nullptr && pathSize > 0) std::snprintf(path, size_t(pathSize), "%s", resolved.c_str());
    SLoadError error;
    if (DLL_Module module = LoadResolved(resolved, &error)) return module;
    if (DLL_Module module = LoadVariants(given, &error)) return module;
    ReportFailure(resolved, error.message);
    return nullptr;
}

void* DLL_FindSymbol(const DLL_Module& module, const char* name, int32_t* callKind, int32_t argumentCount,
                     const bool* stringArgument)
{
    if (!module || name == nullptr) return nullptr;
    // The plain name is tried first, then the decorated one, then the engine signature. callKind
    // is written only when a symbol is found.
    if (void* symbol = OsLibrary_Symbol(module.get(), name)) {
        *callKind = kDllCallPlain;
        return symbol;
    }
    // The decorated name ends in the size of the arguments, 4 bytes for a string and 8 for a
    // number: one string and two numbers make "_Foo@20". Without flags every argument counts 8.
    int32_t bytes = 0;
    for (int32_t i = 0; i < argumentCount; ++i)
        bytes += i < kDllFlagCount && stringArgument != nullptr && stringArgument[i] ? 4 : 8;
    if (void* symbol = OsLibrary_Symbol(module.get(), Printf("_%s@%d", name, bytes).c_str())) {
        *callKind = kDllCallDecorated;
        return symbol;
    }
    // The C++ mangled name of a function taking (RValue&, CInstance*, CInstance*, int, RValue*);
    // "Foo" becomes "_Z3FooR6RValueP9CInstanceS2_iPS_". The return type is not part of it.
    const std::string engine = Printf("_Z%zu%sR6RValueP9CInstanceS2_iPS_", std::strlen(name), name);
    if (void* symbol = OsLibrary_Symbol(module.get(), engine.c_str())) {
        *callKind = kDllCallEngine;
        return symbol;
    }
    return nullptr;
}

std::string DLL_DiagnoseFile(const char* path)
{
    SOsFileInfo info;
    if (path == nullptr || !OsFile_Stat(path, &info)) return "File doesn't exist.";
    if (info.isFolder) return "Path points to a directory, not a file.";
    std::unique_ptr<FILE, FileCloser> f(LoadSave_OpenFileUTF8(path, "rb"));
    if (!f) return "Couldn't open the file for inspection.";
    if (info.size == 0) return "The file is empty.";
    // A file of exactly 64 bytes is still too small; the header is read only above that.
    if (info.size <= kSmallestLibrary) return "The file is too small to be a valid DLL.";
    return DiagnoseElf(f.get());
}

void DLL_InitExtension(const char* files, const char* function, const char* argument)
{
    std::string chosen;
    // The first listed file present in the bundle is the only one loaded; if it fails, the later
    // names are not tried.
    for (const std::string& name : SplitFiles(files)) {
        if (LoadSave_BundleFileExists(name.c_str())) {
            chosen = name;
            break;
        }
    }
    if (chosen.empty()) {
        g_DebugConsole->Output("Failed to initialized extension, tried files: %s.\n",
                               files != nullptr ? files : "");
        return;
    }
    char path[kDllPathSize];
    DLL_Module module = DLL_Load(chosen.c_str(), path, sizeof path);
    // DLL_Load has already reported the failure.
    if (!module) return;
    void* symbol = OsLibrary_Symbol(module.get(), function);
    // The decorated form for a single string argument, hence 4 bytes.
    if (symbol == nullptr) symbol = OsLibrary_Symbol(module.get(), Printf("_%s@%d", function, 4).c_str());
    if (symbol == nullptr) {
        g_OutputConsole->Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n",
                                function, path, "1");
        return;
    }
    // Kept before the call, so the library outlives this function's own handle and whatever the
    // initialiser sets up stays loaded.
    PreGraphicsLibraries().push_back(module);
    reinterpret_cast<void (*)(const char*)>(symbol)(argument != nullptr ? argument : "");
}
