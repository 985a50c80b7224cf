// vector_sprite_writer.cpp: see vector_sprite_writer.h.
#include "gamewriter/vector_sprite_writer.h"

#include <cstring>
#include <type_traits>

namespace {

// Serialises vector sprite data into one run of little-endian bytes. VectorData_Build walks
// header, items, frames and masks in that order and passes a single CWords through the nested
// Write functions, which only append, so the order of calls is the layout. The format number goes
// along into the item writers and decides which words exist there. The remaining functions prepare
// input for it: a rectangle subshape, run-length mask code and a JPEG cut in two.
class CWords
{
  public:
    void I32(int32_t v)
    {
        for (int k = 0; k < 4; k++)
            m_bytes.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    }
    void U32(uint32_t v) { I32(int32_t(v)); }
    void F32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Bytes(const std::vector<uint8_t>& b) { m_bytes.insert(m_bytes.end(), b.begin(), b.end()); }
    // `count` is the length of the bytes just written, not of the buffer. Everything else is whole
    // words, so this restores alignment: 5 bytes get 3 zeros, 8 get none.
    void Pad(size_t count) { m_bytes.resize(m_bytes.size() + (4 - count % 4) % 4, 0); }
    void Matrix(const SVectorMatrix& m)
    {
        for (float f : m)
            F32(f);
    }
    template <class T> void Each(const std::vector<T>& values)
    {
        for (T v : values) {
            if constexpr (std::is_same_v<T, float>)
                F32(v);
            else
                I32(v);
        }
    }
    std::vector<uint8_t> m_bytes;
};

void WriteFill(CWords& w, int32_t format, const SVectorFill& f)
{
    w.I32(f.type);
    switch (f.type) {
    case 1: w.U32(f.colour); break;
    case 2:
        w.I32(f.kind);
        if (format >= 8) w.I32(f.entryIndex);
        w.Matrix(f.matrix);
        w.I32(int32_t(f.stops.size()));
        for (const SVectorStop& s : f.stops) {
            w.I32(s.ratio);
            w.U32(s.colour);
        }
        break;
    case 3:
        w.I32(f.kind);
        w.I32(f.bitmapId);
        w.Matrix(f.matrix);
        break;
    default: break;
    }
}

void WriteSubshape(CWords& w, int32_t format, const SVectorSubshape& s)
{
    w.I32(0);
    w.I32(s.fillIndex);
    w.I32(s.lineIndex);
    w.I32(s.fillVertexCountWord.value_or(int32_t(s.fillVertices.size() / 2)));
    w.I32(0); // no pairs
    w.I32(int32_t(s.fillTriangles.size() / 3));
    w.I32(int32_t(s.lineVertices.size() / 2));
    w.I32(int32_t(s.lineTriangles.size() / 3));
    // The head has eight words, ten from format 5 and twelve from format 6. The array blocks below
    // repeat these tests and must change with them, or counts and arrays no longer match.
    if (format >= 5) {
        w.I32(int32_t(s.fillFringeEdges.size() / 2));
        w.I32(int32_t(s.fillFringeOffsets.size() / 2));
    }
    if (format >= 6) {
        w.I32(int32_t(s.lineFringeEdges.size() / 2));
        w.I32(int32_t(s.lineFringeOffsets.size() / 2));
    }
    w.Each(s.fillVertices);
    w.Each(s.fillTriangles);
    w.Each(s.lineVertices);
    w.Each(s.lineTriangles);
    if (format >= 5) {
        w.Each(s.fillFringeEdges);
        w.Each(s.fillFringeOffsets);
    }
    if (format >= 6) {
        w.Each(s.lineFringeEdges);
        w.Each(s.lineFringeOffsets);
    }
}

void WriteItem(CWords& w, int32_t format, const SVectorItem& item)
{
    w.I32(item.type);
    w.I32(item.id);
    if (item.type == 1) {
        for (int k = 0; k < 4; k++)
            w.F32(0.0f); // bounds
        w.I32(int32_t(item.groups.size()));
        for (const SVectorStyleGroup& g : item.groups) {
            w.I32(int32_t(g.fills.size()));
            w.I32(int32_t(g.lineColours.size()));
            w.I32(int32_t(g.subshapes.size()));
            for (const SVectorFill& f : g.fills)
                WriteFill(w, format, f);
            for (uint32_t c : g.lineColours)
                w.U32(c);
            for (const SVectorSubshape& s : g.subshapes)
                WriteSubshape(w, format, s);
        }
    } else if (item.type == 2) {
        w.I32(item.bitmapKind);
        w.I32(item.width);
        w.I32(item.height);
        // The entry index takes the place of the three lengths and the bytes, so nothing else
        // follows for this item.
        if (format >= 8) {
            w.I32(item.entryIndex);
            return;
        }
        w.I32(int32_t(item.data.size()));
        w.I32(int32_t(item.alpha.size()));
        w.I32(int32_t(item.palette.size()));
        w.Bytes(item.data);
        w.Bytes(item.alpha);
        w.Bytes(item.palette);
        // The three arrays are packed back to back and padded once as a whole: 5, 2 and 0 bytes
        // get one zero.
        w.Pad(item.data.size() + item.alpha.size() + item.palette.size());
    }
}

void WriteObject(CWords& w, const SVectorObject& o)
{
    w.I32(o.kind);
    w.I32(o.itemIndex);
    w.I32(o.depth);
    w.I32(o.clipDepth);
    // Swaps red and blue on the way out: a multiply of {10, 20, 30, 40} is written 30, 20, 10, 40.
    for (const std::array<int32_t, 4>* v : {&o.multiply, &o.add})
        for (int k : {2, 1, 0, 3})
            w.I32((*v)[size_t(k)]);
    for (int k = 0; k < 4; k++)
        w.F32(0.0f); // bounds
    w.Matrix(o.matrix);
}

} // namespace

std::vector<uint8_t> VectorData_Build(const SVectorData& d)
{
    CWords w;
    const auto tables = uint32_t(d.jpegTables.size());
    // Format 4 has only the table length here. Other formats set the top bit to announce a format
    // word: 16 bytes of tables in format 6 give 0x80000010, then 6.
    if (d.format == 4) {
        w.U32(tables);
    } else {
        w.U32(tables | 0x80000000u);
        w.I32(d.format);
    }
    w.Bytes(d.jpegTables);
    w.Pad(d.jpegTables.size());
    w.I32(d.itemCountWord.value_or(int32_t(d.items.size())));
    for (const SVectorItem& item : d.items)
        WriteItem(w, d.format, item);
    w.I32(0);
    w.I32(d.frameCountWord.value_or(int32_t(d.frames.size())));
    for (float b : d.bounds)
        w.F32(b);
    // The mask count and size stand before the frames, but the mask bytes come after them.
    w.I32(int32_t(d.masks.size()));
    w.I32(d.maskWidth);
    w.I32(d.maskHeight);
    for (const SVectorFrame& f : d.frames) {
        w.I32(int32_t(f.objects.size()));
        for (float b : f.bounds)
            w.F32(b);
        for (const SVectorObject& o : f.objects)
            WriteObject(w, o);
    }
    for (const std::vector<uint8_t>& mask : d.masks) {
        w.I32(int32_t(mask.size()));
        w.Bytes(mask);
        w.Pad(mask.size());
    }
    return w.m_bytes;
}

SVectorSubshape VectorSubshape_Rect(float left, float top, float right, float bottom, int32_t fillIndex)
{
    SVectorSubshape s;
    s.fillIndex = fillIndex;
    s.fillVertices = {left, top, right, top, right, bottom, left, bottom};
    // Both triangles share the diagonal from top-left to bottom-right.
    s.fillTriangles = {0, 1, 2, 2, 3, 0};
    s.fillFringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    // One pair per vertex in the order of fillVertices; y grows downwards, so the top corners get
    // -1.
    s.fillFringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    return s;
}

std::vector<uint8_t> VectorMask_Encode(const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> code;
    for (size_t i = 0; i < pixels.size();) {
        const bool set = pixels[i] != 0;
        size_t run = 1;
        while (run < 128 && i + run < pixels.size() && (pixels[i + run] != 0) == set)
            run++;
        // The high bit tells set from clear and the low seven hold the run length minus one, hence
        // the limit of 128. Three set pixels give 0x82; 200 clear ones give 0x7F, 0x47. Runs may
        // cross row ends, as the width is not known here.
        code.push_back(uint8_t((set ? 0x80 : 0) | (run - 1)));
        i += run;
    }
    return code;
}

std::pair<std::vector<uint8_t>, std::vector<uint8_t>> VectorJpeg_Split(const std::vector<uint8_t>& jpeg)
{
    // Starts behind the two-byte start marker. The input must contain an SOF0 marker, as the
    // search looks for no other frame type.
    size_t at = 2;
    while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0))
        at++;
    std::vector<uint8_t> tables(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(at));
    tables.insert(tables.end(), {0xFF, 0xD9});
    // The second part needs its own start marker; its end marker is the one already closing the
    // input.
    std::vector<uint8_t> image = {0xFF, 0xD8};
    image.insert(image.end(), jpeg.begin() + std::ptrdiff_t(at), jpeg.end());
    return {tables, image};
}
