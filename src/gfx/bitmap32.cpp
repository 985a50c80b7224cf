// bitmap32.cpp: CBitmap32. Pixels live in one memory-manager block of width x height words.
#include "gfx/bitmap32.h"

#include "gfx/tbitmap.h"
#include "platform/memory_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Builds and edits 32-bit pixel blocks for the rest of the engine. The constructors size the
// bitmap through Allocate and then fill it with a colour, a gradient, another bitmap's rows or a
// decoded TBitmap. Background removal runs as a chain: RemoveBackground clears the alpha of the
// key colour, Bleed repairs the hidden colours, and Smooth thins the edges. A failed step leaves
// m_valid at 0, so code that touches m_pixels has to check IsValid first. Stretch swaps the pixel
// block for a new one, which makes a pointer taken earlier from GetData stale.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kAlphaStep = 0x20;

// The engine's colour (red in the low byte) as a pixel with red in bits 16-23.
uint32_t FillPixel(uint32_t colour)
{
    // The red and blue bytes trade places and the top byte is replaced by full alpha: 0x112233
    // becomes 0xFF332211.
    return kOpaque | (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// Blends channel by channel in the engine's byte order and leaves the red and blue swap to
// FillPixel, so both colours must still be unswapped. At t = 0.5, channels 0 and 255 give 127.5,
// which rounds to the even 128.
uint32_t Mix(uint32_t colour1, uint32_t colour2, double t)
{
    uint32_t mixed = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double a = double((colour1 >> shift) & 0xFF), b = double((colour2 >> shift) & 0xFF);
        const double v = std::nearbyint(a * (1.0 - t) + b * t); // ties to even
        mixed |= uint32_t(std::clamp(v, 0.0, 255.0)) << shift;
    }
    return FillPixel(mixed);
}

// Half a side as the gradients divide by it; never 0.
double Half(int side)
{
    // The integer halving matches the largest edge distance a pixel can have: side 5 gives 2, the
    // distance of its middle pixel. Side 1 would give 0, hence the floor of 1.
    return double(side / 2 > 0 ? side / 2 : 1);
}

// Any alpha above 0 counts here, so a half-faded pixel is still opaque to Bleed, Smooth and
// GetOpaqueBounds.
bool Opaque(uint32_t pixel)
{
    return (pixel >> 24) != 0;
}

} // namespace

// The size is tested before any member changes, so a refused size leaves the bitmap empty. The
// byte count must fit m_length: 23170 x 23170 needs 2147395600 bytes and passes, 23171 x 23171 is
// refused. When the allocation itself fails, the width and height are already set, so they say
// nothing about validity.
bool CBitmap32::Allocate(int width, int height)
{
    if (width < 1 || height < 1 || int64_t(width) * height * 4 > 0x7FFFFFFF) return false;
    m_width = width;
    m_height = height;
    m_length = width * height * 4;
    m_pixels = static_cast<uint32_t*>(MemoryManager::Alloc(size_t(m_length), __FILE__, __LINE__, true));
    m_valid = m_pixels != nullptr ? 1 : 0;
    return m_valid != 0;
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour)
{
    if (!Allocate(width < 1 ? 1 : width, height < 1 ? 1 : height)) return;
    std::fill(m_pixels, m_pixels + size_t(m_width) * m_height, FillPixel(colour));
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind)
{
    if (!Allocate(width < 1 ? 1 : width, height < 1 ? 1 : height)) return;
    const int w = m_width, h = m_height;
    const double ring = Half(std::min(w, h));
    // Kind 3 starts from colour1 because its ellipses never reach the corners. The other kinds
    // start black, which is what an unknown kind keeps.
    std::fill(m_pixels, m_pixels + size_t(w) * h, kind == 3 ? FillPixel(colour1) : kOpaque);
    if (kind == 3) {
        // Rings are painted from the outside in, each smaller ellipse overwriting the middle of
        // the one before, so the order of k matters. An 8 x 8 bitmap gets four rings with t = 0,
        // 0.25, 0.5 and 0.75. Since k stays below half the shorter side, the half axes a and b
        // stay above 0 and can be divided by.
        for (int k = 0; k < std::min(w, h) / 2; k++) {
            const uint32_t c = Mix(colour1, colour2, k / ring);
            const double cx = w / 2.0, cy = h / 2.0, a = (w - 2 * k) / 2.0, b = (h - 2 * k) / 2.0;
            for (int y = k; y < h - k; y++) {
                for (int x = k; x < w - k; x++) {
                    const double dx = (x - cx) / a, dy = (y - cy) / b;
                    if (dx * dx + dy * dy <= 1.0) m_pixels[size_t(y) * w + x] = c;
                }
            }
        }
        return;
    }
    if (kind < 0 || kind > 5) return;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double t = 0.0;
            switch (kind) {
            case 0:
                // The last column stops short of colour2: a width of 4 gives t = 0, 0.25, 0.5 and
                // 0.75.
                t = double(x) / w;
                break;
            case 1:
                t = double(y) / h;
                break;
            case 2:
                // The distance to the nearest edge drives the blend. A 5 x 5 bitmap reaches t = 1
                // at its centre pixel, while a 4 x 4 one peaks at 0.5.
                t = std::min({x, w - 1 - x, y, h - 1 - y}) / ring;
                break;
            case 4:
                t = std::min(x, w - 1 - x) / Half(w);
                break;
            default:
                t = std::min(y, h - 1 - y) / Half(h);
                break;
            }
            m_pixels[size_t(y) * w + x] = Mix(colour1, colour2, t);
        }
    }
}

CBitmap32::CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, bool exact)
{
    if (bitmap == nullptr) return;
    FromBitmap(bitmap, exact);
    // RemoveBackground reads the bottom-left pixel without a check of its own, so a bitmap that
    // could not be loaded must not get there.
    if (removeBackground && IsValid()) RemoveBackground(smooth);
}

// Copies the pixels into a block of its own, so both bitmaps can be changed and destroyed
// independently. An invalid source gives an invalid copy.
CBitmap32::CBitmap32(const CBitmap32& other)
{
    if (!other.IsValid() || !Allocate(other.m_width, other.m_height)) return;
    std::memcpy(m_pixels, other.m_pixels, size_t(m_length));
}

CBitmap32::CBitmap32(const CBitmap32& source, int x, int y, int width, int height)
{
    // The sums are widened to 64 bits so that a large x plus width cannot wrap round and pass the
    // test. Allocate comes last, so nothing is allocated for a rectangle that was refused.
    if (!source.IsValid() || x < 0 || y < 0 || width < 1 || height < 1 ||
        int64_t(x) + width > source.m_width || int64_t(y) + height > source.m_height ||
        !Allocate(width, height))
        return;
    for (int row = 0; row < height; row++)
        std::memcpy(m_pixels + size_t(row) * width, source.m_pixels + size_t(y + row) * source.m_width + x,
                    size_t(width) * 4);
}

CBitmap32::~CBitmap32()
{
    if (m_pixels != nullptr) MemoryManager::Free(m_pixels);
}

void CBitmap32::FromBitmap(IBitmap* bitmap, bool exact)
{
    auto* source = dynamic_cast<TBitmap*>(bitmap);
    if (source == nullptr) return;
    // Declared outside the branch because source may point to it until the last row is read.
    TBitmap reread;
    const int32_t format = source->GetFormat();
    if (!exact && format != 6 && format != 7) {
        // Other formats are read again from their block's own bit count.
        reread.CopyFrom(source);
        source = &reread;
    }
    // The format is asked for again, since source may now be the re-read bitmap. An exact copy
    // accepts nothing but format 7, as it moves whole 32-bit pixels.
    const int32_t f = source->GetFormat();
    if ((exact && f != 7) || (f != 6 && f != 7) || source->Pixels() == nullptr) return;
    if (!Allocate(int(source->GetWidth()), source->GetHeight())) return;
    const size_t bytes = f == 7 ? 4 : 3;
    // Only rows the block actually holds are read.
    if (uint64_t(source->Pitch()) < uint64_t(m_width) * bytes) {
        // The block is given back and the pointer cleared, otherwise the destructor would free it
        // a second time.
        MemoryManager::Free(m_pixels);
        m_pixels = nullptr;
        m_valid = 0;
        return;
    }
    for (int y = 0; y < m_height; y++) {
        const uint8_t* in = source->Pixels() + size_t(y) * source->Pitch();
        uint32_t* out = m_pixels + size_t(y) * m_width;
        if (exact) {
            std::memcpy(out, in, size_t(m_width) * 4);
            continue;
        }
        // The first byte in memory lands in the lowest bits: bytes 10, 20, 30 (hex) become
        // 0xFF302010. A fourth source byte is skipped by the step and its alpha is dropped.
        for (int x = 0; x < m_width; x++, in += bytes)
            out[x] = kOpaque | uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16;
    }
}

void CBitmap32::RemoveBackground(bool smooth)
{
    // The key is taken without its alpha, and the comparison below ignores alpha too, so matching
    // colours go whatever their alpha was.
    const uint32_t key = m_pixels[size_t(m_height - 1) * m_width] & 0xFFFFFF;
    for (size_t i = 0; i < size_t(m_width) * m_height; i++)
        if ((m_pixels[i] & 0xFFFFFF) == key) m_pixels[i] &= 0xFFFFFF;
    // Bleed has to see the alpha as the key test left it. Smooth can take a faint pixel down to 0,
    // and Bleed would then treat it as background.
    Bleed();
    if (smooth) Smooth();
}

// A transparent pixel takes the colour of its first opaque neighbour (left, right, above,
// below) so that filtering at the edges does not pull in the key colour.
void CBitmap32::Bleed()
{
    const int w = m_width, h = m_height;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t& p = m_pixels[size_t(y) * w + x];
            if (Opaque(p)) continue;
            const uint32_t* candidates[4] = {x > 0 ? &p - 1 : nullptr, x + 1 < w ? &p + 1 : nullptr,
                                             y > 0 ? &p - w : nullptr, y + 1 < h ? &p + w : nullptr};
            for (const uint32_t* c : candidates) {
                if (c != nullptr && Opaque(*c)) {
                    // The alpha stays 0, so a pixel filled here is not a source for the next one
                    // and the colour spreads only one pixel into the transparent area.
                    p = (p & 0xFF000000u) | (*c & 0xFFFFFF);
                    break;
                }
            }
        }
    }
}

// Each transparent pixel takes 0x20 off the alpha of its up to eight neighbours, so the loss adds
// up: an opaque pixel on a straight edge touches three of them and falls from 255 to 159.
void CBitmap32::Smooth()
{
    const int w = m_width, h = m_height;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if (Opaque(m_pixels[size_t(y) * w + x])) continue;
            for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ny++) {
                for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); nx++) {
                    uint32_t& n = m_pixels[size_t(ny) * w + nx];
                    const uint32_t alpha = n >> 24;
                    // The test stops the alpha from wrapping below 0. A pixel that began at 255
                    // can fall no lower than 31, so it stays visible.
                    if (alpha >= kAlphaStep) n = (n & 0xFFFFFF) | (alpha - kAlphaStep) << 24;
                }
            }
        }
    }
}

float* CBitmap32::GetOpaqueBounds() const
{
    auto* bounds = static_cast<float*>(MemoryManager::Alloc(4 * sizeof(float), __FILE__, __LINE__, true));
    if (!IsValid()) return bounds;
    // The limits start crossed over so that the first opaque pixel sets all four. With no opaque
    // pixel they stay that way: a 10 x 10 bitmap reports 9, 9, 0, 0. Right and bottom are the last
    // opaque column and row, so a width is right - left + 1.
    int left = m_width - 1, top = m_height - 1, right = 0, bottom = 0;
    for (int y = 0; y < m_height; y++) {
        for (int x = 0; x < m_width; x++) {
            if (!Opaque(m_pixels[size_t(y) * m_width + x])) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    bounds[0] = float(left);
    bounds[1] = float(top);
    bounds[2] = float(right);
    bounds[3] = float(bottom);
    return bounds;
}

TBitmap* CBitmap32::CreateTBitmap() const
{
    if (!IsValid()) return nullptr;
    auto* bitmap = TBitmap_Create();
    bitmap->SetFormat(7);
    bitmap->SetWidth(uint32_t(m_width));
    bitmap->SetHeight(m_height);
    // One copy moves all rows, which relies on format 7 rows lying packed at width x 4 bytes.
    // Format and size are set before Lock so that the block matches them.
    std::memcpy(bitmap->Lock(0, nullptr, nullptr), m_pixels, size_t(m_length));
    return bitmap;
}

void CBitmap32::Stretch(int width, int height)
{
    if (!IsValid() || width < 1 || height < 1 || (width == m_width && height == m_height)) return;
    if (int64_t(width) * height * 4 > 0x7FFFFFFF) return;
    auto* pixels =
        static_cast<uint32_t*>(MemoryManager::Alloc(size_t(width) * height * 4, __FILE__, __LINE__, false));
    for (int y = 0; y < height; y++) {
        // Integer division picks the source row: stretching 3 rows to 5 reads rows 0, 0, 1, 1, 2.
        // The 64-bit product keeps large sizes from overflowing.
        const int64_t sy = int64_t(y) * m_height / height;
        for (int x = 0; x < width; x++)
            pixels[size_t(y) * width + x] =
                m_pixels[size_t(sy) * m_width + size_t(int64_t(x) * m_width / width)];
    }
    // The old block is read until the loop ends, so it can only be freed here. m_length must
    // follow the new size, as the copy constructor and CreateTBitmap copy that many bytes.
    MemoryManager::Free(m_pixels);
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_length = width * height * 4;
}

// Only the area both bitmaps share is changed, and the mask's own alpha plays no part. A mask
// pixel with colour bytes 255, 128 and 0 has grey 127: it lowers alpha 255 to 127 but leaves alpha
// 100 alone.
void CBitmap32::SetAlphaFromBitmap(const CBitmap32* mask)
{
    if (!IsValid() || mask == nullptr || !mask->IsValid()) return;
    const int w = std::min(m_width, mask->m_width), h = std::min(m_height, mask->m_height);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint32_t m = mask->m_pixels[size_t(y) * mask->m_width + x];
            const uint32_t grey = ((m & 0xFF) + ((m >> 8) & 0xFF) + ((m >> 16) & 0xFF)) / 3;
            uint32_t& p = m_pixels[size_t(y) * m_width + x];
            if ((p >> 24) > grey) p = (p & 0xFFFFFF) | grey << 24;
        }
    }
}
