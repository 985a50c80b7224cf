// Skeleton sprites: from SPRT blocks of every version (their page images, the page sizes they
// store, pages read from files), the report of a block that does not load, sprites added from
// ".json" files, and skeleton data that outlives its sprite while states hold it.
#include "skeleton/skeleton_sprite.h"

#include "../platform/file_area_fixture.h"
#include "../runtime/game_fixture.h"
#include "draw/sprite.h"
#include "gfx/texture.h"
#include "platform/timing.h"
#include "skeleton/sk_animation_state.h"
#include "skeleton/sk_atlas.h"
#include "skeleton/sk_skeleton.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton_fixture.h"

#include <gtest/gtest.h>

namespace {

// Wraps a skeleton block in a sprite record, which the tests put into a small game image, load,
// and examine through the sprite table and the atlas. The other way in is a ".json" file written
// to the file area and added at run time. Both lead to skeleton data that the sprite and the
// instance states hold together, so the last test takes the sprites away first and the states
// afterwards. Frame counts and pose times rest on a game speed of 30.
SSprite SkeletonSprite(const std::string& name, SSpriteSkeleton block)
{
    return {.name = name, .layoutVersion = 1, .type = 2, .skeleton = std::move(block)};
}

class SkeletonSpriteTest : public FileAreaTest
{
  protected:
    // Goes from the users to what they use: the game, its sprites, the textures, then the file
    // area. Some tests have already freed the game themselves, so TestGame_Free has to bear a
    // second call.
    void TearDown() override
    {
        TestGame_Free();
        Sprite_FreeAll();
        Texture_FreeAll();
        FileAreaTest::TearDown();
    }

    // Loads a game of these sprites; its load log is kept in m_log.
    bool Load(const std::vector<SSprite>& sprites)
    {
        TestGame game;
        game.Header().gameSpeed = 30;
        for (const SSprite& sprite : sprites)
            game.Sprite(sprite);
        // The result speaks for the game as a whole: a sprite whose skeleton block is broken still
        // gives true, and its error is found in the log.
        return TestGame_Load(game.Build(), &m_log);
    }

    static const SkAtlas& AtlasOf(int32_t sprite)
    {
        // Nothing is checked here, so this is only for sprites whose skeleton loaded; m_skeleton
        // is null for one that failed.
        return *Sprite_Get(sprite)->m_skeleton->Assets()->m_atlas;
    }

    std::string m_log;
};

TEST_F(SkeletonSpriteTest, PagesTakeTheBlocksImagesInTurnAtTheSizesItStores)
{
    // Three pages meet a block with only two images, so the third page has to take the last image
    // again.
    const std::string atlas = SkeletonWriter_Atlas(
        {{"hero.png", {{"red", 0, 0, 8, 8}, {"blue", 8, 0, 8, 8}, {"wide", 32, 0, 32, 16}}},
         {"two.png"},
         {"three.png"}});
    // The stored sizes differ from the images on purpose: 64 by 32 against 16 by 16 shows which of
    // the two the pages take.
    ASSERT_TRUE(Load(
        {SkeletonSprite("spr_hero", {.version = 3,
                                     .json = HeroJson(),
                                     .atlas = atlas,
                                     .textures = {{64, 32, PlainPng(16, 16)}, {8, 4, PlainPng(2, 2)}}})}))
        << m_log;
    const CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(sprite->m_skeleton, nullptr) << m_log;
    EXPECT_EQ(sprite->m_type, kSpriteSkeleton);
    // m_numFrames holds a fixed mark for skeleton sprites, not a count; the real number comes from
    // Sprite_GetFrameCount, checked at the end.
    EXPECT_EQ(sprite->m_numFrames, kSkeletonFrameCount);
    const SkAtlas& pages = AtlasOf(0);
    ASSERT_EQ(pages.pages.size(), 3u);
    const int sizes[3][2] = {{64, 32}, {8, 4}, {8, 4}}; // entries 0, 1, 1
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(pages.pages[size_t(i)]->width, sizes[i][0]) << i;
        EXPECT_EQ(pages.pages[size_t(i)]->height, sizes[i][1]) << i;
        EXPECT_EQ(Sprite_GetAtlasPageTexture(0, i), pages.pages[size_t(i)]->texture);
    }
    // The two pages are made from the same stored image, yet each has a texture of its own.
    EXPECT_NE(pages.pages[1]->texture, pages.pages[2]->texture);
    EXPECT_EQ(Sprite_GetAtlasPageCount(0), 3);
    // A page number past the end answers the first page's texture.
    EXPECT_EQ(Sprite_GetAtlasPageTexture(0, 7), pages.pages[0]->texture);
    const SkAtlasRegion* wide = SkAtlas_FindRegion(&pages, "wide");
    // The region starts at pixel 32 of a stored width of 64, so u is 0.5, and it ends at 64 / 64 =
    // 1. Measured against the image's own 16 pixels it would start at 2.
    EXPECT_FLOAT_EQ(wide->u, 0.5f);
    EXPECT_FLOAT_EQ(wide->u2, 1.0f);
    // The block's texts are restored into copies: the file keeps them as stored.
    EXPECT_EQ(Sprite_GetFrameCount(0), 30); // walk, 1 s at 30 frames per second
}

TEST_F(SkeletonSpriteTest, EveryVersionReadsItsLayout)
{
    struct SCase
    {
        uint32_t version;
        size_t textures;
        int32_t pageWidth;
    };
    // The image is 2 by 2 but is stored as 20 by 10, so a page width of 20 cannot have come from
    // the picture.
    const SCase cases[] = {{0, 1, 20}, {1, 1, 20}, {2, 2, 20}, {3, 1, 20}};
    for (const SCase& c : cases) {
        std::vector<SSkeletonTexture> textures(c.textures, {20, 10, PlainPng(2, 2)});
        ASSERT_TRUE(Load({SkeletonSprite(
            "s", {.version = c.version, .json = HeroJson(), .atlas = HeroAtlas(), .textures = textures})}))
            << m_log;
        ASSERT_NE(Sprite_Get(0)->m_skeleton, nullptr) << c.version << m_log;
        EXPECT_EQ(AtlasOf(0).pages[0]->width, c.pageWidth) << c.version;
        EXPECT_GE(AtlasOf(0).pages[0]->texture, 0) << c.version;
        // Each case looks at sprite 0, so the game of the one before has to go first.
        TestGame_Free();
    }
}

TEST_F(SkeletonSpriteTest, WithoutImagesPagesComeFromTheSaveAreaBeforeTheBundle)
{
    const auto png = [](int w, int h) {
        // The text is built from the byte range and so keeps its full length, zero bytes included,
        // which a PNG contains.
        const std::vector<uint8_t> bytes = PlainPng(w, h);
        return std::string(bytes.begin(), bytes.end());
    };
    // Both areas hold a hero.png, of different widths, so the page's width tells which was read:
    // 16 from the save area, 4 from the bundle.
    Write(Save("hero.png"), png(16, 16));
    Write(Game("hero.png"), png(4, 4));
    Write(Game("other.png"), png(2, 6));
    const std::string atlas = SkeletonWriter_Atlas(
        {{"hero.png", {{"red", 0, 0, 8, 8}, {"blue", 8, 0, 8, 8}}}, {"other.png"}, {"missing.png"}});
    ASSERT_TRUE(Load({SkeletonSprite("s", {.version = 2, .json = HeroJson(), .atlas = atlas})})) << m_log;
    const SkAtlas& pages = AtlasOf(0);
    EXPECT_EQ(pages.pages[0]->width, 16);
    EXPECT_EQ(pages.pages[1]->height, 6);
    EXPECT_GE(pages.pages[1]->texture, 0);
    // A page whose file is nowhere gets texture -1 and does not stop the skeleton from loading.
    EXPECT_EQ(pages.pages[2]->texture, -1);
    // Pixel 8 over the width of 16 read from the file; the regions are scaled by the size of the
    // image that was found.
    EXPECT_FLOAT_EQ(SkAtlas_FindRegion(&pages, "blue")->u, 0.5f);
}

TEST_F(SkeletonSpriteTest, ABlockThatDoesNotLoadIsReportedWithItsReason)
{
    // The arm names a parent that no bone has, so the JSON itself is valid and only the skeleton
    // built from it fails.
    SSkeletonDescription orphan = HeroSkeleton();
    orphan.bones[1].parent = "torso";
    struct SCase
    {
        SSpriteSkeleton block;
        const char* reason;
    };
    // The cases stop at different stages: the block's version, the skeleton's bones and the atlas
    // text.
    const SCase cases[] = {
        {{.version = 4, .json = HeroJson(), .atlas = HeroAtlas()}, "skeleton block version 4 is not known"},
        {{.version = 3, .json = SkeletonWriter_Json(orphan), .atlas = HeroAtlas()},
         "bone \"arm\": parent \"torso\" is not a bone before it"},
        {{.version = 3, .json = HeroJson(), .atlas = "page\n"}, "atlas line 1: a page without a name"},
    };
    const std::string bangs = std::string(77, '!') + "\n" + std::string(77, '!') + "\n";
    for (const SCase& c : cases) {
        // A plain sprite follows the broken one, to show that the rest of the table still loads
        // and keeps its index.
        ASSERT_TRUE(Load({SkeletonSprite("spr_broken", c.block), {.name = "spr_next", .frames = {}}}))
            << m_log;
        const std::string line = std::string("Spine Error Detected: spr_broken - ") + c.reason + "\n";
        EXPECT_NE(m_log.find(bangs + line + bangs), std::string::npos) << m_log;
        // The kept error is the bare line with its line break, without the rows of exclamation
        // marks the log puts around it.
        EXPECT_EQ(SkeletonSprite_LastError(), line);
        const CSprite* broken = Sprite_Get(0);
        // The sprite keeps its skeleton type though it has no data, so the type alone does not
        // promise that m_skeleton can be used.
        EXPECT_EQ(broken->m_type, kSpriteSkeleton);
        EXPECT_EQ(broken->m_skeleton, nullptr);
        EXPECT_EQ(Sprite_GetFrameCount(0), 1);
        EXPECT_EQ(Sprite_GetAtlasPageCount(0), 0);
        EXPECT_EQ(Sprite_Find("spr_next"), 1); // loading went on
        TestGame_Free();
    }
}

TEST_F(SkeletonSpriteTest, SpritesAddFromAJsonFileWithItsAtlasBeside)
{
    const std::vector<uint8_t> png = PlainPng(16, 16);
    // The second folder has a dot in its name: the atlas path must be made by changing the file
    // name's extension, not by cutting at the first dot.
    for (const char* folder : {"", "a/b.c/"}) {
        Write(Game(std::string(folder) + "hero.json"), HeroJson());
        Write(Game(std::string(folder) + "hero.atlas"), HeroAtlas());
        Write(Game(std::string(folder) + "hero.png"), std::string(png.begin(), png.end()));
    }
    Write(Game("broken.json"), "{\"bones\":");
    // The atlas is a good one, so the failure can only come from the cut-off JSON.
    Write(Game("broken.atlas"), HeroAtlas());
    ASSERT_TRUE(Load({})) << m_log;
    struct SCase
    {
        const char* path;
        bool loads;
        const char* log;
    };
    const SCase cases[] = {
        {"hero.json", true,
         "First region name: red, x: 0, y: 0\nFirst page name: hero.png, size: 16, 16\nDefault skin name: "
         "default\n"},
        {"a/b.c/hero.json", true, "First page name: hero.png, size: 16, 16\n"}, // not "a/b.atlas"
        {"a/b.c/HERO.JSON", true, "Default skin name: default\n"}, // bundle names match in any case
        {"broken.json", false, "Error: not valid JSON: the text ends early\n"},
        {"nothing.json", false, ""},
    };
    for (const SCase& c : cases) {
        // Made anew for each case, so that lines printed by an earlier file cannot satisfy a later
        // one.
        CCaptureConsole debug(g_DebugConsole);
        const int32_t index = Sprite_Add(c.path, 1, false, false, false, 0, 0);
        EXPECT_EQ(index >= 0, c.loads) << c.path;
        EXPECT_NE(debug.m_text.find(c.log), std::string::npos) << c.path << ": " << debug.m_text;
        if (!c.loads) continue;
        const CSprite* sprite = Sprite_Get(index);
        EXPECT_EQ(sprite->m_type, kSpriteSkeleton);
        EXPECT_EQ(sprite->m_numFrames, kSkeletonFrameCount);
        EXPECT_GE(sprite->m_skeleton->GetAtlasPageTexture(0), 0) << c.path;
    }
}

// sprite_delete, sprite_replace and a new game load let go of the sprite's record while an
// instance's state still poses over its data; the data goes with the last of them.
TEST_F(SkeletonSpriteTest, SkeletonDataOutlivesItsSpriteWhileStatesHoldIt)
{
    Write(Game("hero.json"), HeroJson());
    Write(Game("hero.atlas"), HeroAtlas());
    ASSERT_TRUE(Load({SkeletonSprite(
        "spr_hero", {.json = HeroJson(), .atlas = HeroAtlas(), .textures = {{16, 16, PlainPng(16, 16)}}})}))
        << m_log;
    const int32_t added = Sprite_Add("hero.json", 1, false, false, false, 0, 0);
    ASSERT_GE(added, 0);
    std::vector<CSkeletonInstance*> states;
    // The first state is the only one over sprite 0's data; the other two share the added
    // sprite's. All are made while the sprites still exist, since the data is reached through
    // them.
    for (int32_t sprite : {0, added, added})
        states.push_back(new CSkeletonInstance(Sprite_Get(sprite)->m_skeleton));
    // Noted now, because sprite 0 is a bitmap after the replacement and no longer leads to its old
    // page.
    const int pageTexture = Sprite_GetAtlasPageTexture(0, 0);
    ASSERT_TRUE(Sprite_Delete(added));
    Write(Game("plain.png"), [] {
        const std::vector<uint8_t> bytes = PlainPng(2, 2);
        return std::string(bytes.begin(), bytes.end());
    }());
    ASSERT_TRUE(Sprite_Replace(0, "plain.png", 1, false, false, false, 0, 0));
    EXPECT_EQ(Sprite_Get(0)->m_type, kSpriteBitmap);
    TestGame_Free();
    // The sprite table and the frame rate are set up again after the free, since Pose turns frames
    // into seconds by the game's speed: 3 frames at 30 per second are 0.1 s.
    Sprite_Init();
    g_GameTimer.SetFPS(30);
    for (CSkeletonInstance* state : states) {
        state->Pose(3, 10, 20, 1, 1, 0, nullptr, nullptr); // 0.1 s into walk: the arm at 9 degrees
        EXPECT_EQ(state->GetAnimationName(0), "walk");
        EXPECT_NEAR(state->m_skeleton->bones[1].rotation, 9.0f, 1e-4);
        EXPECT_EQ(state->m_skeleton->bones[0].worldX, 10.0f);
    }
    // The page's texture is still there after its sprite was replaced and the game freed, held
    // through the first state's data.
    EXPECT_NE(Texture_GetEntry(pageTexture), nullptr);
    for (CSkeletonInstance* state : states)
        CSkeletonInstance::Release(state);
    EXPECT_EQ(Texture_GetEntry(pageTexture), nullptr); // the last state freed the page's texture
}

} // namespace
