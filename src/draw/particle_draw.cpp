// particle_draw.cpp: see particle_draw.h. A particle of a type with an existing sprite draws
// that sprite; any other draws its shape: the embedded image when the data file has one,
// else one quad of the built-in texture straight into the vertex builder. Nothing is cached
// between frames: every draw works angle, size, frame and corners out afresh.
#include "draw/particle_draw.h"

#include "draw/draw_lifecycle.h"
#include "draw/particle_system.h"
#include "draw/sprite.h"
#include "gfx/embedded_image_table.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture_backend.h"
#include "gfx/textured_quad.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/embedded_images.h"

#include <algorithm>
#include <cmath>

namespace {

// Stands for no match. DeepestBelow tracks matches with its own flag, so a real depth lower than
// this still counts as one.
constexpr float kNoSystems = -1e9f;
constexpr float kPi = 3.1415927f;

// The position is the shape number held in a type's m_shape, and it also indexes both arrays
// below, so reordering the names would give types the wrong picture.
constexpr const char* kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel",     "pt_shape_disk",  "pt_shape_square", "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle",    "pt_shape_ring",  "pt_shape_sphere", "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke",  "pt_shape_snow"};

// Owned here: made by Particle_CreateDefaultShapes and released by Particle_FreeShapes. The
// embedded image pointers beside them are only borrowed.
D3DTexture* g_ShapeTextures[kParticleShapeCount];
const EmbeddedImage* g_EmbeddedShapes[kParticleShapeCount];

// What a run of particles of one type draws with, looked up when the type changes.
struct SDrawType
{
    int32_t index = 0;
    // Needed because index starts at 0, which could pass for a type already looked up.
    bool valid = false;
    const CParticleType* type = nullptr;
    CSprite* sprite = nullptr;            // a sprite particle's sprite
    TexturePageEntry* embedded = nullptr; // else the shape's embedded image
    D3DTexture* texture = nullptr;        // else its built-in texture
    bool drawable = false;                // false ends the system's drawing
};

// Picks one source in order of preference: sprite, embedded image, built-in texture. A sprite that
// exists settles the matter, even when it has no frames.
void LookUp(SDrawType& d, int32_t index)
{
    d.index = index;
    d.valid = true;
    d.type = ParticleType_Get(index);
    d.sprite = nullptr;
    d.embedded = nullptr;
    d.texture = nullptr;
    d.drawable = true;
    // Leaves drawable true on purpose: a missing type makes the draw loop skip its particles,
    // while drawable false stops the whole run.
    if (d.type == nullptr) return;
    if (Sprite_Exists(d.type->m_sprite)) {
        d.sprite = Sprite_Get(d.type->m_sprite);
        d.drawable = d.sprite->m_numFrames > 0;
        return;
    }
    const int32_t shape = d.type->m_shape;
    // Keeps a shape number outside 0 to 13 from indexing past the two arrays.
    if (shape < 0 || shape >= kParticleShapeCount) {
        d.drawable = false;
        return;
    }
    const EmbeddedImage* image = g_EmbeddedShapes[shape];
    // The entry may be null too, so the texture is fetched as well and serves as the fallback.
    d.embedded = image != nullptr ? image->entry : nullptr;
    d.texture = g_ShapeTextures[shape];
}

float SpriteFrame(const CParticle& p, const CParticleType& t, const CSprite& sprite)
{
    // A stretched animation plays once over the life: with 8 frames, age 15 and life 30 it adds 8
    // * 15 / 30 = 4 to the offset. The product is 64-bit so that it cannot overflow, and the
    // division relies on the caller having rejected lives of zero or less. The result is not
    // wrapped to the frame count.
    int64_t frame = p.m_frameOffset;
    if (t.m_animate && t.m_stretch)
        frame += int64_t(sprite.m_numFrames) * p.m_age / p.m_life;
    else if (t.m_animate)
        frame += p.m_age;
    return float(frame);
}

void DrawBuiltinQuad(D3DTexture* texture, float x, float y, float size, float angle, const CParticle& p,
                     const CParticleType& t)
{
    const auto X = float(Particle_Truncate(x)), Y = float(Particle_Truncate(y));
    // Half of the 64-pixel texture, so size 1 at scale 1 gives a quad 64 pixels wide.
    const float hx = 32.0f * size * t.m_xScale, hy = 32.0f * size * t.m_yScale;
    // Clamped so that an alpha outside 0 to 1 cannot spill out of the top byte of the colour; the
    // particle colour's own top byte is masked off.
    const int32_t alphaByte = std::clamp(Particle_Truncate(double(p.m_alpha * 255.0f)), 0, 255);
    const uint32_t colour = uint32_t(alphaByte) << 24 | (p.m_colour & 0xFFFFFFu);
    float xs[4], ys[4]; // top-left, top-right, bottom-right, bottom-left
    const float dx[4] = {-hx, hx, hx, -hx}, dy[4] = {-hy, -hy, hy, hy};
    if (std::fabs(angle) < 0.0001f) {
        for (int k = 0; k < 4; ++k) {
            xs[k] = X + dx[k];
            ys[k] = Y + dy[k];
        }
    } else {
        // Turns anticlockwise on a screen whose y grows downwards. At 90 degrees the top-right
        // offset (32, -32) becomes (-32, -32), the top-left.
        const float theta = angle * kPi / 180.0f, c = std::cos(theta), s = std::sin(theta);
        for (int k = 0; k < 4; ++k) {
            xs[k] = X + c * dx[k] + s * dy[k];
            ys[k] = Y - s * dx[k] + c * dy[k];
        }
    }
    const float z = GR_D3D_GetDepth();
    // Two triangles sharing the diagonal from top-left to bottom-right, which is why corners 2 and
    // 0 are repeated. The 24 is the vertex size in bytes and must match SVertexTextured.
    auto* v = static_cast<SVertexTextured*>(VertexBuilder_AllocVertices(kPrimTriangleList, texture, 24, 6));
    v[0] = {0.0f, 0.0f, colour, xs[0], ys[0], z};
    v[1] = {1.0f, 0.0f, colour, xs[1], ys[1], z};
    v[2] = {1.0f, 1.0f, colour, xs[2], ys[2], z};
    v[3] = v[2];
    v[4] = {0.0f, 1.0f, colour, xs[3], ys[3], z};
    v[5] = v[0];
}

// The greatest depth of an automatically drawn system (below `limit` when `limited`), or
// kNoSystems.
float DeepestBelow(bool limited, float limit)
{
    float best = kNoSystems;
    bool any = false;
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        const CParticleSystem* s = ParticleSystem_Get(i);
        // The comparison is strict, so passing the last depth returned moves on to a lower one and
        // the walk over depths ends.
        if (s == nullptr || !s->m_autoDraw || (limited && !(s->m_depth < limit))) continue;
        if (!any || s->m_depth > best) best = s->m_depth;
        any = true;
    }
    return best;
}

void DrawSystem(const CParticleSystem& system)
{
    // Both directions cope with an empty system: forwards runs from 0 to 0 and backwards from -1
    // to -1, so neither loop starts.
    const auto count = int32_t(system.m_particles.size());
    if (system.m_oldToNew)
        ParticleSystem_DrawRange(system, 0, count, 1);
    else
        ParticleSystem_DrawRange(system, count - 1, -1, -1);
}

} // namespace

void ParticleSystem_DrawRange(const CParticleSystem& system, int32_t first, int32_t end, int32_t step)
{
    // Assumes normal blending on entry. The mode is then set only when a particle's type differs
    // from the one before it.
    bool additive = false;
    SDrawType d;
    // Tests for inequality so that it works in both directions; the step must therefore land
    // exactly on end.
    for (int32_t i = first; i != end; i += step) {
        const CParticle& p = system.m_particles[size_t(i)];
        // Ends the run rather than skipping one particle, and guards the division in SpriteFrame.
        if (p.m_life <= 0) break;
        if (!d.valid || p.m_type != d.index) LookUp(d, p.m_type);
        if (d.type == nullptr) continue;
        if (!d.drawable) break;
        const CParticleType& t = *d.type;
        // Unsigned, so the sums wrap harmlessly and the remainders stay within 0 to 15.
        const auto age = uint32_t(p.m_age), random = uint32_t(p.m_random);
        // Wiggle phases run from 0 to 3.75 in quarters and repeat every 16 steps. The random part
        // counts twice for the angle and once for the size, so the two differ: age 5 and random 3
        // give 11 / 4 = 2.75 and 8 / 4 = 2.
        const float po = float((age + 2 * random) % 16) / 4.0f, ps = float((age + random) % 16) / 4.0f;
        const float angle =
            p.m_angle + (t.m_angleRelative ? p.m_direction : 0.0f) + Particle_Wiggle(po) * t.m_angleWiggle;
        const float size = Particle_Wiggle(ps) * t.m_sizeWiggle + p.m_size;
        if (t.m_additive != additive) {
            additive = t.m_additive;
            GR_D3D_SetBlendMode(additive ? 1 : 0);
        }
        const float x = system.m_x + p.m_x, y = system.m_y + p.m_y;
        // The angle is in degrees; only the embedded image call needs it converted to radians. Its
        // origin of 32, 32 is the centre of a 64-pixel shape.
        if (d.sprite != nullptr)
            d.sprite->Draw(SpriteFrame(p, t, *d.sprite), x, y, size * t.m_xScale, size * t.m_yScale, angle,
                           p.m_colour, p.m_alpha);
        else if (d.embedded != nullptr)
            TexturePageEntry_DrawExt(d.embedded, 32.0f, 32.0f, x, y, size * t.m_xScale, size * t.m_yScale,
                                     angle * 0.017453292f, p.m_colour, p.m_alpha);
        else
            DrawBuiltinQuad(d.texture, x, y, size, angle, p, t);
    }
    // Reached after an early break as well, so additive blending never leaks into later drawing.
    GR_D3D_SetBlendMode(0);
}

void ParticleSystem_DrawAutomatic(int32_t index)
{
    const CParticleSystem* system = ParticleSystem_Get(index);
    if (system != nullptr && system->m_autoDraw) DrawSystem(*system);
}

void ParticleSystem_DrawIt(int32_t index)
{
    if (const CParticleSystem* system = ParticleSystem_Get(index)) DrawSystem(*system);
}

float ParticleSystem_TopDepth()
{
    return DeepestBelow(false, 0.0f);
}

float ParticleSystem_NextDepthBelow(float depth)
{
    return DeepestBelow(true, depth);
}

void ParticleSystem_DrawAtDepth(float depth)
{
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        const CParticleSystem* s = ParticleSystem_Get(i);
        if (s != nullptr && s->m_autoDraw && std::fabs(s->m_depth - depth) < 0.01f) DrawSystem(*s);
    }
}

void Particle_CreateDefaultShapes()
{
    // Frees the textures of an earlier call first. This also clears the embedded images, so
    // Particle_LoadShapes has to run after this function.
    Particle_FreeShapes();
    for (int32_t i = 0; i < kParticleShapeCount; ++i)
        g_ShapeTextures[i] = EmbeddedImage_CreateTexture(i + 1);
}

void Particle_LoadShapes()
{
    for (int32_t i = 0; i < kParticleShapeCount; ++i)
        g_EmbeddedShapes[i] = EmbeddedImage_Find(kShapeNames[i], true);
}

void Particle_FreeShapes()
{
    // Iterates by reference so that each slot is nulled, which makes a second call harmless.
    for (D3DTexture*& texture : g_ShapeTextures) {
        if (texture != nullptr) GR_D3D_FreeTexture(texture);
        texture = nullptr;
    }
    std::fill(std::begin(g_EmbeddedShapes), std::end(g_EmbeddedShapes), nullptr);
}
