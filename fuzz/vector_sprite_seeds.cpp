// vector_sprite_seeds.cpp: writes the starting corpus of vector_sprite_fuzz: ".kvs" files from
// the game writer in each format, with solid, gradient and bitmap fills, lines and fringes,
// nested masks, bitmaps of every kind and run-length collision masks.
#include "gamewriter/image_writer.h"
#include "gamewriter/vector_sprite_writer.h"

#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// A 10 pixel square is therefore 10 * 20 = 200 units wide.
constexpr float kPx = 20.0f; // shape units per pixel

// The length is passed to write explicitly because the built data is binary and may hold zero
// bytes.
void WriteSeed(const std::string& folder, const std::string& name, const SVectorData& data)
{
    const std::vector<uint8_t> bytes = VectorData_Build(data);
    // The stream is a temporary, destroyed at the end of this statement, so the file is closed
    // before the function returns.
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A square of every fill the group holds, one subshape each, the last with a line.
SVectorItem Shape(std::vector<SVectorFill> fills)
{
    // fills is moved from here, so the code below goes through group.fills.
    SVectorStyleGroup group{.fills = std::move(fills), .lineColours = {0xFFFF0000u}};
    // Square i covers x from i * 10 to (i + 1) * 10 pixels and uses fill i. Four fills end at 40
    // pixels, the right edge of the bounds in OneFrame.
    for (size_t i = 0; i < group.fills.size(); i++)
        group.subshapes.push_back(
            VectorSubshape_Rect(float(i) * 10 * kPx, 0, float(i + 1) * 10 * kPx, 10 * kPx, int32_t(i)));
    // back() needs an element, so a caller must pass at least one fill.
    SVectorSubshape& last = group.subshapes.back();
    last.lineIndex = 0;
    // A bar one pixel high under the first square, y from 10 to 11 pixels, which is why the bounds
    // in OneFrame are 11 pixels high and not 10.
    last.lineVertices = {0, 10 * kPx, 10 * kPx, 10 * kPx, 10 * kPx, 11 * kPx, 0, 11 * kPx};
    last.lineTriangles = {0, 1, 2, 2, 3, 0};
    last.lineFringeEdges = {0, 1, 2, 3};
    // One x, y pair per line vertex: the upper two move up and the lower two down, away from the
    // bar.
    last.lineFringeOffsets = {0, -1, 0, -1, 0, 1, 0, 1};
    return {.type = 1, .id = 100, .groups = {group}};
}

// shape is the index in items of the single object drawn, not its id, so it must change when items
// are put in front of the shape.
SVectorData OneFrame(std::vector<SVectorItem> items, int32_t shape, int32_t format = 6)
{
    return {.format = format,
            .items = std::move(items),
            .bounds = {0, 40 * kPx, 0, 11 * kPx},
            .frames = {{.bounds = {0, 40 * kPx, 0, 11 * kPx}, .objects = {{.itemIndex = shape}}}}};
}

// compressBound gives the largest size the packed data can need. length goes in as that capacity
// and comes back as the bytes written, to which the buffer is then cut.
std::vector<uint8_t> Zlib(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> packed(compressBound(uLong(bytes.size())));
    uLongf length = uLongf(packed.size());
    compress(packed.data(), &length, bytes.data(), uLong(bytes.size()));
    packed.resize(length);
    return packed;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "fuzz/seeds/vector_sprite";
    for (const int32_t format : {4, 5, 6})
        WriteSeed(folder, "solid_format" + std::to_string(format),
                  OneFrame({Shape({{.colour = 0xFF0000FFu}})}, 0, format));

    // Positions run from 0 to 255 with one stop in the middle, whose top colour byte is 0x80 where
    // the ends have 0xFF.
    const std::vector<SVectorStop> stops = {{0, 0xFF0000FFu}, {128, 0x8000FF00u}, {255, 0xFFFF0000u}};
    WriteSeed(folder, "gradients",
              OneFrame({Shape({{.type = 2, .kind = 0, .stops = stops}, {.type = 2, .kind = 1, .stops = stops}})}, 0));

    const std::vector<uint8_t> jpeg = Image_EncodeJPEG(std::vector<uint8_t>(4 * 4 * 3, 0x60), 4, 4, 3);
    // Kind 0 stores only the image part and relies on the sprite's shared jpegTables, while kind 2
    // stores the whole JPEG.
    const auto [tables, image] = VectorJpeg_Split(jpeg);
    // Six bitmaps come first, so the shape has index 6. Kind 5 holds palette indices in rows
    // padded to 4 bytes: 3 x 2 pixels take 8 bytes. The last fill names bitmap 9, an id that no
    // item has.
    SVectorData bitmaps = OneFrame(
        {{.type = 2, .id = 1, .bitmapKind = 0, .data = image},
         {.type = 2, .id = 2, .bitmapKind = 2, .data = jpeg, .alpha = Zlib({0, 64, 128, 192, 255})},
         {.type = 2, .id = 3, .bitmapKind = 3, .data = Image_EncodePNG(std::vector<uint8_t>(2 * 2 * 4, 0x90), 2, 2)},
         {.type = 2, .id = 4, .bitmapKind = 4,
          .data = Image_EncodeGIF({0, 1, 1, 0}, 2, 2, 2, 2, 0, 0, {{{255, 0, 0}}, {{0, 0, 255}}}, 1)},
         {.type = 2, .id = 5, .bitmapKind = 5, .width = 3, .height = 2, .data = {0, 1, 2, 0, 2, 1, 0, 0},
          .palette = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 128}},
         {.type = 2, .id = 6, .bitmapKind = 6, .width = 2, .height = 1, .data = {255, 0, 0, 255, 0, 255, 0, 128}},
         Shape({{.type = 3, .kind = 0, .bitmapId = 1, .matrix = {0.01f, 0, 0, 0, 0.01f, 0, 0, 0, 1}},
                {.type = 3, .kind = 1, .bitmapId = 5, .matrix = {0.01f, 0, 0, 0, 0.01f, 0, 0, 0, 1}},
                {.type = 3, .kind = 2, .bitmapId = 6}, {.type = 3, .kind = 3, .bitmapId = 9}})},
        6);
    bitmaps.jpegTables = tables;
    WriteSeed(folder, "bitmaps", bitmaps);

    WriteSeed(folder, "page_entries",
              OneFrame({{.type = 2, .id = 1, .bitmapKind = 6, .width = 2, .height = 2, .entryIndex = 0},
                        Shape({{.type = 2, .kind = 1, .entryIndex = 1, .stops = stops},
                               {.type = 3, .kind = 1, .bitmapId = 1}})},
                       1, 8));

    // Two frames: a mask over the left half holding one object, then two nested masks with an
    // object under both and one after them; run-length masks of 30 x 11 pixels for both.
    SVectorData masks = OneFrame({Shape({{.colour = 0xFFFFFFFFu}})}, 0);
    // The mask has depth 1 and clipDepth 3, so the object at depth 2 lies within its range. Its
    // matrix halves x.
    masks.frames[0].objects = {{.depth = 1, .clipDepth = 3, .matrix = {0.5f, 0, 0, 0, 1, 0, 0, 0, 1}},
                               {.depth = 2, .add = {0, 255, 0, 0}},
                               {.kind = 0, .itemIndex = -1, .depth = 3}};
    // Depth 3 lies inside both ranges that end at 9, and depth 10 lies past them. The second mask
    // is shifted right by 5 * 20 = 100 units.
    masks.frames.push_back({.bounds = {0, 40 * kPx, 0, 11 * kPx},
                            .objects = {{.depth = 1, .clipDepth = 9},
                                        {.depth = 2, .clipDepth = 9, .matrix = {1, 0, 5 * kPx, 0, 1, 0, 0, 0, 1}},
                                        {.depth = 3, .multiply = {0, 0, 0, 256}, .add = {255, 0, 0, 0}},
                                        {.depth = 10}}});
    masks.maskWidth = 30;
    masks.maskHeight = 11;
    std::vector<uint8_t> pixels(30 * 11, 0);
    // Counted in rows of 30, this sets row 1, column 10 up to row 6, column 19: 40 clear pixels,
    // 160 set, 130 clear.
    for (size_t i = 40; i < 200; i++)
        pixels[i] = 1;
    // One mask per frame, in frame order, each of maskWidth * maskHeight = 330 pixels. The second
    // is a single run.
    masks.masks = {VectorMask_Encode(pixels), VectorMask_Encode(std::vector<uint8_t>(30 * 11, 1))};
    WriteSeed(folder, "masks", masks);
    return 0;
}
