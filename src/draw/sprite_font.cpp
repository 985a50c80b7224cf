// sprite_font.cpp: fonts whose glyphs are the frames of a sprite: one glyph per character
// given, frame j for character j, with a space added when none is given.
#include "draw/font.h"

#include "draw/sprite.h"
#include "gfx/texture_page_entry.h"
#include "value/real_to_integer.h"
#include "value/utf8.h"
#include "vm/vm_services.h"

#include <algorithm>
#include <vector>

namespace {

// The characters as 16-bit codes: glyphs hold nothing wider.
std::vector<uint16_t> Characters(const char* text)
{
    std::vector<uint16_t> codes;
    for (const char* cursor = text != nullptr ? text : ""; *cursor != '\0';)
        codes.push_back(uint16_t(UTF8_DecodeNext(cursor)));
    return codes;
}

} // namespace

// Glyphs are built in character order, then sorted by code. Both early returns leave m_valid
// false, and m_name is already set by the second.
CFontVX::CFontVX(int32_t sprite, const char* characters, bool proportional, int32_t separation)
{
    Clear();
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) {
        m_valid = false;
        return;
    }
    m_name = KVStrDup(Sprite_GetName(sprite));
    if (!s->HasPageEntries() || s->FrameEntry(0) == nullptr) {
        m_valid = false;
        return;
    }
    m_spriteIndex = sprite;
    std::vector<uint16_t> codes = Characters(characters);
    const bool hasSpace = std::find(codes.begin(), codes.end(), uint16_t(' ')) != codes.end();
    size_t n = std::min(size_t(std::max(s->m_numFrames, 0)), codes.size());
    // Surplus characters are dropped: five characters on a three-frame sprite use the first three.
    codes.resize(n);
    if (!hasSpace) {
        codes.push_back(' ');
        n++;
    }
    m_ownsGlyphs = true;
    int16_t widest = -999; // the largest shift of the glyphs that are not spaces
    for (size_t j = 0; j < n; j++) {
        // By default a glyph spans the whole frame. Proportional fonts narrow it: with xOffset 3,
        // cropWidth 8 and separation 2, left is 3, right is 11, shift is 10 and offset is -3.
        float left = 0.0f, right = float(s->m_width);
        const TexturePageEntry* e = int32_t(j) < s->m_numFrames ? s->FrameEntry(int32_t(j)) : nullptr;
        if (proportional && s->m_type == kSpriteVector && int32_t(j) < s->m_numFrames) {
            const SFrameBounds bounds = s->GetFrameBounds(int32_t(j));
            left = bounds.left;
            right = bounds.right;
        } else if (proportional && e != nullptr) {
            left = float(e->xOffset);
            right = float(e->xOffset + e->cropWidth);
        }
        FontGlyph* g = FontGlyph_Alloc(0);
        g->ch = codes[j];
        // Here w holds the frame number, not a width, so a glyph still finds its frame after the
        // sort.
        g->w = int16_t(j);
        g->h = int16_t(s->m_height);
        g->shift = int16_t(Real_ToInt32Saturated(double(right - left + float(separation))));
        g->offset = int16_t(Real_ToInt32Saturated(double(-left)));
        if (g->ch != ' ') widest = std::max(widest, g->shift);
        m_glyphs.push_back(g);
    }
    // This must run before the sort, while the added space is still the last glyph. It gets the
    // widest shift found in the loop.
    if (!hasSpace) m_glyphs.back()->shift = widest;
    SetMaxGlyphHeight();
    // The sort is stable, so glyphs for a repeated character keep the order in which they were
    // given. m_first below relies on the lowest code being in front.
    std::stable_sort(m_glyphs.begin(), m_glyphs.end(),
                     [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; });
    IndexGlyphs();
    m_first = m_glyphs.front()->ch;
    m_last = m_first + int32_t(n);
}
