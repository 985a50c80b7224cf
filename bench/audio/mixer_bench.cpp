// The mixer mixing N playing voices for one second of output: mono 16-bit 44.1 kHz sources
// on a stereo float device at 48 kHz, in blocks of 1024 frames as an SDL device asks.
// "core_percent" is the CPU time per second of audio as a share of one core (target for
// 128 voices: at most 2); "us_per_voice" the same per voice.
#include "bench_mixer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void BM_MixOneSecond(benchmark::State& state)
{
    const int32_t voices = int32_t(state.range(0));
    CBenchMixer mixer;

    std::vector<int16_t> samples(44100);
    uint32_t seed = 1;
    for (int16_t& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = int16_t(seed >> 16);
    }
    uint32_t buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), int32_t(samples.size() * 2), 44100);
    std::vector<uint32_t> sources(static_cast<size_t>(voices));
    alGenSources(voices, sources.data());
    for (int32_t i = 0; i < voices; ++i) {
        alSourcei(sources[i], AL_BUFFER, int32_t(buffer));
        alSourcei(sources[i], AL_LOOPING, 1);
        alSourcei(sources[i], AL_SOURCE_RELATIVE, 1);
        alSourcef(sources[i], AL_SAMPLE_OFFSET, float(i * 97 % 44100));
        alSourcef(sources[i], AL_GAIN, 0.5f);
        alSourcePlay(sources[i]);
    }
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const double start = Bench_ThreadSeconds();
        for (int32_t done = 0; done < kBenchRate; done += kBenchBlock)
            mixer.Block();
        benchmark::DoNotOptimize(mixer.Out());
        cpuSeconds += Bench_ThreadSeconds() - start;
    }
    // One iteration is one second of audio: its CPU time over that second is the core share.
    const double perSecond = cpuSeconds / double(state.iterations());
    state.counters["core_percent"] = perSecond * 100.0;
    state.counters["us_per_voice"] = perSecond * 1e6 / voices;
}

BENCHMARK(BM_MixOneSecond)->Arg(1)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
