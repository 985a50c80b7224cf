// vector_sprite_load.cpp: reading a vector sprite's data (a ".kvs" file, or a SPRT entry's
// block after its version word and entry list) into the records of vector_sprite.h, the
// textures of its gradients and embedded bitmaps, its collision masks and its sprite fields.
// The data is outside input. Every read stays inside the given length, every count must fit
// the bytes left and every index its array; a block that breaks one of these fails the whole
// load and leaves nothing behind. Images are decoded only once the block has held together.
#include "draw/sprite.h"
#include "draw/vector_sprite.h"

#include "gfx/image_gif.h"
#include "gfx/image_jpeg.h"
#include "gfx/image_png.h"
#include "gfx/texture.h"
#include "platform/memory_manager.h"
#include "platform/memory_stream.h"
#include "runtime/game_file.h"
#include "value/real_to_integer.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kMaxBitmapSide = 16384;
constexpr int kLinearWidth = 256;
constexpr int kRadialSide = 64;
constexpr int kMaskRunPixels = 128; // the most one code byte covers

uint64_t Pad4(uint64_t n)
{
    return (4 - n % 4) % 4;
}

// Little-endian reads that stop at the end of the data: a read past it gives 0 and fails the
// reader for good, so loops over counts from a broken block end at once.
class CVectorReader
{
  public:
    CVectorReader(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}

    bool Ok() const { return m_ok; }
    void Fail()
    {
        m_ok = false;
        m_at = m_length;
    }
    size_t Left() const { return m_length - m_at; }
    const uint8_t* Here() const { return m_data + m_at; }

    void Skip(uint64_t bytes)
    {
        if (bytes > Left())
            Fail();
        else
            m_at += size_t(bytes);
    }
    int32_t I32()
    {
        if (Left() < 4) {
            Fail();
            return 0;
        }
        const int32_t v = GameFile_I32(m_data + m_at);
        m_at += 4;
        return v;
    }
    float F32()
    {
        const uint32_t bits = uint32_t(I32());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // A count of elements of at least `bytes` bytes each; one below 0 or beyond the bytes
    // left fails.
    int32_t Count(uint64_t bytes)
    {
        const int32_t n = I32();
        if (n < 0 || uint64_t(n) * bytes > Left()) {
            Fail();
            return 0;
        }
        return n;
    }
    // An index is a word whose low 16 bits count; it must lie below `limit`.
    uint16_t Index(size_t limit)
    {
        const auto i = uint16_t(uint32_t(I32()));
        if (i >= limit) Fail();
        return i;
    }
    // A fill or line index: negative is none (-1), else below `limit`.
    int32_t OptionalIndex(size_t limit)
    {
        const int32_t i = I32();
        if (i < 0) return -1;
        if (size_t(i) >= limit) Fail();
        return i;
    }

  private:
    const uint8_t* m_data;
    size_t m_length;
    size_t m_at = 0;
    bool m_ok = true;
};

// The bytes of an embedded bitmap (formats below 8), inside the data while it is read.
struct SBitmapBytes
{
    const uint8_t* data = nullptr;
    const uint8_t* alpha = nullptr;
    const uint8_t* palette = nullptr;
    size_t dataLength = 0, alphaLength = 0, paletteLength = 0;
};

// What the read found beyond the records: the JPEG tables and each item's bitmap bytes.
struct SVectorSource
{
    int32_t format = 4;
    const uint8_t* tables = nullptr;
    size_t tablesLength = 0;
    std::vector<SBitmapBytes> bitmaps; // by item
};

// A 3 x 3 block matrix (a, b, tx, c, d, ty, three ignored) in the row-vector form.
Matrix ReadMatrix(CVectorReader& r)
{
    float v[9];
    for (float& f : v)
        f = r.F32();
    Matrix m{};
    m.m[0] = v[0];
    m.m[4] = v[1];
    m.m[12] = v[2];
    m.m[1] = v[3];
    m.m[5] = v[4];
    m.m[13] = v[5];
    m.m[10] = m.m[15] = 1.0f;
    return m;
}

void ReadFloats(CVectorReader& r, int32_t pairs, std::vector<float>* out)
{
    if (pairs < 0 || uint64_t(pairs) * 8 > r.Left()) return r.Fail();
    out->resize(size_t(pairs) * 2);
    for (float& f : *out)
        f = r.F32();
}

void ReadIndices(CVectorReader& r, int32_t groups, int per, size_t limit, std::vector<uint16_t>* out)
{
    if (groups < 0 || uint64_t(groups) * 4 * uint64_t(per) > r.Left()) return r.Fail();
    out->resize(size_t(groups) * size_t(per));
    for (uint16_t& i : *out)
        i = r.Index(limit);
}

// The offsets cover every vertex the edges use.
bool FringeCovers(const std::vector<uint16_t>& edges, const std::vector<float>& offsets)
{
    const size_t covered = offsets.size() / 2;
    return std::all_of(edges.begin(), edges.end(), [covered](uint16_t i) { return i < covered; });
}

// items: the items read so far, where a bitmap fill finds its bitmap by id.
void ReadFill(CVectorReader& r, int32_t format, const std::vector<VectorItem>& items, size_t before,
              VectorFill* fill)
{
    const int32_t type = r.I32();
    switch (type) {
    case kVectorFillSolid:
        fill->type = type;
        fill->colour = uint32_t(r.I32());
        return;
    case kVectorFillGradient: {
        fill->type = type;
        fill->kind = r.I32();
        if (format >= 8) fill->entryIndex = r.I32();
        fill->matrix = ReadMatrix(r);
        fill->stops.resize(size_t(r.Count(8)));
        for (VectorGradientStop& stop : fill->stops) {
            stop.ratio = std::clamp(r.I32(), 0, 255);
            stop.colour = uint32_t(r.I32());
        }
        return;
    }
    case kVectorFillBitmap: {
        fill->type = type;
        fill->kind = r.I32();
        const int32_t id = r.I32();
        fill->matrix = ReadMatrix(r);
        for (size_t i = 0; i < before; i++) {
            if (items[i].id == id) {
                fill->bitmapItem = int32_t(i);
                break;
            }
        }
        return;
    }
    default: return; // no fill
    }
}

void ReadSubshape(CVectorReader& r, int32_t format, const VectorStyleGroup& group, VectorSubshape* s)
{
    r.I32(); // a word no drawing step reads
    s->fillIndex = r.OptionalIndex(group.fills.size());
    s->lineIndex = r.OptionalIndex(group.lineColours.size());
    const int32_t fillVertices = r.I32(), pairs = r.I32(), fillTriangles = r.I32();
    const int32_t lineVertices = r.I32(), lineTriangles = r.I32();
    int32_t fillEdges = 0, fillOffsets = 0, lineEdges = 0, lineOffsets = 0;
    if (format >= 5) {
        fillEdges = r.I32();
        fillOffsets = r.I32();
    }
    if (format >= 6) {
        lineEdges = r.I32();
        lineOffsets = r.I32();
    }
    ReadFloats(r, fillVertices, &s->fillVertices);
    if (pairs < 0) r.Fail();
    r.Skip(uint64_t(std::max(pairs, 0)) * 8); // pairs: no drawing step reads them
    const size_t fillCount = s->fillVertices.size() / 2;
    ReadIndices(r, fillTriangles, 3, fillCount, &s->fillTriangles);
    ReadFloats(r, lineVertices, &s->lineVertices);
    const size_t lineCount = s->lineVertices.size() / 2;
    ReadIndices(r, lineTriangles, 3, lineCount, &s->lineTriangles);
    ReadIndices(r, fillEdges, 2, fillCount, &s->fillFringeEdges);
    ReadFloats(r, fillOffsets, &s->fillFringeOffsets);
    ReadIndices(r, lineEdges, 2, lineCount, &s->lineFringeEdges);
    ReadFloats(r, lineOffsets, &s->lineFringeOffsets);
    s->fillFringeUsable = !s->fillFringeEdges.empty() && FringeCovers(s->fillFringeEdges, s->fillFringeOffsets);
    s->lineFringeUsable = !s->lineFringeEdges.empty() && FringeCovers(s->lineFringeEdges, s->lineFringeOffsets);
}

void ReadShape(CVectorReader& r, int32_t format, const std::vector<VectorItem>& items, size_t index,
               VectorItem* shape)
{
    r.Skip(16); // bounds: no drawing step reads them
    shape->groups.resize(size_t(r.Count(12)));
    for (VectorStyleGroup& group : shape->groups) {
        const int32_t fills = r.Count(4), lines = r.Count(4), subshapes = r.Count(32);
        if (!r.Ok()) return;
        group.fills.resize(size_t(fills));
        for (VectorFill& fill : group.fills)
            ReadFill(r, format, items, index, &fill);
        group.lineColours.resize(size_t(lines));
        for (uint32_t& colour : group.lineColours)
            colour = uint32_t(r.I32());
        group.subshapes.resize(size_t(subshapes));
        for (VectorSubshape& subshape : group.subshapes)
            ReadSubshape(r, format, group, &subshape);
    }
}

void ReadBitmap(CVectorReader& r, int32_t format, VectorItem* bitmap, SBitmapBytes* bytes)
{
    bitmap->bitmapKind = r.I32();
    bitmap->width = r.I32();
    bitmap->height = r.I32();
    if (format >= 8) {
        bitmap->entryIndex = r.I32();
        return;
    }
    const int32_t data = r.I32(), alpha = r.I32(), palette = r.I32();
    if (data < 0 || alpha < 0 || palette < 0) return r.Fail();
    const uint64_t total = uint64_t(data) + uint64_t(alpha) + uint64_t(palette);
    if (total + Pad4(total) > r.Left()) return r.Fail();
    bytes->data = r.Here();
    bytes->dataLength = size_t(data);
    bytes->alpha = bytes->data + data;
    bytes->alphaLength = size_t(alpha);
    bytes->palette = bytes->alpha + alpha;
    bytes->paletteLength = size_t(palette);
    r.Skip(total + Pad4(total));
}

void ReadItems(CVectorReader& r, SVectorSource* source, std::vector<VectorItem>* items)
{
    items->resize(size_t(r.Count(8)));
    source->bitmaps.resize(items->size());
    for (size_t i = 0; i < items->size() && r.Ok(); i++) {
        VectorItem& item = (*items)[i];
        const int32_t type = r.I32(), id = r.I32();
        if (type != kVectorItemShape && type != kVectorItemBitmap) continue; // an empty record
        item.type = type;
        item.id = id;
        if (type == kVectorItemShape)
            ReadShape(r, source->format, *items, i, &item);
        else
            ReadBitmap(r, source->format, &item, &source->bitmaps[i]);
    }
}

void ReadObject(CVectorReader& r, size_t itemCount, VectorFrameObject* o)
{
    o->kind = r.I32();
    o->itemIndex = r.I32();
    o->depth = r.I32();
    o->clipDepth = r.I32();
    int32_t multiply[4], add[4]; // blue, green, red, alpha in the block
    for (int32_t& v : multiply)
        v = r.I32();
    for (int32_t& v : add)
        v = r.I32();
    for (int k = 0; k < 3; k++) {
        o->multiply[k] = multiply[2 - k];
        o->add[k] = add[2 - k];
    }
    o->multiply[3] = multiply[3];
    o->add[3] = add[3];
    o->fringeAdd[0] = 0;
    for (int k = 1; k < 4; k++)
        o->fringeAdd[k] = o->add[k];
    r.Skip(16); // bounds: no drawing step reads them
    o->matrix = ReadMatrix(r);
    // An object that draws nothing never looks at its item.
    if (o->kind != 0 && (o->itemIndex < 0 || size_t(o->itemIndex) >= itemCount)) r.Fail();
}

struct SMaskHead
{
    int32_t count = 0, width = 0, height = 0;
};

void ReadTimeline(CVectorReader& r, size_t itemCount, VectorTimeline* t, SMaskHead* masks)
{
    r.I32(); // a word no drawing step reads
    const int32_t frames = r.Count(20);
    t->left = r.F32() * kVectorUnit;
    t->right = r.F32() * kVectorUnit;
    t->top = r.F32() * kVectorUnit;
    t->bottom = r.F32() * kVectorUnit;
    masks->count = r.Count(4);
    masks->width = r.I32();
    masks->height = r.I32();
    if (masks->count > 0 && (masks->width < 0 || masks->height < 0)) r.Fail();
    t->frames.resize(r.Ok() ? size_t(frames) : 0);
    for (VectorFrame& frame : t->frames) {
        const int32_t objects = r.Count(100);
        frame.left = r.F32() * kVectorUnit;
        frame.right = r.F32() * kVectorUnit;
        frame.top = r.F32() * kVectorUnit;
        frame.bottom = r.F32() * kVectorUnit;
        frame.objects.resize(size_t(objects));
        for (VectorFrameObject& object : frame.objects)
            ReadObject(r, itemCount, &object);
        if (!r.Ok()) return;
    }
}

// One mask's run-length code into a zeroed mask of (width + 7) / 8 bytes a row: each byte a
// run of (bits 0-6) + 1 pixels of value bit 7, running on across rows. The runs must cover
// the mask; what they hold past its end is not used.
bool DecodeMask(const uint8_t* code, size_t length, const SMaskHead& head, std::vector<uint8_t>* out)
{
    const uint64_t pixels = uint64_t(head.width) * uint64_t(head.height);
    if (pixels > uint64_t(length) * kMaskRunPixels) return false;
    const size_t rowBytes = (size_t(head.width) + 7) / 8;
    if (out != nullptr) out->assign(rowBytes * size_t(head.height), 0);
    uint64_t at = 0;
    for (size_t i = 0; i < length && at < pixels; i++) {
        const uint64_t run = std::min<uint64_t>((code[i] & 0x7F) + 1, pixels - at);
        if (out != nullptr && (code[i] & 0x80) != 0) {
            for (uint64_t p = at; p < at + run; p++) {
                const uint64_t x = p % uint64_t(head.width), y = p / uint64_t(head.width);
                (*out)[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x & 7));
            }
        }
        at += run;
    }
    return at == pixels;
}

// Every mask is checked; with `decode` they become the sprite's masks.
bool ReadMasks(CVectorReader& r, const SMaskHead& head, std::vector<std::vector<uint8_t>>* decoded)
{
    if (decoded != nullptr) decoded->resize(size_t(head.count));
    for (int32_t i = 0; i < head.count; i++) {
        const int32_t length = r.Count(1);
        const uint8_t* code = r.Here();
        r.Skip(uint64_t(length) + Pad4(uint64_t(length)));
        if (!r.Ok()) return false;
        if (!DecodeMask(code, size_t(length), head, decoded != nullptr ? &(*decoded)[size_t(i)] : nullptr))
            return false;
    }
    return true;
}

// ---- textures --------------------------------------------------------------------------

// R, G, B, A pixels and their size.
struct SPixels
{
    std::unique_ptr<uint8_t, decltype(&MemoryManager::Free)> bytes{nullptr, MemoryManager::Free};
    int width = 0, height = 0;
};

bool SideInRange(int side)
{
    return side >= 1 && side <= kMaxBitmapSide;
}

// A zeroed (transparent) image; empty when the size is out of range or memory runs out.
SPixels Blank(int width, int height)
{
    SPixels p;
    if (!SideInRange(width) || !SideInRange(height)) return p;
    p.bytes.reset(static_cast<uint8_t*>(MemoryManager::Alloc(size_t(width) * size_t(height) * 4, __FILE__, __LINE__, true)));
    if (p.bytes) {
        p.width = width;
        p.height = height;
    }
    return p;
}

int MakeTexture(const SPixels& p)
{
    if (!p.bytes || !SideInRange(p.width) || !SideInRange(p.height)) return -1;
    return Texture_CreateFromPixels(p.width, p.height, p.bytes.get(), p.width * p.height * 4);
}

uint8_t Channel(int64_t v)
{
    return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

// The gradient's colour at t: between the stops around it, each channel clamped so that
// stops out of order give no wrapped bytes.
uint32_t Sample(const std::vector<VectorGradientStop>& stops, int32_t t)
{
    t = std::clamp(t, 0, 255);
    if (stops.empty()) return 0;
    if (t < stops.front().ratio) return stops.front().colour;
    for (size_t i = 1; i < stops.size(); i++) {
        if (stops[i].ratio < t) continue;
        const int64_t span = stops[i].ratio - stops[i - 1].ratio;
        const int64_t f = span != 0 ? (int64_t(t - stops[i - 1].ratio) * 256) / span : 0;
        uint32_t colour = 0;
        for (int k = 0; k < 32; k += 8) {
            const int64_t a = (stops[i - 1].colour >> k) & 0xFF, b = (stops[i].colour >> k) & 0xFF;
            colour |= uint32_t(Channel(((a * (256 - f)) >> 8) + ((b * f) >> 8))) << k;
        }
        return colour;
    }
    return stops.back().colour;
}

void Store(uint8_t* at, uint32_t colour)
{
    for (int k = 0; k < 4; k++)
        at[k] = uint8_t(colour >> (8 * k));
}

int GradientTexture(const VectorFill& fill)
{
    if (fill.kind != 0 && fill.kind != 1) return -1;
    const bool radial = fill.kind == 1;
    SPixels p = radial ? Blank(kRadialSide, kRadialSide) : Blank(kLinearWidth, 1);
    if (!p.bytes) return -1;
    if (!radial) {
        for (int i = 0; i < kLinearWidth; i++)
            Store(p.bytes.get() + 4 * i, Sample(fill.stops, i));
        return MakeTexture(p);
    }
    uint8_t* at = p.bytes.get();
    for (int row = -31; row <= 32; row++) {
        for (int column = -31; column <= 32; column++, at += 4) {
            const float distance = std::sqrt(float(column * column + row * row));
            Store(at, Sample(fill.stops, int32_t(distance / 31.0f * 255.0f)));
        }
    }
    return MakeTexture(p);
}

// A decoder's pixels (memory manager) taken over.
SPixels Adopt(uint8_t* pixels, int width, int height)
{
    SPixels p;
    p.bytes.reset(pixels);
    if (pixels != nullptr) {
        p.width = width;
        p.height = height;
    }
    return p;
}

// The decoders see at most INT_MAX bytes; a JPEG decoder error is caught here: no image.
SPixels DecodeJpeg(const uint8_t* data, size_t length)
{
    if (length > size_t(INT_MAX)) return {};
    int width = 0, height = 0;
    try {
        uint8_t* pixels = ReadJPEG(data, int(length), &width, &height);
        return Adopt(pixels, width, height);
    } catch (const KVVXLException&) {
        return {};
    }
}

// The shared tables and the image as one stream: the tables' end marker and the image's start
// marker go, where present.
SPixels DecodeJpegWithTables(const SVectorSource& source, const SBitmapBytes& b)
{
    if (source.tablesLength == 0) return DecodeJpeg(b.data, b.dataLength);
    size_t tables = source.tablesLength, skip = 0;
    if (tables >= 2 && source.tables[tables - 2] == 0xFF && source.tables[tables - 1] == 0xD9) tables -= 2;
    if (b.dataLength >= 2 && b.data[0] == 0xFF && b.data[1] == 0xD8) skip = 2;
    std::vector<uint8_t> joined(source.tables, source.tables + tables);
    joined.insert(joined.end(), b.data + skip, b.data + b.dataLength);
    return DecodeJpeg(joined.data(), joined.size());
}

// The alpha plane is a zlib stream; an inflated plane shorter than the image leaves the rest
// of the pixels opaque.
void ApplyAlpha(const SBitmapBytes& b, SPixels* p)
{
    if (!p->bytes || b.alphaLength > size_t(INT_MAX)) return;
    CStream packed(0);
    packed.WriteInteger(int32_t(b.alphaLength));
    packed.WriteBytes(b.alpha, int(b.alphaLength));
    packed.m_capacity = packed.m_position;
    packed.Seek(0, 0);
    std::unique_ptr<CStream> plane(packed.ReadCompressed());
    if (!plane) return;
    const size_t n = std::min<size_t>(size_t(plane->m_capacity), size_t(p->width) * size_t(p->height));
    for (size_t i = 0; i < n; i++)
        p->bytes.get()[4 * i + 3] = plane->m_data[i];
}

SPixels DecodePng(const SBitmapBytes& b)
{
    if (b.dataLength > size_t(INT_MAX)) return {};
    PNGDecoder decoder;
    decoder.data = b.data;
    decoder.size = int32_t(b.dataLength);
    SPixels p;
    if (ReadPNG(&decoder)) {
        p = Blank(decoder.width, decoder.height);
        if (p.bytes) std::memcpy(p.bytes.get(), decoder.pixels, size_t(p.width) * size_t(p.height) * 4);
    }
    PNGDecoder_Free(&decoder);
    return p;
}

SPixels DecodeGif(const SBitmapBytes& b)
{
    if (b.dataLength > size_t(INT_MAX)) return {};
    int width = 0, height = 0;
    uint8_t* pixels = ReadGIF(b.data, int(b.dataLength), &width, &height);
    return Adopt(pixels, width, height);
}

// 8-bit indexes, rows padded to 4 bytes, into a palette of blue, green, red, alpha entries;
// an index past the palette and a pixel past the data are transparent.
SPixels DecodePalette(const VectorItem& item, const SBitmapBytes& b)
{
    SPixels p = Blank(item.width, item.height);
    if (!p.bytes) return p;
    const size_t stride = (size_t(p.width) + 3) & ~size_t(3), entries = b.paletteLength / 4;
    for (size_t y = 0; y < size_t(p.height); y++) {
        for (size_t x = 0; x < size_t(p.width); x++) {
            const size_t at = y * stride + x;
            if (at >= b.dataLength || b.data[at] >= entries) continue;
            const uint8_t* e = b.palette + 4 * size_t(b.data[at]);
            uint8_t* out = p.bytes.get() + 4 * (y * size_t(p.width) + x);
            out[0] = e[2];
            out[1] = e[1];
            out[2] = e[0];
            out[3] = e[3];
        }
    }
    return p;
}

// Blue, green, red, alpha pixels; those the data lacks are transparent.
SPixels DecodeBgra(const VectorItem& item, const SBitmapBytes& b)
{
    SPixels p = Blank(item.width, item.height);
    if (!p.bytes) return p;
    const size_t n = std::min(b.dataLength / 4, size_t(p.width) * size_t(p.height));
    for (size_t i = 0; i < n; i++) {
        const uint8_t* in = b.data + 4 * i;
        uint8_t* out = p.bytes.get() + 4 * i;
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
    }
    return p;
}

SPixels DecodeBitmap(const SVectorSource& source, const VectorItem& item, const SBitmapBytes& b)
{
    switch (item.bitmapKind) {
    case 0: return DecodeJpegWithTables(source, b);
    case 1: return DecodeJpeg(b.data, b.dataLength);
    case 2: {
        SPixels p = DecodeJpeg(b.data, b.dataLength);
        ApplyAlpha(b, &p);
        return p;
    }
    case 3: return DecodePng(b);
    case 4: return DecodeGif(b);
    case 5:
    case 8: return DecodePalette(item, b);
    case 6:
    case 7:
    case 9: return DecodeBgra(item, b);
    default: return {};
    }
}

void MakeTextures(const SVectorSource& source, VectorSpriteData* v)
{
    for (size_t i = 0; i < v->items.size(); i++) {
        VectorItem& item = v->items[i];
        for (VectorStyleGroup& group : item.groups)
            for (VectorFill& fill : group.fills)
                if (fill.type == kVectorFillGradient) fill.textureId = GradientTexture(fill);
        if (item.type != kVectorItemBitmap || source.format >= 8) continue;
        const SPixels p = DecodeBitmap(source, item, source.bitmaps[i]);
        item.textureId = MakeTexture(p);
        if (item.textureId >= 0) {
            item.width = p.width;
            item.height = p.height;
        }
    }
}

void FreeLoadedTextures(VectorSpriteData* v)
{
    for (VectorItem& item : v->items) {
        for (VectorStyleGroup& group : item.groups)
            for (VectorFill& fill : group.fills)
                if (fill.textureId >= 0) Texture_Free(fill.textureId);
        if (item.textureId >= 0) Texture_Free(item.textureId);
    }
}

int32_t Truncated(float v)
{
    return Real_ToInt32Saturated(double(v));
}

// Size, collision flag, masks, box, origin, frame count and radius from the timeline and
// masks; a sprite of the data file keeps its box and origin unless it collides precisely.
void SetSpriteFields(CSprite* s, const SMaskHead& maskHead, std::vector<std::vector<uint8_t>> masks,
                     int32_t xOrigin, int32_t yOrigin)
{
    const VectorTimeline& t = s->m_vector->timeline;
    if (maskHead.count == 0) {
        s->m_width = Truncated(t.right);
        s->m_height = Truncated(t.bottom);
        if (!s->m_fromDataFile) s->m_useMask = false;
    } else {
        s->m_width = maskHead.width;
        s->m_height = maskHead.height;
        if (!s->m_fromDataFile) s->m_useMask = true;
        s->FreeMasks();
        if (s->m_useMask) {
            s->m_masks = std::move(masks);
            s->m_masksOwned = true;
        }
    }
    if (!s->m_fromDataFile || s->m_useMask) {
        s->m_bboxLeft = t.left;
        s->m_bboxTop = t.top;
        s->m_bboxRight = t.right;
        s->m_bboxBottom = t.bottom;
        s->m_xOrigin = xOrigin;
        s->m_yOrigin = yOrigin;
    }
    if (!s->m_fromDataFile) {
        s->m_preload = true;
        s->m_bboxMode = 0;
    }
    s->m_numFrames = int32_t(t.frames.size());
    s->m_transparent = true;
    float radius = 0.0f;
    for (const float x : {s->m_bboxLeft, s->m_bboxRight})
        for (const float y : {s->m_bboxTop, s->m_bboxBottom})
            radius = std::max(radius, std::hypot(x - float(s->m_xOrigin), y - float(s->m_yOrigin)));
    s->m_radius = Truncated(radius);
}

} // namespace

void CSprite::FreeVectorData()
{
    if (m_vector == nullptr) return;
    FreeLoadedTextures(m_vector);
    delete m_vector;
    m_vector = nullptr;
}

bool CSprite::LoadVectorData(const uint8_t* data, size_t length, int32_t xOrigin, int32_t yOrigin)
{
    if (data == nullptr) return false;
    CVectorReader r(data, length);
    SVectorSource source;
    const int32_t header = r.I32();
    source.tablesLength = size_t(uint32_t(header) & 0x7FFFFFFF);
    if (header < 0) source.format = r.I32();
    source.tables = r.Here();
    r.Skip(uint64_t(source.tablesLength) + Pad4(source.tablesLength));
    auto v = std::make_unique<VectorSpriteData>();
    ReadItems(r, &source, &v->items);
    SMaskHead maskHead;
    if (r.Ok()) ReadTimeline(r, v->items.size(), &v->timeline, &maskHead);
    const bool precise = maskHead.count > 0 && (!m_fromDataFile || m_useMask);
    std::vector<std::vector<uint8_t>> masks;
    if (!r.Ok() || !ReadMasks(r, maskHead, precise ? &masks : nullptr)) return false;

    FreeVectorData();
    MakeTextures(source, v.get());
    size_t largestFrame = 0;
    for (const VectorFrame& frame : v->timeline.frames)
        largestFrame = std::max(largestFrame, frame.objects.size());
    v->activeMasks.reserve(largestFrame);
    m_vector = v.release();

    SetSpriteFields(this, maskHead, std::move(masks), xOrigin, yOrigin);
    return true;
}
