// The legacy tile element built-ins in a running game: what a new tile holds, the setters and
// getters (the blend colour kept whole), layer_tile_exists with one and two arguments, the
// destruction of any element kind, and the misses and count errors.
#include "layer_fixture.h"

#include "../platform/capture_console.h"
#include "platform/console.h"

namespace {

// Runs the layer_tile_* built-ins by name inside a one-room game and compares their answers, the
// stored element and the console or error text with fixed values. Each test calls RunGame first,
// because Created, FirstElementOf and the layer lookups work on the room it starts. The three
// layers supply a sprite element, a tilemap element and an empty place for new tiles, so a test
// can tell a miss caused by the element's kind from one caused by its layer.
class TileElementTest : public LayerSpriteGameTest
{
  protected:
    // "Assets" holds a sprite element "Hero"; "Map" is a tilemap layer; "Instances" is empty.
    void RunGame()
    {
        TestGame game = FourFrameGame();
        // The "Map" layer below refers to its tileset by index 0, so the game needs this
        // background.
        game.Background({.name = "bg_tiles", .tileWidth = 16, .tileHeight = 16, .columns = 1, .tileCount = 1});
        game.Room("r0", {},
                  {.layers = {{.name = "Assets",
                               .depth = 50,
                               .type = ELayerType::Assets,
                               .sprites = {{.name = "Hero", .index = 0}}},
                              {.name = "Map", .depth = 40, .type = ELayerType::Tilemap, .tileset = 0, .mapWidth = 1,
                               .mapHeight = 1, .cells = {0}},
                              {.name = "Instances", .depth = 0}}});
        Run(game);
    }
    // Arguments after the layer are x, y and sprite, then left, top, width and height of the
    // region: sprite 0's square (0, 0) to (16, 16) placed at (10, 20). The answer is the new
    // element's id, or -1 when the layer is not found.
    static double Created()
    {
        return Real("layer_tile_create", {S("Instances"), N(10), N(20), N(0), N(0), N(0), N(16), N(16)});
    }
    static int32_t FirstElementOf(const char* layer)
    {
        // Takes the head of the element list unchecked, so the layer must exist and hold an
        // element; "Instances" holds none until Created has run.
        return Named(layer)->m_elements.m_pFirst->m_id;
    }
};

TEST_F(TileElementTest, ANewTileHoldsItsArgumentsAndDefaults)
{
    RunGame();
    const double id = Created();
    ASSERT_GE(id, 0);
    const struct
    {
        const char* getter;
        double value;
    } cases[] = {
        {"layer_tile_get_sprite", 0},    {"layer_tile_get_x", 10},         {"layer_tile_get_y", 20},
        {"layer_tile_get_xscale", 1},    {"layer_tile_get_yscale", 1},     {"layer_tile_get_blend", 4294967295.0},
        {"layer_tile_get_alpha", 1},     {"layer_tile_get_visible", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Real(c.getter, {N(id)}), c.value) << c.getter;
    EXPECT_EQ(Reals("layer_tile_get_region", {N(id)}), (std::vector<double>{0, 0, 16, 16}));
    // Looks past the getters at the element itself: creation alone must have given it the tile
    // type and set up its runtime data.
    const CLayerElementBase* element = Layer_FindElement(Room(), int32_t(id), nullptr);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_type, LAYER_ELEMENT_TILE);
    EXPECT_TRUE(element->m_runtimeDataInitialised);
}

TEST_F(TileElementTest, SettersStoreWhatTheGettersAnswer)
{
    RunGame();
    const double id = Created();
    // A row is setter, getter, value written, value expected back. Visible becomes a flag, so 0.3
    // reads as 1. For the blend, 4294967296 + 255 loses the bit above the low 32 and reads 255,
    // and -1 becomes 0xFFFFFFFF, read unsigned as 4294967295.
    ExpectSettersStore(id, {{"layer_tile_change", "layer_tile_get_sprite", 3, 3},
                            {"layer_tile_x", "layer_tile_get_x", -7.5, -7.5},
                            {"layer_tile_y", "layer_tile_get_y", 44, 44},
                            {"layer_tile_xscale", "layer_tile_get_xscale", 2, 2},
                            {"layer_tile_yscale", "layer_tile_get_yscale", 0.5, 0.5},
                            {"layer_tile_alpha", "layer_tile_get_alpha", 0.25, 0.25},
                            {"layer_tile_visible", "layer_tile_get_visible", 0.3, 1},
                            {"layer_tile_visible", "layer_tile_get_visible", 0, 0},
                            // Colours keep their low 32 bits whole, opaque white included.
                            {"layer_tile_blend", "layer_tile_get_blend", 16777215, 16777215},
                            {"layer_tile_blend", "layer_tile_get_blend", 4294967295.0, 4294967295.0},
                            {"layer_tile_blend", "layer_tile_get_blend", 4294967296.0 + 255, 255},
                            {"layer_tile_blend", "layer_tile_get_blend", -1, 4294967295.0}});
    // The setter answers -1 even though it stores, so only the read below proves the write. Four
    // different numbers would expose swapped fields.
    EXPECT_EQ(Real("layer_tile_region", {N(id), N(1), N(2), N(3), N(4)}), -1);
    EXPECT_EQ(Reals("layer_tile_get_region", {N(id)}), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(TileElementTest, ExistsAndDestroyTakeAnyElementKind)
{
    RunGame();
    const double tile = Created();
    const int32_t sprite = FirstElementOf("Assets");
    // One argument: any element of the room; two: a tile on that layer.
    EXPECT_EQ(Real("layer_tile_exists", {N(sprite)}), 1);
    // The sprite does lie on "Assets", so this 0 comes from its kind; two lines on, the tile gets
    // 0 on the same layer because it lies elsewhere.
    EXPECT_EQ(Real("layer_tile_exists", {S("Assets"), N(sprite)}), 0);
    EXPECT_EQ(Real("layer_tile_exists", {S("Instances"), N(tile)}), 1);
    EXPECT_EQ(Real("layer_tile_exists", {S("Assets"), N(tile)}), 0);
    EXPECT_EQ(Real("layer_tile_exists", {N(99999)}), 0);
    // A sprite element is no tile: its getters answer their defaults.
    EXPECT_EQ(Real("layer_tile_get_xscale", {N(sprite)}), 1);
    // The element shows sprite 0, so an answer of -1 proves the getter did not read the sprite
    // element's own index.
    EXPECT_EQ(Real("layer_tile_get_sprite", {N(sprite)}), -1);
    // A miss gives the single value -1000 instead of the four numbers of a region.
    EXPECT_EQ(Reals("layer_tile_get_region", {N(sprite)}), (std::vector<double>{-1000}));

    const int32_t map = FirstElementOf("Map");
    // Destroying answers -1 on success too, so the lookups after each call are what show that the
    // element is gone.
    EXPECT_EQ(Real("layer_tile_destroy", {N(map)}), -1);
    EXPECT_EQ(Layer_FindElement(Room(), map, nullptr), nullptr);
    EXPECT_EQ(Real("layer_tile_destroy", {N(tile)}), -1);
    EXPECT_EQ(Real("layer_tile_exists", {N(tile)}), 0);
}

TEST_F(TileElementTest, MissesAndCountErrors)
{
    RunGame();
    {
        // A missing layer is reported on the debug console with -1 as the answer; it raises no
        // error, unlike the wrong counts in the table below.
        CCaptureConsole debug(g_DebugConsole);
        EXPECT_EQ(Real("layer_tile_create", {S("Nowhere"), N(0), N(0), N(0), N(0), N(0), N(1), N(1)}), -1);
        EXPECT_EQ(debug.m_text, "layer_tile_create() - could not find specified layer in current room\n");
    }
    const struct
    {
        // The texts are compared exactly: the x setter and the visible getter put quotes round
        // their name, the other three do not.
        const char* name;
        int args;
        const char* message;
    } cases[] = {
        {"layer_tile_x", 1, "\"layer_tile_x\"() - wrong number of arguments"},
        {"layer_tile_get_visible", 2, "\"layer_tile_get_visible\"() - wrong number of arguments"},
        {"layer_tile_region", 2, "layer_tile_region() - wrong number of arguments"},
        {"layer_tile_create", 1, "layer_tile_create() - wrong number of arguments"},
        {"layer_tile_exists", 3, "layer_tile_exists() - takes one or two parameters"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Error(c.name, std::vector<RValue>(size_t(c.args), N(0))), c.message) << c.name;
}

} // namespace
