// Layer records: the pools' defaults and their last-in-first-out reuse, tilemap resizing,
// and the begin and end scripts and effect that a layer keeps alive through its proxy.
#include "room/layer.h"

#include "../vm/raised_message.h"
#include "room_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using LayerTest = RoomGameTest;

TEST_F(LayerTest, PoolsHandBackTheLastRecordResetToItsDefaults)
{
    // Start from freshly set up pools. Nothing else is taken between the return and the next take
    // below, so the last-in-first-out order must hand the same record back.
    Layer_Init();
    CLayerSpriteElement* sprite = Layer_TakeSpriteElement();
    sprite->m_id = 4;
    sprite->m_spriteIndex = 2;
    sprite->m_blend = 0x123;
    sprite->m_xscale = 3.0f;
    Layer_SetElementName(sprite, "named");
    Layer_ReturnElement(sprite);
    CLayerSpriteElement* again = Layer_TakeSpriteElement();
    // Comparing the pointers comes first: if a different record came back, the default values
    // checked after it would say nothing about the reset.
    EXPECT_EQ(again, sprite);
    EXPECT_EQ(again->m_type, LAYER_ELEMENT_SPRITE);
    EXPECT_EQ(again->m_id, -1);
    EXPECT_EQ(again->m_pName, nullptr);
    EXPECT_EQ(again->m_spriteIndex, -1);
    EXPECT_EQ(again->m_blend, 0xFFFFFFFFu);
    EXPECT_EQ(again->m_xscale, 1.0f);
    EXPECT_EQ(again->m_sequenceHeadDirection, 1.0f);
    Layer_ReturnElement(again);

    CLayer* layer = Layer_TakeLayer();
    layer->m_id = 9;
    layer->m_dynamic = true;
    RValue text = TestGame_String("gone with the layer");
    // The test drops its own value right after this, so the undefined kind read from the reused
    // layer shows that returning the layer also let go of its effect.
    layer->SetEffect(&text);
    RValue_Free(&text);
    Layer_ReturnLayer(layer);
    CLayer* fresh = Layer_TakeLayer();
    EXPECT_EQ(fresh, layer);
    EXPECT_EQ(fresh->m_id, -1);
    EXPECT_FALSE(fresh->m_dynamic);
    EXPECT_TRUE(fresh->m_visible && fresh->m_effectEnabled && fresh->m_effectToBeEnabled);
    EXPECT_EQ(fresh->m_beginScript.real, -1.0);
    EXPECT_EQ(RValue_Kind(fresh->m_effect), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(fresh->m_shaderID, -1);
    Layer_ReturnLayer(fresh);

    // A pool that runs dry grows; every record it hands out is its own.
    std::vector<CLayerInstanceElement*> taken;
    for (int i = 0; i < 300; ++i)
        taken.push_back(Layer_TakeInstanceElement());
    // std::unique drops equal neighbours only, so the pointers have to be sorted first. It then
    // returns the end iterator exactly when no record was handed out twice.
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::unique(taken.begin(), taken.end()), taken.end());
    for (CLayerInstanceElement* element : taken)
        Layer_ReturnElement(element);
}

TEST_F(LayerTest, TilemapResizeKeepsTheOverlapAndAtLeastOneCell)
{
    struct SCase
    {
        int32_t width, height;
        std::vector<uint32_t> cells;
    };
    // The 3 x 2 map holds 1 2 3 over 4 5 6, row by row. A width of 0 is raised to 1, so the first
    // case keeps the column 1, 4 and pads three rows with zeros; the 2 x 3 case loses the 3 and
    // the 6 and gains a zero row.
    const SCase cases[] = {
        {0, 5, {1, 4, 0, 0, 0}},
        {4, 1, {1, 2, 3, 0}},
        {2, 3, {1, 2, 4, 5, 0, 0}},
        {3, 2, {1, 2, 3, 4, 5, 6}}, // the same size: nothing changes
    };
    for (const SCase& c : cases) {
        CLayerTilemapElement* tilemap = Layer_NewTilemapElement();
        tilemap->SetSize(3, 2);
        for (uint32_t i = 0; i < 6; ++i)
            tilemap->m_pTiles[i] = i + 1;
        tilemap->SetSize(c.width, c.height);
        // The length comes from the tilemap's own size, so comparing the vectors checks the
        // product of width and height along with the cells.
        const std::vector<uint32_t> cells(tilemap->m_pTiles,
                                          tilemap->m_pTiles + tilemap->m_mapWidth * tilemap->m_mapHeight);
        EXPECT_EQ(cells, c.cells) << c.width << " x " << c.height;
        EXPECT_EQ(tilemap->m_mapWidth, std::max(c.width, 1));
        Layer_ReturnElement(tilemap);
    }
}

// Scripts must be numbers or methods; an object value gives the layer its proxy, which keeps
// the value alive through collections until the layer goes back to its pool.
TEST_F(LayerTest, ScriptsAreCheckedAndObjectValuesKeptAliveByTheProxy)
{
    Load(TestGame());
    CLayer* layer = Layer_TakeLayer();
    RValue text = TestGame_String("not a script");
    EXPECT_EQ(ErrorOf([&] { layer->SetBeginScript(&text); }), "layer_script_begin :: invalid script reference");
    EXPECT_EQ(ErrorOf([&] { layer->SetEndScript(&text); }), "layer_script_end :: invalid script reference");
    RValue_Free(&text);
    const RValue none = RValue_MakeReal(-1);
    // A real of -1 passes the check as a number but means no script. Not being an object, it must
    // not cause a proxy to be made either.
    layer->SetEndScript(&none);
    EXPECT_FALSE(Layer_HasEndScript(layer));
    EXPECT_EQ(layer->m_pProxy, nullptr);

    auto* method = new CScriptRef();
    method->m_builtin = [](RValue&, CInstance*, CInstance*, int, RValue*) {};
    // The weak reference sees whether the method still exists without keeping it alive. It is
    // itself a collected object, hence the root that holds it through both collections.
    auto* watch = new CWeakRef();
    watch->SetTarget(method);
    GC_AddRoot(watch);
    const RValue value = RValue_MakeObject(method);
    layer->SetBeginScript(&value);
    ASSERT_NE(layer->m_pProxy, nullptr);
    EXPECT_TRUE(Layer_HasBeginScript(layer));
    // This collects up to the highest generation index. The layer is the method's one remaining
    // owner, so its survival has to come from the proxy.
    GC_Collect(kGCGenerationCount - 1);
    EXPECT_EQ(watch->m_target, method);

    Layer_ReturnLayer(layer);
    GC_Collect(kGCGenerationCount - 1);
    EXPECT_EQ(watch->m_target, nullptr);
    // The root would otherwise keep the weak reference alive beyond this test.
    GC_RemoveRoot(watch);
}

TEST_F(LayerTest, ScriptIsSetForNumbersFromZeroAndForMethods)
{
    Load(TestGame());
    struct SCase
    {
        RValue value;
        bool set;
    };
    // Zero is a valid script number, so a truth test on the value would be wrong, and a 32-bit
    // integer counts as a number just as a real does.
    const SCase cases[] = {{RValue_MakeReal(-1), false}, {RValue_MakeReal(0), true}, {RValue_MakeInt32(100001), true}};
    CLayer* layer = Layer_TakeLayer();
    for (const SCase& c : cases) {
        layer->SetBeginScript(&c.value);
        EXPECT_EQ(Layer_HasBeginScript(layer), c.set) << c.value.real;
    }
    Layer_ReturnLayer(layer);
}

} // namespace
