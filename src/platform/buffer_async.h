// buffer_async.h: asynchronous buffer saves and loads, alone or in named groups. A request
// copies (save) or reserves (load) now; the file work runs in the next async pass of the
// game step, whose save-load event (72) carries the map {"id", "status", "error"}.
// Called from the buffer built-ins on the main thread; script misuse raises runtime errors.
#pragma once

#include <cstdint>
#include <string>

struct RValue;

constexpr int32_t kEventAsyncSaveLoad = 72;

// Options kept for the platform's save dialogs.
struct SBufferAsyncOptions
{
    std::string subtitle;
    std::string slotTitle;
    std::string ps4TitleId;
    std::string ps4Fingerprint;
    std::string ps5TitleId;
    std::string ps5Fingerprint;
    bool showDialog = false;
    int32_t savePadIndex = 0;
    int32_t saveSlotSize = 0;
    int32_t vitaOutOfSpaceMsg = 0;
    int32_t accountIndex = -1;
    int32_t psCreateBackup = 0;
    bool ps5NoSpaceDialog = false;
    bool ps5RetrySaveWhenNoSpace = false;
};
const SBufferAsyncOptions& BufferAsync_Options();

// Both return the request id outside a group and -1 inside one (or after an error).
// Save copies the buffer's bytes [offset, offset + size) now, clamped to the buffer; a size
// below 0 means up to its end.
int32_t BufferAsync_Save(int32_t buffer, const char* file, int32_t offset, int32_t size);
// Load raises the buffer's reference count until the load completes.
int32_t BufferAsync_Load(int32_t buffer, const char* file, int32_t offset, int32_t size);

void BufferAsync_GroupBegin(const char* name);
int32_t BufferAsync_GroupEnd();
// args[0] the key, args[1] the value -> 1 for the text options and "showdialog", else 0.
int32_t BufferAsync_GroupOption(RValue* args);
