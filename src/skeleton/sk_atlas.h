// sk_atlas.h: the skeleton runtime's texture atlas: pages, each one texture of the host, and
// the named regions on them, read from atlas text (the syntax is in README.md here).
// A text is checked whole before the first page is made, so a broken one makes no texture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SkAtlasPage
{
    std::string name;              // as the text gives it, without the folder
    int32_t width = 0, height = 0; // pixels; the host sets them when it makes the texture
    int32_t texture = -1;          // the host's texture id; -1 none
};

struct SkAtlasRegion
{
    std::string name;
    SkAtlasPage* page = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;    // pixels on the page
    float u = 0.0f, v = 0.0f, u2 = 0.0f, v2 = 0.0f; // x, y, x + width, y + height over the page size
};

struct SkAtlas
{
    std::vector<std::unique_ptr<SkAtlasPage>> pages;     // text order
    std::vector<std::unique_ptr<SkAtlasRegion>> regions; // text order
};

// The atlas of a text of `length` bytes; null with the reason in *error when the text is
// broken. Each page, in text order, goes to SkAtlasPage_CreateTexture with folder + name.
SkAtlas* SkAtlas_Create(const char* text, size_t length, const char* folder, std::string* error);
// SkAtlasPage_DisposeTexture for each page, then the atlas goes. Null does nothing.
void SkAtlas_Dispose(SkAtlas* atlas);
// The first region of that name; null when none.
SkAtlasRegion* SkAtlas_FindRegion(const SkAtlas* atlas, const std::string& name);
// Pages and regions the host makes without text (no texture is asked for): appended to the
// atlas, which owns them; the host fills in the rest.
SkAtlasPage* SkAtlas_AddPage(SkAtlas* atlas, const std::string& name);
SkAtlasRegion* SkAtlas_AddRegion(SkAtlas* atlas, SkAtlasPage* page, const std::string& name);

// What the host supplies. CreateTexture sets the page's width, height and texture from the
// file at `path` (or wherever the host takes its images from); DisposeTexture lets it go.
void SkAtlasPage_CreateTexture(SkAtlasPage* page, const char* path);
void SkAtlasPage_DisposeTexture(SkAtlasPage* page);
