// The tile and tilemap built-ins called as the interpreter calls them: tile words taken
// apart and put together, cells by index and by pixel, the masks, resizing, tilemaps made
// and destroyed by scripts, the animation frame, and the messages of misuse.
#include "layer_fixture.h"

#include "room/tilemap_builtins.h"

#include <cmath>

namespace {

// Runs the tile, tilemap and layer_tilemap built-ins on a small running game and checks their
// answers, the stored cells, the console and the error texts. RunGame starts the game and keeps
// the id of the tilemap on "Map" in m_map, which Cells and most calls use, so each test calls it
// first. The calls change that one map as they go, so later expectations in a test depend on the
// earlier calls. The global mask lives outside the game and is put back after each test.
class TilemapBuiltinsTest : public LayerGameTest
{
  protected:
    void TearDown() override
    {
        // One test narrows this global to 2. Left that way, it would change the index check of
        // tests that run later in the same process.
        g_TilemapGlobalMask = 0x7FFFFFFF;
        LayerGameTest::TearDown();
    }

    // r0: tilemap layer "Map" at offset (100, 50): 3 x 2 cells of the 16 x 16 tileset 0
    // (5 tiles, 4 frames per tile, 250000 microseconds a frame); an empty layer "Other".
    void RunGame()
    {
        TestGame game;
        // One id for each frame of each tile: 5 tiles x 4 frames = 20.
        std::vector<uint32_t> ids(20, 1);
        game.Background({.name = "ts",
                         .tileWidth = 16,
                         .tileHeight = 16,
                         .columns = 4,
                         .framesPerTile = 4,
                         .tileCount = 5,
                         .frameTime = 250000,
                         .tileIds = ids});
        SRoomLayer map{"Map", 10, ELayerType::Tilemap};
        map.x = 100;
        map.y = 50;
        map.tileset = 0;
        map.mapWidth = 3;
        map.mapHeight = 2;
        // Cells go row by row: 1, 2, 3 on top, then 4, 0x80000001, 0. The word with its top bit
        // set shows whether reads are unsigned.
        map.cells = {1, 2, 3, 4, 0x80000001, 0};
        game.Room("r0", {}, {.speed = 60, .layers = {map, {"Other", 20}}});
        Run(game);
        m_map = Real("layer_tilemap_get_id", {S("Map")});
        ASSERT_GE(m_map, 0);
    }
    // The text piles up until ClearOutput, so an exact comparison also proves that the calls
    // before it printed nothing else.
    std::string Console() const { return m_game->m_debug.m_text; }
    // Reads the map through the built-ins, row by row, at its current size. The length therefore
    // follows a resize: 3 x 2 gives six values, 1 x 1 gives one.
    std::vector<double> Cells()
    {
        std::vector<double> cells;
        const int w = int(Real("tilemap_get_width", {N(m_map)})), h = int(Real("tilemap_get_height", {N(m_map)}));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                cells.push_back(Real("tilemap_get", {N(m_map), N(x), N(y)}));
        return cells;
    }

    // Script ids travel as reals, hence the double; -1 is also what a failed lookup answers.
    double m_map = -1;
};

TEST_F(TilemapBuiltinsTest, TileWordsArePutTogetherAndTakenApart)
{
    RunGame();
    // The rows rest on this layout: the tile index in the low 19 bits, mirror at bit 28
    // (268435456), flip at bit 29 (536870912) and rotate at bit 30 (1073741824). So 268435461 is
    // tile 5 mirrored, and 524288, which is bit 19 alone, has index 0 and counts as empty.
    struct SCase
    {
        const char* name;
        std::vector<double> args;
        // Setters answer signed: 0x80000000 with the rotate bit added is 0xC0000000, or
        // -1073741824. A switch of 0.5 is off and 0.6 is on. Setting index 600000 gives 600000
        // back although it is above 524287, so the setter does not cut it to 19 bits.
        double want;
    } cases[] = {
        {"tile_set_mirror", {0, 1}, 268435456},
        {"tile_set_mirror", {268435461, 0.5}, 5},
        {"tile_set_flip", {5, 0.6}, 536870917},
        {"tile_set_rotate", {-2147483648.0, 1}, -1073741824},
        {"tile_set_index", {268435461, 3}, 268435459},
        {"tile_set_index", {0, 600000}, 600000},
        {"tile_set_empty", {805306373}, 805306368},
        {"tile_get_index", {524288}, 0},
        {"tile_get_index", {268435461}, 5},
        {"tile_get_empty", {524288}, 1},
        {"tile_get_empty", {268435461}, 0},
        {"tile_get_flip", {536870912}, 1},
        {"tile_get_mirror", {536870912}, 0},
        {"tile_get_rotate", {1073741824}, 1},
    };
    for (const SCase& c : cases) {
        // Rows hold one or two arguments, and the count must match the built-in, so the list is
        // built from the row.
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        EXPECT_EQ(Real(c.name, args), c.want) << c.name << "(" << c.args[0] << ")";
    }
    // The two getters report under a name starting with tilemap_tile_, the setter under its own
    // name.
    EXPECT_EQ(Error("tile_get_empty", {N(1), N(2)}), "tilemap_tile_get_empty() - wrong number of arguments");
    EXPECT_EQ(Error("tile_get_rotate", {}), "tilemap_tile_get_rotate() - wrong number of arguments");
    EXPECT_EQ(Error("tile_set_flip", {N(1)}), "tile_set_flip() - wrong number of arguments");
}

TEST_F(TilemapBuiltinsTest, CellsByIndexAndTheMasks)
{
    RunGame();
    EXPECT_EQ(Cells(), (std::vector<double>{1, 2, 3, 4, 2147483649.0, 0}));
    // Columns run from 0 to 2, so 3 is the first one outside.
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(3), N(0)}), -1);
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(0), N(-1)}), -1);
    EXPECT_EQ(Console(), "") << "an outside cell says nothing";

    // The index check applies both masks; the stored word is the whole word.
    EXPECT_EQ(Real("tilemap_set", {N(m_map), N(5), N(0), N(0)}), 0);
    // The tileset has 5 tiles, so 4 is the highest index accepted and 5 is refused.
    EXPECT_EQ(Console(), "tilemap_set() - tile index outside tile set size\n");
    // Index 4 would be valid, so the refusal comes from column 7 alone.
    EXPECT_EQ(Real("tilemap_set", {N(m_map), N(4), N(7), N(0)}), 0) << "outside: refused silently";
    // With this mask the word 5 is checked as 5 & 3 = 1, which is inside the tileset, yet the cell
    // then holds 5.
    Real("tilemap_set_mask", {N(m_map), N(3)});
    EXPECT_EQ(Real("tilemap_get_mask", {N(m_map)}), 3);
    EXPECT_EQ(Real("tilemap_set", {N(m_map), N(5), N(0), N(0)}), 1);
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(0), N(0)}), 5);
    // Widens the map's own mask again, so that the next write depends on the global mask only.
    Real("tilemap_set_mask", {N(m_map), N(0x7FFFFFFF)});
    EXPECT_EQ(Real("tilemap_get_global_mask"), 2147483647);
    Real("tilemap_set_global_mask", {N(2)});
    EXPECT_EQ(Real("tilemap_get_global_mask"), 2);
    EXPECT_EQ(Real("tilemap_set", {N(m_map), N(0x10000007), N(1), N(0)}), 1) << "7 & 2 is inside";
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(1), N(0)}), double(0x10000007));

    // -1 is stored as the word 0xFFFFFFFF and reads back unsigned as 4294967295 in all six cells.
    Real("tilemap_clear", {N(m_map), N(-1)});
    EXPECT_EQ(Cells(), std::vector<double>(6, 4294967295.0));
    // This count error ends in a line break, unlike those of the tile_set and tile_get built-ins.
    EXPECT_EQ(Error("tilemap_set", {N(m_map)}), "tilemap_set() - wrong number of arguments\n");
}

TEST_F(TilemapBuiltinsTest, CellsByPixel)
{
    RunGame();
    // The map covers x 100 .. 148 and y 50 .. 82: the left and top edges are inside, the
    // right and bottom edges outside.
    struct SCase
    {
        // The cell is the pixel less the map's corner, divided by 16 and rounded down. For x
        // 131.999 that is 31.999 / 16, column 1; for (116, 66) it is exactly 1 and 1, the cell
        // holding 0x80000001.
        float x, y;
        // The word tells outside from empty: (147.9, 81.9) hits the last cell, which holds 0,
        // while a pixel off the map gives -1 for all three.
        double word, column, row;
    } cases[] = {
        {99.0f, 50.0f, -1, -1, -1},          {100.0f, 50.0f, 1, 0, 0},   {131.999f, 50.0f, 2, 1, 0},
        {147.9f, 81.9f, 0, 2, 1},            {148.0f, 60.0f, -1, -1, -1}, {120.0f, 82.0f, -1, -1, -1},
        {116.0f, 66.0f, 2147483649.0, 1, 1},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Real("tilemap_get_at_pixel", {N(m_map), N(c.x), N(c.y)}), c.word) << c.x << "," << c.y;
        EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {N(m_map), N(c.x), N(c.y)}), c.column) << c.x;
        EXPECT_EQ(Real("tilemap_get_cell_y_at_pixel", {N(m_map), N(c.x), N(c.y)}), c.row) << c.y;
    }
    // The word comes before the pixel here. (140, 70) lies 40 and 20 pixels into the map, which is
    // column 2, row 1.
    EXPECT_EQ(Real("tilemap_set_at_pixel", {N(m_map), N(3), N(140), N(70)}), 1);
    EXPECT_EQ(Real("tilemap_get", {N(m_map), N(2), N(1)}), 3);
    EXPECT_EQ(Real("tilemap_set_at_pixel", {N(m_map), N(9), N(140), N(70)}), 0);
    // The whole text is this one message, so the reads outside the map above printed nothing.
    EXPECT_EQ(Console(), "tilemap_set_at_pixel() - tile index outside tile set count\n");

    // The map follows its layer's offset and its own position.
    Real("layer_x", {S("Map"), N(0)});
    Real("tilemap_x", {N(m_map), N(10)});
    EXPECT_EQ(Real("tilemap_get_x", {N(m_map)}), 10);
    // With the layer at 0 and the map at 10, pixel 26 is 16 pixels into the map, the first pixel
    // of column 1.
    EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {N(m_map), N(26), N(50)}), 1);

    // The game has tileset 0 only. The setter stores 3 all the same, and the built-ins that need
    // the tile size then raise errors.
    Real("tilemap_tileset", {N(m_map), N(3)});
    EXPECT_EQ(Real("tilemap_get_tileset", {N(m_map)}), 3);
    EXPECT_EQ(Error("tilemap_get_at_pixel", {N(m_map), N(0), N(0)}),
              "tilemap_get_at_pixel() - could not find tileset for this map");
    EXPECT_EQ(Error("tilemap_get_cell_y_at_pixel", {N(m_map), N(0), N(0)}),
              "tilemap_get_cell_y_at_pixel() - could not find tileset for this map");
    EXPECT_EQ(Error("tilemap_get_tile_height", {N(m_map)}),
              "tilemap_get_tile_height() - could not find tileset for this map");
    EXPECT_EQ(Real("tilemap_set", {N(m_map), N(9), N(0), N(0)}), 1) << "no tileset: stored unchecked";
}

TEST_F(TilemapBuiltinsTest, ResizingKeepsTheSharedCells)
{
    RunGame();
    EXPECT_EQ(Real("tilemap_get_tile_width", {N(m_map)}), 16);
    // Narrowing to 2 drops the third column and leaves rows 1, 2 and 4, 0x80000001; growing to 3
    // rows then adds a row of zeros. Cells keep their column and row, not their place in the flat
    // list.
    Real("tilemap_set_width", {N(m_map), N(2)});
    Real("tilemap_set_height", {N(m_map), N(3)});
    EXPECT_EQ(Cells(), (std::vector<double>{1, 2, 4, 2147483649.0, 0, 0}));
    // Sizes below 1 end up as 1, so after 0 and -5 only the top left cell remains.
    Real("tilemap_set_width", {N(m_map), N(0)});
    Real("tilemap_set_height", {N(m_map), N(-5)});
    EXPECT_EQ(Cells(), (std::vector<double>{1}));
}

TEST_F(TilemapBuiltinsTest, TilemapsMadeAndDestroyedByScripts)
{
    RunGame();
    // Arguments are layer, x, y, tileset, width and height.
    const double made = Real("layer_tilemap_create", {S("Other"), N(4), N(8), N(0), N(2), N(2)});
    // Also rules out -1, since m_map is at least 0.
    ASSERT_GT(made, m_map);
    EXPECT_EQ(Real("layer_tilemap_exists", {S("Other"), N(made)}), 1);
    EXPECT_EQ(Real("layer_tilemap_exists", {S("Map"), N(made)}), 0);
    EXPECT_EQ(Real("layer_tilemap_get_id", {S("Other")}), -1) << "a made tilemap has no name";
    EXPECT_EQ(Real("tilemap_get_y", {N(made)}), 8);
    EXPECT_EQ(Real("tilemap_get", {N(made), N(1), N(1)}), 0);

    // A width of 0 still makes an element, but one without cells. Writing a cell is then refused
    // with a console message, while reading or clearing raises an error.
    const double empty = Real("layer_tilemap_create", {S("Other"), N(0), N(0), N(0), N(0), N(3)});
    EXPECT_EQ(Real("tilemap_set", {N(empty), N(1), N(0), N(0)}), 0);
    EXPECT_EQ(Console(), "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    EXPECT_EQ(Error("tilemap_get", {N(empty), N(0), N(0)}), "tilemap_get() - tilemap element corrupted");
    EXPECT_EQ(Error("tilemap_clear", {N(empty), N(0)}), "tilemap_clear() - tilemap element corrupted");
    // A missing layer is an error here, whereas layer_tile_create only prints a message and
    // answers -1.
    EXPECT_EQ(Error("layer_tilemap_create", {S("Nowhere"), N(0), N(0), N(0), N(1), N(1)}),
              "layer_tilemap_create() - could not find specified layer in current room\n");

    Real("layer_tilemap_destroy", {N(made)});
    EXPECT_EQ(Real("layer_tilemap_exists", {S("Other"), N(made)}), 0);
    // Drops the message about the 0 by 0 map, so that the comparison below sees the two failed
    // lookups only.
    m_game->ClearOutput();
    EXPECT_EQ(Real("tilemap_get", {N(made), N(0), N(0)}), -1);
    EXPECT_EQ(Real("tilemap_get_frame", {N(made)}), -1);
    EXPECT_EQ(Console(), "tilemap_get() - couldn't find specified tilemap\n"
                         "tilemap_get_frame() - couldn't find specified tilemap\n");
    EXPECT_EQ(Real("layer_tilemap_exists", {S("Nowhere"), N(m_map)}), 0);
    // Searches instead of comparing, because the two messages checked above are still in the
    // console text.
    EXPECT_NE(Console().find("layer_tilemap_exists() - specified tilemap not found\n"), std::string::npos);
}

// 4 frames per tile at 250000 microseconds a frame and 60 frames a second: 1/15 a step,
// wrapping after 4.
TEST_F(TilemapBuiltinsTest, TheAnimationFrameAdvancesEachStepAndWraps)
{
    RunGame();
    EXPECT_EQ(Real("tilemap_get_frame", {N(m_map)}), 0);
    m_game->Frames(1);
    EXPECT_NEAR(Real("tilemap_get_frame", {N(m_map)}), 1.0 / 15, 1e-5);
    // Sixty steps of 1/15 make 4 frames, one full cycle: step 61 stands at 61/15 = 4.067, which
    // wraps to the same 1/15 as step 1. The tolerance is wider because rounding adds up over the
    // steps.
    m_game->Frames(60);
    EXPECT_NEAR(Real("tilemap_get_frame", {N(m_map)}), 1.0 / 15, 1e-3);
}

} // namespace
