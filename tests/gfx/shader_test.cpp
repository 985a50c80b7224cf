// Game shaders from the SHDR chunk: what loads and what fails to, the errors raised when a
// shader is set, uniform lookup and setting, and drawing through a shader read back from
// the frame.
#include "gfx/shader.h"

#include "draw/primitives.h"
#include "game_fixture.h"
#include "gamewriter/image_writer.h"
#include "gfx/render_state_manager.h"
#include "gfx/shader_program.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "gfx_fixture.h"
#include "loaded_file.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Builds a game holding good, broken and empty shaders, loads it, and follows the shaders through
// the built-ins down to the pixels they draw. The sources here become entries of the game in the
// fixture's setup; loading compiles them, and a failure stays with its entry until a script sets
// that shader. Uniform values are checked in the program's CPU copy, and drawing by reading the
// screen back. A second fixture reads damaged copies of the chunk without a running game. The set
// shader, the lights and the matrices are shared state, so tests reset or restore them.
const char kVertex[] = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
varying vec4 v_colour;
uniform mat4 vx_Matrices[5];
void main() {
    v_colour = in_Colour;
    gl_Position = vx_Matrices[4] * vec4(in_Position, 1.0);
}
)";

// The vertex colour is declared but not used, so a pixel drawn through this shader has the
// uniform's colour whatever the vertices carry.
const char kFlatColour[] = R"(precision mediump float;
varying vec4 v_colour;
uniform vec4 u_colour;
void main() { gl_FragColor = u_colour; }
)";

// Every kind of uniform the store handles, plus the engine's inputs and two samplers.
const char kManyVertex[] = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
uniform mat4 vx_Matrices[5];
uniform vec2 u_pairs[4];
uniform float _u_scale;
uniform mat4 u_model;
uniform vec4 vx_AmbientColour;
uniform vec4 vx_Lights_Colour[8];
uniform int vx_LightingEnabled;
varying vec4 v_colour;
void main() {
    v_colour = in_Colour * vx_AmbientColour + vx_Lights_Colour[0] + vec4(u_pairs[3], _u_scale, float(vx_LightingEnabled));
    gl_Position = vx_Matrices[4] * u_model * vec4(in_Position, 1.0);
}
)";

// All these inputs feed the output, because a GLSL compiler may drop uniforms that have no effect.
// Reading u_ints[2] also keeps the array at its full three elements.
const char kManyFragment[] = R"(precision mediump float;
varying vec4 v_colour;
uniform sampler2D vx_BaseTexture;
uniform sampler2D sampler__s_extra;
uniform int u_ints[3];
void main() {
    gl_FragColor = v_colour * texture2D(vx_BaseTexture, vec2(0.5)) * texture2D(sampler__s_extra, vec2(0.5)) + float(u_ints[2]);
}
)";

// Samples the base texture and a second stage that texture_set_stage fills.
const char kTwoStages[] = R"(precision mediump float;
varying vec4 v_colour;
uniform sampler2D vx_BaseTexture;
uniform sampler2D s_stage;
void main() { gl_FragColor = texture2D(vx_BaseTexture, vec2(0.5)) * texture2D(s_stage, vec2(0.5)); }
)";

// Colours each pixel by its texture coordinates.
const char kUvVertex[] = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
varying vec2 v_uv;
uniform mat4 vx_Matrices[5];
void main() {
    v_uv = in_TextureCoord;
    gl_Position = vx_Matrices[4] * vec4(in_Position, 1.0);
}
)";

// Red and green of a pixel are its u and v, so coordinates can be read straight from the screen.
const char kUvFragment[] = R"(precision mediump float;
varying vec2 v_uv;
void main() { gl_FragColor = vec4(v_uv.x, v_uv.y, 0.0, 1.0); }
)";

// The stray plus sign before the semicolon is a syntax error in the fragment stage; the vertex
// shader it is paired with compiles.
const char kBrokenFragment[] = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0) +; }\n";
// Broken on its third line, after a #version line.
const char kBrokenVertex[] =
    "#version 100\nattribute vec3 in_Position;\nvoid main() { gl_Position = vec4(in_Position, 1.0) +; }\n";

// The colour the target is cleared to in setup, so a pixel equal to it was not drawn on.
constexpr uint32_t kBlack = 0xFF000000u;

// Loads eight shaders with indices 0 to 7 in the order they are added. Tests use some of these as
// plain numbers: 1 to 3 for the failing shaders and 8 for the first index out of range. New
// shaders or another order must take these numbers into account.
class ShaderTest : public GameTest
{
  protected:
    void SetUp() override
    {
        TestGame game = SmallGame();
        game.Shader({.name = "sh_flat", .vertex = kVertex, .fragment = kFlatColour});
        // There is no source here, just a text in the place of the compiled vertex program. It
        // comes back as the error when the shader is set.
        game.Shader({.name = "sh_stored_error", .vertexProgram = "vertex stage said no"});
        game.Shader({.name = "sh_nothing"});
        // Placed before sh_broken on purpose: if it took an index, sh_broken would no longer be 3.
        game.Shader({.empty = true});
        game.Shader({.name = "sh_broken", .vertex = kVertex, .fragment = kBrokenFragment});
        game.Shader({.name = "sh_many",
                     .vertex = kManyVertex,
                     .fragment = kManyFragment,
                     .attributes = {"in_Position", "in_Colour"}});
        game.Shader({.name = "sh_broken_vertex", .vertex = kBrokenVertex, .fragment = kFlatColour});
        game.Shader({.name = "sh_two_stages", .vertex = kVertex, .fragment = kTwoStages});
        game.Shader({.name = "sh_uv", .vertex = kUvVertex, .fragment = kUvFragment});
        std::vector<uint8_t> page;
        // Sixteen equal pixels fill the 4 by 4 page. Read back as a 32-bit value with red lowest,
        // these bytes are 0xFF804020.
        for (int i = 0; i < 16; i++)
            page.insert(page.end(), {0x20, 0x40, 0x80, 0xFF});
        game.Texture({.width = 4, .height = 4, .image = Image_EncodePNG(page, 4, 4)});
        game.PageEntry({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
        // The capture has to exist before the game starts, since the load messages are printed
        // during the start.
        CCaptureConsole console(g_DebugConsole);
        Start(game);
        m_loadLog = console.m_text;
        GR_D3D_Clear(kBlack, 1.0f, 3);
    }

    void TearDown() override
    {
        // A test may end with its shader still set, so it is unset before the game and its shaders
        // go away.
        Shader_Reset();
        GameTest::TearDown();
    }

    // A filled rectangle in the 16-byte layout.
    static void Rect(float x0, float y0, float x1, float y1, uint32_t colour)
    {
        struct SVertex
        {
            float x, y, z;
            uint32_t colour;
        };
        // The strip order is top left, top right, bottom left, bottom right. The layout has a
        // position and a colour but no texture coordinates.
        auto* v = static_cast<SVertex*>(VertexBuilder_AllocVertices(kPrimTriangleStrip, nullptr, 16, 4));
        v[0] = {x0, y0, 0, colour};
        v[1] = {x1, y0, 0, colour};
        v[2] = {x0, y1, 0, colour};
        v[3] = {x1, y1, 0, colour};
        // Flushing draws the rectangle now, under the shader set at this moment. Left pending, it
        // could be drawn after a later shader change.
        VertexBuilder_Flush();
    }

    // The report of the error a call raises: its message and its long form.
    static std::pair<std::string, std::string> Raised(const char* name, std::vector<RValue> args)
    {
        try {
            Drop(CallBuiltin(name, std::move(args)));
        } catch (const KVVXLException& e) {
            // An error's value need not be an object, so its kind is checked before the member is
            // looked up. Without a text the long form is empty.
            const RValue* text =
                RValue_Kind(e.m_value) == VALUE_OBJECT ? e.m_value.obj->FindValue("longMessage") : nullptr;
            return {e.Message(),
                    text != nullptr && RValue_Kind(*text) == VALUE_STRING ? text->str->Text() : ""};
        }
        // Two empty strings mean that the call raised nothing.
        return {"", ""};
    }

    // The CPU copy of a uniform of a shader's program, as floats.
    static std::vector<float> Stored(const char* shader, const char* uniform)
    {
        const Shader* s = Shader_Get(Shader_FindByName(shader));
        const ShaderProgram* p = ShaderProgram_Get(s->programIndex);
        // The uniform must exist in the shader: a handle of -1 turned into size_t would index far
        // outside the list.
        const SShaderUniform& u = p->uniforms[size_t(Shader_GetUniformHandle(s, uniform))];
        // The size is in bytes and includes the padding between array elements, so there can be
        // more floats than the script gave.
        std::vector<float> f(u.size / 4);
        std::memcpy(f.data(), p->data.data() + u.offset, u.size);
        return f;
    }

    // What the console received while the game loaded; later output is not in it.
    std::string m_loadLog;
};

TEST_F(ShaderTest, EntriesLoadInOrderAndFailuresKeepTheirPlace)
{
    // Nine entries were added and eight are counted.
    EXPECT_EQ(Shader_Count(), 8); // the empty entry takes no index
    EXPECT_EQ(Shader_FindByName("sh_broken"), 3);
    EXPECT_EQ(Shader_FindByName("sh_missing"), -1);
    struct SCase
    {
        const char* name;
        double compiled;
    };
    // Compiled and failed shaders alternate here, so a failure that shifted the later indices
    // would give wrong answers.
    for (const SCase& c : {SCase{"sh_flat", 1}, SCase{"sh_stored_error", 0}, SCase{"sh_nothing", 0},
                           SCase{"sh_broken", 0}, SCase{"sh_many", 1}})
        EXPECT_EQ(Real(CallBuiltin("shader_is_compiled", {N(Shader_FindByName(c.name))})), c.compiled)
            << c.name;
    const std::string invalid =
        "Invalid shader (is it marked as incompatible type for this target?) \"sh_nothing\":\n";
    // The first and the last place found are the same when the message appears once, but also when
    // it is missing. The next check rules out the second case.
    EXPECT_EQ(m_loadLog.find(invalid), m_loadLog.rfind(invalid));
    EXPECT_NE(m_loadLog.find(invalid), std::string::npos);
    EXPECT_EQ(Real(CallBuiltin("shaders_are_supported", {})), 1.0);
    EXPECT_EQ(Real(CallBuiltin("asset_get_index", {Text("sh_broken")})), 3.0);
    EXPECT_EQ(Real(CallBuiltin("asset_get_type", {Text("sh_broken")})), 10.0); // shader
}

TEST_F(ShaderTest, SettingAFailedShaderRaisesItsTextWithItsStage)
{
    // The short message is the bare text. The long form adds the stage and the shader's name.
    const auto stored = Raised("shader_set", {N(1)});
    EXPECT_EQ(stored.first, "vertex stage said no");
    EXPECT_NE(stored.second.find("Vertex Shader compilation"), std::string::npos) << stored.second;
    EXPECT_NE(stored.second.find("sh_stored_error"), std::string::npos);
    // This shader has neither source nor stored text, so the error falls back to a general
    // message.
    EXPECT_EQ(Raised("shader_set", {N(2)}).first, "Invalid shader");
    const auto broken = Raised("shader_set", {N(3)});
    EXPECT_NE(broken.first.find("error"), std::string::npos) << broken.first; // the compiler's own log
    EXPECT_NE(broken.second.find("Fragment Shader compilation"), std::string::npos);
    // The vertex program is compiled wrapped, yet the log counts the game's own lines
    // (Mesa writes "0:<line>(<column>)").
    const auto vertex = Raised("shader_set", {N(Shader_FindByName("sh_broken_vertex"))});
    // The error sits on the third line counting the #version line, so the wrapper's lines and that
    // line must both be accounted for.
    EXPECT_NE(vertex.first.find("0:3("), std::string::npos) << vertex.first;
    EXPECT_NE(vertex.second.find("Vertex Shader compilation"), std::string::npos);
}

TEST_F(ShaderTest, IndexErrors)
{
    struct SCase
    {
        const char* builtin;
        std::vector<double> args;
        const char* error;
    };
    // Index 8 is the first past the last shader. Reading a name has its own message, which
    // includes the index asked for.
    const SCase cases[] = {
        {"shader_set", {99}, "Illegal shader handle"},
        {"shader_set", {-2}, "Illegal shader handle"},
        {"shader_is_compiled", {8}, "Illegal shader handle"},
        {"shader_get_name", {8}, "Illegal shader index 8"},
    };
    for (const SCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        EXPECT_EQ(ErrorOf(c.builtin, std::move(args)), c.error) << c.builtin;
    }
    EXPECT_EQ(ErrorOf("shader_get_uniform", {N(12), Text("u_colour")}), "Illegal shader handle");
    // None of the refused calls may leave a shader set; -1 means that there is none.
    EXPECT_EQ(Real(CallBuiltin("shader_current", {})), -1.0);
}

TEST_F(ShaderTest, UniformAndSamplerNamesFollowTheLookupRules)
{
    const double many = Shader_FindByName("sh_many");
    EXPECT_GE(Real(CallBuiltin("shader_get_uniform", {N(many), Text("u_scale")})), 0.0); // "_u_scale"
    EXPECT_GE(Real(CallBuiltin("shader_get_uniform", {N(many), Text("_u_scale")})), 0.0);
    EXPECT_EQ(Real(CallBuiltin("shader_get_uniform", {N(many), Text("u_absent")})), -1.0);
    EXPECT_EQ(Real(CallBuiltin("shader_get_uniform", {N(many), Text("vx_BaseTexture")})), -1.0); // a sampler
    // The source declares this one as sampler__s_extra; the lookup finds it without the prefix.
    const double extra = Real(CallBuiltin("shader_get_sampler_index", {N(many), Text("s_extra")}));
    const double base = Real(CallBuiltin("shader_get_sampler_index", {N(many), Text("vx_BaseTexture")}));
    EXPECT_GE(extra, 0.0);
    EXPECT_GE(base, 0.0);
    EXPECT_NE(extra, base);
    // Loading remembers which sampler is the base texture, and it must be the same index that a
    // script gets.
    EXPECT_EQ(Shader_Get(int(many))->baseTextureSampler, int(base));
}

TEST_F(ShaderTest, UniformValuesLandInTheAppliedShader)
{
    const double many = Shader_FindByName("sh_many");
    // The setters below take a handle but no shader, so the values go to the shader set here.
    Drop(CallBuiltin("shader_set", {N(many)}));
    EXPECT_EQ(Real(CallBuiltin("shader_current", {})), many);
    const double pairs = Real(CallBuiltin("shader_get_uniform", {N(many), Text("u_pairs")}));
    const double ints = Real(CallBuiltin("shader_get_uniform", {N(many), Text("u_ints")}));
    const double scale = Real(CallBuiltin("shader_get_uniform", {N(many), Text("u_scale")}));
    const double model = Real(CallBuiltin("shader_get_uniform", {N(many), Text("u_model")}));

    // The uniform is a single float: the first value is stored and the four extra ones are ignored
    // without an error.
    Drop(CallBuiltin("shader_set_uniform_f", {N(scale), N(2.5), N(9), N(9), N(9), N(9)}));
    EXPECT_EQ(Stored("sh_many", "u_scale"), std::vector<float>({2.5f}));
    Drop(CallBuiltin("shader_set_uniform_f", {N(scale)})); // a handle alone sets nothing
    EXPECT_EQ(Stored("sh_many", "u_scale"), std::vector<float>({2.5f}));

    // float2 array elements take a 16-byte register each; 7 floats leave half the last one.
    Drop(CallBuiltin("shader_set_uniform_f_array", {N(pairs), Array({1, 2, 3, 4, 5, 6, 7})}));
    std::vector<float> p = Stored("sh_many", "u_pairs");
    // Three elements of 4 floats and a last one of 2 without padding make 14. Element n starts at
    // float 4 * n, so the last pair is at 12.
    ASSERT_EQ(p.size(), 14u);
    EXPECT_EQ(std::vector<float>(p.begin(), p.begin() + 2), std::vector<float>({1, 2}));
    EXPECT_EQ(std::vector<float>(p.begin() + 4, p.begin() + 6), std::vector<float>({3, 4}));
    EXPECT_EQ(std::vector<float>(p.begin() + 12, p.begin() + 14), std::vector<float>({7, 0}));
    // The limit counts given values, not padded storage: four pairs hold 8, so 9 is refused
    // although the uniform spans 14 floats.
    EXPECT_EQ(ErrorOf("shader_set_uniform_f_array", {N(pairs), Array(std::vector<double>(9, 1))}),
              "shader_set_uniform_f_array: Array too large for shader");
    EXPECT_EQ(ErrorOf("shader_set_uniform_i_array", {N(ints), Array({1, 2, 3, 4})}),
              "shader_set_uniform_i_array: Array too large for shader");
    EXPECT_EQ(ErrorOf("shader_set_uniform_f_array", {N(pairs), N(3)}), "Illegal argument type");
    // An empty array is an error here, unlike the plain setter above, which accepts a handle
    // without values.
    EXPECT_EQ(ErrorOf("shader_set_uniform_f_array", {N(pairs), Array({})}), "Illegal array count");

    // Matrices: 15 elements are no matrix, 20 are one; type-1 shaders keep them transposed.
    EXPECT_EQ(ErrorOf("shader_set_uniform_matrix_array", {N(model), Array(std::vector<double>(15, 1))}),
              "Illegal array count");
    // The elements hold their own index, so a stored value tells where it came from.
    std::vector<double> m(20);
    for (int i = 0; i < 20; i++)
        m[size_t(i)] = i;
    Drop(CallBuiltin("shader_set_uniform_matrix_array", {N(model), Array(m)}));
    const std::vector<float> stored = Stored("sh_many", "u_model");
    EXPECT_EQ(stored[1], 4.0f); // row 0, column 1 holds the given column 0, row 1
    EXPECT_EQ(stored[4], 1.0f);
    // The corner stays in place when transposed. The values 16 to 19 have no place in the matrix
    // and are ignored.
    EXPECT_EQ(stored[15], 15.0f);
}

TEST_F(ShaderTest, EngineInputsReachTheShaderWhenApplied)
{
    const double many = Shader_FindByName("sh_many");
    // Script colours have red in the lowest byte, so 0xFF0000 is blue and arrives as (0, 0, 1, 0).
    Drop(CallBuiltin("draw_light_define_ambient", {N(0xFF0000)}));
    // Defining a light does not switch it on. Its red must not show up until the light is enabled
    // further down.
    Drop(CallBuiltin("draw_light_define_point", {N(0), N(1), N(2), N(3), N(40), N(0x0000FF)}));
    // The lighting state is set up before shader_set, because the shader receives it when it is
    // applied.
    Drop(CallBuiltin("draw_set_lighting", {N(1)}));
    Drop(CallBuiltin("shader_set", {N(many)}));
    EXPECT_EQ(Stored("sh_many", "vx_AmbientColour"), std::vector<float>({0, 0, 1, 0}));
    std::vector<float> colours = Stored("sh_many", "vx_Lights_Colour");
    EXPECT_EQ(std::vector<float>(colours.begin(), colours.begin() + 4),
              std::vector<float>({0, 0, 0, 0})); // off
    // Unsetting the shader and setting it again applies it anew, which hands it the changed light.
    Drop(CallBuiltin("shader_reset", {N(0)}));
    Drop(CallBuiltin("draw_light_enable", {N(0), N(1)}));
    Drop(CallBuiltin("shader_set", {N(many)}));
    colours = Stored("sh_many", "vx_Lights_Colour");
    // The enabled light gives its red with a fourth component of 1, where the disabled one gave
    // four zeros.
    EXPECT_EQ(std::vector<float>(colours.begin(), colours.begin() + 4), std::vector<float>({1, 0, 0, 1}));
    // A matrix change goes into the applied shader's vx_Matrices at once.
    Matrix world = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}};
    GR_D3D_SetMatrix(kMatrixWorld, world);
    const std::vector<float> matrices = Stored("sh_many", "vx_Matrices");
    // Matrices take 16 floats each and the world matrix is number 2, so its first row starts at 32
    // and the x translation is the fourth float of that row.
    EXPECT_EQ(matrices[2 * 16 + 3], 5.0f); // world, transposed: the translation is the last column
    EXPECT_EQ(matrices[2 * 16 + 7], 6.0f);
    // The matrix, the light, the lighting switch and the ambient colour are put back so that they
    // do not affect later drawing.
    GR_D3D_SetMatrix(kMatrixWorld, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    Drop(CallBuiltin("draw_light_enable", {N(0), N(0)}));
    Drop(CallBuiltin("draw_set_lighting", {N(0)}));
    Drop(CallBuiltin("draw_light_define_ambient", {N(0)}));
}

TEST_F(ShaderTest, AShaderChangesHowThingsDrawUntilReset)
{
    const double flat = Shader_FindByName("sh_flat");
    Drop(CallBuiltin("shader_set", {N(flat)}));
    const double colour = Real(CallBuiltin("shader_get_uniform", {N(flat), Text("u_colour")}));
    Drop(CallBuiltin("shader_set_uniform_f", {N(colour), N(0), N(1), N(0), N(1)}));
    // The vertices are white and the uniform is green, so the pixel shows which of the two was
    // used.
    Rect(10, 10, 30, 20, 0xFFFFFFFFu);
    Drop(CallBuiltin("shader_reset", {N(0)}));
    // Blue is in the high colour byte, so this rectangle can be confused neither with the shader's
    // green nor with the white vertices.
    Rect(40, 10, 50, 20, 0xFFFF0000u);
    const std::vector<uint8_t> px = ReadScreen();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(At(px, 10, 10), 0xFF00FF00u); // the shader's colour, not the vertices'
    // The right and bottom edges are exclusive: (29, 19) is the last pixel inside and (30, 20) is
    // already outside.
    EXPECT_EQ(At(px, 29, 19), 0xFF00FF00u);
    EXPECT_EQ(At(px, 30, 20), kBlack);
    EXPECT_EQ(At(px, 9, 10), kBlack);
    EXPECT_EQ(At(px, 45, 15), 0xFFFF0000u); // after the reset: the vertex colour again
}

TEST_F(ShaderTest, AClearKeepsItsColourUnderAShader)
{
    const double flat = Shader_FindByName("sh_flat");
    Drop(CallBuiltin("shader_set", {N(flat)}));
    const double colour = Real(CallBuiltin("shader_get_uniform", {N(flat), Text("u_colour")}));
    Drop(CallBuiltin("shader_set_uniform_f", {N(colour), N(0), N(1), N(0), N(1)}));
    GR_D3D_SetViewport(8, 8, 16, 16); // a part of the target: the clear is drawn
    // Red, while the set shader writes green. A clear drawn through the script's shader would come
    // out green.
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 1);
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    // No shader_set comes in between, so green here proves that the clear put the script's shader
    // back.
    Rect(30, 30, 40, 40, 0xFFFFFFFFu);
    const std::vector<uint8_t> px = ReadScreen();
    EXPECT_EQ(At(px, 10, 10), 0xFF0000FFu);
    EXPECT_EQ(At(px, 5, 5), kBlack);
    EXPECT_EQ(At(px, 35, 35), 0xFF00FF00u); // the shader is still set afterwards
    EXPECT_EQ(Real(CallBuiltin("shader_current", {})), flat);
}

TEST_F(ShaderTest, AColourFillUnderAShaderCarriesTextureCoordinates)
{
    Drop(CallBuiltin("shader_set", {N(Shader_FindByName("sh_uv"))}));
    // Scripts handle a texture as the address of its page entry, carried in a 64-bit integer.
    const int64_t entry = int64_t(reinterpret_cast<uintptr_t>(PageEntry(0)));
    Drop(CallBuiltin("texture_set_stage", {N(0), RValue_MakeInt64(entry)})); // a bound texture
    // The capture starts after the setup calls, so what it holds comes from the fill and the
    // reset.
    CCaptureConsole console(g_DebugConsole);
    GR_Draw_FillViewport(0xFFFFFF, 1.0f);
    Drop(CallBuiltin("shader_reset", {N(0)}));
    const std::vector<uint8_t> px = ReadScreen();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(console.m_lines, std::vector<std::string>{}); // every attribute the shader reads is fed
    // The shader writes u to red, the lowest byte, and v to green, the byte above it.
    auto red = [&](int x, int y) { return At(px, x, y) & 0xFFu; };
    auto green = [&](int x, int y) { return (At(px, x, y) >> 8) & 0xFFu; };
    // Pixel centres near the edges fall just short of 0 and 1: 1.5 / 64 gives about 6 of 255 and
    // 62.5 / 64 about 249, which the bounds allow for.
    EXPECT_LT(red(1, kHeight / 2), 0x20u); // u runs 0 to 1 across the port
    EXPECT_GT(red(kWidth - 2, kHeight / 2), 0xE0u);
    // Taking the larger and the smaller of the two ends accepts v running in either direction, as
    // long as it covers the port.
    EXPECT_GT(std::max(green(kWidth / 2, 1), green(kWidth / 2, kHeight - 2)), 0xE0u); // and v down it
    EXPECT_LT(std::min(green(kWidth / 2, 1), green(kWidth / 2, kHeight - 2)), 0x20u);
}

TEST_F(ShaderTest, ShadersDrawUprightIntoRenderTargets)
{
    // The screen target is a render-target texture: a shader's position goes through the
    // same target conventions as the built-in programs'.
    Drop(CallBuiltin("shader_set", {N(Shader_FindByName("sh_flat"))}));
    const double colour =
        Real(CallBuiltin("shader_get_uniform", {N(Shader_FindByName("sh_flat")), Text("u_colour")}));
    Drop(CallBuiltin("shader_set_uniform_f", {N(colour), N(1), N(1), N(1), N(1)}));
    // The rectangle touches the top edge alone. Drawn upside down, it would cover the last four
    // rows and turn up at the second pixel checked.
    Rect(0, 0, 8, 4, 0xFFFFFFFFu);
    const std::vector<uint8_t> px = ReadScreen();
    EXPECT_EQ(At(px, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(At(px, 1, kHeight - 2), kBlack);
}

TEST_F(ShaderTest, TextureStagesFeedTheShadersSamplers)
{
    const double shader = Shader_FindByName("sh_two_stages");
    // The sampler index a script gets is also the stage number for texture_set_stage.
    const double stage = Real(CallBuiltin("shader_get_sampler_index", {N(shader), Text("s_stage")}));
    ASSERT_GE(stage, 0.0);
    const int64_t entry = int64_t(reinterpret_cast<uintptr_t>(PageEntry(0)));
    Drop(CallBuiltin("shader_set", {N(shader)}));
    // The calls draw at different places, so an earlier rectangle cannot pass for the result of a
    // later one. The pixel is taken from the middle of the 8 by 8 square.
    auto drawAndRead = [&](float x) {
        Rect(x, 0, x + 8, 8, 0xFFFFFFFFu); // untextured: the base stage samples white
        return At(ReadScreen(), int(x) + 4, 4);
    };
    Drop(CallBuiltin("texture_set_stage", {N(stage), RValue_MakeInt64(entry)}));
    // White from the base stage times the page's colour leaves the page's colour.
    EXPECT_EQ(drawAndRead(0), 0xFF804020u);
    // An address 5 bytes into the entry matches no page entry. The stage keeps the texture it had,
    // where -1 would unbind it.
    Drop(CallBuiltin("texture_set_stage",
                     {N(stage), RValue_MakeInt64(entry + 5)})); // names nothing: unchanged
    EXPECT_EQ(drawAndRead(10), 0xFF804020u);
    Drop(CallBuiltin("texture_set_stage", {N(stage), N(-1)})); // unbound: the white null texture
    EXPECT_EQ(drawAndRead(20), 0xFFFFFFFFu);
    // One texel is 1 / 4 of the page's width. A handle that names no texture answers 1.
    EXPECT_EQ(Real(CallBuiltin("texture_get_texel_width", {RValue_MakeInt64(entry)})), 0.25);
    EXPECT_EQ(Real(CallBuiltin("texture_get_texel_height", {N(-1)})), 1.0);
    EXPECT_EQ(Real(CallBuiltin("texture_get_texel_height", {RValue_MakeInt64(entry + 5)})), 1.0);
}

TEST_F(ShaderTest, AnAttributeLeftUnfedFailsTheDrawOnceReported)
{
    // The format has a position and no colour, so the shader's in_Colour has nothing to read from.
    Drop(CallBuiltin("vertex_format_begin", {}));
    Drop(CallBuiltin("vertex_format_add_position", {}));
    const double format = Real(CallBuiltin("vertex_format_end", {}));
    const double buffer = Real(CallBuiltin("vertex_create_buffer", {}));
    Drop(CallBuiltin("vertex_begin", {N(buffer), N(format)}));
    // Three vertices make one complete triangle, so there is something to draw and the draw is not
    // skipped for being empty.
    for (int i = 0; i < 3; i++)
        Drop(CallBuiltin("vertex_position", {N(buffer), N(i * 10), N(i * 5)}));
    Drop(CallBuiltin("vertex_end", {N(buffer)}));
    Drop(CallBuiltin("shader_set", {N(Shader_FindByName("sh_many"))})); // reads in_Colour too
    CCaptureConsole console(g_DebugConsole);
    // The second round shows what repeats: the missing layout is explained once, while the failed
    // draw is reported both times.
    for (int i = 0; i < 2; i++) {
        Drop(CallBuiltin("vertex_submit", {N(buffer), N(kPrimTriangleList), N(-1)}));
        VertexBuilder_Flush();
    }
    EXPECT_EQ(console.m_lines,
              (std::vector<std::string>{
                  "Could not generate input layout (is there a mismatch between your shader and "
                  "vertex format?)\n",
                  "Draw failed due to invalid input layout\n", "Draw failed due to invalid input layout\n"}));
}

// Chunks read on their own, with a device but no running game.
class ShaderChunkTest : public GfxTest
{
  protected:
    // There is no running game to free the shaders these tests load, so it is done here while the
    // device still exists.
    void TearDown() override
    {
        Shader_FreeAll();
        GameFile_ClearFailure(); // the malformed reads must not fail the next test's load
        GfxTest::TearDown();
    }
};

TEST_F(ShaderChunkTest, MalformedChunksFailTheLoad)
{
    TestGame game = GameTest::SmallGame();
    game.Shader({.name = "sh_flat", .vertex = kVertex, .fragment = kFlatColour});
    const std::vector<uint8_t> good = game.Build();
    struct SCase
    {
        const char* what;
        uint32_t word; // word of the entry to change
        uint32_t value;
    };
    const SCase cases[] = {
        {"name outside the file", 0, 0x7FFFFFF0u},
        {"source outside the file", 2, 0xFFFFFF00u},
        {"attribute count past the chunk", 10, 0x40000000u},
    };
    for (const SCase& c : cases) {
        // Each case starts from an undamaged copy, so a failure comes from the one word changed.
        CLoadedFile file(good);
        uint32_t length = 0;
        // The chunk starts with the number of entries. The file offset of the first entry follows
        // 4 bytes later.
        const uint32_t at = file.Chunk("SHDR", &length);
        const uint32_t entry = file.Read32(at + 4);
        // Words are 4 bytes and count from 0 at the entry's start: word 10, the attribute count,
        // is at byte 40.
        file.Write32(entry + 4 * c.word, c.value);
        CCaptureConsole console(g_DebugConsole);
        EXPECT_FALSE(file.Read("SHDR", SHDR_Load)) << c.what;
        EXPECT_NE(console.m_text.find("Malformed SHDR chunk"), std::string::npos) << c.what;
    }
    CLoadedFile entryOutside(good);
    uint32_t length = 0;
    const uint32_t at = entryOutside.Chunk("SHDR", &length);
    // The entry's start still lies inside the chunk, but just 8 bytes remain from there, fewer
    // than an entry needs. Checking the start alone would not catch this.
    entryOutside.Write32(at + 4, at + length - 8); // the entry would run past the chunk
    EXPECT_FALSE(entryOutside.Read("SHDR", SHDR_Load));
    CLoadedFile counted(good);
    counted.Write32(at, 1000); // more entries than the chunk holds
    EXPECT_FALSE(counted.Read("SHDR", SHDR_Load));
    CLoadedFile intact(good);
    // The undamaged file must load after all those failures, and the count of 1 shows that they
    // left no shaders behind.
    EXPECT_TRUE(intact.Read("SHDR", SHDR_Load));
    EXPECT_EQ(Shader_Count(), 1);
}

TEST_F(ShaderChunkTest, ExtensionBlocksAreKeptAndChecked)
{
    TestGame game = GameTest::SmallGame();
    // The four blocks alternate between filled and empty, so a reader that loses its place after
    // an empty one would get the third wrong.
    game.Shader({.name = "sh_blobs", .extensionLevel = 2, .blobs = {{{1, 2, 3}, {}, {4, 5, 6, 7, 8}, {}}}});
    game.Shader({.name = "sh_level0", .extensionLevel = 0});
    CLoadedFile file(game.Build());
    ASSERT_TRUE(file.Read("SHDR", SHDR_Load));
    const Shader* s = Shader_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->blobLengths[0], 3u);
    ASSERT_NE(s->blobs[2], nullptr);
    EXPECT_EQ(s->blobs[2][4], 8);
    // A block of length 0 is kept as a null pointer, so the pointer has to be checked before use.
    EXPECT_EQ(s->blobs[1], nullptr);
    // At extension level 0 the entry has no blocks to read and the pointers stay null.
    EXPECT_EQ(Shader_Get(1)->blobs[0], nullptr);
    EXPECT_EQ(Shader_Get(1)->type, 1);
    // A blob that would run past the end of the file.
    uint32_t length = 0;
    const uint32_t at = file.Chunk("SHDR", &length);
    const uint32_t entry = file.Read32(at + 4);
    // The attribute list has a variable length and lies before the blocks, so its count is needed
    // to find them.
    const uint32_t attributes = file.Read32(entry + 40);
    // The first length is at word 13 when there are no attributes, and one word further for each
    // attribute.
    file.Write32(entry + 4 * (13 + attributes), 0x7FFFFFFFu); // the first blob's length
    EXPECT_FALSE(file.Read("SHDR", SHDR_Load));
}

} // namespace
