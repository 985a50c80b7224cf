// The SPRT chunk read through the normal chunk pass: classic and extended layouts, masks,
// origins and radius, empty slots and the name map, and chunks that lie about their sizes.
#include "draw/sprite.h"

#include "../runtime/game_fixture.h"
#include "draw/nine_slice.h"
#include "gfx/texture_page_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds small game files in memory, loads them and checks the sprite table that the SPRT chunk
// leaves behind. Game makes the description, Load turns it into the bytes kept in m_bytes and runs
// the loader with m_log as its log, and the tests read the result through Sprite_Get, Sprite_Find
// and the other table functions. The table and the loaded file are global state, so a test that
// loads more than once frees both before the next Load.
class SpriteTableTest : public ::testing::Test
{
  protected:
    // Sprites go before the game because their m_frames point at page entries inside the loaded
    // file. Tests that free in a loop arrive here with both already freed, so the two calls must
    // bear repeating.
    void TearDown() override
    {
        Sprite_FreeAll();
        TestGame_Free();
    }

    // A game of major version `major` with eight page entries and the sprites.
    static TestGame Game(int32_t major, const std::vector<SSprite>& sprites)
    {
        TestGame game;
        game.Header().major = major;
        // Entry i sits at x = 4 * i, so eight 4 x 4 entries lie side by side and a sprite may name
        // frames 0 to 7.
        for (int16_t i = 0; i < 8; i++)
            game.PageEntry({int16_t(i * 4), 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
        for (const SSprite& s : sprites)
            game.Sprite(s);
        return game;
    }

    bool Load(const TestGame& game)
    {
        m_bytes = game.Build();
        return TestGame_Load(m_bytes, &m_log);
    }

    // Page entry i of the file, where the TPAG table points.
    static TexturePageEntry* PageEntry(int i)
    {
        // Skips the count word and then i offsets of four bytes: entry 3 is read at chunk + 16.
        // The value found counts from the file's start, so the result is the entry's address in
        // the loaded file and tests can compare frames by pointer.
        const uint32_t offset = GameFile_U32(g_TexturePageChunk + 4 + 4 * uint32_t(i));
        return reinterpret_cast<TexturePageEntry*>(GameFile_Start() + offset);
    }

    std::vector<uint8_t> m_bytes;
    std::string m_log;
};

TEST_F(SpriteTableTest, ClassicLayoutReadsItsFramesMasksAndHead)
{
    // One mask of 20 rows; a row of 10 pixels at one bit each takes 2 bytes, so 40 bytes in all.
    std::vector<std::vector<uint8_t>> masks(1, std::vector<uint8_t>(20 * 2, 0xFF));
    ASSERT_TRUE(Load(Game(1, {{.name = "spr_five",
                               .width = 10,
                               .height = 20,
                               .bboxLeft = 1,
                               .bboxRight = 8,
                               .bboxBottom = 19,
                               .bboxTop = 2,
                               .smooth = true,
                               .bboxMode = 2,
                               .collisionKind = 2,
                               .frames = {0, 1, 2, 3, 4},
                               .masks = masks}})))
        << m_log;
    const CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_numFrames, 5);
    ASSERT_EQ(s->m_frames.size(), 5u);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(s->m_frames[size_t(i)], PageEntry(i)) << "frame " << i;
    EXPECT_FALSE(s->m_framesOwned);
    EXPECT_EQ(s->m_storedMaskCount, 1);
    EXPECT_FALSE(s->m_perFrameMasks);
    EXPECT_EQ(s->m_storedMasks[0], 0xFF);
    EXPECT_EQ(s->m_width, 10);
    EXPECT_EQ(s->m_height, 20);
    // Listed as left, top, right, bottom, while the builder above takes left, right, bottom, top.
    // The four values differ, so a swapped pair would show.
    EXPECT_EQ((std::vector<float>{s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
              (std::vector<float>{1, 2, 8, 19}));
    EXPECT_EQ(s->m_bboxMode, 2);
    EXPECT_TRUE(s->m_smooth);
    EXPECT_FALSE(s->m_useMask);
    EXPECT_TRUE(s->m_rotatedBounds);
    EXPECT_EQ(s->m_radius, 23); // ceil(sqrt(10^2 + 20^2)) from the origin (0, 0)
    EXPECT_STREQ(Sprite_GetName(0), "spr_five");
    EXPECT_EQ(s->m_name, Sprite_GetName(0));
    EXPECT_EQ(s->m_index, 0);
}

TEST_F(SpriteTableTest, MaskCountDecidesSharedOrPerFrameMasks)
{
    const std::vector<uint8_t> mask(4 * 1, 0x0F);
    // Both sprites have four frames and differ in the number of masks alone: one is shared, four
    // make one per frame. A mask is 4 bytes here, 4 rows of one byte.
    ASSERT_TRUE(Load(Game(1, {{.name = "shared", .width = 4, .height = 4, .frames = {0, 1, 2, 3}, .masks = {mask}},
                              {.name = "each",
                               .width = 4,
                               .height = 4,
                               .frames = {0, 1, 2, 3},
                               .masks = {mask, mask, mask, mask}}})))
        << m_log;
    EXPECT_FALSE(Sprite_Get(0)->m_perFrameMasks);
    EXPECT_TRUE(Sprite_Get(1)->m_perFrameMasks);
    EXPECT_EQ(Sprite_Get(1)->m_storedMaskCount, 4);
}

TEST_F(SpriteTableTest, ExtendedLayoutsByVersion)
{
    struct SCase
    {
        int32_t major, version;
        bool speedRead, nineSlice;
    };
    // Speed is read for major 2 in these three layout versions, nine-slice data just in version 3;
    // the major 1 row expects neither.
    const SCase cases[] = {{1, 1, false, false}, {2, 1, true, false}, {2, 2, true, false}, {2, 3, true, true}};
    for (const SCase& c : cases) {
        // The values stand apart from the defaults: speed 12.5 and type 1 against 30 and 0, and
        // frames 6 and 7 rather than 0 and 1, so a skipped field cannot pass for one that was
        // read.
        SSprite s{.name = "ext", .width = 8, .height = 8, .xOrigin = 3, .yOrigin = 5, .frames = {6, 7},
                  .layoutVersion = c.version, .playbackSpeed = 12.5f, .speedType = 1};
        if (c.nineSlice) s.nineSlice = SSpriteNineSlice{.left = 2, .top = 3, .right = 4, .bottom = 5,
                                                       .tileModes = {0, 1, 2, 3, 4}};
        ASSERT_TRUE(Load(Game(c.major, {s}))) << m_log;
        const CSprite* sprite = Sprite_Get(0);
        ASSERT_NE(sprite, nullptr);
        // Older files have no frame count in the block: the extended layout starts at none.
        const int frames = c.major >= 2 ? 2 : 0;
        EXPECT_EQ(sprite->m_numFrames, frames) << "major " << c.major << " version " << c.version;
        if (frames == 2) {
            EXPECT_EQ(sprite->m_frames[0], PageEntry(6));
            EXPECT_EQ(sprite->m_frames[1], PageEntry(7));
        }
        EXPECT_EQ(sprite->m_playbackSpeed, c.speedRead ? 12.5f : 30.0f);
        EXPECT_EQ(sprite->m_speedType, c.speedRead ? 1 : 0);
        EXPECT_EQ(sprite->m_xOrigin, 3);
        EXPECT_EQ(sprite->m_yOrigin, 5);
        ASSERT_EQ(sprite->m_nineSlice != nullptr, c.nineSlice) << "version " << c.version;
        if (c.nineSlice) {
            const CNineSliceData* n = sprite->m_nineSlice;
            EXPECT_EQ((std::vector<int32_t>{n->m_left, n->m_top, n->m_right, n->m_bottom}),
                      (std::vector<int32_t>{2, 3, 4, 5}));
            EXPECT_TRUE(n->m_enabled);
            EXPECT_EQ(n->m_tileMode[4], 4);
            EXPECT_TRUE(n->m_dirty);
            EXPECT_NE(sprite->m_proxy, nullptr);
        }
        Sprite_FreeAll();
        TestGame_Free();
    }
}

TEST_F(SpriteTableTest, EmptySlotsKeepTheirIndexAndHaveNoName)
{
    TestGame game = Game(2, {{.name = "first", .frames = {0}}});
    // The empty slot takes index 1 and pushes the next sprite to index 2. Sprite_Count includes
    // it, Sprite_CountLive does not.
    game.EmptySpriteSlot().Sprite({.name = "third", .frames = {1}});
    ASSERT_TRUE(Load(game)) << m_log;
    EXPECT_EQ(Sprite_Count(), 3);
    EXPECT_EQ(Sprite_CountLive(), 2);
    EXPECT_EQ(Sprite_Get(1), nullptr);
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_STREQ(Sprite_GetName(1), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(7), "<undefined>");
    EXPECT_EQ(Sprite_Find("third"), 2);
    EXPECT_EQ(Sprite_Find("second"), -1);
    EXPECT_EQ(Sprite_Get(-1), nullptr);
}

TEST_F(SpriteTableTest, TexturesOfFramesWrapFromTheEnd)
{
    ASSERT_TRUE(Load(Game(2, {{.name = "four", .frames = {0, 1, 2, 3}},
                              {.name = "vec", .layoutVersion = 1, .type = 1, .vectorVersion = 7}})))
        << m_log;
    const CSprite* s = Sprite_Get(0);
    // The texture is the address of the page entry as a number. With four frames, -1 wraps to
    // frame 3 and 5 to frame 1.
    EXPECT_EQ(s->GetTexture(-1), int64_t(reinterpret_cast<intptr_t>(PageEntry(3))));
    EXPECT_EQ(s->GetTexture(5), int64_t(reinterpret_cast<intptr_t>(PageEntry(1))));
    // A sprite without frames has nothing to wrap around and answers -1.
    EXPECT_EQ(Sprite_Get(1)->GetTexture(0), -1);
    EXPECT_EQ(Sprite_Get(1)->m_type, kSpriteVector);
    EXPECT_TRUE(Sprite_Get(1)->m_fromDataFile);
}

// A restart frees the table and reads it again; the name map must not walk freed names.
TEST_F(SpriteTableTest, TheTableCanBeFreedAndReadAgain)
{
    const TestGame game = Game(2, {{.name = "again", .frames = {0}}, {.name = "more", .frames = {1}}});
    ASSERT_TRUE(Load(game)) << m_log;
    Sprite_FreeAll();
    EXPECT_EQ(Sprite_Count(), 0);
    // The lookup by name runs after the sprites are gone, so it must find the map emptied and not
    // compare against freed text.
    EXPECT_EQ(Sprite_Find("again"), -1);
    Sprite_Init();
    TestGame_Free();
    ASSERT_TRUE(Load(game)) << m_log;
    EXPECT_EQ(Sprite_Find("more"), 1);
}

TEST_F(SpriteTableTest, SkeletonBlocksAreCheckedAndUnknownVersionsReported)
{
    // Texts that lie inside the file but are no skeleton: the block is read, the build fails.
    std::vector<uint8_t> inside = {2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
    // The first little-endian word is the version, here 9, the number that the message below has
    // to name. The block above has version 2, and its words 3 and 2 match the five text bytes at
    // its end.
    std::vector<uint8_t> unknown = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(Load(Game(2, {{.name = "spine", .layoutVersion = 1, .type = 2, .typeBlock = inside},
                              {.name = "future", .layoutVersion = 1, .type = 2, .typeBlock = unknown}})))
        << m_log;
    // The frame count is set although no skeleton was built: a failed build shows in the null
    // m_skeleton and in the log, while the load still succeeds.
    EXPECT_EQ(Sprite_Get(0)->m_numFrames, kSkeletonFrameCount);
    EXPECT_EQ(Sprite_Get(0)->m_skeleton, nullptr);
    EXPECT_NE(m_log.find("Spine Error Detected: future - skeleton block version 9 is not known\n"), std::string::npos)
        << m_log;
    EXPECT_NE(m_log.find(std::string(77, '!')), std::string::npos);
    EXPECT_NE(m_log.find("Spine Error Detected: spine - "), std::string::npos);
}

TEST_F(SpriteTableTest, ChunksThatLieAboutSizesFailTheLoad)
{
    struct SCase
    {
        const char* name;
        TestGame game;
        const char* detail;
    };
    TestGame entryOutside = Game(2, {});
    // One entry, whose offset reads 0x7FFFFF00 in little-endian order, far past the file.
    entryOutside.RawChunk("SPRT", {1, 0, 0, 0, 0, 0xFF, 0xFF, 0x7F});
    TestGame shortTable = Game(2, {});
    // The count says 2, which needs 8 bytes of offsets, and the chunk has 4 left after the count.
    shortTable.RawChunk("SPRT", {2, 0, 0, 0, 0, 0, 0, 0});
    // The third word, 0xFFFF, claims 65535 bytes of text that the block does not hold.
    std::vector<uint8_t> skeletonPastFile = {2, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A row of 100000 pixels takes 12500 bytes, so the mask of "huge" claims 1,250,000,000 bytes
    // while one is stored. "lies" claims 0x10000000 frames with one in its table.
    const SCase cases[] = {
        {"entry outside the file", entryOutside, "entry lies outside the file"},
        {"table longer than the chunk", shortTable, "table of 2 sprites does not fit"},
        {"frame table past the file",
         Game(2, {{.name = "lies", .frames = {0}, .frameCountWord = 0x10000000}}),
         "frame table runs past the file"},
        {"masks past the file",
         Game(2, {{.name = "huge", .width = 100000, .height = 100000, .frames = {0}, .masks = {{1}}}}),
         "masks run past the file"},
        {"negative frame count", Game(2, {{.name = "neg", .frameCountWord = -2}}), "frame count out of range"},
        {"skeleton texts past the file",
         Game(2, {{.name = "spine", .layoutVersion = 1, .type = 2, .typeBlock = skeletonPastFile}}),
         "skeleton data runs past the file"},
    };
    for (const SCase& c : cases) {
        EXPECT_FALSE(Load(c.game)) << c.name;
        EXPECT_NE(m_log.find("Malformed SPRT chunk: "), std::string::npos) << c.name << ": " << m_log;
        EXPECT_NE(m_log.find(c.detail), std::string::npos) << c.name << ": " << m_log;
        Sprite_FreeAll();
        TestGame_Free();
    }
}

} // namespace
