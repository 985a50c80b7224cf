// BMP-style bitmap blocks: pitches by format, loaders and the copies between them.
#include "gfx/tbitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Covers the in-memory bitmap block: how its pitch follows from width and format, how a loader
// turns raw pixels into one, and how CopyFrom takes over size, format and pixels. Copies are made
// both from a block built by the loader and from one filled through Lock. The tests share no
// state, and the caller owns loaders and frames, hence the unique_ptr.
TEST(TBitmap, PitchFollowsTheFormatWithoutRowAlignment)
{
    // Pitches for 12 pixels. Format 1 has 1 bit each, so 12 / 8 rounds down to 1 byte; format 2
    // has 4 bits, giving 6; format 7 has 4 bytes, giving 48. Nothing is padded to a multiple of 4.
    const struct
    {
        int format;
        uint32_t pitch;
    } cases[] = {{1, 1}, {2, 6}, {3, 12}, {4, 24}, {5, 24}, {6, 36}, {7, 48}};
    for (const auto& c : cases) {
        TBitmap b;
        EXPECT_EQ(b.GetFormat(), 7);
        EXPECT_EQ(b.ChangeCount(), -1);
        b.SetFormat(c.format);
        b.SetWidth(12);
        EXPECT_EQ(b.Pitch(), c.pitch) << "format " << c.format;
    }
}

TEST(TBitmap, LoaderHandsOutCopiesOfItsOneFrame)
{
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromPixels(pixels.data(), 3, 1));
    EXPECT_FALSE(loader->HasFrames());
    EXPECT_EQ(loader->GetFrameCount(), 1);
    EXPECT_EQ(loader->MakeTBitmap(1), nullptr);
    std::unique_ptr<TBitmap> frame(loader->MakeTBitmap(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWidth(), 3u);
    EXPECT_EQ(frame->GetHeight(), 1);
    EXPECT_EQ(frame->GetFormat(), 7);
    ASSERT_NE(frame->Pixels(), nullptr);
    EXPECT_EQ(std::memcmp(frame->Pixels(), pixels.data(), pixels.size()), 0);
    // A copy of an engine-built block reads its pixels where the block says they are.
    TBitmap copy;
    copy.CopyFrom(frame.get());
    ASSERT_NE(copy.Pixels(), nullptr);
    EXPECT_EQ(std::memcmp(copy.Pixels(), pixels.data(), pixels.size()), 0);
    EXPECT_EQ(copy.GetFormat(), 7);
    EXPECT_EQ(copy.Pitch(), 12u);
}

TEST(TBitmap, LockedBitmapsCopyWithTheirSizeAndFormat)
{
    TBitmap b;
    b.SetFormat(6);
    b.SetWidth(2);
    b.SetHeight(2);
    uint8_t* row1 = nullptr;
    uint32_t pitch = 0;
    // The return value is the start of the block, while row1 receives the address of the row asked
    // for, here one pitch of 2 * 3 bytes further on.
    uint8_t* start = b.Lock(1, &row1, &pitch);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(pitch, 6u);
    EXPECT_EQ(row1, start + 6);
    row1[0] = 42;
    TBitmap copy;
    copy.CopyFrom(&b);
    EXPECT_EQ(copy.GetWidth(), 2u);
    EXPECT_EQ(copy.GetHeight(), 2);
    EXPECT_EQ(copy.GetFormat(), 6);
    ASSERT_NE(copy.Pixels(), nullptr);
    // Byte 6 is the first byte of row 1, where 42 was written through the lock.
    EXPECT_EQ(copy.Pixels()[6], 42);
    EXPECT_GT(copy.ChangeCount(), -1);
    copy.FreePixels();
    EXPECT_EQ(copy.Pixels(), nullptr);
}

} // namespace
