// bit_vector_test.cpp: bit n is bit n mod 8 of byte n / 8, least significant first.
#include "rollback/bit_vector.h"

#include <gtest/gtest.h>

namespace {

TEST(BitVector, BitsFillEachByteFromItsLowestBit)
{
    uint8_t vector[3] = {0xFF, 0x00, 0x00};
    int32_t offset = 0;
    BitVector_ClearBit(vector, &offset); // bit 0 of byte 0
    offset = 9;
    BitVector_SetBit(vector, &offset); // bit 1 of byte 1
    offset = 23;
    BitVector_SetBit(vector, &offset); // bit 7 of byte 2
    EXPECT_EQ(offset, 24);
    EXPECT_EQ(vector[0], 0xFE);
    EXPECT_EQ(vector[1], 0x02);
    EXPECT_EQ(vector[2], 0x80);

    offset = 8;
    EXPECT_EQ(BitVector_ReadBit(vector, &offset), 0);
    EXPECT_EQ(BitVector_ReadBit(vector, &offset), 1);
    EXPECT_EQ(offset, 10);
}

TEST(BitVector, NibblesRoundTripAtAnyOffset)
{
    for (const int32_t start : {0, 3, 7, 12}) {
        for (const int32_t value : {0, 1, 0x5A, 0xFF}) {
            uint8_t vector[4] = {0xFF, 0xFF, 0xFF, 0xFF};
            int32_t offset = start;
            BitVector_WriteNibble(vector, value, &offset);
            EXPECT_EQ(offset, start + 8);
            offset = start;
            EXPECT_EQ(BitVector_ReadNibble(vector, &offset), value) << "at " << start;
            // Bits around the nibble are untouched.
            offset = start + 8;
            EXPECT_EQ(BitVector_ReadBit(vector, &offset), 1);
            if (start > 0) {
                offset = start - 1;
                EXPECT_EQ(BitVector_ReadBit(vector, &offset), 1);
            }
        }
    }
    uint8_t byte = 0;
    int32_t offset = 0;
    BitVector_WriteNibble(&byte, 0x05, &offset);
    EXPECT_EQ(byte, 0x05); // least significant bit first: a nibble at 0 is the byte itself
}

} // namespace
