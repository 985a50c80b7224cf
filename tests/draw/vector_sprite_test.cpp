// Vector sprites: their data read from ".kvs" files and the SPRT chunk (header forms,
// gradient and bitmap textures, masks and sprite fields), data that lies about its sizes,
// the anti-aliasing built-ins, the geometry a draw forms, and the pixels it leaves in the
// window: fills, frames, masks and bitmap fills.
#include "vector_sprite_fixture.h"

#include "../runtime/player_process.h"
#include "draw/font.h"
#include "draw/sprite.h"
#include "draw/vector_sprite.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture.h"
#include "gfx/render_target.h"
#include "platform/memory_manager.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// 0xAABBGGRR of a texel of a texture made at load.
std::vector<uint32_t> Texels(int32_t texture)
{
    // An unknown texture index gives an empty vector, so a caller that compares texels fails its
    // check instead of reading through a null entry.
    const KVTexture* t = Texture_GetEntry(texture);
    if (t == nullptr) return {};
    uint8_t* pixels = GR_D3D_ReadTextureRegion(t->device, 0, 0, t->width, t->height);
    if (pixels == nullptr) return {};
    // Both sides are widened before the product so that it cannot overflow a 32-bit int. The copy
    // takes four bytes a texel, rows top first and without padding.
    std::vector<uint32_t> texels(size_t(t->width) * size_t(t->height));
    std::memcpy(texels.data(), pixels, texels.size() * 4);
    // The block that GR_D3D_ReadTextureRegion returns belongs to the caller and goes back to
    // MemoryManager once it is copied.
    MemoryManager::Free(pixels);
    return texels;
}

// Base of the tests that draw in this process. StartWith starts a small game holding the fixture's
// sprites, AddKvs loads further ones from files, and a test then draws and looks either at pixels
// or, after FreshBatch, at the vertices that Batch copies out of the open batch.
class VectorSpriteTest : public DrawTest
{
  protected:
    // The flush and the clear must follow Start: what the start itself drew would otherwise be in
    // the batch or in the pixels that a test reads.
    void StartWith(const Files& files = {})
    {
        TestGame game = SmallGame();
        AddVectorSprites(game);
        Start(game, files);
        VertexBuilder_Flush();
        GR_D3D_Clear(kBlack, 1.0f, 3);
    }

    void TearDown() override
    {
        // These globals outlive a test, and an ASSERT can leave a test before it resets them, so
        // they are put back here.
        g_SwfAntiAlias = false;
        g_SwfAntiAliasLevel = 1.0f;
        DrawTest::TearDown();
    }

    // Adds one file as a sprite with its origin at (0, 0). The result is the new sprite's index,
    // or -1 when the file is refused.
    static int32_t AddKvs(const char* name) { return Sprite_Add(name, 1, false, false, false, 0, 0); }

    // The batch that the next draws append to, with room for a whole batch, so that one
    // draw's vertices stay together in it.
    static void FreshBatch()
    {
        // All the vertices asked for are handed back unused, so the batch has the room but none of
        // the space counts as drawn. Call this directly before the draw to be measured.
        VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, 24, VertexBuilder_GetMaxVertices());
        VertexBuilder_ReturnVertices(VertexBuilder_GetMaxVertices());
        VertexBuilder_Flush();
    }

    // The open batch's vertices, after a draw that formed one batch.
    template <class V> static std::vector<V> Batch()
    {
        // Kind -1 means that no batch is open and gives an empty vector. V is not checked against
        // the batch: solid fills need SVertexPlain and bitmap fills SVertexTextured, or the count
        // and the fields are misread. The result is a copy, so it stays valid through later draws.
        const SVertexBuilderBatch b = VertexBuilder_GetOpenBatch();
        if (b.kind == -1) return {};
        const auto* v = static_cast<const V*>(b.vertices);
        return std::vector<V>(v, v + b.count);
    }
};

TEST_F(VectorSpriteTest, HeaderWordsGiveTheTablesAndTheFormat)
{
    // The square with 16 bytes of tables: format 6 reads twelve-word heads and the fringe
    // arrays, the plain word 16 reads eight-word heads and no fringe.
    SVectorData six = SquareFrames({{{}}});
    six.jpegTables.assign(16, 0xEE);
    SVectorData four = six;
    four.format = 4;
    const std::vector<uint8_t> sixBytes = VectorData_Build(six), fourBytes = VectorData_Build(four);
    // With a format word the first word is the table length, 16 or 0x10, with the top bit set, and
    // the format follows it. Without one the first word is just the length.
    ASSERT_EQ(GameFile_U32(sixBytes.data()), 0x80000010u);
    ASSERT_EQ(GameFile_U32(sixBytes.data() + 4), 6u);
    ASSERT_EQ(GameFile_U32(fourBytes.data()), 16u);
    StartWith({{"six.kvs", sixBytes}, {"four.kvs", fourBytes}});
    for (const auto& [name, fringe] : {std::pair{"six.kvs", true}, std::pair{"four.kvs", false}}) {
        const CSprite* s = Sprite_Get(AddKvs(name));
        ASSERT_NE(s, nullptr) << name;
        ASSERT_NE(s->m_vector, nullptr) << name;
        EXPECT_EQ(s->m_type, kSpriteVector) << name;
        // The square has four corners, so 8 floats, and its line two triangles, so 6 indices. Four
        // fill edges give 8 fringe indices, and the line's four corners give 8 offset floats;
        // format 4 must leave both fringe arrays empty.
        const VectorSubshape& sub = s->m_vector->items[0].groups[0].subshapes[0];
        EXPECT_EQ(sub.fillVertices.size(), 8u) << name;
        EXPECT_EQ(sub.lineTriangles.size(), 6u) << name;
        EXPECT_EQ(sub.fillFringeEdges.size(), fringe ? 8u : 0u) << name;
        EXPECT_EQ(sub.lineFringeOffsets.size(), fringe ? 8u : 0u) << name;
        EXPECT_EQ(s->m_numFrames, 1) << name;
    }
}

TEST_F(VectorSpriteTest, GradientsBecomeTexturesAtLoad)
{
    const std::vector<SVectorStop> stops = {{0, kRed}, {255, kBlue}};
    SVectorData d = SquareFrames({{{}}});
    // Only the fill list is replaced. The subshape goes on using fill 0, and all four fills are
    // expected to be prepared at load whether or not a subshape uses them.
    d.items[0].groups[0].fills = {{.type = 2, .kind = 1, .stops = stops},
                                  {.type = 2, .kind = 0, .stops = stops},
                                  {.type = 2, .kind = 0, .stops = {{-20, kRed}, {300, kBlue}}},
                                  {.type = 2, .kind = 5, .stops = stops}};
    StartWith({{"gradients.kvs", VectorData_Build(d)}});
    const CSprite* s = Sprite_Get(AddKvs("gradients.kvs"));
    ASSERT_NE(s, nullptr);
    const std::vector<VectorFill>& fills = s->m_vector->items[0].groups[0].fills;
    const std::vector<uint32_t> radial = Texels(fills[0].textureId);
    ASSERT_EQ(radial.size(), 64u * 64u);
    // The first stop sits in the middle of the 64 x 64 texels and the last at the rim. The corners
    // lie further out than the sides, so they show the last stop's plain colour.
    EXPECT_EQ(radial[31 * 64 + 31], kRed);
    for (const size_t corner : {size_t(0), size_t(63), size_t(63 * 64), size_t(64 * 64 - 1)})
        EXPECT_EQ(radial[corner], kBlue) << corner;
    const std::vector<uint32_t> linear = Texels(fills[1].textureId);
    ASSERT_EQ(linear.size(), 256u);
    // Between the stops the blend falls just short of full, with alpha 254 and red and blue 127
    // each, while the two end texels are exact. A change in the rounding shows here first.
    EXPECT_EQ(linear[128], 0xFE7F007Fu); // (127, 0, 127, 254)
    EXPECT_EQ(linear[0], kRed);
    EXPECT_EQ(linear[255], kBlue);
    // Ratios outside 0..255 are clamped into it.
    const std::vector<uint32_t> clamped = Texels(fills[2].textureId);
    // The stops themselves are changed at load: -20 becomes 0 and 300 becomes 255. That makes the
    // third gradient the same as the second, so their textures must match texel for texel.
    EXPECT_EQ(fills[2].stops[0].ratio, 0);
    EXPECT_EQ(fills[2].stops[1].ratio, 255);
    EXPECT_EQ(clamped, linear);
    EXPECT_EQ(fills[3].textureId, -1); // a kind without a texture
}

// Each case travels in its own file as item 1, behind the square that the frame's object draws, so
// the bitmap is decoded at load without being drawn.
TEST_F(VectorSpriteTest, EmbeddedBitmapsComeOutAsRgba)
{
    struct SCase
    {
        const char* what;
        SVectorItem item;
        std::vector<uint32_t> want; // 0xAABBGGRR, rows top first
    };
    // Palette entries blue, green, red, alpha: red, green, half-transparent blue.
    const std::vector<uint8_t> palette = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 128};
    // In the first case the bytes 0, 1, 2, 9 are one row: three indices and a padding byte that is
    // skipped. The second row is 2, 7, 0 and padding; index 7 is past the three palette entries
    // and gives a clear texel, 0. Pixels that the data does not reach come out as 0 too.
    const SCase cases[] = {
        {"kind 5, rows of 3 padded to 4, index past the palette",
         {.type = 2, .bitmapKind = 5, .width = 3, .height = 2, .data = {0, 1, 2, 9, 2, 7, 0, 9}, .palette = palette},
         {kRed, kGreen, 0x80FF0000u, 0x80FF0000u, 0, kRed}},
        {"kind 5 with rows missing", {.type = 2, .bitmapKind = 5, .width = 2, .height = 2, .data = {1, 0}, .palette = palette},
         {kGreen, kRed, 0, 0}},
        {"kind 6", {.type = 2, .bitmapKind = 6, .width = 2, .height = 1, .data = {255, 0, 0, 255, 0, 0, 255, 64}},
         {kBlue, 0x400000FFu}},
        {"kind 6 with pixels missing", {.type = 2, .bitmapKind = 9, .width = 2, .height = 1, .data = {0, 255, 0, 255}},
         {kGreen, 0}},
    };
    Files files;
    for (size_t i = 0; i < std::size(cases); i++) {
        SVectorData d = SquareFrames({{{}}});
        d.items.push_back(cases[i].item);
        files.push_back({"bitmap" + std::to_string(i) + ".kvs", VectorData_Build(d)});
    }
    SVectorData outside = SquareFrames({{{}}});
    // A width of 16385, one more than 16384, leaves the bitmap without a texture, but the sprite
    // still loads.
    outside.items.push_back({.type = 2, .bitmapKind = 6, .width = 16385, .height = 1});
    files.push_back({"outside.kvs", VectorData_Build(outside)});
    StartWith(files);
    for (size_t i = 0; i < std::size(cases); i++) {
        const CSprite* s = Sprite_Get(AddKvs(files[i].first.c_str()));
        // A bad bitmap must not fail the sprite, so a null here is a different fault from wrong
        // texels and stops the test.
        ASSERT_NE(s, nullptr) << cases[i].what;
        EXPECT_EQ(Texels(s->m_vector->items[1].textureId), cases[i].want) << cases[i].what;
    }
    const CSprite* s = Sprite_Get(AddKvs("outside.kvs"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_vector->items[1].textureId, -1);
}

// Encoded bitmaps: JPEG alone, JPEG after the shared tables, JPEG with a zlib alpha plane
// shorter than the image, PNG, GIF; a JPEG that does not decode leaves its bitmap without a
// texture and the load goes on.
TEST_F(VectorSpriteTest, EncodedBitmapsDecodeAtLoad)
{
    const std::vector<uint8_t> grey = Image_EncodeJPEG(std::vector<uint8_t>(4 * 3, 0x80), 4, 3, 1);
    // The split gives a header part and an image part that needs it. The image goes in as a kind 0
    // item and the header part as the file's shared tables, so the load has to join them before it
    // can decode.
    const auto [tables, image] = VectorJpeg_Split(grey);
    // Six alphas for an image of 4 x 3 = 12 pixels, so half of the image has no alpha of its own.
    const std::vector<uint8_t> alphas = {0, 40, 80, 120, 160, 200};
    // compressBound gives the largest size the packed data can have. compress then writes the true
    // length to packedLength, and the buffer is cut to it so that no unused bytes reach the file.
    std::vector<uint8_t> packed(compressBound(uLong(alphas.size())));
    uLongf packedLength = uLongf(packed.size());
    ASSERT_EQ(compress(packed.data(), &packedLength, alphas.data(), uLong(alphas.size())), Z_OK);
    packed.resize(packedLength);
    const std::vector<uint8_t> broken = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03, 0x08};
    SVectorData d = SquareFrames({{{}}});
    d.jpegTables = tables;
    d.items.push_back({.type = 2, .bitmapKind = 1, .data = grey});
    d.items.push_back({.type = 2, .bitmapKind = 0, .data = image});
    d.items.push_back({.type = 2, .bitmapKind = 2, .data = grey, .alpha = packed});
    d.items.push_back({.type = 2, .bitmapKind = 3, .data = Image_EncodePNG(RgbaImage(2, 1, [](int x, int) {
                                                                 return x == 0 ? kGreen : 0x80FF0000u;
                                                             }), 2, 1)});
    // The pixels are palette indices 1 and 0 into red and blue, so the texture must read blue,
    // then red.
    d.items.push_back({.type = 2, .bitmapKind = 4, .data = Image_EncodeGIF({1, 0}, 2, 1, 2, 1, 0, 0,
                                                                           {{{255, 0, 0}}, {{0, 0, 255}}}, -1)});
    d.items.push_back({.type = 2, .bitmapKind = 1, .data = broken});
    SVectorData alone = SquareFrames({{{}}});
    // The same kind 0, but with a complete JPEG and no shared tables in the file: the item must
    // decode by itself.
    alone.items.push_back({.type = 2, .bitmapKind = 0, .data = grey});
    StartWith({{"encoded.kvs", VectorData_Build(d)}, {"alone.kvs", VectorData_Build(alone)}});
    const CSprite* s = Sprite_Get(AddKvs("encoded.kvs"));
    ASSERT_NE(s, nullptr);
    const std::vector<VectorItem>& items = s->m_vector->items;
    for (const size_t i : {size_t(1), size_t(2), size_t(3)}) {
        const std::vector<uint32_t> texels = Texels(items[i].textureId);
        ASSERT_EQ(texels.size(), 12u) << "item " << i;
        EXPECT_EQ(items[i].width, 4) << "item " << i;
        for (size_t t = 0; t < texels.size(); t++) {
            // Only item 3 has an alpha plane. Its texels 0 to 5 take the six values and texels 6
            // to 11 fall back to 255, as do all the texels of items 1 and 2.
            const uint32_t alpha = i == 3 && t < alphas.size() ? alphas[t] : 255u;
            // JPEG does not keep exact values, so the grey may be off by up to 2.
            EXPECT_TRUE(Near(texels[t], alpha << 24 | 0x808080u, 2)) << "item " << i << " texel " << t;
        }
    }
    EXPECT_EQ(Texels(items[4].textureId), (std::vector<uint32_t>{kGreen, 0x80FF0000u}));
    EXPECT_EQ(Texels(items[5].textureId), (std::vector<uint32_t>{kBlue, kRed}));
    EXPECT_EQ(items[6].textureId, -1);
    const CSprite* a = Sprite_Get(AddKvs("alone.kvs"));
    ASSERT_NE(a, nullptr);
    // at() checks its index, so a bitmap without texels ends in a test failure and not in a read
    // past an empty vector.
    EXPECT_TRUE(Near(Texels(a->m_vector->items[1].textureId).at(5), 0xFF808080u, 2));
}

TEST_F(VectorSpriteTest, MasksAndSpriteFieldsOfFiles)
{
    // A 10 x 3 mask whose runs cross the row ends: 8 clear, 6 set, 16 clear.
    std::vector<uint8_t> bits(30, 0);
    // In rows of 10, bits 8 to 13 are pixels 8 and 9 of row 0 and pixels 0 to 3 of row 1, so one
    // run covers the end of a row.
    for (int i = 8; i < 14; i++)
        bits[size_t(i)] = 1;
    SVectorData masked = SquareFrames({{{}}, {{}}}, 10.75f, 3);
    // The mask has its own size fields and there is one mask for two frames; the checks below
    // expect a single mask and both frames.
    masked.maskWidth = 10;
    masked.maskHeight = 3;
    masked.masks = {VectorMask_Encode(bits)};
    // One byte for each run: 8, 6 and 16, which add up to the 30 pixels.
    ASSERT_EQ(masked.masks[0].size(), 3u);
    SVectorData plain = SquareFrames({{{}}}, 10.75f, 11.9f);
    StartWith({{"masked.kvs", VectorData_Build(masked)}, {"plain.kvs", VectorData_Build(plain)}});

    const CSprite* m = Sprite_Get(Sprite_Add("masked.kvs", 1, false, false, false, 2, 1));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_width, 10);
    EXPECT_EQ(m->m_height, 3);
    EXPECT_TRUE(m->m_useMask);
    EXPECT_EQ(m->m_numFrames, 2);
    ASSERT_EQ(m->m_masks.size(), 1u);
    // Each row is padded to whole bytes, two for 10 pixels, with the leftmost pixel in the top
    // bit. Pixels 8 and 9 of row 0 give 0xC0 in its second byte, and pixels 0 to 3 of row 1 give
    // 0xF0 in its first.
    EXPECT_EQ(m->m_masks[0], (std::vector<uint8_t>{0, 0xC0, 0xF0, 0, 0, 0}));
    EXPECT_EQ(m->m_xOrigin, 2);
    EXPECT_EQ(m->m_yOrigin, 1);
    // The distance is the root of 8.75 x 8.75 + 2 x 2, about 8.97. It uses the unrounded right
    // edge, 10.75, and not the width of 10.
    EXPECT_EQ(m->m_radius, 8); // to (10.75, 3) from (2, 1), truncated
    // It collides through its mask: frame pixels (3, 1) and (9, 0) are set, (5, 1) is not.
    EXPECT_TRUE(m->CollidePoint(0, 100, 100, 1, 1, 0, 101, 100));
    // Frame pixel = point - position + origin: (107 - 100 + 2, 99 - 100 + 1) is (9, 0).
    EXPECT_TRUE(m->CollidePoint(0, 100, 100, 1, 1, 0, 107, 99));
    EXPECT_FALSE(m->CollidePoint(0, 100, 100, 1, 1, 0, 103, 100));

    const CSprite* p = Sprite_Get(AddKvs("plain.kvs"));
    ASSERT_NE(p, nullptr);
    // Width and height drop the fraction of 10.75 and 11.9, while the bounding box below keeps it.
    EXPECT_EQ(p->m_width, 10);
    EXPECT_EQ(p->m_height, 11);
    EXPECT_FALSE(p->m_useMask);
    EXPECT_EQ(p->m_bboxMode, 0);
    EXPECT_FLOAT_EQ(p->m_bboxRight, 10.75f);
    EXPECT_FLOAT_EQ(p->m_bboxBottom, 11.9f);
    EXPECT_TRUE(p->m_masks.empty());
}

// Each bad block is loaded twice, straight from memory and through a file, and must fail both ways
// without leaving a sprite behind.
TEST_F(VectorSpriteTest, DataThatLiesFailsWithoutReadingPastIt)
{
    struct SCase
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> good = VectorData_Build(SquareFrames({{{}}}));
    // Starts from a fresh good square every time, so a case differs from loadable data only in the
    // one thing its name says.
    const auto with = [](auto change) {
        SVectorData d = SquareFrames({{{}}});
        change(d);
        return VectorData_Build(d);
    };
    SVectorData masked = SquareFrames({{{}}});
    masked.maskWidth = 100;
    masked.maskHeight = 100;
    // Two bytes of runs for a mask of 100 x 100 = 10000 pixels, so they end long before the mask
    // is full.
    masked.masks = {{0xFF, 0xFF}};
    // The square's rectangles have vertices 0 to 3, one fill, one line colour and one item, so an
    // index of 4 or 1 is the first that is out of range. This catches a bounds test that is off by
    // one.
    const SCase cases[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"cut by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"negative item count", with([](SVectorData& d) { d.itemCountWord = -1; })},
        {"item count past the data", with([](SVectorData& d) { d.itemCountWord = 0x7FFFFFFF; })},
        {"frame count past the data", with([](SVectorData& d) { d.frameCountWord = 1000; })},
        {"negative vertex count",
         with([](SVectorData& d) { d.items[0].groups[0].subshapes[0].fillVertexCountWord = -4; })},
        {"triangle index past the vertices",
         with([](SVectorData& d) { d.items[0].groups[0].subshapes[0].fillTriangles[4] = 4; })},
        {"line triangle index past the vertices",
         with([](SVectorData& d) { d.items[0].groups[0].subshapes[0].lineTriangles[0] = 9; })},
        {"fringe edge past the vertices",
         with([](SVectorData& d) { d.items[0].groups[0].subshapes[0].fillFringeEdges[7] = 4; })},
        {"fill index past the fills", with([](SVectorData& d) { d.items[0].groups[0].subshapes[0].fillIndex = 1; })},
        {"line index past the colours",
         with([](SVectorData& d) { d.items[0].groups[0].subshapes[0].lineIndex = 1; })},
        {"object item past the items", with([](SVectorData& d) { d.frames[0].objects[0].itemIndex = 1; })},
        {"negative object item", with([](SVectorData& d) { d.frames[0].objects[0].itemIndex = -1; })},
        {"mask runs that do not cover it", VectorData_Build(masked)},
    };
    Files files;
    for (size_t i = 0; i < std::size(cases); i++)
        files.push_back({"bad" + std::to_string(i) + ".kvs", cases[i].bytes});
    // The unchanged data goes in as well: if it did not load, the failures above would prove
    // nothing.
    files.push_back({"good.kvs", good});
    StartWith(files);
    // Taken before the first bad file is added. If every refusal leaves the sprite list as it was,
    // the good file at the end gets exactly this index.
    const int32_t count = Sprite_Count();
    for (size_t i = 0; i < std::size(cases); i++) {
        // An exact-size copy, so that a read past the data is a read past the block.
        const std::vector<uint8_t>& bytes = cases[i].bytes;
        // At least one byte is asked for, so the block is a real one even for empty data.
        auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(std::max<size_t>(bytes.size(), 1), __FILE__,
                                                                 __LINE__, false));
        std::memcpy(block, bytes.data(), bytes.size());
        CSprite direct;
        EXPECT_FALSE(direct.LoadVectorData(block, bytes.size(), 0, 0)) << cases[i].what;
        // A failed load must not leave a half-built vector on the sprite.
        EXPECT_EQ(direct.m_vector, nullptr) << cases[i].what;
        MemoryManager::Free(block);
        EXPECT_EQ(AddKvs(files[i].first.c_str()), -1) << cases[i].what;
    }
    EXPECT_EQ(Sprite_Count(), count);
    EXPECT_EQ(AddKvs("good.kvs"), count);
    // No data at all is refused as well, before anything is read through the null pointer.
    EXPECT_FALSE(CSprite().LoadVectorData(nullptr, 0, 0, 0));
}

TEST_F(VectorSpriteTest, AntiAliasLevelBuiltins)
{
    StartWith();
    EXPECT_EQ(Real("draw_get_swf_aa_level", {}), 1.0);
    // Levels are limited to 0..1: 2 becomes 1, -1 becomes 0, and 0.25 stays as it is.
    Do("draw_set_swf_aa_level", {N(2)});
    EXPECT_EQ(Real("draw_get_swf_aa_level", {}), 1.0);
    Do("draw_set_swf_aa_level", {N(-1)});
    EXPECT_EQ(Real("draw_get_swf_aa_level", {}), 0.0);
    Do("draw_set_swf_aa_level", {N(0.25)});
    EXPECT_EQ(Real("draw_get_swf_aa_level", {}), 0.25);
    // Setting a level does not turn anti-aliasing on; the switch is separate and takes a bool or a
    // number.
    EXPECT_FALSE(g_SwfAntiAlias);
    Do("draw_enable_swf_aa", {RValue_MakeBool(true)});
    EXPECT_TRUE(g_SwfAntiAlias);
    Do("draw_enable_swf_aa", {N(0)});
    EXPECT_FALSE(g_SwfAntiAlias);
    // An undefined argument must raise an error, not count as 0.
    EXPECT_NE(ErrorOf("draw_set_swf_aa_level", {RValue_MakeUndefined()}), "");
}

// Anti-aliasing adds six vertices per fringe edge: fills from format 5, lines from 6; a
// level of 0 makes the fringe zero wide.
TEST_F(VectorSpriteTest, FringesFollowTheSwitchAndTheFormat)
{
    struct SCase
    {
        int32_t format;
        bool antiAlias;
        size_t vertices; // 2 fill triangles and 2 line triangles; 4 fill and 2 line edges
    };
    // Four triangles make 12 vertices. Four fill edges add 4 x 6 = 24 from format 5, and two line
    // edges add 2 x 6 = 12 in format 6, 48 in all. Format 4 stays at 12 even with the switch on.
    const SCase cases[] = {{6, false, 12}, {4, true, 12}, {5, true, 12 + 24}, {6, true, 12 + 24 + 12}};
    Files files;
    for (const SCase& c : cases)
        files.push_back({"f" + std::to_string(c.format) + ".kvs", VectorData_Build(SquareFrames({{{}}}, 10, 11, c.format))});
    // The files are named by format, so f6.kvs is listed twice with the same bytes, once for each
    // setting of the switch.
    StartWith(files);
    for (const SCase& c : cases) {
        CSprite* s = Sprite_Get(AddKvs(("f" + std::to_string(c.format) + ".kvs").c_str()));
        ASSERT_NE(s, nullptr);
        // The switch is read while drawing, not at load, so the same file can be drawn with and
        // without fringes.
        g_SwfAntiAlias = c.antiAlias;
        FreshBatch();
        s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<SVertexPlain> v = Batch<SVertexPlain>();
        EXPECT_EQ(v.size(), c.vertices) << "format " << c.format << " anti-aliasing " << c.antiAlias;
        // Without a fringe the vertices checked below would belong to the plain triangles.
        if (!c.antiAlias || c.format < 5) continue;
        // The first fringe edge runs along the top: inner points on it, fringe points 1 px out.
        EXPECT_FLOAT_EQ(v[0].y, 20.0f);
        // The corner of the square is at (20, 20), and the fringe point lies 1 px up and 1 px left
        // of it, at (19, 19).
        EXPECT_NEAR(v[2].y, 19.0f, 0.01f);
        EXPECT_NEAR(v[2].x, 19.0f, 0.01f);
        EXPECT_EQ(v[0].colour >> 24, 254u); // inner alpha
        EXPECT_EQ(v[2].colour >> 24, 0u);   // the fringe fades out
        // A level of 0 does not remove the fringe triangles. The count stays the same, and the
        // outer points fall onto the edge, so y is 20 where it was 19.
        g_SwfAntiAliasLevel = 0.0f;
        FreshBatch();
        s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<SVertexPlain> flat = Batch<SVertexPlain>();
        ASSERT_EQ(flat.size(), c.vertices);
        EXPECT_FLOAT_EQ(flat[2].y, 20.0f);
        // Back to the full width, because the next case expects its fringe 1 px out.
        g_SwfAntiAliasLevel = 1.0f;
    }
}

TEST_F(VectorSpriteTest, AlphaBecomesAByteOfTheTexturedVertices)
{
    StartWith();
    CSprite* s = Sprite_Get(kVecRepeat);
    // Alpha is limited to 0..1 and then cut, not rounded: 0.999 x 255 is 254.7 and gives 254.
    for (const auto& [alpha, byte] : {std::pair{1.5f, 255u}, std::pair{-0.2f, 0u}, std::pair{0.999f, 254u}}) {
        FreshBatch();
        s->DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, alpha);
        const std::vector<SVertexTextured> v = Batch<SVertexTextured>();
        // Two triangles for the filled rectangle; the fixture's bitmap square has no line, and
        // anti-aliasing is off.
        ASSERT_EQ(v.size(), 6u) << alpha;
        EXPECT_EQ(v[0].colour, byte << 24 | 0xFFFFFFu) << alpha;
    }
}

TEST_F(VectorSpriteTest, TilingStartsBeforeTheAreaAndCoversIt)
{
    StartWith({{"thin.kvs", VectorData_Build(SquareFrames({{{}}}, 0.5f, 11))}});
    CSprite* s = Sprite_Get(kVecSquare); // 10 px wide
    ASSERT_EQ(s->m_width, 10);
    FreshBatch();
    // The draw position 25 is moved back by whole tiles of 10 px to 15, 5 and then -5, the first
    // start that lies before the area. Columns at -5, 5, 15 and 25 then cover 0 to 30.
    s->DrawVectorTiled(0, 25, 7, 1, 1, true, false, 0, 0, 30, 0, 0xFFFFFF, 1);
    const std::vector<SVertexPlain> v = Batch<SVertexPlain>();
    // Four columns of 12 vertices each, the square's two triangles and its line's two. The first
    // vertex of each group is the top left corner of its square.
    ASSERT_EQ(v.size(), 4u * 12u);
    for (int column = 0; column < 4; column++) {
        EXPECT_FLOAT_EQ(v[size_t(column) * 12].x, -5.0f + 10.0f * float(column)) << column;
        EXPECT_FLOAT_EQ(v[size_t(column) * 12].y, 7.0f) << column; // the other axis stays
    }
    // A tile size of 0 (a sprite less than a pixel wide) or one that is not finite draws nothing.
    CSprite* thin = Sprite_Get(AddKvs("thin.kvs"));
    ASSERT_NE(thin, nullptr);
    ASSERT_EQ(thin->m_width, 0);
    // Closes the batch of the columns above, so that an open batch at the end can only come from
    // the two draws that follow.
    VertexBuilder_Flush();
    thin->DrawVectorTiled(0, 25, 7, 1, 1, true, false, 0, 0, 30, 30, 0xFFFFFF, 1);
    // The infinite scale makes the tile height infinite, so stepping by it could never cover the
    // area.
    s->DrawVectorTiled(0, 25, 7, 1, std::numeric_limits<float>::infinity(), true, true, 0, 0, 30, 30, 0xFFFFFF, 1);
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, -1);
}

// The frame number wraps into the frames both ways.
TEST_F(VectorSpriteTest, FramesWrapBothWays)
{
    StartWith();
    CSprite* s = Sprite_Get(kVecFrames);
    // With three frames, -1 is frame 2, 3 is frame 0 and -4 is again frame 2. The draws are 12 px
    // apart so that the 10 px squares do not overlap.
    s->DrawVector(-1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    s->DrawVector(3, 0, 0, 12, 0, 1, 1, 0, 0xFFFFFF, 1);
    s->DrawVector(-4, 0, 0, 24, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(Near(Pixel(2, 2), kBlue, 3)) << std::hex << Pixel(2, 2);
    EXPECT_TRUE(Near(Pixel(14, 2), kRed, 3)) << std::hex << Pixel(14, 2);
    EXPECT_TRUE(Near(Pixel(26, 2), kBlue, 3)) << std::hex << Pixel(26, 2);
}

TEST_F(VectorSpriteTest, ASubshapeWithTooManyVerticesIsSkipped)
{
    SVectorData d = SquareFrames({{{}}});
    SVectorSubshape huge = VectorSubshape_Rect(0, 0, 1, 1);
    // 65537 vertices of two floats each, one more than 65536. The triangles still use vertices 0
    // to 3, so the data passes the load checks and the limit is met only when drawing.
    huge.fillVertices.resize(65537 * 2, 0.0f);
    // The offsets and edges were made for the rectangle's four corners and would no longer match
    // the longer vertex list.
    huge.fillFringeOffsets.clear();
    huge.fillFringeEdges.clear();
    auto& subshapes = d.items[0].groups[0].subshapes;
    // The huge subshape goes first, so the normal one is drawn only if the loop skips over the bad
    // one instead of stopping at it.
    subshapes.insert(subshapes.begin(), huge);
    StartWith({{"huge.kvs", VectorData_Build(d)}});
    CSprite* s = Sprite_Get(AddKvs("huge.kvs"));
    ASSERT_NE(s, nullptr);
    CCaptureConsole debug(g_DebugConsole);
    FreshBatch();
    s->DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_NE(debug.m_text.find("SWF subshape has too many verts!!\n"), std::string::npos) << debug.m_text;
    EXPECT_EQ(Batch<SVertexPlain>().size(), 12u); // the square and its line still draw
}

TEST_F(VectorSpriteTest, StatesComeBackAfterMasksAndBitmapFills)
{
    StartWith();
    RenderStateManager& r = g_RenderStateManager;
    // The states are given values of the test's own, so a draw that puts back fixed values instead
    // of the ones it found fails below. The two address modes differ from each other, so mixing
    // them up shows too.
    r.SetRenderState(kRsStencilRef, 7);
    r.SetRenderState(kRsStencilFunc, 4);
    r.SetRenderState(kRsStencilPass, 2);
    r.SetRenderState(kRsColourWriteEnable, 7);
    r.SetSamplerState(0, kSsAddressU, 1);
    r.SetSamplerState(0, kSsAddressV, 0);
    // These two are not set here, only remembered, and are compared with what they were before the
    // draws.
    const uint32_t depthWrite = r.GetRenderState(kRsZWriteEnable), enable = r.GetRenderState(kRsStencilEnable);
    // Both mask sprites and both bitmap fills are drawn before the first check, so a state left
    // changed by the last of them shows directly.
    for (const int sprite : {kVecMask, kVecNested, kVecRepeat, kVecClamp})
        Sprite_Get(sprite)->DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(r.GetRenderState(kRsStencilRef), 7u);
    EXPECT_EQ(r.GetRenderState(kRsStencilFunc), 4u);
    EXPECT_EQ(r.GetRenderState(kRsStencilPass), 2u);
    EXPECT_EQ(r.GetRenderState(kRsColourWriteEnable), 7u);
    EXPECT_EQ(r.GetRenderState(kRsZWriteEnable), depthWrite);
    EXPECT_EQ(r.GetRenderState(kRsStencilEnable), enable);
    EXPECT_EQ(r.GetSamplerState(0, kSsAddressU), 1u);
    EXPECT_EQ(r.GetSamplerState(0, kSsAddressV), 0u);
    // The manager is global, so the odd values must not reach the next test.
    r.SetDefaults();
}

// Game code draws and prints draw_getpixel: the square, frames wrapped both ways, one mask,
// nested masks and a rectangle after them.
TEST_F(VectorSpriteTest, DrawnPixels)
{
    struct SProbe
    {
        const char* what;
        int x, y;
        uint32_t want;
    };
    // The square drawn at (20, 20) covers 20 to 30 px and its line is the one row below, y 30. For
    // the wrapped frames, 5 leaves 2 after division by 3, which is blue, and 3 leaves 0, red.
    const SProbe probes[] = {
        {"square inside", 25, 25, 0xFF0000FFu},
        {"square's line", 25, 30, 0xFFFF0000u},
        {"left of the square", 18, 25, 0xFF000000u},
        {"frame 5 is frame 2", 2, 2, 0xFFFF0000u},
        {"frame 3 is frame 0", 14, 2, 0xFF0000FFu},
    };
    std::string code;
    code += CallCode("draw_sprite", {kVecSquare, 0, 20, 20});
    code += CallCode("draw_sprite", {kVecFrames, 5, 0, 0});
    code += CallCode("draw_sprite", {kVecFrames, 3, 12, 0});
    for (const SProbe& p : probes)
        code += PrintPixel(p.x, p.y);
    // StartWith is not used, because the drawing code has to be in the game before it starts.
    TestGame game = SmallGame();
    AddVectorSprites(game);
    game.GlobalInit(code);
    // The global init code runs inside Start, so the capture must already exist or the printed
    // numbers are lost.
    CCaptureConsole output(g_OutputConsole);
    Start(game);
    const std::vector<uint32_t> got = PrintedNumbers(output.m_lines);
    // Must stop the test on a wrong count, since the loop below pairs numbers and probes by
    // position.
    ASSERT_EQ(got.size(), std::size(probes)) << output.m_text;
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_TRUE(Near(got[i] | 0xFF000000u, probes[i].want, 3))
            << probes[i].what << ": " << std::hex << got[i];
}

TEST_F(VectorSpriteTest, MasksClipTheObjectsUpToTheirDepth)
{
    struct SProbe
    {
        const char* what;
        int x, y;
        uint32_t want;
    };
    StartWith();
    const auto expect = [](const char* sprite, std::initializer_list<SProbe> probes) {
        for (const SProbe& p : probes)
            EXPECT_TRUE(Near(Pixel(p.x, p.y), p.want, 3))
                << sprite << ", " << p.what << ": " << std::hex << Pixel(p.x, p.y);
    };
    // Masks must clip alike with and without anti-aliasing. The probe at x 9 is the sharp one: it
    // is 1 px outside the mask's edge at 10, where a fringe drawn into the mask would let depth 3
    // through.
    for (const bool antiAlias : {false, true}) {
        g_SwfAntiAlias = antiAlias;
        const char* sprite = antiAlias ? "mask, anti-aliased" : "mask";
        GR_D3D_Clear(kBlack, 1.0f, 3);
        Do("draw_sprite", {N(kVecMask), N(0), N(0), N(0)});
        // Depth 3 covers x 0 to 15 and depth 4 x 15 to 30, both taller than the mask, so only the
        // mask can make the outside probes black. Depth 6 is above the clip depth 5 and shows
        // whole. The mask's own white must not appear.
        expect(sprite, {{"depth 3 inside the mask", 12, 15, kGreen},
                        {"depth 4 inside the mask", 18, 15, kBlue},
                        {"depth 3 outside", 5, 15, kBlack},
                        {"depth 3 just outside", 9, 15, kBlack},
                        {"depth 4 outside", 25, 15, kBlack},
                        {"depth 4 below", 18, 22, kBlack},
                        {"depth 6 whole", 41, 1, kYellow},
                        {"depth 6 whole", 48, 8, kYellow},
                        {"the mask itself", 14, 12, kGreen}});
        // The stencil is back where it began: a later rectangle is not clipped.
        Do("draw_set_colour", {N(0xFFFFFF)});
        // The point (5, 35) is outside the mask, so a stencil test left on would drop the
        // rectangle there.
        Do("draw_rectangle", {N(0), N(30), N(30), N(40), N(0)});
        expect(sprite, {{"a rectangle afterwards", 5, 35, kWhite}});
    }
    GR_D3D_Clear(kBlack, 1.0f, 3);
    Do("draw_sprite", {N(kVecNested), N(0), N(0), N(0)});
    // The green square covers 0 to 30 px both ways, so (5, 5) and (25, 25) are black only because
    // one of the two masks is missing there. The masks overlap from 10 to 20.
    expect("nested", {{"under both masks", 15, 15, kGreen},
                      {"under the first only", 5, 5, kBlack},
                      {"under the second only", 25, 25, kBlack},
                      {"under neither", 35, 5, kBlack}});
}

TEST_F(VectorSpriteTest, BitmapFillsRepeatOrClamp)
{
    StartWith();
    // Without interpolation each texel is a flat block of 10 x 10 px, so the colours can be
    // compared exactly.
    GR_D3D_SetTextureInterpolation(false);
    struct SProbe
    {
        int x, y;
        uint32_t repeat, clamp;
    };
    // Pixel 25 falls on texel 2 of a two-texel image. Repeating wraps it to texel 0 and clamping
    // holds it at texel 1, so (25, 5) is red or green and (25, 25) red or white. Pixel 35 is texel
    // 3, which ends at texel 1 both ways.
    const SProbe probes[] = {
        {5, 5, kRed, kRed}, {15, 5, kGreen, kGreen}, {5, 15, kBlue, kBlue},
        {25, 5, kRed, kGreen}, {25, 25, kRed, kWhite}, {35, 15, kWhite, kWhite}, {5, 35, kBlue, kBlue},
    };
    for (const int sprite : {kVecRepeat, kVecClamp}) {
        GR_D3D_Clear(kBlack, 1.0f, 3);
        Do("draw_sprite", {N(sprite), N(0), N(0), N(0)});
        for (const SProbe& p : probes) {
            const uint32_t want = sprite == kVecRepeat ? p.repeat : p.clamp;
            EXPECT_EQ(Pixel(p.x, p.y), want) << (sprite == kVecRepeat ? "repeat" : "clamp") << " at (" << p.x
                                             << ", " << p.y << ")";
        }
    }
}

// A linear gradient whose matrix spreads the gradient square over 40 px runs from its first
// stop on the left to its last on the right.
TEST_F(VectorSpriteTest, GradientFillsSpanTheirMatrix)
{
    // 40 px are 800 shape units, so the factor is 40.96. With the offset of -16384, x = 0 maps to
    // -16384 and x = 800 to +16384, the two ends of the gradient square.
    const float spread = 32768.0f / (40 * kUnits);
    SVectorData d = BitmapSquare(0);
    // Only the fill of the 40 x 40 px rectangle is replaced; the bitmap stays as item 0 but
    // nothing draws it.
    d.items[1].groups[0].fills = {
        {.type = 2, .kind = 0, .matrix = {spread, 0, -16384, 0, spread, -16384, 0, 0, 1}, .stops = {{0, kRed}, {255, kBlue}}}};
    StartWith({{"gradient.kvs", VectorData_Build(d)}});
    GR_D3D_SetTextureInterpolation(false);
    Sprite_Get(AddKvs("gradient.kvs"))->DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    for (const int x : {1, 10, 20, 30, 38}) {
        // 128 is half a pixel times 256, since the colour is taken at the pixel's centre. At x =
        // 20 this gives 5248 / 40 = 131 for blue and 124 for red; the tolerance of 8 allows for
        // the choice of texel.
        const int blue = (x * 256 + 128) / 40; // texel x * 256 / 40 px, about
        const uint32_t want = 0xFF000000u | uint32_t(std::min(blue, 255)) << 16 | uint32_t(255 - std::min(blue, 255));
        EXPECT_TRUE(Near(Pixel(x, 20), want, 8)) << "x " << x << ": " << std::hex << Pixel(x, 20);
    }
}

// A sprite font of a vector sprite measures each glyph by its frame's bounds.
TEST_F(VectorSpriteTest, SpriteFontsOfVectorSpritesUseFrameBounds)
{
    TestGame game = SmallGame();
    game.Texture({.width = 4, .height = 4, .image = Image_EncodePNG(std::vector<uint8_t>(64, 255), 4, 4)});
    game.PageEntry({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
    SVectorData d = SquareFrames({{{}}, {{}}});
    // The frames get different bounds, 2 to 9 px and -1 to 5 px, both unlike the sprite's own, so
    // glyphs measured by the whole sprite would come out wrong.
    d.frames[0].bounds = {2 * kUnits, 9 * kUnits, 0, 10 * kUnits};
    d.frames[1].bounds = {-1 * kUnits, 5 * kUnits, 0, 10 * kUnits};
    game.Sprite({.name = "vec_glyphs", .layoutVersion = 1, .type = 1, .vectorVersion = 8, .vectorEntries = {0},
                 .vector = d});
    Start(game);
    const CSprite* s = Sprite_Get(0);
    // The sprite has one page entry but two vector frames. Looking up frame 1 in m_frames would be
    // out of range, so the bounds must come from the vector data.
    ASSERT_EQ(s->m_frames.size(), 1u);
    const SFrameBounds b = s->GetFrameBounds(1);
    // The bounds are stored in shape units and returned in pixels: -20 / 20 is -1.
    EXPECT_FLOAT_EQ(b.left, -1.0f);
    EXPECT_FLOAT_EQ(b.right, 5.0f);
    CFontVX font(0, "ab", true, 1);
    ASSERT_TRUE(font.m_valid);
    std::vector<std::array<int, 3>> glyphs; // char, shift, offset
    for (const FontGlyph* g : font.m_glyphs)
        glyphs.push_back({g->ch, g->shift, g->offset});
    // A glyph's shift is its frame's width plus the separation of 1, and its offset is minus the
    // left edge. For 'a' that is 9 - 2 + 1 = 8 and -2, for 'b' 5 + 1 + 1 = 7 and 1.
    EXPECT_EQ(glyphs, (std::vector<std::array<int, 3>>{{' ', 8, 0}, {'a', 8, -2}, {'b', 7, 1}}));
}

// Loads built game data directly in this process, without starting a game or drawing, so a refusal
// can be read as a return value and a log text. TearDown frees what was loaded even when an ASSERT
// ends the test early.
class VectorSpriteChunkTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        Sprite_FreeAll();
        TestGame_Free();
    }
};

TEST_F(VectorSpriteChunkTest, SprtBlocksReadTheirEntriesAndRefuseBadData)
{
    TestGame game;
    game.PageEntry({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
    // Entry 0 is the page entry added above, and -1 stands for no entry, which must become a null
    // frame and not fail the load.
    game.Sprite({.name = "v8", .xOrigin = 3, .layoutVersion = 1, .type = 1, .vectorVersion = 8,
                 .vectorEntries = {0, -1}, .vector = SquareFrames({{{}}})});
    std::vector<uint8_t> bytes = game.Build();
    std::string log;
    ASSERT_TRUE(TestGame_Load(bytes, &log)) << log;
    const CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->m_fromDataFile);
    EXPECT_EQ(s->m_frames.size(), 2u);
    EXPECT_EQ(s->m_frames[1], nullptr);
    // The frame count comes from the vector data, which has one frame, and not from the two page
    // entries.
    EXPECT_EQ(s->m_numFrames, 1);
    EXPECT_EQ(s->m_xOrigin, 3);
    // The root of 7 x 7 + 11 x 11 is about 13.04, cut to 13.
    EXPECT_EQ(s->m_radius, 13); // to the box's corner (10, 11) from (3, 0)
    // The second half loads another game, so the first one is freed here and not left to TearDown.
    Sprite_FreeAll();
    TestGame_Free();

    SVectorData bad = SquareFrames({{{}}});
    // The square has only vertices 0 to 3, so 40 makes the block malformed while its sizes stay
    // right.
    bad.items[0].groups[0].subshapes[0].fillTriangles[0] = 40;
    TestGame broken;
    broken.Sprite({.name = "bad", .layoutVersion = 1, .type = 1, .vector = bad});
    bytes = broken.Build();
    EXPECT_FALSE(TestGame_Load(bytes, &log));
    EXPECT_NE(log.find("Malformed SPRT chunk: sprite 0: vector data is malformed"), std::string::npos) << log;
}

// Runs the player as a separate process and judges it by its exit code and its output. It shares
// nothing with the drawing fixture except the colour comparison.
class VectorSpritePlayerTest : public PlayerRunTest
{
  protected:
    // Near is not public in DrawTest, so this derived type opens it to the function below. It is
    // used only for that name and no object of it is made.
    struct SPixels : DrawTest
    {
        using DrawTest::Near;
    };
    static bool Near(uint32_t got, uint32_t want, int tolerance) { return SPixels::Near(got, want, tolerance); }
};

TEST_F(VectorSpritePlayerTest, AMalformedVectorBlockEndsTheLoadWithExitOne)
{
    SVectorData bad = SquareFrames({{{}}});
    // Only the count word lies; the frame itself is still written, so the load must refuse the
    // negative number and not run out of data.
    bad.frameCountWord = -3;
    // The init code would print 999999. The number missing from the output shows that the load
    // ended before game code ran.
    const std::string path = TestGame()
                                 .Sprite({.name = "bad", .layoutVersion = 1, .type = 1, .vector = bad})
                                 .GlobalInit(Say(999999))
                                 .Write(Path("vector.win"));
    const SRun run = Run("-headless -game " + path);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Malformed SPRT chunk: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("999999"), std::string::npos) << run.output;
}

// The room renderer draws an instance's vector sprite into the application surface, whose
// stencil the masks use; the GUI pass reads the finished frame.
TEST_F(VectorSpritePlayerTest, RoomsDrawVectorSpritesWithTheirMasks)
{
    std::string probe;
    // The points lie in depth 3 inside the mask, depth 4 inside it, depth 3 outside it, the
    // unclipped depth 6, and a spot right of and below every object, which gives the background.
    const int points[][2] = {{12, 15}, {18, 15}, {5, 15}, {45, 5}, {60, 40}};
    // Each step reads a pixel and keeps the result as the argument of the message call. popz then
    // drops that call's own result, so the stack is level before the next point.
    for (const auto& p : points)
        probe += Call("draw_getpixel", {p[0], p[1]}, true) + "call.i show_debug_message 1\npopz.v\n";
    TestGame game = DrawTest::SmallGame();
    AddVectorSprites(game);
    // o_vec has no code, so its sprite is drawn by the default drawing. The probe reads the pixels
    // in a later draw event and then ends the game, so the numbers are printed only once.
    game.Object("o_vec", {}, {.sprite = kVecMask})
        .Object("o_probe", {SEventCode(EEvent::Draw, 75, probe + Call("game_end", {0}))})
        .Room("r0", {{"o_vec", 0, 0}, {"o_probe", 0, 0}}, {.width = 64, .height = 48});
    const SRun run = Run("-game " + game.Write(Path("room.win")));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> lines;
    // Each line keeps its newline. Text after the last newline is left out.
    for (size_t at = 0, end; (end = run.output.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.output.substr(at, end - at + 1));
    const std::vector<uint32_t> got = PrintedNumbers(lines);
    ASSERT_EQ(got.size(), std::size(points)) << run.output;
    // The room's background colour is not fixed here, so the clipped point is compared with the
    // empty spot in the same frame.
    const uint32_t background = got[4];
    // The printed pixels carry no alpha byte, so it is taken off the wanted colours as well.
    EXPECT_TRUE(Near(got[0], kGreen & 0xFFFFFF, 3)) << std::hex << got[0];
    EXPECT_TRUE(Near(got[1], kBlue & 0xFFFFFF, 3)) << std::hex << got[1];
    EXPECT_EQ(got[2], background) << std::hex << got[2];
    EXPECT_TRUE(Near(got[3], kYellow & 0xFFFFFF, 3)) << std::hex << got[3];
}

} // namespace
