// image_qoif.cpp: the "qoif" pixel stream and the "qoz2" wrapper.
// Invariant: the decoder reads only inside [data, data + size) and writes only inside the
// width x height x 4 output; it stops at whichever end it reaches first.
#include "gfx/image_qoif.h"

#include "platform/memory_manager.h"

#include <bzlib.h>

#include <cstring>

namespace {

constexpr int kHeaderSize = 12;
// A "qoif" stream spends at most five bytes on a pixel; beyond that only padding follows.
constexpr uint64_t kMaxBytesPerPixel = 5;
constexpr uint64_t kMaxPadding = 1024;

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

struct SPixel
{
    uint8_t r, g, b, a;
};

int IndexOf(const SPixel& p)
{
    return (p.r ^ p.g ^ p.b ^ p.a) & 63;
}

// A field of `bits` bits in two's complement.
int Signed(uint32_t value, int bits)
{
    const int sign = 1 << (bits - 1);
    return int(value & ((1u << bits) - 1)) - ((value & uint32_t(sign)) ? 2 * sign : 0);
}

void DecodeStream(const uint8_t* in, const uint8_t* end, uint8_t* out, uint64_t pixelCount)
{
    SPixel index[64] = {};
    SPixel px = {0, 0, 0, 255};
    uint8_t* const outEnd = out + pixelCount * 4;
    auto write = [&](uint32_t times) {
        while (times-- > 0 && out < outEnd) {
            std::memcpy(out, &px, 4);
            out += 4;
        }
    };
    while (out < outEnd && in < end) {
        const uint8_t op = *in++;
        if ((op & 0xC0) == 0x00) { // index
            px = index[op & 63];
            write(1);
            continue;
        }
        if ((op & 0xE0) == 0x40) { // short run
            write((op & 31) + 1u);
            continue;
        }
        if ((op & 0xE0) == 0x60) { // long run
            if (in >= end) break;
            write((uint32_t(op & 31) << 8 | *in++) + 33u);
            continue;
        }
        if ((op & 0xC0) == 0x80) { // small difference
            px.r = uint8_t(px.r + Signed(op >> 4, 2));
            px.g = uint8_t(px.g + Signed(op >> 2, 2));
            px.b = uint8_t(px.b + Signed(op, 2));
        } else if ((op & 0xE0) == 0xC0) { // medium difference
            if (in >= end) break;
            const uint8_t b1 = *in++;
            px.r = uint8_t(px.r + Signed(op, 5));
            px.g = uint8_t(px.g + Signed(b1 >> 4, 4));
            px.b = uint8_t(px.b + Signed(b1, 4));
        } else if ((op & 0xF0) == 0xE0) { // large difference
            if (end - in < 2) break;
            const uint8_t b1 = *in++, b2 = *in++;
            px.r = uint8_t(px.r + Signed(uint32_t(op & 15) << 1 | b1 >> 7, 5));
            px.g = uint8_t(px.g + Signed(b1 >> 2, 5));
            px.b = uint8_t(px.b + Signed(uint32_t(b1 & 3) << 3 | b2 >> 5, 5));
            px.a = uint8_t(px.a + Signed(b2, 5));
        } else { // 1111rgba: replaced channels
            const int count = ((op >> 3) & 1) + ((op >> 2) & 1) + ((op >> 1) & 1) + (op & 1);
            if (end - in < count) break;
            if (op & 8) px.r = *in++;
            if (op & 4) px.g = *in++;
            if (op & 2) px.b = *in++;
            if (op & 1) px.a = *in++;
        }
        index[IndexOf(px)] = px;
        write(1);
    }
}

// The "qoif" image inside a "qoz2" one, or null. Refused: a declared size that the picture
// cannot need, a stream that does not decompress to exactly that size, fewer than 12 bytes.
uint8_t* Unwrap(const uint8_t* data, int size, uint32_t* innerSize)
{
    const uint64_t pixels = uint64_t(U16(data + 4)) * U16(data + 6);
    const uint32_t declared = U32(data + 8);
    if (declared < kHeaderSize || declared > kHeaderSize + pixels * kMaxBytesPerPixel + kMaxPadding)
        return nullptr;
    auto* inner = static_cast<uint8_t*>(MemoryManager::Alloc(declared, __FILE__, __LINE__, false));
    if (inner == nullptr) return nullptr;
    unsigned int length = declared;
    const int result =
        BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(inner), &length,
                                   const_cast<char*>(reinterpret_cast<const char*>(data + kHeaderSize)),
                                   unsigned(size - kHeaderSize), 1, 0);
    if (result != BZ_OK || length != declared) {
        MemoryManager::Free(inner);
        return nullptr;
    }
    *innerSize = length;
    return inner;
}

} // namespace

void QOIF_GetSize(const uint8_t* data, int* width, int* height)
{
    *width = U16(data + 4);
    *height = U16(data + 6);
}

uint8_t* QOIF_Decode(const uint8_t* data, int size, int* width, int* height)
{
    if (data == nullptr || size < kHeaderSize) return nullptr;
    const uint32_t tag = U32(data);
    if (tag != kQoifTag && tag != kQoz2Tag) return nullptr;
    const uint8_t* image = data;
    uint32_t imageSize = uint32_t(size);
    uint8_t* inner = nullptr;
    if (tag == kQoz2Tag) {
        inner = Unwrap(data, size, &imageSize);
        if (inner == nullptr) return nullptr;
        image = inner;
    }
    const int w = U16(image + 4), h = U16(image + 6);
    // The inner image must be the picture the outer header announced.
    const bool sizeMatches = inner == nullptr || (w == U16(data + 4) && h == U16(data + 6));
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    uint8_t* pixels = nullptr;
    if (U32(image) == kQoifTag && w != 0 && h != 0 && sizeMatches && bytes <= 0x7FFFFFFF)
        pixels = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(bytes), __FILE__, __LINE__, true));
    if (pixels != nullptr) {
        DecodeStream(image + kHeaderSize, image + imageSize, pixels, uint64_t(w) * uint64_t(h));
        *width = w;
        *height = h;
    }
    if (inner != nullptr) MemoryManager::Free(inner);
    return pixels;
}
