// A sprite's collision masks and bounding box: which mask serves a frame, sprite_collision_mask
// on bitmap frames (box modes, mask kinds, shared masks, the alpha tolerance), the automatic
// box, and the box an instance gets for its scales.
#include "draw/sprite.h"

#include "gfx/bitmap32.h"
#include "gfx/texture_page_entry.h"
#include "room/instance.h"
#include "runtime/optn.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A bitmap sprite made at run time, its frames given as the opaque pixels of each.
class CMaskSprite
{
  public:
    // Each inner list is one frame, so an empty inner list still makes a frame, just a fully
    // transparent one. The bitmaps are handed to the sprite as raw pointers and this class never
    // deletes them.
    CMaskSprite(int32_t width, int32_t height, const std::vector<std::vector<std::pair<int, int>>>& frames,
                uint8_t alpha = 255)
    {
        m_sprite.m_width = width;
        m_sprite.m_height = height;
        m_sprite.m_numFrames = int32_t(frames.size());
        for (const auto& opaque : frames) {
            auto* bitmap = new CBitmap32(width, height, 0);
            // Clears the alpha of every pixel first, so that only the listed ones can be opaque
            // and the OR below stores exactly the given alpha.
            for (int i = 0; i < width * height; i++)
                bitmap->GetData()[i] &= 0x00FFFFFFu;
            for (auto [x, y] : opaque)
                bitmap->GetData()[y * width + x] |= uint32_t(alpha) << 24;
            m_sprite.m_bitmaps.push_back(bitmap);
        }
    }
    CSprite* operator->() { return &m_sprite; }
    CSprite& operator*() { return m_sprite; }

  private:
    CSprite m_sprite;
};

// Edges in the order the tests write them. For a sprite's own box they are inclusive pixel
// positions: a full 10 x 10 frame is 0, 0, 9, 9.
struct SBox
{
    float left, top, right, bottom;
};

void ExpectBox(const CSprite& s, SBox want, const char* what)
{
    EXPECT_EQ(s.m_bboxLeft, want.left) << what;
    EXPECT_EQ(s.m_bboxTop, want.top) << what;
    EXPECT_EQ(s.m_bboxRight, want.right) << what;
    EXPECT_EQ(s.m_bboxBottom, want.bottom) << what;
}

TEST(SpriteMask, BoxModesClampAManualRectangleAndScanTheFramesAutomatically)
{
    struct SCase
    {
        const char* what;
        int32_t mode;
        SBox rectangle;
        uint8_t alpha;
        SBox want;
    };
    // The opaque pixels are (2, 1) and (7, 8), which the automatic box spans exactly. The manual
    // rectangle is cut from -5 to 0 and from 20 to 9, its top and bottom being inside already.
    // Alpha 128 equals the tolerance and doesn't count: a pixel must be above it, and with none
    // left the box is all zeros.
    const SCase cases[] = {
        {"manual, clamped to the frame", 2, {-5, 3, 20, 4}, 255, {0, 3, 9, 4}},
        {"full image", 1, {2, 2, 3, 3}, 255, {0, 0, 9, 9}},
        {"automatic", 0, {}, 255, {2, 1, 7, 8}},
        {"automatic ignores alpha at the tolerance", 0, {}, 128, {0, 0, 0, 0}},
    };
    for (const SCase& c : cases) {
        CMaskSprite s(10, 10, {{{2, 1}, {7, 8}}}, c.alpha);
        // The tolerance is given in the top byte, where a pixel keeps its alpha.
        s->BuildCollisionMask(true, c.mode, c.rectangle.left, c.rectangle.top, c.rectangle.right, c.rectangle.bottom,
                              1, 128u << 24);
        ExpectBox(*s, c.want, c.what);
        EXPECT_EQ(s->m_bboxMode, c.mode) << c.what;
        EXPECT_TRUE(s->m_masks.empty()) << c.what << ": kind 1 builds no masks";
    }
}

TEST(SpriteMask, TheAlphaToleranceShapesTheBoxButNotThePreciseMask)
{
    CMaskSprite s(10, 10, {{{2, 1}, {7, 8}}}, 128);
    // Kind 0 is the precise mask. Its bits are set at alpha 128 although the box scan skips that
    // value, so (7, 8) is solid outside a box that holds just (0, 0).
    s->BuildCollisionMask(true, 0, 0, 0, 0, 0, 0, 128u << 24);
    ExpectBox(*s, {0, 0, 0, 0}, "no pixel above the tolerance");
    const uint8_t* mask = s->GetMaskData(0);
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(s->MaskPixelSet(2, 1, mask));
    EXPECT_TRUE(s->MaskPixelSet(7, 8, mask));
    EXPECT_FALSE(s->MaskPixelSet(3, 1, mask));
}

TEST(SpriteMask, EllipseAndDiamondFillTheBox)
{
    struct SCase
    {
        int32_t kind;
        int x, y;
        bool set;
    };
    // The box 0 to 9 has its centre at 4.5 and a radius of 5. The diamond, kind 3, adds the
    // distances unsquared: (4, 1) gives 0.1 + 0.7 = 0.8, inside, and (1, 1) gives 0.7 + 0.7 = 1.4,
    // outside.
    const SCase cases[] = {
        {2, 0, 0, false}, // (4.5 / 5)^2 x 2 = 1.62
        {2, 4, 0, true},  // 0.01 + 0.81 < 1
        {2, 0, 4, true},  {2, 9, 9, false}, {3, 4, 1, true}, {3, 1, 1, false}, {3, 5, 5, true},
        {7, 4, 4, false}, // an unknown kind builds an empty mask
    };
    for (const SCase& c : cases) {
        CMaskSprite s(10, 10, {{}});
        // The box is manual because the frame has no opaque pixel for an automatic one to find;
        // the set bits come from the shape alone.
        s->BuildCollisionMask(true, 2, 0, 0, 9, 9, c.kind, 0);
        const uint8_t* mask = s->GetMaskData(0);
        // Holds for the unknown kind too. An empty mask is solid nowhere, whereas a null one would
        // be solid everywhere.
        ASSERT_NE(mask, nullptr) << c.kind;
        EXPECT_EQ(s->MaskPixelSet(c.x, c.y, mask), c.set) << "kind " << c.kind << " at " << c.x << "," << c.y;
    }
}

TEST(SpriteMask, SharedMasksHoldTheFirstFrameTooAndSeparateOnesDoNot)
{
    for (bool separate : {false, true}) {
        // Frame i has its one opaque pixel at (i, 0), so each bit of a mask tells which frame it
        // came from.
        CMaskSprite s(8, 2, {{{0, 0}}, {{1, 0}}, {{2, 0}}});
        s->BuildCollisionMask(separate, 1, 0, 0, 0, 0, 0, 0);
        ASSERT_EQ(s->m_masks.size(), 3u);
        const uint8_t* mask2 = s->GetMaskData(2);
        EXPECT_TRUE(s->MaskPixelSet(2, 0, mask2)) << separate;
        // A shared mask for frame 2 holds pixels 0 and 2 but not 1: the first frame is merged in,
        // the one between is not.
        EXPECT_EQ(s->MaskPixelSet(0, 0, mask2), !separate) << separate;
        EXPECT_FALSE(s->MaskPixelSet(1, 0, mask2)) << separate;
    }
}

TEST(SpriteMask, FramesOfTheDataFileKeepTheirBoxAndStoredMasks)
{
    // A mask has one bit a pixel in whole bytes a row: 8 x 2 takes 2 bytes.
    const std::vector<uint8_t> stored(2, 0xFF);
    TexturePageEntry entry{};
    CSprite s;
    s.m_width = 8;
    s.m_height = 2;
    s.m_numFrames = 1;
    s.m_frames.push_back(&entry);
    s.m_storedMasks = stored.data();
    s.m_storedMaskCount = 1;
    s.m_bboxRight = 5;
    // Full image mode would move the right edge to 7 and kind 0 would build a mask. Neither
    // happens to a sprite whose frames are page entries.
    s.BuildCollisionMask(true, 1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(s.m_bboxRight, 5.0f);
    EXPECT_EQ(s.GetMaskData(0), stored.data());
    // Drops the pointer to the local entry, so the sprite's destructor finds no frame to deal
    // with.
    s.m_frames.clear();
}

TEST(SpriteMask, StoredMasksWrapPerFrameOrServeEveryFrame)
{
    // Four 8 x 1 masks, byte k of mask k.
    const std::vector<uint8_t> stored = {0, 1, 2, 3};
    struct SCase
    {
        bool perFrame;
        int32_t frame;
        int want;
    };
    // With four masks, frame 6 wraps to 2 and -1 to 3. Without per-frame masks, frame 3 gets mask
    // 0.
    const SCase cases[] = {{true, 6, 2}, {true, -1, 3}, {true, 1, 1}, {false, 3, 0}};
    for (const SCase& c : cases) {
        CSprite s;
        s.m_width = 8;
        s.m_height = 1;
        s.m_storedMasks = stored.data();
        s.m_storedMaskCount = 4;
        s.m_perFrameMasks = c.perFrame;
        EXPECT_EQ(s.GetMaskData(c.frame), stored.data() + c.want) << c.frame;
        s.m_storedMasks = nullptr;
    }
    CSprite none;
    EXPECT_EQ(none.GetMaskData(0), nullptr);
    // The null mask decides before the range check does, so even a point outside the sprite is
    // solid.
    EXPECT_TRUE(none.MaskPixelSet(-3, 99, nullptr)) << "no mask: solid everywhere";
}

TEST(SpriteMask, PixelsOutsideTheFrameAreNeverSolid)
{
    const std::vector<uint8_t> full(4, 0xFF); // 10 x 2: two bytes a row, padding bits set
    CSprite s;
    s.m_width = 10;
    s.m_height = 2;
    // (10, 0) and (15, 1) fall on padding bits that are set, so only the check against the width
    // keeps them from being solid. The negative positions and row 2 lie outside the mask's pixels
    // altogether.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{10, 0}, {-1, 0}, {0, 2}, {0, -1}, {15, 1}})
        EXPECT_FALSE(s.MaskPixelSet(x, y, full.data())) << x << "," << y;
    EXPECT_TRUE(s.MaskPixelSet(9, 1, full.data()));
}

TEST(SpriteMask, ModeChangesRecomputeAndManualBoxesAreKeptAsGiven)
{
    CMaskSprite s(10, 10, {{{3, 4}}, {{6, 2}}});
    // Starts from another mode, so that switching to 0 is a change and has to compute the box.
    s->m_bboxMode = 1;
    s->SetBoundingBoxMode(0);
    ExpectBox(*s, {3, 2, 6, 4}, "automatic over both frames");
    // 3 is no valid mode and is ignored: mode 0 and its box stay.
    s->SetBoundingBoxMode(3);
    EXPECT_EQ(s->m_bboxMode, 0);
    s->SetBoundingBox(-4, -4, 40, 40);
    ExpectBox(*s, {3, 2, 6, 4}, "not manual: unchanged");
    s->SetBoundingBoxMode(2);
    // Taken without clamping, unlike the manual rectangle given to BuildCollisionMask.
    s->SetBoundingBox(-4, -4, 40, 40);
    ExpectBox(*s, {-4, -4, 40, 40}, "manual: as given");
    s->SetBoundingBoxMode(1);
    ExpectBox(*s, {0, 0, 9, 9}, "full image");
}

TEST(SpriteMask, ComputeBoundingBoxScalesAboutTheOrigin)
{
    struct SCase
    {
        float xScale, yScale;
        bool legacy;
        SBox want;
    };
    // The box 0 to 31 about origin 16 reaches from -16 to 31 + 1 - 16 = 16; the compatibility
    // option leaves out the 1 and gives 15. At scale -2 the edges become 32 and -32 and are
    // swapped, so left stays below right.
    const SCase cases[] = {
        {1, 1, false, {-16, -16, 16, 16}},
        {1, 1, true, {-16, -16, 15, 15}},
        {-2, 1, false, {-32, -16, 32, 16}},
        {0.5f, -1, false, {-8, -16, 8, 16}},
    };
    CSprite s;
    s.m_width = s.m_height = 32;
    s.m_bboxRight = s.m_bboxBottom = 31;
    s.SetOffset(16, 16);
    for (const SCase& c : cases) {
        g_Options.collisionCompatibility = c.legacy;
        SBoundingBox box;
        s.ComputeBoundingBox(&box, c.xScale, c.yScale);
        EXPECT_EQ(box.left, c.want.left) << c.xScale << " " << c.legacy;
        EXPECT_EQ(box.top, c.want.top) << c.xScale << " " << c.legacy;
        EXPECT_EQ(box.right, c.want.right) << c.xScale << " " << c.legacy;
        EXPECT_EQ(box.bottom, c.want.bottom) << c.xScale << " " << c.legacy;
    }
    // The option is global, so it is put back for the tests that run after this one. The checks
    // above are EXPECTs, which let the test get here even when they fail.
    g_Options.collisionCompatibility = false;
}

} // namespace
