// Typed buffer writes and reads of 1 million values beside a plain memcpy loop moving the
// same bytes; the typed path must stay within 2x of it.
#include "platform/buffer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kValues = 1000000;

const std::vector<RValue>& Values()
{
    static const std::vector<RValue> values = [] {
        std::vector<RValue> v(kValues);
        for (int i = 0; i < kValues; ++i)
            v[size_t(i)] = RValue_MakeReal(i * 0.5);
        return v;
    }();
    return values;
}

void BM_BufferWriteF32(benchmark::State& state)
{
    const auto& values = Values();
    Buffer_Standard b(kValues * 4, eBuffer_Fixed, 4);
    for (auto _ : state) {
        b.Seek(0, 0);
        for (const RValue& v : values)
            b.Write(eBuffer_F32, &v);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}

// Each value read is handed on, as the VM pushes it. A running sum would not do: no float
// register survives the buffer's (cold) slow-path call, so the sum would live in memory and
// its add-reload chain would be timed instead of the reads.
void BM_BufferReadF32(benchmark::State& state)
{
    Buffer_Standard b(kValues * 4, eBuffer_Fixed, 4);
    for (const RValue& v : Values())
        b.Write(eBuffer_F32, &v);
    RValue out = RValue_MakeUndefined();
    for (auto _ : state) {
        b.Seek(0, 0);
        for (int i = 0; i < kValues; ++i) {
            b.Read(eBuffer_F32, &out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}

void BM_MemcpyWriteF32(benchmark::State& state)
{
    const auto& values = Values();
    std::vector<uint8_t> block(size_t(kValues) * 4);
    for (auto _ : state) {
        uint8_t* p = block.data();
        for (const RValue& v : values) {
            float f = float(v.real);
            std::memcpy(p, &f, 4);
            p += 4;
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}

void BM_MemcpyReadF32(benchmark::State& state)
{
    std::vector<uint8_t> block(size_t(kValues) * 4);
    for (auto _ : state) {
        const uint8_t* p = block.data();
        for (int i = 0; i < kValues; ++i) {
            float f;
            std::memcpy(&f, p, 4);
            p += 4;
            double d = f;
            benchmark::DoNotOptimize(d);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}

} // namespace

BENCHMARK(BM_BufferWriteF32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyWriteF32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferReadF32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyReadF32)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
