// nine_slice.h: CNineSliceData, a sprite's nine-slice settings: four borders that cut the
// frame into a 3 x 3 grid, whether the sprite draws that way, and how each edge and the
// centre are filled. The collector owns it; a sprite keeps it alive through its proxy.
// Scripts see it as a "NineSlice" struct whose six properties (left, top, right, bottom,
// enabled, tilemode) read and write these fields through its shared prototype.
#pragma once

#include "value/object.h"

#include <cstdint>

class CSprite;

constexpr int32_t OBJECT_KIND_NINESLICE = 20;
constexpr int kNineSliceRegions = 5; // left, top, right and bottom edge, centre

class CNineSliceData : public KVObjectBase
{
  public:
    CNineSliceData();
    void Free(bool keepSmallMap) override;

    // Draws the frame as nine slices filling width x height at (x, y). The nine-slice
    // drawing module builds the geometry; until it exists nothing is drawn.
    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int32_t frame,
              CSprite* sprite, bool originIgnored);

    int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0; // border widths in frame pixels
    bool m_enabled = false;
    int32_t m_tileMode[kNineSliceRegions] = {}; // 0 stretch, other fill modes 1 to 4
    bool m_dirty = true;                        // the cached geometry no longer matches
};
