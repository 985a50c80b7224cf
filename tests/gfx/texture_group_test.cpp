// Texture groups from the TGIN chunk: their lists, the remap onto texture ids after TXTR,
// the tagging of textures, lookups, status and damaged chunks.
#include "gfx/texture_group.h"

#include "../platform/capture_console.h"
#include "gamewriter/image_writer.h"
#include "gfx/texture.h"
#include "loaded_file.h"
#include "runtime/texture_chunk.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a game file in memory, reads its chunks with the real loaders and checks the group and
// texture tables that result. One page has its image in the file and two only name a file number.
// The group lists overlap on page 2, and one names an index 9 that does not exist. TGIN is read
// first and leaves TXTR indices in the lists; reading TXTR then creates the textures and turns
// those indices into ids.
TestGame GroupedGame()
{
    TestGame game;
    game.Texture({.width = 2, .height = 2, .image = Image_EncodePNG(std::vector<uint8_t>(16, 255), 2, 2)});
    game.Texture({.width = 8, .height = 8, .fileNumber = 3});
    game.Texture({.width = 8, .height = 8, .fileNumber = 4});
    game.TextureGroup({.name = "Default", .textures = {0}});
    game.TextureGroup({.name = "tiles", .extension = ".png", .loadType = 1, .textures = {1, 2, 9}});
    game.TextureGroup({.name = "__KV__shapes", .directory = "dir", .loadType = 2, .textures = {2}});
    return game;
}

class TextureGroupTest : public ::testing::Test
{
  protected:
    // Groups and textures live in tables shared by the whole process, so without this the group
    // counts expected by the next test would include leftovers.
    void TearDown() override
    {
        TextureGroup_FreeAll();
        Texture_FreeAll();
        GameFile_ClearFailure();
    }
    CCaptureConsole m_console{g_DebugConsole};
};

TEST_F(TextureGroupTest, GroupsListTextureIdsAfterTheTextureChunk)
{
    CLoadedFile file(GroupedGame().Build());
    ASSERT_TRUE(file.Read("TGIN", TGIN_Load)) << m_console.m_text;
    uint32_t length = 0;
    const uint32_t txtr = file.Chunk("TXTR", &length);
    // The chunk offset counts from the start of the file, so it is added to the file's address to
    // reach the payload.
    TXTR_Load(GameFile_Start() + txtr, length, GameFile_Start());
    ASSERT_EQ(TextureGroup_GetCount(), 3);
    // This points at the stored group, not a copy, so the check of failed at the end sees the
    // update made in between.
    const TextureGroup* tiles = TextureGroup_Get(1);
    EXPECT_STREQ(tiles->name, "tiles");
    EXPECT_STREQ(tiles->directory, "");
    EXPECT_STREQ(tiles->extension, ".png");
    EXPECT_EQ(tiles->loadType, 1);
    EXPECT_EQ(tiles->loaded, 0);
    EXPECT_EQ(TextureGroup_Get(0)->loaded, 1); // in the data file
    // TXTR indices became texture ids; one that names no entry stays as it was.
    EXPECT_EQ(tiles->textures, (std::vector<int32_t>{TXTR_GetTextureId(1), TXTR_GetTextureId(2), 9}));
    EXPECT_EQ(Texture_GetEntry(TXTR_GetTextureId(1))->group, 1);
    EXPECT_EQ(Texture_GetEntry(TXTR_GetTextureId(1))->internalGroup, 0);
    // Listed by two groups: the last one wins.
    EXPECT_EQ(Texture_GetEntry(TXTR_GetTextureId(2))->group, 2);
    // This is not the position in the winning group's list, which would be 0, since that group
    // lists only this page.
    EXPECT_EQ(Texture_GetEntry(TXTR_GetTextureId(2))->internalGroup, 1);
    int index = -1;
    // Names are matched without regard to letter case.
    EXPECT_EQ(TextureGroup_FindByName("TILES", &index), tiles);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(TextureGroup_FindByName(nullptr, &index), nullptr);
    EXPECT_EQ(TextureGroup_FindByTexture(TXTR_GetTextureId(1)), tiles);
    EXPECT_EQ(TextureGroup_GetStatus(0), 2); // pages present, no GPU objects yet
    EXPECT_EQ(TextureGroup_GetStatus(1), 0);
    // Valid indices are 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(TextureGroup_GetStatus(3), -1);
    // A page whose file could not be read marks its group failed.
    Texture_GetEntry(TXTR_GetTextureId(1))->loadError = -1;
    // The failed mark is worked out from the load errors of the group's pages when this runs, so
    // the error has to be set first.
    TextureGroup_UpdateStatus(1);
    EXPECT_EQ(tiles->failed, 1);
}

TEST_F(TextureGroupTest, LaterVersionsAreSkipped)
{
    CLoadedFile file(GroupedGame().Build());
    uint32_t length = 0;
    // The first word of the payload is the version. An unknown one is not an error: the read
    // succeeds and registers no groups.
    file.Write32(file.Chunk("TGIN", &length), 2);
    EXPECT_TRUE(file.Read("TGIN", TGIN_Load));
    EXPECT_EQ(TextureGroup_GetCount(), 0);
}

TEST_F(TextureGroupTest, OffsetsOutsideTheFileAreMalformed)
{
    const std::vector<uint8_t> bytes = GroupedGame().Build();
    // The payload holds the version, the group count at +4 and the group offsets from +8. A group
    // record starts with its name offset and has its list offset at +16; the list starts with its
    // count. The values are chosen at the edge of 32-bit arithmetic: 0x40000000 offsets of 4 bytes
    // come to 2^32, which wraps to 0 and would slip through a 32-bit size check.
    const struct
    {
        const char* name;
        std::function<void(CLoadedFile&, uint32_t)> edit; // given the payload offset
    } cases[] = {
        {"group count", [](CLoadedFile& f, uint32_t at) { f.Write32(at + 4, 0x40000000); }},
        {"group offset", [](CLoadedFile& f, uint32_t at) { f.Write32(at + 8, 0xFFFFFF00); }},
        {"name offset", [](CLoadedFile& f, uint32_t at) { f.Write32(f.Read32(at + 8), 0xFFFFFF00); }},
        {"list offset", [](CLoadedFile& f, uint32_t at) { f.Write32(f.Read32(at + 8) + 16, 0xFFFFFF00); }},
        {"list count",
         [](CLoadedFile& f, uint32_t at) { f.Write32(f.Read32(f.Read32(at + 12) + 16), 0x7FFFFFFF); }},
    };
    for (const auto& c : cases) {
        // Each case edits a file built afresh from the same bytes, so one damage does not carry
        // over into the next.
        CLoadedFile file(bytes);
        uint32_t length = 0;
        c.edit(file, file.Chunk("TGIN", &length));
        m_console.m_text.clear();
        EXPECT_FALSE(file.Read("TGIN", TGIN_Load)) << c.name;
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(m_console.m_text.rfind("Malformed TGIN chunk: ", 0), 0u)
            << c.name << ": " << m_console.m_text;
        // The list count case damages the second group, so a failed read must also drop the sound
        // group before it.
        EXPECT_EQ(TextureGroup_GetCount(), 0) << c.name;
    }
}

} // namespace
