// data_file_fuzz.cpp: a data file from the fuzzer goes through the loader and the start of a
// -headless run (fuzz_game.h), with three game steps.
// The mutator changes only the bytes of the CODE, VARI and FUNC chunks (size kept), so the
// seeds' headers stay readable and every input reaches the linking and the check.
#include "fuzz_game.h"

namespace {

constexpr int kSteps = 3; // game steps after the room starts

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_game::RunInput(data, size, kSteps);
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return fuzz_game::MutateRanges(data, size, maxSize, seed,
                                   fuzz_game::Chunks(data, size, {"CODE", "VARI", "FUNC"}));
}
