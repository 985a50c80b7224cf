/*
 * The built-in image table is read as raw bytes and compared with what the lookup functions
 * return. Entries 0 to 14 are raw 64 x 64 images and 15 to 17 are PNG files, and the tests also
 * try indexes and addresses just outside the table.
 */
#include "platform/embedded_images.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

int32_t At(const uint8_t* p, int offset)
{
    // Copying the bytes avoids a misaligned read, since an entry may start at any address.
    int32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

TEST(EmbeddedImages, TableHoldsItsEighteenEntries)
{
    const uint8_t* table = EmbeddedImage_BuiltinTable();
    EmbeddedImage_SetTable(table);
    ASSERT_EQ(At(table, 0), 18);
    for (int i = 0; i <= 14; ++i) {
        const uint8_t* e = EmbeddedImage_GetEntry(i);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(std::memcmp(e, "RAW ", 4), 0) << i;
        EXPECT_EQ(At(e, 4), 64) << i;
        EXPECT_EQ(At(e, 8), 64) << i;
        // A raw entry is a 16-byte header and four bytes per pixel: 16 + 64 * 64 * 4 = 16400.
        EXPECT_EQ(EmbeddedImage_GetSize(i), 16 + 64 * 64 * 4) << i;
        EXPECT_TRUE(EmbeddedImage_Contains(e)) << i;
    }
    for (int i = 15; i <= 17; ++i)
        EXPECT_EQ(std::memcmp(EmbeddedImage_GetEntry(i), "\x89PNG\r\n\x1a\n", 8), 0) << i;
    // The glyph sheet's header: 256 x 128 (big-endian words of its IHDR chunk).
    const uint8_t* sheet = EmbeddedImage_GetEntry(15);
    EXPECT_EQ(std::memcmp(sheet + 12, "IHDR", 4), 0);
    EXPECT_EQ(sheet[18] << 8 | sheet[19], 256);
    EXPECT_EQ(sheet[22] << 8 | sheet[23], 128);
    // The disc shape is opaque at its centre and clear in its corner.
    const uint8_t* disc = EmbeddedImage_GetEntry(2) + 16;
    // Row 32, column 32 is pixel 2080, so its alpha is byte 8320 + 3. Byte 3 is the alpha of the
    // first pixel.
    EXPECT_EQ(disc[(32 * 64 + 32) * 4 + 3], 255);
    EXPECT_EQ(disc[3], 0);
    EXPECT_EQ(EmbeddedImage_GetEntry(18), nullptr);
    EXPECT_EQ(EmbeddedImage_GetSize(18), 0);
    EXPECT_EQ(EmbeddedImage_GetEntry(-1), nullptr);
    EXPECT_FALSE(EmbeddedImage_Contains(table - 1));
    // The table ends with entry 17, so its last byte is inside and the next address is outside.
    const uint8_t* lastByte = EmbeddedImage_GetEntry(17) + EmbeddedImage_GetSize(17) - 1;
    EXPECT_TRUE(EmbeddedImage_Contains(lastByte));
    EXPECT_FALSE(EmbeddedImage_Contains(lastByte + 1));
    int outside = 0;
    EXPECT_FALSE(EmbeddedImage_Contains(&outside));
}

} // namespace
