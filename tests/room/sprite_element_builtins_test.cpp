// The sprite element built-ins in a running game: what a new sprite element holds, the
// setters and getters, layer_sprite_index on an ordinary sprite, finding elements by name,
// and the silent misses.
#include "layer_fixture.h"

namespace {

// The tests create elements through the built-ins and read them back the same way, going to the
// layer functions only for what no built-in used here shows.
class SpriteElementTest : public LayerSpriteGameTest
{
  protected:
    // "Assets" holds, in record order, a sprite element "Hero" and a sprite element "Coin";
    // "Back" is a background layer (its element is named "Back").
    void RunGame()
    {
        TestGame game = FourFrameGame();
        // Only "Hero" has an x of its own, 5, which lets a test tell it from "Coin". "Instances"
        // starts without elements and receives the new ones.
        game.Room(
            "r0", {},
            {.layers = {{.name = "Back", .depth = 100, .type = ELayerType::Background, .sprite = 0},
                        {.name = "Assets",
                         .depth = 50,
                         .type = ELayerType::Assets,
                         .sprites = {{.name = "Hero", .index = 0, .x = 5}, {.name = "Coin", .index = 0}}},
                        {.name = "Instances", .depth = 0}}});
        Run(game);
    }
    // The sprite index is passed on as it is; tests also use indices that name no sprite.
    static double Created(double x = 0, double y = 0, double sprite = 0)
    {
        return Real("layer_sprite_create", {S("Instances"), N(x), N(y), N(sprite)});
    }
};

TEST_F(SpriteElementTest, ANewSpriteElementHoldsItsArgumentsAndDefaults)
{
    RunGame();
    const double id = Created(12.5, -4, 77);
    ASSERT_GE(id, 0);
    const struct
    {
        const char* getter;
        double value;
    } cases[] = {
        {"layer_sprite_get_sprite", 77},
        {"layer_sprite_get_index", 0},
        {"layer_sprite_get_speed", 1},
        {"layer_sprite_get_xscale", 1},
        {"layer_sprite_get_yscale", 1},
        {"layer_sprite_get_angle", 0},
        {"layer_sprite_get_blend", 4294967295.0},
        {"layer_sprite_get_alpha", 1},
        {"layer_sprite_get_x", 12.5},
        {"layer_sprite_get_y", -4},
    };
    // Sprite 77 comes back as given. The blend of 4294967295 is the 32-bit value with every bit
    // set, read as unsigned.
    for (const auto& c : cases)
        EXPECT_EQ(Real(c.getter, {N(id)}), c.value) << c.getter;
    EXPECT_EQ(Real("layer_sprite_exists", {S("Instances"), N(id)}), 1);
    EXPECT_EQ(Real("layer_sprite_exists", {S("Assets"), N(id)}), 0);
    const CLayerElementBase* element = Layer_FindElement(Room(), int32_t(id), nullptr);
    ASSERT_NE(element, nullptr);
    // No frame is run between the creation and this check, so the flag has to be set by the
    // creation itself.
    EXPECT_TRUE(element->m_runtimeDataInitialised);
}

TEST_F(SpriteElementTest, SettersStoreWhatTheGettersAnswer)
{
    RunGame();
    const double id = Created();
    // Each row holds a setter, its getter, the value given and the answer expected. Most values
    // come back unchanged: 400 degrees is not wrapped to 40, and an alpha of -1 is not raised to
    // 0. A blend of -1 is the exception, stored as unsigned 32 bits and read back as 4294967295.
    ExpectSettersStore(id, {{"layer_sprite_change", "layer_sprite_get_sprite", 9, 9},
                            {"layer_sprite_speed", "layer_sprite_get_speed", -2, -2},
                            {"layer_sprite_xscale", "layer_sprite_get_xscale", 1.5, 1.5},
                            {"layer_sprite_yscale", "layer_sprite_get_yscale", 0.25, 0.25},
                            {"layer_sprite_angle", "layer_sprite_get_angle", 400, 400},
                            {"layer_sprite_blend", "layer_sprite_get_blend", -1, 4294967295.0},
                            {"layer_sprite_blend", "layer_sprite_get_blend", 0xFF, 0xFF},
                            {"layer_sprite_alpha", "layer_sprite_get_alpha", -1, -1},
                            {"layer_sprite_x", "layer_sprite_get_x", 33, 33},
                            {"layer_sprite_y", "layer_sprite_get_y", 44.5, 44.5}});
}

// An ordinary sprite's element keeps the index as given; the result is 0.
TEST_F(SpriteElementTest, IndexOfAnOrdinarySpriteIsStoredUnwrapped)
{
    RunGame();
    const double id = Created();
    // The fraction and the negative value would not survive rounding or wrapping. The last value,
    // 2, is the one the check after the sprite change expects.
    for (const double index : {7.5, -1.0, 2.0}) {
        EXPECT_EQ(Real("layer_sprite_index", {N(id), N(index)}), 0);
        EXPECT_EQ(Real("layer_sprite_get_index", {N(id)}), index);
    }
    Real("layer_sprite_change", {N(id), N(42)});
    EXPECT_EQ(Real("layer_sprite_get_index", {N(id)}), 2) << "a sprite change keeps the frame";
}

TEST_F(SpriteElementTest, GetIdAnswersTheFirstElementOfThatNameOnlyWhenItIsASprite)
{
    RunGame();
    // The odd spelling shows that names match without regard to case.
    const double hero = Real("layer_sprite_get_id", {S("Assets"), S("hERO")});
    ASSERT_GE(hero, 0);
    // The x of 5 proves that this is "Hero" and not its neighbour.
    EXPECT_EQ(Real("layer_sprite_get_x", {N(hero)}), 5);
    EXPECT_EQ(Real("layer_sprite_get_id", {S("Assets"), S("nobody")}), -1);
    // Newer elements stand first: a sprite named "Back" comes before the room's background
    // of that name, and a newer background of that name hides it again.
    const double sprite = Real("layer_sprite_create", {S("Back"), N(0), N(0), N(0)});
    // The create call takes no name, so the element is named afterwards through the layer code.
    Layer_SetElementName(Layer_FindElement(Room(), int32_t(sprite), nullptr), "Back");
    EXPECT_EQ(Real("layer_sprite_get_id", {S("Back"), S("back")}), sprite);
    const double background = Real("layer_background_create", {S("Back"), N(0)});
    Layer_SetElementName(Layer_FindElement(Room(), int32_t(background), nullptr), "Back");
    // The search stops at the first element with the name and checks its kind only then, so the
    // answer is -1 although the sprite of that name is still on the layer.
    EXPECT_EQ(Real("layer_sprite_get_id", {S("Back"), S("back")}), -1);
}

TEST_F(SpriteElementTest, MissesLeaveTheInitialResultsSilently)
{
    RunGame();
    const double background = Real("layer_background_create", {S("Instances"), N(0)});
    // Two kinds of miss: an id that names nothing, and the id of a background, which exists but is
    // not a sprite.
    for (const double id : {9999.0, background}) {
        const struct
        {
            const char* getter;
            double value;
        } cases[] = {
            {"layer_sprite_get_sprite", -1}, {"layer_sprite_get_index", -1}, {"layer_sprite_get_speed", 0},
            {"layer_sprite_get_xscale", 1},  {"layer_sprite_get_yscale", 1}, {"layer_sprite_get_angle", 0},
            {"layer_sprite_get_blend", 0},   {"layer_sprite_get_alpha", 0},  {"layer_sprite_get_x", 0},
            {"layer_sprite_get_y", 0},
        };
        // The answers on a miss differ by getter: -1 for the sprite and the index, 1 for the
        // scales and 0 for the rest, so a scale of 1 does not prove that the element exists.
        for (const auto& c : cases)
            EXPECT_EQ(Real(c.getter, {N(id)}), c.value) << c.getter << " of " << id;
        // This setter answers 0 whether or not it found a sprite, while the x setter below answers
        // -1.
        EXPECT_EQ(Real("layer_sprite_index", {N(id), N(3)}), 0);
        EXPECT_EQ(Real("layer_sprite_x", {N(id), N(3)}), -1);
    }
    EXPECT_EQ(Real("layer_background_get_xscale", {N(background)}), 1) << "the background is untouched";
    // No debug message is written for these misses, where the x setter for sequences reports an
    // invalid element.
    EXPECT_EQ(m_game->m_debug.m_text, "");
}

TEST_F(SpriteElementTest, CreateNeedsALayerAndDestroyRemovesAnyElement)
{
    RunGame();
    // The messages are compared whole, including the line break that ends this one but not the two
    // that follow.
    EXPECT_EQ(Error("layer_sprite_create", {S("Nowhere"), N(0), N(0), N(0)}),
              "layer_sprite_create() - could not find specified layer in current room\n");
    EXPECT_EQ(Error("layer_sprite_create", {S("Assets"), N(0), N(0)}),
              "layer_sprite_create() - wrong number of arguments");
    EXPECT_EQ(Error("layer_sprite_get_x", {N(1), N(2)}), "layer_sprite_get_x() - wrong number of arguments");

    const double nothing = Created(0, 0, 999);
    EXPECT_GE(nothing, 0) << "an index that names no sprite makes an element all the same";
    const double background = Real("layer_background_create", {S("Instances"), N(0)});
    // The result is -1 even though the background is removed, so success has to be checked by
    // looking the element up.
    EXPECT_EQ(Real("layer_sprite_destroy", {N(background)}), -1);
    EXPECT_EQ(Layer_FindElement(Room(), int32_t(background), nullptr), nullptr);
    Real("layer_sprite_destroy", {N(nothing)});
    EXPECT_EQ(Real("layer_sprite_exists", {S("Instances"), N(nothing)}), 0);
}

} // namespace
