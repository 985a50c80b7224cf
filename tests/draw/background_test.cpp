// The BGND chunk read through the normal chunk pass: the table and its lookups, tileset
// metrics only in layer mode from version 2, the asset lookup by name, and chunks that lie
// about their offsets and counts; then the legacy background slots and tiles of an older
// game drawn by the room and read back from the frame.
#include "draw/background.h"

#include "../runtime/game_fixture.h"
#include "draw/room_draw.h"
#include "sprite_fixture.h"
#include "gfx/texture_page_entry.h"
#include "runtime/resource_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes small game files in memory, loads them through the normal chunk pass and asks the
// background table what it holds. Game composes a file around one 48 x 16 page entry, Load turns
// it into bytes and reads it, and the tests then query the Background_ and asset lookups or look
// for the reason of a refusal in m_log. The table is shared global state, so a test that loads
// several files in a loop frees it after each round. The last test takes another path: a room
// draws an older game's background and tile, and the frame's pixels are compared.
class BackgroundTableTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // The table goes before the game it was loaded from, the same order the loops below use.
        // Those loops have already freed both when this runs, so both calls must accept having
        // nothing left to free.
        Background_FreeAll();
        TestGame_Free();
    }

    static TestGame Game(int32_t major, const std::vector<SBackground>& backgrounds)
    {
        TestGame game;
        game.Header().major = major;
        // This becomes page entry 0, the one Tileset points at. Its 48 x 16 size is what GetWidth
        // and GetHeight are expected to report.
        game.PageEntry({0, 0, 48, 16, 0, 0, 48, 16, 48, 16, 0});
        for (const SBackground& b : backgrounds)
            game.Background(b);
        return game;
    }

    bool Load(const TestGame& game)
    {
        // The bytes go into a member, not a local, so the file image outlives this call and is
        // still there while a test reads the loaded table.
        m_bytes = game.Build();
        return TestGame_Load(m_bytes, &m_log);
    }

    // The six tile ids are 3 tiles times 2 frames, so the table length agrees with the counts. The
    // frame time of 5000000000 does not fit in 32 bits, so a reader that narrowed it would be
    // noticed.
    static SBackground Tileset(const char* name)
    {
        return {.name = name,
                .pageEntry = 0,
                .tileWidth = 16,
                .tileHeight = 16,
                .borderX = 1,
                .borderY = 2,
                .columns = 3,
                .framesPerTile = 2,
                .tileCount = 3,
                .frameTime = 5000000000LL,
                .tileIds = {0, 0, 1, 2, 2, 1}};
    }

    std::vector<uint8_t> m_bytes;
    std::string m_log;
};

TEST_F(BackgroundTableTest, SlotsNamesAndLookups)
{
    // The slots end up as 0 "ts_ground", 1 "bg_sky", 2 empty and 3 a second "ts_ground". An empty
    // slot keeps its number, so the one after it is still found at 3.
    TestGame game = Game(2, {Tileset("ts_ground"), {.name = "bg_sky"}});
    game.EmptyBackgroundSlot();
    game.Background({.name = "ts_ground"});
    ASSERT_TRUE(Load(game)) << m_log;

    struct SCase
    {
        // Index 4 is one past the end and -1 is below the start; both must answer just like the
        // empty slot 2.
        int32_t index;
        bool exists;
        const char* name;
    } cases[] = {{0, true, "ts_ground"}, {1, true, "bg_sky"}, {2, false, "<undefined>"},
                 {3, true, "ts_ground"}, {4, false, "<undefined>"}, {-1, false, "<undefined>"}};
    for (const SCase& c : cases) {
        EXPECT_EQ(Background_Exists(c.index), c.exists) << c.index;
        EXPECT_EQ(Background_Get(c.index) != nullptr, c.exists) << c.index;
        EXPECT_STREQ(Background_GetName(c.index), c.name) << c.index;
    }
    EXPECT_EQ(Background_Find("ts_ground"), 0) << "the lower of two equal names";
    EXPECT_EQ(Background_Find("bg_sky"), 1);
    EXPECT_EQ(Background_Find("bg_Sky"), -1) << "names are case-sensitive";
    // The placeholder given for an empty slot is not a name, so searching for it must not return
    // slot 2.
    EXPECT_EQ(Background_Find("<undefined>"), -1);

    int32_t type = -1;
    EXPECT_EQ(Asset_FindByName("bg_sky", &type), 1);
    EXPECT_EQ(type, kAssetTileset) << "backgrounds are tilesets in layer mode";
    EXPECT_STREQ(Asset_GetNameByType(0, kAssetTileset), "ts_ground");
    // For the same empty slot the lookup by type returns null, where Background_GetName returns
    // the placeholder text.
    EXPECT_EQ(Asset_GetNameByType(2, kAssetTileset), nullptr);
}

TEST_F(BackgroundTableTest, TilesetMetricsAndThePageEntry)
{
    ASSERT_TRUE(Load(Game(2, {Tileset("ts_ground"), {.name = "bare"}}))) << m_log;
    const CBackground* b = Background_Get(0);
    EXPECT_EQ(b->GetWidth(), 48);
    EXPECT_EQ(b->GetHeight(), 16);
    // The texture handle is the address of the page entry as a 64-bit integer, or -1 when the
    // background has none, as with "bare" below.
    EXPECT_EQ(b->GetTexture(), int64_t(reinterpret_cast<intptr_t>(b->m_pageEntry)));
    EXPECT_EQ((std::vector<int64_t>{b->m_tileWidth, b->m_tileHeight, b->m_borderX, b->m_borderY, b->m_columns,
                                    b->m_framesPerTile, b->m_tileCount, b->m_frameTime}),
              (std::vector<int64_t>{16, 16, 1, 2, 3, 2, 3, 5000000000LL}));
    std::vector<uint32_t> ids;
    // TileId takes a flat index over the 3 x 2 table, so 0 to 5 covers it completely.
    for (int i = 0; i < 6; i++)
        ids.push_back(b->TileId(i));
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 0, 1, 2, 2, 1}));

    const CBackground* bare = Background_Get(1);
    EXPECT_EQ(bare->m_pageEntry, nullptr);
    EXPECT_EQ(bare->GetTexture(), -1);
    EXPECT_EQ(bare->GetWidth(), 0);
    int32_t w = -1, h = -1;
    EXPECT_TRUE(Background_GetSize(0, &w, &h));
    // Packs both results into one number: 48 * 1000 + 16 = 48016, so swapped or untouched outputs
    // fail too.
    EXPECT_EQ(w * 1000 + h, 48016);
    EXPECT_FALSE(Background_GetSize(7, &w, &h));
}

// Two ways to miss the condition: a version 2 tileset needs major 2, and major 2 needs tileset
// version 2. Each round lacks one of them.
TEST_F(BackgroundTableTest, TilesetMetricsNeedLayerModeAndVersionTwo)
{
    SBackground oldVersion = Tileset("v1");
    oldVersion.tilesetVersion = 1;
    for (const auto& [major, background] :
         std::vector<std::pair<int32_t, SBackground>>{{1, Tileset("legacy")}, {2, oldVersion}}) {
        ASSERT_TRUE(Load(Game(major, {background}))) << m_log;
        const CBackground* b = Background_Get(0);
        // If the metrics had been read, the sum would be 16 + 3 + 2 + 3 = 24.
        EXPECT_EQ(b->m_tileWidth + b->m_columns + b->m_framesPerTile + b->m_tileCount, 0) << background.name;
        EXPECT_EQ(b->m_tileIds, nullptr) << background.name;
        EXPECT_EQ(b->GetWidth(), 48) << background.name;
        int32_t type = -1;
        Asset_FindByName(background.name.c_str(), &type);
        // The asset type follows the major version alone; a version 1 tileset in a layer game is
        // still listed as a tileset.
        EXPECT_EQ(type, major >= 2 ? kAssetTileset : kAssetBackground);
        Background_FreeAll();
        TestGame_Free();
    }
}

TEST_F(BackgroundTableTest, ChunksThatLieAboutOffsetsAndCountsFailTheLoad)
{
    struct SCase
    {
        const char* name;
        TestGame game;
        const char* detail;
    };
    TestGame entryOutside = Game(2, {});
    // A count of 1, then the slot offset 0x7FFFFF00 with its low byte first: positive even as a
    // signed number, but far past the end.
    entryOutside.RawChunk("BGND", {1, 0, 0, 0, 0, 0xFF, 0xFF, 0x7F});
    TestGame shortTable = Game(2, {});
    // Three slots need 12 bytes of offsets, and just 4 follow the count.
    shortTable.RawChunk("BGND", {3, 0, 0, 0, 0, 0, 0, 0});
    SBackground pastFile = Tileset("long");
    // Times 2 frames and 4 bytes per id this asks for 0x80000000 bytes, while the file still holds
    // six ids.
    pastFile.tileCount = 0x10000000;
    SBackground negative = Tileset("negative");
    // Read as a signed 32-bit number this is -2147483648.
    negative.columns = 0x80000000u;
    SBackground hugeProduct = Tileset("product");
    // The product of the two counts must be taken in 64 bits. In 32 bits 0x7FFFFFFF * 0x7FFFFFFF
    // wraps to 1, and a table of one id would seem to fit.
    hugeProduct.tileCount = 0x7FFFFFFF;
    hugeProduct.framesPerTile = 0x7FFFFFFF;
    const SCase cases[] = {
        {"entry outside the file", entryOutside, "entry lies outside the file"},
        {"table longer than the chunk", shortTable, "table of 3 backgrounds does not fit"},
        {"tile-id table past the file", Game(2, {pastFile}), "tile-id table runs past the file"},
        {"count times frames past the file", Game(2, {hugeProduct}), "tile-id table runs past the file"},
        {"negative column count", Game(2, {negative}), "column count out of range"},
    };
    for (const SCase& c : cases) {
        EXPECT_FALSE(Load(c.game)) << c.name;
        EXPECT_NE(m_log.find("Malformed BGND chunk: "), std::string::npos) << c.name << ": " << m_log;
        EXPECT_NE(m_log.find(c.detail), std::string::npos) << c.name << ": " << m_log;
        // A refused chunk must leave no usable slot behind, even where the rest of the entry was
        // well formed.
        EXPECT_EQ(Background_Get(0), nullptr) << c.name;
        Background_FreeAll();
        TestGame_Free();
    }
}

// Raw entries for the offsets the writer always gets right: a name and a page entry that
// point outside the file.
TEST_F(BackgroundTableTest, EntryOffsetsOutsideTheFileFailTheLoad)
{
    const uint8_t badName[] = {0xF0, 0xFF, 0xFF, 0x7F};
    // A name offset of 0 gets past the name check, so the page entry cases fail at the field they
    // are about.
    const uint8_t noName[] = {0, 0, 0, 0};
    struct SCase
    {
        const char* name;
        const uint8_t* nameWord;
        uint32_t page;
        // 13 lies inside the file, yet it is refused with the same message as an offset far
        // outside.
        const char* detail;
    } cases[] = {{"name", badName, 0, "name lies outside the file"},
                 {"page entry", noName, 0x7FFFFFF0, "page entry lies outside the file"},
                 {"odd page entry", noName, 13, "page entry lies outside the file"}};
    for (const SCase& c : cases) {
        TestGame game = Game(1, {});
        // The entry follows the one-slot table: its offset is only known once written, so
        // the chunk points at itself through a slot offset of 0 patched below.
        std::vector<uint8_t> payload = {1, 0, 0, 0, 0, 0, 0, 0};
        // The entry is 24 bytes: the name offset, 12 zero bytes, the page entry offset at byte 16
        // and 4 more zero bytes. The game is major 1, so no tileset fields are needed after them.
        payload.insert(payload.end(), c.nameWord, c.nameWord + 4);
        payload.insert(payload.end(), 12, 0);
        for (int i = 0; i < 4; i++)
            payload.push_back(uint8_t(c.page >> (8 * i)));
        payload.insert(payload.end(), 4, 0);
        game.RawChunk("BGND", payload);
        std::vector<uint8_t> bytes = game.Build();
        // Point the slot at the entry: find the chunk and patch its first offset.
        for (size_t at = 8; at + 8 <= bytes.size(); at++)
            if (std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 4) == "BGND") {
                // From the tag, 8 bytes of chunk header and 8 of table (count and one offset) lead
                // to the entry. A tag at 100 puts the entry at 116 and the slot offset to patch at
                // 112.
                const auto entry = uint32_t(at + 8 + 8);
                for (int i = 0; i < 4; i++)
                    bytes[at + 12 + size_t(i)] = uint8_t(entry >> (8 * i));
                break;
            }
        // The patched bytes are loaded directly, because Load would build the file again and lose
        // the patch.
        m_bytes = bytes;
        EXPECT_FALSE(TestGame_Load(m_bytes, &m_log)) << c.name;
        EXPECT_NE(m_log.find(c.detail), std::string::npos) << c.name << ": " << m_log;
        Background_FreeAll();
        TestGame_Free();
    }
}

// An older game without layers: background 0 is the 16 x 16 quadrant image (red, green /
// blue, yellow), shown tiled across from (0, 0) behind a legacy tile of its green quadrant.
class LegacyBackgroundDrawTest : public SpriteDrawTest
{
};

TEST_F(LegacyBackgroundDrawTest, SlotsTileAndTilesShowAPart)
{
    TestGame game = SmallGame();
    // Overrides the fixture's major version so that the room's own background slots and tiles are
    // used in place of layers.
    game.Header().major = 1;
    game.Texture({.width = 48, .height = 16, .image = Page()});
    game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
    game.Background({.name = "bg_quad", .pageEntry = 0});
    // The tile takes 8 x 8 pixels from source x 8, the green quadrant, and covers x 40 to 47 and y
    // 24 to 31.
    game.Room("r0", {},
              {.recordVersion = 1,
               .width = kWidth,
               .height = kHeight,
               .backgrounds = {{.background = 0, .tileHorizontally = true}},
               .tiles = {{.x = 40, .y = 24, .background = 0, .sourceLeft = 8, .width = 8, .height = 8}}});
    StartAndClear(game);
    DrawTheRoom({0, 0, float(kWidth), float(kHeight)});
    struct SCase
    {
        // With a repeat of 16, x 18 shows column 2 (red) and x 58 shows column 10 (yellow). (2,
        // 20) is black because the background repeats across but not down. (44, 36) and (36, 28)
        // lie just outside the tile and would be coloured if the whole image were drawn.
        int x, y;
        uint32_t colour;
    } cases[] = {{2, 2, kRed},    {10, 2, kGreen}, {2, 10, kBlue}, {10, 10, kYellow}, {18, 2, kRed},
                 {58, 10, kYellow}, {2, 20, kBlack}, {44, 28, kGreen}, {44, 36, kBlack}, {36, 28, kBlack}};
    for (const SCase& c : cases)
        EXPECT_EQ(Pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
}

} // namespace
