// sequence_fuzz.cpp: games with curves, sequences and sprites' own sequences run from load
// through a few game steps (fuzz_game.h), the bytes of their SPRT, ACRV, SEQN and ROOM chunks
// mutated (size kept): records reached by offsets and counts, the sequence records inside
// sprites, and the old room records' sequence lists. A bad one must be a refused load
// ("Malformed ... chunk"), never a read outside the image or a wrapped count.
#include "fuzz_game.h"

namespace {

constexpr int kSteps = 3;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_game::RunInput(data, size, kSteps);
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return fuzz_game::MutateRanges(data, size, maxSize, seed,
                                   fuzz_game::Chunks(data, size, {"SPRT", "ACRV", "SEQN", "ROOM"}));
}
