// Layers of room data: what each record type gives, effect settings, the copy that a room
// start makes, and records that do not fit in the ROOM chunk.
#include "layer_fixture.h"

#include "gamewriter/data_file_reader.h"
#include "room/room_table.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"

#include <cstring>

namespace {

// Builds a game image from layer records, loads and runs it, and compares the layers of the
// running room with what the records said. Each test fills records with Layer(), hands them to a
// TestGame room, and then either runs the game and looks layers up by name, or loads the built
// bytes itself and expects a failure. Room_Find(0) gives the room asset, which the tests hold
// against the running room's copy to show which data the two do not share. Tests that load by hand
// call TestGame_Free after each load, failed or not.
class LayerRoomDataTest : public LayerGameTest
{
};

SRoomLayer Layer(std::string name, int32_t depth, ELayerType type)
{
    SRoomLayer layer;
    layer.name = std::move(name);
    layer.depth = depth;
    layer.type = type;
    return layer;
}

std::vector<float> Floats(const LayerEffectParam& param)
{
    return param.floats;
}

TEST_F(LayerRoomDataTest, RecordsGiveLayersAndElementsInRecordOrder)
{
    SRoomLayer assets = Layer("Assets", 20, ELayerType::Assets);
    assets.id = 700;
    assets.x = 3;
    assets.y = 4;
    assets.hspeed = 1.5f;
    assets.vspeed = -2;
    assets.visible = false;
    // The top byte of a tile's colour is its alpha and the low 24 bits its blend: 0x80FF0000 must
    // come back as alpha 128/255 and blend 0xFF0000.
    assets.tiles = {{.x = 1, .sprite = 2, .colour = 0x80FF0000}, {.x = 2, .sprite = 3}};
    assets.sprites = {{.name = "spr_a", .index = 5, .x = 8, .colour = 0xFF0000FF, .speed = 2, .frame = 3}};
    assets.sequences = {{.name = "seq_a", .index = 0, .frame = 4, .rotation = 90}};
    SRoomLayer map = Layer("Map", 20, ELayerType::Tilemap);
    map.tileset = 1;
    map.mapWidth = 3;
    map.mapHeight = 2;
    // Six cells for a map of 3 by 2. The last one has a bit set far above its tile number, to show
    // that cells are carried over as whole 32-bit words.
    map.cells = {1, 2, 3, 4, 5, 0x10000006};
    // Has a size and a cell but no tileset, so the layer must appear in the room without any
    // tilemap element.
    SRoomLayer noTileset = Layer("NoTileset", 40, ELayerType::Tilemap);
    noTileset.mapWidth = 1;
    noTileset.mapHeight = 1;
    noTileset.cells = {9};
    TestGame game;
    game.Object("o");
    // Depths are given out of order here (20, 20, -5, 30, 40, 0), so the ascending list expected
    // below comes from sorting and not from the records.
    game.Room("r0", {{"o"}},
              {.layers = {assets,
                          map,
                          Layer("Zero", -5, ELayerType(0)),
                          Layer("Five", 30, ELayerType(5)),
                          noTileset,
                          {"Instances", 0}}});
    Run(game);

    // Equal depths keep record order; types 0 and 5 and a tilemap without tileset hold nothing.
    EXPECT_EQ(Depths(), (std::vector<std::string>{"-5", "0", "20", "20", "30", "40"}));
    // Both layers have depth 20, so their being neighbours in this order shows that a later record
    // goes behind an earlier one of the same depth.
    EXPECT_EQ(Named("Assets")->m_pNext, Named("Map"));
    for (const char* empty : {"Zero", "Five", "NoTileset"})
        EXPECT_EQ(Named(empty)->m_elements.m_count, 0) << empty;

    const CLayer* layer = Named("Assets");
    EXPECT_EQ(layer->m_id, 700);
    EXPECT_EQ(layer->m_xoffset, 3.0f);
    EXPECT_EQ(layer->m_yoffset, 4.0f);
    EXPECT_EQ(layer->m_hspeed, 1.5f);
    EXPECT_EQ(layer->m_vspeed, -2.0f);
    EXPECT_FALSE(layer->m_visible);
    std::vector<int32_t> kinds;
    for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
        kinds.push_back(e->m_type);
    // Elements stand grouped as tiles, sprites, sequences, in the order of the record. The casts
    // below depend on it: the first element is a tile, the one two further on the sprite, and the
    // next the sequence.
    EXPECT_EQ(kinds, (std::vector<int32_t>{LAYER_ELEMENT_TILE, LAYER_ELEMENT_TILE, LAYER_ELEMENT_SPRITE,
                                           LAYER_ELEMENT_SEQUENCE}));
    const auto* tile = static_cast<const CLayerTileElement*>(layer->m_elements.m_pFirst);
    EXPECT_EQ(tile->m_spriteIndex, 2);
    EXPECT_EQ(tile->m_blend, 0xFF0000u);
    EXPECT_NEAR(tile->m_alpha, 128.0 / 255.0, 1e-6);
    EXPECT_TRUE(tile->m_visible);
    const auto* sprite = static_cast<const CLayerSpriteElement*>(tile->m_pNext->m_pNext);
    EXPECT_STREQ(sprite->m_pName, "spr_a");
    EXPECT_EQ(sprite->m_spriteIndex, 5);
    EXPECT_EQ(sprite->m_x, 8.0f);
    EXPECT_EQ(sprite->m_imageSpeed, 2.0f);
    EXPECT_EQ(sprite->m_imageIndex, 3.0f);
    // The record's single frame value of 3 sets both the image index and the head position of the
    // sprite element.
    EXPECT_EQ(sprite->m_sequenceHeadPosition, 3.0f);
    const auto* sequence = static_cast<const CLayerSequenceElement*>(sprite->m_pNext);
    EXPECT_EQ(sequence->m_headPosition, 4.0f);
    EXPECT_EQ(sequence->m_angle, 90.0f);
    // The room start has already made the playing instance, so the record's head position of 4
    // must show in the element and in the instance that its index leads to.
    ASSERT_TRUE(sequence->m_runtimeDataInitialised);
    const CSequenceInstance* playing = g_SequenceManager.GetInstance(sequence->m_instanceIndex);
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->m_headPosition, 4.0f);
    EXPECT_EQ(playing->m_sequence, sequence->m_sequenceIndex);

    // The running tilemap has cells of its own; the asset's stay in the data image.
    const auto* running = static_cast<CLayerTilemapElement*>(Named("Map")->m_elements.m_pFirst);
    const CLayer* assetMap = Layer_FindByName(Room_Find(0), "Map");
    const auto* asset = static_cast<const CLayerTilemapElement*>(assetMap->m_elements.m_pFirst);
    ASSERT_EQ(running->m_type, LAYER_ELEMENT_TILEMAP);
    EXPECT_EQ(running->m_id, asset->m_id);
    EXPECT_EQ(running->m_mapWidth, 3);
    EXPECT_EQ(running->m_mapHeight, 2);
    EXPECT_TRUE(Wad_Contains(asset->m_pTiles));
    EXPECT_FALSE(Wad_Contains(running->m_pTiles));
    // Writing to cell 0 of the running map must leave the asset's cell at 1, which would fail if
    // both pointed at the same array.
    running->m_pTiles[0] = 77;
    EXPECT_EQ(asset->m_pTiles[0], 1u);
    EXPECT_EQ(running->m_pTiles[5], 0x10000006u);

    // New layers take ids above those of room data.
    EXPECT_GT(Layer_NewId(), 700);
}

TEST_F(LayerRoomDataTest, EffectPropertiesBecomeSettings)
{
    SRoomLayer own = Layer("Own", 0, ELayerType::Background);
    own.effectType = "_filter_tint";
    own.effectEnabled = false;
    // Eight properties give five parameters: the two file names with an image extension are
    // dropped, even g_Also, which is of the number kind, and the two g_Two entries share one
    // parameter.
    own.effectProperties = {{0, "g_Strength", "0.5"},   {1, "g_Colour", "#FF0000FF"},
                            {1, "g_Plain", "FF0000FF"}, {2, "g_Texture", "noise"},
                            {2, "g_Skipped", "a.png"},  {0, "g_Also", "x.jpg"},
                            {1, "g_Two", "#01"},        {1, "g_Two", "#ff000000"}};
    // Differs from the first layer only in name and type, so a different affectsSingleLayer can
    // only come from the type.
    SRoomLayer effect = own;
    effect.name = "Effect";
    effect.type = ELayerType::Effect;
    TestGame game;
    game.Room("r0", {}, {.layers = {own, effect}});
    Run(game);

    const LayerEffectSettings* settings = Named("Own")->m_pEffectSettings.get();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->affectsSingleLayer);
    EXPECT_FALSE(Named("Own")->m_effectEnabled);
    EXPECT_FALSE(Named("Own")->m_effectToBeEnabled);
    EXPECT_EQ(settings->type, "_filter_tint");
    ASSERT_EQ(settings->params.size(), 5u);
    EXPECT_EQ(settings->params[0].name, "g_Strength");
    EXPECT_EQ(Floats(settings->params[0]), (std::vector<float>{0.5f}));
    // The bytes of FF0000FF from the lowest up are FF, 00, 00, FF, each divided by 255, which
    // gives 1, 0, 0, 1.
    EXPECT_EQ(Floats(settings->params[1]), (std::vector<float>{1, 0, 0, 1})) << "lowest byte first";
    // A colour without '#' is not an error and still takes up four floats, all zero.
    EXPECT_EQ(Floats(settings->params[2]), (std::vector<float>{0, 0, 0, 0})) << "no '#'";
    // A property of kind 2 becomes a parameter of type 4 and keeps its value as text instead of
    // floats.
    EXPECT_EQ(settings->params[3].type, 4);
    EXPECT_EQ(settings->params[3].texts, (std::vector<std::string>{"noise"}));
    // Properties of one name in a row add to one parameter.
    EXPECT_EQ(settings->params[4].name, "g_Two");
    // "#01" is padded with zero bytes and gives 1/255, 0, 0, 0; "#ff000000" has its only set byte
    // on top and gives 0, 0, 0, 1. Lower-case digits count too.
    EXPECT_EQ(Floats(settings->params[4]), (std::vector<float>{1.0f / 255, 0, 0, 0, 0, 0, 0, 1}));
    // The running room's copy carries its own settings; an effect layer's affect all below.
    EXPECT_NE(settings, Layer_FindByName(Room_Find(0), "Own")->m_pEffectSettings.get());
    ASSERT_NE(Named("Effect")->m_pEffectSettings, nullptr);
    EXPECT_FALSE(Named("Effect")->m_pEffectSettings->affectsSingleLayer);
    EXPECT_EQ(Named("Effect")->m_elements.m_count, 0);
}

// A record that does not fit fails the load with a message; nothing is read outside it.
TEST_F(LayerRoomDataTest, RecordsOutsideTheChunkFailTheLoad)
{
    SRoomLayer map = Layer("Map", 0, ELayerType::Tilemap);
    map.tileset = 0;
    map.mapWidth = 2;
    map.mapHeight = 2;
    map.cells = {1, 2, 3, 4};
    SRoomLayer assets = Layer("Assets", 0, ELayerType::Assets);
    assets.tiles = {{}};
    TestGame game;
    game.Object("o");
    game.Room("r0", {{"o"}}, {.layers = {{"Instances", 0}, assets, map}});
    const std::vector<uint8_t> good = game.Build();
    CDataFileReader reader(good);
    // Skips the eight bytes of chunk header. Offsets stored in the payload count from the start of
    // the image, so they index the byte vector directly.
    const uint32_t payload = reader.FindChunk("ROOM")->offset + 8;
    auto u32 = [&](uint32_t at) {
        uint32_t v;
        std::memcpy(&v, &good[at], 4);
        return v;
    };
    // The payload starts with the room count, followed by room offsets. The word 88 bytes into the
    // first room leads to its layer list, again a count and then one offset for each layer in
    // record order.
    const uint32_t list = u32(u32(payload + 4) + 88);
    const uint32_t instances = u32(list + 4), assetLayer = u32(list + 8), mapLayer = u32(list + 12);
    struct SCase
    {
        const char* what;
        uint32_t at;
        uint32_t value;
    };
    // Each case overwrites one 32-bit word of the good image. Some values would pass a check done
    // in 32 bits: a height of 0x40000000 times the width of 2 times 4 bytes a cell wraps to 0. The
    // tile record offset starts inside the image but leaves only 8 bytes to read.
    const SCase cases[] = {
        {"layer offset", list + 4, 0xFFFFFF00},
        {"effect property count", instances + 44, 0x40000000},
        {"effect property count past the end", instances + 44, 0xFFFFFFFF},
        {"instance count", instances + 48, 0x40000001},
        {"tile list offset", assetLayer + 48, 0x7FFFFFF0},
        {"tile list count", u32(assetLayer + 48), 0x20000000},
        {"tile record offset", u32(assetLayer + 48) + 4, uint32_t(good.size() - 8)},
        {"tilemap width", mapLayer + 52, 0x10000},
        {"tilemap width times height", mapLayer + 56, 0x40000000},
        {"negative tilemap height", mapLayer + 56, 0xFFFFFFFF},
        {"layer name", instances, 0xFFFFFFF0},
    };
    for (const SCase& c : cases) {
        // A fresh copy for each case keeps a single word wrong at a time, so a failure belongs to
        // that word alone.
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[c.at], &c.value, 4);
        std::string log;
        EXPECT_FALSE(TestGame_Load(bytes, &log)) << c.what;
        EXPECT_NE(log.find("Malformed ROOM chunk: "), std::string::npos) << c.what << ": " << log;
        TestGame_Free();
    }
    std::string log;
    // The unpatched image must still load after all the failed ones, which shows that the patches
    // caused the failures and that nothing left over from them gets in the way.
    EXPECT_TRUE(TestGame_Load(good, &log)) << log;
    TestGame_Free();
}

TEST_F(LayerRoomDataTest, ANonNumericNumberPropertyFailsTheLoad)
{
    SRoomLayer layer = Layer("Own", 0, ELayerType::Background);
    layer.effectType = "_filter";
    // Unlike the image file name of g_Also above, which is dropped, plain text in a number
    // property stops the load, and the message names the room and the property.
    layer.effectProperties = {{0, "g_Strength", "strong"}};
    TestGame game;
    game.Room("r0", {}, {.layers = {layer}});
    std::string log;
    EXPECT_FALSE(TestGame_Load(game.Build(), &log));
    EXPECT_NE(log.find("Malformed ROOM chunk: room r0: effect property \"g_Strength\" is not a number"),
              std::string::npos)
        << log;
    TestGame_Free();
}

} // namespace
