// vector_sprite_writer.h: the vector data of a vector sprite: the whole of a ".kvs" file, and
// what a SPRT entry of type 1 carries after its version word and page entry list (the sprite
// writer writes those, see sprite_writer.h).
//
//   SVectorData square{.format = 6,
//                      .items = {{.type = 1, .groups = {{.fills = {{.colour = 0xFF0000FF}},
//                                                        .subshapes = {VectorSubshape_Rect(0, 0, 200, 200)}}}}},
//                      .bounds = {0, 200, 0, 200},
//                      .frames = {{.objects = {{}}}}};
//   std::vector<uint8_t> kvs = VectorData_Build(square);
//
// Coordinates are shape units (1/20 pixel); colours 0xAABBGGRR. The layout follows
// `format`: 4 writes the plain header word and eight-word subshape heads (no fringe arrays),
// 5 adds the fill fringe, 6 the line fringe, 8 page entry indexes in place of embedded bitmap
// bytes and gradient textures. Counts are those of the vectors unless a `...Word` field
// says otherwise, and indexes are written as given, so a test can make data that lies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

using SVectorMatrix = std::array<float, 9>; // a, b, tx, c, d, ty, then three unread values
constexpr SVectorMatrix kVectorIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct SVectorStop
{
    int32_t ratio;
    uint32_t colour;
};

struct SVectorFill
{
    int32_t type = 1;           // 1 solid, 2 gradient, 3 bitmap; others write the type alone
    uint32_t colour = 0;        // solid
    int32_t kind = 0;           // gradient: 0 linear, 1 radial; bitmap: the fill kind
    int32_t entryIndex = -1;    // gradient, format 8 and up
    int32_t bitmapId = 0;       // bitmap
    SVectorMatrix matrix = kVectorIdentity;
    std::vector<SVectorStop> stops{};
};

struct SVectorSubshape
{
    int32_t fillIndex = 0, lineIndex = -1;
    std::vector<float> fillVertices{};   // x, y pairs
    std::vector<int32_t> fillTriangles{}; // three indexes each
    std::vector<float> lineVertices{};
    std::vector<int32_t> lineTriangles{};
    std::vector<int32_t> fillFringeEdges{}; // two indexes each (format 5 and up)
    std::vector<float> fillFringeOffsets{}; // dx, dy per fill vertex
    std::vector<int32_t> lineFringeEdges{}; // format 6 and up
    std::vector<float> lineFringeOffsets{};
    std::optional<int32_t> fillVertexCountWord{};
};

struct SVectorStyleGroup
{
    std::vector<SVectorFill> fills{};
    std::vector<uint32_t> lineColours{};
    std::vector<SVectorSubshape> subshapes{};
};

struct SVectorItem
{
    int32_t type = 1; // 1 shape, 2 bitmap; others write the type and id alone
    int32_t id = 0;
    std::vector<SVectorStyleGroup> groups{}; // shape
    int32_t bitmapKind = 6, width = 0, height = 0;
    int32_t entryIndex = -1;                         // bitmap, format 8 and up
    std::vector<uint8_t> data{}, alpha{}, palette{}; // bitmap, formats below 8
};

struct SVectorObject
{
    int32_t kind = 1, itemIndex = 0, depth = 1, clipDepth = 0;
    std::array<int32_t, 4> multiply = {256, 256, 256, 256}; // red, green, blue, alpha
    std::array<int32_t, 4> add = {0, 0, 0, 0};              // (written blue, green, red, alpha)
    SVectorMatrix matrix = kVectorIdentity;                 // translation in shape units
};

struct SVectorFrame
{
    std::array<float, 4> bounds = {}; // left, right, top, bottom
    std::vector<SVectorObject> objects{};
};

struct SVectorData
{
    int32_t format = 6;
    std::vector<uint8_t> jpegTables{};
    std::vector<SVectorItem> items{};
    std::array<float, 4> bounds = {}; // the timeline's: left, right, top, bottom
    std::vector<SVectorFrame> frames{};
    int32_t maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> masks{}; // run-length code each (VectorMask_Encode)
    std::optional<int32_t> itemCountWord{}, frameCountWord{};
};

std::vector<uint8_t> VectorData_Build(const SVectorData& data);

// A rectangle of fill `fillIndex`: four vertices (top-left, top-right, bottom-right,
// bottom-left), two triangles, and its four sides as fringe edges with outward offsets.
SVectorSubshape VectorSubshape_Rect(float left, float top, float right, float bottom, int32_t fillIndex = 0);
// A JPEG cut where its frame header (the SOF0 marker) starts, as bitmaps of kind 0 share their
// tables: the part before it closed by an end marker, and the rest behind a start marker.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> VectorJpeg_Split(const std::vector<uint8_t>& jpeg);
// The run-length code of a mask given as one byte per pixel (non-zero = set), row by row.
std::vector<uint8_t> VectorMask_Encode(const std::vector<uint8_t>& pixels);
