// What a play queue costs the mixer: one second of 48 kHz output from one source playing a
// queue of 64 small buffers (750 frames each), against one source playing a single buffer of
// the same second. Mono 16-bit samples on a stereo float device, blocks of 1024 frames.
// "core_percent" is the CPU time per second of audio as a share of one core; the target for
// the queue is at most 1.2 times the single buffer's.
#include "bench_mixer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kRate = kBenchRate;
constexpr int32_t kPieces = 64;
constexpr int32_t kPieceFrames = kRate / kPieces;

void BM_MixQueueOrOneBuffer(benchmark::State& state)
{
    const bool queued = state.range(0) != 0;
    CBenchMixer mixer;

    std::vector<int16_t> samples(kRate);
    uint32_t seed = 1;
    for (int16_t& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = int16_t(seed >> 16);
    }
    const int32_t count = queued ? kPieces : 1;
    const int32_t frames = queued ? kPieceFrames : kRate;
    std::vector<uint32_t> buffers(static_cast<size_t>(count));
    alGenBuffers(count, buffers.data());
    for (int32_t i = 0; i < count; ++i)
        alBufferData(buffers[size_t(i)], AL_FORMAT_MONO16, samples.data() + size_t(i) * frames, frames * 2,
                     kRate);
    uint32_t source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_SOURCE_RELATIVE, 1);

    double cpuSeconds = 0.0;
    for (auto _ : state) {
        // The game's side of a queue (handing pieces back, queueing them again) is not the
        // mixer's cost.
        alSourceStop(source);
        std::vector<uint32_t> back(static_cast<size_t>(count));
        int32_t processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        if (processed > 0) alSourceUnqueueBuffers(source, processed, back.data());
        alSourcei(source, AL_BUFFER, 0);
        if (queued)
            alSourceQueueBuffers(source, count, buffers.data());
        else
            alSourcei(source, AL_BUFFER, int32_t(buffers[0]));
        alSourcePlay(source);

        const double start = Bench_ThreadSeconds();
        for (int32_t done = 0; done < kRate; done += kBenchBlock)
            mixer.Block();
        benchmark::DoNotOptimize(mixer.Out());
        cpuSeconds += Bench_ThreadSeconds() - start;
    }
    state.counters["core_percent"] = cpuSeconds / double(state.iterations()) * 100.0;
    state.SetLabel(queued ? "queue of 64 buffers" : "one buffer");
}

BENCHMARK(BM_MixQueueOrOneBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
