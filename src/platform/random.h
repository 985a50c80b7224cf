// random.h: the one process-wide random generator (WELL512a). Its whole state can be
// copied out and back, so a rollback replays exactly the same numbers.
#pragma once
#include <cstdint>

struct RandomState
{
    uint32_t words[16];
    uint32_t index; // 0..15
    uint32_t seed;  // the seed last set
};
static_assert(sizeof(RandomState) == 72);

uint32_t Random_SetSeed(uint32_t seed);
uint32_t Random_Next();
uint32_t Random_NextPositive(); // bit 31 cleared
double Random_Real(double x);   // in [0, x)
uint32_t Random_Int(int32_t n); // in [0, |n|); n must not be 0
void Random_GetState(RandomState* out);
void Random_SetState(const RandomState& state);
