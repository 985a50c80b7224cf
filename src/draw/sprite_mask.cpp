// sprite_mask.cpp: a sprite's collision masks and bounding box: which mask serves a frame,
// building masks and the box from bitmap frames (sprite_collision_mask, sprites made at run
// time), and the box an instance gets for given scales.
// Invariant: every built mask covers the sprite's current width and height (the builders
// size them from it), and the stored masks of the data file were checked against the same
// size when the SPRT chunk was read, so a pixel inside the frame is inside its mask.
#include "draw/sprite.h"

#include "draw/nine_slice.h"
#include "draw/vector_sprite.h"
#include "gfx/bitmap32.h"
#include "platform/memory_manager.h"
#include "gfx/texture_page_entry.h"
#include "room/instance.h"
#include "runtime/optn.h"
#include "value/real_to_integer.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest finite float, used as the starting value of the search for the automatic box, so
// that the first pixel found replaces it.
constexpr float kFloatMax = 3.4028235e38f;

int32_t RowBytes(int32_t width)
{
    // One bit per pixel, with each row rounded up to whole bytes: widths 9 and 16 both take 2
    // bytes. Builders and readers must share this stride.
    return (width + 7) / 8;
}

int32_t Wrap(int32_t n, int32_t count)
{
    // The count must be above 0; GetMaskData tests that before calling. Wrap(-1, 4) gives 3.
    return ((n % count) + count) % count;
}

uint8_t Alpha(uint32_t pixel)
{
    return uint8_t(pixel >> 24);
}

void SetBit(std::vector<uint8_t>& mask, int32_t rowBytes, int32_t x, int32_t y)
{
    // The leftmost pixel is the highest bit. With 2 bytes per row, x = 10 and y = 2 give byte 2 *
    // 2 + 1 = 5 and bit 0x80 >> 2 = 0x20. The size test protects just the end of the mask, so
    // callers have to keep x inside the row themselves.
    const size_t at = size_t(y) * size_t(rowBytes) + size_t(x / 8);
    if (at < mask.size()) mask[at] |= uint8_t(0x80 >> (x & 7));
}

// Bits where the bitmap's alpha is not 0; pixels beyond the mask's frame are left out.
void MaskFromAlpha(std::vector<uint8_t>& mask, const CBitmap32* bitmap, int32_t width, int32_t height)
{
    if (bitmap == nullptr || !bitmap->IsValid()) return;
    const int32_t w = std::min(width, bitmap->GetWidth()), h = std::min(height, bitmap->GetHeight());
    for (int32_t y = 0; y < h; y++) {
        // Two strides are in play: the bitmap's rows are as long as the bitmap, while the mask's
        // rows follow the sprite's width. Mixing them would skew the mask when the sizes differ.
        const uint32_t* row = bitmap->GetData() + size_t(y) * size_t(bitmap->GetWidth());
        for (int32_t x = 0; x < w; x++)
            if (Alpha(row[x]) != 0) SetBit(mask, RowBytes(width), x, y);
    }
}

// Kinds 2 (ellipse) and 3 (diamond) filling the box.
void MaskFromShape(std::vector<uint8_t>& mask, int32_t kind, float left, float top, float right, float bottom,
                   int32_t width, int32_t height)
{
    const float cx = (left + right) / 2.0f, cy = (top + bottom) / 2.0f;
    // The extra half pixel keeps the box's edge pixels inside the strict test below. For a box
    // from 0 to 9, cx is 4.5 and rx is 5, so x = 0 gives u = -0.9; with a radius of 4.5 it would
    // give -1 and be lost. A box of one pixel gets radius 0.5 and not 0.
    const float rx = cx - left + 0.5f, ry = cy - top + 0.5f;
    // Written as a negation so that NaN is turned away along with boxes whose edges are reversed.
    if (!(rx > 0.0f && ry > 0.0f)) return;
    // A box set by hand may reach past the frame; bits outside it would land in the row's
    // padding or in the next row, so the walk keeps to the frame.
    const int32_t x0 = std::max(0, Real_ToInt32Saturated(left));
    const int32_t x1 = std::min(width - 1, Real_ToInt32Saturated(right));
    const int32_t y0 = std::max(0, Real_ToInt32Saturated(top));
    const int32_t y1 = std::min(height - 1, Real_ToInt32Saturated(bottom));
    for (int32_t y = y0; y <= y1; y++) {
        for (int32_t x = x0; x <= x1; x++) {
            const float u = (float(x) - cx) / rx, v = (float(y) - cy) / ry;
            // The ellipse fills more of the corners than the diamond. In a box from 0 to 9 on both
            // axes, pixel (1, 1) has u = v = -0.7: the ellipse sum is 0.98, inside, and the
            // diamond sum is 1.4, outside.
            const bool inside = kind == 2 ? u * u + v * v < 1.0f : std::fabs(u) + std::fabs(v) < 1.0f;
            if (inside) SetBit(mask, RowBytes(width), x, y);
        }
    }
}

// Trims an owned frame entry to the pixels whose alpha is not 0.
void TrimEntry(TexturePageEntry* entry, const CBitmap32* bitmap)
{
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
    for (int32_t y = 0; y < bitmap->GetHeight(); y++) {
        for (int32_t x = 0; x < bitmap->GetWidth(); x++) {
            if (Alpha(bitmap->GetData()[size_t(y) * size_t(bitmap->GetWidth()) + size_t(x)]) == 0) continue;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    // maxX is still -1 when no pixel was visible. The entry then gets a crop of 1 by 1 at offset
    // 0, and its source rectangle stays as it was.
    if (maxX < 0) {
        entry->xOffset = entry->yOffset = 0;
        entry->cropWidth = entry->cropHeight = 1;
        return;
    }
    entry->sourceX = int16_t(minX);
    entry->sourceY = int16_t(minY);
    // Both ends are included, hence the + 1: pixels 3 to 10 are 8 wide.
    entry->sourceWidth = entry->cropWidth = int16_t(maxX - minX + 1);
    entry->sourceHeight = entry->cropHeight = int16_t(maxY - minY + 1);
    entry->xOffset = int16_t(minX);
    entry->yOffset = int16_t(minY);
}

// One axis of the nine-slice box: coordinate v of a frame `size` wide with borders lo and hi,
// stretched to `scaled`.
float NineSliceMap(float v, float size, float lo, float hi, float scaled)
{
    // The borders keep their size and the middle takes the rest. With size 30, borders of 10 and
    // scaled 60, first is 10 and middle is 40, so v = 5 stays 5, v = 15 becomes 30 and v = 25
    // becomes 55. When the borders do not fit, middle is 0 and the result can exceed scaled, so
    // the caller caps it.
    float first = lo, middle = 0.0f;
    if (lo > scaled)
        first = scaled;
    else if (scaled >= hi + lo)
        middle = scaled - (hi + lo);
    if (v <= lo) return v;
    if (v >= size - hi) return v - (size - hi) + middle + first;
    // The two returns above leave just v strictly between the borders, so the divisor is above 0.
    return (v - lo) / (size - hi - lo) * middle + first;
}

} // namespace

const uint8_t* CSprite::GetMaskData(int32_t n) const
{
    // Built masks take precedence over the stored ones. A null result means there is no mask,
    // which MaskPixelSet reads as solid everywhere.
    if (!m_masks.empty()) {
        const int32_t k = m_perFrameMasks ? Wrap(n, int32_t(m_masks.size())) : 0;
        return m_masks[size_t(k)].empty() ? nullptr : m_masks[size_t(k)].data();
    }
    if (m_storedMasks == nullptr || m_storedMaskCount <= 0) return nullptr;
    const int32_t k = m_perFrameMasks ? Wrap(n, m_storedMaskCount) : 0;
    // Stored masks lie one after another: for 20 by 10 pixels a row is 3 bytes and a mask 30, so
    // mask 2 starts at byte 60.
    return m_storedMasks + size_t(k) * size_t(m_height) * size_t(RowBytes(m_width));
}

bool CSprite::MaskPixelSet(int32_t x, int32_t y, const uint8_t* mask) const
{
    if (mask == nullptr) return true;
    // The unsigned casts turn negative coordinates into huge values, so one comparison covers both
    // ends.
    if (uint32_t(x) >= uint32_t(m_width) || uint32_t(y) >= uint32_t(m_height)) return false;
    return (mask[size_t(y) * size_t(RowBytes(m_width)) + size_t(x / 8)] & (0x80 >> (x & 7))) != 0;
}

void CSprite::FreeMasks()
{
    // The stored masks are not touched, so GetMaskData falls back to them after this.
    if (!m_masksOwned) return;
    m_masks.clear();
    m_masksOwned = false;
}

void CSprite::BuildMasksFromBitmaps()
{
    // The old masks go before the conditions are tested, so an early return leaves no masks built
    // for earlier bitmaps.
    FreeMasks();
    const bool dataFileFrames = !m_frames.empty() && !m_framesOwned;
    if (!m_useMask || !m_transparent || m_bitmaps.empty() || m_type != kSpriteBitmap || dataFileFrames) return;
    const size_t bytes = size_t(std::max(m_height, 0)) * size_t(RowBytes(std::max(m_width, 0)));
    m_masks.assign(m_bitmaps.size(), std::vector<uint8_t>(bytes, 0));
    for (size_t i = 0; i < m_bitmaps.size(); i++)
        MaskFromAlpha(m_masks[i], m_bitmaps[i], m_width, m_height);
    m_masksOwned = true;
}

void CSprite::BuildCollisionMask(bool separate, int32_t mode, float left, float top, float right, float bottom,
                                 int32_t kind, uint32_t alphaTolerance)
{
    if (m_type != kSpriteBitmap) return;
    FreeMasks();
    // Frames that the sprite does not own are not rebuilt: the call ends here with the box and its
    // mode unchanged.
    if (!m_frames.empty() && !m_framesOwned) return;
    // The tolerance sits in the top byte, like a pixel's alpha: 0x40000000 gives 64, and pixels
    // with alpha 64 or less do not widen the box.
    const uint8_t tolerance = uint8_t(alphaTolerance >> 24);
    m_bboxMode = mode;
    if (mode == 1) {
        m_bboxLeft = m_bboxTop = 0.0f;
        m_bboxRight = float(m_width - 1);
        m_bboxBottom = float(m_height - 1);
    } else if (mode == 2) {
        m_bboxLeft = std::clamp(left, 0.0f, float(std::max(m_width - 1, 0)));
        m_bboxRight = std::clamp(right, 0.0f, float(std::max(m_width - 1, 0)));
        m_bboxTop = std::clamp(top, 0.0f, float(std::max(m_height - 1, 0)));
        m_bboxBottom = std::clamp(bottom, 0.0f, float(std::max(m_height - 1, 0)));
    } else if (mode == 0) {
        float l = kFloatMax, t = kFloatMax, r = -kFloatMax, b = -kFloatMax;
        for (size_t i = 0; i < m_bitmaps.size(); i++) {
            const CBitmap32* bitmap = m_bitmaps[i];
            if (!bitmap->IsValid()) continue;
            for (int32_t y = 0; y < bitmap->GetHeight(); y++) {
                for (int32_t x = 0; x < bitmap->GetWidth(); x++) {
                    if (Alpha(bitmap->GetData()[size_t(y) * size_t(bitmap->GetWidth()) + size_t(x)]) <= tolerance)
                        continue;
                    l = std::min(l, float(x));
                    t = std::min(t, float(y));
                    r = std::max(r, float(x));
                    b = std::max(b, float(y));
                }
            }
            if (m_framesOwned && i < m_frames.size() && m_frames[i] != nullptr) TrimEntry(m_frames[i], bitmap);
        }
        // The left edge is still above the right one when no pixel passed, and the box then
        // becomes zeros.
        if (l > r) l = t = r = b = 0.0f;
        m_bboxLeft = l;
        m_bboxTop = t;
        m_bboxRight = r;
        m_bboxBottom = b;
    }
    // Kind 1 needs no bits, as the box alone describes it. The box has to be settled before this
    // point because the shapes below are fitted to it.
    if (kind == 1) return;
    const size_t bytes = size_t(std::max(m_height, 0)) * size_t(RowBytes(std::max(m_width, 0)));
    m_masks.assign(size_t(std::max(m_numFrames, 0)), std::vector<uint8_t>(bytes, 0));
    for (size_t i = 0; i < m_masks.size(); i++) {
        std::vector<uint8_t>& mask = m_masks[i];
        if (kind == 0)
            MaskFromAlpha(mask, i < m_bitmaps.size() ? m_bitmaps[i] : nullptr, m_width, m_height);
        else if (kind == 2 || kind == 3)
            MaskFromShape(mask, kind, m_bboxLeft, m_bboxTop, m_bboxRight, m_bboxBottom, m_width, m_height);
        if (!separate && i > 0) {
            for (size_t k = 0; k < bytes; k++)
                mask[k] |= m_masks[0][k];
        }
    }
    m_masksOwned = true;
}

void CSprite::RecalcBoundingBox()
{
    // The radius is refreshed before the early returns, so it is updated even when the box is
    // kept.
    ComputeRadius();
    if (m_bboxMode == 2) return;
    if (!m_transparent || m_bboxMode == 1) {
        m_bboxLeft = m_bboxTop = 0.0f;
        m_bboxRight = float(m_width - 1);
        m_bboxBottom = float(m_height - 1);
        return;
    }
    if (m_numFrames == 0) {
        m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0.0f;
        return;
    }
    if (m_type == kSpriteVector && m_vector != nullptr) {
        const VectorTimeline& t = m_vector->timeline;
        m_bboxLeft = t.left;
        m_bboxTop = t.top;
        m_bboxRight = t.right;
        m_bboxBottom = t.bottom;
        return;
    }
    // Frames that live only on texture pages would be read back first by the module of
    // sprites made at run time. Until that exists, only bitmap frames give an automatic box.
    if (m_bboxMode != 0 || m_bitmaps.empty()) return;
    // The search starts from reversed corners inside the frame, so the first bitmap's bounds can
    // move all four edges.
    float l = float(m_width - 1), t = float(m_height - 1), r = 0.0f, b = 0.0f;
    for (const CBitmap32* bitmap : m_bitmaps) {
        float* bounds = bitmap->GetOpaqueBounds();
        l = std::min(l, bounds[0]);
        t = std::min(t, bounds[1]);
        r = std::max(r, bounds[2]);
        b = std::max(b, bounds[3]);
        // GetOpaqueBounds hands over an allocated array of left, top, right and bottom, which is
        // released here for each bitmap.
        MemoryManager::Free(bounds);
    }
    m_bboxLeft = l;
    m_bboxTop = t;
    m_bboxRight = r;
    m_bboxBottom = b;
}

void CSprite::SetBoundingBoxMode(int32_t mode)
{
    if (mode < 0 || mode > 2 || mode == m_bboxMode) return;
    m_bboxMode = mode;
    // Changing to mode 2 keeps the current box numbers until SetBoundingBox replaces them.
    RecalcBoundingBox();
}

void CSprite::SetBoundingBox(float left, float top, float right, float bottom)
{
    // Values are accepted just in mode 2, so that mode has to be set first.
    if (m_bboxMode != 2) return;
    m_bboxLeft = left;
    m_bboxTop = top;
    m_bboxRight = right;
    m_bboxBottom = bottom;
}

void CSprite::ComputeBoundingBox(SBoundingBox* out, float xScale, float yScale) const
{
    const float e = g_Options.collisionCompatibility ? 1.0f : 0.0f;
    const float ax = std::fabs(xScale), ay = std::fabs(yScale);
    // The stored right and bottom are the last pixels included, so 1 is added before scaling. A
    // box from 4 to 11 with origin 4 and scale 2 runs from 0 to (12 - 4) * 2 = 16.
    float l = m_bboxLeft, t = m_bboxTop, r = m_bboxRight + 1.0f, b = m_bboxBottom + 1.0f;
    if (!NineSliceEnabled()) {
        l = (l - float(m_xOrigin)) * ax;
        r = (r - float(m_xOrigin)) * ax;
        t = (t - float(m_yOrigin)) * ay;
        b = (b - float(m_yOrigin)) * ay;
    } else {
        const float w = float(m_width), h = float(m_height);
        const float scaledW = w * ax, scaledH = h * ay;
        const CNineSliceData& n = *m_nineSlice;
        // Edges are mapped through the slices at the absolute scale, then capped to the scaled
        // size, and the scaled origin is subtracted afterwards.
        l = std::min(NineSliceMap(l, w, float(n.m_left), float(n.m_right), scaledW), scaledW);
        r = std::min(NineSliceMap(r, w, float(n.m_left), float(n.m_right), scaledW), scaledW);
        t = std::min(NineSliceMap(t, h, float(n.m_top), float(n.m_bottom), scaledH), scaledH);
        b = std::min(NineSliceMap(b, h, float(n.m_top), float(n.m_bottom), scaledH), scaledH);
        l -= float(m_xOrigin) * ax;
        r -= float(m_xOrigin) * ax;
        t -= float(m_yOrigin) * ay;
        b -= float(m_yOrigin) * ay;
    }
    if (xScale < 0.0f) {
        l = -l;
        r = -r;
    }
    if (yScale < 0.0f) {
        t = -t;
        b = -b;
    }
    // Mirroring reverses the edges: at scale -2 the box from 0 to 16 becomes 0 and -16, swapped
    // here to -16 and 0. The compatibility pixel comes off after the swap, so it is taken from the
    // final right and bottom.
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    *out = SBoundingBox{l, t, r - e, b - e};
}
