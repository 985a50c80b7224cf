// murmur_hash.h: MurmurHash3 in its 32-bit x86 form; string-keyed hash maps use seed 0.
#pragma once

#include <cstdint>

uint32_t MurmurHash3_x86_32(const void* bytes, int length, uint32_t seed);
