// texture_group.h: the texture groups of the TGIN chunk. A group of load type 0 lives in the
// data file; any other load type keeps its pages in external files beside the game
// ("<directory>/<name>_<file number><extension>"), read when something of the group is first
// drawn or asked for. Status: -1 unknown, 0 unloaded, 1 loading, 2 loaded, 3 fetched (every
// page has its GPU objects).
#pragma once

#include <cstdint>
#include <vector>

struct D3DTexture;

struct TextureGroup
{
    const char* name = nullptr; // in the data file; "__KV__..." names internal groups
    const char* directory = nullptr;
    const char* extension = nullptr; // with its dot
    int32_t loadType = 0;            // 0 in the data file, 1 whole group from files, else page by page
    uint8_t loaded = 0;
    uint8_t fetched = 0;
    uint8_t failed = 0;
    // Texture ids (TXTR indices until the TXTR chunk remaps them), then atlas pages.
    std::vector<int32_t> textures;
    int32_t chunkTextureCount = 0; // how many of them came from the chunk's texture list
    int32_t spriteCount = 0, spineCount = 0, fontCount = 0, tilesetCount = 0;
    const uint8_t* sprites = nullptr; // u32 ids, in place in the data file
    const uint8_t* spines = nullptr;
    const uint8_t* fonts = nullptr;
    const uint8_t* tilesets = nullptr;
};

// The texture_debug_messages level: above 0 the back end logs flushes and unpacks of
// grouped textures, above 1 those of every texture with an id.
extern int g_TextureDebugLevel;

// Versions above 1 are skipped (false, no groups); offsets or lists outside the file fail
// the load ("Malformed TGIN chunk: ...").
bool TGIN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
// After the TXTR chunk: chunk entries become texture ids; every listed texture learns its group.
void TextureGroup_RemapTextureIds();
void TextureGroup_TagTextures();

int TextureGroup_GetCount();
TextureGroup* TextureGroup_Get(int index);
TextureGroup* TextureGroup_FindByName(const char* name, int* index); // case-insensitive
TextureGroup* TextureGroup_FindByTexture(int textureId);
int TextureGroup_GetStatus(int index);
void TextureGroup_UpdateStatus(int index);
void TextureGroup_UpdateStatusForTexture(int textureId);
void TextureGroup_LogFlush(const D3DTexture* texture);
void TextureGroup_LogUnpack(const D3DTexture* texture);
// The "Texture Group Info" overlay: every group but the internal ones with its status word,
// drawn between DebugOverlay_Begin and DebugOverlay_End.
void TextureGroup_DrawDebugInfo();
void TextureGroup_FreeAll();
