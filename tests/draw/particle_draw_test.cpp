// Particle systems drawn by game calls in a started game, read back from the frame: shapes,
// motion and colour over the life, blending and draw order, sprite frames, a shape replaced
// by an embedded image, and what ends a system's drawing.
#include "particle_fixture.h"

#include "../runtime/player_process.h"

#include "draw/particle_draw.h"
#include "gamewriter/image_writer.h"
#include "gfx/render_state_manager.h"
#include "sprite_fixture.h"

#include <sstream>

namespace {

// Shape numbers as part_type_shape takes them. The script of the legacy test writes the square's 2
// out directly.
constexpr int32_t kSquare = 2, kDisk = 1, kPixel = 0;

// Most tests here set up types and particles by built-in calls, advance the system by hand with
// Steps, draw it with DrawAfresh and then read single pixels. Colours keep red in the lowest byte,
// so 0x0000FF is red and 0xFF0000 is blue.
class ParticleDrawTest : public ParticleGameTest
{
  protected:
    // A system with one type of `shape`, cleared frame; the type's index in *type.
    int32_t Start(const TestGame& game, int32_t shape, int32_t* type)
    {
        // The game has to be running before any built-in is called, so a test that needs its own
        // textures or sprites adds them to the game first.
        StartAndClear(game);
        *type = int32_t(Real("part_type_create", {}));
        Do("part_type_shape", {N(*type), N(shape)});
        return int32_t(Real("part_system_create", {}));
    }

    void Steps(int32_t ps, int n)
    {
        // Each call is one step of the system, so positions and ages can be worked out exactly
        // from n.
        for (int i = 0; i < n; i++)
            Do("part_system_update", {N(ps)});
    }

    // Whether half-transparent red drawn over white after the system blends normally.
    ::testing::AssertionResult DrawsNormallyAfter(int32_t ps)
    {
        // White is laid down first, then the system is drawn, then red at half alpha. Normal
        // blending gives full red with green and blue halved, 0x8080FF, while adding red to white
        // would leave it white.
        Do("draw_set_colour", {N(0xFFFFFF)});
        Do("draw_rectangle", {N(0), N(0), N(20), N(20), N(0)});
        Do("part_system_drawit", {N(ps)});
        Do("draw_set_colour", {N(0x0000FF)});
        Do("draw_set_alpha", {N(0.5)});
        Do("draw_rectangle", {N(0), N(0), N(20), N(20), N(0)});
        // Alpha goes back to 1 so that later drawing in the same test is opaque again.
        Do("draw_set_alpha", {N(1)});
        const uint32_t got = Colour(10, 10);
        // Half of 255 is 127.5, so a difference of 1 allows for either rounding.
        if (Near(got, 0x8080FF, 1)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << std::hex << got << " where normal blending gives 8080ff";
    }

    void DrawAfresh(int32_t ps)
    {
        // Without the clear, pixels of an earlier draw would remain and hide that a particle moved
        // or vanished.
        Clear();
        Do("part_system_drawit", {N(ps)});
    }
};

TEST_F(ParticleDrawTest, ASquareCoversItsSizeOnly)
{
    int32_t t;
    const int32_t ps = Start(ParticleGame(), kSquare, &t);
    // The smallest and largest size are equal, which takes chance out of the result; the life,
    // speed and direction calls in other tests do the same.
    Do("part_type_size", {N(t), N(0.5), N(0.5), N(0), N(0)});
    Do("part_type_colour1", {N(t), N(0x0000FF)});
    Do("part_particles_create", {N(ps), N(100), N(75), N(t), N(1)});
    DrawAfresh(ps);
    EXPECT_EQ(Colour(100, 75), 0x0000FFu);
    // This point is 14 pixels left of and 13 above the centre, inside the square. The two below
    // lie 20 pixels to the right and 20 down, outside it.
    EXPECT_EQ(Colour(86, 62), 0x0000FFu);
    EXPECT_EQ(Colour(120, 75), 0u);
    EXPECT_EQ(Colour(100, 95), 0u);
    // The system's position moves every particle.
    Do("part_system_position", {N(ps), N(-40), N(0)});
    // No step is run in between: the offset applies at drawing, so the particle made at x 100
    // shows at 100 - 40 = 60.
    DrawAfresh(ps);
    EXPECT_EQ(Colour(60, 75), 0x0000FFu);
    EXPECT_EQ(Colour(100, 75), 0u);
}

TEST_F(ParticleDrawTest, ParticlesMoveAndFallWhereTheyAreDrawn)
{
    int32_t t;
    const int32_t ps = Start(ParticleGame(), kPixel, &t);
    const int32_t fall = int32_t(Real("part_type_create", {}));
    Do("part_type_shape", {N(fall), N(kPixel)});
    Do("part_type_speed", {N(t), N(2), N(2), N(0), N(0)});
    Do("part_type_direction", {N(t), N(0), N(0), N(0), N(0)});
    // Gravity of 1 towards 270 degrees pulls down the screen, where y grows.
    Do("part_type_gravity", {N(fall), N(1), N(270)});
    Do("part_particles_create", {N(ps), N(50), N(40), N(t), N(1)});
    Do("part_particles_create", {N(ps), N(150), N(20), N(fall), N(1)});
    Steps(ps, 4);
    DrawAfresh(ps);
    // The speed grows before each move, so four steps fall 1 + 2 + 3 + 4 = 10 pixels, from y 20 to
    // 30.
    EXPECT_EQ(Colour(150, 30), 0xFFFFFFu);
    EXPECT_EQ(Colour(150, 20), 0u);
    // Ten steps in all, at 2 pixels each, carry the other particle from x 50 to 70.
    Steps(ps, 6);
    DrawAfresh(ps);
    EXPECT_EQ(Colour(70, 40), 0xFFFFFFu);
    EXPECT_EQ(Colour(50, 40), 0u);
}

TEST_F(ParticleDrawTest, TwoColoursMeetHalfWayThroughTheLife)
{
    int32_t t;
    const int32_t ps = Start(ParticleGame(), kSquare, &t);
    Do("part_type_color2", {N(t), N(0x0000FF), N(0xFF0000)});
    Do("part_type_life", {N(t), N(10), N(10)});
    Do("part_particles_create", {N(ps), N(100), N(75), N(t), N(1)});
    Steps(ps, 5);
    DrawAfresh(ps);
    // Five of ten steps is half the life, so red and blue are each at about half, 128. That is
    // 0x800080, or 8388736.
    EXPECT_EQ(Colour(100, 75), 8388736u);
}

TEST_F(ParticleDrawTest, AdditiveTypesAddAndTheSystemLeavesNormalBlending)
{
    int32_t t;
    const int32_t ps = Start(ParticleGame(), kSquare, &t);
    Do("part_type_colour1", {N(t), N(0x000080)});
    // Two particles at the same place: drawn normally the upper one hides the lower and red stays
    // 128, while added they reach 256, which is capped at 255.
    Do("part_particles_create", {N(ps), N(100), N(75), N(t), N(2)});
    DrawAfresh(ps);
    EXPECT_EQ(Colour(100, 75), 128u);
    Do("part_type_blend", {N(t), N(1)});
    Do("part_type_clear", {N(t)}); // keeps the blend
    // Shape and colour are set again after the clear. No new particles are made, so the two
    // existing ones must take the blend from their type when they are drawn.
    Do("part_type_shape", {N(t), N(kSquare)});
    Do("part_type_colour1", {N(t), N(0x000080)});
    DrawAfresh(ps);
    EXPECT_EQ(Colour(100, 75), 255u);
    EXPECT_TRUE(DrawsNormallyAfter(ps));
}

TEST_F(ParticleDrawTest, DrawOrderPutsTheNewestOrTheOldestOnTop)
{
    int32_t red;
    const int32_t ps = Start(ParticleGame(), kSquare, &red);
    const int32_t green = int32_t(Real("part_type_create", {}));
    Do("part_type_shape", {N(green), N(kSquare)});
    Do("part_type_colour1", {N(red), N(0x0000FF)});
    Do("part_type_colour1", {N(green), N(0x00FF00)});
    Do("part_particles_create", {N(ps), N(100), N(75), N(red), N(1)});
    Do("part_particles_create", {N(ps), N(100), N(75), N(green), N(1)});
    DrawAfresh(ps);
    // 65280 is 0x00FF00, green: by default the particle made last is drawn last and ends on top.
    // Order 0 turns this round and red, 255, covers it.
    EXPECT_EQ(Colour(100, 75), 65280u);
    Do("part_system_draw_order", {N(ps), N(0)});
    DrawAfresh(ps);
    EXPECT_EQ(Colour(100, 75), 255u);
}

TEST_F(ParticleDrawTest, SpriteParticlesPickTheirFrame)
{
    TestGame game = ParticleGame();
    // One texture holds three 8 x 8 frames side by side, red, green and blue, so the colour of a
    // pixel tells which frame was drawn. The origin at 4, 4 centres the frame on the particle,
    // where the test reads.
    std::vector<uint8_t> rgba = RgbaImage(24, 8, [](int x, int) {
        return x < 8 ? kRed : x < 16 ? kGreen : kBlue;
    });
    game.Texture({.width = 24, .height = 8, .image = Image_EncodePNG(rgba, 24, 8)});
    for (int16_t f = 0; f < 3; f++)
        game.PageEntry({int16_t(8 * f), 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});
    game.Sprite(
        {.name = "spr_three", .width = 8, .height = 8, .xOrigin = 4, .yOrigin = 4, .frames = {0, 1, 2}});
    int32_t still;
    const int32_t ps = Start(game, kSquare, &still);
    // Makes a type that shows the sprite, with a fixed life and without a random first frame.
    auto type = [this](bool animate, bool stretch, int32_t life) {
        const int32_t t = int32_t(Real("part_type_create", {}));
        Do("part_type_sprite", {N(t), N(0), N(animate), N(stretch), N(0)});
        Do("part_type_life", {N(t), N(life), N(life)});
        return t;
    };
    Do("part_type_sprite", {N(still), N(0), N(0), N(0), N(0)});
    // One particle of each kind, 40 pixels apart: not animated, one frame per step, and the three
    // frames stretched over a life of 3 and of 6 steps.
    const int32_t kinds[] = {still, type(true, false, 100), type(true, true, 3), type(true, true, 6)};
    for (int k = 0; k < 4; k++)
        Do("part_particles_create", {N(ps), N(40 + 40 * k), N(75), N(kinds[k]), N(1)});
    // Stretched frames follow age * 3 / life, rounded down. With a life of 6, step 1 gives 0 (red)
    // and step 2 gives 1 (green); with a life of 3 they give 1 and 2. The plain animation also
    // shows frames 1 and 2.
    const uint32_t want[2][4] = {{kRed, kGreen, kGreen, kRed}, {kRed, kBlue, kBlue, kGreen}};
    for (int step = 0; step < 2; step++) {
        Steps(ps, 1);
        DrawAfresh(ps);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(Pixel(40 + 40 * k, 75), want[step][k])
                << "kind " << k << " after " << step + 1 << " steps";
    }
}

TEST_F(ParticleDrawTest, AnEmbeddedImageOfTheShapesNameReplacesIt)
{
    TestGame game = ParticleGame();
    std::vector<uint8_t> rgba = RgbaImage(64, 64, [](int, int) { return kGreen; });
    game.Texture({.width = 64, .height = 64, .image = Image_EncodePNG(rgba, 64, 64)});
    game.PageEntry({0, 0, 64, 64, 0, 0, 64, 64, 64, 64, 0});
    // The name ties the image to the disk shape, and 0 is the page entry added just above.
    game.EmbeddedImage("my_pt_shape_disk", 0);
    int32_t disk, square;
    const int32_t ps = Start(game, kDisk, &disk);
    square = int32_t(Real("part_type_create", {}));
    Do("part_type_shape", {N(square), N(kSquare)});
    Do("part_particles_create", {N(ps), N(60), N(75), N(disk), N(1)});
    Do("part_particles_create", {N(ps), N(150), N(75), N(square), N(1)});
    DrawAfresh(ps);
    EXPECT_EQ(Colour(60, 75), 0x00FF00u);
    // It lies 28 pixels left of and 28 above the centre, almost 40 away, beyond the radius of 32
    // of a disc 64 pixels wide.
    EXPECT_EQ(Colour(32, 47), 0x00FF00u); // a corner, outside any disc
    // The square keeps its own image, so only the named shape is replaced. Its colour was never
    // set and shows as white.
    EXPECT_EQ(Colour(150, 75), 0xFFFFFFu);
}

TEST_F(ParticleDrawTest, WhatEndsASystemsDrawing)
{
    int32_t t;
    const int32_t ps = Start(ParticleGame(), kSquare, &t);
    const int32_t bad = int32_t(Real("part_type_create", {}));
    const int32_t gone = int32_t(Real("part_type_create", {}));
    // No shape has the number 14, so a particle of this type cannot be drawn.
    Do("part_type_shape", {N(bad), N(14)});
    Do("part_type_shape", {N(gone), N(kSquare)});
    // The small size keeps the particles, 40 pixels apart, from covering each other's test points.
    Do("part_type_size", {N(t), N(0.25), N(0.25), N(0), N(0)});
    Do("part_particles_create", {N(ps), N(20), N(75), N(t), N(1)});
    Do("part_particles_create", {N(ps), N(60), N(75), N(gone), N(1)});
    Do("part_particles_create", {N(ps), N(100), N(75), N(t), N(1)});
    Do("part_particles_create", {N(ps), N(140), N(75), N(bad), N(1)});
    Do("part_particles_create", {N(ps), N(180), N(75), N(t), N(1)});
    // Destroyed only after its particle was made, so the system still holds a particle whose type
    // is gone.
    Do("part_type_destroy", {N(gone)});
    DrawAfresh(ps);
    EXPECT_EQ(Colour(20, 75), 0xFFFFFFu);
    EXPECT_EQ(Colour(60, 75), 0u); // a destroyed type is skipped
    EXPECT_EQ(Colour(100, 75), 0xFFFFFFu);
    EXPECT_EQ(Colour(180, 75), 0u); // after the shape that does not exist
    Do("part_system_draw_order", {N(ps), N(0)});
    // In the reverse order drawing starts at x 180 and ends at the particle at 140, so the one at
    // 100 is no longer reached.
    DrawAfresh(ps);
    EXPECT_EQ(Colour(180, 75), 0xFFFFFFu);
    EXPECT_EQ(Colour(100, 75), 0u);
    // An empty system still leaves normal blending behind.
    GR_D3D_SetBlendMode(1);
    // With no particles left, only the system's own draw can undo the blend mode set just above.
    Do("part_particles_clear", {N(ps)});
    EXPECT_TRUE(DrawsNormallyAfter(ps));
}

TEST_F(ParticleDrawTest, CountsNoSystemCanHoldRaiseTheMemoryError)
{
    int32_t t;
    const int32_t ps = Start(ParticleGame(), kSquare, &t);
    // These ten particles push the total of the next request to 2147483657, past the largest
    // 32-bit signed integer. The size in the error must be worked out in 64 bits.
    Do("part_particles_create", {N(ps), N(0), N(0), N(t), N(10)});
    EXPECT_EQ(ErrorOf("part_particles_create", {N(ps), N(0), N(0), N(t), N(2147483647)}),
              "Memory allocation failed: Attempting to allocate " +
                  std::to_string(2147483657ull * sizeof(CParticle)) + " bytes\n");
    const int32_t e = int32_t(Real("part_emitter_create", {N(ps)}));
    EXPECT_NE(
        ErrorOf("part_emitter_burst", {N(ps), N(e), N(t), N(2147483647)}).find("Memory allocation failed"),
        std::string::npos);
    // Neither failed request may change the system: the first ten particles are still there and no
    // others.
    EXPECT_EQ(Real("part_particles_count", {N(ps)}), 10);
}

class ParticleLegacyRun : public PlayerRunTest
{
};

// A legacy room draws its systems among its instances by depth: a red square at depth 10
// over the green rectangle of an instance at depth 20, under the blue one of depth 5.
TEST_F(ParticleLegacyRun, SystemsDrawAmongInstancesByDepth)
{
    // Arguments are pushed from the last to the first, so pushing 2 and then global.t calls
    // part_type_shape(t, 2). The script makes a red square of half size at 100, 75 in a system of
    // depth 10.
    const std::string setup =
        "call.i part_system_create 0\npop.v.v global.ps\n"
        "call.i part_type_create 0\npop.v.v global.t\n"
        "push.i 2\nconv.i.v\npush.v global.t\ncall.i part_type_shape 2\npopz.v\n"
        "push.i 255\nconv.i.v\npush.v global.t\ncall.i part_type_colour1 2\npopz.v\n"
        "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.d 0.5\nconv.d.v\npush.d 0.5\nconv.d.v\n"
        "push.v global.t\ncall.i part_type_size 5\npopz.v\n"
        "push.i 10\nconv.i.v\npush.v global.ps\ncall.i part_system_depth 2\npopz.v\n"
        "push.i 1\nconv.i.v\npush.v global.t\npush.i 75\nconv.i.v\npush.i 100\nconv.i.v\n"
        "push.v global.ps\ncall.i part_particles_create 5\npopz.v\n";
    // Both rectangles span y 60 to 90 and end at x 120, and only the left edge differs: green
    // starts at 80 and blue at 100.
    auto rectangle = [](int colour, int left) {
        return Call("draw_set_colour", {colour}) + Call("draw_rectangle", {left, 60, 120, 90, 0});
    };
    std::string probe;
    // At 82 only green is present, as the square does not reach 18 pixels from its centre. At 90
    // red lies over green, and at 110 blue lies over red.
    for (int x : {82, 90, 110})
        probe += Call("draw_getpixel", {x, 75}, true) + "call.i show_debug_message 1\npopz.v\n";
    // Ends the run after the first set of readings, so each colour is printed once.
    probe += Call("game_end", {0});
    TestGame game;
    game.Header().major = 1;
    game.Header().windowWidth = 200;
    game.Header().windowHeight = 150;
    game.Object("o_far",
                {{EEvent::Create, setup},
                 SEventCode(EEvent::Draw, 0, rectangle(0x00FF00, 80)),
                 SEventCode(EEvent::Draw, 75, probe)},
                {.depth = 20});
    game.Object("o_near", {SEventCode(EEvent::Draw, 0, rectangle(0xFF0000, 100))}, {.depth = 5});
    // The near instance is listed first, so drawing in list order would put green over blue. Only
    // sorting by depth gives the expected pixels.
    game.Room("r0", {{"o_near", 0, 0}, {"o_far", 0, 0}}, {.recordVersion = 1, .width = 200, .height = 150});
    // The time limit ends a player that never gets to game_end, so the test cannot hang.
    const SRun run = Run("-game " + game.Write(Path("legacy.win")), "timeout 60 ");
    std::vector<std::string> printed;
    std::istringstream in(run.output);
    // Only the three expected colours are kept, so other output of the player does no harm. An
    // unexpected colour is dropped too and shows up as a missing entry, with the full output in
    // the message.
    for (std::string line; std::getline(in, line);)
        if (line == "65280" || line == "255" || line == "16711680") printed.push_back(line);
    EXPECT_EQ(printed, (std::vector<std::string>{"65280", "255", "16711680"})) << run.output;
}

} // namespace
