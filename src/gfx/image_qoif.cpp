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

// A pixel as the little-endian word of its bytes R, G, B, A.
uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | a << 24;
}

// A field of `bits` bits in two's complement.
int Signed(uint32_t value, int bits)
{
    const int sign = 1 << (bits - 1);
    return int(value & ((1u << bits) - 1)) - ((value & uint32_t(sign)) ? 2 * sign : 0);
}

// Decodes into `out` until `count` pixels are written or the stream ends; returns how many
// were written. The channels live in registers and a pixel is stored as one word; this is
// the hot loop of every "qoif" page.
uint64_t DecodeStream(const uint8_t* in, const uint8_t* end, uint8_t* out, uint64_t count)
{
    uint32_t index[64] = {};
    uint32_t r = 0, g = 0, b = 0, a = 255;
    uint32_t px = Pack(r, g, b, a);
    uint64_t written = 0;
    auto store = [&](uint64_t times) {
        if (times > count - written) times = count - written;
        for (uint64_t i = 0; i < times; i++)
            std::memcpy(out + (written + i) * 4, &px, 4);
        written += times;
    };
    while (written < count && in < end) {
        const uint32_t op = *in++;
        switch (op >> 5) {
        case 0: // 00iiiiii: index
        case 1:
            px = index[op & 63];
            r = px & 0xFF;
            g = (px >> 8) & 0xFF;
            b = (px >> 16) & 0xFF;
            a = px >> 24;
            store(1);
            continue;
        case 2: // 010nnnnn: short run
            store((op & 31) + 1);
            continue;
        case 3: // 011nnnnn mmmmmmmm: long run
            if (in >= end) return written;
            store(((op & 31) << 8 | *in++) + 33);
            continue;
        case 4: // 10rrggbb: small difference
        case 5:
            r += uint32_t(Signed(op >> 4, 2));
            g += uint32_t(Signed(op >> 2, 2));
            b += uint32_t(Signed(op, 2));
            break;
        case 6: { // 110rrrrr ggggbbbb: medium difference
            if (in >= end) return written;
            const uint32_t b1 = *in++;
            r += uint32_t(Signed(op, 5));
            g += uint32_t(Signed(b1 >> 4, 4));
            b += uint32_t(Signed(b1, 4));
            break;
        }
        default:
            if ((op & 0x10) == 0) { // 1110rrrr rgggggbb bbbaaaaa: large difference
                if (end - in < 2) return written;
                const uint32_t b1 = in[0], b2 = in[1];
                in += 2;
                r += uint32_t(Signed((op & 15) << 1 | b1 >> 7, 5));
                g += uint32_t(Signed(b1 >> 2, 5));
                b += uint32_t(Signed((b1 & 3) << 3 | b2 >> 5, 5));
                a += uint32_t(Signed(b2, 5));
            } else { // 1111rgba: replaced channels
                const int n = ((op >> 3) & 1) + ((op >> 2) & 1) + ((op >> 1) & 1) + (op & 1);
                if (end - in < n) return written;
                if (op & 8) r = *in++;
                if (op & 4) g = *in++;
                if (op & 2) b = *in++;
                if (op & 1) a = *in++;
            }
            break;
        }
        r &= 0xFF;
        g &= 0xFF;
        b &= 0xFF;
        a &= 0xFF;
        px = Pack(r, g, b, a);
        index[(r ^ g ^ b ^ a) & 63] = px;
        store(1);
    }
    return written;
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
        pixels = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(bytes), __FILE__, __LINE__, false));
    if (pixels != nullptr) {
        // Only what the stream leaves unwritten needs clearing.
        const uint64_t done =
            DecodeStream(image + kHeaderSize, image + imageSize, pixels, uint64_t(w) * uint64_t(h));
        std::memset(pixels + done * 4, 0, size_t(bytes - done * 4));
        *width = w;
        *height = h;
    }
    if (inner != nullptr) MemoryManager::Free(inner);
    return pixels;
}
