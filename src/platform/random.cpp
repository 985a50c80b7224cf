// random.cpp: WELL512a with the tempering mask 0xDA442D24. Main thread only.
// The state starts as Random_SetSeed(0) leaves it, built at compile time so any
// static initialiser may already draw numbers.
#include "platform/random.h"

namespace {

constexpr RandomState SeededState(uint32_t seed)
{
    RandomState state = {};
    uint32_t x = seed;
    for (uint32_t& word : state.words) {
        x = (x * 214013u + 2531011u) >> 16;
        word = x;
    }
    state.index = 0;
    state.seed = seed;
    return state;
}

constinit RandomState g_state = SeededState(0);

} // namespace

uint32_t Random_SetSeed(uint32_t seed)
{
    g_state = SeededState(seed);
    return seed;
}

uint32_t Random_Next()
{
    uint32_t* s = g_state.words;
    uint32_t i = g_state.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    s[i] = a;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_state.index = i;
    return s[i];
}

uint32_t Random_NextPositive()
{
    return Random_Next() & 0x7FFFFFFFu;
}

double Random_Real(double x)
{
    return double(Random_Next()) * (1.0 / 4294967296.0) * x;
}

uint32_t Random_Int(int32_t n)
{
    const uint32_t range = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    if (range == 0) return 0; // callers check n, but a zero must not become a division trap
    return Random_Next() % range;
}

void Random_GetState(RandomState* out)
{
    *out = g_state;
}

void Random_SetState(const RandomState& state)
{
    g_state = state;
    g_state.index &= 15;
}
