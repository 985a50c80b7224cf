// GIF decoding: the first frame on a canvas of the logical screen's size, its transparent
// index, and frames or indices that do not fit.
#include "gfx/image_gif.h"

#include "../platform/capture_console.h"
#include "gamewriter/image_writer.h"
#include "platform/memory_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Pixel = std::array<uint8_t, 4>;
const std::vector<std::array<uint8_t, 3>> kPalette = {{10, 20, 30}, {200, 100, 50}, {1, 2, 3}};

// ReadGIF hands back a block of four bytes per pixel that the caller owns, so the pixels are
// copied out before MemoryManager::Free. A null result gives an empty vector, which cannot equal
// the expected pixels of a case.
std::vector<Pixel> Decode(const std::vector<uint8_t>& gif, int* width, int* height)
{
    uint8_t* p = ReadGIF(gif.data(), int(gif.size()), width, height);
    std::vector<Pixel> out;
    if (p == nullptr) return out;
    for (int i = 0; i < *width * *height; i++)
        out.push_back({p[i * 4], p[i * 4 + 1], p[i * 4 + 2], p[i * 4 + 3]});
    MemoryManager::Free(p);
    return out;
}

// The same file with a global colour map of two entries: its raster keeps indices beyond them.
std::vector<uint8_t> WithTwoColourMap(std::vector<uint8_t> gif)
{
    // In a GIF the low three bits of byte 10 hold n for a global map of 2 << n entries, and the
    // map starts at byte 13. With n = 2 there are 8 entries, so bytes 19 to 36 are cut and the
    // first two colours stay.
    const int entries = 2 << (gif[10] & 7);
    // The entry count has to be read before these bits are cleared; zero here declares 2 << 0 = 2
    // entries, matching what the erase leaves.
    gif[10] = uint8_t(gif[10] & ~7);
    gif.erase(gif.begin() + 13 + 6, gif.begin() + 13 + 3 * entries);
    return gif;
}

TEST(GIFDecode, FramesAndTransparency)
{
    // Two kinds of invisible pixel are told apart: one with the transparent index keeps its
    // palette colour and only loses its alpha, while one that no colour reaches is zero in all
    // four bytes.
    const Pixel a = {10, 20, 30, 255}, b = {200, 100, 50, 255}, clear = {0, 0, 0, 0};
    const struct
    {
        const char* name;
        std::vector<uint8_t> gif;
        int width, height;
        std::vector<Pixel> want;
    } cases[] = {
        {"opaque without a control extension",
         Image_EncodeGIF({0, 1, 1, 0}, 2, 2, 2, 2, 0, 0, kPalette, -1),
         2,
         2,
         {a, b, b, a}},
        {"transparent index 0",
         Image_EncodeGIF({0, 1, 1, 0}, 2, 2, 2, 2, 0, 0, kPalette, 0),
         2,
         2,
         {{10, 20, 30, 0}, b, b, {10, 20, 30, 0}}},
        {"index beyond the colour map",
         WithTwoColourMap(Image_EncodeGIF({1, 7}, 2, 1, 2, 1, 0, 0, kPalette, -1)),
         2,
         1,
         {b, clear}},
        {"a frame smaller than the screen stays inside its own bounds",
         Image_EncodeGIF({1, 1}, 1, 2, 3, 2, 1, 0, kPalette, -1),
         3,
         2,
         {b, clear, clear, b, clear, clear}},
    };
    // The size reported is the screen's, not the frame's: the last case has a 1 x 2 frame that
    // fills column 0 of a 3 x 2 canvas, and the other four pixels stay zero.
    for (const auto& c : cases) {
        int w = 0, h = 0;
        std::vector<Pixel> pixels = Decode(c.gif, &w, &h);
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
        EXPECT_EQ(pixels, c.want) << c.name;
    }
}

TEST(GIFDecode, DamagedFilesFailWithTheLine)
{
    CCaptureConsole console(g_DebugConsole);
    const std::vector<uint8_t> gif = Image_EncodeGIF({0, 1, 1, 0, 2, 2}, 3, 2, 3, 2, 0, 0, kPalette, 1);
    int w = 0, h = 0;
    // Ten bytes end inside the 13 bytes of signature and screen descriptor, so there is no
    // complete header to read.
    EXPECT_EQ(ReadGIF(gif.data(), 10, &w, &h), nullptr);
    EXPECT_EQ(console.m_text, "ReadGIF :: a GIF error occured\n");
    // For each i, one run flips byte i and one keeps only the first i bytes, starting from none.
    // Null and pixels are both accepted, since some changes only alter a colour; the point is that
    // the decoder returns.
    for (size_t i = 0; i < gif.size(); i++) {
        std::vector<uint8_t> changed = gif;
        changed[i] ^= 0xFF;
        if (uint8_t* p = ReadGIF(changed.data(), int(changed.size()), &w, &h)) MemoryManager::Free(p);
        if (uint8_t* p = ReadGIF(gif.data(), int(i), &w, &h)) MemoryManager::Free(p);
    }
}

} // namespace
