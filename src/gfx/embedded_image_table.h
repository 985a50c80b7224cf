// embedded_image_table.h: the named images of the EMBI chunk (names and page entries both
// point into the loaded data file) and the fallback image that pages borrow while their
// own pixels are loading.
#pragma once

#include <cstdint>

struct TexturePageEntry;

struct EmbeddedImage
{
    const char* name = nullptr;        // null when the entry names none
    TexturePageEntry* entry = nullptr; // null when the entry has none
};

// Version 1 only (anything else: false, no table). A second chunk replaces the table.
// Offsets outside the file fail the load ("Malformed EMBI chunk: ...").
bool EMBI_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
// The first image whose name equals (or, bySubstring, contains) the given one; null for a
// null name.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool bySubstring);
// After the last chunk: the first image whose name contains "fallbacktexture", or none.
void Texture_FindFallbackImage();
const EmbeddedImage* EmbeddedImage_GetFallback();
int EmbeddedImage_GetCount();
void EmbeddedImage_FreeTable();
