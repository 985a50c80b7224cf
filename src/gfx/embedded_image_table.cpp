// embedded_image_table.cpp: EMBI. Layout: u32 version, u32 count n, then n pairs of u32 file
// offsets (name, page entry), 0 meaning none.
#include "gfx/embedded_image_table.h"

#include "gfx/texture_page_entry.h"
#include "runtime/game_file.h"

#include <cstring>
#include <vector>

namespace {

std::vector<EmbeddedImage> g_Images;
// Points into g_Images, so it has to be reset whenever that vector is cleared or replaced.
const EmbeddedImage* g_Fallback = nullptr;

} // namespace

bool EMBI_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    // The old table goes first, so a load that fails leaves an empty table and not the previous
    // one.
    g_Images.clear();
    g_Fallback = nullptr;
    if (length < 8) {
        GameFile_Malformed("EMBI", "%u bytes hold no header", length);
        return false;
    }
    if (GameFile_U32(payload) != 1) return false;
    const uint32_t count = GameFile_U32(payload + 4);
    // Dividing the length avoids the overflow that 8 + 8 * count could run into. A chunk of 24
    // bytes has room for (24 - 8) / 8 = 2 images.
    if (count > (length - 8) / 8) {
        GameFile_Malformed("EMBI", "table of %u images does not fit in %u bytes", count, length);
        return false;
    }
    std::vector<EmbeddedImage> images(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t entry = GameFile_U32(payload + 8 + 8 * i + 4);
        if (!GameFile_String(GameFile_U32(payload + 8 + 8 * i), &images[i].name)) {
            GameFile_Malformed("EMBI", "name of image %u lies outside the file", i);
            return false;
        }
        if (entry != 0 && (!GameFile_Contains(entry, sizeof(TexturePageEntry)) || entry % 2 != 0)) {
            GameFile_Malformed("EMBI", "page entry of image %u at offset %u lies outside the file", i, entry);
            return false;
        }
        if (entry != 0) {
            // The entry points into the loaded file and is not a copy, so the file's memory must
            // outlive the table.
            images[i].entry = reinterpret_cast<TexturePageEntry*>(fileStart + entry);
            TexturePageEntry_Register(images[i].entry);
        }
    }
    // The table is published only once every image has passed its checks.
    g_Images = std::move(images);
    return true;
}

const EmbeddedImage* EmbeddedImage_Find(const char* name, bool bySubstring)
{
    if (name == nullptr) return nullptr;
    for (const EmbeddedImage& image : g_Images) {
        if (image.name == nullptr) continue; // an entry without a name matches nothing
        // In substring mode the image's name must contain the given text, not the other way round.
        // The first match in file order wins.
        if (bySubstring ? std::strstr(image.name, name) != nullptr : std::strcmp(image.name, name) == 0)
            return &image;
    }
    return nullptr;
}

void Texture_FindFallbackImage()
{
    // Must run after EMBI_Load, which resets the fallback. It stays null when no name contains the
    // text.
    g_Fallback = EmbeddedImage_Find("fallbacktexture", true);
}

const EmbeddedImage* EmbeddedImage_GetFallback()
{
    return g_Fallback;
}

int EmbeddedImage_GetCount()
{
    return int(g_Images.size());
}

void EmbeddedImage_FreeTable()
{
    g_Images.clear();
    g_Fallback = nullptr;
}
