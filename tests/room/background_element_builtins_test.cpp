// The background element built-ins in a running game: what a new background holds, the
// setters and getters, the frame wrap of layer_background_index, finding the room's own
// background, and the silent misses.
#include "layer_fixture.h"

namespace {

// Each test starts the game itself with RunGame, then calls the built-ins by name as a script
// would and looks at the room's layers and elements for what the getters cannot show.
class BackgroundElementTest : public LayerSpriteGameTest
{
  protected:
    // Sprite 0 has four frames. "Back" is a background layer with sprite 0; "Assets" holds
    // a sprite element named "Back".
    void RunGame()
    {
        TestGame game = FourFrameGame();
        // The element on "Assets" is named like another layer on purpose: a search by name that
        // ignored the layer or the kind of element would find it.
        game.Room("r0", {},
                  {.layers = {{.name = "Back", .depth = 100, .type = ELayerType::Background, .sprite = 0},
                              {.name = "Assets",
                               .depth = 50,
                               .type = ELayerType::Assets,
                               .sprites = {{.name = "Back", .index = 0}}},
                              {.name = "Instances", .depth = 0}}});
        // This room is never started here; it serves as the target room of the last test.
        game.Room("r1", {}, {.layers = {{"Other", 0}}});
        Run(game);
    }
    // Adds a background to "Instances" and returns its element id. The sprite index need not name
    // a sprite of the game.
    double Created(int32_t sprite = 0)
    {
        return Real("layer_background_create", {S("Instances"), N(sprite)});
    }
};

TEST_F(BackgroundElementTest, ANewBackgroundHoldsTheCreatedValues)
{
    RunGame();
    // Sprite 3 rather than 0, so the getter's answer cannot be a mere default.
    const double id = Created(3);
    ASSERT_GE(id, 0);
    // The blend is white with all 32 bits set, answered as an unsigned number: 4294967295, not -1.
    const struct
    {
        const char* getter;
        double value;
    } cases[] = {
        {"layer_background_get_visible", 1}, {"layer_background_get_sprite", 3},
        {"layer_background_get_htiled", 0},  {"layer_background_get_vtiled", 0},
        {"layer_background_get_stretch", 0}, {"layer_background_get_xscale", 1},
        {"layer_background_get_yscale", 1},  {"layer_background_get_blend", 4294967295.0},
        {"layer_background_get_alpha", 1},   {"layer_background_get_index", 0},
        {"layer_background_get_speed", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Real(c.getter, {N(id)}), c.value) << c.getter;
    // The layer is named in lower case here, so this also shows that layer names match without
    // regard to case.
    EXPECT_EQ(Real("layer_background_exists", {S("instances"), N(id)}), 1);
    EXPECT_EQ(Real("layer_background_exists", {S("Back"), N(id)}), 0) << "on another layer";
    CLayer* layer = nullptr;
    // The search covers the whole room; the last argument receives the layer on which the element
    // was found.
    const CLayerElementBase* element = Layer_FindElement(Room(), int32_t(id), &layer);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(layer, Named("Instances"));
    EXPECT_TRUE(element->m_runtimeDataInitialised);
    // The missing name is what keeps layer_background_get_id from finding a created background.
    EXPECT_EQ(element->m_pName, nullptr);
}

TEST_F(BackgroundElementTest, SettersStoreWhatTheGettersAnswer)
{
    RunGame();
    const double id = Created();
    // Each row holds setter, getter, the value set and the value answered. Flags become 0 or 1, so
    // 5 reads back as 1; blend -1 reads back as its unsigned 32 bits; alpha 3 is not clamped. The
    // last two rows reach the same sprite through different setters, so they use different values.
    ExpectSettersStore(id, {{"layer_background_visible", "layer_background_get_visible", 0, 0},
                            {"layer_background_htiled", "layer_background_get_htiled", 5, 1},
                            {"layer_background_vtiled", "layer_background_get_vtiled", 1, 1},
                            {"layer_background_stretch", "layer_background_get_stretch", 1, 1},
                            {"layer_background_xscale", "layer_background_get_xscale", 2.5, 2.5},
                            {"layer_background_yscale", "layer_background_get_yscale", -0.5, -0.5},
                            {"layer_background_blend", "layer_background_get_blend", -1, 4294967295.0},
                            {"layer_background_blend", "layer_background_get_blend", 0x00FF00, 0x00FF00},
                            {"layer_background_alpha", "layer_background_get_alpha", 3, 3},
                            {"layer_background_speed", "layer_background_get_speed", 0.25, 0.25},
                            {"layer_background_sprite", "layer_background_get_sprite", 7, 7},
                            {"layer_background_change", "layer_background_get_sprite", 0, 0}});
}

TEST_F(BackgroundElementTest, IndexIsMadeWholeAndWrappedByTheFrameCount)
{
    RunGame();
    // Sprite 42 offers no frame count to wrap by, so its index is only made whole.
    const double four = Created(0), none = Created(42);
    const struct
    {
        // The fraction is cut toward zero first, then the frame wraps by four: 5.7 becomes 5 and
        // then 1, and -1 becomes 3. With -4.5 the order and direction matter: -4 wraps to 0, while
        // rounding down to -5 would give 3.
        double element, index, stored;
    } cases[] = {{four, 5.7, 1},  {four, -1, 3},  {four, 2.9, 2},
                 {four, -4.5, 0}, {none, 5.7, 5}, {none, -1, -1}};
    for (const auto& c : cases) {
        Real("layer_background_index", {N(c.element), N(c.index)});
        EXPECT_EQ(Real("layer_background_get_index", {N(c.element)}), c.stored) << c.index;
    }
    // The sprite changes, the frame stays.
    Real("layer_background_index", {N(four), N(2)});
    Real("layer_background_change", {N(four), N(42)});
    // Frame 2 rather than 0, so a reset of the frame by the change would show.
    EXPECT_EQ(Real("layer_background_get_index", {N(four)}), 2);
}

// Misses: no such element, an element of another kind, no layer; nothing is said.
TEST_F(BackgroundElementTest, MissesLeaveTheInitialResultsSilently)
{
    RunGame();
    // This id is valid but belongs to a sprite element, so finding the element is not enough: the
    // built-ins must check its kind as well.
    const double sprite = Real("layer_sprite_create", {S("Instances"), N(0), N(0), N(0)});
    for (const double id : {9999.0, sprite}) {
        // These are not the values of a new background: alpha, speed and blend are 0 and sprite
        // and index are -1, while visible and the scales still answer 1.
        const struct
        {
            const char* getter;
            double value;
        } cases[] = {
            {"layer_background_get_visible", 1}, {"layer_background_get_sprite", -1},
            {"layer_background_get_htiled", 0},  {"layer_background_get_xscale", 1},
            {"layer_background_get_yscale", 1},  {"layer_background_get_blend", 0},
            {"layer_background_get_alpha", 0},   {"layer_background_get_index", -1},
            {"layer_background_get_speed", 0},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Real(c.getter, {N(id)}), c.value) << c.getter << " of " << id;
        EXPECT_EQ(Real("layer_background_alpha", {N(id), N(0.5)}), -1);
    }
    // The setter above was called with 0.5 for this id; a write without the check of the kind
    // could have landed in the sprite element.
    EXPECT_EQ(Real("layer_sprite_get_alpha", {N(sprite)}), 1) << "the sprite element is untouched";
    EXPECT_EQ(Real("layer_background_exists", {S("Instances"), N(sprite)}), 0);
    EXPECT_EQ(Real("layer_background_exists", {S("Nowhere"), N(sprite)}), 0);
    EXPECT_EQ(m_game->m_debug.m_text, "");
}

TEST_F(BackgroundElementTest, GetIdFindsOnlyTheBackgroundNamedLikeItsLayer)
{
    RunGame();
    // The first element on the layer is the background that the room's own data put there.
    const CLayerElementBase* own = Named("Back")->m_elements.m_pFirst;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Real("layer_background_get_id", {S("back")}), own->m_id);
    EXPECT_EQ(Real("layer_background_get_index", {N(own->m_id)}), 0);
    Created();
    // The layer does hold a background now, so the miss comes from the name alone.
    EXPECT_EQ(Real("layer_background_get_id", {S("Instances")}), -1) << "a created background has no name";
    // The first element named like "Assets" would be needed; its element is named "Back".
    EXPECT_EQ(Real("layer_background_get_id", {S("Assets")}), -1);
    Real("layer_background_create", {S("Assets"), N(0)});
    EXPECT_EQ(Real("layer_background_get_id", {S("Assets")}), -1);
    // A dynamic layer has no name.
    Room()->CreateInstanceAtDepth(0, 0, 300, 0);
    // None of the room's layers has depth 300, so the instance gets a new dynamic layer, which
    // stands last in the list. The assertion below makes sure of that.
    const CLayer* dynamic = Room()->m_layers.m_pLast;
    ASSERT_TRUE(dynamic->m_dynamic);
    Real("layer_background_create", {N(dynamic->m_id), N(0)});
    // Layer and background both lack a name here, and two missing names must not count as a match.
    EXPECT_EQ(Real("layer_background_get_id", {N(dynamic->m_id)}), -1);
}

// The destroy built-in removes whatever element has the id, and an emptied dynamic layer.
TEST_F(BackgroundElementTest, DestroyRemovesAnyKindOfElement)
{
    RunGame();
    const double sprite = Real("layer_sprite_create", {S("Instances"), N(0), N(0), N(0)});
    // The answer is -1 even though the element is removed, so success can only be seen by looking
    // for the element.
    EXPECT_EQ(Real("layer_background_destroy", {N(sprite)}), -1);
    EXPECT_EQ(Layer_FindElement(Room(), int32_t(sprite), nullptr), nullptr);
    const double background = Created();
    Real("layer_background_destroy", {N(background)});
    EXPECT_EQ(Real("layer_background_exists", {S("Instances"), N(background)}), 0);

    Room()->CreateInstanceAtDepth(0, 0, 300, 0);
    CLayer* dynamic = Room()->m_layers.m_pLast;
    // The id is kept because the layer goes away below, after which the pointer must not be used.
    const int32_t dynamicId = dynamic->m_id;
    // Takes out the instance's element, so that the background created next is the only one on the
    // layer and its removal leaves the layer empty.
    Layer_RemoveElement(Room(), dynamic, dynamic->m_elements.m_pFirst, true);
    const double alone = Real("layer_background_create", {N(dynamicId), N(0)});
    Real("layer_background_destroy", {N(alone)});
    EXPECT_EQ(Layer_FindById(Room(), dynamicId), nullptr);
}

TEST_F(BackgroundElementTest, CreateNeedsALayerAndTheTargetRoomGetsAnUnstartedElement)
{
    RunGame();
    // Unlike the getters and setters, which miss silently, creating on an unknown layer is an
    // error.
    EXPECT_EQ(Error("layer_background_create", {S("Nowhere"), N(0)}),
              "layer_background_create() - could not find specified layer in current room");
    EXPECT_EQ(Error("layer_background_create", {S("Back")}),
              "layer_background_create() - wrong number of arguments");
    EXPECT_EQ(Error("layer_background_get_blend", {}),
              "layer_background_get_blend() - wrong number of arguments");

    // Room 1 is "Other"'s room. While this is set, the layer built-ins work on that room instead
    // of the running one.
    g_LayerTargetRoom = 1;
    const double id = Real("layer_background_create", {S("Other"), N(0)});
    ASSERT_GE(id, 0);
    const CLayerElementBase* element = Layer_FindElement(Layer_GetTargetRoom(), int32_t(id), nullptr);
    ASSERT_NE(element, nullptr);
    // The room is not running, so the element has its values but no runtime data yet; the getter
    // below answers from it all the same.
    EXPECT_FALSE(element->m_runtimeDataInitialised);
    EXPECT_EQ(Real("layer_background_get_alpha", {N(id)}), 1);
    // Back to the running room. The setting is global, so it must not be left behind for later
    // tests.
    g_LayerTargetRoom = -1;
    EXPECT_EQ(Real("layer_background_get_alpha", {N(id)}), 0) << "not in the running room";
}

} // namespace
