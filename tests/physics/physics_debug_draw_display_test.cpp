// What the physics built-ins draw, read back from the real frame under Xvfb: the world's
// debug drawing in the library's colours (shapes, centres of mass, never the bounding boxes
// unless asked), a body's outline and joints in the draw colour, and particles drawn as
// sprite frames, selected by flags and category. The draw colour is the game's afterwards.
#include "../draw/draw_fixture.h"
#include "physics_game.h"

#include "draw/draw_state.h"
#include "gamewriter/image_writer.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u,
                   kBlue = 0xFFFF0000u;

class PhysicsDrawTest : public DrawTest
{
  protected:
    // A 64 x 48 physics room at scale 0.1 on a white 16 x 16 page: sprite 0 (the bodies')
    // covers it, sprite 1 is its top-left pixel.
    static TestGame DrawGame(std::vector<SRoomInstance> instances)
    {
        TestGame game = SmallGame();
        game.Texture({.width = 16, .height = 16, .image = Image_EncodePNG(std::vector<uint8_t>(16 * 16 * 4, 0xFF), 16, 16)});
        game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
        game.PageEntry({0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0});
        game.Sprite({.name = "spr16", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0}});
        game.Sprite({.name = "spr_dot", .width = 1, .height = 1, .frames = {1}});
        game.Object("o_wall", {}, PhysicsObject(BoxPhysics(0.0f)));
        game.Object("o_box", {}, PhysicsObject(BoxPhysics(1.0f)));
        game.Object("o_plain", {}, {.sprite = 0});
        SRoomOptions options = PhysicsRoom();
        options.width = kWidth;
        options.height = kHeight;
        game.Room("r0", std::move(instances), options);
        return game;
    }

    static double Do(const char* name, CInstance* self, std::initializer_list<double> args = {})
    {
        return PhysicsCall(name, self, args);
    }

    // Whether a pixel of the rectangle (inclusive) is not black.
    static bool AnyLit(int x0, int y0, int x1, int y1)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (Pixel(x, y) != kBlack) return true;
        return false;
    }

    // Pixels of the frame that are not black.
    static int LitPixels()
    {
        const std::vector<uint8_t> pixels = ReadScreen();
        int lit = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                lit += At(pixels, x, y) != kBlack ? 1 : 0;
        return lit;
    }
};

// Shapes fill in the library's colour for a static body, (0.5, 0.9, 0.5) x 256; centres of
// mass are two 0.4 m axes, red along x and blue along y, and no bounding box is drawn.
TEST_F(PhysicsDrawTest, TheWorldDrawsItsShapesAndCentresInTheLibrarysColours)
{
    StartAndClear(DrawGame({Placed("o_wall", 10, 10)}));
    GR_Draw_SetColour(0x123456);
    Do("physics_world_draw_debug", nullptr, {1});
    EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 0x123456u) << "the draw colour stays";
    for (const auto& [x, y] : {std::pair{14, 14}, {18, 18}, {24, 22}})
        EXPECT_EQ(Pixel(x, y), 0xFF80E680u) << x << ", " << y << ": red 128, green 230, blue 128";
    EXPECT_EQ(Pixel(40, 40), kBlack);

    // A static body's centre of mass is its origin, (10, 10). Lines at whole coordinates
    // (which the primitives move by 1) light the pixels above and left of them.
    GR_D3D_Clear(kBlack, 1.0f, 3);
    Do("physics_world_draw_debug", nullptr, {0x4});
    EXPECT_EQ(Pixel(13, 10), kRed) << "the x axis";
    EXPECT_EQ(Pixel(10, 13), kBlue) << "the y axis";
    EXPECT_EQ(Pixel(15, 10), kBlack) << "0.4 m is 4 pixels";
    EXPECT_EQ(Pixel(10, 15), kBlack);
    EXPECT_FALSE(AnyLit(19, 8, 19, 10)) << "no bounding box";
    EXPECT_EQ(Pixel(18, 18), kBlack) << "no shape";
    EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 0x123456u);

    GR_D3D_Clear(kBlack, 1.0f, 3);
    Do("physics_world_draw_debug", nullptr, {0x8});
    EXPECT_TRUE(AnyLit(19, 8, 19, 10)) << "the bounding box's top when asked for";
}

// physics_draw_debug: the body's outline and a revolute joint's cross of 2 pixels each way
// around its anchor, in the draw colour; an edge fixture draws nothing.
TEST_F(PhysicsDrawTest, ABodyDrawsItsOutlineAndJoints)
{
    StartAndClear(DrawGame({Placed("o_box", 30, 20), Placed("o_wall", 4, 4), {"o_plain", 0, 0}}));
    CInstance* box = FirstOf("o_box");
    CInstance* wall = FirstOf("o_wall");
    GR_Draw_SetColour(0xFFFFFF);
    ASSERT_GT(Do("physics_joint_revolute_create", nullptr, {double(wall->m_id), double(box->m_id), 40, 30, 0, 0, 0, 0, 0, 0, 0}), 0);
    Do("physics_draw_debug", box);
    EXPECT_EQ(Pixel(41, 31), kWhite) << "the cross's centre, at the anchor moved by 1";
    EXPECT_EQ(Pixel(39, 29), kWhite);
    EXPECT_EQ(Pixel(42, 29), kWhite);
    EXPECT_EQ(Pixel(41, 29), kBlack) << "between the arms";
    EXPECT_EQ(Pixel(36, 20), kWhite) << "the outline's top edge";
    EXPECT_EQ(Pixel(36, 27), kBlack) << "inside the outline";

    CInstance* plain = FirstOf("o_plain");
    const double edge = Do("physics_fixture_create", nullptr);
    Do("physics_fixture_set_edge_shape", nullptr, {edge, 0, 40, 60, 40});
    ASSERT_EQ(Do("physics_fixture_bind", plain, {edge, -1}), 0);
    GR_D3D_Clear(kBlack, 1.0f, 3);
    Do("physics_draw_debug", plain);
    EXPECT_EQ(LitPixels(), 0);
}

// Particles drawn with a sprite frame in their colours: those whose flags meet the mask, or
// are 0, of the category asked for (0: any); the extended form scales, turns and colours.
TEST_F(PhysicsDrawTest, ParticlesAreDrawnBySelection)
{
    StartAndClear(DrawGame({}));
    struct SParticle
    {
        double flags, x, colour, category;
    };
    const SParticle kParticles[] = {{1, 10, 0x0000FF, 1}, {1, 20, 0x00FF00, 2}, {0, 30, 0xFF0000, 2}, {4, 40, 0xFFFFFF, 2}};
    for (const SParticle& p : kParticles)
        Do("physics_particle_create", nullptr, {p.flags, p.x, 40, 0, 0, p.colour, 1, p.category});
    struct SCase
    {
        double mask, category;
        uint32_t pixels[4]; // at x 10, 20, 30 and 40
    };
    const SCase kCases[] = {
        {1, 0, {kRed, kGreen, kBlue, kBlack}},
        {1, 2, {kBlack, kGreen, kBlue, kBlack}},
        {0, 0, {kBlack, kBlack, kBlue, kBlack}},
        {0xFF, 3, {kBlack, kBlack, kBlack, kBlack}},
        {4, 2, {kBlack, kBlack, kBlue, kWhite}},
    };
    for (const SCase& c : kCases) {
        GR_D3D_Clear(kBlack, 1.0f, 3);
        Do("physics_particle_draw", nullptr, {c.mask, c.category, 1, 0});
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Pixel(10 * (i + 1), 40), c.pixels[i]) << "mask " << c.mask << ", category " << c.category << ", x " << 10 * (i + 1);
    }

    GR_D3D_Clear(kBlack, 1.0f, 3);
    Do("physics_particle_draw_ext", nullptr, {1, 1, 1, 0, 3, 3, 0, 0x00FFFF, 1});
    EXPECT_EQ(Pixel(12, 42), 0xFF00FFFFu) << "three times the size, in the colour given";
    EXPECT_EQ(Pixel(14, 42), kBlack);
    GR_D3D_Clear(kBlack, 1.0f, 3);
    Do("physics_particle_draw_ext", nullptr, {1, 1, 1, 0, 3, 3, 90, 0x00FFFF, 1});
    EXPECT_EQ(Pixel(11, 38), 0xFF00FFFFu) << "turned about the particle";
    EXPECT_EQ(Pixel(11, 42), kBlack);
    GR_D3D_Clear(kBlack, 1.0f, 3);
    Do("physics_particle_draw", nullptr, {1, 0, 99, 0}); // no such sprite: nothing
    EXPECT_EQ(LitPixels(), 0);
}

} // namespace
