// texture_load_manager.cpp: the two request state machines and the per-frame step.
// Invariant: every change of a queue or of a queued request's state, bytes or pixels
// happens under m_lock; a request waiting for a worker (states 2 and 4) is never freed, so
// a callback always finds it or finds it gone with no bytes to lose.
#include "gfx/texture_load_manager.h"

#include "gfx/image_jobs.h"
#include "gfx/image_qoif.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "gfx/texture_group.h"
#include "gfx/vertex_builder.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Brings external texture pages in through two state machines, one for pages and one for groups,
// whose queued requests sit in linked lists. A group request makes a texture request for each
// valid id of its group and then waits for the group's flags. A texture request finds its record,
// reads a save or bundle file, may have it decoded on a worker, and hands the bytes to a back-end
// texture. Update steps the queued requests, while unqueued ones run to their end inside the call.
// Init must come before anything that locks, and m_lock must allow nested locking, because locked
// methods call each other.
TextureLoadManager* g_TextureLoadManager = nullptr;

namespace {

constexpr size_t kMaxPath = 260;
constexpr uint32_t kTagPng = 0x474E5089;

// Ids stay at 0 or above, because the counter goes from INT32_MAX back to 0; -1 is therefore free
// to mean no request.
int32_t NextId(int32_t* counter)
{
    const int32_t id = *counter;
    *counter = id == INT32_MAX ? 0 : id + 1;
    return id;
}

// A record that only borrows the fallback texture has a device but does not count, so its own page
// is still read.
bool Loaded(const KVTexture* r)
{
    return r != nullptr && r->device != nullptr && r->borrowsFallback == 0;
}

// The two queues are doubly linked lists of requests with a count.
template <class Request> void Append(Request*& first, Request*& last, int32_t& count, Request* r)
{
    r->previous = last;
    r->next = nullptr;
    (last != nullptr ? last->next : first) = r;
    last = r;
    count++;
}

// The request must be in this list. Its own links stay as they were, and callers that walk the
// list save next before they free the request.
template <class Request> void Remove(Request*& first, Request*& last, int32_t& count, Request* r)
{
    (r->previous != nullptr ? r->previous->next : first) = r->next;
    (r->next != nullptr ? r->next->previous : last) = r->previous;
    count--;
}

// Frees what the request still owns. MakeTexture clears bytes once the texture has them, and the
// finishing step clears both buffers, so nothing is freed twice.
void FreeTextureRequest(STextureRequest* r)
{
    if (r->path != nullptr) MemoryManager::Free(r->path);
    if (r->bytes != nullptr) MemoryManager::Free(r->bytes);
    if (r->pixels != nullptr) MemoryManager::Free(r->pixels);
    delete r;
}

// "<directory>/<group>_<file number><extension>", "<group>_<n><extension>" without a
// directory, "texture_<TXTR index>.kvtex" outside any group.
char* ExternalPath(const KVTexture* record)
{
    // The request owns this buffer, and FreeTextureRequest releases it. snprintf cuts a longer
    // path to 259 characters and a terminator.
    auto* path = static_cast<char*>(MemoryManager::Alloc(kMaxPath, __FILE__, __LINE__, true));
    const TextureGroup* g = TextureGroup_Get(record->group);
    const char* name = g != nullptr && g->name != nullptr ? g->name : "";
    const char* extension = g != nullptr && g->extension != nullptr ? g->extension : "";
    // Directory "pages", name "forest", file number 2 and extension ".png" give
    // "pages/forest_2.png".
    if (g != nullptr && g->directory != nullptr && g->directory[0] != '\0')
        std::snprintf(path, kMaxPath, "%s/%s_%d%s", g->directory, name, record->fileNumber, extension);
    else if (g != nullptr)
        std::snprintf(path, kMaxPath, "%s_%d%s", name, record->fileNumber, extension);
    else
        std::snprintf(path, kMaxPath, "texture_%d.kvtex", record->txtrIndex);
    return path;
}

} // namespace

TextureLoadManager::TextureLoadManager() = default;

void TextureLoadManager::Init()
{
    // A second call must not replace the mutex, since a worker may be holding or waiting for the
    // first one.
    if (m_initialised) return;
    m_lock = new Mutex("TextureLoadMutex");
    m_initialised = true;
}

void TextureLoadManager_Create()
{
    if (g_TextureLoadManager == nullptr) g_TextureLoadManager = new TextureLoadManager;
    g_TextureLoadManager->Init();
}

STextureRequest* TextureLoadManager::NewTextureRequest(int textureId, bool prefetch)
{
    // The braces zero every field: the request starts in state 0, and its null buffers are skipped
    // when it is freed.
    auto* r = new STextureRequest{};
    r->id = NextId(&m_nextTextureRequestId);
    r->textureId = textureId;
    r->prefetch = prefetch;
    r->width = r->height = -1;
    r->decoder = -1;
    return r;
}

SGroupRequest* TextureLoadManager::NewGroupRequest(int group, bool prefetch)
{
    auto* r = new SGroupRequest{};
    r->id = NextId(&m_nextGroupRequestId);
    r->group = group;
    r->prefetch = prefetch;
    return r;
}

// Does not unlink the request, so it is only for one that never joined the queue.
void TextureLoadManager::DiscardTextureRequest(STextureRequest* request)
{
    FreeTextureRequest(request);
}

void TextureLoadManager::DiscardGroupRequest(SGroupRequest* request)
{
    delete request;
}

void TextureLoadManager::StartTextureRequest(STextureRequest* r, bool queued)
{
    r->path = ExternalPath(r->record);
    int size = 0;
    // A file in the save area wins over the bundled one. It is read on the calling thread, even
    // for a queued request.
    if (LoadSave_SaveFileExists(r->path)) {
        r->bytes = LoadSave_ReadSaveFile(r->path, &size);
    } else if (queued) {
        // Waiting before the read starts: its callback may only move the request on.
        r->state = 2;
        // The worker gets the id and not the pointer, so a late callback looks the request up
        // instead of touching freed memory.
        if (!LoadSave_ReadBundleFileAsync(r->path, Texture_OnFileRead,
                                          reinterpret_cast<void*>(intptr_t(r->id))))
            r->state = 12;
        return;
    } else {
        r->bytes = LoadSave_ReadBundleFile(r->path, &size);
    }
    r->byteCount = uint32_t(size > 0 ? size : 0);
    // An empty file counts as unreadable. Only a queued prefetch goes to 3 for a decode on a
    // worker; the others go to 5, where the texture takes the encoded bytes.
    if (r->bytes == nullptr || size <= 0)
        r->state = 12;
    else
        r->state = queued && r->prefetch ? 3 : 5;
}

// The record takes a back-end texture made from the request's bytes (decoded at first use).
void TextureLoadManager::MakeTexture(STextureRequest* r)
{
    g_DebugConsole->Output("Loaded texture - %s - %d(%08x)\n", r->path != nullptr ? r->path : "",
                           int(r->byteCount), r->byteCount);
    SImageInfo info{1, 1, 32, 0, kTexFormatRGBA8};
    D3DTexture* device =
        GR_D3D_CreateTextureFromImage(r->bytes, int(r->byteCount), &info, kTexFormatRGBA8, false);
    // The bytes still belong to the request here, and the finishing step frees them.
    if (device == nullptr) {
        r->state = 13;
        return;
    }
    r->bytes = nullptr; // the texture owns them now
    device->textureId = r->textureId;
    KVTexture* record = r->record;
    record->device = device;
    record->width = record->textureWidth = info.width;
    record->height = record->textureHeight = info.height;
    // Pixel positions times these give texture coordinates: a page 512 wide gets 1/512, so pixel
    // 128 lies at 0.25.
    record->texelWidth = 1.0f / float(info.width);
    record->texelHeight = 1.0f / float(info.height);
    record->borrowsFallback = 0;
    record->loadError = 0;
}

// Makes at most one transition per call. A queued prefetch from the bundle can run 0, 1, 2, 3, 4,
// 6, 8, 10, a synchronous one 0, 1, 5, 7, 8, 10. Cancelling only sets a flag that is tested on
// leaving a state, so a request waiting in 2 or 4 ends after its callback has moved it on.
void TextureLoadManager::StepTextureRequest(STextureRequest* r, bool queued)
{
    // A prefetch still has to pass the upload in 7; a plain load is done as soon as the texture
    // exists.
    const int done = r->prefetch ? 7 : 8;
    switch (r->state) {
    case 0:
        r->record = Texture_GetEntry(r->textureId);
        r->state = r->record != nullptr ? 1 : 11;
        return;
    // Another request may have brought the page in meanwhile; then the file is not read again.
    case 1:
        if (r->cancelled)
            r->state = 9;
        else if (r->record == nullptr)
            r->state = 11;
        else if (Loaded(r->record))
            r->state = done;
        else
            StartTextureRequest(r, queued);
        return;
    case 3:
        if (r->cancelled) {
            r->state = 9;
        } else if (Loaded(r->record)) {
            r->state = done;
        } else if (r->bytes == nullptr) {
            r->state = 12;
        } else {
            // The tag is read low byte first: 89 50 4E 47 at the start of a PNG file gives
            // 0x474E5089. A file under four bytes gets 0.
            const uint32_t tag = r->byteCount >= 4
                                     ? uint32_t(r->bytes[0]) | uint32_t(r->bytes[1]) << 8 |
                                           uint32_t(r->bytes[2]) << 16 | uint32_t(r->bytes[3]) << 24
                                     : 0;
            // The request keeps its encoded bytes during the decode, because state 6 still gives
            // them to the texture.
            const int64_t user = r->id;
            if (tag == kTagPng &&
                Texture_QueuePNGDecode(r->bytes, int(r->byteCount), Texture_OnDecodeDone, user, true))
                r->decoder = 1;
            else if ((tag == kQoifTag || tag == kQoz2Tag) &&
                     Texture_QueueQOIFDecode(r->bytes, int(r->byteCount), Texture_OnDecodeDone, user, true))
                r->decoder = 2;
            // The decoder is still -1 when no tag matched or the job was not accepted; the texture
            // is then made from the encoded bytes. The callback needs m_lock, which is held here,
            // so a worker cannot set 6 before this line sets 4.
            r->state = r->decoder != -1 ? 4 : 5;
        }
        return;
    case 5:
        if (r->cancelled)
            r->state = 9;
        else if (Loaded(r->record))
            r->state = done;
        else if (r->bytes == nullptr)
            r->state = 12;
        else {
            // Set before the call, because MakeTexture overwrites it with 13 when it fails.
            r->state = done;
            MakeTexture(r);
        }
        return;
    case 6:
        if (r->cancelled) {
            r->state = 9;
        } else if (Loaded(r->record)) {
            r->state = 8;
        } else if (r->bytes == nullptr) {
            r->state = 12;
        } else {
            r->state = 8;
            MakeTexture(r);
            // A failed MakeTexture left 13 and gave the record no device, so there is nothing to
            // upload to. The pixels stay with the request until the finishing step frees them.
            if (r->state == 8)
                GR_D3D_PrefetchTextureWithPixels(r->record->device, r->pixels, r->width, r->height);
        }
        return;
    case 7:
        // The page may have been freed since the step that made it, so it is tested again.
        if (!r->cancelled && Loaded(r->record)) GR_D3D_PrefetchTexture(r->record->device);
        r->state = r->cancelled ? 9 : 8;
        return;
    // The finishing step, shared by all outcomes. The result is read from the state before 10
    // overwrites it, and the group's status is refreshed as each page ends.
    case 8:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
        // Only an unreadable file marks the record. The record is null for an invalid id and after
        // Reset.
        if (r->state == 12 && r->record != nullptr) r->record->loadError = -1;
        if (r->record != nullptr) TextureGroup_UpdateStatus(r->record->group);
        r->result = r->state == 8 || r->state == 9;
        if (r->bytes != nullptr) MemoryManager::Free(r->bytes);
        if (r->pixels != nullptr) MemoryManager::Free(r->pixels);
        r->bytes = r->pixels = nullptr;
        r->state = 10;
        return;
    default:
        return; // 2 and 4 wait for their worker; 10 is over
    }
}

bool TextureLoadManager::ProcessTextureRequest(STextureRequest* r, bool queued)
{
    MutexLock lock(m_lock);
    if (queued) {
        // This first step only looks the record up, so a new request returns false just when its
        // id has no record. It joins the queue even then, and Update finishes and frees it.
        StepTextureRequest(r, true);
        Append(m_textureFirst, m_textureLast, m_textureCount, r);
        return r->state != 11;
    }
    // Without a queue no step enters 2, 3 or 4, so each pass moves the request on and the loop
    // ends.
    while (r->state != 10)
        StepTextureRequest(r, false);
    return r->result;
}

void TextureLoadManager::StepGroupRequest(SGroupRequest* r, bool queued)
{
    const TextureGroup* g = TextureGroup_Get(r->group);
    switch (r->state) {
    case 0:
        if (g == nullptr) {
            r->state = 5;
            return;
        }
        for (int32_t id : g->textures) {
            // Ids outside the slot table get no request. Pages already present need no test here,
            // since their requests go from 1 to done without a read.
            if (id < 0 || id >= Texture_GetSlotCount()) continue;
            STextureRequest* t = NewTextureRequest(id, r->prefetch);
            ProcessTextureRequest(t, queued);
            if (!queued) DiscardTextureRequest(t);
        }
        r->state = 1;
        return;
    // The group waits here until its flags settle. A plain load needs loaded, a prefetch needs
    // fetched as well; cancellation is tested first, and failure before success.
    case 1:
        if (r->cancelled)
            r->state = 3;
        else if (g == nullptr)
            r->state = 5;
        else if (g->failed != 0)
            r->state = 6;
        else if (g->loaded != 0 && (!r->prefetch || g->fetched != 0))
            r->state = 2;
        return;
    case 2:
    case 3:
    case 5:
    case 6:
        r->result = r->state == 2 || r->state == 3;
        r->state = 4;
        return;
    default:
        return;
    }
}

bool TextureLoadManager::ProcessGroupRequest(SGroupRequest* r, bool queued)
{
    MutexLock lock(m_lock);
    StepGroupRequest(r, queued);
    if (queued) {
        Append(m_groupFirst, m_groupLast, m_groupCount, r);
        return r->state != 5;
    }
    if (r->state == 1) {
        // A synchronous request never waits: its pages were loaded above, or they failed.
        const TextureGroup* g = TextureGroup_Get(r->group);
        // State 1 has to be decided here: with the flags unchanged, the loop below would never
        // leave it.
        r->state = g != nullptr && g->loaded != 0 && (!r->prefetch || g->fetched != 0) ? 2 : 6;
    }
    while (r->state != 4)
        StepGroupRequest(r, false);
    return r->result;
}

void TextureLoadManager::Update()
{
    MutexLock lock(m_lock);
    // Textures go before groups, so a group request can see pages that ended in this same call.
    // The next pointer is saved because a finished request is freed inside the loop.
    for (STextureRequest* r = m_textureFirst; r != nullptr;) {
        STextureRequest* next = r->next;
        StepTextureRequest(r, true);
        if (r->state == 10) {
            Remove(m_textureFirst, m_textureLast, m_textureCount, r);
            FreeTextureRequest(r);
        }
        r = next;
    }
    for (SGroupRequest* r = m_groupFirst; r != nullptr;) {
        SGroupRequest* next = r->next;
        StepGroupRequest(r, true);
        if (r->state == 4) {
            Remove(m_groupFirst, m_groupLast, m_groupCount, r);
            delete r;
        }
        r = next;
    }
}

bool TextureLoadManager::LoadGroup(int index, bool prefetch, bool queued)
{
    const TextureGroup* g = TextureGroup_Get(index);
    if (g == nullptr) {
        g_DebugConsole->Output("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n",
                               index);
        return false;
    }
    // False here means that nothing had to be loaded, not that something failed.
    if (g->loaded != 0 && (!prefetch || g->fetched != 0)) return false;
    MutexLock lock(m_lock);
    // Any queued request for the group covers a plain load, but only a queued prefetch covers a
    // prefetch. The lock is held from this search until the new request is queued, so two callers
    // cannot both add one.
    if (GetGroupRequestId(index, prefetch) >= 0) return false;
    SGroupRequest* r = NewGroupRequest(index, prefetch);
    ProcessGroupRequest(r, queued);
    // The queue owns the request now. A queued call returns false whatever happens later; only a
    // synchronous load can return true.
    if (queued) return false;
    DiscardGroupRequest(r);
    return g->loaded != 0 && (!prefetch || g->fetched != 0);
}

bool TextureLoadManager::UnloadGroup(int index)
{
    const TextureGroup* g = TextureGroup_Get(index);
    if (g == nullptr) {
        g_DebugConsole->Output("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n",
                               index);
        return false;
    }
    if (g->loadType == 0) {
        g_DebugConsole->Output(
            "TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n",
            g->name != nullptr ? g->name : "");
        return false;
    }
    // Pending loads are cancelled first, or one of them could bring a page back after it was freed
    // below.
    CancelGroupLoad(index, true);
    VertexBuilder_Flush(); // no pending quad may refer to a page about to go
    for (int32_t id : g->textures) {
        const KVTexture* r = Texture_GetEntry(id);
        if (r != nullptr && r->txtrIndex != -1) Texture_Free(id);
    }
    TextureGroup_UpdateStatus(index);
    return true;
}

bool TextureLoadManager::UnloadGroup(const char* name)
{
    int index = -1;
    if (TextureGroup_FindByName(name, &index) == nullptr) {
        g_DebugConsole->Output("TextureLoadManager::UnloadGroup(): Texture group %s not found\n",
                               name != nullptr ? name : "");
        return false;
    }
    return UnloadGroup(index);
}

// Only sets flags; the requests themselves end in later Update calls.
void TextureLoadManager::CancelGroupLoad(int group, bool alsoTextures)
{
    MutexLock lock(m_lock);
    for (SGroupRequest* r = m_groupFirst; r != nullptr; r = r->next)
        if (r->group == group) r->cancelled = true;
    if (!alsoTextures) return;
    // A request without a record cannot be matched to a group and is left alone.
    for (STextureRequest* r = m_textureFirst; r != nullptr; r = r->next)
        if (r->record != nullptr && r->record->group == group) r->cancelled = true;
}

void TextureLoadManager::CancelTextureLoad(int textureId, bool alsoGroup)
{
    MutexLock lock(m_lock);
    for (STextureRequest* r = m_textureFirst; r != nullptr; r = r->next) {
        // The walk goes on after a match, because a plain load and a prefetch of the same texture
        // can be queued together.
        if (r->textureId != textureId) continue;
        r->cancelled = true;
        if (alsoGroup && r->record != nullptr && TextureGroup_Get(r->record->group) != nullptr)
            for (SGroupRequest* g = m_groupFirst; g != nullptr; g = g->next)
                if (g->group == r->record->group) g->cancelled = true;
    }
}

int TextureLoadManager::GetGroupRequestId(int group, bool prefetch)
{
    MutexLock lock(m_lock);
    for (SGroupRequest* r = m_groupFirst; r != nullptr; r = r->next)
        if (r->group == group && (!prefetch || r->prefetch)) return r->id;
    return -1;
}

int TextureLoadManager::GetTextureRequestId(int textureId, bool prefetch)
{
    MutexLock lock(m_lock);
    for (STextureRequest* r = m_textureFirst; r != nullptr; r = r->next)
        if (r->textureId == textureId && (!prefetch || r->prefetch)) return r->id;
    return -1;
}

SGroupRequest* TextureLoadManager::FindGroupRequest(int id)
{
    MutexLock lock(m_lock);
    for (SGroupRequest* r = m_groupFirst; r != nullptr; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

// The pointer holds only while the caller keeps m_lock, since Update frees finished requests. The
// callbacks take the lock before they search for this reason.
STextureRequest* TextureLoadManager::FindTextureRequest(int id)
{
    MutexLock lock(m_lock);
    for (STextureRequest* r = m_textureFirst; r != nullptr; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

void TextureLoadManager::Reset()
{
    MutexLock lock(m_lock);
    for (STextureRequest* r = m_textureFirst; r != nullptr;) {
        STextureRequest* next = r->next;
        r->record = nullptr;
        r->cancelled = true;
        // Requests in 2 and 4 still expect a callback that looks them up by id. They stay queued
        // without a record, and once the callback has moved them on, Update ends and frees them.
        if (r->state != 2 && r->state != 4) {
            Remove(m_textureFirst, m_textureLast, m_textureCount, r);
            FreeTextureRequest(r);
        }
        r = next;
    }
    for (SGroupRequest* r = m_groupFirst; r != nullptr;) {
        SGroupRequest* next = r->next;
        // No worker is given the id of a group request, so these can go at once.
        Remove(m_groupFirst, m_groupLast, m_groupCount, r);
        delete r;
        r = next;
    }
}

void Texture_OnFileRead(uint8_t* bytes, int count, void* requestId)
{
    TextureLoadManager* m = g_TextureLoadManager;
    MutexLock lock(m->m_lock);
    STextureRequest* r = m->FindTextureRequest(int(intptr_t(requestId)));
    if (r == nullptr || bytes == nullptr || count <= 0) {
        if (bytes != nullptr) MemoryManager::Free(bytes); // nobody is left to take them
        if (r != nullptr) r->state = 12;
        return;
    }
    // The request owns the buffer from here on, until MakeTexture passes it to a texture or the
    // finishing step frees it.
    r->bytes = bytes;
    r->byteCount = uint32_t(count);
    r->state = r->prefetch ? 3 : 5;
}

void Texture_OnDecodeDone(uint8_t* pixels, int width, int height, int64_t requestId, bool)
{
    TextureLoadManager* m = g_TextureLoadManager;
    MutexLock lock(m->m_lock);
    // The id was widened from 32 bits when the decode was queued, so the cast back loses nothing.
    STextureRequest* r = m->FindTextureRequest(int(requestId));
    if (r == nullptr) {
        if (pixels != nullptr) MemoryManager::Free(pixels);
        return;
    }
    r->pixels = pixels;
    r->width = width;
    r->height = height;
    r->state = pixels != nullptr ? 6 : 13;
}
