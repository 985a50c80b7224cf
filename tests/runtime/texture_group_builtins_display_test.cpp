// The texture group and prefetch built-ins in a started game with an external group
// "tg_ext" of two pages (files beside the game) and a sprite on them: status, load, prefetch
// and flush with their log lines, the group lists, the sprite rows, the mode settings and the
// "Texture Group Info" overlay they switch on.
#include "runtime/texture_group_builtins.h"

#include "../gfx/game_fixture.h"
#include "game_fixture.h"
#include "draw/sprite.h"
#include "gamewriter/image_writer.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "gfx/texture_builtins.h"
#include "gfx/texture_group.h"
#include "gfx/texture_load_manager.h"
#include "runtime/debug_builtins.h"
#include "runtime/texture_chunk.h"
#include "vm/debug_overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

// The window size set in SetUp, and also the row stride when the overlay test indexes the screen
// pixels.
constexpr int kOverlayWidth = 320, kOverlayHeight = 200;
constexpr int kGroupExt = 1;
// Sprite ids follow the order of the Sprite calls in SetUp.
constexpr int kSprExt = 0, kSprVector = 1, kSprLoose = 2;

// Encodes an 8 x 8 PNG of one colour. The low byte of the colour comes first in each pixel, so
// 0xFF0000FF becomes ff 00 00 ff, an opaque red.
std::vector<uint8_t> Solid(uint32_t colour)
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 8 * 8; i++)
        for (int k = 0; k < 4; k++)
            rgba.push_back(uint8_t(colour >> (8 * k)));
    return Image_EncodePNG(rgba, 8, 8);
}

class TextureGroupBuiltinsTest : public GameTest
{
  protected:
    // Page 0 in the data file (group "Default", also the fallback), pages 1 and 2 in the
    // files tg_ext_1.png and tg_ext_2.png, page 3 in an internal group, page 4 in none.
    void SetUp() override
    {
        TestGame game = SmallGame();
        game.Header().windowWidth = kOverlayWidth;
        game.Header().windowHeight = kOverlayHeight;
        // The order of these calls gives the page numbers that the groups below and Page() use.
        game.Texture({.width = 8, .height = 8, .image = Solid(0xFFFF00FFu)});
        game.Texture({.width = 8, .height = 8, .fileNumber = 1});
        game.Texture({.width = 8, .height = 8, .fileNumber = 2});
        game.Texture({.width = 8, .height = 8, .image = Solid(0xFF00FF00u)});
        game.Texture({.width = 8, .height = 8, .image = Solid(0xFF00FF00u)});
        // One page entry for each of the pages 0 to 3, in order, so an entry's index equals its
        // page number and the sprite frames can be read as pages.
        for (int16_t page : {0, 1, 2, 3})
            game.PageEntry({0, 0, 8, 8, 0, 0, 8, 8, 8, 8, page});
        game.EmbeddedImage("__fallbacktexture", 0);
        game.Sprite({.name = "spr_ext", .width = 8, .height = 8, .frames = {1, 2}});
        game.Sprite({.name = "spr_vector", .layoutVersion = 1, .type = 1});
        game.Sprite({.name = "spr_loose", .width = 8, .height = 8, .frames = {3}});
        game.TextureGroup({.name = "Default", .textures = {0}});
        game.TextureGroup(
            {.name = "tg_ext", .extension = ".png", .loadType = 1, .textures = {1, 2}, .sprites = {kSprExt}});
        game.TextureGroup({.name = "__KV__inner", .textures = {3}});
        // The external file names are the group name, the page's file number and the group's
        // extension: tg_ext, 1 and .png give tg_ext_1.png.
        Start(game, {{"tg_ext_1.png", Solid(0xFF0000FFu)}, {"tg_ext_2.png", Solid(0xFFFF0000u)}});
    }
    void TearDown() override
    {
        // Both are globals that the tests change, so they go back to 0 before the next test starts
        // its game.
        g_TextureDebugLevel = 0;
        g_DebugDisplayFlags = 0;
        GameTest::TearDown();
    }

    static RValue S(const char* text) { return Text(text); }
    // Calls a built-in and gives its number. Any other kind of result becomes -1000, which no test
    // expects, so it cannot pass for a real 0 or -1.
    static double Real(const char* name, std::vector<RValue> args)
    {
        RValue r = TestGame_CallBuiltin(name, nullptr, std::move(args));
        const double d = RValue_Kind(r) == VALUE_REAL ? r.real : -1000.0;
        RValue_Free(&r);
        return d;
    }
    // Copies the numbers out before the array is freed. A result that is no array also gives an
    // empty vector, so a test that must tell the two apart has to check the kind itself.
    static std::vector<double> Reals(const char* name, std::vector<RValue> args)
    {
        RValue r = TestGame_CallBuiltin(name, nullptr, std::move(args));
        std::vector<double> out;
        if (RValue_Kind(r) == VALUE_ARRAY)
            for (int32_t i = 0; i < r.arr->m_length; ++i)
                out.push_back(r.arr->Element(i)->real);
        RValue_Free(&r);
        return out;
    }
    // The group's status after frames of the manager, once it reads `want` (or gives up).
    static double StatusAfterFrames(double want)
    {
        // Loading moves on as the manager is updated, so this runs up to 5000 updates with a pause
        // of a millisecond after each. The status is read once more at the end, so a timeout shows
        // the value it got stuck on.
        for (int i = 0; i < 5000 && Real("texturegroup_get_status", {S("tg_ext")}) != want; i++) {
            g_TextureLoadManager->Update();
            usleep(1000);
        }
        return Real("texturegroup_get_status", {S("tg_ext")});
    }
    static int Page(int txtr) { return TXTR_GetTextureId(txtr); }
    // The group text is printed as given, so the caller supplies the quotes round a real group's
    // name, while None has none.
    static std::string Flushed(const char* group, int txtr)
    {
        return std::string("Texture flushed - Group: ") + group + ", Texture ID: " + std::to_string(Page(txtr)) +
               ", Width: 8, Height 8\n";
    }
};

// Follows the group's status through its whole round: 0 before anything is asked, 1 once the load
// is requested, 2 when the files are loaded, 3 after the prefetch, and back to 2 after the flush.
// The steps depend on this order.
TEST_F(TextureGroupBuiltinsTest, LoadPrefetchAndFlushAGroup)
{
    {
        CCaptureConsole debug(g_DebugConsole);
        EXPECT_EQ(Real("texture_is_ready", {S("TG_EXT")}), 0); // found, whatever the case
        // The empty log is what proves the group was found, because a missing group answers 0 as
        // well.
        EXPECT_EQ(debug.m_text, "");
        EXPECT_EQ(Real("texturegroup_get_status", {S("tg_ext")}), 0);
        EXPECT_EQ(Real("texturegroup_load", {S("tg_ext"), RValue_MakeBool(false)}), 0);
        EXPECT_EQ(Real("texturegroup_load", {S("tg_ext"), RValue_MakeBool(false)}), -1); // already asked for
        EXPECT_EQ(Real("texturegroup_get_status", {S("tg_ext")}), 1);
    }
    ASSERT_EQ(StatusAfterFrames(2), 2);
    EXPECT_EQ(Real("texturegroup_load", {S("tg_ext"), RValue_MakeBool(false)}), -1); // already loaded
    EXPECT_EQ(Real("texture_prefetch", {S("tg_ext")}), -1);
    EXPECT_EQ(Real("texturegroup_get_status", {S("tg_ext")}), 3);
    EXPECT_EQ(Real("texture_is_ready", {S("tg_ext")}), 1);
    // A number names a single page by its texture id, where a string names a whole group. Page 3
    // is made ready here so that the group flush below has an outsider to leave alone.
    EXPECT_EQ(Real("texture_prefetch", {N(Page(3))}), -1);
    EXPECT_EQ(Real("texture_is_ready", {N(Page(3))}), 1);

    // Level 1: only pages of a group are logged. The flush drops exactly the group's pages.
    EXPECT_EQ(Real("texture_debug_messages", {N(1)}), -1);
    {
        CCaptureConsole output(g_OutputConsole);
        EXPECT_EQ(Real("texture_flush", {S("tg_ext")}), -1);
        EXPECT_EQ(output.m_text, Flushed("\"tg_ext\"", 1) + Flushed("\"tg_ext\"", 2));
    }
    EXPECT_EQ(Real("texture_is_ready", {S("tg_ext")}), 0);
    // The flush takes the status back to 2, not 0: the group still counts as loaded, though its
    // textures are no longer ready.
    EXPECT_EQ(Real("texturegroup_get_status", {S("tg_ext")}), 2);
    EXPECT_EQ(Real("texture_is_ready", {N(Page(3))}), 1);
    // Page 4 is in no group: logged from level 2 on.
    const struct
    {
        int level;
        std::string line;
    } levels[] = {{1, ""}, {2, "Texture flushed - Group: None, Texture ID: " + std::to_string(Page(4)) +
                                   ", Width: 8, Height 8\n"}};
    for (const auto& c : levels) {
        g_TextureDebugLevel = c.level;
        // The page has to be ready before there is anything to flush, and this runs ahead of the
        // capture so that only the flush's own output is compared.
        Real("texture_prefetch", {N(Page(4))});
        CCaptureConsole output(g_OutputConsole);
        Real("texture_flush", {N(Page(4))});
        EXPECT_EQ(output.m_text, c.line) << c.level;
        EXPECT_EQ(Real("texture_is_ready", {N(Page(4))}), 0) << c.level;
    }
}

// Each built-in reports a missing group under its own name, and texture_is_ready alone answers 0
// where the others give -1.
TEST_F(TextureGroupBuiltinsTest, MissingGroupsAndTheGroupLists)
{
    const struct
    {
        const char* row;
        double result;
    } missing[] = {{"texture_prefetch", -1}, {"texture_flush", -1},          {"texture_is_ready", 0},
                   {"texturegroup_load", -1}, {"texturegroup_unload", -1}, {"texturegroup_get_status", -1}};
    for (const auto& c : missing) {
        CCaptureConsole debug(g_DebugConsole);
        EXPECT_EQ(Real(c.row, {S("nope")}), c.result) << c.row;
        EXPECT_EQ(debug.m_text, std::string(c.row) + "(): Texture group nope not found\n");
    }
    EXPECT_EQ(Real("texturegroup_load", {N(1)}), -1); // not a name
    EXPECT_EQ(Real("texturegroup_unload", {S("Default")}), -1); // in the data file

    EXPECT_EQ(Reals("texturegroup_get_textures", {S("tg_ext")}), (std::vector<double>{double(Page(1)), double(Page(2))}));
    EXPECT_EQ(Reals("texturegroup_get_sprites", {S("tg_ext")}), (std::vector<double>{kSprExt}));
    EXPECT_EQ(Reals("texturegroup_get_fonts", {S("tg_ext")}), (std::vector<double>{}));
    // Called directly because Reals would turn a result of the wrong kind into the same empty
    // vector. A missing group must still give a real array of length 0.
    RValue none = TestGame_CallBuiltin("texturegroup_get_sprites", nullptr, {S("nope")});
    ASSERT_EQ(RValue_Kind(none), VALUE_ARRAY);
    EXPECT_EQ(none.arr->m_length, 0);
    RValue_Free(&none);
    // One argument too many and none at all end in the same error.
    EXPECT_EQ(ErrorOf("texturegroup_get_sprites", {S("tg_ext"), N(0)}),
              "texturegroup_get_sprites() - needs the name of the texture group");
    EXPECT_EQ(ErrorOf("texturegroup_get_tilesets", {}),
              "texturegroup_get_tilesets() - needs the name of the texture group");
}

// The return value alone does not tell success from failure: an unknown sprite and a good prefetch
// both give 0, so the log line is compared too. A vector sprite and a parameter that is no array
// give -1.
TEST_F(TextureGroupBuiltinsTest, SpriteRows)
{
    const struct
    {
        const char* row;
        double sprite;
        double result;
        const char* line;
    } cases[] = {
        {"sprite_prefetch", 99, 0, "sprite_prefetch: Sprite id 99 not found\n"},
        {"sprite_flush", 99, 0, "sprite_flush: Sprite id 99 not found\n"},
        {"sprite_prefetch", kSprVector, -1, "sprite_prefetch: not supported for vector sprites (sprite id 1)\n"},
        {"sprite_flush", kSprVector, -1, "sprite_flush: not supported for vector sprites (sprite id 1)\n"},
        {"sprite_prefetch_multi", 5, -1, "sprite_prefetch_multi: parameter should be array of sprite indices\n"},
        {"sprite_flush_multi", 5, -1, "sprite_flush_multi: parameter should be array of sprite indices\n"},
        {"sprite_prefetch", kSprLoose, 0, ""},
    };
    for (const auto& c : cases) {
        CCaptureConsole debug(g_DebugConsole);
        EXPECT_EQ(Real(c.row, {N(c.sprite)}), c.result) << c.row << " " << c.sprite;
        EXPECT_EQ(debug.m_text, c.line) << c.row;
    }
    // Page 3 is the only frame of spr_loose, so it is ready because of the last row in the table.
    EXPECT_EQ(Real("texture_is_ready", {N(Page(3))}), 1);

    // The array forms go on past what they report; a flush drops every listed sprite's pages.
    const auto array = [](std::vector<double> sprites) {
        RValue v = RValue_MakeUndefined();
        Array_CreateReals(&v, int(sprites.size()), sprites.data());
        return v;
    };
    {
        CCaptureConsole debug(g_DebugConsole);
        // The vector sprite comes before the unknown id 42, so the second log line shows that the
        // loop did not stop at the first bad entry.
        EXPECT_EQ(Real("sprite_flush_multi", {array({kSprLoose, kSprVector, 42})}), 0);
        EXPECT_EQ(debug.m_text, "sprite_flush_multi: not supported for vector sprites (sprite id 1)\n"
                                "sprite_flush_multi: Sprite id 42 not found\n");
    }
    EXPECT_EQ(Real("texture_is_ready", {N(Page(3))}), 0);
    EXPECT_EQ(Real("sprite_prefetch_multi", {array({kSprLoose})}), 0);
    EXPECT_EQ(Real("texture_is_ready", {N(Page(3))}), 1);
}

// The mode is stored the other way round: passing true clears m_implicit and passing false sets
// it. The second argument sets m_debug and the third the fallback sprite, where -1 stands for the
// default.
TEST_F(TextureGroupBuiltinsTest, ModeSettingsAndTheOverlay)
{
    TextureLoadManager* m = g_TextureLoadManager;
    EXPECT_EQ(Real("texturegroup_set_mode", {RValue_MakeBool(true)}), -1);
    EXPECT_FALSE(m->m_implicit);
    EXPECT_FALSE(m->m_debug); // one argument leaves the rest
    EXPECT_EQ(m->m_fallbackSprite, -1);
    {
        CCaptureConsole debug(g_DebugConsole);
        Real("texturegroup_set_mode", {RValue_MakeBool(false), RValue_MakeBool(false), N(kSprLoose)});
        EXPECT_EQ(m->m_fallbackSprite, kSprLoose);
        Real("texturegroup_set_mode", {RValue_MakeBool(false), RValue_MakeBool(false), N(99)});
        // The whole log is compared after both calls, which also shows that the valid sprite was
        // accepted without a message.
        EXPECT_EQ(debug.m_text,
                  "texturegroup_mode: Specified sprite 99 does not exist, switching back to default\n");
        EXPECT_EQ(m->m_fallbackSprite, -1);
    }
    EXPECT_TRUE(m->m_implicit);

    // Starts from another overlay bit, so the test can see that switching on the group overlay
    // replaces the flags instead of adding to them.
    g_DebugDisplayFlags = kOverlayFrameRate;
    Real("texturegroup_set_mode", {RValue_MakeBool(true), RValue_MakeBool(true)});
    EXPECT_TRUE(m->m_debug);
    EXPECT_EQ(g_DebugDisplayFlags, kOverlayTextureGroups); // the other bits go
    // An opaque black background means that any pure white pixel found later was drawn by the
    // overlay.
    GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    DebugOverlay_Draw(0);
    // The overlay's vertices are batched and must be flushed before the read, or the pixels would
    // not show them.
    VertexBuilder_Flush();
    uint8_t* pixels = GR_D3D_ReadScreenPixels(0, 0, kOverlayWidth, kOverlayHeight);
    ASSERT_NE(pixels, nullptr);
    // White text in a band of rows and columns.
    const auto textIn = [pixels](int top, int bottom, int left, int right) {
        for (int y = top; y < bottom; y++)
            for (int x = left; x < right; x++)
                if (std::memcmp(pixels + (size_t(y) * kOverlayWidth + x) * 4, "\xff\xff\xff\xff", 4) == 0)
                    return true;
        return false;
    };
    // The overlay starts at row 100 and line n covers the rows from 100 + n * line. With a line
    // height of 16, for example, the title is at 100, a blank line at 116, the column heads at
    // 132, Default at 148 and tg_ext at 164.
    const int line = int(DebugOverlay_LineHeight());
    EXPECT_TRUE(textIn(100, 100 + line, 10, 200));            // "Texture Group Info"
    EXPECT_FALSE(textIn(100 + line, 100 + 2 * line, 0, kOverlayWidth));
    EXPECT_TRUE(textIn(100 + 2 * line, 100 + 3 * line, 10, 200)); // "Name:"
    EXPECT_TRUE(textIn(100 + 2 * line, 100 + 3 * line, 210, kOverlayWidth)); // "Status:"
    EXPECT_TRUE(textIn(100 + 3 * line, 100 + 4 * line, 210, kOverlayWidth)); // Default: Loaded
    EXPECT_TRUE(textIn(100 + 4 * line, 100 + 5 * line, 10, 200));            // tg_ext
    // Everything from the fifth line to the bottom must be empty, so an extra group in the list
    // would fail here.
    EXPECT_FALSE(textIn(100 + 5 * line, kOverlayHeight, 0, kOverlayWidth)); // not __KV__inner
    EXPECT_FALSE(textIn(0, 100, 0, kOverlayWidth));                          // no frame-rate line
    // The pixel buffer belongs to the caller and is released only after the last textIn, since the
    // lambda holds the bare pointer.
    MemoryManager::Free(pixels);
}

} // namespace
