// nine_slice.h: CNineSliceData, a sprite's nine-slice settings: four borders that cut the
// frame into a 3 x 3 grid, whether the sprite draws that way, and how each edge and the
// centre are filled. The collector owns it; a sprite keeps it alive through its proxy.
// Scripts see it as a "NineSlice" struct whose six properties (left, top, right, bottom,
// enabled, tilemode) read and write these fields through its shared prototype.
#pragma once

#include "value/object.h"

#include <cstdint>
#include <vector>

class CSprite;

constexpr int32_t OBJECT_KIND_NINESLICE = 20;
constexpr int kNineSliceRegions = 5; // left, top, right and bottom edge, centre

class CNineSliceData : public KVObjectBase
{
  public:
    CNineSliceData();
    void Free(bool keepSmallMap) override;

    // Drawing (nine_slice_draw.cpp). Draws the frame (wrapped into the sprite's frames) cut
    // into nine slices that fill width x height: (x, y) is where the sprite's origin lands,
    // or with originIgnored the top-left corner; a negative size mirrors about the origin;
    // the angle is in degrees. Only bitmap sprites with frames draw. All-stretch settings
    // build their nine quads on every call; any other mode draws the cached geometry, which
    // is built again when the settings, the size, the frame or the sprite change.
    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int32_t frame,
              CSprite* sprite, bool originIgnored);
    void BuildGeometry(float width, float height, int32_t frame, CSprite* sprite);
    void DrawCachedGeometry(float x, float y, float angle, uint32_t colour, float alpha, CSprite* sprite,
                            bool originIgnored);

    int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0; // border widths in frame pixels
    bool m_enabled = false;
    int32_t m_tileMode[kNineSliceRegions] = {}; // 0 stretch, 1 repeat, 2 mirror, 3 once, 4 hidden
    bool m_dirty = true;                        // the cached geometry no longer matches

    // The cached geometry: the key it was built for, the scaled origin, and three vertices
    // per triangle with target-space positions (mirroring signs applied) and texture
    // coordinates.
    struct SCachedVertex
    {
        float x, y, u, v;
    };
    float m_cacheWidth = 0.0f, m_cacheHeight = 0.0f; // as passed, signs included
    int32_t m_cacheSprite = -1;
    int32_t m_cacheFrame = -1;
    float m_cacheOriginX = 0.0f, m_cacheOriginY = 0.0f;
    std::vector<SCachedVertex> m_cache;
    int32_t m_cacheBuilds = 0; // rebuilds so far, for the tests and benchmarks
};

// At most this many tiles of repeated, mirrored or single slices in one cache: a huge
// target cannot make it build millions of quads. Going over logs one line per rebuild.
constexpr int32_t kNineSliceMaxTiles = 65536;
