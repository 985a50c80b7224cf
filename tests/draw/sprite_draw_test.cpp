// CSprite's drawing methods: which frame each form picks, culling against the visible
// rectangle, the forms that draw nothing or refuse nine-slice sprites, and sprites whose
// frames are whole textures.
#include "draw/sprite.h"

#include "draw/camera.h"
#include "draw/draw_state.h"
#include "gfx/bitmap32.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "gfx/transforms.h"
#include "sequence/sequence.h"
#include "sprite_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Calls the sprite methods directly and not through game code, so it can pass frames and scales of
// its own and check whether a draw queued anything.
class CSpriteDrawTest : public SpriteDrawTest
{
  protected:
    void SetUp() override
    {
        StartAndClear(SpriteGame());
        // DrawSimple takes its alpha from the drawing state, which one of the tests lowers to 0.5,
        // so each test starts from full alpha.
        GR_Draw_SetAlpha(1.0f);
    }
    void TearDown() override
    {
        // The culling test makes a camera of its own active; it is switched off before the game is
        // torn down.
        g_CameraManager.SetActiveCamera(-1);
        SpriteDrawTest::TearDown();
    }

    // True while vertices wait to be drawn. A culled or refused draw leaves no batch open, whereas
    // a draw that passes the culling opens one even if none of its pixels can be seen. A test that
    // has found it open must flush before it can expect false again.
    static bool BatchOpen() { return VertexBuilder_GetOpenBatch().kind != -1; }
};

TEST_F(CSpriteDrawTest, EachFormPicksItsFrame)
{
    struct SCase
    {
        const char* form;
        float frame;
        uint32_t want; // frames are red, green, blue, white
    };
    CSprite* s = Sprite_Get(kSprFrames);
    // Draw floors the frame and the simple form truncates it, so -0.5 is white in one and red in
    // the other. The remainder by the four frames is then taken, with 4 added when it is negative:
    // for Pos, -2 gives 2, blue, and for Part, 5 gives 1, green.
    const SCase cases[] = {
        {"Draw", -5.0f, kWhite},   // floor -5, rem -1, plus 4
        {"Draw", 7.9f, kWhite},    // floor 7.9 is 7, rem 3
        {"Draw", -0.5f, kWhite},   // floor -0.5 is -1
        {"Draw", 1.2f, kGreen},
        {"Simple", -0.5f, kRed},   // truncated: 0
        {"Simple", 6.0f, kBlue},
        {"Stretched", -1.0f, kWhite},
        {"Part", 5.0f, kGreen},
        {"Pos", -2.0f, kBlue},
    };
    for (const SCase& c : cases) {
        // Whatever the last case left waiting is sent before the clear, so that it cannot cover
        // the new picture.
        VertexBuilder_Flush();
        GR_D3D_Clear(kBlack, 1.0f, 3);
        // As a std::string the name is compared by its text. A name that none of the branches
        // knows would draw nothing and fail on a black pixel.
        const std::string form = c.form;
        if (form == "Draw") s->Draw(c.frame, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
        if (form == "Simple") s->DrawSimple(c.frame, 4, 4);
        if (form == "Stretched") s->DrawStretched(int32_t(c.frame), 4, 4, 8, 8, 0xFFFFFF, 1);
        if (form == "Part") s->DrawPart(int32_t(c.frame), 0, 0, 8, 8, 4, 4, 1, 1, 0xFFFFFF, 1);
        if (form == "Pos") s->DrawPos(int32_t(c.frame), 4, 4, 12, 4, 12, 12, 4, 12, 0xFFFFFF, 1);
        EXPECT_EQ(Pixel(6, 6), c.want) << c.form << " frame " << c.frame;
    }
}

TEST_F(CSpriteDrawTest, SpritesOutsideTheVisibleRectangleAreCulled)
{
    CSprite* quad = Sprite_Get(kSprQuad); // radius ceil(sqrt(8^2 + 8^2)) = 12
    // At x = -12.5 a circle of radius 12 ends at -0.5, just short of the left edge.
    quad->Draw(0, -12.5f, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FALSE(BatchOpen());
    quad->DrawSimple(0, -12.5f, 20);
    EXPECT_FALSE(BatchOpen());
    // The size of the scale counts and not its sign: the radius becomes 24, and -12.5 + 24 = 11.5
    // is inside the frame.
    quad->Draw(0, -12.5f, 20, -2, 1, 0, 0xFFFFFF, 1); // xscale -2 doubles the radius
    EXPECT_TRUE(BatchOpen());
    VertexBuilder_Flush();
    quad->Draw(0, 20, 100, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FALSE(BatchOpen());
    // With layers, a camera that is not axis-aligned draws what the test would drop.
    CCamera* camera = g_CameraManager.CreateCamera();
    // Changing this one element of the projection is enough for the camera to count as not
    // axis-aligned. The matrix is set before the camera is made active.
    Matrix projection = camera->GetProjMat();
    projection.m[11] = 1.0f;
    camera->SetProjMat(projection);
    g_CameraManager.SetActiveCamera(camera->GetID());
    // The same call that was culled above now queues its vertices.
    quad->Draw(0, 20, 100, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(BatchOpen());
    VertexBuilder_Flush();
}

TEST_F(CSpriteDrawTest, DrawSimpleFollowsTheDrawAlpha)
{
    // On a white background the blue channel stays full while red and green drop, so the alpha can
    // be read from the pixel.
    Do("draw_clear", {N(0xFFFFFF)});
    GR_Draw_SetAlpha(0.5f);
    Sprite_Get(kSprFrames)->DrawSimple(2, 4, 4); // blue at 127/255 over white
    // The alpha byte is masked off. Red and green keep 255 - 127 = 128, or 0x80, give or take one.
    EXPECT_TRUE(Near(Pixel(6, 6) & 0xFFFFFF, 0xFF8080u, 1)) << std::hex << Pixel(6, 6);
}

TEST_F(CSpriteDrawTest, FormsThatDrawNothing)
{
    CCaptureConsole debug(g_DebugConsole);
    CSprite* frames = Sprite_Get(kSprFrames);
    // A width of zero or a negative height is passed over in silence, whereas a tiled draw with a
    // scale of zero writes an error to the debug console.
    frames->DrawStretched(0, 4, 4, 0, 8, 0xFFFFFF, 1);
    frames->DrawStretched(0, 4, 4, 8, -1, 0xFFFFFF, 1);
    EXPECT_FALSE(BatchOpen());
    EXPECT_EQ(debug.m_text, "");
    frames->DrawTiled(0, 4, 4, 0, 1, true, true, 0, 0, 64, 48, 0xFFFFFF, 1);
    EXPECT_FALSE(BatchOpen());
    EXPECT_EQ(debug.m_text, "Error attempting to draw sprite (16) spr_frames\n");
    Sprite_Get(kSprMissing)->Draw(0, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
    // The console text still holds the earlier message, so this one is searched for and not
    // compared as a whole.
    EXPECT_NE(debug.m_text.find("Error attempting to draw sprite spr_missing\n"), std::string::npos);
    Sprite_Get(kSprVector)->Draw(0, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
    Sprite_Get(kSprSkeleton)->Draw(0, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_FALSE(BatchOpen());
}

TEST_F(CSpriteDrawTest, NineSliceSpritesRefuseTheFormsThatCannotDrawThem)
{
    CSprite* nine = Sprite_Get(kSprNine);
    const std::string refusal = "This function can't be used to draw sprites that have nine-slice drawing enabled";
    // The positions are in sight, so that the general form gets past its culling and reaches the
    // refusal.
    const std::function<void()> forms[] = {
        [&] { nine->DrawPart(0, 0, 0, 4, 4, 10, 10, 1, 1, 0xFFFFFF, 1); },
        [&] { nine->DrawGeneral(0, 0, 0, 4, 4, 10, 10, 1, 1, 0, 1, 1, 1, 1, 1); },
        [&] { nine->DrawPos(0, 0, 0, 4, 0, 4, 4, 0, 4, 0xFFFFFF, 1); },
        [&] { nine->DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 64, 48, 0xFFFFFF, 1); },
    };
    // The leading :: picks the free function, which runs a callable and returns the error it
    // raised.
    for (const auto& form : forms)
        EXPECT_EQ(::ErrorOf(form), refusal);
    // The general form culls first: out of sight there is nothing to refuse.
    EXPECT_EQ(::ErrorOf([&] { nine->DrawGeneral(0, 0, 0, 4, 4, 500, 500, 1, 1, 0, 1, 1, 1, 1, 1); }), "");
}

TEST_F(CSpriteDrawTest, GeneralFormCullsAboutTheMirroredCentre)
{
    // The quadrant sprite is used whole here, so the part's half diagonal is sqrt(8^2 + 8^2),
    // about 11.3. In the first draw the mirrored centre is 2 - 8 = -6 and the circle reaches about
    // 5.3. In the second the centre is -30 - 8 = -38, and the circle ends near -26.7, out of
    // sight.
    CSprite* quad = Sprite_Get(kSprQuad);
    // A 16 x 16 part mirrored through (2, 2) lies at -14 .. 2: its circle still reaches the frame.
    quad->DrawGeneral(0, 0, 0, 16, 16, 2, 2, -1, -1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    EXPECT_TRUE(BatchOpen());
    VertexBuilder_Flush();
    quad->DrawGeneral(0, 0, 0, 16, 16, -30, 2, -1, -1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    EXPECT_FALSE(BatchOpen());
}

TEST_F(CSpriteDrawTest, BitmapFramesDrawAsWholeTexturesOrTheirOwnEntries)
{
    CSprite sprite;
    // One 4 x 4 bitmap in opaque green, the same value as kGreen. CreateTextures turns it into the
    // sprite's only texture.
    sprite.m_bitmaps.push_back(new CBitmap32(4, 4, 0xFF00FF00u));
    sprite.m_numFrames = 1;
    sprite.m_width = sprite.m_height = 4;
    sprite.m_name = "bitmaps";
    sprite.CreateTextures();
    ASSERT_EQ(sprite.m_textureIds.size(), 1u);
    ASSERT_GE(sprite.m_textureIds[0], 0);
    sprite.DrawPos(0, 0, 0, 4, 0, 4, 4, 0, 4, 0xFFFFFF, 1); // no page entries: nothing
    EXPECT_FALSE(BatchOpen());
    // Draw manages with the bare texture, while DrawPos above needs a page entry for the frame.
    sprite.Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Pixel(11, 11), kGreen);
    // Gives the frame a page entry that belongs to the sprite. From here on GetTexture returns a
    // handle that leads to this entry.
    sprite.BuildFrameEntries();
    ASSERT_EQ(sprite.m_frames.size(), 1u);
    EXPECT_TRUE(sprite.m_framesOwned);
    EXPECT_EQ(TexturePageEntry_FromHandle(sprite.GetTexture(0)), sprite.m_frames[0]);
    sprite.DrawStretched(0, 20, 20, 8, 8, 0xFFFFFF, 1);
    EXPECT_EQ(Pixel(27, 27), kGreen);
    EXPECT_EQ(Pixel(28, 28), kBlack);
    // Kept to look the entry up by its address after Clear. It must not be dereferenced then; the
    // lookup has to find nothing, which shows that Clear took the sprite's own entries out of the
    // table.
    TexturePageEntry* entry = sprite.m_frames[0];
    sprite.Clear();
    EXPECT_EQ(TexturePageEntry_FromHandle(int64_t(reinterpret_cast<intptr_t>(entry))), nullptr);
}

// A sprite timed by its own sequence draws nothing for a negative frame, except through the
// instance forms.
TEST_F(CSpriteDrawTest, SequenceSpritesDrawNothingForANegativeFrame)
{
    CSprite* s = Sprite_Get(kSprFrames);
    s->SetSequence(new CSequence());
    s->Draw(-1.0f, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
    // Truncated, -0.5 would be frame 0 and would draw. Nothing appears, so the sign is tested
    // before the frame is rounded.
    s->DrawSimple(-0.5f, 4, 4);
    s->DrawStretched(-1, 4, 4, 8, 8, 0xFFFFFF, 1);
    s->DrawPart(-1, 0, 0, 8, 8, 4, 4, 1, 1, 0xFFFFFF, 1);
    s->DrawGeneral(-1, 0, 0, 8, 8, 4, 4, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    s->DrawPos(-1, 4, 4, 12, 4, 12, 12, 4, 12, 0xFFFFFF, 1);
    s->DrawTiled(-1, 4, 4, 1, 1, false, false, 0, 0, 64, 48, 0xFFFFFF, 1);
    // One check covers all seven calls, because nothing is flushed between them and any draw would
    // have left a batch open.
    EXPECT_FALSE(BatchOpen());
    s->Draw(1.0f, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Pixel(6, 6), kGreen);
    CTestInstances instances;
    CInstance* instance = instances.Make(-1);
    instance->m_x = 30;
    instance->m_y = 20;
    // The instance form still wraps a negative index: -1 becomes frame 3, white.
    instance->m_imageIndex = -1;
    s->DrawForInstance(instance);
    EXPECT_EQ(Pixel(31, 21), kWhite);
    instances.Clear();
    // Takes the sequence off the sprite again before the game is torn down.
    s->SetSequence(nullptr);
}

TEST_F(CSpriteDrawTest, InstanceFormsTakeTheInstancesFields)
{
    CTestInstances instances;
    CInstance* instance = instances.Make(-1);
    instance->m_x = 30;
    instance->m_y = 20;
    instance->m_imageIndex = -1.5f; // truncated: -1, the last frame
    // Eight rows become sixteen, 20 to 35, so row 36 is the first one below the sprite.
    instance->m_imageYScale = 2;
    Sprite_Get(kSprFrames)->DrawForInstance(instance);
    EXPECT_EQ(Pixel(31, 35), kWhite);
    EXPECT_EQ(Pixel(31, 36), kBlack);
    instance->m_x = 50;
    // 5 rem 4 is frame 1, green. The y scale of 2 is still set, but this form ignores it and the
    // frame ends at row 27.
    instance->m_imageIndex = 5;
    Sprite_Get(kSprFrames)->DrawSimpleForInstance(instance); // unscaled
    EXPECT_EQ(Pixel(51, 27), kGreen);
    EXPECT_EQ(Pixel(51, 28), kBlack);
    CCaptureConsole debug(g_DebugConsole);
    Sprite_Get(kSprMissing)->DrawForInstance(instance);
    Sprite_Get(kSprMissing)->DrawSimpleForInstance(instance);
    EXPECT_EQ(debug.m_text,
              "Error attempting to draw sprite (3) spr_missing\nError attempting to draw sprite (9) spr_missing\n");
    // The culling comes before the check for the missing page entry, so no third message is
    // written.
    instance->m_x = -100; // out of sight: culled before anything else
    Sprite_Get(kSprMissing)->DrawSimpleForInstance(instance);
    EXPECT_EQ(debug.m_lines.size(), 2u);
    instances.Clear();
}

} // namespace
