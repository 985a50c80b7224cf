// The precise tests of a sprite: sprite against sprite (default and legacy), rectangle,
// ellipse, segment and point, through their sample grids, rotation and scales, and
// placements from game code that are far out of range.
#include "draw/sprite.h"

#include "room/instance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

// A sprite of one frame with its mask given as the solid pixels (all solid when `full`).
class CMaskedSprite
{
  public:
    CMaskedSprite(int32_t width, int32_t height, bool full, std::vector<std::pair<int, int>> solid = {})
        : m_bytes(size_t(height) * size_t((width + 7) / 8), full ? 0xFF : 0x00)
    {
        for (auto [x, y] : solid)
            m_bytes[size_t(y) * size_t((width + 7) / 8) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        m_sprite.m_width = width;
        m_sprite.m_height = height;
        m_sprite.m_bboxRight = float(width - 1);
        m_sprite.m_bboxBottom = float(height - 1);
        m_sprite.m_numFrames = 1;
        m_sprite.m_storedMasks = m_bytes.data();
        m_sprite.m_storedMaskCount = 1;
    }
    ~CMaskedSprite() { m_sprite.m_storedMasks = nullptr; }
    const CSprite& operator*() const { return m_sprite; }
    const CSprite* operator->() const { return &m_sprite; }

  private:
    std::vector<uint8_t> m_bytes;
    CSprite m_sprite;
};

// The box an unrotated placement of a w x h sprite with its origin at (0, 0) gets.
SBoundingBox BoxAt(float x, float y, float w, float h, float xScale = 1, float yScale = 1)
{
    return {x, y, x + w * xScale, y + h * yScale};
}

TEST(SpriteCollision, SpritesMeetOnlyWhereAPixelCentreIsSolidInBoth)
{
    const CMaskedSprite a(16, 16, true), b(16, 16, true);
    struct SCase
    {
        float bx;
        bool hit;
    };
    // At 15.6 the default test samples x = 15.5, which is -0.1 in B's frame; the legacy one
    // samples x = 15, which rounds B's position to 16 and gives B's pixel -1.
    const SCase cases[] = {{15.6f, false}, {15.4f, true}, {10.0f, true}, {16.0f, false}};
    for (const SCase& c : cases) {
        const SBoundingBox boxA = BoxAt(0, 0, 16, 16), boxB = BoxAt(c.bx, 0, 16, 16);
        const SSpritePlacement pa{0, &boxA, 0, 0, 1, 1, 0}, pb{0, &boxB, c.bx, 0, 1, 1, 0};
        EXPECT_EQ(a->CollideSprite(pa, &*b, pb), c.hit) << c.bx;
        EXPECT_EQ(a->CollideSpriteCompat(pa, &*b, pb), c.hit) << "legacy " << c.bx;
    }
}

TEST(SpriteCollision, MasksDecideWithinTheOverlap)
{
    // A has its bottom-right pixel, B its top-left: they meet only when those coincide.
    const CMaskedSprite a(4, 4, false, {{3, 3}}), b(4, 4, false, {{0, 0}});
    for (auto [bx, hit] : std::vector<std::pair<float, bool>>{{3, true}, {2, false}}) {
        const SBoundingBox boxA = BoxAt(0, 0, 4, 4), boxB = BoxAt(bx, bx, 4, 4);
        const SSpritePlacement pa{0, &boxA, 0, 0, 1, 1, 0}, pb{0, &boxB, bx, bx, 1, 1, 0};
        EXPECT_EQ(a->CollideSprite(pa, &*b, pb), hit) << bx;
        EXPECT_EQ(a->CollideSpriteCompat(pa, &*b, pb), hit) << "legacy " << bx;
        EXPECT_EQ(b->CollideSprite(pb, &*a, pa), hit) << "swapped " << bx;
    }
}

TEST(SpriteCollision, AScaleOfZeroNeverCollides)
{
    const CMaskedSprite a(16, 16, true), b(16, 16, true);
    const SBoundingBox box = BoxAt(0, 0, 16, 16);
    for (auto [xs, ys] : std::vector<std::pair<float, float>>{{0, 1}, {1, 0}}) {
        const SSpritePlacement pa{0, &box, 0, 0, xs, ys, 0}, pb{0, &box, 0, 0, 1, 1, 0};
        EXPECT_FALSE(a->CollideSprite(pa, &*b, pb));
        EXPECT_FALSE(a->CollideSpriteCompat(pa, &*b, pb));
        EXPECT_FALSE(b->CollideSprite(pb, &*a, pa));
    }
}

TEST(SpriteCollision, TurnedAndMirroredSpritesMapSamplesBackIntoTheFrame)
{
    // An 8 x 2 bar with its origin at its left end, turned 90 degrees: it points up.
    const CMaskedSprite bar(8, 2, true);
    const CMaskedSprite dot(1, 1, true);
    struct SCase
    {
        float angle, xScale;
        float dotX, dotY;
        bool hit;
    };
    const SCase cases[] = {
        {90, 1, 0, -5, true},   {90, 1, 5, 0, false}, {0, 1, 5, 0, true},
        {0, -1, -5, 0, true},   {0, -1, 5, 0, false}, {180, 1, -5, -1, true},
    };
    for (const SCase& c : cases) {
        const SBoundingBox wide{-20, -20, 20, 20};
        const SBoundingBox boxDot = BoxAt(c.dotX, c.dotY, 1, 1);
        const SSpritePlacement pb{0, &wide, 0, 0, c.xScale, 1, c.angle}, pd{0, &boxDot, c.dotX, c.dotY, 1, 1, 0};
        EXPECT_EQ(bar->CollideSprite(pb, &*dot, pd), c.hit) << c.angle << " " << c.xScale << " " << c.dotX;
        EXPECT_EQ(bar->CollidePoint(0, 0, 0, c.xScale, 1, c.angle, int32_t(c.dotX), int32_t(c.dotY)), c.hit)
            << "point " << c.angle << " " << c.xScale << " " << c.dotX;
    }
}

TEST(SpriteCollision, ShapesAgainstAMaskWithOneSolidPixel)
{
    // A 32 x 16 frame at (0, 0) whose only solid pixel is (12, 5).
    const CMaskedSprite s(32, 16, false, {{12, 5}});
    const SBoundingBox box = BoxAt(0, 0, 32, 16);
    const SSpritePlacement at{0, &box, 0, 0, 1, 1, 0};
    EXPECT_TRUE(s->CollideRectangle(at, 10, 4, 14, 6));
    EXPECT_FALSE(s->CollideRectangle(at, 13, 0, 20, 16));
    EXPECT_TRUE(s->CollideRectangleCompat(0, box, 0, 0, 1, 1, 0, 12, 5, 12, 5));
    EXPECT_FALSE(s->CollideRectangleCompat(0, box, 0, 0, 1, 1, 0, 11, 0, 11, 15));
    EXPECT_TRUE(s->CollideEllipse(0, box, 0, 0, 1, 1, 0, 8, 2, 16, 8));
    EXPECT_FALSE(s->CollideEllipse(0, box, 0, 0, 1, 1, 0, 0, 0, 12, 5)) << "the pixel is the ellipse's corner";
    // Horizontal and vertical segments are tested as the one-pixel rectangle they run along,
    // either way round.
    EXPECT_TRUE(s->CollideLine(0, box, 0, 0, 1, 1, 0, 20, 5, 10, 5));
    EXPECT_TRUE(s->CollideLine(0, box, 0, 0, 1, 1, 0, 10, 5, 20, 5));
    EXPECT_FALSE(s->CollideLine(0, box, 0, 0, 1, 1, 0, 20, 6, 10, 6));
    EXPECT_FALSE(s->CollideLine(0, box, 0, 0, 1, 1, 0, 13, 5, 20, 5));
    EXPECT_TRUE(s->CollideLine(0, box, 0, 0, 1, 1, 0, 12, 0, 12, 15));
    EXPECT_FALSE(s->CollideLine(0, box, 0, 0, 1, 1, 0, 11, 0, 11, 15));
    EXPECT_TRUE(s->CollideLine(0, box, 0, 0, 1, 1, 0, 10, 3, 14, 7)) << "diagonal through the pixel";
    EXPECT_FALSE(s->CollideLine(0, box, 0, 0, 1, 1, 0, 10, 4, 14, 8)) << "a row lower";
    EXPECT_TRUE(s->CollideLine(0, box, 0, 0, 1, 1, 0, 11, 1, 13, 9)) << "steep, walked by rows";
}

TEST(SpriteCollision, AFrameWithoutAMaskIsSolidForTheShapeTests)
{
    CSprite s;
    s.m_width = s.m_height = 4;
    s.m_numFrames = 1;
    const SBoundingBox box = BoxAt(0, 0, 4, 4);
    const SSpritePlacement at{0, &box, 0, 0, 1, 1, 0};
    EXPECT_TRUE(s.CollideRectangle(at, 1, 1, 2, 2));
    EXPECT_TRUE(s.CollideEllipse(0, box, 0, 0, 1, 1, 0, 1, 1, 3, 3));
    EXPECT_TRUE(s.CollideLine(0, box, 0, 0, 1, 1, 0, 0, 0, 3, 2));
    EXPECT_TRUE(s.CollidePoint(0, 0, 0, 1, 1, 0, 3, 3));
    EXPECT_FALSE(s.CollidePoint(0, 0, 0, 1, 1, 0, 4, 3)) << "u = width is outside";
}

TEST(SpriteCollision, PlacementsFarOutOfRangeFindNothingAndEnd)
{
    const CMaskedSprite s(16, 16, true);
    const SBoundingBox box = BoxAt(0, 0, 16, 16);
    const float far = 3.0e38f;
    const SBoundingBox farBox{far, far, far + 1, far + 1};
    const SSpritePlacement at{0, &box, 0, 0, 1, 1, 0}, away{0, &farBox, far, far, 1, 1, 0};
    EXPECT_FALSE(s->CollideSprite(at, &*s, away));
    EXPECT_FALSE(s->CollideSpriteCompat(at, &*s, away));
    EXPECT_FALSE(s->CollidePoint(0, INT32_MAX, INT32_MIN, 1, 1, 0, 0, 0));
    EXPECT_FALSE(s->CollidePoint(0, 0, 0, FLT_MIN, 1, 0, 5, 5)) << "a tiny scale maps beyond the frame";
    // A 20-pixel overlap 2^25 pixels away, where a float counter could no longer step.
    const float high = 33554432.0f;
    const SBoundingBox highBox{high, 0, high + 20, 16};
    const SSpritePlacement shifted{0, &highBox, high, 0, 1, 1, 0};
    EXPECT_TRUE(s->CollideSprite(shifted, &*s, shifted));
}

} // namespace
