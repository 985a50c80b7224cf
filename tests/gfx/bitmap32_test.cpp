// CBitmap32: fills, rectangles, conversion from bitmap blocks with background removal,
// opaque bounds, stretching, alpha masks and gradients.
#include "gfx/bitmap32.h"

#include "gfx/tbitmap.h"
#include "platform/memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<uint32_t> Pixels(const CBitmap32& b)
{
    return std::vector<uint32_t>(b.GetData(), b.GetData() + size_t(b.GetWidth()) * b.GetHeight());
}

// A 32-bit block bitmap of the given words (alpha in the top byte).
std::unique_ptr<TBitmap> Block(int width, int height, const std::vector<uint32_t>& words)
{
    auto b = std::make_unique<TBitmap>();
    b->SetFormat(7);
    b->SetWidth(uint32_t(width));
    b->SetHeight(height);
    std::memcpy(b->Lock(0, nullptr, nullptr), words.data(), words.size() * 4);
    return b;
}

TEST(CBitmap32, FillsPutRedInTheThirdByte)
{
    CBitmap32 b(0, -5, 0x0000FF);
    EXPECT_TRUE(b.IsValid());
    EXPECT_EQ(b.GetWidth(), 1);
    EXPECT_EQ(b.GetHeight(), 1);
    EXPECT_EQ(b.GetData()[0], 0xFFFF0000u);
}

TEST(CBitmap32, RectangleCopiesStayInsideTheSource)
{
    CBitmap32 source(4, 3, 0x00FF00);
    source.GetData()[1 * 4 + 3] = 0xFF123456u;
    const CBitmap32 edge(source, 3, 1, 1, 2);
    ASSERT_TRUE(edge.IsValid());
    EXPECT_EQ(edge.GetData()[0], 0xFF123456u);
    EXPECT_FALSE(CBitmap32(source, 3, 1, 2, 2).IsValid());
    EXPECT_FALSE(CBitmap32(source, -1, 0, 2, 2).IsValid());
    EXPECT_FALSE(CBitmap32(source, 0, 2, 1, 2).IsValid());
    const CBitmap32 copy(edge);
    EXPECT_EQ(Pixels(copy), Pixels(edge));
}

TEST(CBitmap32, BlocksConvertWithTheirColourBytesAndOpaqueAlpha)
{
    TBitmap rgb;
    rgb.SetFormat(6);
    rgb.SetWidth(2);
    rgb.SetHeight(1);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(rgb.Lock(0, nullptr, nullptr), bytes, 6);
    const CBitmap32 b(&rgb, false, false, false);
    EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{0xFF030201u, 0xFF060504u}));
    auto block = Block(1, 1, {0x40302010u});
    EXPECT_EQ(Pixels(CBitmap32(block.get(), false, false, false)), std::vector<uint32_t>{0xFF302010u});
    EXPECT_EQ(Pixels(CBitmap32(block.get(), false, false, true)), std::vector<uint32_t>{0x40302010u});
    EXPECT_FALSE(CBitmap32(&rgb, false, false, true).IsValid()); // exact takes 32-bit only
    EXPECT_FALSE(CBitmap32(nullptr, false, false, false).IsValid());
    std::unique_ptr<TBitmap> back(b.CreateTBitmap());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetFormat(), 7);
    EXPECT_EQ(std::memcmp(back->Pixels(), b.GetData(), 8), 0);
}

TEST(CBitmap32, BackgroundRemovalKeysBleedsAndSmooths)
{
    const uint32_t key = 0xFF0000AAu, s = 0xFF00BB00u;
    // Rows: (0x50 alpha, 0x10 alpha, opaque) / (key, s, opaque); the key is bottom-left.
    auto block = Block(3, 2, {0x50111111u, 0x10222222u, 0xFF333333u, key, s, 0xFF444444u});
    const CBitmap32 b(block.get(), true, true, true);
    const std::vector<uint32_t> p = Pixels(b);
    EXPECT_EQ(p[3], 0x0000BB00u); // keyed out, then given its right neighbour's colour
    EXPECT_EQ(p[0], 0x30111111u); // lowered by 0x20 next to the transparent pixel
    EXPECT_EQ(p[1], 0x10222222u); // below 0x20: left alone
    EXPECT_EQ(p[4], 0xDF00BB00u);
    EXPECT_EQ(p[2], 0xFF333333u); // not a neighbour
    // Everything in the key colour: all transparent, nothing to bleed from.
    auto plain = Block(2, 2, {key, key, key, key});
    EXPECT_EQ(Pixels(CBitmap32(plain.get(), true, false, true)), std::vector<uint32_t>(4, 0x000000AAu));
}

TEST(CBitmap32, OpaqueBounds)
{
    CBitmap32 b(8, 4, 0);
    for (int i = 0; i < 32; i++)
        b.GetData()[i] = 0;
    float* bounds = b.GetOpaqueBounds();
    EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{7, 3, 0, 0}));
    MemoryManager::Free(bounds);
    b.GetData()[1 * 8 + 2] = 0x01000000u;
    b.GetData()[2 * 8 + 5] = 0xFF000000u;
    bounds = b.GetOpaqueBounds();
    EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{2, 1, 5, 2}));
    MemoryManager::Free(bounds);
    const CBitmap32 invalid(CBitmap32(1, 1, 0), 5, 5, 1, 1);
    bounds = invalid.GetOpaqueBounds();
    EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{0, 0, 0, 0}));
    MemoryManager::Free(bounds);
}

TEST(CBitmap32, StretchAndAlphaMask)
{
    CBitmap32 b(2, 1, 0);
    b.GetData()[0] = 0xFF0000AAu;
    b.GetData()[1] = 0xFF0000BBu;
    b.Stretch(4, 1);
    EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{0xFF0000AAu, 0xFF0000AAu, 0xFF0000BBu, 0xFF0000BBu}));
    b.Stretch(0, 5); // no size below 1
    EXPECT_EQ(b.GetWidth(), 4);
    CBitmap32 mask(2, 1, 0);
    mask.GetData()[0] = 0xFF306090u; // grey (0x90 + 0x60 + 0x30) / 3 = 0x60
    mask.GetData()[1] = 0xFFFFFFFFu;
    b.SetAlphaFromBitmap(&mask);
    EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{0x600000AAu, 0xFF0000AAu, 0xFF0000BBu, 0xFF0000BBu}));
}

TEST(CBitmap32, GradientsMixTheTwoColours)
{
    const CBitmap32 across(4, 1, 0x000000, 0x0000FF, 0); // red rises as x / 4
    EXPECT_EQ(Pixels(across), (std::vector<uint32_t>{0xFF000000u, 0xFF400000u, 0xFF800000u, 0xFFBF0000u}));
    const CBitmap32 down(1, 2, 0x00FF00, 0x000000, 1);
    EXPECT_EQ(Pixels(down), (std::vector<uint32_t>{0xFF00FF00u, 0xFF008000u}));
    const CBitmap32 rings(5, 5, 0x000000, 0xFF0000, 3);
    EXPECT_EQ(rings.GetData()[0], 0xFF000000u);         // corner: background
    EXPECT_EQ(rings.GetData()[2 * 5 + 2], 0xFF000080u); // centre: k = 1 of 2, half way to blue
    EXPECT_EQ(Pixels(CBitmap32(2, 1, 0xFFFFFF, 0xFFFFFF, 9)), std::vector<uint32_t>(2, 0xFF000000u));
}

} // namespace
