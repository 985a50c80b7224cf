// The surface built-ins, called from a running game: a scene drawn into a surface and read
// back, drawn onto the frame, copied, saved and moved through a byte buffer; and the errors
// of the surface stack and of sizes.
#include "draw/surface_builtins.h"

#include "../gfx/game_fixture.h"
#include "gamewriter/image_writer.h"
#include "gfx/render_state_manager.h"
#include "gfx/surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Calls the surface built-ins by name, as a running game would, and checks the pixels that come
// back from surfaces, the window, buffers and saved PNG files. SetUp starts a small game with one
// two-coloured sprite and a vertex format; tests draw between surface_set_target and
// surface_reset_target, then read with Pixel or ScreenPixel. The target stack is shared state, so
// drawing reaches the window again once the target has been reset. Colours are packed with red in
// the lowest byte: 0xFF0000FF is opaque red, and this one is opaque black.
constexpr uint32_t kBlack = 0xFF000000u;

// A 4 x 4 page, red on the left half and green on the right.
std::vector<uint8_t> Page()
{
    std::vector<uint8_t> rgba;
    // Rows from the top, four bytes per pixel in the order red, green, blue, alpha; columns 0 and
    // 1 are red, 2 and 3 green.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            rgba.insert(rgba.end(), {uint8_t(x < 2 ? 255 : 0), uint8_t(x < 2 ? 0 : 255), 0, 255});
    return Image_EncodePNG(rgba, 4, 4);
}

class SurfaceBuiltinsTest : public GameTest
{
  protected:
    void SetUp() override
    {
        TestGame game = SmallGame();
        game.Header().windowWidth = kScreen;
        game.Header().windowHeight = kScreen;
        game.Texture({.width = 4, .height = 4, .image = Page()});
        // Entry 0 covers the whole page, and sprite 0 below shows it as its single frame.
        game.PageEntry({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
        game.Sprite({.name = "spr_halves", .width = 4, .height = 4, .frames = {0}});
        Start(game);
        // Without interpolation a scaled image keeps hard edges, so the tests can expect exact
        // colours close to a border.
        GR_D3D_SetTextureInterpolation(false);
        GR_D3D_Clear(kBlack, 1.0f, 3);
        Drop(CallBuiltin("vertex_format_begin", {}));
        // Position first, then colour: Rect writes its vertices in this same order, and the two
        // must change together.
        Drop(CallBuiltin("vertex_format_add_position", {}));
        Drop(CallBuiltin("vertex_format_add_colour", {}));
        m_format = Real(CallBuiltin("vertex_format_end", {}));
    }

    void TearDown() override
    {
        // Surfaces are freed while the game that the base class tears down is still running.
        Surface_FreeAll();
        GameTest::TearDown();
    }

    // A filled rectangle (x0, y0)-(x1, y1) through a vertex buffer.
    void Rect(double x0, double y0, double x1, double y1, double colour)
    {
        const double id = Real(CallBuiltin("vertex_create_buffer", {}));
        Drop(CallBuiltin("vertex_begin", {N(id), N(m_format)}));
        // Top left, top right, bottom left, bottom right: in this order a triangle strip covers
        // the rectangle with two triangles.
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
            Drop(CallBuiltin("vertex_position", {N(id), N(x), N(y)}));
            Drop(CallBuiltin("vertex_colour", {N(id), N(colour), N(1)}));
        }
        Drop(CallBuiltin("vertex_end", {N(id)}));
        Drop(CallBuiltin("vertex_submit", {N(id), N(5), N(-1)}));
        Drop(CallBuiltin("vertex_delete_buffer", {N(id)}));
    }

    static uint32_t Pixel(const char* builtin, double surface, double x, double y)
    {
        // A double holds any 32-bit value exactly, so the colour survives the trip through a real,
        // alpha included.
        return uint32_t(Real(CallBuiltin(builtin, {N(surface), N(x), N(y)})));
    }

    static uint32_t ScreenPixel(double x, double y)
    {
        return uint32_t(Real(CallBuiltin("draw_getpixel_ext", {N(x), N(y)})));
    }

    static constexpr int kScreen = 256;
    double m_format = 0;
};

TEST_F(SurfaceBuiltinsTest, AGameDrawsIntoASurfaceAndDrawsItBack)
{
    const double s = Real(CallBuiltin("surface_create", {N(64), N(64)}));
    ASSERT_GE(s, 0.0);
    ASSERT_EQ(Real(CallBuiltin("surface_set_target", {N(s)})), 1.0);
    EXPECT_EQ(Real(CallBuiltin("surface_get_target", {})), s);
    Drop(CallBuiltin("draw_clear", {N(0x804020)}));
    Drop(CallBuiltin("draw_set_colour", {N(0xFF0000)}));
    // Both corners belong to the filled rectangle: (23, 15) reads blue below and (24, 16) reads
    // the background.
    Drop(CallBuiltin("draw_rectangle", {N(8), N(8), N(23), N(15), N(0)})); // a blue rectangle
    Drop(CallBuiltin("draw_set_colour", {N(0xFFFFFF)}));
    // The 4 x 4 sprite at scale 4 covers 40 to 55 both ways. Columns 40 to 47 are red and 48 to 55
    // green, which is why the checks read x = 41 and x = 50.
    Drop(CallBuiltin("draw_sprite_ext",
                     {N(0), N(0), N(40), N(40), N(4), N(4), N(0), N(0xFFFFFF), N(1)})); // 16 x 16
    ASSERT_EQ(Real(CallBuiltin("surface_reset_target", {})), 1.0);
    EXPECT_EQ(Real(CallBuiltin("surface_get_target", {})), -1.0);

    // Row 0 is the top: the surface reads back the way it was drawn.
    EXPECT_EQ(Pixel("surface_getpixel_ext", s, 0, 0), 0xFF804020u);
    // The plain form returns the colour without the alpha byte that the ext form puts on top.
    EXPECT_EQ(Pixel("surface_getpixel", s, 0, 0), 0x804020u);
    EXPECT_EQ(Pixel("surface_getpixel_ext", s, 8, 8), 0xFFFF0000u);
    EXPECT_EQ(Pixel("surface_getpixel_ext", s, 23, 15), 0xFFFF0000u);
    EXPECT_EQ(Pixel("surface_getpixel_ext", s, 24, 16), 0xFF804020u);
    EXPECT_EQ(Pixel("surface_getpixel_ext", s, 41, 50), 0xFF0000FFu); // left half of the image
    EXPECT_EQ(Pixel("surface_getpixel_ext", s, 50, 50), 0xFF00FF00u);
    // Reading outside an existing surface gives 0 and no error, unlike reading a surface that does
    // not exist.
    EXPECT_EQ(Pixel("surface_getpixel_ext", s, 64, 0), 0u); // outside
    EXPECT_EQ(Pixel("surface_getpixel_ext", s, -1, 3), 0u);

    // Drawn back at (100, 100) twice the size, upright.
    Drop(CallBuiltin("draw_surface_ext", {N(s), N(100), N(100), N(2), N(2), N(0), N(0xFFFFFF), N(1)}));
    // 64 pixels at scale 2 from 100 cover 100 to 227, so 99 and 228 are the first pixels outside.
    // Surface pixel p lands on 100 + 2 * p: the blue corner at 8 is found at 116.
    EXPECT_EQ(ScreenPixel(99, 99), kBlack);
    EXPECT_EQ(ScreenPixel(100, 100), 0xFF804020u);
    EXPECT_EQ(ScreenPixel(100 + 2 * 8, 100 + 2 * 8), 0xFFFF0000u);
    EXPECT_EQ(ScreenPixel(100 + 2 * 41, 100 + 2 * 50), 0xFF0000FFu);
    EXPECT_EQ(ScreenPixel(227, 227), 0xFF804020u);
    EXPECT_EQ(ScreenPixel(228, 228), kBlack);
}

TEST_F(SurfaceBuiltinsTest, DrawFamilyPlacesTheSurface)
{
    const double s = Real(CallBuiltin("surface_create", {N(8), N(8)}));
    Drop(CallBuiltin("surface_set_target", {N(s)}));
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 3);
    // The surface is now red in columns 0 to 3 and green in 4 to 7, so a checked colour tells
    // which part of it was drawn.
    Rect(0, 0, 4, 8, 0x0000FF); // red on the left half
    Drop(CallBuiltin("surface_reset_target", {}));
    Drop(CallBuiltin("draw_surface", {N(s), N(0), N(0)}));
    // The 8 x 8 surface is squeezed into 16 x 4 at x = 20: (35, 3) is its last pixel and (35, 5)
    // lies below it.
    Drop(CallBuiltin("draw_surface_stretched", {N(s), N(20), N(0), N(16), N(4)}));
    // The first four numbers after the surface choose columns 4 to 7 of it, and the last two place
    // them at x = 40. The result ends at 43, so 44 stays black.
    Drop(CallBuiltin("draw_surface_part", {N(s), N(4), N(0), N(4), N(8), N(40), N(0)}));
    Drop(CallBuiltin("draw_surface_general", {N(s), N(0), N(0), N(8), N(8), N(60), N(0), N(1), N(1), N(0),
                                              N(0xFFFFFF), N(0xFFFFFF), N(0xFFFFFF), N(0xFFFFFF), N(1)}));
    Drop(CallBuiltin("draw_surface_stretched", {N(s), N(80), N(0), N(0), N(4)})); // no width: nothing
    EXPECT_EQ(ScreenPixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(ScreenPixel(6, 6), 0xFF00FF00u);
    EXPECT_EQ(ScreenPixel(21, 1), 0xFF0000FFu);
    EXPECT_EQ(ScreenPixel(35, 3), 0xFF00FF00u);
    EXPECT_EQ(ScreenPixel(35, 5), kBlack);
    EXPECT_EQ(ScreenPixel(40, 1), 0xFF00FF00u); // the right half only
    EXPECT_EQ(ScreenPixel(44, 1), kBlack);
    EXPECT_EQ(ScreenPixel(61, 1), 0xFF0000FFu);
    EXPECT_EQ(ScreenPixel(81, 1), kBlack);
}

TEST_F(SurfaceBuiltinsTest, CopiesReplaceTheirRectangle)
{
    const double a = Real(CallBuiltin("surface_create", {N(8), N(8)}));
    const double b = Real(CallBuiltin("surface_create", {N(8), N(8)}));
    Drop(CallBuiltin("surface_set_target", {N(a)}));
    // A blended copy over opaque green would change this colour; a copy that replaces keeps it,
    // alpha included.
    GR_D3D_Clear(0x800000FFu, 1.0f, 3); // half-transparent red
    Drop(CallBuiltin("surface_reset_target", {}));
    Drop(CallBuiltin("surface_set_target", {N(b)}));
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 3);
    Drop(CallBuiltin("surface_reset_target", {}));
    // Destination and its position come first, then the source and its rectangle. Two columns of a
    // land on columns 4 and 5 of b, and column 6 keeps its green.
    Drop(CallBuiltin("surface_copy_part", {N(b), N(4), N(0), N(a), N(0), N(0), N(2), N(8)}));
    EXPECT_EQ(Pixel("surface_getpixel_ext", b, 4, 0), 0x800000FFu); // replaced, not blended
    EXPECT_EQ(Pixel("surface_getpixel_ext", b, 6, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel("surface_getpixel", b, 5, 7), 0x0000FFu);
    Drop(CallBuiltin("surface_copy", {N(b), N(0), N(0), N(a)}));
    EXPECT_EQ(Pixel("surface_getpixel_ext", b, 7, 7), 0x800000FFu);
    // The copies must leave the surface stack as they found it, with no target set.
    EXPECT_EQ(Real(CallBuiltin("surface_get_target", {})), -1.0);
}

TEST_F(SurfaceBuiltinsTest, BufferGetAndSetSurfaceRoundTripThePixels)
{
    const double s = Real(CallBuiltin("surface_create", {N(8), N(4)}));
    Drop(CallBuiltin("surface_set_target", {N(s)}));
    GR_D3D_Clear(0x80102030u, 1.0f, 3);
    Rect(2, 1, 5, 3, 0x00FF80);
    Drop(CallBuiltin("surface_reset_target", {}));
    // Room for 8 x 4 pixels of four bytes, 128 in all.
    const double buffer = Real(CallBuiltin("buffer_create", {N(8 * 4 * 4), N(0), N(1)}));
    Drop(CallBuiltin("buffer_get_surface", {N(buffer), N(s), N(0)}));
    // The reference pixels come from surface_getpixel_ext and not from the buffer, so a fault in
    // reading the buffer cannot hide itself.
    std::vector<uint32_t> before;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            before.push_back(Pixel("surface_getpixel_ext", s, x, y));
    // Row 1, column 2 is the rectangle's top left corner; it covers columns 2 to 4 and rows 1 and
    // 2.
    EXPECT_EQ(before[1 * 8 + 2], 0xFF00FF80u);
    Drop(CallBuiltin("surface_set_target", {N(s)}));
    // White differs from both colours used before, so any pixel the buffer fails to restore shows
    // up.
    GR_D3D_Clear(0xFFFFFFFFu, 1.0f, 3);
    Drop(CallBuiltin("surface_reset_target", {}));
    Drop(CallBuiltin("buffer_set_surface", {N(buffer), N(s), N(0)}));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(Pixel("surface_getpixel_ext", s, x, y), before[size_t(y) * 8 + x]) << x << ", " << y;
}

TEST_F(SurfaceBuiltinsTest, SavesWritePngFilesOfTheSurface)
{
    const double s = Real(CallBuiltin("surface_create", {N(8), N(6)}));
    Drop(CallBuiltin("surface_set_target", {N(s)}));
    GR_D3D_Clear(0x80FF0000u, 1.0f, 3);
    Drop(CallBuiltin("surface_reset_target", {}));
    Drop(CallBuiltin("surface_save", {N(s), Text("whole.png")}));
    // From (6, 4) an 8 x 6 surface has 2 x 2 pixels left, yet the file keeps the requested 4 x 4.
    // The next save lies wholly outside and writes no file.
    Drop(CallBuiltin("surface_save_part", {N(s), Text("part.png"), N(6), N(4), N(4), N(4)}));
    Drop(CallBuiltin("surface_save_part", {N(s), Text("none.png"), N(20), N(20), N(4), N(4)}));
    for (const auto& [name, width, height] : {std::tuple{"whole.png", 8, 6}, std::tuple{"part.png", 4, 4}}) {
        int w = 0, h = 0;
        const std::vector<uint8_t> pixels = SavedPng(name, &w, &h);
        ASSERT_EQ(w, width) << name;
        EXPECT_EQ(h, height) << name;
        EXPECT_EQ(pixels[2], 255) << name; // blue
        EXPECT_EQ(pixels[3], 128) << name; // the surface's own alpha
        if (std::string(name) == "part.png") {
            // The alpha byte of the part's pixel (3, 3), which would be (9, 7) on the surface.
            EXPECT_EQ(pixels[(3 * 4 + 3) * 4 + 3], 0); // beyond the surface: transparent
        }
    }
    EXPECT_TRUE(SaveFile("none.png").empty());
}

TEST_F(SurfaceBuiltinsTest, QueriesAndTheirAnswers)
{
    const double s = Real(CallBuiltin("surface_create", {N(12), N(5)}));
    EXPECT_EQ(Real(CallBuiltin("surface_exists", {N(s)})), 1.0);
    EXPECT_EQ(Real(CallBuiltin("surface_exists", {N(s + 1)})), 0.0);
    EXPECT_EQ(Real(CallBuiltin("surface_get_width", {N(s)})), 12.0);
    // A missing surface has the size -1, while surface_exists answers 0; neither raises an error.
    EXPECT_EQ(Real(CallBuiltin("surface_get_height", {N(s + 1)})), -1.0);
    RValue texture = CallBuiltin("surface_get_texture", {N(s)});
    EXPECT_EQ(RValue_Kind(texture), VALUE_PTR);
    // The value from surface_get_texture goes straight into a texture built-in. One texel of a 12
    // pixel wide surface is 1/12 of its width; the tolerance leaves room for single precision.
    EXPECT_NEAR(Real(CallBuiltin("texture_get_texel_width", {texture})), 1.0 / 12, 1e-7);
    EXPECT_EQ(Real(CallBuiltin("surface_get_target_ext", {N(4)})), -1.0);
    EXPECT_EQ(Real(CallBuiltin("surface_get_depth_disable", {})), 0.0);
    Drop(CallBuiltin("surface_depth_disable", {N(1)}));
    EXPECT_EQ(Real(CallBuiltin("surface_get_depth_disable", {})), 1.0);
    // The switch is put back to 0 after both answers were seen.
    Drop(CallBuiltin("surface_depth_disable", {N(0)}));
    // Nothing has been drawn into the surface yet, and it reads back as 0.
    EXPECT_EQ(Pixel("surface_getpixel", s, 0, 0), 0u);
    Drop(CallBuiltin("surface_free", {N(-1)}));
    Drop(CallBuiltin("draw_surface_tiled", {N(999), N(0), N(0)})); // no room runs: nothing at all
}

TEST_F(SurfaceBuiltinsTest, Errors)
{
    const double s = Real(CallBuiltin("surface_create", {N(8), N(8)}));
    const std::string missing = "Trying to use non-existing surface.";
    // The arguments are plain numbers, so one loop can turn them into values and compare the full
    // error text.
    struct SCase
    {
        const char* builtin;
        std::vector<double> args;
        std::string error;
    };
    const SCase cases[] = {
        {"surface_create",
         {0, 10},
         "Can't create a surface with either a width or height with a value less than or "
         "equal to zero"},
        {"surface_create_ext", {8, 8, 1}, "surface_create_ext() not supported"},
        {"surface_resize", {s, 8193, 1}, "Invalid surface dimensions"},
        {"surface_resize", {s, 0, 8}, "Invalid surface dimensions"},
        {"surface_resize", {999, 8, 8}, "Surface does not exist"},
        {"surface_getpixel", {999, 0, 0}, missing},
        {"surface_getpixel_ext", {999, 0, 0}, missing},
        {"draw_surface", {999, 0, 0}, missing},
        {"draw_surface_part", {999, 0, 0, 1, 1, 0, 0}, missing},
        {"surface_copy", {s, 0, 0, 999}, missing},
        {"surface_copy", {999, 0, 0, s}, missing},
        {"surface_set_target", {999}, "Trying to set a surface target that does not exist."},
        {"surface_reset_target",
         {},
         "Unbalanced surface stack. you are trying to pop a surface that has not been set."},
    };
    for (const SCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        EXPECT_EQ(ErrorOf(c.builtin, std::move(args)), c.error) << c.builtin;
    }
    // With s on the stack both freeing and resizing must be refused, and the checks after the
    // reset show that the surface came through both attempts.
    Drop(CallBuiltin("surface_set_target", {N(s)}));
    EXPECT_EQ(ErrorOf("surface_free", {N(s)}),
              "Surface in use via surface_set_target(). It can not be freed until "
              "it has been removed from the surface stack.");
    EXPECT_EQ(
        ErrorOf("surface_resize", {N(s), N(4), N(4)}),
        "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
        "surface stack.");
    Drop(CallBuiltin("surface_reset_target", {}));
    EXPECT_EQ(Real(CallBuiltin("surface_exists", {N(s)})), 1.0);
    // The same call that was refused above works once the surface is off the stack.
    EXPECT_EQ(Real(CallBuiltin("surface_resize", {N(s), N(16), N(2)})), 1.0);
    EXPECT_EQ(Real(CallBuiltin("surface_get_width", {N(s)})), 16.0);
    Drop(CallBuiltin("surface_free", {N(s)}));
    // A freed handle is treated like one that never existed.
    EXPECT_EQ(ErrorOf("surface_resize", {N(s), N(8), N(8)}), "Surface does not exist");
}

} // namespace
