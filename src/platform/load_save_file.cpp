// load_save_file.cpp: file handles. A handle that loaded an existing file and may write
// counts the whole loaded content as written, so closing it never cuts the file's tail.
#include "platform/load_save_file.h"

#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Gives stream-style reading, writing and seeking over a file held wholly in memory.
// LoadSave_FOpen fills a buffer from disk or starts an empty one, and the handle functions then
// share its m_position. Changes reach the disk only in LoadSave_FClose, so a writable handle must
// be closed. LoadSave_FOpen can return null, and of the functions taking a handle only
// LoadSave_FClose tests for that.
bool HasLetter(const char* mode, char letter)
{
    return std::strchr(mode, letter) != nullptr;
}

// The game folder is tried first, so a save-area file of the same name is read only when the
// bundle gives nothing. The caller owns the returned buffer.
Buffer_Standard* LoadExisting(const char* name)
{
    int size = 0;
    uint8_t* data = LoadSave_ReadBundleFile(name, &size);
    if (data == nullptr) data = LoadSave_ReadSaveFile(name, &size);
    if (data == nullptr) return nullptr;
    auto* buffer = new Buffer_Standard(size, eBuffer_Grow, 1);
    if (size > 0) std::memcpy(buffer->m_pData, data, size_t(size));
    MemoryManager::Free(data);
    return buffer;
}

} // namespace

LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode)
{
    if (name == nullptr || mode == nullptr) return nullptr;
    const bool writable = HasLetter(mode, 'w') || HasLetter(mode, 'a') || HasLetter(mode, '+');
    Buffer_Standard* buffer = nullptr;
    // "w" and "w+" load nothing, so closing replaces the old content.
    if (HasLetter(mode, 'r') || HasLetter(mode, 'a')) {
        buffer = LoadExisting(name);
        // The size test keeps memcmp inside the data. The three mark bytes are skipped, not
        // removed, so a write-back keeps them.
        if (buffer != nullptr && HasLetter(mode, 't') && buffer->m_size > 2 &&
            std::memcmp(buffer->m_pData, "\xEF\xBB\xBF", 3) == 0)
            buffer->m_position = 3;
    }
    if (buffer == nullptr && !writable) return nullptr;
    if (writable) {
        if (buffer != nullptr) {
            if (HasLetter(mode, 'a')) buffer->m_position = buffer->m_size;
            // LoadExisting fills the buffer with memcpy, not WriteBytes, so the used size is set
            // by hand; LoadSave_FClose saves that many bytes.
            buffer->m_usedSize = buffer->m_size;
        } else {
            buffer = new Buffer_Standard(0, eBuffer_Grow, 1);
        }
    }
    char* path = nullptr;
    if (writable) {
        size_t length = std::strlen(name) + 1;
        path = static_cast<char*>(MemoryManager::Alloc(length, __FILE__, __LINE__, false));
        std::memcpy(path, name, length);
    }
    return new LoadSaveFile{buffer, path, writable ? 1 : 0};
}

bool LoadSave_FClose(LoadSaveFile* file)
{
    if (file == nullptr) return false;
    bool ok = true;
    if (file->writable && file->path != nullptr) {
        ok = file->buffer->Save(file->path, 0, file->buffer->m_usedSize);
        if (!ok) g_DebugConsole->Output("Error! could not write file '%s'.\n", file->path);
    }
    // The handle is freed even when the save failed, so the caller cannot retry with it.
    MemoryManager::Free(file->path);
    delete file->buffer;
    delete file;
    return ok;
}

int LoadSave_FGetC(LoadSaveFile* file)
{
    IBuffer* b = file->buffer;
    // A stored 255 byte gives the same result as the end; LoadSave_FEof, asked before the read,
    // tells them apart.
    if (b->m_position >= b->m_size || b->m_position < 0) {
        ++b->m_position;
        return 255;
    }
    return b->m_pData[b->m_position++];
}

int LoadSave_FPuts(LoadSaveFile* file, const char* text)
{
    if (text == nullptr || text[0] == '\0') return 0;
    std::string out;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        // An LF that already follows a CR gets no second one: a LF b CR LF, 5 bytes, becomes a CR
        // LF b CR LF, 6 bytes.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return file->buffer->WriteBytes(out.data(), 1, int(out.size()));
}

int LoadSave_FRead(void* buffer, int size, int count, LoadSaveFile* file)
{
    return file->buffer->ReadBytes(buffer, size, count);
}

int LoadSave_FWrite(const void* data, int size, int count, LoadSaveFile* file)
{
    return file->buffer->WriteBytes(data, size, count);
}

void LoadSave_FReadReal(LoadSaveFile* file, double* result)
{
    IBuffer* b = file->buffer;
    *result = 0.0;
    if (b->m_position < 0) return;
    while (b->m_position < b->m_size && std::isspace(b->m_pData[b->m_position]))
        ++b->m_position;
    if (b->m_position >= b->m_size) return;
    // The zero after the data stops strtod at the end of the file.
    const char* start = reinterpret_cast<const char*>(b->m_pData + b->m_position);
    char* end = nullptr;
    *result = std::strtod(start, &end);
    // From position 0, "42 7" gives 42 and position 2. Without a number, end equals start: the
    // result is 0 and only whitespace is skipped.
    b->m_position += int(end - start);
}

int LoadSave_FSeek(LoadSaveFile* file, int offset, int whence)
{
    if (whence < 0 || whence > 2) return file->buffer->m_position;
    return file->buffer->Seek(whence, offset);
}

int LoadSave_FTell(LoadSaveFile* file)
{
    return file->buffer->m_position;
}

bool LoadSave_FEof(LoadSaveFile* file)
{
    return file->buffer->m_position >= file->buffer->m_size;
}

bool LoadSave_FEoln(LoadSaveFile* file)
{
    IBuffer* b = file->buffer;
    // The end counts as a line end, so a loop over a last line without a break still stops.
    if (b->m_position >= b->m_size || b->m_position < 0) return true;
    uint8_t c = b->m_pData[b->m_position];
    return c == '\r' || c == '\n';
}
