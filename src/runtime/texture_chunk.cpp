// texture_chunk.cpp: TXTR, and the TPAG entries it rewrites in place.
// Invariant: the chunk is checked whole before the first texture is made, so a malformed
// file leaves no half-made table behind.
#include "runtime/texture_chunk.h"

#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "gfx/texture_group.h"
#include "gfx/texture_page_entry.h"
#include "platform/console.h"
#include "runtime/game_file.h"

#include <cstddef>
#include <vector>

namespace {

// Loading goes through stages that depend on each other: the table size, then every entry, is
// checked, and only then are the textures made and their ids stored in g_TextureIds by chunk
// position. The page entries are translated through that table next, so it has to be complete by
// then, and the texture groups are remapped and tagged last. The two getters read the same table
// afterwards.
constexpr uint32_t kEntrySize = 28;
std::vector<int> g_TextureIds; // TXTR index -> texture id

// Compares the first four bytes with the accepted signatures. Shorter data counts as unknown,
// which also keeps the read inside the image.
bool KnownImage(const uint8_t* image, uint32_t length)
{
    if (length < 4) return false;
    const uint32_t tag = GameFile_U32(image);
    return tag == 0x20574152 || tag == 0x474E5089 || tag == 0x716F6966 || tag == 0x716F7A32;
}

bool CheckEntries(uint8_t* payload, uint32_t count, uint8_t* fileStart)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = GameFile_U32(payload + 4 + 4 * i);
        // Must pass before any field is read: the last one, at offset 24, ends exactly at the 28
        // bytes checked here.
        if (!GameFile_Contains(entry, kEntrySize)) {
            GameFile_Malformed("TXTR", "entry %u at offset %u lies outside the file", i, entry);
            return false;
        }
        const uint8_t* e = fileStart + entry;
        const uint32_t bytes = GameFile_U32(e + 8), data = GameFile_U32(e + 24);
        if (data != 0 && !GameFile_Contains(data, bytes)) {
            GameFile_Malformed("TXTR", "image of entry %u lies outside the file", i);
            return false;
        }
        if (data != 0 && !KnownImage(fileStart + data, bytes)) {
            GameFile_Malformed("TXTR", "image of entry %u is of no known kind", i);
            return false;
        }
        // Only an entry without an embedded image takes its size from the chunk. The unsigned
        // comparison also refuses values that MakeTexture would read as negative; zero passes and
        // is handled there.
        if (data == 0 && (GameFile_U32(e + 12) > 0x7FFF || GameFile_U32(e + 16) > 0x7FFF)) {
            GameFile_Malformed("TXTR", "entry %u has the size %u x %u", i, GameFile_U32(e + 12),
                               GameFile_U32(e + 16));
            return false;
        }
    }
    return true;
}

void MakeTexture(uint32_t index, const uint8_t* e, uint8_t* fileStart)
{
    const uint32_t flags = GameFile_U32(e), mips = GameFile_U32(e + 4), bytes = GameFile_U32(e + 8);
    const int32_t width = GameFile_I32(e + 12), height = GameFile_I32(e + 16);
    const uint32_t data = GameFile_U32(e + 24);
    const int id =
        Texture_CreateFromChunk(data != 0 ? fileStart + data : nullptr, int(bytes), (flags & 1) != 0);
    g_TextureIds[index] = id;
    KVTexture* r = Texture_GetEntry(id);
    r->txtrIndex = int32_t(index);
    r->fileNumber = GameFile_I32(e + 20);
    r->mipLevels = int32_t(mips);
    if (data == 0) {
        r->width = r->textureWidth = width;
        r->height = r->textureHeight = height;
        // A width of 512 gives 1/512 = 0.001953125; a width of zero gives 1 instead of a division
        // by zero.
        r->texelWidth = width > 0 ? 1.0f / float(width) : 1.0f;
        r->texelHeight = height > 0 ? 1.0f / float(height) : 1.0f;
    }
    if (int32_t(mips) > 0 && r->device != nullptr) {
        r->device->flags |= kTexMipsWanted;
        r->device->mipLevels = int32_t(mips);
    }
}

// TPAG: u32 count, then the file offsets of its 22-byte entries, used in place.
bool RemapPageEntries(uint8_t* fileStart)
{
    uint8_t* tpag = g_TexturePageChunk;
    const uint32_t length = g_TexturePageChunkLength;
    if (tpag == nullptr) return true;
    const uint32_t count = length >= 4 ? GameFile_U32(tpag) : 0;
    // Testing the length first keeps length - 4 from wrapping, and dividing avoids an overflow in
    // 4 * count. With 24 bytes at most (24 - 4) / 4 = 5 offsets fit.
    if (length < 4 || count > (length - 4) / 4) {
        GameFile_Malformed("TPAG", "table of %u entries does not fit in %u bytes", count, length);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = GameFile_U32(tpag + 4 + 4 * i);
        if (!GameFile_Contains(at, sizeof(TexturePageEntry)) || at % 2 != 0) {
            GameFile_Malformed("TPAG", "entry %u at offset %u lies outside the file", i, at);
            return false;
        }
        auto* entry = reinterpret_cast<TexturePageEntry*>(fileStart + at);
        // The field changes meaning here, from TXTR index to texture id, so this must run once per
        // loaded image. An index outside the table is logged and kept, and the entry is still
        // registered.
        if (entry->textureId >= 0 && entry->textureId < int(g_TextureIds.size()))
            entry->textureId = int16_t(g_TextureIds[std::size_t(entry->textureId)]);
        else
            g_DebugConsole->Output("what!!!!\n");
        TexturePageEntry_Register(entry);
    }
    return true;
}

} // namespace

// A failed check returns before g_TextureIds is touched, so an earlier table stays as it was. A
// failed page remap returns after the textures were made and skips the group steps.
bool TXTR_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    const uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    if (length < 4 || count > (length - 4) / 4) {
        GameFile_Malformed("TXTR", "table of %u textures does not fit in %u bytes", count, length);
        return false;
    }
    if (!CheckEntries(payload, count, fileStart)) return false;
    g_TextureIds.assign(count, -1);
    for (uint32_t i = 0; i < count; ++i)
        MakeTexture(i, fileStart + GameFile_U32(payload + 4 + 4 * i), fileStart);
    if (!RemapPageEntries(fileStart)) return false;
    TextureGroup_RemapTextureIds();
    TextureGroup_TagTextures();
    return true;
}

int TXTR_GetTextureId(int index)
{
    // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison
    // refuses both ends.
    return unsigned(index) < g_TextureIds.size() ? g_TextureIds[std::size_t(index)] : -1;
}

int TXTR_GetCount()
{
    return int(g_TextureIds.size());
}
