// sprite_collision.cpp: the precise collision tests of a sprite: once an instance's box is
// known to meet another box or a shape, they walk a grid of samples in room space over the
// overlap, map each sample back into the frame through the instance's position, scales and
// angle, and look the pixel up in the frame's mask. The first solid sample answers true.
// Positions, scales and shapes come from game code, so every float-to-integer conversion
// here saturates, grids are walked with integer counters (a float counter stalls beyond
// 2^24), and a pixel is looked up only once it is known to lie inside the frame.
#include "draw/sprite.h"

#include "room/instance.h"
#include "value/math_builtins.h"
#include "value/real_to_integer.h"
#include "vm/profiler.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kNoRotation = 0.0001f; // the legacy, ellipse, line and point tests' own bound

int32_t Trunc(float v)
{
    return Real_ToInt32Saturated(double(v));
}

int32_t Floor(float v)
{
    return Real_ToInt32Saturated(std::floor(double(v)));
}

// The sample grid's floor and ceiling, formed as trunc(v + 32768) - 32768 and
// 32768 - trunc(32768 - v).
int64_t GridFloor(float v)
{
    return int64_t(Trunc(v + 32768.0f)) - 32768;
}

int64_t GridCeil(float v)
{
    return 32768 - int64_t(Trunc(32768.0f - v));
}

bool Rotated(float angle)
{
    return double(angle) > g_MathEpsilon || double(angle) < -g_MathEpsilon;
}

// sin and cos of -angle: what turns a room offset back into the frame.
struct SRotation
{
    explicit SRotation(float angle) : s(std::sin(-angle * kPi / 180.0f)), c(std::cos(-angle * kPi / 180.0f))
    {
    }
    float U(float dx, float dy) const { return dy * s + dx * c; }
    float V(float dx, float dy) const { return dy * c - dx * s; }
    float s, c;
};

// A frame's mask with the frame size: Solid is the mask test (inside the frame, and the
// bit set when there is a mask).
struct SFrameMask
{
    SFrameMask(const CSprite& sprite, int32_t frame)
        : sprite(sprite), bits(sprite.GetMaskData(frame)), width(sprite.m_width), height(sprite.m_height)
    {
    }
    bool Solid(int32_t px, int32_t py) const
    {
        if (uint32_t(px) >= uint32_t(width) || uint32_t(py) >= uint32_t(height)) return false;
        return sprite.MaskPixelSet(px, py, bits);
    }
    const CSprite& sprite;
    const uint8_t* bits;
    int32_t width, height;
};

// One side of a default test: how a sample maps into the frame, and the range of frame
// coordinates it must fall in.
struct SSideMapping
{
    SSideMapping(const CSprite& sprite, const SSpritePlacement& p, bool limitToFrame)
        : mask(sprite, p.frame), x(p.x), y(p.y), invX(1.0f / p.xScale), invY(1.0f / p.yScale),
          xOffset(float(sprite.m_xOrigin)), yOffset(float(sprite.m_yOrigin)), rotated(Rotated(p.angle)),
          rotation(p.angle), left(sprite.m_bboxLeft), top(sprite.m_bboxTop), right(sprite.m_bboxRight + 1.0f),
          bottom(sprite.m_bboxBottom + 1.0f)
    {
        if (!limitToFrame) return;
        left = std::max(left, 0.0f);
        top = std::max(top, 0.0f);
        right = std::min(right, float(sprite.m_width));
        bottom = std::min(bottom, float(sprite.m_height));
    }
    float ColumnU(float sx) const { return (sx - x) * invX + xOffset; }
    float RowV(float sy) const { return (sy - y) * invY + yOffset; }
    bool InU(float u) const { return u >= left && u < right; }
    bool InV(float v) const { return v >= top && v < bottom; }
    // The sample at row sy, given the column's u for an unrotated side: inside the ranges
    // and, with a mask, solid.
    bool Accepts(float sx, float sy, float columnU) const
    {
        float u = columnU, v;
        if (rotated) {
            const float dx = sx - x, dy = sy - y;
            u = rotation.U(dx, dy) * invX + xOffset;
            v = rotation.V(dx, dy) * invY + yOffset;
            if (!InU(u)) return false;
        } else {
            v = RowV(sy);
        }
        if (!InV(v)) return false;
        return mask.bits == nullptr || mask.Solid(Trunc(u), Trunc(v));
    }

    SFrameMask mask;
    float x, y, invX, invY, xOffset, yOffset;
    bool rotated;
    SRotation rotation;
    float left, top, right, bottom;
};

// The column counters of a default grid over [left, right) x [top, bottom): samples at the
// pixel centres from the floor of the low edge, while below the ceiling of the high edge.
struct SGrid
{
    SGrid(float left, float top, float right, float bottom)
        : x0(GridFloor(left)), x1(GridCeil(right)), y0(GridFloor(top)), y1(GridCeil(bottom))
    {
    }
    int64_t x0, x1, y0, y1;
};

float Centre(int64_t i)
{
    return float(i) + 0.5f;
}

// The frame pixel of a sample in the legacy tests that place a frame at an integer position
// shifted by half a pixel: scaled or turned, the floor of the turned-back offset.
void LegacyPixel(float dx, float dy, const SRotation& r, float invX, float invY, float xOffset, float yOffset,
                 int32_t* px, int32_t* py)
{
    *px = Floor(r.U(dx, dy) * invX + xOffset);
    *py = Floor(r.V(dx, dy) * invY + yOffset);
}

// A frame at an integer position as the legacy rectangle, ellipse and line tests take it:
// the sample's offset from the position shifted by half a pixel, and the frame pixel under
// a sample once scaled or turned.
struct SLegacyPlacement
{
    SLegacyPlacement(const CSprite& sprite, int32_t x, int32_t y, float xScale, float yScale, float angle)
        : xs(float(x) - 0.5f), ys(float(y) - 0.5f), r(angle), invX(1.0f / xScale), invY(1.0f / yScale),
          xOffset(float(sprite.m_xOrigin)), yOffset(float(sprite.m_yOrigin)),
          plain(xScale == 1.0f && yScale == 1.0f && std::fabs(angle) < kNoRotation)
    {
    }
    void Pixel(float sx, float sy, int32_t* px, int32_t* py) const
    {
        LegacyPixel(sx - xs, sy - ys, r, invX, invY, xOffset, yOffset, px, py);
    }

    float xs, ys;
    SRotation r;
    float invX, invY, xOffset, yOffset;
    bool plain;
};

// Whether `sample` holds for any integer sample of the overlap of the box and the rectangle,
// edges included, x outer.
template <class TSample>
bool AnyGridSample(const SBoundingBox& box, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   TSample sample)
{
    const int64_t x0 = Trunc(std::max(box.left, float(left))), x1 = Trunc(std::min(box.right, float(right)));
    const int64_t y0 = Trunc(std::max(box.top, float(top))), y1 = Trunc(std::min(box.bottom, float(bottom)));
    for (int64_t i = x0; i <= x1; i++)
        for (int64_t j = y0; j <= y1; j++)
            if (sample(i, j)) return true;
    return false;
}

} // namespace

bool CSprite::CollideSprite(const SSpritePlacement& a, const CSprite* other, const SSpritePlacement& b) const
{
    CProfilerStage stage(kProfileSectionPreciseCollision);
    if (other == nullptr || a.xScale == 0.0f || a.yScale == 0.0f || b.xScale == 0.0f || b.yScale == 0.0f)
        return false;
    const SGrid grid(std::max(a.box->left, b.box->left), std::max(a.box->top, b.box->top),
                     std::min(a.box->right, b.box->right), std::min(a.box->bottom, b.box->bottom));
    const SSideMapping sa(*this, a, m_useMask), sb(*other, b, other->m_useMask);
    const bool anyRotated = sa.rotated || sb.rotated;
    float ua = sa.ColumnU(Centre(grid.x0)), ub = sb.ColumnU(Centre(grid.x0));
    for (int64_t i = grid.x0; i < grid.x1; i++, ua += sa.invX, ub += sb.invX) {
        const float x = Centre(i);
        if ((!sa.rotated && !sa.InU(ua)) || (!sb.rotated && !sb.InU(ub))) continue;
        for (int64_t j = grid.y0; j < grid.y1; j++) {
            const float y = Centre(j);
            if (anyRotated) {
                if (sa.Accepts(x, y, ua) && sb.Accepts(x, y, ub)) return true;
                continue;
            }
            // Unrotated, a side without a mask passes without its rows being checked.
            if (sa.mask.bits != nullptr) {
                const float va = sa.RowV(y);
                if (!sa.InV(va) || !sa.mask.Solid(Trunc(ua), Trunc(va))) continue;
            }
            if (sb.mask.bits == nullptr) return true;
            const float vb = sb.RowV(y);
            if (sb.InV(vb) && sb.mask.Solid(Trunc(ub), Trunc(vb))) return true;
        }
    }
    return false;
}

bool CSprite::CollideSpriteCompat(const SSpritePlacement& a, const CSprite* other,
                                  const SSpritePlacement& b) const
{
    CProfilerStage stage(kProfileSectionPreciseCollision);
    if (other == nullptr || m_numFrames == 0 || other->m_numFrames == 0) return false;
    if (a.xScale == 0.0f || a.yScale == 0.0f || b.xScale == 0.0f || b.yScale == 0.0f) return false;
    const SFrameMask ma(*this, a.frame), mb(*other, b.frame);
    const int64_t x0 = Trunc(std::max(a.box->left, b.box->left)),
                  x1 = Trunc(std::min(a.box->right, b.box->right));
    const int64_t y0 = Trunc(std::max(a.box->top, b.box->top)),
                  y1 = Trunc(std::min(a.box->bottom, b.box->bottom));
    const double eps = g_MathEpsilon;
    auto unit = [eps](float s) { return std::fabs(double(s) - 1.0) <= eps; };
    auto level = [eps](float angle) { return std::fabs(double(angle)) <= eps; };
    if (unit(a.xScale) && unit(a.yScale) && unit(b.xScale) && unit(b.yScale) && level(a.angle) &&
        level(b.angle)) {
        const int64_t ax = int64_t(m_xOrigin) - Real_RoundToInt32Saturated(a.x);
        const int64_t ay = int64_t(m_yOrigin) - Real_RoundToInt32Saturated(a.y);
        const int64_t bx = int64_t(other->m_xOrigin) - Real_RoundToInt32Saturated(b.x);
        const int64_t by = int64_t(other->m_yOrigin) - Real_RoundToInt32Saturated(b.y);
        auto pixel = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        for (int64_t x = x0; x <= x1; x++)
            for (int64_t y = y0; y <= y1; y++)
                if (ma.Solid(pixel(x + ax), pixel(y + ay)) && mb.Solid(pixel(x + bx), pixel(y + by)))
                    return true;
        return false;
    }
    const bool rotated = !level(a.angle) || !level(b.angle);
    const SRotation ra(a.angle), rb(b.angle);
    // One side's pixel for sample (x, y); false when a turned sample falls outside the frame.
    auto side = [rotated](const CSprite& s, const SSpritePlacement& p, const SRotation& r, float x, float y,
                          int32_t* px, int32_t* py) {
        const float dx = (p.xScale < 0.0f ? x - 1.0f : x) - p.x;
        const float dy = (p.yScale < 0.0f ? y - 1.0f : y) - p.y;
        const float invX = 1.0f / p.xScale, invY = 1.0f / p.yScale;
        if (!rotated) {
            *px = Trunc(dx * invX + float(s.m_xOrigin));
            *py = Trunc(dy * invY + float(s.m_yOrigin));
            return true;
        }
        const float u = r.U(dx, dy) * invX + float(s.m_xOrigin), v = r.V(dx, dy) * invY + float(s.m_yOrigin);
        if (!(u >= 0.0f && u < float(s.m_width) && v >= 0.0f && v < float(s.m_height))) return false;
        *px = Trunc(u);
        *py = Trunc(v);
        return true;
    };
    for (int64_t x = x0; x <= x1; x++) {
        for (int64_t y = y0; y <= y1; y++) {
            int32_t pax, pay, pbx, pby;
            if (!side(*this, a, ra, float(x), float(y), &pax, &pay) || !ma.Solid(pax, pay)) continue;
            if (side(*other, b, rb, float(x), float(y), &pbx, &pby) && mb.Solid(pbx, pby)) return true;
        }
    }
    return false;
}

bool CSprite::CollideRectangle(const SSpritePlacement& a, float left, float top, float right,
                               float bottom) const
{
    const SSideMapping side(*this, a, false);
    if (side.mask.bits == nullptr) return true;
    if (m_numFrames == 0) return false;
    const SGrid grid(std::max(a.box->left, left), std::max(a.box->top, top), std::min(a.box->right, right),
                     std::min(a.box->bottom, bottom));
    float u = side.ColumnU(Centre(grid.x0));
    for (int64_t i = grid.x0; i < grid.x1; i++, u += side.invX) {
        const float x = Centre(i);
        if (x < left || x > right || (!side.rotated && !side.InU(u))) continue;
        for (int64_t j = grid.y0; j < grid.y1; j++) {
            const float y = Centre(j);
            if (y >= top && y <= bottom && side.Accepts(x, y, u)) return true;
        }
    }
    return false;
}

bool CSprite::CollideRectangleCompat(int32_t frame, const SBoundingBox& box, int32_t x, int32_t y,
                                     float xScale, float yScale, float angle, int32_t left, int32_t top,
                                     int32_t right, int32_t bottom) const
{
    const SFrameMask mask(*this, frame);
    if (mask.bits == nullptr) return true;
    if (m_numFrames == 0) return false;
    const SLegacyPlacement p(*this, x, y, xScale, yScale, angle);
    return AnyGridSample(box, left, top, right, bottom, [&](int64_t i, int64_t j) {
        int32_t px, py;
        if (p.plain) {
            px = Trunc(float(i) - p.xs + p.xOffset);
            py = Trunc(float(j) - p.ys + p.yOffset);
        } else {
            p.Pixel(float(i), float(j), &px, &py);
        }
        return mask.Solid(px, py);
    });
}

bool CSprite::CollideEllipse(int32_t frame, const SBoundingBox& box, int32_t x, int32_t y, float xScale,
                             float yScale, float angle, int32_t left, int32_t top, int32_t right,
                             int32_t bottom) const
{
    const SFrameMask mask(*this, frame);
    if (mask.bits == nullptr) return true;
    if (m_numFrames == 0) return false;
    const float cx = (float(left) + float(right)) / 2.0f, cy = (float(top) + float(bottom)) / 2.0f;
    const float rx = (float(right) - float(left)) / 2.0f, ry = (float(bottom) - float(top)) / 2.0f;
    const SLegacyPlacement p(*this, x, y, xScale, yScale, angle);
    return AnyGridSample(box, left, top, right, bottom, [&](int64_t i, int64_t j) {
        const float u = (float(i) - cx) / rx, v = (float(j) - cy) / ry;
        if (u * u + v * v > 1.0f) return false;
        int32_t px, py;
        if (p.plain) {
            px = int32_t(std::clamp<int64_t>(i + m_xOrigin - x, INT32_MIN, INT32_MAX));
            py = int32_t(std::clamp<int64_t>(j + m_yOrigin - y, INT32_MIN, INT32_MAX));
        } else {
            p.Pixel(float(i), float(j), &px, &py);
        }
        return mask.Solid(px, py);
    });
}

bool CSprite::CollideLine(int32_t frame, const SBoundingBox& box, int32_t x, int32_t y, float xScale,
                          float yScale, float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    const SFrameMask mask(*this, frame);
    if (mask.bits == nullptr) return true;
    if (m_numFrames == 0) return false;
    if (x1 == x2 || y1 == y2) {
        // The rectangle test samples pixel centres strictly inside its rectangle, so a
        // rectangle of no height (or width) would find nothing: the segment stands for the
        // one-pixel row (or column) it runs along.
        const SSpritePlacement placement{frame, &box, float(x), float(y), xScale, yScale, angle};
        const int64_t left = std::min(x1, x2), top = std::min(y1, y2);
        const int64_t right = std::max(x1, x2) + (x1 == x2 ? 1 : 0),
                      bottom = std::max(y1, y2) + (y1 == y2 ? 1 : 0);
        return CollideRectangle(placement, float(left), float(top), float(right), float(bottom));
    }
    const SLegacyPlacement p(*this, x, y, xScale, yScale, angle);
    auto hit = [&](float sx, float sy) {
        int32_t px, py;
        p.Pixel(sx, sy, &px, &py);
        return mask.Solid(px, py);
    };
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    if (std::llabs(dx) < std::llabs(dy)) {
        // By rows, from the end point with the smaller y.
        const bool firstLower = y1 < y2;
        const float lx = float(firstLower ? x1 : x2), ly = float(firstLower ? y1 : y2);
        const float ux = float(firstLower ? x2 : x1), uy = float(firstLower ? y2 : y1);
        const int64_t j0 = Trunc(std::max(box.top, ly)), j1 = Trunc(std::min(box.bottom, uy));
        for (int64_t j = j0; j <= j1; j++)
            if (hit(lx + (float(j) - ly) * (ux - lx) / (uy - ly), float(j))) return true;
        return false;
    }
    const bool firstLeft = x1 < x2;
    const float lx = float(firstLeft ? x1 : x2), ly = float(firstLeft ? y1 : y2);
    const float rx = float(firstLeft ? x2 : x1), ry = float(firstLeft ? y2 : y1);
    const int64_t i0 = Trunc(std::max(box.left, lx)), i1 = Trunc(std::min(box.right, rx));
    for (int64_t i = i0; i <= i1; i++)
        if (hit(float(i), ly + (float(i) - lx) * (ry - ly) / (rx - lx))) return true;
    return false;
}

bool CSprite::CollidePoint(int32_t frame, int32_t x, int32_t y, float xScale, float yScale, float angle,
                           int32_t px, int32_t py) const
{
    if (m_numFrames == 0) return false;
    const float dx = float(px) - (float(x) - 0.5f), dy = float(py) - (float(y) - 0.5f);
    float u = dx, v = dy;
    if (std::fabs(angle) >= kNoRotation) {
        const SRotation r(angle);
        u = r.U(dx, dy);
        v = r.V(dx, dy);
    }
    const SFrameMask mask(*this, frame);
    return mask.Solid(Floor(u * (1.0f / xScale) + float(m_xOrigin)),
                      Floor(v * (1.0f / yScale) + float(m_yOrigin)));
}
