// bit_vector.cpp: see bit_vector.h.
#include "rollback/bit_vector.h"

#include "rollback/rollback_log.h"

// Packs and unpacks values one bit at a time through a caller-held offset, so reads must follow
// the same order and widths as the writes.
void BitVector_SetBit(uint8_t* vector, int32_t* offset)
{
    vector[*offset / 8] |= static_cast<uint8_t>(1 << (*offset % 8));
    ++*offset;
}

void BitVector_ClearBit(uint8_t* vector, int32_t* offset)
{
    // Clears explicitly, so a reused buffer needs no zeroing first; offset 10 masks byte 1 with
    // 0xFB.
    vector[*offset / 8] &= static_cast<uint8_t>(~(1 << (*offset % 8)));
    ++*offset;
}

int32_t BitVector_ReadBit(const uint8_t* vector, int32_t* offset)
{
    const int32_t bit = (vector[*offset / 8] >> (*offset % 8)) & 1;
    ++*offset;
    return bit;
}

void BitVector_WriteNibble(uint8_t* vector, int32_t nibble, int32_t* offset)
{
    ROLLBACK_ASSERT(nibble < (1 << BITVECTOR_NIBBLE_SIZE));
    // Needs no byte alignment: from offset 5 it fills bits 5-7 of one byte, then 0-4 of the next.
    for (int32_t i = 0; i < BITVECTOR_NIBBLE_SIZE; i++) {
        if (nibble & (1 << i))
            BitVector_SetBit(vector, offset);
        else
            BitVector_ClearBit(vector, offset);
    }
}

int32_t BitVector_ReadNibble(const uint8_t* vector, int32_t* offset)
{
    int32_t nibble = 0;
    for (int32_t i = 0; i < BITVECTOR_NIBBLE_SIZE; i++)
        nibble |= BitVector_ReadBit(vector, offset) << i;
    return nibble;
}
