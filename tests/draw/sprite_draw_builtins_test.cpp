// draw_self and the draw_sprite family as game code calls them: the errors and refusals,
// reading order, the forms without a room, and one scene whose pixels the game prints.
#include "draw/draw_state.h"
#include "skeleton/skeleton_sprite.h"
#include "draw/sprite.h"
#include "sprite_fixture.h"

#include <gtest/gtest.h>


namespace {

// The game is started by the tests and not by a SetUp here, because some of them must add to it
// first: the scene test gives it global init code and InstanceDrawTest an object. A test that
// draws without starting the game itself has no sprites to draw.
class SpriteDrawBuiltinsTest : public SpriteDrawTest
{
  protected:
    void StartSprites() { StartAndClear(SpriteGame()); }

    // Converts numbers only. A test that needs a string argument pushes it onto the result
    // afterwards, so the string takes the next position in the call.
    static std::vector<RValue> Args(const std::vector<double>& values)
    {
        std::vector<RValue> args;
        for (double v : values)
            args.push_back(N(v));
        return args;
    }
};

TEST_F(SpriteDrawBuiltinsTest, MissingSpritesAndRefusedKinds)
{
    StartSprites();
    struct SCase
    {
        const char* name;
        std::vector<double> args;
        const char* error;
    };
    const char* missing = "Trying to draw non-existing sprite.";
    // The whole message is compared, so a row fixes the built-in's name in it as well. An empty
    // string means the call must raise nothing. The game has sprites 0 to 5, so 99 and -1 are both
    // missing.
    const SCase cases[] = {
        {"draw_sprite", {99, 0, 0, 0}, missing},
        {"draw_sprite_ext", {99, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1}, missing},
        {"draw_sprite_pos", {99, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}, missing},
        {"draw_sprite_stretched", {-1, 0, 0, 0, 8, 8}, missing},
        {"draw_sprite_part", {kSprVector, 0, 0, 0, 1, 1, 0, 0}, "draw_sprite_part: not supported for vector sprites"},
        {"draw_sprite_part_ext",
         {kSprSkeleton, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0xFFFFFF, 1},
         "draw_sprite_part_ext: not supported for skeleton based sprites"},
        {"draw_sprite_general",
         {kSprVector, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1},
         "draw_sprite_general: not supported for vector sprites"},
        {"draw_sprite_pos", {kSprSkeleton, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1},
         "draw_sprite_pos: not supported for skeleton based sprites"},
        {"draw_sprite_stretched",
         {kSprSkeleton, 0, 0, 0, 8, 8},
         "draw_sprite_stretched: not supported for skeleton based sprites"},
        {"draw_sprite_stretched_ext",
         {kSprSkeleton, 0, 0, 0, 8, 8, 0xFFFFFF, 1},
         "draw_sprite_stretched_ext: not supported for skeleton based sprites"},
        {"draw_sprite_stretched", {kSprVector, 0, 0, 0, 8, 8}, ""}, // vector sprites stretch themselves
        {"draw_sprite_part",
         {kSprNine, 0, 0, 0, 4, 4, 10, 10},
         "This function can't be used to draw sprites that have nine-slice drawing enabled"},
        // A negative subimage reads self's image_index; a struct or global self has none.
        {"draw_sprite", {kSprFrames, -1, 0, 0}, "draw_sprite: self is not an instance"},
        {"draw_sprite_stretched", {kSprFrames, -1, 0, 0, 8, 8}, "draw_sprite_stretched: self is not an instance"},
        {"draw_self", {}, "draw_self: self is not an instance"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ErrorOf(c.name, Args(c.args)), c.error) << c.name;
}

TEST_F(SpriteDrawBuiltinsTest, ArgumentsAreReadFromTheLastDownAndNothingIsDrawnOnAnError)
{
    StartSprites();
    std::vector<RValue> args = Args({kSprQuad, 0, 20, 20, 1, 1, 0, 0xFFFFFF});
    args.push_back(Text("half"));
    const std::string error = ErrorOf("draw_sprite_ext", std::move(args));
    // Only the start of the message is fixed: the built-in's name, the argument's position counted
    // from 1, and its type. The eight numbers come first, so the string is argument 9.
    EXPECT_EQ(error.find("draw_sprite_ext argument 9 incorrect type (string)"), 0u) << error;
    // A batch kind of -1 means that no vertices are waiting, so the refused call queued nothing,
    // although the sprite and its position were valid.
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, -1);
    EXPECT_EQ(g_SkeletonContextInstance, nullptr);
    // Two bad arguments: the later one is reported.
    std::vector<RValue> two = Args({kSprQuad, 0, 20, 20, 1, 1, 0});
    // These become arguments 8 and 9. Reading from the front would stop at 8 and report the
    // colour, so a message about 9 shows that reading starts at the end.
    two.push_back(Text("colour"));
    two.push_back(Text("alpha"));
    EXPECT_EQ(ErrorOf("draw_sprite_ext", std::move(two)).find("draw_sprite_ext argument 9"), 0u);
}

TEST_F(SpriteDrawBuiltinsTest, TiledFormsDoNothingOutsideARoom)
{
    StartSprites();
    // Sprite 99 does not exist, yet no error comes: without a room the tiled forms return before
    // they look the sprite up.
    EXPECT_EQ(ErrorOf("draw_sprite_tiled", Args({99, 0, 0, 0})), "");
    EXPECT_EQ(ErrorOf("draw_sprite_tiled_ext", Args({99, 0, 0, 0, 1, 1, 0xFFFFFF, 1})), "");
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, -1);
}

TEST_F(SpriteDrawBuiltinsTest, PosCountsANegativeSubimageFromTheEnd)
{
    StartSprites();
    // The corners run clockwise from the top left: (4, 4), (12, 4), (12, 12), (4, 12). Subimage -1
    // of four frames is frame 3, the white one.
    Do("draw_sprite_pos", Args({kSprFrames, -1, 4, 4, 12, 4, 12, 12, 4, 12, 1}));
    EXPECT_EQ(Pixel(8, 8), kWhite);
    // The 8 x 8 frame becomes 16 x 4 at (20, 4), so it covers columns 20 to 35 and rows 4 to 7.
    // (35, 7) is its last pixel and (36, 8) the first one diagonally outside.
    Do("draw_sprite_stretched_ext", Args({kSprFrames, 3, 20, 4, 16, 4, 0x0000FF, 1})); // white, tinted red
    EXPECT_EQ(Pixel(35, 7), kRed);
    EXPECT_EQ(Pixel(36, 8), kBlack);
    // The part form places the part's top-left corner at the given point and leaves the sprite's
    // origin (8, 8) out of it. Doubled, the quadrant covers columns 40 to 55 and rows 4 to 19.
    Do("draw_sprite_part_ext", Args({kSprQuad, 0, 8, 8, 8, 8, 40, 4, 2, 2, 0xFFFFFF, 1})); // yellow, doubled
    EXPECT_EQ(Pixel(40, 4), kYellow);
    EXPECT_EQ(Pixel(55, 19), kYellow);
    EXPECT_EQ(Pixel(56, 20), kBlack);
}

// An instance of the game's object with its drawing fields set; the collector takes it after.
class InstanceDrawTest : public SpriteDrawBuiltinsTest
{
  protected:
    void SetUp() override
    {
        // The object has to be in the game before it starts, and the instance can be made only
        // once the game runs, so this order is fixed.
        TestGame game = SpriteGame();
        game.Object("o_probe");
        StartAndClear(game);
        m_self = m_instances.Make(0);
    }
    void TearDown() override
    {
        // The instances go first, while the game they were made in is still up; m_self must not be
        // used after this.
        m_instances.Clear();
        SpriteDrawBuiltinsTest::TearDown();
    }

    CTestInstances m_instances;
    // Made by m_instances in SetUp and passed as self to the built-ins.
    CInstance* m_self = nullptr;
};

TEST_F(InstanceDrawTest, DrawSelfUsesTheInstancesFields)
{
    m_self->m_spriteIndex = kSprQuad;
    m_self->m_x = 20;
    m_self->m_y = 20;
    // With its origin (8, 8) placed at (20, 20), the sprite covers 12 to 27 on both axes, mirrored
    // or not. Pixel x = 14 lies 5.5 left of the origin, which mirrored is sprite column 13, in the
    // right half.
    m_self->m_imageXScale = -1; // mirrored: green on the left, red on the right
    EXPECT_EQ(ErrorOf("draw_self", {}, m_self), "");
    EXPECT_EQ(Pixel(14, 14), kGreen);
    EXPECT_EQ(Pixel(25, 14), kRed);
    EXPECT_EQ(Pixel(14, 25), kYellow);
    EXPECT_EQ(Pixel(28, 20), kBlack);
    // The frame is not cleared in between. (25, 14) was red from the mirrored draw, so finding
    // black there shows that the tinted green quadrant was drawn over it.
    m_self->m_imageBlend = 0x0000FF;
    m_self->m_imageXScale = 1;
    Do("draw_self", {}, m_self);
    EXPECT_EQ(Pixel(25, 14), kBlack); // green tinted red
    EXPECT_EQ(Pixel(14, 14), kRed);
    m_self->m_spriteIndex = -1;
    EXPECT_EQ(ErrorOf("draw_self", {}, m_self), "Trying to draw non-existing sprite.");
}

TEST_F(InstanceDrawTest, NegativeSubimagesTakeTheInstancesImageIndex)
{
    struct SCase
    {
        const char* name;
        // Set on self before the call; the subimage of -1 in the arguments is what asks for it.
        float imageIndex;
        std::vector<double> args;
        uint32_t want; // frames are red, green, blue, white
    };
    // 2.7 gives 2 whether floored or truncated; -0.5 tells the two apart, as the floor is -1
    // (white) and truncation would give 0 (red). 1.9 rules out rounding, which would give blue.
    // For draw_sprite_pos an image index of 1 would show green, so white means that -1 was counted
    // from the end.
    const SCase cases[] = {
        {"draw_sprite", 2.7f, {kSprFrames, -1, 4, 4}, kBlue},                             // truncated: 2
        {"draw_sprite_ext", -0.5f, {kSprFrames, -1, 4, 4, 1, 1, 0, 0xFFFFFF, 1}, kWhite}, // floored: -1
        {"draw_sprite_part", -0.5f, {kSprFrames, -1, 0, 0, 8, 8, 4, 4}, kWhite},          // floor -1, from the end
        {"draw_sprite_stretched", 1.9f, {kSprFrames, -1, 4, 4, 8, 8}, kGreen},
        {"draw_sprite_pos", 1.0f, {kSprFrames, -1, 4, 4, 12, 4, 12, 12, 4, 12, 1}, kWhite}, // never image_index
    };
    for (const SCase& c : cases) {
        // Vertices still waiting from the previous case are sent before the clear, so that they
        // cannot land on the cleared frame afterwards.
        VertexBuilder_Flush();
        GR_D3D_Clear(kBlack, 1.0f, 3);
        m_self->m_imageIndex = c.imageIndex;
        Do(c.name, Args(c.args), m_self);
        // Each row puts an 8 x 8 picture at (4, 4), so one pixel inside it serves them all.
        EXPECT_EQ(Pixel(6, 6), c.want) << c.name;
    }
}

TEST_F(InstanceDrawTest, AStructStandingForSelfHasNoImageIndex)
{
    // A struct can stand where an instance pointer is expected, so the built-ins must check the
    // object's kind before they read instance fields such as image_index.
    auto* structSelf = reinterpret_cast<CInstance*>(KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    EXPECT_EQ(ErrorOf("draw_self", {}, structSelf), "draw_self: self is not an instance");
    EXPECT_EQ(ErrorOf("draw_sprite_part", Args({kSprFrames, -1, 0, 0, 8, 8, 4, 4}), structSelf),
              "draw_sprite_part: self is not an instance");
    // A subimage of 0 needs nothing from self, so the same struct is accepted and the frame is
    // drawn.
    EXPECT_EQ(ErrorOf("draw_sprite_ext", Args({kSprFrames, 0, 4, 4, 1, 1, 0, 0xFFFFFF, 1}), structSelf), "");
    EXPECT_EQ(Pixel(6, 6), kRed);
}

// The scene a game draws in one frame: its code prints the pixels it reads back.
TEST_F(SpriteDrawBuiltinsTest, SceneOfShapesAndSpritesReadsBackItsPixels)
{
    // The scene is built up as game code, one call after another, and runs as global init code
    // when the game starts. The drawing colour and alpha stay set until the next call changes
    // them, so the order of the calls matters.
    std::string code = CallCode("draw_clear", {0x000000});
    code += CallCode("draw_set_colour", {0x0000FF});
    // Both corners belong to the filled rectangle: (11, 11) is red and (12, 12) is not.
    code += CallCode("draw_rectangle", {4, 4, 11, 11, 0});
    code += CallCode("draw_sprite", {kSprQuad, 0, 32, 32});
    code += CallCode("draw_sprite_ext", {kSprQuad, 0, 52, 12, -1, 1, 0, 0xFFFFFF, 1});
    code += CallCode("draw_set_colour", {0xFFFFFF});
    code += CallCode("draw_rectangle", {0, 38, 20, 47, 0});
    code += CallCode("draw_set_colour", {0xFF0000});
    code += CallCode("draw_set_alpha", {0.5});
    // A half-transparent blue disc over the white rectangle. (11, 44) lies within its radius of 3,
    // while (18, 40) is on the rectangle but outside the disc. The alpha goes back to 1 before the
    // pixels are read.
    code += CallCode("draw_circle", {10, 43, 3, 0});
    code += CallCode("draw_set_alpha", {1});
    const int points[][2] = {
        {4, 4},   {11, 11}, {12, 12}, {3, 8},             // the rectangle's corners and outside
        {26, 26}, {37, 26}, {26, 37}, {37, 37}, {22, 30}, // the sprite's quadrants and outside
        {46, 6},  {57, 6},  {46, 17}, {57, 17},           // mirrored by xscale -1
        {11, 44}, {18, 40},                               // half blue over white, and white
    };
    for (const auto& p : points)
        code += PrintPixel(p[0], p[1]);
    TestGame game = SpriteGame();
    game.GlobalInit(code);
    // The capture has to exist before Start, because the code prints while the game is starting.
    CCaptureConsole output(g_OutputConsole);
    Start(game);
    // In the order of the points, as 0xBBGGRR without the alpha byte.
    const std::vector<uint32_t> want = {0xFF,     0xFF,     0,        0,        0xFF,
                                        0xFF00,   0xFF0000, 0xFFFF,   0,        0xFF00,
                                        0xFF,     0xFFFF,   0xFF0000, 0xFF8080, 0xFFFFFF};
    const std::vector<uint32_t> got = PrintedNumbers(output.m_lines);
    // A failed count ends the test here, before the loop indexes the printed numbers, and shows
    // what the game printed instead.
    ASSERT_EQ(got.size(), want.size()) << output.m_text;
    for (size_t i = 0; i < want.size(); i++) {
        // Entry 13 is (11, 44), the one blended pixel. Half of 255 is no whole number, so its
        // channels may be off by one; the other points must match exactly.
        const bool blended = i == 13;
        EXPECT_TRUE(Near(got[i], want[i], blended ? 1 : 0))
            << std::hex << "point (" << std::dec << points[i][0] << ", " << points[i][1] << "): " << std::hex
            << got[i] << " want " << want[i];
    }
}

} // namespace
