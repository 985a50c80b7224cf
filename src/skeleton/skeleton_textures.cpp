// skeleton_textures.cpp: see skeleton_textures.h. These are the atlas's host functions.
#include "skeleton/skeleton_textures.h"

#include "gfx/image_png.h"
#include "gfx/texture.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "skeleton/sk_atlas.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Gives atlas pages their textures, from a queue of embedded images or from PNG files. A loader
// clears the queue, adds its images in page order and then creates the atlas, whose pages draw
// from the queue one by one. Freeing is off by default and happens only while a
// CAtlasTextureRelease lives.
struct SPendingTexture
{
    const uint8_t* image;
    uint32_t length, width, height;
};

struct SPendingAtlasTextures
{
    std::vector<SPendingTexture> entries;
    size_t next = 0;
};

SPendingAtlasTextures g_Pending;
bool g_ReleaseTextures = false;

int32_t PageSize(uint32_t size)
{
    // Caps an unsigned size at the signed limit: 3000000000 becomes 2147483647, not a negative
    // number.
    return int32_t(std::min<uint32_t>(size, INT32_MAX));
}

// A decoder of its own, so that an image kept for another loader is not touched.
void TextureFromFile(SkAtlasPage* page, const char* path)
{
    int size = 0;
    uint8_t* bytes = LoadSave_ReadSaveOrBundleFile(path, &size);
    if (bytes == nullptr) return;
    PNGDecoder decoder;
    decoder.data = bytes;
    decoder.size = size;
    // If decoding fails the page is left as it was, while the decoder and the file's bytes are
    // still freed.
    if (ReadPNG(&decoder)) {
        page->width = decoder.width;
        page->height = decoder.height;
        page->texture = Texture_CreateFromPixels(decoder.width, decoder.height, decoder.pixels,
                                                 decoder.width * decoder.height * 4);
    }
    PNGDecoder_Free(&decoder);
    MemoryManager::Free(bytes);
}

} // namespace

void PendingAtlasTextures_Clear()
{
    g_Pending.entries.clear();
    g_Pending.next = 0;
}

void PendingAtlasTextures_Add(const uint8_t* image, uint32_t length, uint32_t width, uint32_t height)
{
    g_Pending.entries.push_back({image, length, width, height});
}

// Saving the old value lets scopes nest: leaving an inner one keeps the outer one's permission.
CAtlasTextureRelease::CAtlasTextureRelease() : m_saved(g_ReleaseTextures)
{
    g_ReleaseTextures = true;
}

CAtlasTextureRelease::~CAtlasTextureRelease()
{
    g_ReleaseTextures = m_saved;
}

void SkAtlasPage_CreateTexture(SkAtlasPage* page, const char* path)
{
    if (g_Pending.entries.empty()) {
        TextureFromFile(page, path);
        return;
    }
    // `next` stops at the last entry, so the index stays in range: two images serve four pages as
    // 0, 1, 1, 1.
    const SPendingTexture& entry = g_Pending.entries[g_Pending.next];
    page->width = PageSize(entry.width);
    page->height = PageSize(entry.height);
    // An empty image would read as raw pixels of no size.
    if (entry.length > 0 && entry.length <= uint32_t(INT_MAX))
        page->texture = Texture_CreateFromPixels(0, 0, entry.image, int(entry.length));
    if (g_Pending.next + 1 < g_Pending.entries.size()) g_Pending.next++;
}

void SkAtlasPage_DisposeTexture(SkAtlasPage* page)
{
    if (!g_ReleaseTextures || page->texture < 0) return;
    Texture_Free(page->texture);
    // Marks the page as having no texture, so a second disposal does nothing.
    page->texture = -1;
}
