/*
 * The checksum functions are compared with known values and with each other: buffer against
 * string, whole against split, integer against its bytes. All of them return the running CRC-32
 * state without the final inversion, which is why a result can be passed straight on as the start
 * of an update.
 */
#include "platform/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Crc32, IsTheComplementOfTheUsualCrc)
{
    CRC32_InitTable();
    EXPECT_TRUE(CRC32_CheckTable());
    EXPECT_EQ(CRC32_Buffer("abc", 3), 0xCADBBE3Du);
    // 0xCBF43926 is the standard CRC-32 check value for these nine digits, and its complement is
    // expected here.
    EXPECT_EQ(CRC32_Buffer("123456789", 9), ~0xCBF43926u);
    EXPECT_EQ(CRC32_String("abc"), 0xCADBBE3Du);
    EXPECT_EQ(CRC32_StringUnchecked("abc"), 0xCADBBE3Du);
}

TEST(Crc32, EmptyAndNullInputsGiveTheStartValue)
{
    EXPECT_EQ(CRC32_Buffer("abc", 0), 0xFFFFFFFFu);
    // A negative length counts as no data, just like zero.
    EXPECT_EQ(CRC32_Buffer("abc", -5), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_String(""), 0xFFFFFFFFu);
}

TEST(Crc32, UpdateContinuesAcrossEverySplit)
{
    // Long enough to cross the eight-byte fold at every alignment.
    std::vector<uint8_t> data(100);
    // Since 37 is odd, the 100 bytes all differ, so a skipped or swapped byte changes the data.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 37 + 11);
    const uint32_t whole = CRC32_Buffer(data.data(), int(data.size()));
    for (int split = 0; split <= int(data.size()); ++split) {
        uint32_t crc = CRC32_Buffer(data.data(), split);
        crc = CRC32_Update(data.data() + split, int(data.size()) - split, crc);
        EXPECT_EQ(crc, whole) << "split at " << split;
    }
    EXPECT_EQ(CRC32_UpdateString("c", CRC32_String("ab")), 0xCADBBE3Du);
}

TEST(Crc32, IntegersHashTheirLittleEndianBytes)
{
    const uint8_t four[] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(CRC32_Int(0x12345678), CRC32_Buffer(four, 4));
    const uint8_t eight[] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(CRC32_Int64(0x0102030405060708LL), CRC32_Buffer(eight, 8));
}
