// physics_fuzz.cpp: games with physics rooms run from load through sixty game steps
// (fuzz_game.h), their physics settings mutated: each object's physics block (the vertex
// count kept, so the entry stays readable) and each room's physics switch, gravity and
// scale, with its instances' positions, scales and angles. Every such value reaches the
// physics library only through the layer's checks: a bad one is a runtime error or a
// refused load, never a stop inside the library.
#include "fuzz_game.h"

namespace {

constexpr int kSteps = 60;

using fuzz_game::SRange;
using fuzz_game::U32;

// The entries of a chunk's list (count, then absolute offsets) that lie inside the image.
std::vector<size_t> ListEntries(const uint8_t* data, size_t size, size_t list)
{
    std::vector<size_t> entries;
    if (list + 4 > size) return entries;
    const uint32_t count = U32(data + list);
    for (uint32_t i = 0; i < count && list + 8 + 4 * size_t(i) <= size; ++i) {
        const size_t entry = U32(data + list + 4 + 4 * size_t(i));
        if (entry != 0 && entry < size) entries.push_back(entry);
    }
    return entries;
}

void AddRange(std::vector<SRange>& ranges, size_t size, size_t at, size_t length)
{
    if (at + length <= size) ranges.push_back({at, length});
}

// The physics fields of the writer's layouts (bytecode version 9 and up).
std::vector<SRange> PhysicsFields(const uint8_t* data, size_t size)
{
    std::vector<SRange> ranges;
    for (const SRange& chunk : fuzz_game::Chunks(data, size, {"OBJT"})) {
        for (size_t object : ListEntries(data, size, chunk.at)) {
            if (object + 84 > size) continue;
            AddRange(ranges, size, object + 36, 32); // enabled to angular damping
            AddRange(ranges, size, object + 72, 12 + 8 * size_t(U32(data + object + 68)));
        }
    }
    for (const SRange& chunk : fuzz_game::Chunks(data, size, {"ROOM"})) {
        for (size_t room : ListEntries(data, size, chunk.at)) {
            if (room + 88 > size) continue;
            AddRange(ranges, size, room + 56, 4);  // physics on
            AddRange(ranges, size, room + 76, 12); // gravity, scale
            for (size_t instance : ListEntries(data, size, U32(data + room + 48))) {
                AddRange(ranges, size, instance, 8);       // x, y
                AddRange(ranges, size, instance + 20, 8);  // scales
                AddRange(ranges, size, instance + 40, 4);  // angle
            }
        }
    }
    return ranges;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_game::RunInput(data, size, kSteps);
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return fuzz_game::MutateRanges(data, size, maxSize, seed, PhysicsFields(data, size));
}
