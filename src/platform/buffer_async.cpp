// buffer_async.cpp: pending requests of the open group, their submission as one request
// context, and that context's work and completion in the async pass (main thread).
// Invariant: a pending or submitted load holds one reference on its buffer, which the
// completion (or a refused submission) gives back.
#include "platform/buffer_async.h"

#include "ds/ds_async_map.h"
#include "net/allowed_paths.h"
#include "net/request_context.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "vm/argument_readers.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Room for the mapped folder path that SaveWork builds on its stack; LoadWork needs none, as it
// passes relative names.
constexpr int kGroupPathSize = 1024;

// One file to move. The buffer is kept as a table index, not a pointer, so a load has to look it
// up again when its work runs.
struct SAsyncRequest
{
    std::string file;
    int32_t buffer;
    std::vector<uint8_t> bytes; // saves: the copy taken at the call
    // For a save, the byte count after clamping. For a load, the script's own value, where a
    // negative one means the whole file.
    int32_t size;
    // For a load, where in the buffer the file's bytes go; for a save, the clamped start of the
    // copied range.
    int32_t offset;
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT final : HTTP_REQ_CONTEXT
{
    ASYNC_SAVE_LOAD_REQ_CONTEXT(std::vector<SAsyncRequest> requests, std::string group, bool isSave);

    std::vector<SAsyncRequest> m_requests;
    std::string m_groupName;
    bool m_isSave;
    // Starts as success, and one failed file turns it to 0 for the whole group; the remaining
    // files are still tried.
    int32_t m_result = 1; // reported status: 1 success, 0 failure
    int32_t m_error = 0;
};

// While true, requests only queue up. At most one of the two pending lists is non-empty, because
// RequestBuffer refuses the other kind; Submit relies on this.
bool g_GroupOpen = false;
std::string g_GroupName;
std::vector<SAsyncRequest> g_PendingLoads;
std::vector<SAsyncRequest> g_PendingSaves;
SBufferAsyncOptions g_Options;

bool IsLongPath(const std::string& file)
{
    return file.rfind("\\\\?\\", 0) == 0;
}

std::string InFolder(const std::string& folder, const std::string& file)
{
    // Folder "slot1" and file "a.sav" give "slot1/a.sav"; an empty folder leaves the file name as
    // it is.
    return folder.empty() || IsLongPath(file) ? file : folder + "/" + file;
}

// Writes the bytes copied at the call and never touches the buffers, so they may have changed or
// gone by now.
void SaveWork(ASYNC_SAVE_LOAD_REQ_CONTEXT* c)
{
    char folder[kGroupPathSize];
    LoadSave_MapSavePath(folder, sizeof folder, c->m_groupName.c_str());
    for (const SAsyncRequest& r : c->m_requests) {
        const std::string path = InFolder(folder, r.file);
        if (!LoadSave_WriteSaveFile(path.c_str(), r.bytes.data(), int(r.bytes.size()))) c->m_result = 0;
    }
}

// A file of the save area, else of the bundle; null when neither has it.
uint8_t* ReadEither(const std::string& path, int* length)
{
    // The save area comes first, so a saved file hides a bundle file of the same name.
    if (LoadSave_SaveFileExists(path.c_str())) return LoadSave_ReadSaveFile(path.c_str(), length);
    return LoadSave_ReadBundleFile(path.c_str(), length);
}

void LoadWork(ASYNC_SAVE_LOAD_REQ_CONTEXT* c)
{
    for (const SAsyncRequest& r : c->m_requests) {
        int length = 0;
        // For group "slot1" and "a.sav" the order is slot1/a.sav in the save area, then in the
        // bundle, then plain a.sav in both. The group's own copy therefore wins over an ungrouped
        // one.
        uint8_t* data = ReadEither(InFolder(c->m_groupName, r.file), &length);
        if (data == nullptr) data = ReadEither(r.file, &length);
        if (data == nullptr) {
            c->m_result = 0;
            continue;
        }
        if (IBuffer* buffer = Buffer_Get(r.buffer)) {
            // The buffer may grow to take the file. Only a wrap buffer wraps at its end, and the
            // file data itself is never read round again.
            IBuffer::CopyMemoryToBuffer(buffer, data, length, 0, r.size, r.offset, true,
                                        buffer->m_type == eBuffer_Wrap, false);
        }
        // The block belongs to this loop once read, so it is freed even when the index no longer
        // names a buffer.
        MemoryManager::Free(data);
    }
}

void Work(HTTP_REQ_CONTEXT* context)
{
    auto* c = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
    // A further poll of a finished context must not transfer its files again.
    if (c->m_status == kHttpStatusComplete) return;
    if (c->m_isSave)
        SaveWork(c);
    else
        LoadWork(c);
    // Set after failures too: this says the work is over, while m_result says how it went.
    c->m_status = kHttpStatusComplete;
}

void ReleaseReference(int32_t index)
{
    if (index < 0 || index >= Buffer_GetTableSize()) {
        g_DebugConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", index);
        return;
    }
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        g_DebugConsole->Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n",
                               index);
        return;
    }
    if (--buffer->m_refCount < 0) g_DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
}

// Gives back the load references only now, so the buffers stay counted until the result is
// reported. Saves took none. The map's "id" is the number Submit returned to the script, which
// lets it match the event to its call.
int32_t Complete(HTTP_REQ_CONTEXT* context, void*, int32_t* mapIndex)
{
    auto* c = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
    if (!c->m_isSave) {
        for (const SAsyncRequest& r : c->m_requests)
            ReleaseReference(r.buffer);
    }
    *mapIndex = DsMap_CreateFromPairs(3, "id", double(c->m_id), static_cast<const char*>(nullptr), "status",
                                      double(c->m_result), static_cast<const char*>(nullptr), "error",
                                      double(c->m_error), static_cast<const char*>(nullptr));
    return kEventAsyncSaveLoad;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(std::vector<SAsyncRequest> requests,
                                                         std::string group, bool isSave)
    : HTTP_REQ_CONTEXT(nullptr, 0, Complete, nullptr, nullptr, false), m_requests(std::move(requests)),
      m_groupName(std::move(group)), m_isSave(isSave)
{
    m_pPoll = Work;
}

// A load group must come wholly from the save area: bundle files cannot sit beside it.
bool LoadsMixBundle(const std::vector<SAsyncRequest>& loads)
{
    // Stops at the first bundle file, so the logged bundle count is a 0 or 1 flag, not a total.
    // The names are tested without the group folder.
    const int count = int(loads.size());
    for (const SAsyncRequest& r : loads) {
        g_DebugConsole->Output("LOAD: checking file %s\n", r.file.c_str());
        if (LoadSave_BundleFileExists(r.file.c_str())) {
            g_DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", count, 1);
            return true;
        }
    }
    g_DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", count, 0);
    return false;
}

int32_t Submit(const std::string& group)
{
    // The kind follows from which list has entries, as a group never holds both.
    const bool isSave = !g_PendingSaves.empty();
    std::vector<SAsyncRequest> requests = std::move(isSave ? g_PendingSaves : g_PendingLoads);
    // A moved-from vector has no guaranteed content, and RequestBuffer tests these lists for
    // emptiness, so both are cleared before any return.
    g_PendingSaves.clear();
    g_PendingLoads.clear();
    // A single load is exempt and may come from the bundle.
    if (!isSave && requests.size() > 1 && LoadsMixBundle(requests)) {
        // A refused load will never complete: give its references back.
        for (const SAsyncRequest& r : requests)
            ReleaseReference(r.buffer);
        KVError("Do not mix buffer loads from bundle and savedata in one group.");
        return -1;
    }
    auto* context = new ASYNC_SAVE_LOAD_REQ_CONTEXT(std::move(requests), group, isSave);
    return context->m_id;
}

// Inside an open group the -1 means queued, not failed; the id comes later from
// BufferAsync_GroupEnd. Outside one, the request goes off at once as a group of its own named
// "default".
int32_t AddRequest(std::vector<SAsyncRequest>* list, SAsyncRequest request)
{
    list->push_back(std::move(request));
    return g_GroupOpen ? -1 : Submit("default");
}

// The name becomes a folder in the file paths, so a slash would add levels to it.
bool HasBadGroupCharacter(const char* name)
{
    return std::strpbrk(name, " \t\r\n\\/") != nullptr;
}

// The buffer a new request names, null once the error is raised. A group holds saves or
// loads, never both, so otherKind (the pending requests of the other kind) must be empty.
IBuffer* RequestBuffer(int32_t index, const std::vector<SAsyncRequest>& otherKind)
{
    if (!otherKind.empty()) {
        KVError("mixing async save and loads in the same group");
        return nullptr;
    }
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) KVError("Illegal Buffer Index %d", index);
    return buffer;
}

void SetText(std::string* option, RValue* args, bool emptyClears)
{
    const char* text = KVGetString(args, 1);
    if (emptyClears && text[0] == '\0')
        option->clear();
    else
        *option = text;
}

} // namespace

const SBufferAsyncOptions& BufferAsync_Options()
{
    return g_Options;
}

// Copies the bytes during the call, so the script may change or delete the buffer straight
// afterwards and no reference is needed.
int32_t BufferAsync_Save(int32_t index, const char* file, int32_t offset, int32_t size)
{
    IBuffer* buffer = RequestBuffer(index, g_PendingLoads);
    if (buffer == nullptr) return -1;
    // The range comes from script code: keep it inside the buffer.
    const int64_t start = std::clamp<int64_t>(offset, 0, buffer->m_size);
    // With a 100-byte buffer, offset 90 and size 50, start is 90, room 10 and count 10. An offset
    // past the end leaves room 0 and saves an empty file. The limit is the capacity, not the used
    // size.
    const int64_t room = buffer->m_size - start;
    const int64_t count = size < 0 ? room : std::min<int64_t>(size, room);
    const uint8_t* from = buffer->m_pData + start;
    return AddRequest(&g_PendingSaves, SAsyncRequest{file, index, std::vector<uint8_t>(from, from + count),
                                                     int32_t(count), int32_t(start)});
}

// Size and offset are stored unclamped, since the file's length is unknown until LoadWork reads
// it.
int32_t BufferAsync_Load(int32_t index, const char* file, int32_t offset, int32_t size)
{
    IBuffer* buffer = RequestBuffer(index, g_PendingSaves);
    if (buffer == nullptr) return -1;
    // Counted only once the buffer is known to exist, and before queuing, so that each queued load
    // has one reference to give back.
    ++buffer->m_refCount;
    return AddRequest(&g_PendingLoads, SAsyncRequest{file, index, {}, size, offset});
}

void BufferAsync_GroupBegin(const char* name)
{
    if (g_GroupOpen) {
        KVError("only one buffer group at a time");
        return;
    }
    if (HasBadGroupCharacter(name)) {
        KVError("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_GroupOpen = true;
    g_GroupName = name;
}

// Submits everything queued since BufferAsync_GroupBegin as one context and returns its id, or -1
// after an error.
int32_t BufferAsync_GroupEnd()
{
    if (!g_GroupOpen) {
        KVError("no matching buffer_group_begin");
        return -1;
    }
    if (g_PendingLoads.empty() && g_PendingSaves.empty()) {
        KVError("no content in group to save");
        return -1;
    }
    // The group closes whatever the submission says.
    const std::string group = std::move(g_GroupName);
    g_GroupName.clear();
    g_GroupOpen = false;
    // Only the account index returns to its default here; the other options carry over to the next
    // group.
    g_Options.accountIndex = -1;
    return Submit(group);
}

// Takes the key in args[0] and reads args[1] by the type that key calls for. The result does not
// signal success: the integer options return 0, just as an unknown key does.
int32_t BufferAsync_GroupOption(RValue* args)
{
    const char* key = KVGetString(args, 0);
    struct STextOption
    {
        const char* key;
        std::string SBufferAsyncOptions::*field;
        bool emptyClears;
    };
    // Each row ties a key to a member of the options, so another text option needs only a new row.
    static const STextOption kText[] = {
        {"subtitle", &SBufferAsyncOptions::subtitle, false},
        {"slottitle", &SBufferAsyncOptions::slotTitle, false},
        {"ps4_titleid", &SBufferAsyncOptions::ps4TitleId, true},
        {"ps4_fingerprint", &SBufferAsyncOptions::ps4Fingerprint, true},
        {"ps5_titleid", &SBufferAsyncOptions::ps5TitleId, true},
        {"ps5_fingerprint", &SBufferAsyncOptions::ps5Fingerprint, true},
    };
    for (const STextOption& o : kText) {
        if (std::strcmp(key, o.key) == 0) {
            SetText(&(g_Options.*o.field), args, o.emptyClears);
            return 1;
        }
    }
    struct SIntOption
    {
        const char* key;
        int32_t SBufferAsyncOptions::*field;
    };
    static const SIntOption kInt[] = {
        {"savepadindex", &SBufferAsyncOptions::savePadIndex},
        {"saveslotsize", &SBufferAsyncOptions::saveSlotSize},
        {"vita_outofspace_msg", &SBufferAsyncOptions::vitaOutOfSpaceMsg},
        {"accountindex", &SBufferAsyncOptions::accountIndex},
        {"ps_create_backup", &SBufferAsyncOptions::psCreateBackup},
    };
    for (const SIntOption& o : kInt) {
        if (std::strcmp(key, o.key) == 0) {
            g_Options.*o.field = KVGetInt32(args, 1);
            return 0;
        }
    }
    if (std::strcmp(key, "showdialog") == 0) {
        g_Options.showDialog = KVGetBool(args, 1);
        return 1;
    }
    if (std::strcmp(key, "ps5_nospace_dialog") == 0) {
        g_Options.ps5NoSpaceDialog = KVGetInt32(args, 1) != 0;
        return 0;
    }
    if (std::strcmp(key, "ps5_retrysavewhennospace") == 0) {
        g_Options.ps5RetrySaveWhenNoSpace = KVGetInt32(args, 1) != 0;
        return 0;
    }
    if (std::strcmp(key, "temprloc") == 0) {
        // Changes no option field: the path joins the list of allowed save locations instead.
        LoadSave_AddPathToList(&g_SaveAllowedList, KVGetString(args, 1), true);
        return 1;
    }
    g_DebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", key);
    return 0;
}
