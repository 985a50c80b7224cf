#include "platform/embedded_images.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

int32_t At(const uint8_t* p, int offset)
{
    int32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

TEST(EmbeddedImages, TableHoldsItsEighteenEntries)
{
    const uint8_t* table = EmbeddedImage_BuiltinTable();
    EmbeddedImage_SetTable(table);
    ASSERT_EQ(At(table, 0), 18);
    for (int i = 0; i <= 15; ++i) {
        const uint8_t* e = EmbeddedImage_GetEntry(i);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(std::memcmp(e, "RAW ", 4), 0) << i;
        const int w = i == 15 ? 256 : 64, h = i == 15 ? 128 : 64;
        EXPECT_EQ(At(e, 4), w) << i;
        EXPECT_EQ(At(e, 8), h) << i;
        EXPECT_EQ(EmbeddedImage_GetSize(i), 16 + w * h * 4) << i;
        EXPECT_TRUE(EmbeddedImage_Contains(e)) << i;
    }
    for (int i = 16; i <= 17; ++i)
        EXPECT_EQ(std::memcmp(EmbeddedImage_GetEntry(i), "\x89PNG\r\n\x1a\n", 8), 0) << i;
    // The disc shape is opaque at its centre and clear in its corner.
    const uint8_t* disc = EmbeddedImage_GetEntry(2) + 16;
    EXPECT_EQ(disc[(32 * 64 + 32) * 4 + 3], 255);
    EXPECT_EQ(disc[3], 0);
    EXPECT_EQ(EmbeddedImage_GetEntry(18), nullptr);
    EXPECT_EQ(EmbeddedImage_GetSize(18), 0);
    EXPECT_EQ(EmbeddedImage_GetEntry(-1), nullptr);
    EXPECT_FALSE(EmbeddedImage_Contains(table - 1));
    const uint8_t* lastByte = EmbeddedImage_GetEntry(17) + EmbeddedImage_GetSize(17) - 1;
    EXPECT_TRUE(EmbeddedImage_Contains(lastByte));
    EXPECT_FALSE(EmbeddedImage_Contains(lastByte + 1));
    int outside = 0;
    EXPECT_FALSE(EmbeddedImage_Contains(&outside));
}

} // namespace
