// "qoif" and "qoz2" decoding: the operation vectors, the wrapper's size rules, and damaged
// input that must end inside both buffers (run under the sanitizer build).
#include "gfx/image_qoif.h"

#include "gamewriter/image_writer.h"
#include "platform/memory_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Pixel = std::array<uint8_t, 4>;

// Builds a plain image by hand: a 12-byte header of tag, 16-bit width, 16-bit height and a 4-byte
// size field, then the raw operations. The tag is stored backwards and the numbers are
// little-endian, so a width of 300 becomes 2C 01.
std::vector<uint8_t> Qoif(int width, int height, const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> image = {'f', 'i', 'o', 'q'};
    for (int v : {width, height}) {
        image.push_back(uint8_t(v));
        image.push_back(uint8_t(v >> 8));
    }
    for (uint8_t v : {0xDE, 0xAD, 0xBE, 0xEF}) // the size field is not read
        image.push_back(v);
    image.insert(image.end(), stream.begin(), stream.end());
    return image;
}

// Decodes and returns the pixels; empty for null.
std::vector<Pixel> Decode(const std::vector<uint8_t>& image, int* width = nullptr, int* height = nullptr)
{
    // The value -7 cannot be a real size, so a caller that sees it knows QOIF_Decode did not write
    // the sizes.
    int w = -7, h = -7;
    uint8_t* p = QOIF_Decode(image.data(), int(image.size()), &w, &h);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    if (p == nullptr) return {};
    // The sizes are used only after the null check, because a refused image leaves them at -7 and
    // the product would make no sense.
    std::vector<Pixel> pixels(size_t(w) * h);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = {p[i * 4], p[i * 4 + 1], p[i * 4 + 2], p[i * 4 + 3]};
    MemoryManager::Free(p);
    return pixels;
}

// One hand-written operation stream for an image of height 1, with the pixels it must give; the
// width sets how many pixels the decoder has to fill.
struct SVector
{
    const char* name;
    int width;
    std::vector<uint8_t> stream;
    std::vector<Pixel> want;
};

// Decoding starts from the pixel {0, 0, 0, 255} and a table of zeros, which is why a leading run
// gives opaque black and a leading index gives {0, 0, 0, 0}. Small differences are two-bit signed
// fields below the top two bits: 0x81 is 0, 0, +1, 0xBF is -1 three times and 0xAA is -2 three
// times.
TEST(QOIFDecode, OperationVectorsGiveTheirPixels)
{
    // The bytes E8 42 1F hold four signed five-bit differences: -16, -16, -16 and -1. Added to {0,
    // 0, 0, 255} with wrap-around they give 240, 240, 240, 254. The run 60 01 then repeats it 1 +
    // 33 = 34 times, which makes 35 pixels.
    const Pixel grey = {240, 240, 240, 254};
    // The long case traced: FE sets 10, 20, 30; 81 adds 1 to blue; DF 81 adds -1, -8, +1; E0 00 01
    // adds 1 to alpha, which wraps from 255 to 0; 41 repeats that pixel twice; 3F fetches slot 63.
    // A pixel's slot is the xor of its four bytes, modulo 64: 10 ^ 20 ^ 30 ^ 255 = 255, so slot 63
    // holds the first pixel. Opaque black has slot 63 as well, which is how the run case shows
    // that runs store nothing.
    const SVector cases[] = {
        {"one short run", 1, {0x40}, {{0, 0, 0, 255}}},
        {"index 0 at the start", 1, {0x00}, {{0, 0, 0, 0}}},
        {"small difference +b", 2, {0xFE, 10, 10, 10, 0x81}, {{10, 10, 10, 255}, {10, 10, 11, 255}}},
        {"small difference -1 each", 2, {0xFE, 10, 10, 10, 0xBF}, {{10, 10, 10, 255}, {9, 9, 9, 255}}},
        {"small difference -2 each", 2, {0xFE, 10, 10, 10, 0xAA}, {{10, 10, 10, 255}, {8, 8, 8, 255}}},
        {"every kind of operation",
         7,
         {0xFE, 0x0A, 0x14, 0x1E, 0x81, 0xDF, 0x81, 0xE0, 0x00, 0x01, 0x41, 0x3F},
         {{10, 20, 30, 255},
          {10, 20, 31, 255},
          {9, 12, 32, 255},
          {9, 12, 32, 0},
          {9, 12, 32, 0},
          {9, 12, 32, 0},
          {10, 20, 30, 255}}},
        {"a run does not enter the index", 2, {0x40, 0x3F}, {{0, 0, 0, 255}, {0, 0, 0, 0}}},
        {"large difference then a long run",
         35,
         {0xE8, 0x42, 0x1F, 0x60, 0x01},
         std::vector<Pixel>(35, grey)},
        {"a stream that ends early leaves zeros",
         3,
         {0xFE, 1, 2, 3},
         {{1, 2, 3, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"an operation cut short writes nothing", 2, {0x40, 0xFF, 9}, {{0, 0, 0, 255}, {0, 0, 0, 0}}},
        {"a run past the last pixel stops there",
         2,
         {0x7F, 0xFF, 0xFE, 1, 2, 3},
         {{0, 0, 0, 255}, {0, 0, 0, 255}}},
    };
    for (const SVector& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(Decode(Qoif(c.width, 1, c.stream), &w, &h), c.want) << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, 1) << c.name;
    }
}

// The sizes must stay untouched on refusal, so Decode's -7 has to come through; a decoder that
// wrote the sizes before checking the header would fail here.
TEST(QOIFDecode, RefusedImagesGiveNullAndLeaveTheSizeAlone)
{
    // The smallest valid image: a 12-byte header and one run byte. The bad ones differ from it in
    // one respect each, and 11 bytes is one short of the header.
    const std::vector<uint8_t> good = Qoif(1, 1, {0x40});
    std::vector<uint8_t> wrongTag = good;
    wrongTag[0] = 'x';
    std::vector<uint8_t> zeroWidth = Qoif(0, 1, {0x40});
    const struct
    {
        const char* name;
        std::vector<uint8_t> image;
    } cases[] = {
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
        {"no image tag", wrongTag},
        {"width 0", zeroWidth},
        {"nothing at all", {}},
    };
    for (const auto& c : cases) {
        int w = -7, h = -7;
        EXPECT_TRUE(Decode(c.image, &w, &h).empty()) << c.name;
        EXPECT_EQ(w, -7) << c.name;
        EXPECT_EQ(h, -7) << c.name;
    }
}

// Adds to a little-endian 32-bit field in place. The sum is unsigned and wraps, so a delta of -1
// borrows across bytes: 00 01 00 00 becomes FF 00 00 00.
void AddToU32(std::vector<uint8_t>& bytes, size_t at, int delta)
{
    uint32_t v = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                 uint32_t(bytes[at + 3]) << 24;
    v += uint32_t(delta);
    for (int i = 0; i < 4; i++)
        bytes[at + i] = uint8_t(v >> (8 * i));
}

// The channels change at different rates so that neighbouring pixels differ in several ways: red
// by 7 per column, blue by 40 every fourth column, green by row. The left half is opaque and the
// right half has alpha 200 + y, so alpha changes in the middle of each row.
std::vector<uint8_t> Picture(int width, int height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(x * 7);
            p[1] = uint8_t(y * 13);
            p[2] = uint8_t((x / 4) * 40);
            p[3] = x < width / 2 ? 255 : uint8_t(200 + y);
        }
    return rgba;
}

// Flattens the pixels back to the layout of Picture, so a round trip can be compared in one step.
std::vector<uint8_t> Bytes(const std::vector<Pixel>& pixels)
{
    std::vector<uint8_t> out;
    for (const Pixel& p : pixels)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The format is lossless, so the bytes must match exactly, with or without the qoz2 wrapper.
TEST(QOIFDecode, EncodedPicturesComeBackTheSameBothPlainAndWrapped)
{
    const std::vector<uint8_t> rgba = Picture(37, 11);
    const std::vector<uint8_t> qoif = Image_EncodeQOIF(rgba, 37, 11);
    EXPECT_EQ(Bytes(Decode(qoif)), rgba);
    int w = 0, h = 0;
    EXPECT_EQ(Bytes(Decode(Image_WrapQOZ2(qoif), &w, &h)), rgba);
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 11);
    int gw = 0, gh = 0;
    // QOIF_GetSize is given no length, so its caller must already know that a whole header is
    // there.
    QOIF_GetSize(qoif.data(), &gw, &gh);
    EXPECT_EQ(gw, 37);
    EXPECT_EQ(gh, 11);
}

TEST(QOIFDecode, WrappedImagesWhoseSizesDisagreeAreRefused)
{
    const std::vector<uint8_t> qoif = Image_EncodeQOIF(Picture(8, 4), 8, 4);
    std::vector<uint8_t> otherOuterWidth = Image_WrapQOZ2(qoif);
    // Byte 4 is the low byte of the wrapper's width; the width inside the packed image stays 8.
    otherOuterWidth[4] = 9; // outer 9 x 4, inner 8 x 4: the output would be sized from the wrong header
    std::vector<uint8_t> declaredLarger = Image_WrapQOZ2(qoif);
    // The 32-bit field at offset 8 of the wrapper declares the unpacked size, and it must match
    // exactly: one byte off in either direction is refused.
    AddToU32(declaredLarger, 8, 1); // the stream gives one byte less than declared
    std::vector<uint8_t> declaredSmaller = Image_WrapQOZ2(qoif);
    AddToU32(declaredSmaller, 8, -1); // the stream does not fit
    std::vector<uint8_t> huge = Image_WrapQOZ2(qoif);
    // Byte 11 is the top byte of that same field.
    huge[11] = 0x7F; // about two gigabytes for an 8 x 4 picture
    // Unpacks to 8 bytes, which is 4 short of the inner header, so its tag alone must not be
    // enough.
    const std::vector<uint8_t> tiny = Image_WrapQOZ2({'f', 'i', 'o', 'q', 8, 0, 4, 0});
    // Unpacks to 64 bytes, long enough for a header but without the tag.
    const std::vector<uint8_t> notQoif = Image_WrapQOZ2(std::vector<uint8_t>(64, 'x'));
    std::vector<uint8_t> garbage = Image_WrapQOZ2(qoif);
    // The first 16 bytes are left alone, so the tag and the declared sizes still look right and
    // the refusal has to come from the packed data.
    for (size_t i = 16; i < garbage.size(); i++)
        garbage[i] ^= 0x5A;
    const std::vector<const std::vector<uint8_t>*> refused = {
        &otherOuterWidth, &declaredLarger, &declaredSmaller, &huge, &tiny, &notQoif, &garbage};
    for (size_t i = 0; i < refused.size(); i++)
        EXPECT_TRUE(Decode(*refused[i]).empty()) << "case " << i;
}

// Every single-byte change of a small image decodes or is refused without touching memory
// outside the image and the pixel buffer.
TEST(QOIFDecode, EveryOneByteChangeEndsInsideTheBuffers)
{
    const std::vector<uint8_t> qoif = Image_EncodeQOIF(Picture(6, 3), 6, 3);
    for (const std::vector<uint8_t>& base : {qoif, Image_WrapQOZ2(qoif)}) {
        for (size_t i = 0; i < base.size(); i++) {
            // Besides the flip, 0x00 and 0x7F push fields to extremes: 0x7F in the high byte of a
            // width of 6 makes it 0x7F06 = 32518, far more pixels than the stream describes.
            for (uint8_t value : {uint8_t(base[i] ^ 0xFF), uint8_t(0x00), uint8_t(0x7F)}) {
                std::vector<uint8_t> changed = base;
                changed[i] = value;
                int w = 0, h = 0;
                if (uint8_t* p = QOIF_Decode(changed.data(), int(changed.size()), &w, &h)) {
                    // A non-null result promises positive sizes, which callers rely on when they
                    // step through the pixels.
                    EXPECT_GT(w, 0);
                    EXPECT_GT(h, 0);
                    MemoryManager::Free(p);
                }
            }
        }
        // Every cut, too.
        for (size_t n = 0; n < base.size(); n++) {
            int w = 0, h = 0;
            if (uint8_t* p = QOIF_Decode(base.data(), int(n), &w, &h)) MemoryManager::Free(p);
        }
    }
}

} // namespace
