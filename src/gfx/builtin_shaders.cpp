// builtin_shaders.cpp: our own GLSL for the built-in programs. Positions are row vectors
// multiplied by the engine's matrices; constant blocks mirror the engine's constant
// buffers byte for byte (matrices, vertex material, lights, pixel material), which is why
// flags are ints and the fog colour is three floats.
#include "gfx/builtin_shaders.h"

#include "gfx/d3d_state_manager.h"
#include "platform/console.h"

#include <string>

namespace {

// Holds the GLSL text of the built-in programs, compiles it into four vertex and pixel pairs, and
// describes the vertex layouts that feed them. Each program is a common part, with the constant
// blocks and the shared function, followed by a short body that relies on it. Names in the GLSL
// are tied to attribute locations and block slots by the binding tables, so a renamed input or
// block must change in both places. BuiltinShaders_Create fills one shared table of programs and
// layouts, which the lookups read until BuiltinShaders_Release clears the handles.
const char kVertexCommon[] = R"(
layout(std140) uniform ModelViewProjection { mat4 worldmat; mat4 worldviewmat; mat4 worldviewprojmat; };
layout(std140) uniform VertexMaterial { int lightingenable; int fogenable; float fogstart; float rcpfogrange; };
in vec3 in_Position;
in vec4 in_Colour;
out vec4 v_Colour;
out vec2 v_TexCoord;
out float v_Fog;
float FogTerm(vec4 p) { return fogenable != 0 ? ((worldviewmat * p).z - fogstart) * rcpfogrange : 0.0; }
)";

// Matrices arrive row by row and GLSL reads them column by column, so M * p here is the
// engine's row-vector product.
const char kVertexColour[] = R"(
void main() {
    vec4 p = vec4(in_Position, 1.0);
    v_Fog = FogTerm(p);
    v_Colour = in_Colour;
    v_TexCoord = vec2(0.0);
    gl_Position = os_Clip(worldviewprojmat * p);
}
)";

// Differs from the colour body only in passing the texture coordinate on. The Normal pair uses it
// as well, so its vertices may carry a normal that is not read.
const char kVertexTextured[] = R"(
in vec2 in_TexCoord;
void main() {
    vec4 p = vec4(in_Position, 1.0);
    v_Fog = FogTerm(p);
    v_Colour = in_Colour;
    v_TexCoord = in_TexCoord;
    gl_Position = os_Clip(worldviewprojmat * p);
}
)";

// Each light takes two vec4s: 2i holds the direction, or the position with the range in w, and 2i
// + 1 the colour. Directions point the way the light travels, hence the -n: a normal of (0, 0, -1)
// under a light going (0, 0, 1) is fully lit. A point light has no falloff, it simply stops at its
// range. Ambient is added after the vertex colour has been multiplied in, and the sum is capped at
// 1 while alpha passes through.
const char kVertexLit[] = R"(
layout(std140) uniform Lighting { vec4 ambientcol; vec4 dirlights[16]; vec4 pointlights[16]; };
in vec2 in_TexCoord;
in vec3 in_Normal;
void main() {
    vec4 p = vec4(in_Position, 1.0);
    v_Fog = FogTerm(p);
    v_TexCoord = in_TexCoord;
    v_Colour = in_Colour;
    if (lightingenable != 0) {
        vec3 n = normalize(mat3(worldmat) * in_Normal);
        vec3 wp = (worldmat * p).xyz;
        vec3 sum = vec3(0.0);
        for (int i = 0; i < 8; i++) {
            sum += max(dot(-n, dirlights[2 * i].xyz), 0.0) * dirlights[2 * i + 1].rgb;
            vec4 pl = pointlights[2 * i];
            float inside = distance(wp, pl.xyz) < pl.w ? 1.0 : 0.0;
            sum += inside * max(dot(-n, normalize(wp - pl.xyz)), 0.0) * pointlights[2 * i + 1].rgb;
        }
        v_Colour = vec4(min(sum * in_Colour.rgb + ambientcol.rgb, vec3(1.0)), in_Colour.a);
    }
    gl_Position = os_Clip(worldviewprojmat * p);
}
)";

// A pixel whose alpha equals the reference is discarded too. Fog is clamped here, after
// interpolation, and moves only the colour: at a fog term of 0.25, red 1.0 goes to 0.75 when the
// fog's red is 0.
const char kPixelCommon[] = R"(
layout(std140) uniform PixelMaterial { int pixelfogenable; float fogr; float fogg; float fogb; int alphatestenable; float alpharef; };
in vec4 v_Colour;
in vec2 v_TexCoord;
in float v_Fog;
out vec4 o_Colour;
vec4 Finish(vec4 c) {
    if (alphatestenable != 0 && c.a <= alpharef) discard;
    if (pixelfogenable != 0) c.rgb += clamp(v_Fog, 0.0, 1.0) * (vec3(fogr, fogg, fogb) - c.rgb);
    return c;
}
)";

const char kPixelColour[] = "void main() { o_Colour = Finish(v_Colour); }\n";

const char kPixelTextured[] = R"(
uniform sampler2D simpleTexture;
void main() { o_Colour = Finish(texture(simpleTexture, v_TexCoord) * v_Colour); }
)";

// One list serves all programs, although the colour pair declares only the first two inputs.
const SOsGpuBinding kAttributes[] = {
    {"in_Position", kBuiltinAttrPosition},
    {"in_Colour", kBuiltinAttrColour},
    {"in_TexCoord", kBuiltinAttrTexCoord},
    {"in_Normal", kBuiltinAttrNormal},
};
const SOsGpuBinding kBlocks[] = {
    {"ModelViewProjection", kCbMatrices},
    {"VertexMaterial", kCbVertexMaterial},
    {"Lighting", kCbLights},
    {"PixelMaterial", kCbPixelMaterial},
};
const SOsGpuBinding kSamplers[] = {{"simpleTexture", 0}};

// Kept in one object so that creation, lookup and release share the same handles. A handle of 0
// means the program does not exist.
struct SBuiltins
{
    OsGpuHandle programs[int(EBuiltinPair::Count)] = {};
    SOsGpuLayout layout16, layout24, layout36;
};

SBuiltins& Builtins()
{
    static SBuiltins b;
    return b;
}

// The offsets are running sums of the element sizes and must end at the stride: 12 + 4 = 16, 8 + 4
// + 12 = 24 and 12 + 12 + 4 + 8 = 36. In the 24-byte vertex the texture coordinate comes first and
// the position last.
void MakeLayouts(SBuiltins& b)
{
    b.layout16.count = 2;
    b.layout16.elements[0] = {kBuiltinAttrPosition, EOsGpuFormat::Float3, 0};
    b.layout16.elements[1] = {kBuiltinAttrColour, EOsGpuFormat::UNorm8x4, 12};
    b.layout24.count = 3;
    b.layout24.elements[0] = {kBuiltinAttrTexCoord, EOsGpuFormat::Float2, 0};
    b.layout24.elements[1] = {kBuiltinAttrColour, EOsGpuFormat::UNorm8x4, 8};
    b.layout24.elements[2] = {kBuiltinAttrPosition, EOsGpuFormat::Float3, 12};
    b.layout36.count = 4;
    b.layout36.elements[0] = {kBuiltinAttrPosition, EOsGpuFormat::Float3, 0};
    b.layout36.elements[1] = {kBuiltinAttrNormal, EOsGpuFormat::Float3, 12};
    b.layout36.elements[2] = {kBuiltinAttrColour, EOsGpuFormat::UNorm8x4, 24};
    b.layout36.elements[3] = {kBuiltinAttrTexCoord, EOsGpuFormat::Float2, 28};
}

OsGpuHandle MakeProgram(const char* vertexBody, const char* pixelBody)
{
    std::string vs = std::string(kVertexCommon) + vertexBody;
    std::string ps = std::string(kPixelCommon) + pixelBody;
    // The description only points into the two strings, so they have to live until
    // OsGpu_CreateProgram returns. The counts 4, 4 and 1 are the lengths of the binding tables and
    // must grow with them.
    SOsGpuProgramDesc d{vs.c_str(), ps.c_str(), kAttributes, 4, kBlocks, 4, kSamplers, 1};
    OsGpuHandle program = OsGpu_CreateProgram(d);
    if (program == 0) g_DebugConsole->Output("Built-in shader creation failed: %s\n", OsGpu_LastError());
    return program;
}

} // namespace

// Tries all four pairs even after one fails, so the console shows each failure. On false, the
// pairs that did compile stay in the table until BuiltinShaders_Release.
bool BuiltinShaders_Create()
{
    SBuiltins& b = Builtins();
    MakeLayouts(b);
    b.programs[int(EBuiltinPair::Colour)] = MakeProgram(kVertexColour, kPixelColour);
    b.programs[int(EBuiltinPair::Textured)] = MakeProgram(kVertexTextured, kPixelTextured);
    // The normal pair ignores the normal; only the lit pair reads it.
    b.programs[int(EBuiltinPair::Normal)] = MakeProgram(kVertexTextured, kPixelTextured);
    b.programs[int(EBuiltinPair::Lit)] = MakeProgram(kVertexLit, kPixelTextured);
    for (OsGpuHandle p : b.programs)
        if (p == 0) return false;
    return true;
}

void BuiltinShaders_Release()
{
    for (OsGpuHandle& p : Builtins().programs) {
        OsGpu_ReleaseProgram(p);
        // Clearing the handle keeps BuiltinShaders_Program from giving out a released program.
        p = 0;
    }
}

// The pair is used directly as an index, so it must be below Count. The result is 0 before
// creation and after release.
OsGpuHandle BuiltinShaders_Program(EBuiltinPair pair)
{
    return Builtins().programs[int(pair)];
}

// The pointers lead into the static table and stay valid, but BuiltinShaders_Create has to run
// first because it fills the layouts in.
const SOsGpuLayout* BuiltinShaders_Layout(uint32_t stride)
{
    switch (stride) {
    case 16:
        return &Builtins().layout16;
    case 24:
        return &Builtins().layout24;
    case 36:
        return &Builtins().layout36;
    default:
        return nullptr;
    }
}
