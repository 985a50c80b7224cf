// texture.cpp: slots, creation, the load rule and the fallback loan.
#include "gfx/texture.h"

#include "draw/sprite.h"
#include "gfx/bitmap32.h"
#include "gfx/embedded_image_table.h"
#include "gfx/texture_backend.h"
#include "gfx/texture_group.h"
#include "gfx/texture_load_manager.h"
#include "gfx/texture_page_entry.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"

#include <cstring>
#include <vector>

// Keeps the table of texture records and decides, on each look-up, whether a record has its own
// pixels, must ask for them, or draws with borrowed ones. The creation functions take a slot from
// Texture_AllocSlot, build a back-end texture and end in Finish, which marks the slot in use.
// Drawing look-ups run the load rule in RequestLoad and go on to Fallback when it answers false.
// Freeing a back-end texture also ends the loans made from it. The table is shared by everything
// here, and Texture_ClearTable must reset the load manager before it deletes the records.
bool g_SurfaceDepthEnabled = true;

namespace {

// Constant-initialised, so a look-up needs no guard.
constinit std::vector<KVTexture*> g_table;

std::vector<KVTexture*>& Table()
{
    return g_table;
}

// The unsigned cast turns a negative id into a huge number, so one comparison rejects both ends:
// -1 becomes 4294967295.
bool InTable(int id)
{
    return unsigned(id) < Table().size();
}

// Overwrites the record in place, so its address stays the same while the group and the TXTR index
// go back to -1.
void ResetRecord(KVTexture* record)
{
    *record = KVTexture{};
}

// A size of zero or less gives 1 rather than a division by zero.
float Reciprocal(int size)
{
    return size > 0 ? 1.0f / float(size) : 1.0f;
}

// The end of every creation: sizes, the back-end texture, in use.
int Finish(int id, D3DTexture* device, int width, int height, int textureWidth, int textureHeight)
{
    // A null device is accepted: the slot is then in use but not loaded, so later look-ups still
    // run the load rule on it.
    KVTexture* r = Table()[size_t(id)];
    r->inUse = 1;
    r->borrowsFallback = 0;
    r->width = width;
    r->height = height;
    r->textureWidth = textureWidth;
    r->textureHeight = textureHeight;
    r->texelWidth = Reciprocal(textureWidth);
    r->texelHeight = Reciprocal(textureHeight);
    r->device = device;
    // The back-end reports group status by this id when device objects come and go, so it must
    // match the slot.
    if (device != nullptr) device->textureId = id;
    return id;
}

// A borrowed device does not count, otherwise a page showing the fallback would never request its
// own pixels.
bool Loaded(const KVTexture* r)
{
    return r->device != nullptr && r->borrowsFallback == 0;
}

// Hands a request to the manager, queued unless synchronous (or the manager is not
// asynchronous); a request that ran to its end is discarded.
[[gnu::noinline]] void RequestTexture(TextureLoadManager* m, int id, bool queued)
{
    // The lock spans the check, the creation and the processing, so two requests for one id cannot
    // slip in between.
    MutexLock lock(m->m_lock);
    if (m->GetTextureRequestId(id, true) >= 0) return;
    STextureRequest* request = m->NewTextureRequest(id, true);
    m->ProcessTextureRequest(request, queued);
    // A queued request has not run yet and must stay with the manager.
    if (!queued) m->DiscardTextureRequest(request);
}

// Follows the same steps as RequestTexture, with the group number as the key, so one request
// serves every page of the group.
[[gnu::noinline]] void RequestGroup(TextureLoadManager* m, int group, bool queued)
{
    MutexLock lock(m->m_lock);
    if (m->GetGroupRequestId(group, true) >= 0) return;
    SGroupRequest* request = m->NewGroupRequest(group, true);
    m->ProcessGroupRequest(request, queued);
    if (!queued) m->DiscardGroupRequest(request);
}

// Lends `record` the back-end texture of `lender` when that one is loaded.
bool Borrow(KVTexture* record, int lender, bool reportDrawable)
{
    // The lender's load is forced but not synchronous, and goes through Texture_RequestLoad, which
    // never borrows. A fallback therefore cannot recurse into another fallback.
    if (lender < 0 || !Texture_RequestLoad(lender, reportDrawable, true, false, false)) return false;
    const KVTexture* from = Texture_GetEntry(lender);
    // Needed even after a true answer, because reportDrawable makes the load rule answer true for
    // a lender without pixels.
    if (from == nullptr || !Loaded(from)) return false;
    record->device = from->device;
    record->borrowsFallback = 1;
    return true;
}

// After a back-end texture is freed, no record may keep lending it.
void EndLoansOf(const D3DTexture* device)
{
    // Compares addresses only and never reads through the freed pointer. Borrowers fall back to
    // having no texture and can borrow again at their next look-up.
    for (KVTexture* r : Table()) {
        if (r->borrowsFallback != 0 && r->device == device) {
            r->device = nullptr;
            r->borrowsFallback = 0;
        }
    }
}

// The load rule for the record of texture `id`.
[[gnu::always_inline]] inline bool RequestLoad(KVTexture* r, int id, bool reportDrawable, bool force,
                                               bool synchronous, bool byGroup)
{
    bool loaded = Loaded(r);
    TextureLoadManager* m = g_TextureLoadManager;
    // Without a manager, or when neither force, an internal group nor implicit loading asks for
    // it, nothing is requested. With reportDrawable set the answer is still true for an unloaded
    // record, so true does not prove that there are pixels.
    if (m == nullptr || (!force && r->internalGroup == 0 && !m->m_implicit)) return reportDrawable || loaded;
    // Without byGroup the group stays null and the texture is requested by itself, whatever its
    // group's load type.
    const TextureGroup* group = byGroup ? TextureGroup_Get(r->group) : nullptr;
    const bool queued = !synchronous && m->m_asynchronous;
    if (group != nullptr && group->loadType == 1) {
        // The group's flag is trusted here without looking at the record's own device.
        if (group->loaded != 0) return true;
        RequestGroup(m, r->group, queued);
    } else if (!loaded) {
        RequestTexture(m, id, queued);
    }
    // Read again because a request that was not queued may have supplied the texture by now.
    loaded = Loaded(r);
    return reportDrawable || loaded;
}

// A record that cannot be drawn yet: a loaded one is reported, an unloaded one borrows the
// fallback sprite's or the embedded fallback's texture when it can.
[[gnu::noinline]] KVTexture* Fallback(KVTexture* r, int id)
{
    // RequestLoad answers true for a loaded record, so arriving here with one is reported, and the
    // record is still returned for drawing.
    if (r->device != nullptr && r->borrowsFallback == 0) {
        g_DebugConsole->Output("State error for texture %d\n", id);
        return r;
    }
    // The configured sprite comes first; a negative sprite index skips it and leaves the embedded
    // image as the next choice.
    if (g_TextureLoadManager != nullptr && g_TextureLoadManager->m_fallbackSprite >= 0 &&
        Borrow(r, Sprite_GetFirstFrameTextureId(g_TextureLoadManager->m_fallbackSprite), true))
        return r;
    const EmbeddedImage* fallback = EmbeddedImage_GetFallback();
    if (fallback != nullptr && fallback->entry != nullptr && Borrow(r, fallback->entry->textureId, false))
        return r;
    return nullptr;
}

} // namespace

// The slot is not marked in use here; Finish does that. Two calls without a Finish between them
// can return the same slot. With slots 0 to 2 and slot 1 freed, the result is 1.
int Texture_AllocSlot()
{
    std::vector<KVTexture*>& table = Table();
    for (size_t i = 0; i < table.size(); i++) {
        if (table[i]->inUse == 0) {
            ResetRecord(table[i]);
            return int(i);
        }
    }
    // Each record is its own allocation, so record pointers stay valid when the vector grows.
    table.push_back(new KVTexture);
    return int(table.size() - 1);
}

int Texture_GetSlotCount()
{
    return int(Table().size());
}

int Texture_CreateFromChunk(uint8_t* bytes, int length, bool scalable)
{
    const int id = Texture_AllocSlot();
    if (bytes == nullptr) return Finish(id, nullptr, 1, 1, 1, 1);
    // The back-end leaves this untouched when it rejects the image, so a failed load is recorded
    // as 1 by 1. On success the texture keeps `bytes` itself, not a copy.
    SImageInfo info{1, 1, 32, 0, kTexFormatRGBA8};
    D3DTexture* device = GR_D3D_CreateTextureFromImage(bytes, length, &info, kTexFormatRGBA8, scalable);
    return Finish(id, device, info.width, info.height, info.width, info.height);
}

int Texture_CreateFromPixels(int width, int height, const uint8_t* bytes, int length)
{
    const int id = Texture_AllocSlot();
    D3DTexture* device = nullptr;
    // The 64-bit product keeps large sizes from overflowing before the comparison. For 16 x 16, a
    // length of 1024 means raw pixels.
    if (int64_t(length) == int64_t(width) * height * 4) {
        device = GR_D3D_CreateTextureFromPixels(bytes, width, height, nullptr);
    } else if (bytes != nullptr && length > 0) {
        // The texture frees its image with itself, so it gets its own copy.
        auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(length), __FILE__, __LINE__, false));
        std::memcpy(copy, bytes, size_t(length));
        device = GR_D3D_CreateTextureFromImage(copy, length, nullptr, kTexFormatRGBA8, false);
        if (device == nullptr) MemoryManager::Free(copy);
    }
    const int tw = device != nullptr ? device->width : width,
              th = device != nullptr ? device->height : height;
    return Finish(id, device, width, height, tw, th);
}

int Texture_CreateFromBitmap(const CBitmap32* bitmap)
{
    if (bitmap == nullptr) return -1;
    // The length is built to match the raw-pixel test, so the data is not taken for an encoded
    // image.
    return Texture_CreateFromPixels(bitmap->GetWidth(), bitmap->GetHeight(),
                                    reinterpret_cast<const uint8_t*>(bitmap->GetData()),
                                    bitmap->GetWidth() * bitmap->GetHeight() * 4);
}

int Texture_CreateFromAlpha(int width, int height, const uint8_t* alpha)
{
    if (width <= 0 || height <= 0 || alpha == nullptr) return -1;
    // Colour is white throughout and only the alpha channel varies, taking one input byte per
    // pixel.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; i++) {
        pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = 0xFF;
        pixels[i * 4 + 3] = alpha[i];
    }
    const int id = Texture_AllocSlot();
    D3DTexture* device = GR_D3D_CreateTexture(width, height, 0, 0, kTexFormatRGBA8);
    Finish(id, device, width, height, device->width, device->height);
    KVTexture* record = Texture_GetForDraw(id, false, true, true, true);
    if (record == nullptr || record->borrowsFallback != 0 ||
        !record->device->UploadPixels(width, height, pixels.data())) {
        // A run-time record has TXTR index -1, so this releases the slot as well as the texture.
        Texture_Free(id);
        return -1;
    }
    return id;
}

int Texture_CreateRenderTarget(int width, int height, bool renderTarget, bool extra, int formatKind)
{
    uint32_t flags = 0;
    // Depth and `extra` count only for render targets; without renderTarget both are ignored.
    if (renderTarget)
        flags = kTexCreateRenderTarget | (extra ? 0x8u : 0u) | (g_SurfaceDepthEnabled ? kTexCreateDepth : 0u);
    const int format =
        formatKind == 1 ? kTexFormatSurface16F : (formatKind == 2 ? kTexFormatSurface32F : kTexFormatRGBA8);
    const int id = Texture_AllocSlot();
    D3DTexture* device = GR_D3D_CreateTexture(width, height, 0, flags, format);
    return Finish(id, device, width, height, device->width, device->height);
}

int Texture_CreateFromImage(uint8_t* bytes, int length)
{
    const int id = Texture_AllocSlot();
    SImageInfo info{1, 1, 32, 0, kTexFormatRGBA8};
    D3DTexture* device = GR_D3D_CreateTextureFromImage(bytes, length, &info, kTexFormatRGBA8, false);
    return Finish(id, device, info.width, info.height, info.width, info.height);
}

// The record takes over the device texture, and Texture_Free will free it.
int Texture_CreateFromDeviceTexture(D3DTexture* device, int width, int height)
{
    const int id = Texture_AllocSlot();
    return Finish(id, device, width, height, width, height);
}

KVTexture* Texture_GetEntry(int id)
{
    const std::vector<KVTexture*>& table = Table();
    if (unsigned(id) >= table.size()) return nullptr;
    KVTexture* r = table[size_t(id)];
    return r->inUse != 0 ? r : nullptr;
}

bool Texture_RequestLoad(int id, bool reportDrawable, bool force, bool synchronous, bool byGroup)
{
    KVTexture* r = Texture_GetEntry(id);
    return r != nullptr && RequestLoad(r, id, reportDrawable, force, synchronous, byGroup);
}

KVTexture* Texture_GetForDraw(int id, bool reportDrawable, bool force, bool synchronous, bool byGroup)
{
    KVTexture* r = Texture_GetEntry(id);
    if (r == nullptr) return nullptr;
    if (RequestLoad(r, id, reportDrawable, force, synchronous, byGroup)) return r;
    return Fallback(r, id);
}

D3DTexture* Texture_GetDeviceTexture(int id)
{
    KVTexture* r = Texture_GetForDraw(id, false, false, false, true);
    // A borrowed texture is withheld, so callers never mistake the fallback for the page's own
    // pixels.
    return r != nullptr && r->borrowsFallback == 0 ? r->device : nullptr;
}

int Texture_FromHandle(int64_t handle)
{
    // Numbers below the slot count are read as slots, and a freed slot gives -1 without trying the
    // registry. Negative and larger handles are looked up as page entries.
    if (handle >= 0 && handle < int64_t(Table().size()))
        return Table()[size_t(handle)]->inUse != 0 ? int(handle) : -1;
    const TexturePageEntry* entry = TexturePageEntry_FromHandle(handle);
    return entry != nullptr ? entry->textureId : -1;
}

float Texture_GetUVWidth(int64_t handle)
{
    const KVTexture* r = Texture_GetForDraw(Texture_FromHandle(handle), true, false, false, true);
    // An image 100 wide in a texture 128 wide gives 100 x 1/128 = 0.78125.
    return r != nullptr ? float(r->width) * r->texelWidth : 1.0f;
}

float Texture_GetUVHeight(int64_t handle)
{
    const KVTexture* r = Texture_GetForDraw(Texture_FromHandle(handle), true, false, false, true);
    return r != nullptr ? float(r->height) * r->texelHeight : 1.0f;
}

void Texture_Preload(int id)
{
    // The unforced call acts as a gate: with implicit loading off, an unloaded texture of an
    // ordinary group stops here.
    if (!Texture_RequestLoad(id, false, false, false, true)) return;
    KVTexture* r = Texture_GetForDraw(id, false, true, false, true);
    if (r != nullptr && r->borrowsFallback == 0) GR_D3D_PreloadTexture(r->device);
}

void Texture_SetPriority(int id, int priority)
{
    KVTexture* r = Texture_GetForDraw(id, false, false, false, true);
    if (r != nullptr && r->borrowsFallback == 0) GR_D3D_SetTexturePriority(r->device, priority);
}

void Texture_Free(int id)
{
    if (!InTable(id)) return;
    KVTexture* r = Table()[size_t(id)];
    // A borrowed device belongs to its lender and is left alone.
    if (r->device != nullptr && r->borrowsFallback == 0) {
        D3DTexture* device = r->device;
        GR_D3D_FreeTexture(device);
        r->device = nullptr;
        EndLoansOf(device);
    }
    // Otherwise the load rule would keep answering true for a group with a texture missing.
    if (TextureGroup* group = TextureGroup_Get(r->group)) group->loaded = 0;
    // TXTR records stay in use so that the page can be loaded again under the same id.
    if (r->txtrIndex == -1) r->inUse = 0;
}

void Texture_FreeAll()
{
    // Back-end textures go first, because Texture_ClearTable deletes only the records.
    for (int id = 0; id < int(Table().size()); id++)
        Texture_Free(id);
    Texture_ClearTable();
}

void Texture_ClearTable()
{
    // Requests hold records; none may outlive them.
    if (g_TextureLoadManager != nullptr) g_TextureLoadManager->Reset();
    for (KVTexture* r : Table())
        delete r;
    Table().clear();
    // Page entries carry texture ids, which would name unrelated slots once the table fills again
    // from 0.
    TexturePageEntry_ClearRegistry();
}
