// vector_sprite.h: the shapes of a vector sprite (CSprite of kind 1) as the reader keeps them:
// items (shapes of style groups with fill styles, line colours and tessellated subshapes, and
// embedded bitmaps), and a timeline whose frames place items with a matrix, a depth, a colour
// transform and optional clipping; and the anti-aliasing switches the drawing follows.
// Invariant: every index kept here was checked at load against the array it names (triangle
// and fringe-edge indices against their vertices, fill and line indices against their group,
// object item indices against the items), so drawing follows them without checks.
#pragma once

#include "platform/matrix.h"

#include <cstdint>
#include <vector>

// Shape units are 1/20 pixel.
constexpr float kVectorUnit = 0.05f;

enum EVectorItemType : int32_t
{
    kVectorItemNone = 0,
    kVectorItemShape = 1,
    kVectorItemBitmap = 2,
};

enum EVectorFillType : int32_t
{
    kVectorFillNone = 0, // an unknown fill type: draws nothing
    kVectorFillSolid = 1,
    kVectorFillGradient = 2,
    kVectorFillBitmap = 3,
};

struct VectorGradientStop
{
    int32_t ratio;   // 0..255 (clamped at load)
    uint32_t colour; // 0xAABBGGRR
};

struct VectorFill
{
    int32_t type = kVectorFillNone;
    uint32_t colour = 0;    // solid fills, 0xAABBGGRR
    int32_t kind = 0;       // gradient: 0 linear, 1 radial; bitmap: repeats when (kind & ~2) == 0
    int32_t entryIndex = -1; // gradient: the sprite's page entry holding its image; -1 its own texture
    int32_t textureId = -1;  // gradient: its own texture, -1 when none
    int32_t bitmapItem = -1; // bitmap: the first earlier item with its bitmap id, -1 when none
    Matrix matrix{};         // gradient and bitmap: shape units to texture space
    std::vector<VectorGradientStop> stops;
};

// One tessellated piece of a shape. Vertices are (x, y) pairs in shape units; triangles hold
// three and fringe edges two vertex indices. The fringe of a part is usable when its offsets
// cover every vertex its edges use.
struct VectorSubshape
{
    int32_t fillIndex = -1; // into the group's fills, -1 for none
    int32_t lineIndex = -1; // into the group's line colours, -1 for none
    std::vector<float> fillVertices;
    std::vector<uint16_t> fillTriangles;
    std::vector<float> lineVertices;
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> fillFringeEdges;
    std::vector<float> fillFringeOffsets; // (dx, dy) per fill vertex
    std::vector<uint16_t> lineFringeEdges;
    std::vector<float> lineFringeOffsets;
    bool fillFringeUsable = false;
    bool lineFringeUsable = false;
};

struct VectorStyleGroup
{
    std::vector<VectorFill> fills;
    std::vector<uint32_t> lineColours; // 0xAABBGGRR
    std::vector<VectorSubshape> subshapes;
};

// A shape, a bitmap, or an empty record (type 0, id 0) for an item type the reader does not know.
struct VectorItem
{
    int32_t type = kVectorItemNone;
    int32_t id = 0;
    std::vector<VectorStyleGroup> groups; // shapes
    int32_t bitmapKind = 0;               // bitmaps from here on
    int32_t entryIndex = -1;              // the sprite's page entry holding it (format 8 and up)
    int32_t textureId = -1;               // decoded at load (formats below 8); -1 when none
    int32_t width = 0, height = 0;
};

struct VectorFrameObject
{
    int32_t kind = 0; // 0 draws nothing
    int32_t itemIndex = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0; // > 0: a mask for the following objects up to this depth
    int32_t multiply[4]{}; // red, green, blue, alpha; 256 = 1
    int32_t add[4]{};      // red, green, blue, alpha, 0-255 scale
    int32_t fringeAdd[4]{}; // the add of the anti-aliasing fringe: red 0, the rest from add
    Matrix matrix{};        // translation in shape units
};

struct VectorFrame
{
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f; // pixels
    std::vector<VectorFrameObject> objects;
};

struct VectorTimeline
{
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f; // pixels
    std::vector<VectorFrame> frames;
};

// Everything a vector sprite owns; textures made at load are freed with it.
struct VectorSpriteData
{
    std::vector<VectorItem> items;
    VectorTimeline timeline;
    // The masks active while a frame draws, with room for the largest frame's objects, so
    // drawing never allocates.
    std::vector<const VectorFrameObject*> activeMasks;
};

extern bool g_SwfAntiAlias;       // draw_enable_swf_aa; off at start
extern float g_SwfAntiAliasLevel; // draw_set_swf_aa_level, 0..1; 1 at start

// The "Graphic.." group's last rows: draw_enable_swf_aa, draw_set_swf_aa_level,
// draw_get_swf_aa_level.
void VectorSprite_RegisterBuiltins();
