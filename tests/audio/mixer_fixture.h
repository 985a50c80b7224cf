// mixer_fixture.h: a mixer context on a device that no thread drives, so tests mix blocks
// into memory themselves, one Mixer_MixBlock and Mixer_AdvanceSources at a time.
#pragma once

#include "audio/audio_device.h"
#include "audio/mixer.h"
#include "audio/mixer_interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class MixerTest : public ::testing::Test
{
  protected:
    void SetUp() override { Open(AL_FORMAT_STEREO_FLOAT32, 48000); }
    void TearDown() override { Close(); }

    void Open(int32_t format, uint32_t frequency)
    {
        m_device = new ALCdevice_struct();
        m_device->m_outputFormat = format;
        m_device->m_frequency = frequency;
        Mixer_InitPanning(m_device);
        m_context = alcCreateContext(m_device);
        alcMakeContextCurrent(m_context);
        alGetError();
    }

    void Close()
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        delete m_device;
        m_context = nullptr;
        m_device = nullptr;
    }

    // Mixes one block of float output (frames × output channels) and advances.
    std::vector<float> MixFloat(int32_t frames)
    {
        std::vector<float> out(size_t(frames) * m_device->m_outputChannelCount, -99.0f);
        Mixer_MixBlock(m_device, out.data(), frames, 1);
        Mixer_AdvanceSources(m_device, frames);
        return out;
    }

    uint32_t NewSource()
    {
        uint32_t id = 0;
        alGenSources(1, &id);
        return id;
    }

    // A buffer over `samples` (kept by the test while the buffer lives).
    uint32_t NewBuffer(int32_t format, const void* samples, int32_t bytes, int32_t frequency)
    {
        uint32_t id = 0;
        alGenBuffers(1, &id);
        alBufferData(id, format, samples, bytes, frequency);
        return id;
    }

    ALsource* Record(uint32_t id) const
    {
        for (ALsource* s = m_context->activeHead; s != nullptr; s = s->next)
            if (s->id == id) return s;
        return nullptr;
    }

    int32_t Int(uint32_t source, int32_t parameter)
    {
        int32_t v = -12345;
        alGetSourcei(source, parameter, &v);
        return v;
    }

    // A source at the listener that is neither panned nor attenuated: every output gets
    // the sample times its gain.
    void MakeDirect(uint32_t source)
    {
        alSourcei(source, AL_SOURCE_RELATIVE, 1);
        alSourcei(source, AL_SOURCE_DIRECT, 1);
    }

    ALCdevice_struct* m_device = nullptr;
    ALCcontext* m_context = nullptr;
};
