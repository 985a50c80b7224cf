// Layers read back from saved games: the record's fields and elements, and records that
// run short or carry counts larger than the buffer, which add nothing.
#include "layer_fixture.h"

#include "platform/buffer.h"
#include "room/layer_saved.h"
#include "vm/save_record.h"

namespace {

// Writes saved-layer records word by word into a buffer and reads them back into a running room.
// Record() lists the words, Write() turns them into bytes and may stop early, and ReadAndMake()
// parses the whole record before it makes the layer. One test compares the new layer with the
// words; the other feeds cut or inconsistent records and expects the room's layer ids to stay as
// they were. RunEmptyRoom() has to come first, since the layer is made in the current room.
class LayerSavedTest : public LayerGameTest
{
  protected:
    // The words of a saved layer: 's' s32, 'u' u32, 'f' f32, 't' a string.
    struct SWord
    {
        char type;
        // A double holds each 32-bit integer exactly, signed or unsigned, so one field serves the
        // three number types; 't' words use the text instead.
        double number;
        const char* text = nullptr;
    };
    // Both arguments are written as they are, even when negative or huge, while at most four cells
    // and one tile follow. That is how a record comes to claim more than the buffer holds.
    static std::vector<SWord> Record(int32_t tilemapWidth, int32_t tileCount)
    {
        // These 13 words come before the first element list: among them the id 321, name, depth
        // 25, offsets, speeds, and the scripts and shader at the end. Their positions matter,
        // because a test below replaces the tenth word.
        std::vector<SWord> w = {{'s', 321}, {'t', 0, "Saved"}, {'s', 25}, {'f', 1.5}, {'f', 2},
                                {'f', 0.5}, {'f', -1},         {'s', 1},  {'s', 0},   {'s', -1},
                                {'s', 3},   {'s', -1},         {'s', 4}};
        // One background.
        w.push_back({'s', 1});
        for (SWord b : std::vector<SWord>{{'s', 1},
                                          {'s', 1},
                                          {'s', 2},
                                          {'s', 0},
                                          {'s', 1},
                                          {'f', 2},
                                          {'f', 3},
                                          {'s', 0},
                                          {'s', 0xFF},
                                          {'f', 0.5},
                                          {'f', 1},
                                          {'f', 0.25},
                                          {'s', 1}})
            w.push_back(b);
        // One tilemap of width x 1 cells.
        for (SWord t : std::vector<SWord>{{'s', 1},
                                          {'s', 1},
                                          {'t', 0, "map"},
                                          {'f', 8},
                                          {'f', 9},
                                          {'s', double(tilemapWidth)},
                                          {'s', 1},
                                          {'f', 0}})
            w.push_back(t);
        // A width of 2 writes the cells 1 and 2, a negative width writes none, and 0x40000000
        // stops after four.
        for (int32_t i = 0; i < tilemapWidth && i < 4; ++i)
            w.push_back({'u', double(i + 1)});
        w.push_back({'u', 0x7FFFFFFF});
        // One sprite.
        for (SWord s : std::vector<SWord>{{'s', 1},
                                          {'s', 5},
                                          {'f', 1},
                                          {'s', 0},
                                          {'f', 1},
                                          {'f', 1},
                                          {'f', 90},
                                          {'s', 0xFFFFFF},
                                          {'f', 1},
                                          {'f', 10},
                                          {'f', 20}})
            w.push_back(s);
        w.push_back({'s', double(tileCount)});
        for (int32_t i = 0; i < tileCount && i < 1; ++i)
            for (SWord t : std::vector<SWord>{{'s', 1},
                                              {'s', 6},
                                              {'f', 3},
                                              {'f', 4},
                                              {'s', 16},
                                              {'s', 8},
                                              {'f', 1},
                                              {'f', 1},
                                              {'f', 7},
                                              {'u', 0xFFFFFF},
                                              {'f', 1},
                                              {'s', 32},
                                              {'s', 0}})
                w.push_back(t);
        return w;
    }
    // The limit counts words, not bytes, and a string is one word, so a cut always falls between
    // two values. SIZE_MAX keeps the whole record.
    static std::unique_ptr<Buffer_Standard> Write(const std::vector<SWord>& words, size_t keep)
    {
        auto buffer = std::make_unique<Buffer_Standard>(0, eBuffer_Grow, 1);
        for (size_t i = 0; i < words.size() && i < keep; ++i) {
            const SWord& w = words[i];
            if (w.type == 't') {
                buffer->WriteString(w.text);
                continue;
            }
            const RValue value = RValue_MakeReal(w.number);
            buffer->Write(w.type == 's' ? eBuffer_S32 : w.type == 'u' ? eBuffer_U32 : eBuffer_F32, &value);
        }
        // A growing buffer can be larger than what was written. Trimming it to the used size makes
        // a cut record really run out, where spare bytes would otherwise be read as further words.
        buffer->Resize(buffer->m_usedSize);
        // Writing left the position at the end; reading has to start at the first word.
        buffer->Seek(0, 0);
        return buffer;
    }
    // The read step, then, when it held, the layer made in the running room.
    static bool ReadAndMake(IBuffer* buffer)
    {
        CSaveReader in(buffer);
        SSavedLayer saved;
        // Reading fills only the local record, so a failure here returns before the room has been
        // touched.
        if (!Layer_ReadSaved(in, &saved)) return false;
        Layer_MakeSaved(Room(), saved, true);
        return true;
    }
    void RunEmptyRoom()
    {
        TestGame game;
        // The one layer at depth 0 is why the depths after a successful read are 0 and 25.
        game.Room("r0", {}, {.layers = {{"Instances", 0}}});
        Run(game);
    }
};

TEST_F(LayerSavedTest, ASavedLayerComesBackWithItsElements)
{
    RunEmptyRoom();
    const auto buffer = Write(Record(2, 1), SIZE_MAX);
    ASSERT_TRUE(ReadAndMake(buffer.get()));
    const CLayer* layer = Layer_FindById(Room(), 321);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->m_pName, "Saved");
    EXPECT_EQ(Depths(), (std::vector<std::string>{"0", "25"}));
    EXPECT_EQ(layer->m_xoffset, 1.5f);
    EXPECT_EQ(layer->m_vspeed, -1.0f);
    EXPECT_TRUE(layer->m_visible);
    EXPECT_FALSE(layer->m_dynamic);
    EXPECT_EQ(Real("layer_get_script_end", {N(321)}), 3);
    EXPECT_EQ(layer->m_shaderID, 4);
    EXPECT_NE(Layer_GetScriptInstance(), nullptr);
    // Each kind in turn went to the front (after no instances): tiles first now.
    std::vector<int32_t> kinds;
    for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
        kinds.push_back(e->m_type);
    // The record holds background, tilemap, sprite and tile in that order, so the list is its
    // reverse, and the casts below step through it: the tile first, the tilemap two further on,
    // then the background.
    EXPECT_EQ(kinds, (std::vector<int32_t>{LAYER_ELEMENT_TILE, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILEMAP,
                                           LAYER_ELEMENT_BACKGROUND}));
    const auto* tile = static_cast<const CLayerTileElement*>(layer->m_elements.m_pFirst);
    // This value and the source left of 32 are the ninth and twelfth words of the tile. A word
    // misread earlier in the record would shift both.
    EXPECT_EQ(tile->m_reserved, 7.0f);
    EXPECT_EQ(tile->m_sourceLeft, 32);
    const auto* map = static_cast<const CLayerTilemapElement*>(tile->m_pNext->m_pNext);
    EXPECT_STREQ(map->m_pName, "map");
    ASSERT_EQ(map->m_mapWidth, 2);
    EXPECT_EQ(map->m_pTiles[1], 2u);
    EXPECT_TRUE(map->m_runtimeDataInitialised) << "the current room starts what it reads";
    const auto* background = static_cast<const CLayerBackgroundElement*>(map->m_pNext);
    EXPECT_EQ(background->m_pBackground->spriteIndex, 2);
    EXPECT_TRUE(background->m_pBackground->vtiled);
    EXPECT_FALSE(background->m_pBackground->htiled);
}

// Cut anywhere, or with a count or map size larger than the bytes left, a record adds
// nothing and the room keeps the layers it had.
TEST_F(LayerSavedTest, AShortOrOversizedRecordAddsNothing)
{
    RunEmptyRoom();
    const std::vector<int32_t> before = LayerIds();
    const std::vector<SWord> whole = Record(2, 1);
    // The cuts leave nothing, only the id, the 13 leading words without a background count, a
    // background broken off after six of its 13 words, and a record that lacks just its last word.
    for (size_t keep : {size_t(0), size_t(1), size_t(13), size_t(20), whole.size() - 1}) {
        const auto buffer = Write(whole, keep);
        EXPECT_FALSE(ReadAndMake(buffer.get())) << keep;
    }
    struct SCase
    {
        int32_t width;
        int32_t tiles;
    };
    // The first width, times one row and 4 bytes a cell, is 2 to the power 32 and would wrap to 0
    // in 32-bit arithmetic. The others are a negative width, a count of 0x10000000 tiles where one
    // is written, and a negative count.
    for (const SCase c : {SCase{0x40000000, 1}, SCase{-2, 1}, SCase{2, 0x10000000}, SCase{2, -1}}) {
        const auto buffer = Write(Record(c.width, c.tiles), SIZE_MAX);
        EXPECT_FALSE(ReadAndMake(buffer.get())) << c.width << " " << c.tiles;
    }
    // A script that names no script or built-in (the record's tenth value is the begin script).
    std::vector<SWord> unknownScript = whole;
    // Everything else in the record is complete, so only the begin script can make the read fail.
    unknownScript[9].number = 99999;
    EXPECT_FALSE(ReadAndMake(Write(unknownScript, SIZE_MAX).get()));
    // Compared once at the end, this covers all the failed reads above: a layer added by any of
    // them would show up here.
    EXPECT_EQ(LayerIds(), before);
}

} // namespace
