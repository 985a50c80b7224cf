// font_writer.cpp: see font_writer.h.
#include "gamewriter/font_writer.h"

namespace {

// Writes the font table and, for each used slot, a font header, its glyph offsets and the glyph
// records with their kerning pairs. newLayout changes the size field's type and adds three header
// fields, so everything after them shifts by 12 bytes. The two callbacks are expected to append
// one u32 each to the same image.
void WriteGlyph(CDataFileImage& image, const SFontGlyph& g)
{
    image.U16(g.ch);
    for (int16_t v : {g.x, g.y, g.w, g.h, g.shift, g.offset, static_cast<int16_t>(g.kerning.size())})
        image.U16(static_cast<uint16_t>(v));
    for (const auto& [ch, amount] : g.kerning) {
        image.U16(static_cast<uint16_t>(ch));
        image.U16(static_cast<uint16_t>(amount));
    }
}

void WriteFont(CDataFileImage& image, const SFont& f, bool newLayout,
               const std::function<void(const std::string&)>& stringRef, const FontPageEntryRef& pageEntryRef)
{
    stringRef(f.name);
    if (f.family.empty())
        image.U32(0);
    else
        stringRef(f.family);
    // The old layout drops the fraction: 12.5 is stored as 12.
    if (newLayout)
        image.F32(f.size);
    else
        image.I32(static_cast<int32_t>(f.size));
    image.U32(f.bold ? 1 : 0);
    image.U32(f.italic ? 1 : 0);
    // First character, charset and antialias share a word: 32, 1 and 2 give 0x02010020.
    image.U32(uint32_t(f.first) | uint32_t(f.charset) << 16 | uint32_t(f.antialiasWord) << 24);
    image.I32(f.last);
    if (f.pageEntry < 0)
        image.U32(0);
    else
        pageEntryRef(f.pageEntry);
    image.F32(f.scaleX);
    image.F32(f.scaleY);
    if (newLayout) {
        image.I32(f.ascenderOffset);
        image.I32(f.ascender);
        image.I32(f.lineHeight);
    }
    // The default count follows the table actually written, given offsets or real glyphs;
    // glyphCountWord changes only the stored number.
    const size_t listed = f.glyphOffsets ? f.glyphOffsets->size() : f.glyphs.size();
    image.I32(f.glyphCountWord.value_or(static_cast<int32_t>(listed)));
    // Given offsets are written raw, with no labels or fixups. The glyph records still follow, but
    // nothing here makes the offsets point at them.
    if (f.glyphOffsets) {
        for (uint32_t offset : *f.glyphOffsets)
            image.U32(offset);
        for (const SFontGlyph& g : f.glyphs)
            WriteGlyph(image, g);
        return;
    }
    const std::vector<CDataFileImage::Label> records = image.NewLabels(f.glyphs.size());
    for (CDataFileImage::Label label : records)
        image.RefTo(label);
    for (size_t i = 0; i < f.glyphs.size(); ++i) {
        image.Bind(records[i]);
        WriteGlyph(image, f.glyphs[i]);
    }
}

} // namespace

void FontWriter_WriteFONT(CDataFileImage& image, const std::vector<SFont>& fonts, bool newLayout,
                          const std::function<void(const std::string&)>& stringRef,
                          const FontPageEntryRef& pageEntryRef)
{
    const uint32_t chunk = image.BeginChunk("FONT");
    image.SlotTable(
        fonts, [](const SFont& font) { return font.empty; },
        [&](const SFont& font) {
            WriteFont(image, font, newLayout, stringRef, pageEntryRef);
            // Padding after each record starts the next font on a multiple of four and counts
            // towards the chunk length.
            image.Align4();
        });
    image.EndChunk(chunk);
}
