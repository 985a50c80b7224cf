// Devices: the output format an obtained device format maps to, the capture conversion into
// 16 kHz mono 16-bit samples, and capture devices found by name through SDL.
#include "audio/audio_device.h"

#include "../platform/capture_console.h"
#include "audio/mixer.h"
#include "audio/mixer_interface.h"
#include "platform/ring_buffer.h"
#include "session_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Tests the device layer without loading a game. The conversion tests push float packets into a
// capture device that was never opened and read 16-bit samples back from its ring. The silent
// device test builds its own context and lets the device's thread pull the mix, and the last test
// goes through SDL's dummy driver. Those two depend on real time, so they poll with a limit
// instead of expecting an exact moment.
TEST(AudioDevice, ObtainedFormatPicksTheOutputFormat)
{
    struct SCase
    {
        bool isFloat;
        int32_t bits, channels, format;
    };
    // Two cases are fallbacks: three float channels have no layout of their own and become mono,
    // and 24-bit integer samples become stereo float whatever the channel count.
    const SCase cases[] = {
        {true, 32, 2, AL_FORMAT_STEREO_FLOAT32}, {true, 32, 6, AL_FORMAT_51CHN32},
        {true, 32, 1, AL_FORMAT_MONO_FLOAT32},   {true, 32, 3, AL_FORMAT_MONO_FLOAT32},
        {false, 16, 4, AL_FORMAT_QUAD16},        {false, 16, 8, AL_FORMAT_71CHN16},
        {false, 8, 7, AL_FORMAT_61CHN8},         {false, 24, 6, AL_FORMAT_STEREO_FLOAT32},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Device_OutputFormatFor(c.isFloat, c.bits, c.channels), c.format)
            << c.bits << "/" << c.channels;
}

// Runs the conversion alone: a test sets m_captureFrequency, hands packets to OnPacket and drains
// the result with Captured.
class CaptureConversion : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The device is not opened here, so the ring that OnPacket fills is supplied by hand
        // before input starts.
        m_device.m_ring = new RingBuffer(64000);
        m_device.StartInput();
    }

    // Takes everything waiting, so a second call returns only what arrived after the first.
    std::vector<int16_t> Captured()
    {
        std::vector<int16_t> out(size_t(m_device.InputAvailable()));
        m_device.ReadInput(out.data(), int32_t(out.size()));
        return out;
    }

    ALCdevice_capture_sdl m_device;
};

TEST_F(CaptureConversion, MonoAt48000TakesEveryThirdFrame)
{
    m_device.m_captureFrequency = 48000;
    std::vector<float> in(12);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i) / 32.0f;
    m_device.OnPacket(in.data(), 12, 1);
    const std::vector<int16_t> out = Captured();
    ASSERT_EQ(out.size(), 4u);
    // 48000 / 16000 is 3, so frames 0, 3, 6 and 9 are kept as they are, without averaging. Frame 3
    // is 3 / 32, and times 32767 that is 3071.9, cut to 3071.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], int16_t(in[i * 3] * 32767.0f)) << i;
}

TEST_F(CaptureConversion, StereoIsAveragedAndNothingIsKeptBeforeTheStart)
{
    m_device.m_captureFrequency = 16000;
    const float in[4] = {0.5f, 0.25f, -1.0f, -1.0f};
    m_device.OnPacket(in, 2, 2);
    std::vector<int16_t> out = Captured();
    ASSERT_EQ(out.size(), 2u);
    // The channels are scaled first and then averaged: (8191.75 + 16383.5) / 2 is 12287.6, cut to
    // 12287.
    EXPECT_EQ(out[0], int16_t((0.25f * 32767.0f + 0.5f * 32767.0f) * 0.5f));
    // Full negative scale gives -32767, not -32768, because both signs are scaled by 32767.
    EXPECT_EQ(out[1], -32767);

    m_device.StopInput();
    m_device.OnPacket(in, 2, 2); // not capturing: silence still fills the ring
    out = Captured();
    EXPECT_EQ(out, std::vector<int16_t>(2, 0));
}

TEST_F(CaptureConversion, LargePacketsAreSplitAndOtherLayoutsRefused)
{
    m_device.m_captureFrequency = 16000;
    const std::vector<float> in(5000, 0.5f);
    m_device.OnPacket(in.data(), 5000, 1);
    // One mono frame at 16000 Hz gives one sample, so an equal count shows that nothing is lost or
    // doubled where the packet is split.
    EXPECT_EQ(Captured().size(), 5000u);

    CCaptureConsole capture(g_DebugConsole);
    m_device.OnPacket(in.data(), 1000, 3);
    EXPECT_EQ(capture.m_text, "Unhandled input format : 3 channels, 32 bits per sample\n");
    // The whole packet is dropped; no silence is put in its place, unlike a packet that arrives
    // while stopped.
    EXPECT_TRUE(Captured().empty());
}

TEST(AudioDevice, SilentDeviceAdvancesSourcesBlockByBlockUntilStopped)
{
    auto* device = new ALCdevice_null();
    Mixer_InitPanning(device);
    ALCcontext* context = alcCreateContext(device);
    // The buffer and source calls below work on the current context, so this has to come first.
    alcMakeContextCurrent(context);
    const std::vector<int16_t> samples(48000 * 2, 1000); // one second of 16-bit stereo
    uint32_t buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), int32_t(samples.size() * 2), 48000);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, int32_t(buffer));
    alSourcePlay(source);
    // Started last, once the source is playing, so the source is there from the first block.
    device->StartOutput();
    // The thread sleeps between blocks: the source still moves on by whole 1600-frame blocks.
    int32_t offset = 0;
    // Three blocks are 4800 frames, a tenth of a second at 48000 Hz, and the wait allows five
    // seconds for a busy machine.
    for (int i = 0; i < 500 && offset < 3 * 1600; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    }
    EXPECT_GE(offset, 3 * 1600);
    // Holds because the buffer has the device's own rate, so each block moves the source by
    // exactly 1600 samples.
    EXPECT_EQ(offset % 1600, 0);
    // Closed before the source and buffer are deleted, so the thread is no longer mixing from
    // them.
    alcCloseDevice(device); // stops the thread while it waits for the next block
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
}

TEST(AudioCapture, DevicesAreOpenedByTheirNameInTheList)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        CCaptureConsole capture(g_DebugConsole);
        EXPECT_EQ(alcCaptureOpenDevice("no such microphone", 16000, AL_FORMAT_MONO16, 32000), nullptr);
        EXPECT_EQ(capture.m_text, "could not find device no such microphone\n");
    }
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(list, nullptr);
    // The list is a row of zero-terminated names, so an empty first name means no devices. That
    // depends on the driver, so the test is skipped rather than failed.
    if (*list == '\0') GTEST_SKIP() << "the audio driver lists no capture device";
    const std::string name = list;
    ALCdevice_struct* device = alcCaptureOpenDevice(name.c_str(), 16000, AL_FORMAT_MONO16, 32000);
    ASSERT_NE(device, nullptr);
    int32_t waiting = 0;
    for (int i = 0; i < 100 && waiting == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &waiting);
    }
    EXPECT_GT(waiting, 0); // silence arrives before the capture is started
    // Filled with 7 so that the zero checked below must have come from the capture.
    std::vector<int16_t> samples(size_t(waiting), 7);
    // The call returns bytes, two for each 16-bit sample.
    EXPECT_EQ(alcCaptureSamples(device, samples.data(), waiting), waiting * 2);
    EXPECT_EQ(samples[0], 0);
    alcCaptureStart(device);
    alcCaptureStop(device);
    EXPECT_TRUE(alcCaptureCloseDevice(device));
}

} // namespace
