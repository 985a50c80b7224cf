// texture_group.cpp: TGIN, the group table, group status and the flush/unpack lines.
// TGIN layout: i32 version, u32 count n, n u32 offsets of group entries; an entry holds the
// offsets of its name, directory and extension, its load type, then the offsets of five
// lists (textures, sprites, spine sprites, fonts, tilesets), each a u32 count and u32 ids.
#include "gfx/texture_group.h"

#include "skeleton/skeleton_sprite.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "gfx/texture_load_manager.h"
#include "platform/console.h"
#include "vm/debug_overlay.h"
#include "runtime/game_file.h"
#include "runtime/texture_chunk.h"

#include <strings.h>

#include <algorithm>

#include <cstring>

// Above 1, flush and unpack lines are also printed for textures that belong to no group. Lines for
// grouped textures do not depend on it here.
int g_TextureDebugLevel = 0;

namespace {

// A group's position in this table is its id: textures store it in `group`, and status queries and
// load requests use it. Pointers handed out by the lookups die when the table is reloaded or
// freed.
std::vector<TextureGroup> g_Groups;

// Nine 4-byte fields: three string offsets, the load type and five list offsets.
constexpr uint32_t kEntrySize = 36;

// A list at `offset`: count and the address of its ids; false when it leaves the file.
bool ReadList(uint8_t* fileStart, uint32_t offset, int32_t* count, const uint8_t** ids)
{
    if (!GameFile_Contains(offset, 4)) return false;
    const uint32_t n = GameFile_U32(fileStart + offset);
    // The byte size is computed in 64 bits. With n at 0x40000000, n * 4 would wrap to 0 in 32 bits
    // and pass the bounds check.
    if (n > 0x7FFFFFFF || !GameFile_Contains(uint64_t(offset) + 4, uint64_t(n) * 4)) return false;
    *count = int32_t(n);
    *ids = fileStart + offset + 4;
    return true;
}

bool ReadGroup(uint8_t* fileStart, uint32_t at, TextureGroup* g)
{
    // The caller must already have checked that all 36 bytes at `at` lie in the file; only the
    // strings and lists they point to are checked here.
    const uint8_t* e = fileStart + at;
    if (!GameFile_String(GameFile_U32(e), &g->name) || !GameFile_String(GameFile_U32(e + 4), &g->directory) ||
        !GameFile_String(GameFile_U32(e + 8), &g->extension))
        return false;
    g->loadType = GameFile_I32(e + 12);
    // Groups of load type 0 start out as loaded; others stay unloaded until
    // TextureGroup_UpdateStatus finds their textures ready.
    g->loaded = g->loadType == 0 ? 1 : 0;
    const uint8_t* textures = nullptr;
    if (!ReadList(fileStart, GameFile_U32(e + 16), &g->chunkTextureCount, &textures) ||
        !ReadList(fileStart, GameFile_U32(e + 20), &g->spriteCount, &g->sprites) ||
        !ReadList(fileStart, GameFile_U32(e + 24), &g->spineCount, &g->spines) ||
        !ReadList(fileStart, GameFile_U32(e + 28), &g->fontCount, &g->fonts) ||
        !ReadList(fileStart, GameFile_U32(e + 32), &g->tilesetCount, &g->tilesets))
        return false;
    // Texture ids are copied because TextureGroup_RemapTextureIds rewrites them and atlas pages
    // are appended. The other four lists stay pointers into the file data, which must therefore
    // outlive the table.
    g->textures.resize(size_t(g->chunkTextureCount));
    for (int32_t i = 0; i < g->chunkTextureCount; i++)
        g->textures[size_t(i)] = GameFile_I32(textures + 4 * i);
    return true;
}

// The atlas pages of the group's spine sprites follow its own pages.
void AppendAtlasPages(TextureGroup* g)
{
    // `chunkTextureCount` is left alone, so it still marks where the group's own pages end. The
    // ids added here are texture ids already and must not be remapped.
    for (int32_t i = 0; i < g->spineCount; i++) {
        const int sprite = GameFile_I32(g->spines + 4 * i);
        const int pages = Sprite_GetAtlasPageCount(sprite);
        for (int page = 0; page < pages; page++)
            g->textures.push_back(Sprite_GetAtlasPageTexture(sprite, page));
    }
}

void LogTexture(const char* what, const D3DTexture* t)
{
    // A back-end texture starts with id -1 and is not reported until it has been given one.
    if (t == nullptr || t->textureId == -1) return;
    if (const TextureGroup* g = TextureGroup_FindByTexture(t->textureId))
        g_OutputConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                                g->name != nullptr ? g->name : "", t->textureId, t->width, t->height);
    else if (g_TextureDebugLevel > 1)
        g_OutputConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                                t->textureId, t->width, t->height);
}

} // namespace

bool TGIN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    // The old table goes first and the new one is moved in only after every group has been read,
    // so any failure leaves no groups rather than a partial set.
    g_Groups.clear();
    if (length < 8) {
        GameFile_Malformed("TGIN", "%u bytes hold no header", length);
        return false;
    }
    if (GameFile_I32(payload) > 1) return false;
    const uint32_t count = GameFile_U32(payload + 4);
    // Dividing the room left avoids the overflow that multiplying `count` could cause: 24 bytes
    // leave 16 after the header, enough for 4 offsets.
    if (count > (length - 8) / 4) {
        GameFile_Malformed("TGIN", "table of %u groups does not fit in %u bytes", count, length);
        return false;
    }
    std::vector<TextureGroup> groups(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t at = GameFile_U32(payload + 8 + 4 * i);
        if (!GameFile_Contains(at, kEntrySize) || !ReadGroup(fileStart, at, &groups[i])) {
            GameFile_Malformed("TGIN", "group %u at offset %u lies outside the file", i, at);
            return false;
        }
        AppendAtlasPages(&groups[i]);
    }
    g_Groups = std::move(groups);
    return true;
}

void TextureGroup_RemapTextureIds()
{
    // Turns chunk indices into texture ids in place, leaving out-of-range values as they are. It
    // must run once per load, since a second pass would treat the new ids as chunk indices.
    const int chunkCount = TXTR_GetCount();
    for (TextureGroup& g : g_Groups)
        for (int32_t i = 0; i < g.chunkTextureCount; i++)
            if (g.textures[size_t(i)] >= 0 && g.textures[size_t(i)] < chunkCount)
                g.textures[size_t(i)] = TXTR_GetTextureId(g.textures[size_t(i)]);
}

void TextureGroup_TagTextures()
{
    for (size_t index = 0; index < g_Groups.size(); index++) {
        const TextureGroup& g = g_Groups[index];
        const bool internal = g.name != nullptr && std::strncmp(g.name, "__KV__", 6) == 0;
        for (int32_t id : g.textures) {
            // Runs on texture ids, so it belongs after the remapping. A texture listed in several
            // groups keeps the index of the last one.
            if (id < 0 || id >= Texture_GetSlotCount()) continue;
            if (KVTexture* r = Texture_GetEntry(id)) {
                r->group = int32_t(index);
                r->internalGroup = internal ? 1 : 0;
            }
        }
    }
}

int TextureGroup_GetCount()
{
    return int(g_Groups.size());
}

TextureGroup* TextureGroup_Get(int index)
{
    // The unsigned cast turns a negative index into a huge one, so a single comparison rejects
    // both ends.
    return unsigned(index) < g_Groups.size() ? &g_Groups[size_t(index)] : nullptr;
}

TextureGroup* TextureGroup_FindByName(const char* name, int* index)
{
    // Names match without regard to case and the first match wins. `index` is written only on
    // success.
    if (name == nullptr) return nullptr;
    for (size_t i = 0; i < g_Groups.size(); i++) {
        if (g_Groups[i].name != nullptr && strcasecmp(g_Groups[i].name, name) == 0) {
            if (index != nullptr) *index = int(i);
            return &g_Groups[i];
        }
    }
    return nullptr;
}

TextureGroup* TextureGroup_FindByTexture(int textureId)
{
    // A linear search through every list, returning the first group that holds the id.
    for (TextureGroup& g : g_Groups)
        for (int32_t id : g.textures)
            if (id == textureId) return &g;
    return nullptr;
}

int TextureGroup_GetStatus(int index)
{
    const TextureGroup* g = TextureGroup_Get(index);
    if (g == nullptr) return -1;
    // The furthest state is tested first: 3 fetched, 2 loaded, 1 requested, 0 unloaded, and -1 for
    // a bad index. A pending request shows only while the group is not loaded.
    if (g->fetched != 0) return 3;
    const bool requested =
        g_TextureLoadManager != nullptr && g_TextureLoadManager->GetGroupRequestId(index, false) >= 0;
    return g->loaded != 0 ? 2 : (requested ? 1 : 0);
}

void TextureGroup_UpdateStatus(int index)
{
    TextureGroup* g = TextureGroup_Get(index);
    if (g == nullptr) return;
    // Starts from the best case and lets each texture lower it, so a group without textures ends
    // up loaded and fetched.
    g->loaded = g->fetched = 1;
    g->failed = 0;
    for (int32_t id : g->textures) {
        const KVTexture* r = Texture_GetEntry(id);
        if (r == nullptr) {
            g->loaded = g->fetched = 0;
            return;
        }
        if (r->loadError != 0) g->failed = 1;
        // One texture with no device texture of its own, or one borrowing the fallback, settles
        // the result, so the scan stops there.
        if (r->device == nullptr || r->borrowsFallback != 0) {
            g->loaded = g->fetched = 0;
            return;
        }
        // A texture without GPU objects only rules out fetched. The scan goes on, because a later
        // one may still show that the group is not loaded.
        if ((r->device->flags & kTexGpuReady) == 0) g->fetched = 0;
    }
}

void TextureGroup_UpdateStatusForTexture(int textureId)
{
    if (const KVTexture* r = Texture_GetEntry(textureId)) TextureGroup_UpdateStatus(r->group);
}

void TextureGroup_LogFlush(const D3DTexture* texture)
{
    LogTexture("flushed", texture);
}

void TextureGroup_LogUnpack(const D3DTexture* texture)
{
    LogTexture("unpacked", texture);
}

void TextureGroup_DrawDebugInfo()
{
    constexpr uint32_t kOutline = 0xFF000000u, kText = 0xFFFFFFFFu;
    static constexpr const char* kStatusWords[] = {"Unknown", "Unloaded", "Loading", "Loaded", "Fetched"};
    // The status column starts at 200 and moves right to clear the widest name by 20 pixels.
    int32_t column = 200;
    for (const TextureGroup& g : g_Groups)
        if (g.name != nullptr)
            column = std::max(column, DebugOverlay_TextWidth(g.name, int32_t(std::strlen(g.name))) + 20);
    const float lineHeight = DebugOverlay_LineHeight();
    float y = 100.0f;
    DebugOverlay_PrintOutlined(10, int32_t(y), kOutline, kText, "Texture Group Info");
    y += 2.0f * lineHeight;
    DebugOverlay_PrintOutlined(10, int32_t(y), kOutline, kText, "Name:");
    DebugOverlay_PrintOutlined(column + 10, int32_t(y), kOutline, kText, "Status:");
    for (size_t i = 0; i < g_Groups.size(); i++) {
        const char* name = g_Groups[i].name != nullptr ? g_Groups[i].name : "";
        if (std::strncmp(name, "__KV__", 6) == 0) continue;
        y += lineHeight;
        const int status = g_TextureLoadManager != nullptr ? TextureGroup_GetStatus(int(i)) : -1;
        DebugOverlay_PrintOutlined(10, int32_t(y), kOutline, kText, "%s", name);
        // Status runs from -1 to 3, so adding 1 indexes the words: -1 gives "Unknown" and 3 gives
        // "Fetched". Without a load manager each group shows "Unknown".
        DebugOverlay_PrintOutlined(column + 10, int32_t(y), kOutline, kText, "%s", kStatusWords[status + 1]);
    }
}

void TextureGroup_FreeAll()
{
    g_Groups.clear();
}
