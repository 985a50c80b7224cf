// skeleton_textures.h: how atlas pages get their textures. While entries are pending (a SPRT
// skeleton block's images), each new page takes the next one (pages beyond the last entry
// each get a texture of the last); with none pending a page reads the file its path names,
// from the save area or else the bundle, as a PNG. A page whose image cannot be had has no
// texture. Main thread only: the list serves one load at a time.
#pragma once

#include <cstdint>

// Entries point into the data file; the list's storage grows to the largest load and stays.
void PendingAtlasTextures_Clear();
void PendingAtlasTextures_Add(const uint8_t* image, uint32_t length, uint32_t width, uint32_t height);

// While one lives, disposing an atlas frees its pages' textures; at any other time they are
// left alone (they belong to sprites).
class CAtlasTextureRelease
{
  public:
    CAtlasTextureRelease();
    ~CAtlasTextureRelease();
    CAtlasTextureRelease(const CAtlasTextureRelease&) = delete;
    CAtlasTextureRelease& operator=(const CAtlasTextureRelease&) = delete;

  private:
    bool m_saved;
};
