// truetype_writer.cpp: see truetype_writer.h. Tables are written big-endian, each padded to
// four bytes and listed by tag; glyph locations use the long format.
#include "gamewriter/truetype_writer.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

// Turns glyphs made of rectangles into the bytes of a TrueType font. TrueType_Build puts an empty
// glyph 0 first, then gathers outlines, offsets and metrics in one pass, together with the maxima
// the header tables need, which is why those tables are built after the loop. Tables are filled
// through CTable, an append-only big-endian buffer. Assemble comes last, since the directory in
// front needs the length and checksum of every table.
class CTable
{
  public:
    void U8(uint32_t v) { m_bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v)
    {
        m_bytes.push_back(uint8_t(v >> 8));
        m_bytes.push_back(uint8_t(v));
    }
    // Keeps the low 16 bits, which is the two's complement form of a negative value: -256 becomes
    // 0xFF00.
    void I16(int32_t v) { U16(uint32_t(v) & 0xFFFF); }
    void U32(uint32_t v)
    {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void Zero(size_t n) { m_bytes.resize(m_bytes.size() + n, 0); }
    void Append(const std::vector<uint8_t>& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
};

struct SBounds
{
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

SBounds BoundsOf(const STrueTypeGlyph& g)
{
    if (g.rects.empty()) return {};
    // Starts from the first rectangle rather than from zero, so a glyph that lies wholly right of
    // the origin keeps its true xMin.
    SBounds b{g.rects[0].xMin, g.rects[0].yMin, g.rects[0].xMax, g.rects[0].yMax};
    for (const STrueTypeRect& r : g.rects) {
        b.xMin = std::min(b.xMin, r.xMin);
        b.yMin = std::min(b.yMin, r.yMin);
        b.xMax = std::max(b.xMax, r.xMax);
        b.yMax = std::max(b.yMax, r.yMax);
    }
    return b;
}

// A simple glyph: one clockwise contour of four on-curve points per rectangle.
std::vector<uint8_t> GlyphData(const STrueTypeGlyph& g)
{
    CTable t;
    if (g.rects.empty()) return {};
    const SBounds b = BoundsOf(g);
    t.I16(int32_t(g.rects.size()));
    t.I16(b.xMin);
    t.I16(b.yMin);
    t.I16(b.xMax);
    t.I16(b.yMax);
    // The index of each contour's last point: 3, 7, 11 for three rectangles.
    for (size_t i = 0; i < g.rects.size(); i++)
        t.U16(uint32_t(4 * i + 3));
    t.U16(0); // no instructions
    for (size_t i = 0; i < 4 * g.rects.size(); i++)
        t.U8(1); // on curve, 16-bit deltas
    std::vector<std::pair<int32_t, int32_t>> points;
    // Bottom-left, top-left, top-right, bottom-right: clockwise because y points up.
    for (const STrueTypeRect& r : g.rects) {
        points.push_back({r.xMin, r.yMin});
        points.push_back({r.xMin, r.yMax});
        points.push_back({r.xMax, r.yMax});
        points.push_back({r.xMax, r.yMin});
    }
    // All x deltas come before all y deltas, and each run starts from 0 and carries on across
    // contours. Rectangles spanning x 64 to 192 and 384 to 512 give 64, 0, 128, 0, 192, 0, 128, 0.
    int32_t last = 0;
    for (const auto& p : points) {
        t.I16(p.first - last);
        last = p.first;
    }
    last = 0;
    for (const auto& p : points) {
        t.I16(p.second - last);
        last = p.second;
    }
    std::vector<uint8_t> bytes = t.Bytes();
    // Rounds the length up to a multiple of four, so every glyph offset stays aligned. One
    // rectangle takes 34 bytes and is padded to 36.
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
    return bytes;
}

CTable Head(const STrueTypeFont& f, const SBounds& all)
{
    CTable t;
    t.U32(0x00010000);
    t.U32(0x00010000);
    t.U32(0); // checksum adjustment
    t.U32(0x5F0F3CF5);
    t.U16(0x000B); // baseline and left side bearing at 0, integer scaling
    t.U16(f.unitsPerEm);
    t.Zero(16); // created, modified
    t.I16(all.xMin);
    t.I16(all.yMin);
    t.I16(all.xMax);
    t.I16(all.yMax);
    t.U16(0);
    t.U16(8);
    t.I16(2);
    t.I16(1); // long glyph locations
    t.I16(0);
    return t;
}

CTable Hhea(const STrueTypeFont& f, uint32_t glyphCount, uint16_t widest, const SBounds& all)
{
    CTable t;
    t.U32(0x00010000);
    t.I16(f.ascender);
    t.I16(f.descender);
    t.I16(f.lineGap);
    t.U16(widest);
    t.I16(all.xMin);
    t.I16(0);
    t.I16(all.xMax);
    t.I16(1);
    t.I16(0);
    t.I16(0);
    t.Zero(8);
    t.I16(0);
    // The number of full metric entries equals the glyph count, because hmtx stores an advance and
    // a bearing for each glyph.
    t.U16(glyphCount);
    return t;
}

CTable Maxp(uint32_t glyphCount, uint32_t maxPoints, uint32_t maxContours)
{
    CTable t;
    t.U32(0x00010000);
    t.U16(glyphCount);
    t.U16(maxPoints);
    t.U16(maxContours);
    t.U16(0);
    t.U16(0);
    t.U16(2);
    t.Zero(18);
    return t;
}

// Format 12 under Windows Unicode (full repertoire): one group per glyph.
CTable Cmap(const std::vector<std::pair<uint32_t, uint32_t>>& codes)
{
    CTable t;
    t.U16(0);
    t.U16(1);
    t.U16(3);
    t.U16(10);
    // The subtable starts behind the 4-byte table header and its single 8-byte record.
    t.U32(12);
    t.U16(12);
    t.U16(0);
    t.U32(uint32_t(16 + 12 * codes.size()));
    t.U32(0);
    t.U32(uint32_t(codes.size()));
    // Start and end code are the same, so a group covers one character. Groups must ascend by
    // code, and the caller has sorted them.
    for (const auto& [code, glyph] : codes) {
        t.U32(code);
        t.U32(code);
        t.U32(glyph);
    }
    return t;
}

CTable Name(const std::string& family)
{
    const std::string names[2] = {family, "Regular"};
    CTable t;
    t.U16(0);
    t.U16(2);
    // The texts start behind the 6-byte header and two 12-byte records, at byte 30. Record offsets
    // count from there.
    t.U16(6 + 12 * 2);
    uint32_t offset = 0;
    for (uint32_t id = 0; id < 2; id++) {
        t.U16(3);
        t.U16(1);
        t.U16(0x409);
        t.U16(id + 1);
        // Lengths are in bytes, and each char is stored as a 16-bit unit: "Regular" takes 14.
        t.U16(uint32_t(names[id].size() * 2));
        t.U16(offset);
        offset += uint32_t(names[id].size() * 2);
    }
    for (const std::string& n : names)
        for (char c : n)
            t.U16(uint8_t(c));
    return t;
}

CTable Post()
{
    CTable t;
    // Version 3.0 stores no glyph names, so the header is the whole table.
    t.U32(0x00030000);
    t.Zero(28);
    return t;
}

CTable Kern(const std::vector<STrueTypeKerning>& kerning, const std::map<uint32_t, uint32_t>& glyphOf)
{
    std::vector<std::pair<uint32_t, int16_t>> pairs;
    for (const STrueTypeKerning& k : kerning) {
        if (glyphOf.count(k.left) == 0 || glyphOf.count(k.right) == 0)
            throw std::invalid_argument("kerning pair names a character without a glyph");
        // With the left glyph in the high half and the right in the low half, sorting by key
        // orders pairs by left, then right, as a binary search needs. Glyphs 1 and 2 give
        // 0x00010002.
        pairs.push_back({glyphOf.at(k.left) << 16 | glyphOf.at(k.right), k.value});
    }
    std::sort(pairs.begin(), pairs.end());
    // Finds the largest power of two not above the pair count, for the search fields below. Five
    // pairs give power 4 and log 2, so the fields are 24, 2 and 6. It relies on at least one pair;
    // the caller skips the table otherwise.
    uint32_t power = 1, log = 0;
    while (power * 2 <= pairs.size()) {
        power *= 2;
        log++;
    }
    CTable t;
    t.U16(0);
    t.U16(1);
    t.U16(0);
    t.U16(uint32_t(14 + 6 * pairs.size()));
    t.U16(0x0001); // horizontal, format 0
    t.U16(uint32_t(pairs.size()));
    t.U16(6 * power);
    t.U16(log);
    t.U16(uint32_t(6 * pairs.size() - 6 * power));
    for (const auto& [key, value] : pairs) {
        t.U32(key);
        t.I16(value);
    }
    return t;
}

// Sums the table as big-endian 32-bit words, wrapping on overflow. A short last word counts as
// zero-filled, which agrees with the padding Assemble adds.
uint32_t CheckSum(const std::vector<uint8_t>& bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; k++)
            word = word << 8 | (i + k < bytes.size() ? bytes[i + k] : 0);
        sum += word;
    }
    return sum;
}

std::vector<uint8_t> Assemble(const std::map<std::string, std::vector<uint8_t>>& tables)
{
    CTable out;
    const uint32_t count = uint32_t(tables.size());
    // Same search fields as in Kern, for 16-byte directory entries: nine tables give 128, 3 and
    // 16.
    uint32_t power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        log++;
    }
    out.U32(0x00010000);
    out.U16(count);
    out.U16(16 * power);
    out.U16(log);
    out.U16(16 * count - 16 * power);
    uint32_t offset = 12 + 16 * count;
    for (const auto& [tag, bytes] : tables) { // std::map keeps the tags sorted
        for (char c : tag)
            out.U8(uint8_t(c));
        out.U32(CheckSum(bytes));
        out.U32(offset);
        // The directory lists the unpadded length, while the offset advances by the padded one.
        // The 54 bytes of head move the next table on by 56.
        out.U32(uint32_t(bytes.size()));
        offset += uint32_t((bytes.size() + 3) & ~size_t(3));
    }
    // Walks the same map as the directory loop, so the tables land at the offsets listed there.
    for (const auto& [tag, bytes] : tables) {
        out.Append(bytes);
        out.Zero(((bytes.size() + 3) & ~size_t(3)) - bytes.size());
    }
    return out.Bytes();
}

} // namespace

std::vector<uint8_t> TrueType_Build(const STrueTypeFont& font)
{
    std::vector<STrueTypeGlyph> glyphs;
    glyphs.push_back({0, uint16_t(font.unitsPerEm / 2), {}}); // .notdef
    glyphs.insert(glyphs.end(), font.glyphs.begin(), font.glyphs.end());
    std::map<uint32_t, uint32_t> glyphOf;
    std::vector<std::pair<uint32_t, uint32_t>> codes;
    // Numbering starts at 1 because glyph 0 has no character.
    for (uint32_t i = 1; i < glyphs.size(); i++) {
        glyphOf[glyphs[i].code] = i;
        codes.push_back({glyphs[i].code, i});
    }
    // Only the map entries are reordered; glyph numbers still follow the font's own order, so
    // glyphs may be given in any code order.
    std::sort(codes.begin(), codes.end());
    CTable glyf, loca, hmtx;
    SBounds all;
    uint16_t widest = 0;
    uint32_t maxContours = 0;
    for (const STrueTypeGlyph& g : glyphs) {
        // The offset is taken before the outline is appended. An empty glyph adds nothing, so its
        // offset equals the next one, which marks it as having no outline.
        loca.U32(uint32_t(glyf.Size()));
        glyf.Append(GlyphData(g));
        const SBounds b = BoundsOf(g);
        hmtx.U16(g.advance);
        hmtx.I16(b.xMin);
        widest = std::max(widest, g.advance);
        maxContours = std::max(maxContours, uint32_t(g.rects.size()));
        // Starts from an all-zero box, so the font's box always includes the origin, even when
        // every outline begins at x 64.
        all = {std::min(all.xMin, b.xMin), std::min(all.yMin, b.yMin), std::max(all.xMax, b.xMax),
               std::max(all.yMax, b.yMax)};
    }
    // One more offset than there are glyphs: the last glyph's length is the difference to this
    // entry.
    loca.U32(uint32_t(glyf.Size()));
    const uint32_t count = uint32_t(glyphs.size());
    std::map<std::string, std::vector<uint8_t>> tables = {
        {"cmap", Cmap(codes).Bytes()},
        {"glyf", glyf.Bytes()},
        {"head", Head(font, all).Bytes()},
        {"hhea", Hhea(font, count, widest, all).Bytes()},
        {"hmtx", hmtx.Bytes()},
        {"loca", loca.Bytes()},
        {"maxp", Maxp(count, 4 * maxContours, maxContours).Bytes()},
        {"name", Name(font.family).Bytes()},
        {"post", Post().Bytes()},
    };
    if (!font.kerning.empty()) tables["kern"] = Kern(font.kerning, glyphOf).Bytes();
    return Assemble(tables);
}
