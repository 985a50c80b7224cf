// physics_particle_draw.cpp: the particles as script data and as pictures: typed values
// written into a buffer, and one textured quad per particle drawn with a sprite frame
// through the vertex builder, in room pixels at the current drawing depth.
#include "physics/physics_world.h"

#include <algorithm>
#include <cmath>

#include "draw/draw_state.h"
#include "draw/sprite.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/buffer.h"

namespace {

// Each bit asks for one part of a record. The parts go out in the order the bits are declared, so
// a mask of 0x6 gives four floats per particle (x, y, then the two velocity parts), and all five
// bits give seven values.
constexpr uint32_t kFieldFlags = 0x1, kFieldPosition = 0x2, kFieldVelocity = 0x4, kFieldColour = 0x8,
                   kFieldCategory = 0x10;
constexpr uint32_t kTexturedLayout = 24;
constexpr int kQuadVertices = 6;

void WriteValue(IBuffer* buffer, int type, double value)
{
    // Integers pass through a double on their way to the buffer. A double holds every 32-bit
    // integer exactly, so flags and packed colours lose no bits.
    const RValue v = RValue_MakeReal(value);
    buffer->Write(type, &v);
}

// The frame to draw particles with: its page entry and texture, the corner offsets from the
// particle, and the texture rectangle.
struct SFrameQuad
{
    D3DTexture* texture;
    float dx, dy;          // page entry offset minus the sprite's origin
    float width, height;   // the entry's crop size
    float u0, v0, u1, v1;
};

// Fills out only when it returns true; a sprite with no frames, or a frame without a texture,
// leaves it unwritten and the callers then draw nothing. The sprite itself must not be null. Frame
// numbers wrap both ways: of 4 frames, 5 selects 1, and -1 has remainder -1, which the added 4
// turns into 3.
bool FrameQuad(const CSprite* sprite, int32_t frame, SFrameQuad* out)
{
    const auto frames = int32_t(sprite->m_frames.size());
    if (frames == 0) return false;
    int32_t k = frame % frames;
    if (k < 0) k += frames;
    TexturePageEntry* entry = sprite->FrameEntry(k);
    const KVTexture* texture =
        entry != nullptr ? Texture_GetForDraw(entry->textureId, false, false, false, true) : nullptr;
    if (texture == nullptr) return false;
    // The 1 is stored in the page entry itself, not just in this quad, so it outlasts the call. It
    // keeps the quad from collapsing to no area.
    if (entry->cropWidth == 0) entry->cropWidth = 1;
    if (entry->cropHeight == 0) entry->cropHeight = 1;
    out->texture = texture->device;
    // Puts the sprite's origin on the particle: with an offset of 2 and an origin of 8, the quad
    // starts 6 pixels left of it.
    out->dx = float(entry->xOffset - sprite->m_xOrigin);
    out->dy = float(entry->yOffset - sprite->m_yOrigin);
    out->width = float(entry->cropWidth);
    out->height = float(entry->cropHeight);
    out->u0 = float(entry->sourceX) * texture->texelWidth;
    out->v0 = float(entry->sourceY) * texture->texelHeight;
    out->u1 = float(entry->sourceX + entry->sourceWidth) * texture->texelWidth;
    out->v1 = float(entry->sourceY + entry->sourceHeight) * texture->texelHeight;
    return true;
}

// Corners top-left, top-right, bottom-right, bottom-left.
void WriteQuad(SVertexTextured* v, const float xs[4], const float ys[4], float z, uint32_t colour,
               const SFrameQuad& q)
{
    // Two triangles, 0-1-2 and 2-3-0, share the diagonal. A triangle list has no indices, so both
    // diagonal corners are stored twice, and v needs room for six vertices.
    v[0] = {q.u0, q.v0, colour, xs[0], ys[0], z};
    v[1] = {q.u1, q.v0, colour, xs[1], ys[1], z};
    v[2] = {q.u1, q.v1, colour, xs[2], ys[2], z};
    v[3] = v[2];
    v[4] = {q.u0, q.v1, colour, xs[3], ys[3], z};
    v[5] = v[0];
}

} // namespace

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t fields, int32_t first, int32_t end) const
{
    const CPhysicsParticleSystem& s = m_particles;
    // The range is half open, so end may equal the count but first may not. A bad range is refused
    // whole, before anything is written.
    if (first < 0 || first >= s.Count() || end < first || end > s.Count()) return;
    const int32_t position = buffer->m_position;
    for (auto i = size_t(first); i < size_t(end); ++i) {
        if ((fields & kFieldFlags) != 0) WriteValue(buffer, eBuffer_U32, s.m_flags[i]);
        if ((fields & kFieldPosition) != 0) {
            WriteValue(buffer, eBuffer_F32, s.m_position[i].x / m_scale);
            WriteValue(buffer, eBuffer_F32, s.m_position[i].y / m_scale);
        }
        if ((fields & kFieldVelocity) != 0) {
            WriteValue(buffer, eBuffer_F32, s.m_velocity[i].x / m_scale);
            WriteValue(buffer, eBuffer_F32, s.m_velocity[i].y / m_scale);
        }
        if ((fields & kFieldColour) != 0) {
            const SParticleColour& c = s.m_colour[i];
            // Red sits above blue here: a 255, r 16, g 32, b 48 packs to 0xFF102030.
            WriteValue(buffer, eBuffer_U32, uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
        if ((fields & kFieldCategory) != 0) WriteValue(buffer, eBuffer_S32, s.m_category[i]);
    }
    // Returns to the position held on entry, so that the next read starts at the first particle's
    // values.
    buffer->Seek(0, position);
}

namespace {

// Both tests must pass. A particle without flags passes every mask, even 0, while one with flags
// 0x6 passes 0x2 but not 0x1. Category 0 accepts all categories.
bool Selected(const CPhysicsParticleSystem& s, size_t i, uint32_t typeMask, int32_t category)
{
    return (s.m_flags[i] == 0 || (s.m_flags[i] & typeMask) != 0) && (category == 0 || s.m_category[i] == category);
}

// The draw functions size their vertex allocations from this count, so it has to use the same test
// as their loops.
int32_t CountSelected(const CPhysicsParticleSystem& s, uint32_t typeMask, int32_t category)
{
    int32_t count = 0;
    for (size_t i = 0; i < s.m_flags.size(); ++i)
        count += Selected(s, i, typeMask, category) ? 1 : 0;
    return count;
}

} // namespace

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, CSprite* sprite, int32_t frame) const
{
    SFrameQuad q;
    if (!FrameQuad(sprite, frame, &q)) return;
    const CPhysicsParticleSystem& s = m_particles;
    int32_t remaining = CountSelected(s, typeMask, category);
    if (remaining == 0) return;
    const float z = GR_D3D_GetDepth();
    const int32_t batchQuads = VertexBuilder_GetMaxVertices() / kQuadVertices;
    SVertexTextured* v = nullptr;
    int32_t left = 0; // quads still free in the batch
    for (size_t i = 0; i < s.m_flags.size(); ++i) {
        if (!Selected(s, i, typeMask, category)) continue;
        if (left == 0) {
            // Takes no more than is still to be drawn, so each allocated vertex gets written. With
            // room for 166 quads, 400 particles go out as 166, 166 and 68.
            left = std::min(remaining, batchQuads);
            v = static_cast<SVertexTextured*>(
                VertexBuilder_AllocVertices(kPrimTriangleList, q.texture, kTexturedLayout, left * kQuadVertices));
        }
        const float px = s.m_position[i].x / m_scale + q.dx;
        const float py = s.m_position[i].y / m_scale + q.dy;
        const float xs[4] = {px, px + q.width, px + q.width, px};
        const float ys[4] = {py, py, py + q.height, py + q.height};
        const SParticleColour& c = s.m_colour[i];
        // Red and blue trade places compared with the value WriteParticleData stores: the same
        // 255, 16, 32, 48 becomes 0xFF302010.
        const uint32_t colour = uint32_t(c.a) << 24 | uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | c.r;
        WriteQuad(v, xs, ys, z, colour, q);
        v += kQuadVertices;
        --left;
        --remaining;
    }
}

// One colour and alpha serve all the particles, whose own colours are not read. The corner offsets
// are also the same for each, so they are scaled once before the loop and only turned and moved
// inside it.
void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, CSprite* sprite, int32_t frame,
                                     float xScale, float yScale, float angle, uint32_t colour, float alpha) const
{
    SFrameQuad q;
    if (!FrameQuad(sprite, frame, &q)) return;
    const CPhysicsParticleSystem& s = m_particles;
    const int32_t count = CountSelected(s, typeMask, category);
    if (count == 0) return;
    // Scaling is about the sprite's origin: dx -8 and width 16 at scale 2 run from -16 to 16. A
    // negative scale mirrors the picture.
    const float left = q.dx * xScale, right = left + q.width * xScale;
    const float top = q.dy * yScale, bottom = top + q.height * yScale;
    const float ox[4] = {left, right, right, left};
    const float oy[4] = {top, top, bottom, bottom};
    const bool turned = std::fabs(angle) >= 0.001f;
    const float c = std::cos(angle), sn = std::sin(angle);
    const uint32_t vertexColour = Colour_WithAlpha(colour, Colour_AlphaToByte(alpha));
    const float z = GR_D3D_GetDepth();
    auto* v = static_cast<SVertexTextured*>(
        VertexBuilder_AllocVertices(kPrimTriangleList, q.texture, kTexturedLayout, count * kQuadVertices));
    for (size_t i = 0; i < s.m_flags.size(); ++i) {
        if (!Selected(s, i, typeMask, category)) continue;
        const float px = s.m_position[i].x / m_scale;
        const float py = s.m_position[i].y / m_scale;
        float xs[4], ys[4];
        for (int k = 0; k < 4; ++k) {
            // The angle is in radians, and y grows downwards, so positive angles turn
            // counterclockwise on screen: a quarter turn takes the offset (10, 0) to (0, -10),
            // straight up.
            xs[k] = turned ? px + ox[k] * c + oy[k] * sn : px + ox[k];
            ys[k] = turned ? py - ox[k] * sn + oy[k] * c : py + oy[k];
        }
        WriteQuad(v, xs, ys, z, vertexColour, q);
        v += kQuadVertices;
    }
}
