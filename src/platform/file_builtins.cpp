// file_builtins.cpp: every name a game passes is mapped by the file layer, so reads come
// from the save area or the game folder and writes go only into the save area. Files are
// handles over whole-file buffers (load_save_file.h); nothing stays open on disk.
// Invariant: a table record's handle is non-null exactly while its id is open.
#include "platform/file_builtins.h"

#include "extension/file_find.h"
#include "net/http_builtins.h"
#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/ini_builtins.h"
#include "platform/json_builtins.h"
#include "platform/load_save.h"
#include "platform/load_save_file.h"
#include "platform/memory_manager.h"
#include "platform/platform_services.h"
#include "platform/zip_unzip.h"
#include "runtime/command_line.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Implements the script functions for files, folders, path names and program parameters, and
// registers them with related ones by name. Binary and text files have separate tables, each
// indexed by the id a script holds. An open function picks the lowest free id, maps the name to a
// path, opens a handle and marks the id as open last, so a failed open uses up no id. Later calls
// turn the id back into a handle through a checking helper that raises a script error for a wrong
// one. File_RegisterBuiltins must run first, since it clears the tables, and
// FileFunctions_CloseAll closes whatever is left open.
constexpr int kFileSlots = 32; // id 0 is never used

// The path is kept after opening because file_bin_rewrite opens the same file again by it.
struct SBinFile
{
    char* path; // engine copy of the mapped path
    int mode;   // 0 read, 1 write, 2 read-write
    LoadSaveFile* handle;
};

// Whether the record is open, and for what, is held in g_TextModes under the same id.
struct STextFile
{
    char* path; // engine copy of the mapped path, or "FileFromString"
    LoadSaveFile* handle;
};

// The mode also serves as the in-use flag. There is no read-write state, so a text id accepts
// either reads or writes.
enum ETextMode
{
    kTextClosed = 0,
    kTextRead = 1,
    kTextWrite = 2
};

// There is a single search for the whole program: a new file_find_first replaces the one in
// progress.
SFileFindList g_FindList;
SBinFile g_BinFiles[kFileSlots];
// Kept apart from the records because a failed open can leave a path in a record whose id is still
// free.
bool g_BinInUse[kFileSlots];
STextFile g_TextFiles[kFileSlots];
int g_TextModes[kFileSlots];

// The copy is a memory-manager block that the record owns and must release with
// MemoryManager::Free.
char* CopyText(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
    std::memcpy(copy, text, n);
    return copy;
}

// Several callers read an empty result as a name that has no place in the save area, and then do
// not open or change anything.
std::string MapSave(const char* name)
{
    char path[kMaxMappedPath];
    LoadSave_MapSavePath(path, sizeof path, name);
    return path;
}

std::string MapBundle(const char* name)
{
    char path[kMaxMappedPath];
    LoadSave_MapBundlePath(path, sizeof path, name);
    return path;
}

// Save area when it has the file, else the game folder when it has it, else `fallback`.
std::string MapExisting(const char* name, bool saveFallback)
{
    // The order matters: a file in the save area hides the one of the same name in the game
    // folder.
    if (LoadSave_SaveFileExists(name)) return MapSave(name);
    if (LoadSave_BundleFileExists(name)) return MapBundle(name);
    return saveFallback ? MapSave(name) : std::string();
}

// Takes over the text, which must be a memory-manager block. It is freed here, so the caller must
// not use it afterwards.
void SetTakenString(RValue& result, char* text)
{
    RValue_SetString(&result, text);
    MemoryManager::Free(text);
}

// ---- binary files ----

int LowestFreeBinId()
{
    // The id found is not marked as taken. The caller does that once the open has succeeded, so
    // two searches without an open between them return the same id.
    for (int id = 1; id < kFileSlots; ++id)
        if (!g_BinInUse[id]) return id;
    KVError("Cannot open another file (maximum exceeded).");
    return -1;
}

// The range is tested before the tables are indexed, because the id comes straight from a script.
// The pointer returned refers to the table's own record, so changes made through it persist.
SBinFile* OpenBin(int32_t id, const char* message)
{
    if (id >= 1 && id < kFileSlots && g_BinInUse[id]) return &g_BinFiles[id];
    KVError("%s", message);
    return nullptr;
}

// Leaves g_BinInUse to the caller. The pointers are nulled so that a later reset of the same
// record cannot close the handle or free the path twice.
void ResetBinRecord(SBinFile& file)
{
    if (file.handle != nullptr) LoadSave_FClose(file.handle);
    file.handle = nullptr;
    MemoryManager::Free(file.path);
    file.path = nullptr;
}

void F_FileBinOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The failure result is set first, so every early return below reports -1.
    RValue_SetReal(&result, -1.0);
    if (!KVCheckArgCount(argc, 2)) return;
    const int id = LowestFreeBinId();
    if (id < 0) return;
    const char* name = KVGetString(args, 0);
    const int mode = KVGetInt32(args, 1);
    // Modes are 0 read, 1 write and 2 read-write; any other opens nothing.
    if (mode < 0 || mode > 2) {
        g_DebugConsole->Output("Error opening binary file %s\n", name);
        return;
    }
    SBinFile& file = g_BinFiles[id];
    // Releases the path that an earlier failed open may have left in this record.
    ResetBinRecord(file);
    // With the fallback, a name found nowhere gets a save-area path, which lets the writing modes
    // create the file.
    file.path = CopyText(MapExisting(name, true).c_str());
    // The folder has to exist before a file in it can be created. Reading creates nothing.
    if (mode != 0) CreateFolderForFile(file.path);
    file.handle = *file.path == '\0' ? nullptr
                                     : LoadSave_FOpen(file.path, mode == 0   ? "rb"
                                                                 : mode == 1 ? "wb"
                                                                             : "rw");
    if (file.handle == nullptr) {
        g_DebugConsole->Output("Error opening binary file %s\n", name);
        return;
    }
    file.mode = mode;
    // Set only now that the handle exists, which keeps the rule that an open id has a handle.
    g_BinInUse[id] = true;
    RValue_SetReal(&result, id);
}

void F_FileBinRewrite(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    SBinFile* file = OpenBin(KVGetInt32(args, 0), "Trying to rewrite unopened file.");
    if (file == nullptr) return;
    // The old handle is closed before the field is overwritten, since the record holds the pointer
    // to it.
    LoadSave_FClose(file->handle);
    file->handle = LoadSave_FOpen(file->path, "wb+");
    LoadSave_FSeek(file->handle, 0, SEEK_SET);
    // From here on the id is write-only, even if it was opened for reading: file_bin_read_byte
    // refuses mode 1.
    file->mode = 1;
}

void F_FileBinClose(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const int32_t id = KVGetInt32(args, 0);
    SBinFile* file = OpenBin(id, "Trying to close unopened file.");
    if (file == nullptr) return;
    ResetBinRecord(*file);
    // Indexing with the script's id is valid here because OpenBin has already checked its range.
    g_BinInUse[id] = false;
}

void F_FileBinPosition(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    if (SBinFile* file = OpenBin(KVGetInt32(args, 0), "File is not opened."))
        RValue_SetReal(&result, LoadSave_FTell(file->handle));
}

void F_FileBinSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    SBinFile* file = OpenBin(KVGetInt32(args, 0), "File is not opened.");
    if (file == nullptr) return;
    // The size is found by seeking to the end, so the position is saved and put back. In a
    // 100-byte file at position 10 the result is 100 and the next read is still at 10.
    const int position = LoadSave_FTell(file->handle);
    LoadSave_FSeek(file->handle, 0, SEEK_END);
    RValue_SetReal(&result, LoadSave_FTell(file->handle));
    LoadSave_FSeek(file->handle, position, SEEK_SET);
}

void F_FileBinSeek(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    SBinFile* file = OpenBin(KVGetInt32(args, 0), "File is not opened.");
    if (file == nullptr) return;
    const int32_t position = KVGetInt32(args, 1);
    // A negative position becomes 0. A position past the end is passed on unchanged.
    LoadSave_FSeek(file->handle, position < 0 ? 0 : position, SEEK_SET);
}

void F_FileBinReadByte(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, 0.0);
    if (!KVCheckArgCount(argc, 1)) return;
    SBinFile* file = OpenBin(KVGetInt32(args, 0), "File is not opened.");
    if (file == nullptr) return;
    // The end is tested before the read, so reading past the last byte raises an error and the
    // result stays 0. Modes 0 and 2 may read.
    if (file->mode == 1 || LoadSave_FEof(file->handle)) {
        KVError("Error reading byte.");
        return;
    }
    RValue_SetReal(&result, LoadSave_FGetC(file->handle));
}

void F_FileBinWriteByte(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    SBinFile* file = OpenBin(KVGetInt32(args, 0), "File is not opened.");
    // Writing to an id opened for reading is ignored without an error, whereas reading from a
    // write-only id raises one.
    if (file == nullptr || file->mode == 0) return;
    // The low eight bits are kept, so 256 writes 0, 300 writes 44 and -1 writes 255.
    const uint8_t byte = uint8_t(KVGetInt32(args, 1) & 0xFF);
    LoadSave_FWrite(&byte, 1, 1, file->handle);
}

// ---- text files ----

int LowestFreeTextId()
{
    // Text ids are counted separately from binary ones, so a text file and a binary file can both
    // have id 1.
    for (int id = 1; id < kFileSlots; ++id)
        if (g_TextModes[id] == kTextClosed) return id;
    KVError("Cannot open another file (maximum exceeded).");
    return -1;
}

// Leaves g_TextModes to the caller, which either closes the id or is about to open it again.
void ResetTextRecord(STextFile& file)
{
    if (file.handle != nullptr) LoadSave_FClose(file.handle);
    file.handle = nullptr;
    MemoryManager::Free(file.path);
    file.path = nullptr;
}

// The mode must match exactly: an id opened for writing fails a read with the same message as an
// id that is closed.
LoadSaveFile* TextFile(int32_t id, int mode, const char* message)
{
    if (id >= 1 && id < kFileSlots && g_TextModes[id] == mode && g_TextFiles[id].handle != nullptr)
        return g_TextFiles[id].handle;
    KVError("%s", message);
    return nullptr;
}

// Takes the id from the first argument, so the caller must have checked the argument count before.
LoadSaveFile* ReadingFile(RValue* args)
{
    return TextFile(KVGetInt32(args, 0), kTextRead, "File is not opened for reading.");
}

LoadSaveFile* WritingFile(RValue* args)
{
    return TextFile(KVGetInt32(args, 0), kTextWrite, "File not opened for writing.");
}

// Opens the mapped path into the lowest free text id; the id, or -1 with the message.
void OpenText(RValue& result, int id, const std::string& path, const char* mode, int tableMode)
{
    STextFile& file = g_TextFiles[id];
    // A failed open leaves its path behind, and it is released here before the new one is stored.
    ResetTextRecord(file);
    file.path = CopyText(path.c_str());
    // The mode string goes to the file layer, while tableMode decides which of the script
    // functions accept the id.
    file.handle = path.empty() ? nullptr : LoadSave_FOpen(file.path, mode);
    if (file.handle == nullptr) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // On the failure path above the mode stays closed and the result keeps the -1 that the caller
    // stored in advance.
    g_TextModes[id] = tableMode;
    RValue_SetReal(&result, id);
}

// Makes a string readable like a file: its bytes are copied into a buffer and a handle is put on
// top of it, so the other reading functions need no special case. Nothing is looked up on disk,
// and later changes to the string do not affect the open file.
void F_FileTextOpenFromString(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (!KVCheckArgCount(argc, 1)) return;
    const int id = LowestFreeTextId();
    if (id < 0) return;
    if (RValue_Kind(args[0]) != VALUE_STRING) {
        g_DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    // A string value without text is treated as an empty file.
    const char* text = args[0].str != nullptr && args[0].str->Text() != nullptr ? args[0].str->Text() : "";
    const int size = int(std::strlen(text));
    auto* buffer = new Buffer_Standard(size, eBuffer_Grow, 1);
    if (size > 0) std::memcpy(buffer->m_pData, text, size_t(size));
    // The bytes were copied in directly, without the buffer's own write calls, so the used size
    // has to be set by hand.
    buffer->m_usedSize = size;
    STextFile& file = g_TextFiles[id];
    ResetTextRecord(file);
    file.path = CopyText("FileFromString");
    file.handle = new LoadSaveFile{buffer, nullptr, 0};
    g_TextModes[id] = kTextRead;
    RValue_SetReal(&result, id);
}

void F_FileTextOpenRead(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (!KVCheckArgCount(argc, 1)) return;
    const int id = LowestFreeTextId();
    if (id < 0) return;
    const char* name = KVGetString(args, 0);
    // No fallback here: a name found in neither place gives an empty path and fails with a message
    // that shows the script's own name.
    const std::string path = MapExisting(name, false);
    if (path.empty()) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    OpenText(result, id, path, "rt", kTextRead);
}

void F_FileTextOpenWrite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (!KVCheckArgCount(argc, 1)) return;
    const int id = LowestFreeTextId();
    if (id < 0) return;
    // Writing does not look in the game folder, so a file of the same name there stays as it is
    // and is hidden by the new one.
    const std::string path = MapSave(KVGetString(args, 0));
    CreateFolderForFile(path.c_str());
    OpenText(result, id, path, "w", kTextWrite);
}

void F_FileTextOpenAppend(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (!KVCheckArgCount(argc, 1)) return;
    const int id = LowestFreeTextId();
    if (id < 0) return;
    const char* name = KVGetString(args, 0);
    const std::string path = MapSave(name);
    CreateFolderForFile(path.c_str());
    // Appending to a file only the game folder has starts from its content.
    if (!path.empty() && !LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) {
        int size = 0;
        // If the read gives nothing, no copy is made and the append goes on as for a new file.
        if (uint8_t* data = LoadSave_ReadBundleFile(name, &size)) {
            LoadSave_WriteSaveFile(path.c_str(), data, size);
            MemoryManager::Free(data);
        }
    }
    // The table mode is write, so what the file already contains cannot be read through this id.
    OpenText(result, id, path, "a+", kTextWrite);
}

void F_FileTextClose(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const int32_t id = KVGetInt32(args, 0);
    if (id < 1 || id >= kFileSlots) {
        KVError("Trying to close text file that has not been opened.");
        return;
    }
    // Closing an id that is in range but not open does nothing. Only an id outside the table
    // raises the error, unlike file_bin_close.
    if (g_TextModes[id] != kTextClosed) ResetTextRecord(g_TextFiles[id]);
    g_TextModes[id] = kTextClosed;
}

void F_FileTextReadString(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    LoadSaveFile* file = ReadingFile(args);
    if (file == nullptr) return;
    std::string text;
    while (!LoadSave_FEof(file)) {
        const int c = LoadSave_FGetC(file);
        if (c == '\r' || c == '\n') {
            // The line end is put back, so it stays for file_text_readln. With "ab" and a line
            // break, the first read gives "ab" and further reads give "" until file_text_readln
            // moves on.
            LoadSave_FSeek(file, -1, SEEK_CUR);
            break;
        }
        // The value 255 is left out of the string. It does not occur in UTF-8 text, so no
        // character is lost.
        if (c != 255) text += char(c);
    }
    RValue_SetString(&result, text.c_str());
}

void F_FileTextReadReal(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    LoadSaveFile* file = ReadingFile(args);
    if (file == nullptr) return;
    // Stays 0 if the reader stores no number.
    double value = 0.0;
    LoadSave_FReadReal(file, &value);
    RValue_SetReal(&result, value);
}

void F_FileTextReadln(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    LoadSaveFile* file = ReadingFile(args);
    if (file == nullptr) return;
    std::string text;
    int c;
    // Unlike file_text_read_string, this consumes the line end and keeps it in the result,
    // including the CR of a CR LF. The end test also stops the loop on a last line that has no
    // line break.
    do {
        c = LoadSave_FGetC(file);
        text += char(c);
    } while (c != '\n' && !LoadSave_FEof(file));
    RValue_SetString(&result, text.c_str());
}

void F_FileTextEof(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    // An id opened for writing raises the reading error here, and the result is not set.
    if (LoadSaveFile* file = ReadingFile(args)) RValue_SetReal(&result, LoadSave_FEof(file) ? 1.0 : 0.0);
}

void F_FileTextEoln(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    if (LoadSaveFile* file = ReadingFile(args)) RValue_SetReal(&result, LoadSave_FEoln(file) ? 1.0 : 0.0);
}

void F_FileTextWriteString(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    // No line break is added, so successive writes continue the same line until file_text_writeln.
    if (LoadSaveFile* file = WritingFile(args)) LoadSave_FPuts(file, KVGetString(args, 1));
}

void F_FileTextWriteReal(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    LoadSaveFile* file = WritingFile(args);
    if (file == nullptr) return;
    char text[64];
    // Six significant digits are written, and the space separates the number from the next one:
    // 3.14159265 becomes "3.14159 " and 1234567 becomes "1.23457e+06 ".
    std::snprintf(text, sizeof text, "%g ", KVGetReal(args, 1));
    LoadSave_FPuts(file, text);
}

void F_FileTextWriteln(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    if (LoadSaveFile* file = WritingFile(args)) LoadSave_FPuts(file, "\n");
}

// ---- files, folders and names ----

void F_FileExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const char* name = KVGetString(args, 0);
    RValue_SetReal(&result, LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name) ? 1.0 : 0.0);
}

void F_FileDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, 0.0);
    if (!KVCheckArgCount(argc, 1)) return;
    const char* name = KVGetString(args, 0);
    // Only the save area is considered. For a file that exists just in the game folder the result
    // is 0.
    if (LoadSave_SaveFileExists(name)) RValue_SetReal(&result, LoadSave_DeleteFile(name) ? 1.0 : 0.0);
}

void F_FileRename(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    const char* oldName = KVGetString(args, 0);
    const char* newName = KVGetString(args, 1);
    // A file that only the game folder has cannot be renamed.
    if (!LoadSave_SaveFileExists(oldName)) return;
    const std::string from = MapSave(oldName), to = MapSave(newName);
    // File_Rename reports success as 0, which is turned into 1 for the script.
    RValue_SetReal(&result, !to.empty() && File_Rename(from.c_str(), to.c_str()) == 0 ? 1.0 : 0.0);
}

void F_FileCopy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Here 0 means success and -1 failure, unlike file_delete and file_rename, which give 1 for
    // success.
    RValue_SetReal(&result, -1.0);
    if (!KVCheckArgCount(argc, 2)) return;
    const char* source = KVGetString(args, 0);
    const char* destination = KVGetString(args, 1);
    const std::string from = MapExisting(source, false);
    const std::string to = MapSave(destination);
    CreateFolderForFile(to.c_str());
    int size = 0;
    uint8_t* data = from.empty() ? nullptr : LoadSave_ReadFile(from.c_str(), &size);
    // The second attempt asks the game folder by the script's name, for a source that had no
    // mapped path or could not be read from it.
    if (data == nullptr) data = LoadSave_ReadBundleFile(source, &size);
    if (data == nullptr) {
        g_DebugConsole->Output("Unable to open source file %s\n", source);
        return;
    }
    // The whole source is in memory by now. Opening with "wb" empties the destination, so copying
    // a file onto itself would otherwise lose its content.
    FILE* out = to.empty() ? nullptr : LoadSave_OpenFileUTF8(to.c_str(), "wb");
    if (out == nullptr) {
        g_DebugConsole->Output("Unable to open destination file %s\n", destination);
        // The source bytes belong to this function, so this exit has to free them as well.
        MemoryManager::Free(data);
        return;
    }
    std::fwrite(data, 1, size_t(size), out);
    std::fclose(out);
    MemoryManager::Free(data);
    RValue_SetReal(&result, 0.0);
}

void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const char* name = KVGetString(args, 0);
    const std::string save = MapSave(name);
    // A folder in either place is enough. The save path is tested for empty first, so a name that
    // has none is judged by the game folder alone.
    const bool exists =
        (!save.empty() && Directory_Exists(save.c_str())) || Directory_Exists(MapBundle(name).c_str());
    RValue_SetReal(&result, exists ? 1.0 : 0.0);
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    RValue_SetReal(&result, Directory_Create(MapSave(KVGetString(args, 0)).c_str()) ? 1.0 : 0.0);
}

void F_DirectoryDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const std::string path = MapSave(KVGetString(args, 0));
    // Folders are removed from the save area only, and an empty path must not reach the destroy
    // call.
    if (!path.empty()) Directory_Destroy(path.c_str());
}

void F_FileFindFirst(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(&result, "");
    if (!KVCheckArgCount(argc, 2)) return;
    const char* mask = KVGetString(args, 0);
    const std::string saveMask = MapSave(mask);
    const std::string bundleMask = MapBundle(mask);
    const int attributes = KVGetInt32(args, 1);
    // The previous search is dropped even when the new one finds nothing, so file_find_next cannot
    // continue with old names.
    g_FindList = SFileFindList{};
    File_FindFirstImpl(&g_FindList, saveMask.c_str(), bundleMask.c_str(), attributes);
    if (g_FindList.names.empty()) return;
    // Set only when there is a name to return. After a search without matches file_find_next gives
    // an empty string.
    g_FindList.active = true;
    RValue_SetString(&result, g_FindList.names[0].c_str());
}

void F_FileFindNext(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    RValue_SetString(&result, "");
    if (!KVCheckArgCount(argc, 0) || !g_FindList.active) return;
    // The cursor moves before it is used, because file_find_first has already returned the first
    // name. Past the last name the result stays empty, and the search remains active until it is
    // closed.
    if (++g_FindList.cursor < int(g_FindList.names.size()))
        RValue_SetString(&result, g_FindList.names[size_t(g_FindList.cursor)].c_str());
}

void F_FileFindClose(RValue&, CInstance*, CInstance*, int argc, RValue*)
{
    if (KVCheckArgCount(argc, 0) && g_FindList.active) g_FindList = SFileFindList{};
}

void F_FileAttributes(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    const int attributes = File_GetAttributes(KVGetString(args, 0));
    // The result holds the attribute bits that are both present and asked for, so a mask of 0
    // gives 0.
    RValue_SetReal(&result, attributes & KVGetInt32(args, 1));
}

// The path argument's text; raises `message` for a string without text.
const char* PathArg(RValue* args, const char* message)
{
    // Only a string value is tested here. Values of other kinds go on to KVGetString.
    if (RValue_Kind(args[0]) == VALUE_STRING && (args[0].str == nullptr || args[0].str->Text() == nullptr)) {
        KVError("%s", message);
        return nullptr;
    }
    return KVGetString(args, 0);
}

void F_FilenameName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (KVCheckArgCount(argc, 1)) SetTakenString(result, Filename_Name(KVGetString(args, 0)));
}

void F_FilenamePath(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const char* path = PathArg(args, "null string passed to filename_path");
    if (path == nullptr) return;
    // A path with a separator is split as text and need not exist. A bare file name is looked up
    // instead, and the result is the folder where it was found.
    if (*path == '\0' || std::strpbrk(path, "\\/") != nullptr) {
        SetTakenString(result, Filename_Path(path, true));
        return;
    }
    const std::string mapped = MapExisting(path, false);
    if (mapped.empty()) {
        RValue_SetString(&result, "");
        return;
    }
    // The separator stays at the end: /save/a.txt gives /save/. A mapped path without one leaves
    // this empty, since npos + 1 is 0, and the next line makes it a single slash.
    std::string folder = mapped.substr(0, mapped.find_last_of("\\/") + 1);
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
    RValue_SetString(&result, folder.c_str());
}

void F_FilenameDir(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const char* path = PathArg(args, "null string passed to filename_dir");
    if (path == nullptr) return;
    std::string folder;
    // Makes the same choice as file name lookup in F_FilenamePath, but the result carries no
    // separator at its end.
    if (std::strpbrk(path, "\\/") != nullptr) {
        char* piece = Filename_Path(path, false);
        // The text is copied into the string before the block is freed.
        folder = piece;
        MemoryManager::Free(piece);
    } else {
        const std::string mapped = *path == '\0' ? std::string() : MapExisting(path, false);
        const size_t at = mapped.find_last_of("\\/");
        folder = at == std::string::npos ? std::string() : mapped.substr(0, at);
    }
    // /save/ becomes /save, while a lone / is kept because removing it would turn the root into an
    // empty path.
    if (folder.size() >= 2 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    RValue_SetString(&result, folder.c_str());
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (KVCheckArgCount(argc, 1)) SetTakenString(result, Filename_Drive(KVGetString(args, 0)));
}

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (KVCheckArgCount(argc, 1)) SetTakenString(result, Filename_Ext(KVGetString(args, 0)));
}

void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    // A string without text gives a null string back, where filename_path and filename_dir raise
    // an error.
    if (RValue_Kind(args[0]) == VALUE_STRING && (args[0].str == nullptr || args[0].str->Text() == nullptr)) {
        RValue_SetString(&result, nullptr);
        return;
    }
    const std::string path = KVGetString(args, 0);
    const std::string ext = KVGetString(args, 1);
    const size_t dot = path.rfind('.'); // the last dot anywhere, folder names included
    // "save.dat" with ".bak" gives "save.bak", and "save" with "bak" also gives "save.bak",
    // because a missing dot is added when the path has none. If the path has a dot, the extension
    // is joined as given and must bring its own. An empty extension removes the old one.
    std::string changed;
    if (dot != std::string::npos)
        changed = path.substr(0, dot) + ext;
    else if (!ext.empty() && ext.front() != '.')
        changed = path + "." + ext;
    else
        changed = path + ext;
    RValue_SetString(&result, changed.c_str());
}

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    if (KVCheckArgCount(argc, 0)) RValue_SetReal(&result, Parameter_Count());
}

void F_ParameterString(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (KVCheckArgCount(argc, 1)) RValue_SetString(&result, Parameter_Get(KVGetInt32(args, 0)));
}

void F_EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (KVCheckArgCount(argc, 1))
        SetTakenString(result, Platform_GetEnvironmentVariable(KVGetString(args, 0)));
}

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    // The archive may lie in either place, but its content is unpacked into the save area. If
    // either path is empty, the result is 0 and nothing is unpacked.
    const std::string archive = MapExisting(KVGetString(args, 0), true);
    const std::string folder = MapSave(KVGetString(args, 1));
    RValue_SetReal(&result,
                   archive.empty() || folder.empty() ? 0 : Zip_Unzip(archive.c_str(), folder.c_str()));
}

} // namespace

// Keeps the first occurrence of each name, so a file present in both the save area and the game
// folder is listed once. The comparison is exact, which makes names that differ in case separate
// entries.
void FileFind_AddName(SFileFindList* list, const char* name)
{
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    for (const std::string& known : list->names)
        if (known == name) return;
    list->names.emplace_back(name);
}

// The records are overwritten without being closed, so this must not run while files are open. For
// the handlers defined here, the number passed to Function_Add equals the count that the handler
// itself checks, and the two have to be changed together.
void File_RegisterBuiltins()
{
    for (int id = 0; id < kFileSlots; ++id) {
        g_BinFiles[id] = SBinFile{};
        g_BinInUse[id] = false;
        g_TextFiles[id] = STextFile{};
        g_TextModes[id] = kTextClosed;
    }
    Function_Add("file_bin_open", F_FileBinOpen, 2);
    Function_Add("file_bin_rewrite", F_FileBinRewrite, 1);
    Function_Add("file_bin_close", F_FileBinClose, 1);
    Function_Add("file_bin_position", F_FileBinPosition, 1);
    Function_Add("file_bin_size", F_FileBinSize, 1);
    Function_Add("file_bin_seek", F_FileBinSeek, 2);
    Function_Add("file_bin_read_byte", F_FileBinReadByte, 1);
    Function_Add("file_bin_write_byte", F_FileBinWriteByte, 2);
    Function_Add("file_text_open_from_string", F_FileTextOpenFromString, 1);
    Function_Add("file_text_open_read", F_FileTextOpenRead, 1);
    Function_Add("file_text_open_write", F_FileTextOpenWrite, 1);
    Function_Add("file_text_open_append", F_FileTextOpenAppend, 1);
    Function_Add("file_text_close", F_FileTextClose, 1);
    Function_Add("file_text_read_string", F_FileTextReadString, 1);
    Function_Add("file_text_read_real", F_FileTextReadReal, 1);
    Function_Add("file_text_readln", F_FileTextReadln, 1);
    Function_Add("file_text_eof", F_FileTextEof, 1);
    Function_Add("file_text_eoln", F_FileTextEoln, 1);
    Function_Add("file_text_write_string", F_FileTextWriteString, 2);
    Function_Add("file_text_write_real", F_FileTextWriteReal, 2);
    Function_Add("file_text_writeln", F_FileTextWriteln, 1);
    Function_Add("file_exists", F_FileExists, 1);
    Function_Add("file_delete", F_FileDelete, 1);
    Function_Add("file_rename", F_FileRename, 2);
    Function_Add("file_copy", F_FileCopy, 2);
    Function_Add("directory_exists", F_DirectoryExists, 1);
    Function_Add("directory_create", F_DirectoryCreate, 1);
    Function_Add("directory_destroy", F_DirectoryDestroy, 1);
    Function_Add("file_find_first", F_FileFindFirst, 2);
    Function_Add("file_find_next", F_FileFindNext, 0);
    Function_Add("file_find_close", F_FileFindClose, 0);
    Function_Add("file_attributes", F_FileAttributes, 2);
    Function_Add("filename_name", F_FilenameName, 1);
    Function_Add("filename_path", F_FilenamePath, 1);
    Function_Add("filename_dir", F_FilenameDir, 1);
    Function_Add("filename_drive", F_FilenameDrive, 1);
    Function_Add("filename_ext", F_FilenameExt, 1);
    Function_Add("filename_change_ext", F_FilenameChangeExt, 2);
    Function_Add("parameter_count", F_ParameterCount, 0);
    Function_Add("parameter_string", F_ParameterString, 1);
    Function_Add("environment_get_variable", F_EnvironmentGetVariable, 1);
    Function_Add("ini_open_from_string", F_IniOpenFromString, 1);
    Function_Add("ini_open", F_IniOpen, 1);
    Function_Add("ini_close", F_IniClose, 0);
    Function_Add("ini_read_string", F_IniReadString, 3);
    Function_Add("ini_read_real", F_IniReadReal, 3);
    Function_Add("ini_write_string", F_IniWriteString, 3);
    Function_Add("ini_write_real", F_IniWriteReal, 3);
    Function_Add("ini_key_exists", F_IniKeyExists, 2);
    Function_Add("ini_section_exists", F_IniSectionExists, 1);
    Function_Add("ini_key_delete", F_IniKeyDelete, 2);
    Function_Add("ini_section_delete", F_IniSectionDelete, 1);
    Http_RegisterBuiltins();
    Function_Add("json_encode", F_JsonEncode, 1);
    Function_Add("json_decode", F_JsonDecode, 1);
    Function_Add("json_stringify", F_JsonStringify, 1);
    Function_Add("json_parse", F_JsonParse, 1);
    Function_Add("zip_unzip", F_ZipUnzip, 2);
    Function_Add("load_csv", F_LoadCsv, 1);
}

// Closes every open id and leaves the tables as they were after registration, so ids start again
// from 1.
void FileFunctions_CloseAll()
{
    for (int id = 1; id < kFileSlots; ++id) {
        if (g_BinInUse[id]) ResetBinRecord(g_BinFiles[id]);
        // A failed open can leave a path in a record that is not in use, which the reset above
        // does not reach.
        MemoryManager::Free(g_BinFiles[id].path);
        g_BinFiles[id] = SBinFile{};
        g_BinInUse[id] = false;
        // Text files still open are written back too, so nothing a game wrote is lost.
        ResetTextRecord(g_TextFiles[id]);
        g_TextModes[id] = kTextClosed;
    }
    g_FindList = SFileFindList{};
    IniFunctions_CloseAll();
}
