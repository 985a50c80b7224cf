// bit_vector.h: bit-level packing of inputs into datagrams. Bit n of a vector is bit
// (n mod 8) of byte n / 8, counting from the least significant bit. Every operation moves
// the running offset past what it touched; the caller keeps the vector large enough.
#pragma once

#include <cstdint>

constexpr int32_t BITVECTOR_NIBBLE_SIZE = 8;

void BitVector_SetBit(uint8_t* vector, int32_t* offset);
void BitVector_ClearBit(uint8_t* vector, int32_t* offset);
int32_t BitVector_ReadBit(const uint8_t* vector, int32_t* offset);
// `nibble` below 256, written least significant bit first.
void BitVector_WriteNibble(uint8_t* vector, int32_t nibble, int32_t* offset);
int32_t BitVector_ReadNibble(const uint8_t* vector, int32_t* offset);
