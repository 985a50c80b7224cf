// bench_mixer.h: what the audio benchmarks share: a current mixer context on a stereo float
// device at 48 kHz that the benchmark itself drives block by block, as an SDL device's
// thread would, and the CPU clock of the calling thread.
#pragma once

#include "audio/audio_device.h"
#include "audio/mixer.h"
#include "audio/mixer_interface.h"

#include <cstdint>
#include <ctime>
#include <vector>

constexpr int32_t kBenchRate = 48000;
constexpr int32_t kBenchBlock = 1024;

class CBenchMixer
{
  public:
    CBenchMixer()
    {
        m_device.m_outputFormat = AL_FORMAT_STEREO_FLOAT32;
        m_device.m_frequency = kBenchRate;
        Mixer_InitPanning(&m_device);
        m_context = alcCreateContext(&m_device);
        alcMakeContextCurrent(m_context);
        Mixer_ReserveBlocks(kBenchBlock, 2);
    }
    ~CBenchMixer()
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
    }
    CBenchMixer(const CBenchMixer&) = delete;
    CBenchMixer& operator=(const CBenchMixer&) = delete;

    // Mixes and advances one block.
    void Block()
    {
        Mixer_MixBlock(&m_device, m_out.data(), kBenchBlock, 1);
        Mixer_AdvanceSources(&m_device, kBenchBlock);
    }
    const float* Out() const { return m_out.data(); }

  private:
    ALCdevice_struct m_device;
    ALCcontext* m_context = nullptr;
    std::vector<float> m_out = std::vector<float>(size_t(kBenchBlock) * 2);
};

inline double Bench_ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
