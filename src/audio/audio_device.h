// audio_device.h: the mixer's devices. An output device owns the thread that mixes: the
// SDL device's is SDL's audio thread, the silent device's its own thread that mixes and
// discards blocks at the real-time rate. A capture device turns what a microphone records
// into 16 kHz mono 16-bit samples in a 2-second ring.
// Invariant: the mixer is entered only through Mixer_MixBlock then Mixer_AdvanceSources,
// once per block, from the device's thread; the device shares with the main thread only
// its stop flag (under the thread's "TermMutex") and a capture device's capturing byte.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Thread;
class RingBuffer;
struct SOsCapture;

class ALCdevice_struct
{
  public:
    ALCdevice_struct();
    virtual ~ALCdevice_struct();
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    // The output channel map for the quad, 5.1, 6.1 and 7.1 formats.
    virtual void ApplyChannelOrder();
    // Failures set the mixer-wide error to AL_INVALID_VALUE.
    virtual void OpenOutput(const char* name) {}
    virtual void CloseOutput() {}
    virtual void PrepareOutput() {}
    virtual void StartOutput() {}
    virtual void StopOutput() {}
    virtual void OpenInput(int32_t frequency, int32_t bufferBytes) {}
    virtual void CloseInput() {}
    virtual void StartInput() {}
    virtual void StopInput() {}
    virtual int32_t ReadInput(void* out, int32_t samples) { return 0; } // bytes
    virtual int32_t InputAvailable() { return 0; }                      // samples

    uint32_t m_error = 0;             // no device sets it
    int32_t m_outputFormat;           // AL format value
    uint32_t m_frequency = 48000;     // output samples per second
    uint32_t m_updateSize = 1600;     // frames per block of the silent device
    uint32_t m_listenerMask = 1;      // sources sharing no bit with it are not mixed
    int32_t m_outputChannelCount = 2; // channels that receive gains
    int32_t m_channelMap[9] = {};     // channel id of each interleaved output channel
    float m_panning[512][9] = {};     // per direction position, the gain of each channel id
    Thread* m_thread;                 // its lock is "TermMutex"
};

// The machine's default output through SDL.
class ALCdevice_sdl : public ALCdevice_struct
{
  public:
    ~ALCdevice_sdl() override;
    void OpenOutput(const char* name) override;
    void CloseOutput() override;
    void StartOutput() override;
    void StopOutput() override;

  private:
    bool m_open = false;
};

// The silent fall-back: mixes 1600-frame blocks of 48000 Hz stereo 16-bit in real time
// and throws them away, so sources start, advance and stop as they would with sound.
class ALCdevice_null : public ALCdevice_struct
{
  public:
    ~ALCdevice_null() override;
    void StartOutput() override;
    void StopOutput() override;

    uint8_t* m_block = nullptr; // the mix target, owned
    // The thread waits on m_wake until the next block is due; StopOutput wakes it at once.
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
};

// A named capture device.
class ALCdevice_capture_sdl : public ALCdevice_struct
{
  public:
    ~ALCdevice_capture_sdl() override;
    void OpenInput(int32_t frequency, int32_t bufferBytes) override;
    void CloseInput() override;
    void StartInput() override;
    void StopInput() override;
    int32_t ReadInput(void* out, int32_t samples) override;
    int32_t InputAvailable() override;

    // Converts one delivered packet into 16 kHz mono 16-bit samples and stores them.
    void OnPacket(const float* in, int32_t frames, int32_t channels) noexcept;

    const char* m_name = nullptr; // the device's name in the capture list
    RingBuffer* m_ring = nullptr;
    SOsCapture* m_stream = nullptr;
    int32_t m_captureFrequency = 16000;
    int32_t m_channels = 1;
    int32_t m_bits = 32;
    std::atomic<uint8_t> m_capturing{0}; // written by the main thread, read by the device's
    float m_inScratch[2048] = {};
    int16_t m_outScratch[2048] = {};
};

// The capture-device list: names one after another, each ended by a zero byte, the whole
// ended by an empty name, within 1024 bytes. Rebuilt from the machine's devices.
const char* CaptureList_Rebuild();
// The position of a name in the last list built; -1 when it is not there.
int32_t CaptureList_Find(const char* name);

// The output format the obtained device format maps to (float or 16-bit, by channels).
int32_t Device_OutputFormatFor(bool isFloat, int32_t bits, int32_t channels);
