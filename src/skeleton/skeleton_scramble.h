// skeleton_scramble.h: how the JSON and atlas texts of a SPRT skeleton block are stored: each
// byte plus a running 8-bit key (mod 256) that starts at the seed for each text and becomes
// key * (key + 1) after every byte. The tool that writes game data files includes this
// header, so both sides share the seed.
#pragma once

#include <cstdint>

constexpr uint8_t kSkeletonScrambleSeed = 0x4D;

constexpr uint8_t SkeletonScramble_NextKey(uint8_t key)
{
    return uint8_t(key * (key + 1));
}
