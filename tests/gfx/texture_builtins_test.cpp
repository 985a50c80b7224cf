// The texture, screen and pixel built-ins, called from a running game.
#include "gfx/texture_builtins.h"

#include "draw/draw_state.h"
#include "game_fixture.h"
#include "gamewriter/image_writer.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Calls the built-ins by name in a started game and checks their results, the files they save and
// the globals they set. The game's data holds one 256 x 256 page, one page entry on it and a
// start-up script that saves the screen by itself. SetUp builds and starts that game before each
// test. Globals such as the corner id switch and the texture scale outlive a test, so a test that
// changes one puts it back at its end.
class TextureBuiltinsTest : public GameTest
{
  protected:
    void SetUp() override
    {
        TestGame game = SmallGame();
        game.Texture({.width = 256,
                      .height = 256,
                      .image = Image_EncodePNG(std::vector<uint8_t>(256 * 256 * 4, 9), 256, 256)});
        game.PageEntry({64, 0, 32, 16, 0, 0, 32, 16, 32, 16, 0});
        // The script pushes the file name, calls screen_save with one argument and pops the unused
        // result, so the built-in is also reached from bytecode and not just through CallBuiltin.
        game.GlobalInit("push.s \"from_game.png\"\nconv.s.v\ncall.i screen_save 1\npopz.v\n");
        Start(game);
    }
};

TEST_F(TextureBuiltinsTest, ScreenSavesAreOpaquePngsInTheSaveArea)
{
    const std::vector<uint8_t> fromGame = SaveFile("from_game.png");
    // Bytes 24 and 25 follow the 8-byte signature, the 8 bytes of IHDR length and type and the two
    // 4-byte sizes. The assertion stops the test before a short file is read past its end.
    ASSERT_GT(fromGame.size(), 26u);
    EXPECT_EQ(fromGame[24], 8);         // bit depth
    EXPECT_EQ(fromGame[25], 6);         // colour type: RGBA
    GR_D3D_Clear(0x00332211u, 1.0f, 3); // a frame that is see-through everywhere
    Drop(CallBuiltin("screen_save", {Text("whole.png")}));
    // The 50 columns start at -10, so 10 are cut off and 40 remain. The 100 rows from 5 run past
    // the bottom, which leaves kHeight - 5.
    Drop(CallBuiltin("screen_save_part", {Text("part.png"), RValue_MakeReal(-10), RValue_MakeReal(5),
                                          RValue_MakeReal(50), RValue_MakeReal(100)}));
    // The right edge is at -60 + 50 = -10, still outside the window.
    Drop(CallBuiltin("screen_save_part", {Text("none.png"), RValue_MakeReal(-60), RValue_MakeReal(0),
                                          RValue_MakeReal(50), RValue_MakeReal(10)}));
    for (const auto& [name, width, height] :
         {std::tuple{"whole.png", kWidth, kHeight}, std::tuple{"part.png", 40, kHeight - 5}}) {
        int w = 0, h = 0;
        const std::vector<uint8_t> pixels = SavedPng(name, &w, &h);
        EXPECT_EQ(w, width) << name;
        EXPECT_EQ(h, height) << name;
        // Starting from "not empty" makes a file that failed to decode fail here; otherwise the
        // loop would not run and the check would pass.
        bool opaque = !pixels.empty();
        for (size_t i = 0; i < pixels.size(); i += 4)
            opaque = opaque && pixels[i + 3] == 255 && pixels[i] == 0x11;
        EXPECT_TRUE(opaque) << name;
    }
    EXPECT_TRUE(SaveFile("none.png").empty()); // entirely left of the window: nothing saved
}

TEST_F(TextureBuiltinsTest, PixelReads)
{
    GR_D3D_Clear(0x80332211u, 1.0f, 3);
    EXPECT_EQ(Real(CallBuiltin("draw_getpixel", {RValue_MakeReal(-1), RValue_MakeReal(0)})), 0.0);
    // Fractions are accepted, and the plain read drops the alpha byte: 0x80332211 comes back as
    // 0x332211. The ext variant below keeps it, as a positive number.
    EXPECT_EQ(Real(CallBuiltin("draw_getpixel", {RValue_MakeReal(2.4), RValue_MakeReal(3)})),
              double(0x332211));
    EXPECT_EQ(Real(CallBuiltin("draw_getpixel_ext", {RValue_MakeReal(2), RValue_MakeReal(2.6)})),
              double(0x80332211u));
    // 1e300 fits no integer type, so the range has to be settled before the coordinate is
    // converted.
    EXPECT_EQ(Real(CallBuiltin("draw_getpixel_ext", {RValue_MakeReal(1e300), RValue_MakeReal(0)})), 0.0);
}

TEST_F(TextureBuiltinsTest, TextureSizesAndCoordinates)
{
    // A page entry's handle is its address. Passing it as an int64 keeps every bit.
    const int64_t entry = int64_t(reinterpret_cast<uintptr_t>(PageEntry(0)));
    EXPECT_EQ(Real(CallBuiltin("texture_get_width", {RValue_MakeReal(-1)})), 1.0);
    EXPECT_EQ(Real(CallBuiltin("texture_get_height", {RValue_MakeInt64(entry)})), 1.0);
    EXPECT_EQ(Reals(CallBuiltin("texture_get_uvs", {RValue_MakeReal(PageEntry(0)->textureId)})),
              (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    // An entry's handle gives its part of the page: 64/256 = 0.25 to 96/256 = 0.375 across and 0
    // to 16/256 = 0.0625 down. The texture id above gives the whole page.
    EXPECT_EQ(Reals(CallBuiltin("texture_get_uvs", {RValue_MakeInt64(entry)})),
              (std::vector<double>{0.25, 0, 0.375, 0.0625, 0, 0, 1, 1}));
    EXPECT_EQ(Reals(CallBuiltin("texture_get_uvs", {RValue_MakeInt64(entry + 2)})),
              (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1})); // no entry was handed out there
    Drop(CallBuiltin("texture_preload", {RValue_MakeInt64(entry)}));
    EXPECT_NE(Texture_GetEntry(PageEntry(0)->textureId)->device->gpu, nullptr);
    Drop(CallBuiltin("texture_set_priority", {RValue_MakeInt64(entry), RValue_MakeReal(3)}));
    Drop(CallBuiltin("shader_enable_corner_id", {RValue_MakeBool(true)}));
    EXPECT_TRUE(g_CornerIdEnabled);
    g_CornerIdEnabled = false;
}

TEST_F(TextureBuiltinsTest, GlobalScaleTakesPowersOfTwoOnly)
{
    const std::string error =
        "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)";
    EXPECT_EQ(ErrorOf("texture_global_scale", {RValue_MakeReal(4)}), "");
    EXPECT_EQ(g_TextureGlobalScale, 4);
    // Zero matters here because it passes the usual single-bit test, n & (n - 1) == 0.
    for (double scale : {3.0, 0.0, -2.0})
        EXPECT_EQ(ErrorOf("texture_global_scale", {RValue_MakeReal(scale)}), error) << scale;
    // A refused scale leaves the last accepted one in force.
    EXPECT_EQ(g_TextureGlobalScale, 4);
    g_TextureGlobalScale = 1;
}

} // namespace
