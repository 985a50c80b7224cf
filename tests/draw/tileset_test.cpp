// Tilemaps and tiles drawn with a tileset and read back from the frame: which corner of a
// tile lands where under mirror, flip and rotation, the masks, animation frames and the
// frame arithmetic of draw_tile, cells that write no vertex, culling to the view, trimmed
// tileset images, a tilemap layer drawn by the room, and the tileset built-ins.
#include "draw/tileset.h"

#include "draw/background.h"
#include "draw/draw_state.h"
#include "draw/room_draw.h"
#include "gamewriter/image_writer.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "sprite_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kCyan = 0xFFFFFF00u;
constexpr uint32_t kM = 0x10000000, kF = 0x20000000, kR = 0x40000000;

// Rows 0-7: four tiles of 8 x 8 in a row, twice: image cell 0 magenta (never drawn), cell 1
// red, green, blue and yellow quadrants, cell 2 white, cell 3 cyan. Rows 8-17: the same four
// cells with a magenta border of one pixel around each (40 x 10 pixels).
uint32_t CellColour(int cell, int cx, int cy)
{
    const uint32_t quad = cy < 4 ? (cx < 4 ? kRed : kGreen) : (cx < 4 ? kBlue : kYellow);
    const uint32_t colours[4] = {0xFFFF00FFu, quad, kWhite, kCyan};
    return colours[cell];
}

std::vector<uint8_t> TilesetPage()
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 18; y++) {
        for (int x = 0; x < 64; x++) {
            uint32_t c = 0xFFFF00FFu;
            if (y < 8) {
                c = CellColour((x % 32) / 8, x % 8, y);
            } else if (x < 40) {
                const int cx = x % 10 - 1, cy = y - 9;
                if (cx >= 0 && cx < 8 && cy >= 0 && cy < 8) c = CellColour(x / 10, cx, cy);
            }
            for (int i = 0; i < 4; i++)
                rgba.push_back(uint8_t(c >> (8 * i)));
        }
    }
    return Image_EncodePNG(rgba, 64, 18);
}

class TilesetDrawTest : public DrawTest
{
  protected:
    // Tileset 0 on the left half of the page, tileset 1 the same image trimmed (its
    // untrimmed frame is 8 pixels taller), tileset 2 without a page entry, tileset 3 the
    // bordered cells. Tiles: 0 -> cells {0, 3}, 1 -> {1, 2}, 2 -> {3, 0}. Room r0 has the
    // tilemap layer "Map" at (16, 0).
    void SetUp() override
    {
        TestGame game = SmallGame();
        game.Texture({.width = 64, .height = 18, .image = TilesetPage()});
        game.PageEntry({0, 0, 32, 8, 0, 0, 32, 8, 32, 8, 0});
        game.PageEntry({32, 0, 32, 8, 0, 0, 32, 8, 32, 16, 0});
        game.PageEntry({0, 8, 40, 10, 0, 0, 40, 10, 40, 10, 0});
        SBackground tileset{.name = "ts",
                            .pageEntry = 0,
                            .tileWidth = 8,
                            .tileHeight = 8,
                            .columns = 4,
                            .framesPerTile = 2,
                            .tileCount = 3,
                            .tileIds = {0, 3, 1, 2, 3, 0}};
        game.Background(tileset);
        tileset.name = "ts_trimmed";
        tileset.pageEntry = 1;
        game.Background(tileset);
        tileset.name = "ts_bare";
        tileset.pageEntry = -1;
        game.Background(tileset);
        tileset.name = "ts_border";
        tileset.pageEntry = 2;
        tileset.borderX = tileset.borderY = 1;
        game.Background(tileset);
        SRoomLayer map{"Map", 0, ELayerType::Tilemap};
        map.x = 16;
        map.tileset = 0;
        map.mapWidth = 3;
        map.mapHeight = 1;
        map.cells = {1 | kM, 2, 1 | kR};
        game.Room("r0", {}, {.width = kWidth, .height = kHeight, .layers = {map}});
        StartAndClear(game);
        Do("draw_set_colour", {N(0xFFFFFF)});
        GR_Draw_SetAlpha(1.0f);
        m_map = double(Map()->m_id);
    }
    void TearDown() override
    {
        g_TilemapGlobalMask = 0x7FFFFFFF;
        DrawTest::TearDown();
    }

    static CLayerTilemapElement* Map()
    {
        return static_cast<CLayerTilemapElement*>(
            Layer_FindByName(g_Run.currentRoom, "Map")->m_elements.m_pFirst);
    }
    static void Clear()
    {
        VertexBuilder_Flush();
        GR_D3D_Clear(kBlack, 1.0f, 3);
    }
    // The four quadrants of an 8 x 8 tile at (x, y): top-left, top-right, bottom-left,
    // bottom-right.
    static std::vector<uint32_t> Quadrants(int x, int y)
    {
        return {Pixel(x + 2, y + 2), Pixel(x + 5, y + 2), Pixel(x + 2, y + 5), Pixel(x + 5, y + 5)};
    }
    // Draws the map's single first cell holding `word` at (8, 8) through draw_tilemap.
    void DrawWord(uint32_t word)
    {
        Clear();
        Do("tilemap_set", {N(m_map), N(double(int32_t(word))), N(0), N(0)});
        Do("draw_tilemap", {N(m_map), N(8), N(8)});
    }

    double m_map = -1;
};

TEST_F(TilesetDrawTest, MirrorFlipAndRotationTurnTheTile)
{
    struct SCase
    {
        const char* what;
        uint32_t word;
        std::vector<uint32_t> quadrants;
    } cases[] = {
        {"plain", 1, {kRed, kGreen, kBlue, kYellow}},
        {"mirrored", 1 | kM, {kGreen, kRed, kYellow, kBlue}},
        {"flipped", 1 | kF, {kBlue, kYellow, kRed, kGreen}},
        {"turned clockwise", 1 | kR, {kBlue, kRed, kYellow, kGreen}},
        {"mirrored and flipped, then turned", 1 | kM | kF | kR, {kGreen, kYellow, kRed, kBlue}},
        {"unused bits 19-27 and 31", 1 | 0x0FF80000u | 0x80000000u, {kRed, kGreen, kBlue, kYellow}},
    };
    const std::pair<const char*, int> tilesets[] = {{"batched", 0}, {"trimmed", 1}, {"bordered", 3}};
    for (const auto& [tileset, index] : tilesets) {
        Do("tilemap_tileset", {N(m_map), N(index)});
        for (const SCase& c : cases) {
            DrawWord(c.word);
            EXPECT_EQ(Quadrants(8, 8), c.quadrants) << tileset << ": " << c.what;
        }
    }
}

TEST_F(TilesetDrawTest, MasksSwitchBitsOffWithoutChangingTheWords)
{
    struct SCase
    {
        const char* what;
        uint32_t global, element;
        uint32_t topLeft;
    } cases[] = {
        {"default masks", 0x7FFFFFFF, 0x7FFFFFFF, kGreen},
        {"global mask keeps the index only", 0x7FFFF, 0x7FFFFFFF, kRed},
        {"element mask keeps the index only", 0x7FFFFFFF, 0x7FFFF, kRed},
        {"an index masked to 0 draws nothing", 0x7FFFFFFF, 0x10000000, kBlack},
    };
    for (const SCase& c : cases) {
        g_TilemapGlobalMask = c.global;
        Map()->m_mask = c.element;
        DrawWord(1 | kM);
        EXPECT_EQ(Pixel(10, 10), c.topLeft) << c.what;
        EXPECT_EQ(Map()->m_pTiles[0], 1 | kM) << c.what;
    }
}

TEST_F(TilesetDrawTest, AnimationFramesPickTheirImageCells)
{
    struct SCase
    {
        float frame;
        uint32_t word, colour;
    } cases[] = {{0.0f, 1, kRed}, {1.9f, 1, kWhite}, {0.5f, 2, kCyan}, {1.0f, 2, kBlack}};
    for (const SCase& c : cases) {
        Map()->m_animationFrame = c.frame;
        DrawWord(c.word);
        EXPECT_EQ(Pixel(10, 10), c.colour) << "tile " << c.word << " frame " << c.frame;
    }
}

TEST_F(TilesetDrawTest, DrawTileFramesAndMisses)
{
    CCaptureConsole debug(g_DebugConsole);
    struct SCase
    {
        uint32_t word;
        int32_t frame;
        uint32_t colour;
    } cases[] = {
        {1, 0, kRed},
        {1, 5, kWhite},  // 5 % 2 = 1
        {1, -1, kCyan},  // entry 1 x 2 - 1: the last frame of tile 0
        {2, -3, kWhite}, // -3 % 2 = -1: entry 3, the last frame of tile 1
        {0, -1, kBlack}, // the empty tile
        {1 | kF, 0, kBlue},
    };
    for (const SCase& c : cases) {
        Clear();
        Do("draw_tile", {N(0), N(double(int32_t(c.word))), N(c.frame), N(8), N(8)});
        EXPECT_EQ(Pixel(10, 10), c.colour) << "tile " << c.word << " frame " << c.frame;
    }
    EXPECT_EQ(debug.m_text, "");
    Clear();
    Do("draw_tile", {N(0), N(3), N(0), N(8), N(8)});
    Do("draw_tile", {N(9), N(1), N(0), N(8), N(8)});
    EXPECT_EQ(Pixel(10, 10), kBlack);
    EXPECT_EQ(debug.m_text, "draw_tile() - tile index outside tile set count\n"
                            "draw_tile() - couldn't find specified tilemap\n");

    // draw_tile takes the draw colour and alpha.
    Clear();
    Do("draw_set_colour", {N(0x0000FF)});
    Do("draw_tile", {N(0), N(1), N(1), N(8), N(8)}); // white tinted red
    EXPECT_EQ(Pixel(10, 10), kRed);
}

TEST_F(TilesetDrawTest, EmptyCellsWriteNoVertexAndTheViewCullsTheRest)
{
    VertexBuilder_Flush();
    // Words 0 and tile 2 at frame 1 (image cell 0): nothing reserved at all.
    Map()->m_animationFrame = 1.0f;
    Map()->m_pTiles[0] = 0;
    Map()->m_pTiles[1] = 2;
    Map()->m_pTiles[2] = 0;
    Do("draw_tilemap", {N(m_map), N(0), N(0)});
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, -1);

    // A 1000 x 1000 map under the 64 x 48 view: 9 x 7 cells are visited (the end bound adds
    // one tile); the empty ones give their reserved vertices back.
    const double big = [&] {
        RValue r = Call("layer_tilemap_create", {TestGame_String("Map"), N(0), N(0), N(0), N(1000), N(1000)});
        const double id = r.real;
        RValue_Free(&r);
        return id;
    }();
    Do("tilemap_clear", {N(big), N(1)});
    Do("tilemap_set", {N(big), N(0), N(3), N(2)});
    Do("draw_tilemap", {N(big), N(0), N(0)});
    EXPECT_EQ(VertexBuilder_GetOpenBatch().count, (9 * 7 - 1) * 6);
    // At x = -0.5 the culling truncates to 0 but the first column is drawn at -0.5.
    VertexBuilder_Flush();
    Do("draw_tilemap", {N(big), N(-0.5), N(0)});
    const SVertexBuilderBatch batch = VertexBuilder_GetOpenBatch();
    ASSERT_EQ(batch.count, (9 * 7 - 1) * 6);
    EXPECT_EQ(static_cast<const SVertexTextured*>(batch.vertices)[0].x, -0.5f);
    VertexBuilder_Flush();
}

// The room draws its tilemap layer at the layer's offset, under the layer's depth.
TEST_F(TilesetDrawTest, TheRoomDrawsItsTilemapLayer)
{
    Clear();
    Room_DrawLayers({0, 0, float(kWidth), float(kHeight)});
    EXPECT_EQ(Quadrants(16, 0), (std::vector<uint32_t>{kGreen, kRed, kYellow, kBlue})) << "mirrored";
    EXPECT_EQ(Quadrants(24, 0), (std::vector<uint32_t>{kCyan, kCyan, kCyan, kCyan})) << "tile 2 at frame 0";
    EXPECT_EQ(Quadrants(32, 0), (std::vector<uint32_t>{kBlue, kRed, kYellow, kGreen})) << "turned";
    EXPECT_EQ(Pixel(12, 2), kBlack);
    EXPECT_EQ(Pixel(42, 2), kBlack);
}

TEST_F(TilesetDrawTest, TilesetBuiltins)
{
    std::vector<double> uvs;
    for (int tileset : {0, 1, 2}) {
        RValue r = Call("tileset_get_uvs", {N(tileset)});
        ASSERT_EQ(RValue_Kind(r), VALUE_ARRAY);
        for (int32_t i = 0; i < r.arr->m_length; ++i)
            uvs.push_back(RValue_ToReal(r.arr->Element(i)));
        RValue_Free(&r);
    }
    const double v8 = double(8.0f / 18.0f);
    EXPECT_EQ(uvs, (std::vector<double>{0, 0, 0.5, v8, 0, 0, 1, 1,    // the left half, top rows
                                        0.5, 0, 1, v8, 0, 0, 1, 0.5,  // untrimmed 32 x 16
                                        0, 0, 1, 1, 0, 0, 1, 1}));    // no page entry
    RValue texture = Call("tileset_get_texture", {N(0)});
    EXPECT_EQ(RValue_Kind(texture), VALUE_PTR);
    EXPECT_EQ(texture.ptr, static_cast<void*>(Background_Get(0)->m_pageEntry));
    RValue_Free(&texture);
    EXPECT_EQ(ErrorOf("tileset_get_uvs", {N(7)}), "Trying to get texture from non-existing background.");
    EXPECT_EQ(ErrorOf("tileset_get_texture", {N(-1)}), "Trying to get texture from non-existing background.");
}

} // namespace
