// JPEG decoding from memory: grey and colour images, truncated data, and library errors,
// which become script runtime errors after the decoder has released everything.
#include "gfx/image_jpeg.h"

#include "../vm/raised_message.h"
#include "gamewriter/image_writer.h"
#include "platform/memory_manager.h"
#include "runtime/run_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The error switches are global to the process, so the fixture sets them for each test and puts
// them back, or tests that run later in the same program would inherit them.
class JPEGTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Error_SetVariableTablesLoaded(true); // errors are thrown to the script, not shown
        // Saved before it is overwritten, so that TearDown restores the value the run started with
        // rather than assuming false.
        m_headless = g_Headless;
        g_Headless = true;
    }
    void TearDown() override
    {
        Error_SetVariableTablesLoaded(false);
        g_Headless = m_headless;
    }
    bool m_headless = false;
};

// One-component data must be spread over R, G and B, and three-component data must keep its
// channel order; the three unequal values 200, 40, 90 would show a swap.
TEST_F(JPEGTest, GreyAndColourBecomeOpaqueRGBA)
{
    const struct
    {
        int components;
        std::vector<uint8_t> pixels;
        uint8_t want[4];
    } cases[] = {
        {1, std::vector<uint8_t>(16 * 8, 100), {100, 100, 100, 255}},
        {3,
         [] {
             std::vector<uint8_t> p;
             for (int i = 0; i < 16 * 8; i++)
                 p.insert(p.end(), {200, 40, 90});
             return p;
         }(),
         {200, 40, 90, 255}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> jpeg = Image_EncodeJPEG(c.pixels, 16, 8, c.components);
        int w = 0, h = 0;
        uint8_t* p = ReadJPEG(jpeg.data(), int(jpeg.size()), &w, &h);
        ASSERT_NE(p, nullptr) << c.components;
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 8);
        // Pixel 8 * 3 + 5 = 29 is row 1, column 13 of the 16-wide image; as the image is one flat
        // colour, the choice does not matter. JPEG is lossy, hence the tolerance of 3.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(p[(8 * 3 + 5) * 4 + k], c.want[k], 3) << c.components << " channel " << k;
        // Alpha is not part of the JPEG data but filled in by the reader, so it is compared
        // exactly.
        EXPECT_EQ(p[(8 * 3 + 5) * 4 + 3], 255);
        MemoryManager::Free(p);
    }
}

// Data that runs out gives a null return and no script error, unlike the library errors tested
// below; there is nothing to free.
TEST_F(JPEGTest, TruncatedDataGivesNull)
{
    const std::vector<uint8_t> jpeg = Image_EncodeJPEG(std::vector<uint8_t>(32 * 32, 7), 32, 32, 1);
    int w = 0, h = 0;
    EXPECT_EQ(ReadJPEG(jpeg.data(), 20, &w, &h), nullptr);                    // inside the header
    EXPECT_EQ(ReadJPEG(jpeg.data(), int(jpeg.size()) - 40, &w, &h), nullptr); // inside the scan
}

TEST_F(JPEGTest, LibraryErrorsBecomeRuntimeErrors)
{
    // A JPEG starts with the bytes FF D8, so a block of 0x11 is rejected at its first marker.
    std::vector<uint8_t> notJpeg(64, 0x11);
    int w = 0, h = 0;
    const std::string message = ErrorOf([&] { ReadJPEG(notJpeg.data(), int(notJpeg.size()), &w, &h); });
    // Only the word JPEG is looked for, which leaves the rest of the library's wording free to
    // differ.
    EXPECT_NE(message.find("JPEG"), std::string::npos) << message;
}

TEST_F(JPEGTest, EveryOneByteChangeEndsCleanly)
{
    std::vector<uint8_t> grey(24 * 16);
    // The ramp wraps at 256 (i = 86 gives 258, stored as 2), so the scan carries varied data
    // instead of one flat tone.
    for (size_t i = 0; i < grey.size(); i++)
        grey[i] = uint8_t(i * 3);
    const std::vector<uint8_t> jpeg = Image_EncodeJPEG(grey, 24, 16, 1);
    for (size_t i = 0; i < jpeg.size(); i++) {
        std::vector<uint8_t> changed = jpeg;
        changed[i] ^= 0xFF;
        int w = 0, h = 0;
        // A changed byte may end in an image, in null or in a raised error. ErrorOf keeps a raised
        // error from ending the test, and its text is ignored because all three outcomes are
        // accepted.
        ErrorOf([&] {
            if (uint8_t* p = ReadJPEG(changed.data(), int(changed.size()), &w, &h)) MemoryManager::Free(p);
        });
    }
}

} // namespace
