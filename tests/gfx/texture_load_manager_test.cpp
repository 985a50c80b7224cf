// External texture groups in a running game: pages requested when first drawn or asked for,
// read and decoded on the job workers, the fallback shown meanwhile, status as they arrive,
// missing files, unloading, and synchronous loads.
#include "gfx/texture_load_manager.h"

#include "game_fixture.h"
#include "gamewriter/image_writer.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture.h"
#include "gfx/texture_group.h"
#include "gfx/textured_quad.h"
#include "runtime/texture_chunk.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

constexpr uint32_t kBlack = 0xFF000000u, kMagenta = 0xFFFF00FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
constexpr int kTiles = 1; // group index

std::vector<uint8_t> Solid(uint32_t colour)
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 8 * 8; i++)
        for (int k = 0; k < 4; k++)
            rgba.push_back(uint8_t(colour >> (8 * k)));
    return Image_EncodePNG(rgba, 8, 8);
}

// A page in the data file (magenta, also the fallback image) and two pages of the group
// "tiles" in files beside the game: tiles_3.png (green) and tiles_4.png (blue).
TestGame ExternalGame()
{
    TestGame game = GameTest::SmallGame();
    game.Texture({.width = 8, .height = 8, .image = Solid(kMagenta)});
    game.Texture({.width = 8, .height = 8, .fileNumber = 3});
    game.Texture({.width = 8, .height = 8, .fileNumber = 4});
    for (int16_t page : {0, 1, 2})
        game.PageEntry({0, 0, 8, 8, 0, 0, 8, 8, 8, 8, page});
    game.EmbeddedImage("__fallbacktexture", 0);
    game.TextureGroup({.name = "Default", .textures = {0}});
    game.TextureGroup({.name = "tiles", .extension = ".png", .loadType = 1, .textures = {1, 2}});
    return game;
}

class TextureLoadManagerTest : public GameTest
{
  protected:
    void StartWith(bool bothFiles)
    {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{"tiles_3.png", Solid(kGreen)}};
        if (bothFiles) files.push_back({"tiles_4.png", Solid(kBlue)});
        Start(ExternalGame(), files);
        m = g_TextureLoadManager;
        ASSERT_NE(m, nullptr);
        GR_D3D_SetTextureInterpolation(false);
    }

    // Runs frames of the manager until done() holds; false when it never does.
    bool PumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 5000; i++) {
            if (done()) return true;
            m->Update();
            usleep(1000);
        }
        return done();
    }

    // The colour page entry `page` shows when drawn now.
    uint32_t Drawn(int page)
    {
        GR_D3D_Clear(kBlack, 1.0f, 3);
        TexturePageEntry_DrawExt(PageEntry(page), 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f);
        return At(ReadScreen(), 4, 4);
    }

    TextureLoadManager* m = nullptr;
};

TEST_F(TextureLoadManagerTest, DrawingAPageLoadsItsGroupAndShowsTheFallbackMeanwhile)
{
    StartWith(true);
    const int page = TXTR_GetTextureId(1);
    EXPECT_EQ(TextureGroup_GetStatus(kTiles), 0);
    EXPECT_EQ(Drawn(1), kMagenta); // the fallback page, at the page's own coordinates
    EXPECT_EQ(m->m_groupCount, 1);
    EXPECT_EQ(m->m_textureCount, 2); // one request per page of the group
    Drawn(2);
    Drawn(1);
    EXPECT_EQ(m->m_groupCount, 1); // already asked for
    EXPECT_EQ(m->m_textureCount, 2);
    EXPECT_EQ(TextureGroup_GetStatus(kTiles), 1);
    ASSERT_TRUE(PumpUntil([] { return TextureGroup_GetStatus(kTiles) == 3; }));
    EXPECT_EQ(Texture_GetEntry(page)->borrowsFallback, 0);
    EXPECT_EQ(Drawn(1), kGreen);
    EXPECT_EQ(Drawn(2), kBlue);
    ASSERT_TRUE(PumpUntil([this] { return m->m_textureCount == 0 && m->m_groupCount == 0; }));
}

TEST_F(TextureLoadManagerTest, StatusGoesFromLoadingToLoadedToFetched)
{
    StartWith(true);
    CCaptureConsole console(g_DebugConsole);
    EXPECT_FALSE(m->LoadGroup(kTiles, false, true)); // queued
    EXPECT_EQ(TextureGroup_GetStatus(kTiles), 1);
    ASSERT_TRUE(PumpUntil([] { return TextureGroup_GetStatus(kTiles) == 2; }));
    EXPECT_NE(console.m_text.find("Loaded texture - tiles_3.png - "), std::string::npos) << console.m_text;
    EXPECT_NE(console.m_text.find("Loaded texture - tiles_4.png - "), std::string::npos);
    Texture_Preload(TXTR_GetTextureId(1));
    EXPECT_EQ(TextureGroup_GetStatus(kTiles), 2); // one page is on the device, one is not
    Texture_Preload(TXTR_GetTextureId(2));
    EXPECT_EQ(TextureGroup_GetStatus(kTiles), 3);
    ASSERT_TRUE(PumpUntil([this] { return m->m_groupCount == 0; })); // the finished request leaves
    // Unloading frees the pages (their records stay); the next draw asks again.
    EXPECT_TRUE(m->UnloadGroup("Tiles"));
    EXPECT_EQ(TextureGroup_GetStatus(kTiles), 0);
    EXPECT_EQ(Texture_GetEntry(TXTR_GetTextureId(1))->device, nullptr);
    EXPECT_EQ(Drawn(1), kMagenta);
    ASSERT_TRUE(PumpUntil([] { return TextureGroup_GetStatus(kTiles) == 3; }));
}

TEST_F(TextureLoadManagerTest, GroupsInTheDataFileCannotBeUnloaded)
{
    StartWith(true);
    CCaptureConsole console(g_DebugConsole);
    EXPECT_FALSE(m->UnloadGroup(0));
    EXPECT_FALSE(m->UnloadGroup(9));
    EXPECT_FALSE(m->UnloadGroup("nothing"));
    EXPECT_FALSE(m->LoadGroup(9, true, true));
    EXPECT_EQ(console.m_text,
              "TextureLoadManager::UnloadGroup(): Texture group Default is in WAD and can't be unloaded\n"
              "TextureLoadManager::UnloadGroup(): Texture group with index 9 not found\n"
              "TextureLoadManager::UnloadGroup(): Texture group nothing not found\n"
              "TextureLoadManager::LoadGroup(): Texture group with index 9 not found\n");
}

TEST_F(TextureLoadManagerTest, AMissingFileFailsTheGroupAndKeepsTheFallback)
{
    StartWith(false);
    Drawn(2);
    ASSERT_TRUE(PumpUntil([this] { return m->m_groupCount == 0; }));
    EXPECT_EQ(Texture_GetEntry(TXTR_GetTextureId(2))->loadError, -1);
    EXPECT_EQ(TextureGroup_Get(kTiles)->failed, 1);
    EXPECT_EQ(Drawn(2), kMagenta);
    EXPECT_EQ(Drawn(1), kGreen); // the page that was there arrived
}

TEST_F(TextureLoadManagerTest, SynchronousLoadsFinishAtOnce)
{
    StartWith(true);
    m->m_asynchronous = false;
    EXPECT_TRUE(m->LoadGroup(kTiles, true, false));
    m->m_asynchronous = true;
    EXPECT_EQ(TextureGroup_GetStatus(kTiles), 3);
    EXPECT_EQ(m->m_textureCount, 0);
    EXPECT_EQ(Drawn(2), kBlue);
    // The fallback page itself going away ends every loan of it.
    const int page = TXTR_GetTextureId(1);
    EXPECT_TRUE(m->UnloadGroup(kTiles));
    m->m_implicit = false; // drawing no longer asks for pages
    EXPECT_EQ(Drawn(1), kMagenta);
    EXPECT_EQ(Texture_GetEntry(page)->borrowsFallback, 1);
    Texture_Free(TXTR_GetTextureId(0));
    EXPECT_EQ(Texture_GetEntry(page)->device, nullptr);
    EXPECT_EQ(Texture_GetEntry(page)->borrowsFallback, 0);
    m->m_implicit = true;
}

} // namespace
