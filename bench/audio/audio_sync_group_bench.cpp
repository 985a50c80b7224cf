// What sync groups cost: 8 looping groups of 4 Ogg Vorbis members (48 kHz stereo) played for
// one second of real time. The group threads decode and add up their members; this thread
// stands in for the output device and mixes the 8 group sources in blocks of 1024 frames.
// "core_percent" is the whole process's CPU time over that second as a share of one core.
// BM_SyncGroupMixOnly counts the mixing alone (members added into group blocks, the mixer
// on the group sources), without Vorbis decoding; its target is at most 3 percent.
#include "audio/audio_core.h"
#include "audio/audio_sync_group.h"
#include "bench_mixer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kRate = kBenchRate;
constexpr int32_t kBlock = kBenchBlock;
constexpr int32_t kGroups = 8;
constexpr int32_t kMembers = 4;

double ProcessSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Ten seconds of a tone from the encoder program.
std::vector<uint8_t> Tone(int hz)
{
    const std::string path = "/tmp/lumeno_bench_tone_" + std::to_string(hz) + ".ogg";
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + std::string(LUMENO_MAKE_OGG) + " " + path +
                                " 2 48000 480000 " + std::to_string(hz) + " 0.2";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

void BM_SyncGroupsPlaying(benchmark::State& state)
{
    CBenchMixer mixer;
    std::vector<std::vector<uint8_t>> tones;
    for (int32_t m = 0; m < kMembers; ++m)
        tones.push_back(Tone(220 * (m + 1)));
    std::vector<cAudio_Sound> sounds(kMembers);
    for (int32_t m = 0; m < kMembers; ++m) {
        sounds[size_t(m)].m_compressed = 1;
        sounds[size_t(m)].m_oggBytes = tones[size_t(m)].data();
        sounds[size_t(m)].m_oggSize = int32_t(tones[size_t(m)].size());
    }
    std::vector<SSyncGroup*> groups;
    for (int32_t g = 0; g < kGroups; ++g) {
        groups.push_back(SyncGroup_Init(g, kMembers, true));
        for (cAudio_Sound& s : sounds)
            SyncGroup_AddSound(groups.back(), &s);
        SyncGroup_Start(groups.back());
    }
    // Let every group open its members and queue its first blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const double start = ProcessSeconds();
        const auto begin = std::chrono::steady_clock::now();
        for (int32_t done = 0; done < kRate; done += kBlock) {
            mixer.Block();
            std::this_thread::sleep_until(
                begin + std::chrono::microseconds(int64_t(done + kBlock) * 1000000 / kRate));
        }
        benchmark::DoNotOptimize(mixer.Out());
        cpuSeconds += ProcessSeconds() - start;
    }
    state.counters["core_percent"] = cpuSeconds / double(state.iterations()) * 100.0;
    for (SSyncGroup* g : groups)
        SyncGroup_Destroy(g);
}

void BM_SyncGroupMixOnly(benchmark::State& state)
{
    CBenchMixer mixer;
    // Each group adds its members into one block of 8192 samples and plays it on its source.
    std::vector<int16_t> member(8192);
    uint32_t seed = 1;
    for (int16_t& s : member) {
        seed = seed * 1664525u + 1013904223u;
        s = int16_t(int32_t(seed >> 16) / 8);
    }
    std::vector<std::vector<int16_t>> blocks(kGroups, std::vector<int16_t>(8192));
    std::vector<uint32_t> sources(kGroups), buffers(kGroups);
    alGenSources(kGroups, sources.data());
    alGenBuffers(kGroups, buffers.data());
    for (int32_t g = 0; g < kGroups; ++g) {
        alBufferData(buffers[size_t(g)], AL_FORMAT_STEREO16, blocks[size_t(g)].data(), 16384, kRate);
        alSourcei(sources[size_t(g)], AL_SOURCE_DIRECT, 1);
        alSourcei(sources[size_t(g)], AL_BUFFER, int32_t(buffers[size_t(g)]));
        alSourcei(sources[size_t(g)], AL_LOOPING, 1);
        alSourcePlay(sources[size_t(g)]);
    }
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const double start = Bench_ThreadSeconds();
        // One second of stereo is 96000 samples a member: about 12 blocks of 8192.
        for (int32_t filled = 0; filled < 2 * kRate; filled += 8192)
            for (auto& block : blocks)
                for (int32_t m = 0; m < kMembers; ++m)
                    SyncGroup_MixMember(block.data(), member.data(), 8192, 0.5f, 0.6f);
        for (int32_t done = 0; done < kRate; done += kBlock)
            mixer.Block();
        benchmark::DoNotOptimize(mixer.Out());
        benchmark::DoNotOptimize(blocks[0].data());
        cpuSeconds += Bench_ThreadSeconds() - start;
    }
    state.counters["core_percent"] = cpuSeconds / double(state.iterations()) * 100.0;
}

BENCHMARK(BM_SyncGroupsPlaying)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncGroupMixOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
