// Skeleton drawing on the real frame: draw_skeleton's regions, mesh, mirroring, turning,
// colour, clipping and slot blend modes as the game reads them back with draw_getpixel; the
// outlines of draw_self with the collision flag; and the tint-black uniform of game shaders.
#include "../draw/draw_fixture.h"
#include "../runtime/game_fixture.h"
#include "draw/sprite.h"
#include "gfx/graphics_device.h"
#include "gfx/shader.h"
#include "gfx/shader_program.h"
#include "skeleton/skeleton_sprite.h"
#include "skeleton_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>

namespace {

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kMagenta = 0xFF00FF, kBlack = 0;
constexpr uint32_t kYellow = 0x00FFFF;

// Passes the vertex colour through and adds the tint-black colour, so that the compiler
// keeps its uniform.
const char kVertex[] = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
varying vec4 v_colour;
varying vec2 v_uv;
uniform mat4 vx_Matrices[5];
void main() {
    v_colour = in_Colour;
    v_uv = in_TextureCoord;
    gl_Position = vx_Matrices[4] * vec4(in_Position, 1.0);
}
)";
const char kTintFragment[] = R"(precision mediump float;
varying vec4 v_colour;
varying vec2 v_uv;
uniform sampler2D vx_BaseTexture;
uniform vec4 vx_SpineTintBlackColour;
void main() { gl_FragColor = v_colour * texture2D(vx_BaseTexture, v_uv) + vx_SpineTintBlackColour; }
)";
const char kPlainFragment[] = R"(precision mediump float;
varying vec4 v_colour;
varying vec2 v_uv;
uniform sampler2D vx_BaseTexture;
void main() { gl_FragColor = v_colour * texture2D(vx_BaseTexture, v_uv); }
)";

// Code that calls draw_skeleton(sprite 0, animation, skin, 0, 24, 24, xscale, 1, angle,
// colour, 1).
std::string DrawSkeletonCode(float xScale, float angle, uint32_t colour)
{
    std::ostringstream code;
    code << std::setprecision(17);
    for (double v : {1.0, double(colour), double(angle), 1.0, double(xScale), 24.0, 24.0, 0.0})
        code << "push.d " << v << "\nconv.d.v\n";
    code << "push.s \"default\"\nconv.s.v\npush.s \"idle\"\nconv.s.v\npush.i 0\nconv.i.v\n"
         << "call.i draw_skeleton 11\npopz.v\n";
    return code.str();
}

struct SPoint
{
    int x, y;
    uint32_t colour;
};

class SkeletonDrawDisplayTest : public DrawTest
{
  protected:
    void TearDown() override
    {
        g_SkeletonBlendModes = false; // a game's switch, the process's global
        DrawTest::TearDown();
    }

    // Sprite 0 the drawn hero, sprite 1 one body slot, sprite 2 one hand slot with its dark
    // colour; shader 0 has the tint-black uniform, shader 1 has none; object 0 shows the hero.
    static TestGame Game()
    {
        TestGame game = SmallGame();
        game.Sprite({.name = "spr_art", .layoutVersion = 1, .type = 2, .skeleton = ArtBlock()});
        for (const char* keep : {"body", "hand"}) {
            SSkeletonDescription one = ArtSkeleton();
            std::erase_if(one.slots, [&](const SSkeletonSlot& s) { return s.name != keep; });
            std::erase_if(one.skins[0].attachments, [&](const SSkeletonAttachment& a) { return a.slot != keep; });
            one.skins.resize(1);
            SSpriteSkeleton block = ArtBlock();
            block.json = SkeletonWriter_Json(one);
            game.Sprite({.name = std::string("spr_") + keep, .layoutVersion = 1, .type = 2, .skeleton = block});
        }
        game.Shader({.name = "sh_tint", .vertex = kVertex, .fragment = kTintFragment});
        game.Shader({.name = "sh_plain", .vertex = kVertex, .fragment = kPlainFragment});
        game.Object("o_hero", {}, {.sprite = 0});
        return game;
    }

    // Runs the scene in the game's global code and checks the pixels it prints.
    void ExpectScene(const std::string& scene, const std::vector<SPoint>& points, int tolerance = 0)
    {
        std::string code = CallCode("draw_clear", {0});
        code += scene;
        for (const SPoint& p : points)
            code += PrintPixel(p.x, p.y);
        TestGame game = Game();
        game.GlobalInit(code);
        CCaptureConsole output(g_OutputConsole);
        Start(game);
        const std::vector<uint32_t> got = PrintedNumbers(output.m_lines);
        ASSERT_EQ(got.size(), points.size()) << output.m_text;
        for (size_t i = 0; i < points.size(); i++)
            EXPECT_TRUE(Near(got[i], points[i].colour, tolerance))
                << "(" << points[i].x << ", " << points[i].y << "): " << std::hex << got[i] << " want "
                << points[i].colour;
    }

    // The CPU copy of the tint-black uniform of shader 0.
    static std::vector<float> TintUniform()
    {
        const Shader* s = Shader_Get(0);
        const ShaderProgram* p = ShaderProgram_Get(s->programIndex);
        const SShaderUniform& u = p->uniforms[size_t(Shader_GetUniformHandle(s, "vx_SpineTintBlackColour"))];
        std::vector<float> f(4);
        std::memcpy(f.data(), p->data.data() + u.offset, 16);
        return f;
    }

    static void DrawSprite(int sprite, float alpha)
    {
        Do("draw_skeleton", {N(sprite), Text("idle"), Text("default"), N(0), N(24), N(24), N(1), N(1), N(0),
                             N(0xFFFFFF), N(alpha)});
    }
};

TEST_F(SkeletonDrawDisplayTest, RegionsAndTheMeshShowTheirPageColoursInPlace)
{
    // Body red from (20, 20) to (28, 28); the hand blue from (24, 20) to (32, 28) but cut where
    // x + y reaches 54; the mesh green from (8, 20) to (16, 28).
    ExpectScene(DrawSkeletonCode(1, 0, 0xFFFFFF), {{21, 24, kRed},
                                                   {25, 21, kBlue},
                                                   {29, 21, kBlue},
                                                   {27, 27, kRed},   // the hand cut away: the body shows
                                                   {31, 27, kBlack}, // cut, with nothing beneath
                                                   {12, 24, kGreen},
                                                   {40, 40, kBlack}});
}

TEST_F(SkeletonDrawDisplayTest, MirroringTurningAndColouring)
{
    std::string scene = DrawSkeletonCode(-1, 0, 0xFFFFFF);
    ExpectScene(scene, {{26, 24, kRed}, {18, 21, kBlue}, {17, 27, kBlack}, {36, 24, kGreen}, {12, 24, kBlack}});
}

TEST_F(SkeletonDrawDisplayTest, TurnedCounterClockwise)
{
    ExpectScene(DrawSkeletonCode(1, 90, 0xFFFFFF), {{21, 18, kBlue}, {27, 19, kBlack}, {24, 36, kGreen}, {12, 24, kBlack}});
}

TEST_F(SkeletonDrawDisplayTest, ARedDrawColourKeepsRedAndTurnsBlueAndGreenBlack)
{
    ExpectScene(DrawSkeletonCode(1, 0, kRed), {{21, 24, kRed}, {25, 21, kBlack}, {12, 24, kBlack}});
}

TEST_F(SkeletonDrawDisplayTest, SlotBlendModesAddTheHandAndLeaveTheNextDrawNormal)
{
    std::string scene = CallCode("draw_enable_skeleton_blendmodes", {1}) + DrawSkeletonCode(1, 0, 0xFFFFFF);
    scene += CallCode("draw_set_colour", {kRed}) + CallCode("draw_set_alpha", {0.5});
    scene += CallCode("draw_rectangle", {10, 22, 14, 26, 0}) + CallCode("draw_set_alpha", {1});
    // Red at half alpha over the green mesh: normal blending halves both.
    ExpectScene(scene, {{25, 21, kMagenta}, {29, 21, kBlue}, {21, 24, kRed}, {12, 24, 0x7F7F}}, 1);
}

// Whether some pixel within one of (x, y) has the colour: a line's pixels lie within one.
bool LineNear(int x, int y, uint32_t colour)
{
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if ((GR_D3D_GetPixel(x + dx, y + dy) & 0xFFFFFF) == colour) return true;
    return false;
}

TEST_F(SkeletonDrawDisplayTest, DrawSelfWithTheCollisionFlagOutlinesBoxAndPolygons)
{
    StartAndClear(Game());
    CTestInstances instances;
    CInstance* hero = instances.Make(0);
    hero->SetSpriteIndex(0);
    hero->m_x = 24;
    hero->m_y = 24;
    Do("skeleton_collision_draw_set", {N(1)}, hero);
    Do("draw_set_colour", {N(kYellow)});
    Do("draw_self", {}, hero);
    VertexBuilder_Flush();
    // The box around both polygons spans (10, 20)-(28, 28); box is +-4 about the position,
    // box2 from (10, 22) to (14, 26).
    EXPECT_TRUE(LineNear(11, 25, kYellow)) << "the box's left edge";
    EXPECT_TRUE(LineNear(19, 29, kYellow)) << "the box's bottom edge";
    EXPECT_TRUE(LineNear(21, 25, kYellow)) << "box's left edge";
    EXPECT_TRUE(LineNear(13, 23, kYellow)) << "box2's top edge";
    EXPECT_FALSE(LineNear(17, 24, kYellow)) << "between the polygons";
    EXPECT_EQ(GR_D3D_GetPixel(12, 25) & 0xFFFFFF, kGreen) << "the skeleton beneath";
    instances.Clear();
}

TEST_F(SkeletonDrawDisplayTest, TintBlackGoesOnlyToShadersWithItsUniformAndOnlyWhenItChanges)
{
    StartAndClear(Game());
    // Room for a whole hero in one batch and its page made, so that only what the shader
    // needs splits it.
    VertexBuilder_AllocVertices(kPrimTriangleList, GR_D3D_GetWhiteTexture(), 24, 3000);
    VertexBuilder_ReturnVertices(3000);
    DrawSprite(0, 1);
    VertexBuilder_Flush();
    Do("shader_set", {N(1)}); // no uniform: the whole hero in one batch
    VertexBuilder_ResetCounters();
    DrawSprite(0, 1);
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_GetStats().draws, 1);

    Do("shader_set", {N(0)});
    Do("draw_rectangle", {N(0), N(0), N(4), N(4), N(0)});
    VertexBuilder_ResetCounters();
    DrawSprite(1, 1); // no dark colour: (0, 0, 0, alpha), after the rectangle's batch
    EXPECT_EQ(VertexBuilder_GetStats().draws, 1);
    EXPECT_EQ(TintUniform(), (std::vector<float>{0, 0, 0, 1}));
    DrawSprite(1, 1); // the same values: nothing sent, the batch goes on
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_GetStats().draws, 2);
    DrawSprite(2, 0.5f);
    EXPECT_EQ(TintUniform(), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f}));
    Do("shader_reset", {});
}

} // namespace
