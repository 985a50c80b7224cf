// texture_page_entry.h: TexturePageEntry, a rectangle of a texture page as the data file
// stores it (22 bytes, used in place), and the registry of the entries the engine handed
// out. Script values that name "a texture" hold a texture id or an entry's address; an
// address counts only when it is registered, so no other number is ever read as an entry.
#pragma once

#include <cstdint>

struct TexturePageEntry
{
    int16_t sourceX, sourceY; // the image's pixels on the page
    int16_t sourceWidth, sourceHeight;
    int16_t xOffset, yOffset;      // the trimmed image inside the untrimmed one
    int16_t cropWidth, cropHeight; // drawn size of the trimmed image (unscaled)
    int16_t untrimmedWidth, untrimmedHeight;
    int16_t textureId; // texture id (a TXTR index until the TXTR chunk remaps it)
};
static_assert(sizeof(TexturePageEntry) == 22); // the data file's layout

void TexturePageEntry_Register(TexturePageEntry* entry);
void TexturePageEntry_Unregister(TexturePageEntry* entry);
void TexturePageEntry_ClearRegistry();
// The entry a handle holds, or null when it names no registered entry.
TexturePageEntry* TexturePageEntry_FromHandle(int64_t handle);
