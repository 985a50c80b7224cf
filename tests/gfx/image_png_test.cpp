// PNG decoding: every colour type comes out as 8-bit R, G, B, A; the texture global scale
// halves scalable pages; damaged files fail with their lines and touch nothing outside.
#include "gfx/image_png.h"

#include "../platform/capture_console.h"
#include "gamewriter/image_writer.h"
#include "platform/memory_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Pixel = std::array<uint8_t, 4>;

// Rows are packed without padding: width * height * 4 bytes in R, G, B, A order.
std::vector<uint8_t> Solid(int width, int height, Pixel p)
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < width * height; i++)
        rgba.insert(rgba.end(), p.begin(), p.end());
    return rgba;
}

// ReadPNG's pixels, or empty on failure.
std::vector<Pixel> Read(const std::vector<uint8_t>& png, int* width = nullptr, int* height = nullptr)
{
    // The pixels belong to the decoder until PNGDecoder_Free, so they and the size are copied out
    // first. The size is passed on after a failure too, and the free runs on both paths.
    PNGDecoder d;
    d.data = png.data();
    d.size = int(png.size());
    std::vector<Pixel> out;
    if (ReadPNG(&d)) {
        for (int i = 0; i < d.width * d.height; i++)
            out.push_back({d.pixels[i * 4], d.pixels[i * 4 + 1], d.pixels[i * 4 + 2], d.pixels[i * 4 + 3]});
    }
    if (width != nullptr) *width = d.width;
    if (height != nullptr) *height = d.height;
    PNGDecoder_Free(&d);
    return out;
}

// LoadPNG keeps its decoder between calls and the scale is a global, so both are reset after each
// test; otherwise the next LoadPNG would answer with the previous test's picture.
class PNGTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        FreeLoadedPNG();
        g_TextureGlobalScale = 1;
    }
    CCaptureConsole m_console{g_DebugConsole};
};

TEST_F(PNGTest, EveryColourTypeBecomesFourBytesPerPixel)
{
    const std::vector<std::array<uint8_t, 3>> palette = {{255, 0, 0}, {0, 0, 255}};
    // The 16-bit samples come down to 8 bits: 0xFFFF gives 255, 0x8000 gives 128 and 0x0101 gives
    // 1. The tRNS case has alpha 0 on its first entry and still expects red there, so colour under
    // a transparent pixel must survive.
    const struct
    {
        const char* name;
        std::vector<uint8_t> png;
        std::vector<Pixel> want;
    } cases[] = {
        {"RGBA", Image_EncodePNG(Solid(2, 1, {1, 2, 3, 4}), 2, 1), {{1, 2, 3, 4}, {1, 2, 3, 4}}},
        {"palette with tRNS keeps its alpha",
         Image_EncodePNGPalette({0, 1}, 2, 1, palette, {0, 128}),
         {{255, 0, 0, 0}, {0, 0, 255, 128}}},
        {"palette without tRNS is opaque",
         Image_EncodePNGPalette({0, 1}, 2, 1, palette, {}),
         {{255, 0, 0, 255}, {0, 0, 255, 255}}},
        {"16-bit grey",
         Image_EncodePNG16({0xFFFF, 0x8000}, 2, 1, true),
         {{255, 255, 255, 255}, {128, 128, 128, 255}}},
        {"16-bit RGB",
         Image_EncodePNG16({0xFFFF, 0, 0x0101, 0, 0, 0}, 2, 1, false),
         {{255, 0, 1, 255}, {0, 0, 0, 255}}},
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(Read(c.png, &w, &h), c.want) << c.name;
        EXPECT_EQ(w, 2) << c.name;
        EXPECT_EQ(h, 1) << c.name;
    }
    // PNG_GetSize takes the raw file bytes and needs no decoder; it must agree with the size found
    // by the full decode.
    int w = 0, h = 0;
    EXPECT_TRUE(PNG_GetSize(cases[0].png.data(), int(cases[0].png.size()), &w, &h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // Decoding a good file prints nothing, and the capture covers all the cases above as well.
    EXPECT_EQ(m_console.m_text, "");
}

TEST_F(PNGTest, GlobalScaleHalvesUntilASideReachesOne)
{
    const std::vector<uint8_t> png = Image_EncodePNG(Solid(100, 6, {40, 80, 120, 255}), 100, 6);
    // Scale 8 asks for three halvings, but the height of 6 goes to 3 and then 1 after two, which
    // leaves the width at 25 rather than 12.
    g_TextureGlobalScale = 8;
    int w = 0, h = 0;
    const uint8_t* pixels = LoadPNG(png.data(), int(png.size()), &w, &h, true);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 25); // 50 x 3, then 25 x 1, and a side of 1 stops it
    EXPECT_EQ(h, 1);
    // Averaging a single colour gives the same colour, so the channels show that the halved buffer
    // is filled and in order.
    EXPECT_EQ(pixels[0], 40);
    EXPECT_EQ(pixels[2], 120);
    // The kept decoder answers again until it is freed.
    const std::vector<uint8_t> other = Image_EncodePNG(Solid(4, 4, {0, 0, 0, 255}), 4, 4);
    // The new file is not looked at while a picture is kept: the same pointer and the old width of
    // 25 come back. A caller must therefore call FreeLoadedPNG before it loads the next file.
    EXPECT_EQ(LoadPNG(other.data(), int(other.size()), &w, &h, false), pixels);
    EXPECT_EQ(w, 25);
    FreeLoadedPNG();
    ASSERT_NE(LoadPNG(other.data(), int(other.size()), &w, &h, true), nullptr);
    EXPECT_EQ(w, 1); // scale 8 on 4 x 4: 2 x 2, then 1 x 1
    FreeLoadedPNG();
    ASSERT_NE(LoadPNG(other.data(), int(other.size()), &w, &h, false), nullptr);
    EXPECT_EQ(w, 4); // not scalable
}

// Each output channel is the sum of its four source bytes divided by 4, rounded down. Red on the
// left is (0 + 4 + 1 + 3) / 4 = 2, alpha is 259 / 4 = 64, and the right block is (9 + 9 + 10 + 11)
// / 4 = 9. Alpha does not weight the colours.
TEST_F(PNGTest, HalvingAveragesTwoByTwoBlocks)
{
    const std::vector<uint8_t> src = {0, 0, 0, 0, 4, 8, 12, 255, 9,  9,  9,  9,  9,  9,  9,  9,
                                      1, 1, 1, 1, 3, 3, 3,  3,   10, 10, 10, 10, 11, 11, 11, 11};
    std::vector<uint8_t> dst(8);
    // The destination size comes first, then the source size, which is twice as large each way.
    HalfTextureRGBA(2, 1, dst.data(), 4, 2, src.data());
    EXPECT_EQ(dst, (std::vector<uint8_t>{2, 3, 4, 64, 9, 9, 9, 9}));
}

TEST_F(PNGTest, DamagedFilesFailWithTheirLines)
{
    const std::vector<uint8_t> png = Image_EncodePNG(Solid(3, 3, {9, 9, 9, 255}), 3, 3);
    std::vector<uint8_t> signature = png;
    // Byte 1 is the P of the PNG signature, so the file is turned down before any chunk is read.
    signature[1] = 'Q';
    EXPECT_TRUE(Read(signature).empty());
    EXPECT_EQ(m_console.m_text, "Not a PNG\nReadPNG :: a PNG error occured\n");
    // The capture accumulates, so it is emptied to let the next failure be compared as a whole
    // text.
    m_console.m_text.clear();
    int w = 0, h = 0;
    EXPECT_EQ(LoadPNG(png.data(), 40, &w, &h, false), nullptr); // cut inside the image data
    // A failed load writes -1 to both sizes; they were set to 0 above, so the change is visible.
    // The signature is intact here, which is why only the ReadPNG line is printed.
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(m_console.m_text, "ReadPNG :: a PNG error occured\n");
    // Seven bytes are one short of the 8-byte signature.
    EXPECT_FALSE(PNG_GetSize(png.data(), 7, &w, &h));
    EXPECT_EQ(w, -1);
}

TEST_F(PNGTest, EveryOneByteChangeFailsCleanlyOrDecodesItsSize)
{
    const std::vector<uint8_t> png = Image_EncodePNG(Solid(5, 4, {200, 100, 50, 255}), 5, 4);
    for (size_t i = 0; i < png.size(); i++) {
        std::vector<uint8_t> changed = png;
        changed[i] ^= 0xFF;
        int w = 0, h = 0;
        // Read copies width * height pixels out of the buffer, so a damaged header that announced
        // more than was allocated would be read past its end here.
        const std::vector<Pixel> pixels = Read(changed, &w, &h);
        if (!pixels.empty()) {
            EXPECT_EQ(pixels.size(), size_t(w) * h) << "byte " << i;
        }
        // The same loop also tries each shorter file, from no bytes up to all but the last; the
        // result is dropped since only the return matters.
        Read(std::vector<uint8_t>(png.begin(), png.begin() + long(i)));
    }
}

} // namespace
