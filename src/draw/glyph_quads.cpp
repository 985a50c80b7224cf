// glyph_quads.cpp: the line renderers of CFontVX. One quad per glyph, placed from the pen,
// the glyph's offset and the font's scale, with kerning between neighbours; every glyph is
// drawn with a one-texel border around its image. Page and font-file fonts write their
// quads straight into the vertex builder (one batch per line: one texture), the gradient
// forms through the general rectangle drawers; sprite fonts draw sprite frames.
#include "draw/font.h"

#include "draw/draw_state.h"
#include "draw/sprite.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textured_quad.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/colour.h"

#include <cmath>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// The texture a page or font-file font draws from; null when it has none to draw with.
const KVTexture* GlyphTexture(const CFontVX& font)
{
    if (font.m_page != nullptr) return Texture_GetForDraw(font.m_page->textureId, false, false, false, true);
    if (font.m_texture < 0) return nullptr;
    return Texture_GetForDraw(font.m_texture, false, false, false, true);
}

// A font-file glyph that found no cell (a cache without cells) has no image to draw.
bool HasImage(const CFontVX& font, const FontGlyph* g)
{
    return font.m_page != nullptr || g->x != -1 || g->y != -1;
}

// Where a font's glyph images lie on its texture: each glyph's image with its one-texel
// border (and, with a page, the texel pad), in texture coordinates. Set up once per line.
class CGlyphTexels
{
  public:
    CGlyphTexels(const CFontVX& font, const KVTexture* texture)
        : m_device(texture->device), m_tw(texture->texelWidth), m_th(texture->texelHeight)
    {
        if (font.m_page == nullptr) return;
        m_x = font.m_page->sourceX;
        m_y = font.m_page->sourceY;
        m_pad = font.m_texelPad;
    }

    // One quad from its corners (top-left, top-right, bottom-right, bottom-left).
    void Emit(const FontGlyph* g, const float xs[4], const float ys[4], const uint32_t colours[4]) const
    {
        const float left = m_x + float(g->x - 1), top = m_y + float(g->y - 1);
        Texture_EmitQuad(m_device, xs, ys, (left - m_pad) * m_tw, (top - m_pad) * m_th,
                         (left + float(g->w + 2) + m_pad) * m_tw, (top + float(g->h + 2) + m_pad) * m_th,
                         colours);
    }

    // An unrotated quad, written straight into the batch: the common case of every line.
    void EmitRect(const FontGlyph* g, float left, float top, float right, float bottom,
                  const uint32_t colours[4], float z) const
    {
        const float tx = m_x + float(g->x - 1), ty = m_y + float(g->y - 1);
        const float u0 = (tx - m_pad) * m_tw, u1 = (tx + float(g->w + 2) + m_pad) * m_tw;
        const float v0 = (ty - m_pad) * m_th, v1 = (ty + float(g->h + 2) + m_pad) * m_th;
        auto* v =
            static_cast<SVertexTextured*>(VertexBuilder_AllocVertices(kPrimTriangleList, m_device, 24, 6));
        // Each vertex from registers: copying a just-written vertex stalls on its stores.
        v[0] = {u0, v0, colours[0], left, top, z};
        v[1] = {u1, v0, colours[1], right, top, z};
        v[2] = {u1, v1, colours[2], right, bottom, z};
        v[3] = {u1, v1, colours[2], right, bottom, z};
        v[4] = {u0, v1, colours[3], left, bottom, z};
        v[5] = {u0, v0, colours[0], left, top, z};
    }

  private:
    D3DTexture* m_device;
    float m_tw, m_th;             // texel size
    float m_x = 0.0f, m_y = 0.0f; // the page's corner on the texture
    float m_pad = 0.0f;
};

// Moves the pen by the pair's amount when g kerns after the previous glyph.
float KerningAmount(const CFontVX& font, const FontGlyph* previous, const FontGlyph* g)
{
    if (previous == nullptr || g->kerningCount <= 0) return 0.0f;
    const int16_t* amount = font.FindKerning(previous->ch, g);
    return amount != nullptr ? float(*amount) : 0.0f;
}

// The gradient's colours at fractions t0 (left edge) and t1 (right edge) of the line:
// top-left, top-right, bottom-right, bottom-left.
struct SGradient
{
    uint32_t colours[4];
};

SGradient Gradient(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float t0, float t1)
{
    return {{Colour_Merge(c1, c2, t0), Colour_Merge(c1, c2, t1), Colour_Merge(c4, c3, t1),
             Colour_Merge(c4, c3, t0)}};
}

// A line of width 0 has no gradient to spread: it takes the colours of its start.
float Fraction(float part, float width)
{
    return width != 0.0f ? part / width : 0.0f;
}

// A glyph of a gradient line: its bordered image drawn as a rectangle of the page entry or
// of the cache texture, with its top-left corner at (x, y), turned by `radians` about it.
void DrawGradientGlyph(const CFontVX& font, const FontGlyph* g, float x, float y, float xScale, float yScale,
                       float radians, const SGradient& k, float alpha)
{
    const float left = float(g->x - 1), top = float(g->y - 1), w = float(g->w + 2), h = float(g->h + 2);
    if (font.m_page != nullptr)
        TexturePageEntry_DrawGeneral(font.m_page, left, top, w, h, x, y, xScale, yScale, radians,
                                     k.colours[0], k.colours[1], k.colours[2], k.colours[3], alpha);
    else if (HasImage(font, g))
        Texture_DrawGeneral(font.m_texture, left, top, w, h, x, y, xScale, yScale, radians, k.colours[0],
                            k.colours[1], k.colours[2], k.colours[3], alpha);
}

struct SPoint
{
    float x, y;
};

// The top-left corner of a glyph's bordered quad on a turned line: the unrotated corner
// (offset - 1, -1), scaled and turned with the line, so that a glyph neither jumps when the
// angle passes the unrotated threshold nor moves with the x scale vertically.
SPoint BorderCorner(float x, float y, const FontGlyph* g, float xs, float ys, float sn, float cs)
{
    const float dx = float(g->offset - 1) * xs, dy = -ys;
    return {x + dx * cs + dy * sn, y - dx * sn + dy * cs};
}

// Extra advance after each character and after each space (the spaced form of text boxes).
struct SSpacing
{
    float letter = 0.0f, word = 0.0f;
};

// The plain and spaced forms of a page or font-file font: quads at the font's scale.
void DrawQuadLine(CFontVX& font, float x, float y, const uint32_t* line, uint32_t colour, float alpha,
                  const SSpacing& spacing)
{
    const KVTexture* texture = GlyphTexture(font);
    if (texture == nullptr) return;
    const CGlyphTexels texels(font, texture);
    const float sx = font.m_scaleX, sy = font.m_scaleY, p = font.m_texelPad, z = GR_D3D_GetDepth();
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = line; *c != 0; c++) {
        const FontGlyph* g = font.GetGlyph(int32_t(*c), true);
        if (g != nullptr) {
            x += KerningAmount(font, previous, g) * sx;
            if (HasImage(font, g)) {
                const float left = float(g->offset) * sx + x - 1.0f, right = float(g->w + 2) * sx + left;
                const float top = y - 1.0f, bottom = float(g->h + 2) * sy + top;
                texels.EmitRect(g, left - p, top - p, right + p, bottom + p, colours, z);
            }
            x += float(g->shift) * sx;
        }
        x += spacing.letter;
        previous = g; // a character without a glyph breaks the kerning chain
        if (*c == ' ') x += spacing.word;
    }
}

// Sprite fonts: each glyph is its sprite's frame g.w; spaces are never drawn but advance.
void DrawSpriteLine(CFontVX& font, CSprite* sprite, float x, float y, const uint32_t* line, uint32_t colour,
                    float alpha, const SSpacing& spacing)
{
    const float sx = font.m_scaleX, sy = font.m_scaleY;
    for (const uint32_t* c = line; *c != 0; c++) {
        const FontGlyph* g = font.GetGlyph(int32_t(*c), true);
        if (g == nullptr) continue;
        if (*c != ' ') sprite->Draw(float(g->w), float(g->offset) * sx + x, y, sx, sy, 0.0f, colour, alpha);
        x += float(g->shift) * sx + spacing.letter;
        if (*c == ' ') x += spacing.word;
    }
}

struct SGradientEnds
{
    uint32_t c1, c2, c3, c4;
};

void DrawSpriteLineColour(CFontVX& font, float x, float y, const uint32_t* line, float width,
                          const SGradientEnds& e, float alpha)
{
    CSprite* sprite = Sprite_Get(font.m_spriteIndex);
    if (sprite == nullptr) return;
    const float sx = font.m_scaleX, sy = font.m_scaleY;
    x -= float(sprite->m_xOrigin) * sx;
    y -= float(sprite->m_yOrigin) * sy;
    float drawn = 0.0f;
    for (const uint32_t* c = line; *c != 0; c++) {
        const FontGlyph* g = font.GetGlyph(int32_t(*c), true);
        if (g == nullptr) continue;
        const float advance = float(g->shift) * sx;
        if (*c != ' ') {
            const SGradient k =
                Gradient(e.c1, e.c2, e.c3, e.c4, Fraction(drawn, width), Fraction(advance + drawn, width));
            sprite->DrawGeneral(g->w, 0.0f, 0.0f, float(sprite->m_width), float(sprite->m_height),
                                float(g->offset) * sx + x, y, sx, sy, 0.0f, k.colours[0], k.colours[1],
                                k.colours[2], k.colours[3], alpha);
        }
        x += advance;
        drawn += advance;
    }
}

void DrawSpriteLineTransformed(CFontVX& font, float x, float y, const uint32_t* line, float xs, float ys,
                               float angle, uint32_t colour, float alpha)
{
    CSprite* sprite = Sprite_Get(font.m_spriteIndex);
    if (sprite == nullptr) return;
    if (std::fabs(angle) < 0.001f) {
        y -= float(font.m_ascenderOffset) * ys;
        for (const uint32_t* c = line; *c != 0; c++) {
            const FontGlyph* g = font.GetGlyph(int32_t(*c), true);
            if (g == nullptr) continue;
            if (*c != ' ')
                sprite->Draw(float(g->w), float(g->offset) * xs + x, y, xs, ys, angle, colour, alpha);
            x += float(g->shift) * xs;
        }
        return;
    }
    const float r = angle * kDegreesToRadians;
    const float sn = std::sin(r), cs = std::cos(r);
    x -= sn * ys * float(font.m_ascenderOffset);
    y -= cs * ys * float(font.m_ascenderOffset);
    // The origin turned with the line (both components scaled by the x scale).
    const float ox = float(sprite->m_xOrigin) * xs, oy = float(sprite->m_yOrigin) * xs;
    x += ox * cs + oy * sn;
    y += -ox * sn + oy * cs;
    for (const uint32_t* c = line; *c != 0; c++) {
        const FontGlyph* g = font.GetGlyph(int32_t(*c), true);
        if (g == nullptr) continue;
        const float offset = float(g->offset) * xs;
        if (*c != ' ')
            sprite->Draw(float(g->w), x + offset * cs, y - offset * sn, xs, ys, angle, colour, alpha);
        x += float(g->shift) * xs * cs;
        y -= float(g->shift) * xs * sn;
    }
}

void DrawSpriteLineTransformedColour(CFontVX& font, float x, float y, const uint32_t* line, float width,
                                     float xs, float ys, float angle, const SGradientEnds& e, float alpha)
{
    CSprite* sprite = Sprite_Get(font.m_spriteIndex);
    if (sprite == nullptr) return;
    const float r = angle * kDegreesToRadians;
    const float sn = std::sin(r), cs = std::cos(r);
    const float ox = float(sprite->m_xOrigin), oy = float(sprite->m_yOrigin);
    x -= ox * cs * xs + oy * sn * xs;
    y -= oy * cs * xs - ox * sn * xs;
    float sum = 0.0f;
    for (const uint32_t* c = line; *c != 0; c++) {
        const FontGlyph* g = font.GetGlyph(int32_t(*c), true);
        if (g == nullptr) continue;
        const float advance = float(g->shift) * font.m_scaleX;
        if (*c != ' ') {
            const SGradient k =
                Gradient(e.c1, e.c2, e.c3, e.c4, Fraction(sum, width), Fraction(advance + sum, width));
            const float offset = float(g->offset);
            sprite->DrawGeneral(g->w, 0.0f, 0.0f, float(sprite->m_width), float(sprite->m_height),
                                x + offset * cs * xs, y - offset * sn * xs, xs, ys, angle, k.colours[0],
                                k.colours[1], k.colours[2], k.colours[3], alpha);
        }
        x += float(g->shift) * xs * cs;
        y -= float(g->shift) * xs * sn;
        sum += advance;
    }
}

} // namespace

void CFontVX::DrawLine(float x, float y, const uint32_t* line, uint32_t colour, float alpha)
{
    y -= float(m_ascenderOffset) * m_scaleY;
    if (m_spriteIndex >= 0) {
        if (CSprite* sprite = Sprite_Get(m_spriteIndex))
            DrawSpriteLine(*this, sprite, x, y, line, colour, alpha, {});
        return;
    }
    DrawQuadLine(*this, x, y, line, colour, alpha, {});
}

void CFontVX::DrawLineColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, float alpha)
{
    const float sx = m_scaleX, sy = m_scaleY;
    const float width = float(GetLineWidth(line, 0.0f));
    y -= float(m_ascenderOffset) * sy;
    if (m_spriteIndex >= 0) {
        DrawSpriteLineColour(*this, x, y, line, width, SGradientEnds{c1, c2, c3, c4}, alpha);
        return;
    }
    if (GlyphTexture(*this) == nullptr) return;
    float drawn = 0.0f;
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = line; *c != 0; c++) {
        const FontGlyph* g = GetGlyph(int32_t(*c), true);
        if (g == nullptr) continue;
        x += KerningAmount(*this, previous, g) * sx;
        const float advance = float(g->shift) * sx;
        const SGradient k =
            Gradient(c1, c2, c3, c4, Fraction(drawn, width), Fraction(advance + drawn, width));
        // The offset is not scaled here and the texel pad not applied (font-file fonts have
        // scale 1).
        DrawGradientGlyph(*this, g, float(g->offset) + x - 1.0f, y - 1.0f, sx, sy, 0.0f, k, alpha);
        x += advance;
        drawn += advance;
        previous = g;
    }
}

void CFontVX::DrawLineSpaced(float x, float y, const uint32_t* line, uint32_t colour, float alpha,
                             float letterSpacing, float wordSpacing)
{
    y += float(m_lineHeight - m_ascender - m_ascenderOffset) * m_scaleY;
    if (m_spriteIndex >= 0) {
        CSprite* sprite = Sprite_Get(m_spriteIndex);
        if (sprite == nullptr) return;
        // The frame, which Draw places by its origin, starts at the pen.
        DrawSpriteLine(*this, sprite, x + float(sprite->m_xOrigin) * m_scaleX,
                       y + float(sprite->m_yOrigin) * m_scaleY, line, colour, alpha,
                       {letterSpacing, wordSpacing});
        return;
    }
    DrawQuadLine(*this, x, y, line, colour, alpha, {letterSpacing, wordSpacing});
}

void CFontVX::DrawLineTransformed(float x, float y, const uint32_t* line, float xs, float ys, float angle,
                                  uint32_t colour, float alpha)
{
    if (m_spriteIndex >= 0) {
        DrawSpriteLineTransformed(*this, x, y, line, xs, ys, angle, colour, alpha);
        return;
    }
    const KVTexture* texture = GlyphTexture(*this);
    if (texture == nullptr) return;
    const CGlyphTexels texels(*this, texture);
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    const float p = m_texelPad, z = GR_D3D_GetDepth();
    const FontGlyph* previous = nullptr;
    if (std::fabs(angle) < 0.001f) {
        y -= float(m_ascenderOffset) * ys;
        for (const uint32_t* c = line; *c != 0; c++) {
            const FontGlyph* g = GetGlyph(int32_t(*c), true);
            if (g == nullptr) continue;
            x += KerningAmount(*this, previous, g) * xs;
            previous = g;
            if (HasImage(*this, g)) {
                const float left = float(g->offset - 1) * xs + x;
                const float right = left + float(g->w + 2) * xs;
                const float top = y - ys, bottom = top + float(g->h + 2) * ys;
                texels.EmitRect(g, left - p, top - p, right + p, bottom + p, colours, z);
            }
            x += float(g->shift) * xs;
        }
        return;
    }
    const float r = angle * kDegreesToRadians;
    const float sn = std::sin(r), cs = std::cos(r);
    x -= sn * ys * float(m_ascenderOffset);
    y -= cs * ys * float(m_ascenderOffset);
    for (const uint32_t* c = line; *c != 0; c++) {
        const FontGlyph* g = GetGlyph(int32_t(*c), true);
        if (g == nullptr) continue;
        const float kern = KerningAmount(*this, previous, g) * xs;
        x += kern * cs;
        y -= kern * sn;
        previous = g;
        if (HasImage(*this, g)) {
            const SPoint corner = BorderCorner(x, y, g, xs, ys, sn, cs);
            const float x0 = corner.x, y0 = corner.y;
            const float across = float(g->w + 2) * xs, down = float(g->h + 2) * ys;
            const float trX = x0 + across * cs, trY = y0 - across * sn;
            const float qx[4] = {x0 - p, trX - p, trX + down * sn + p, x0 + down * sn + p};
            const float qy[4] = {y0 - p, trY - p, trY + down * cs + p, y0 + down * cs + p};
            texels.Emit(g, qx, qy, colours);
        }
        x += float(g->shift) * xs * cs;
        y -= float(g->shift) * xs * sn;
    }
}

void CFontVX::DrawLineTransformedColour(float x, float y, const uint32_t* line, float xs, float ys,
                                        float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                        float alpha)
{
    const float width = float(GetLineWidth(line, 0.0f));
    const float r = angle * kDegreesToRadians;
    const float sn = std::sin(r), cs = std::cos(r);
    x -= sn * ys * float(m_ascenderOffset);
    y -= cs * ys * float(m_ascenderOffset);
    if (m_spriteIndex >= 0) {
        DrawSpriteLineTransformedColour(*this, x, y, line, width, xs, ys, angle,
                                        SGradientEnds{c1, c2, c3, c4}, alpha);
        return;
    }
    if (GlyphTexture(*this) == nullptr) return;
    float sum = 0.0f;
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = line; *c != 0; c++) {
        const FontGlyph* g = GetGlyph(int32_t(*c), true);
        if (g == nullptr) continue;
        const float kern = KerningAmount(*this, previous, g) * xs;
        x += kern * cs;
        y -= kern * sn;
        const float advance = float(g->shift) * m_scaleX;
        const SGradient k = Gradient(c1, c2, c3, c4, Fraction(sum, width), Fraction(advance + sum, width));
        const SPoint at = BorderCorner(x, y, g, xs, ys, sn, cs);
        DrawGradientGlyph(*this, g, at.x, at.y, xs, ys, r, k, alpha);
        x += float(g->shift) * xs * cs;
        y -= float(g->shift) * xs * sn;
        sum += advance;
        previous = g;
    }
}
