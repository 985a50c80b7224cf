// Named images of the EMBI chunk, their lookups and the fallback image.
#include "gfx/embedded_image_table.h"

#include "../platform/capture_console.h"
#include "gfx/texture_page_entry.h"
#include "loaded_file.h"

#include <gtest/gtest.h>

namespace {

// Builds a small game with three named images over two page entries, runs EMBI_Load on its chunk,
// then queries the table that the load filled. The table, the page-entry registry and the load
// failure outlive a test body, so the fixture clears them after each test. Two tests damage single
// words of the chunk before loading to reach the other outcomes.
TestGame ImagesGame()
{
    TestGame game;
    game.PageEntry({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
    game.PageEntry({4, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
    game.EmbeddedImage("spark", 0);
    game.EmbeddedImage("my_fallbacktexture_a", 1);
    game.EmbeddedImage("fallbacktexture", 0);
    return game;
}

class EmbeddedImageTableTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        EmbeddedImage_FreeTable();
        TexturePageEntry_ClearRegistry();
        GameFile_ClearFailure();
    }
    CCaptureConsole m_console{g_DebugConsole};
};

TEST_F(EmbeddedImageTableTest, ImagesAreFoundByNameOrPartOfIt)
{
    CLoadedFile file(ImagesGame().Build());
    ASSERT_TRUE(file.Read("EMBI", EMBI_Load));
    ASSERT_EQ(EmbeddedImage_GetCount(), 3);
    const EmbeddedImage* spark = EmbeddedImage_Find("spark", false);
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->entry->sourceWidth, 4);
    EXPECT_EQ(TexturePageEntry_FromHandle(int64_t(reinterpret_cast<uintptr_t>(spark->entry))), spark->entry);
    EXPECT_EQ(EmbeddedImage_Find("spar", false), nullptr);
    EXPECT_EQ(EmbeddedImage_Find("par", true), spark);
    EXPECT_EQ(EmbeddedImage_Find(nullptr, true), nullptr);
    Texture_FindFallbackImage(); // the first name that contains it wins
    ASSERT_NE(EmbeddedImage_GetFallback(), nullptr);
    // Image 2 is named exactly "fallbacktexture", yet image 1 comes earlier and contains that
    // text, so chunk order decides, not the closest match.
    EXPECT_STREQ(EmbeddedImage_GetFallback()->name, "my_fallbacktexture_a");
}

TEST_F(EmbeddedImageTableTest, OtherVersionsLeaveTheTableEmpty)
{
    CLoadedFile file(ImagesGame().Build());
    uint32_t length = 0;
    // The chunk's first word is its version; an unknown one skips the images but still counts as a
    // successful read.
    file.Write32(file.Chunk("EMBI", &length), 2);
    EXPECT_TRUE(file.Read("EMBI", EMBI_Load));
    EXPECT_EQ(EmbeddedImage_GetCount(), 0);
    Texture_FindFallbackImage();
    EXPECT_EQ(EmbeddedImage_GetFallback(), nullptr);
}

TEST_F(EmbeddedImageTableTest, NamelessImagesMatchNothingAndBadOffsetsAreMalformed)
{
    CLoadedFile nameless(ImagesGame().Build());
    uint32_t length = 0;
    const uint32_t at = nameless.Chunk("EMBI", &length);
    nameless.Write32(at + 8, 0); // image 0 has no name
    ASSERT_TRUE(nameless.Read("EMBI", EMBI_Load));
    EXPECT_EQ(EmbeddedImage_Find("spark", true), nullptr);
    // Each round damages one word of a fresh copy, so a rejection can come from that word alone.
    for (uint32_t field : {at + 4, at + 8, at + 12}) {
        CLoadedFile file(ImagesGame().Build());
        file.Write32(field, 0xFFFFFF01);
        m_console.m_text.clear();
        EXPECT_FALSE(file.Read("EMBI", EMBI_Load)) << field - at;
        // rfind limited to position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(m_console.m_text.rfind("Malformed EMBI chunk: ", 0), 0u) << m_console.m_text;
    }
}

} // namespace
