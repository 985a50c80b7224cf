// The atlas text: pages in text order, each made by the host with folder + name, regions with
// texture coordinates by their page's size; broken texts fail with their line and make no
// texture.
#include "skeleton/sk_atlas.h"

#include "../platform/file_area_fixture.h"
#include "gfx/texture.h"
#include "skeleton/skeleton_textures.h"
#include "skeleton_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// unique_ptr skips its deleter for null, so an atlas that failed to read never reaches
// SkAtlas_Dispose.
struct SAtlasDeleter
{
    void operator()(SkAtlas* atlas) const
    {
        // A named local, so it lives until the dispose call has returned; an unnamed temporary
        // would be gone before the call began.
        CAtlasTextureRelease release;
        SkAtlas_Dispose(atlas);
    }
};
using UniqueAtlas = std::unique_ptr<SkAtlas, SAtlasDeleter>;

// The text travels with its size, so a NUL inside it reaches the reader instead of cutting the
// text short.
UniqueAtlas ReadAtlas(const std::string& text, std::string* error = nullptr)
{
    std::string ignored;
    return UniqueAtlas(SkAtlas_Create(text.data(), text.size(), "", error != nullptr ? error : &ignored));
}

class SkAtlasTest : public FileAreaTest
{
  protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        // The pending entries live outside the fixture; one left over would give a texture to the
        // page that is expected to have none.
        PendingAtlasTextures_Clear();
        m_small = PlainPng(16, 16);
        m_large = PlainPng(4, 4);
    }
    void TearDown() override
    {
        // The entries were added by pointer into m_small and m_large, so the list is emptied while
        // both vectors still hold their bytes.
        PendingAtlasTextures_Clear();
        Texture_FreeAll();
        FileAreaTest::TearDown();
    }

    std::vector<uint8_t> m_small, m_large;
};

TEST_F(SkAtlasTest, PagesTakeTheHostsSizeAndRegionsTheirCoordinatesByIt)
{
    // The stored page sizes win over the images' own (16 x 16 and 4 x 4).
    PendingAtlasTextures_Add(m_small.data(), uint32_t(m_small.size()), 64, 32);
    PendingAtlasTextures_Add(m_large.data(), uint32_t(m_large.size()), 10, 20);
    // The text mixes line ends, blank lines, stray spaces and a last line without a newline. A
    // region's four numbers are x, y, width and height; the rest of the line is its name, spaces
    // included.
    const UniqueAtlas atlas = ReadAtlas("page one.png\r\n"
                                        "region 32 0 32 16 wide region\n"
                                        "\n"
                                        "  page   two.png  \n"
                                        "region 5 10 5 10 b\n"
                                        "page three.png");
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->pages.size(), 3u);
    EXPECT_EQ(atlas->pages[0]->name, "one.png");
    EXPECT_EQ(atlas->pages[1]->name, "two.png");
    EXPECT_EQ(atlas->pages[0]->width, 64);
    EXPECT_EQ(atlas->pages[0]->height, 32);
    // A page beyond the entries gets a texture of its own from the last entry.
    EXPECT_EQ(atlas->pages[2]->width, 10);
    EXPECT_GE(atlas->pages[2]->texture, 0);
    // The third page shares the last entry's size but not the second page's texture.
    EXPECT_NE(atlas->pages[2]->texture, atlas->pages[1]->texture);
    const SkAtlasRegion* wide = SkAtlas_FindRegion(atlas.get(), "wide region");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->page, atlas->pages[0].get());
    // On the 64 x 32 page, u is 32 / 64 and u2 is (32 + 32) / 64, while v2 is 16 / 32. Dividing by
    // the image's own 16 would give u = 2.
    EXPECT_FLOAT_EQ(wide->u, 0.5f);
    EXPECT_FLOAT_EQ(wide->u2, 1.0f);
    EXPECT_FLOAT_EQ(wide->v, 0.0f);
    EXPECT_FLOAT_EQ(wide->v2, 0.5f);
    const SkAtlasRegion* b = SkAtlas_FindRegion(atlas.get(), "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->page, atlas->pages[1].get());
    // (10 + 10) / 20, by the second page's height.
    EXPECT_FLOAT_EQ(b->v2, 1.0f);
    // Names match whole; a leading part of "wide region" finds nothing.
    EXPECT_EQ(SkAtlas_FindRegion(atlas.get(), "wide"), nullptr);
}

TEST_F(SkAtlasTest, AnEmptyTextIsAnAtlasWithoutPages)
{
    const UniqueAtlas atlas = ReadAtlas(" \n\n");
    // Null is kept for broken texts.
    ASSERT_NE(atlas, nullptr);
    EXPECT_TRUE(atlas->pages.empty());
    EXPECT_TRUE(atlas->regions.empty());
}

TEST_F(SkAtlasTest, BrokenTextsFailWithTheirLineAndMakeNoTexture)
{
    struct SCase
    {
        std::string text;
        const char* error;
    };
    const SCase cases[] = {
        {"region 0 0 1 1 early", "atlas line 1: a region before any page"},
        {"page a.png\npage\n", "atlas line 2: a page without a name"},
        {"page a.png\nregion 0 0 8\n",
         "atlas line 2: a region needs x, y, width and height as whole numbers"},
        {"page a.png\nregion 0 0 -8 8 r\n",
         "atlas line 2: a region needs x, y, width and height as whole numbers"},
        {"page a.png\nregion 0 0 2147483648 8 r\n",
         "atlas line 2: a region needs x, y, width and height as whole numbers"},
        {"page a.png\nregion 0 0 8 8\n", "atlas line 2: a region without a name"},
        {"page a.png\n\nsize 8 8\n", "atlas line 3: neither a page nor a region"},
        {std::string("page a\0b.png", 12), "atlas line 1: a NUL character"},
    };
    // With an entry pending, "page a.png" could get a texture before a later line fails, so the
    // slot count below really tests that none remains.
    PendingAtlasTextures_Add(m_small.data(), uint32_t(m_small.size()), 16, 16);
    const int slots = Texture_GetSlotCount();
    for (const SCase& c : cases) {
        std::string error;
        EXPECT_EQ(ReadAtlas(c.text, &error), nullptr) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    EXPECT_EQ(Texture_GetSlotCount(), slots);
}

TEST_F(SkAtlasTest, WithNothingPendingAPageWithoutItsFileHasNoTexture)
{
    const UniqueAtlas atlas = ReadAtlas("page no such page.png\nregion 1 2 3 4 r\n");
    // A page without a texture does not fail the read; it keeps size 0 and its regions keep their
    // pixel values.
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->pages[0]->texture, -1);
    EXPECT_EQ(atlas->pages[0]->width, 0);
    const SkAtlasRegion* r = SkAtlas_FindRegion(atlas.get(), "r");
    EXPECT_EQ(r->x, 1);
    EXPECT_EQ(r->height, 4);
    EXPECT_EQ(r->u2, 0.0f); // no page size to divide by
}

} // namespace
