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

// The glyph's image with its one-texel border (and the texel pad) on the texture.
struct STexelRect
{
    float left, top, right, bottom;
};

STexelRect TexelRect(const CFontVX& font, const FontGlyph* g)
{
    const float p = font.m_texelPad;
    if (font.m_page != nullptr) {
        const float px = font.m_page->sourceX + g->x - 1, py = font.m_page->sourceY + g->y - 1;
        return {px - p, py - p, px + g->w + 2 + p, py + g->h + 2 + p};
    }
    const float gx = g->x - 1, gy = g->y - 1;
    return {gx, gy, gx + g->w + 2, gy + g->h + 2};
}

void Emit(const KVTexture* texture, const float xs[4], const float ys[4], const STexelRect& r,
          const uint32_t colours[4])
{
    Texture_EmitQuad(texture->device, xs, ys, r.left * texture->texelWidth, r.top * texture->texelHeight,
                     r.right * texture->texelWidth, r.bottom * texture->texelHeight, colours);
}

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
    return {{Colour_Merge(c1, c2, t0), Colour_Merge(c1, c2, t1), Colour_Merge(c4, c3, t1), Colour_Merge(c4, c3, t0)}};
}

// A line of width 0 has no gradient to spread: it takes the colours of its start.
float Fraction(float part, float width)
{
    return width != 0.0f ? part / width : 0.0f;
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

// Sprite fonts: each glyph is its sprite's frame g.w; spaces are never drawn but advance.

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
            const SGradient k = Gradient(e.c1, e.c2, e.c3, e.c4, Fraction(drawn, width), Fraction(advance + drawn, width));
            sprite->DrawGeneral(g->w, 0.0f, 0.0f, float(sprite->m_width), float(sprite->m_height),
                                float(g->offset) * sx + x, y, sx, sy, 0.0f, k.colours[0], k.colours[1], k.colours[2],
                                k.colours[3], alpha);
        }
        x += advance;
        drawn += advance;
    }
}

void DrawSpriteLineTransformed(CFontVX& font, float x, float y, const uint32_t* line, float xs, float ys, float angle,
                               uint32_t colour, float alpha)
{
    CSprite* sprite = Sprite_Get(font.m_spriteIndex);
    if (sprite == nullptr) return;
    if (std::fabs(angle) < 0.001f) {
        y -= float(font.m_ascenderOffset) * ys;
        for (const uint32_t* c = line; *c != 0; c++) {
            const FontGlyph* g = font.GetGlyph(int32_t(*c), true);
            if (g == nullptr) continue;
            if (*c != ' ') sprite->Draw(float(g->w), float(g->offset) * xs + x, y, xs, ys, angle, colour, alpha);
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
        if (*c != ' ') sprite->Draw(float(g->w), x + offset * cs, y - offset * sn, xs, ys, angle, colour, alpha);
        x += float(g->shift) * xs * cs;
        y -= float(g->shift) * xs * sn;
    }
}

void DrawSpriteLineTransformedColour(CFontVX& font, float x, float y, const uint32_t* line, float width, float xs,
                                     float ys, float angle, const SGradientEnds& e, float alpha)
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
            const SGradient k = Gradient(e.c1, e.c2, e.c3, e.c4, Fraction(sum, width), Fraction(advance + sum, width));
            const float offset = float(g->offset);
            sprite->DrawGeneral(g->w, 0.0f, 0.0f, float(sprite->m_width), float(sprite->m_height),
                                x + offset * cs * xs, y - offset * sn * xs, xs, ys, angle, k.colours[0], k.colours[1],
                                k.colours[2], k.colours[3], alpha);
        }
        x += float(g->shift) * xs * cs;
        y -= float(g->shift) * xs * sn;
        sum += advance;
    }
}

} // namespace

void CFontVX::DrawLine(float x, float y, const uint32_t* line, uint32_t colour, float alpha)
{
    const float sx = m_scaleX, sy = m_scaleY, p = m_texelPad;
    y -= float(m_ascenderOffset) * sy;
    if (m_spriteIndex >= 0) {
        CSprite* sprite = Sprite_Get(m_spriteIndex);
        for (const uint32_t* c = line; sprite != nullptr && *c != 0; c++) {
            const FontGlyph* g = GetGlyph(int32_t(*c), true);
            if (g == nullptr) continue;
            if (*c != ' ') sprite->Draw(float(g->w), float(g->offset) * sx + x, y, sx, sy, 0.0f, colour, alpha);
            x += float(g->shift) * sx;
        }
        return;
    }
    const KVTexture* texture = GlyphTexture(*this);
    if (texture == nullptr) return;
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = line; *c != 0; c++) {
        const FontGlyph* g = GetGlyph(int32_t(*c), true);
        if (g == nullptr) {
            previous = nullptr;
            continue;
        }
        x += KerningAmount(*this, previous, g) * sx;
        previous = g;
        if (HasImage(*this, g)) {
            const float left = float(g->offset) * sx + x - 1.0f;
            const float xs[4] = {left - p, float(g->w + 2) * sx + left + p, float(g->w + 2) * sx + left + p, left - p};
            const float top = y - 1.0f, bottom = float(g->h + 2) * sy + top;
            const float ys[4] = {top - p, top - p, bottom + p, bottom + p};
            Emit(texture, xs, ys, TexelRect(*this, g), colours);
        }
        x += float(g->shift) * sx;
    }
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
        const SGradient k = Gradient(c1, c2, c3, c4, Fraction(drawn, width), Fraction(advance + drawn, width));
        const float left = float(g->x - 1), top = float(g->y - 1), w = float(g->w + 2), h = float(g->h + 2);
        const float at = float(g->offset) + x - 1.0f;
        if (m_page != nullptr)
            TexturePageEntry_DrawGeneral(m_page, left, top, w, h, at, y - 1.0f, sx, sy, 0.0f, k.colours[0],
                                         k.colours[1], k.colours[2], k.colours[3], alpha);
        else if (HasImage(*this, g))
            Texture_DrawGeneral(m_texture, left, top, w, h, at, y - 1.0f, 1.0f, 1.0f, 0.0f, k.colours[0],
                                k.colours[1], k.colours[2], k.colours[3], alpha);
        x += advance;
        drawn += advance;
        previous = g;
    }
}

void CFontVX::DrawLineSpaced(float x, float y, const uint32_t* line, uint32_t colour, float alpha, float letterSpacing,
                             float wordSpacing)
{
    const float sx = m_scaleX, sy = m_scaleY, p = m_texelPad;
    y += float(m_lineHeight - m_ascender - m_ascenderOffset) * sy;
    if (m_spriteIndex >= 0) {
        CSprite* sprite = Sprite_Get(m_spriteIndex);
        if (sprite == nullptr) return;
        x += float(sprite->m_xOrigin) * sx; // the frame, placed by its origin, starts at the pen
        y += float(sprite->m_yOrigin) * sy;
        for (const uint32_t* c = line; *c != 0; c++) {
            const FontGlyph* g = GetGlyph(int32_t(*c), true);
            if (g == nullptr) continue;
            if (*c != ' ') sprite->Draw(float(g->w), float(g->offset) * sx + x, y, sx, sy, 0.0f, colour, alpha);
            x += float(g->shift) * sx + letterSpacing;
            if (*c == ' ') x += wordSpacing;
        }
        return;
    }
    const KVTexture* texture = GlyphTexture(*this);
    if (texture == nullptr) return;
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = line; *c != 0; c++) {
        const FontGlyph* g = GetGlyph(int32_t(*c), true);
        if (g != nullptr) {
            x += KerningAmount(*this, previous, g) * sx;
            if (HasImage(*this, g)) {
                const float left = float(g->offset) * sx + x - 1.0f;
                const float right = float(g->w + 2) * sx + left;
                const float top = y - 1.0f, bottom = float(g->h + 2) * sy + top;
                const float xs[4] = {left - p, right + p, right + p, left - p};
                const float ys[4] = {top - p, top - p, bottom + p, bottom + p};
                Emit(texture, xs, ys, TexelRect(*this, g), colours);
            }
            x += float(g->shift) * sx;
        }
        x += letterSpacing;
        previous = g;
        if (*c == ' ') x += wordSpacing;
    }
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
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    const float p = m_texelPad;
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
                const float qx[4] = {left - p, right + p, right + p, left - p};
                const float qy[4] = {top - p, top - p, bottom + p, bottom + p};
                Emit(texture, qx, qy, TexelRect(*this, g), colours);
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
            Emit(texture, qx, qy, TexelRect(*this, g), colours);
        }
        x += float(g->shift) * xs * cs;
        y -= float(g->shift) * xs * sn;
    }
}

void CFontVX::DrawLineTransformedColour(float x, float y, const uint32_t* line, float xs, float ys, float angle,
                                        uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const float width = float(GetLineWidth(line, 0.0f));
    const float r = angle * kDegreesToRadians;
    const float sn = std::sin(r), cs = std::cos(r);
    x -= sn * ys * float(m_ascenderOffset);
    y -= cs * ys * float(m_ascenderOffset);
    if (m_spriteIndex >= 0) {
        DrawSpriteLineTransformedColour(*this, x, y, line, width, xs, ys, angle, SGradientEnds{c1, c2, c3, c4},
                                        alpha);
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
        const float left = float(g->x - 1), top = float(g->y - 1), w = float(g->w + 2), h = float(g->h + 2);
        const SPoint at = BorderCorner(x, y, g, xs, ys, sn, cs);
        if (m_page != nullptr)
            TexturePageEntry_DrawGeneral(m_page, left, top, w, h, at.x, at.y, xs, ys, r, k.colours[0], k.colours[1],
                                         k.colours[2], k.colours[3], alpha);
        else if (HasImage(*this, g))
            Texture_DrawGeneral(m_texture, left, top, w, h, at.x, at.y, xs, ys, r, k.colours[0], k.colours[1],
                                k.colours[2], k.colours[3], alpha);
        x += float(g->shift) * xs * cs;
        y -= float(g->shift) * xs * sn;
        sum += advance;
        previous = g;
    }
}
