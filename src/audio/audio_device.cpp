// audio_device.cpp: see audio_device.h. The SDL device asks for 48000 Hz stereo float and
// takes the rate and channel count the machine gives; SDL's channel orders for 4, 6, 7 and
// 8 channels are the mixer's output orders, so blocks go out as mixed.
#include "audio/audio_device.h"

#include "audio/mixer.h"
#include "audio/mixer_interface.h"
#include "os/os_audio.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/ring_buffer.h"
#include "platform/thread.h"
#include "platform/timing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Holds the device names back to back, each ending in a zero, with an empty name closing the list.
// The buffer is shared and static, so the pointer CaptureList_Rebuild returns shows new contents
// after the next rebuild.
constexpr int32_t kCaptureListBytes = 1024;
char g_CaptureList[kCaptureListBytes];

// Called for each output block with the device as user data. Mixing comes before advancing, and
// both take the same frame count, so the sources move on by exactly what was just written.
void PullBlock(void* out, int frames, void* user) noexcept
{
    auto* device = static_cast<ALCdevice_struct*>(user);
    const int32_t format = device->m_outputFormat;
    // Without a context the mixer leaves the block alone; it must still be silence.
    std::memset(out, 0, size_t(frames) * Mixer_FormatBytes(format) * Mixer_FormatChannels(format));
    Mixer_MixBlock(device, out, frames, 1);
    Mixer_AdvanceSources(device, frames);
}

void PushPacket(const float* in, int frames, int channels, void* user) noexcept
{
    static_cast<ALCdevice_capture_sdl*>(user)->OnPacket(in, frames, channels);
}

// Paces the mixer by the clock instead of by hardware: elapsed microseconds become frames due, and
// a block is mixed whenever a full update's worth has built up. Format, update size and frequency
// are read once, so later changes to the device do not reach a running thread.
int NullThread(Thread* thread)
{
    auto* device = static_cast<ALCdevice_null*>(thread->m_userData);
    const int32_t format = device->m_outputFormat;
    const uint32_t update = device->m_updateSize;
    const int64_t frequency = device->m_frequency;
    device->m_block = static_cast<uint8_t*>(
        MemoryManager::Alloc(size_t(Mixer_FormatBytes(format)) * Mixer_FormatChannels(format) * update,
                             "ALCdevice_null", __LINE__, true));
    if (device->m_block == nullptr) return 0;
    int64_t start = Timing_GetTime();
    while (!thread->IsStopRequested()) {
        int64_t due = (Timing_GetTime() - start) * frequency / 1000000;
        if (due < int64_t(update)) {
            // Asleep until the block is due (a 1 ms poll would wake 1000 times a second);
            // a stop request ends the wait at once.
            int64_t wait = (int64_t(update) - due) * 1000000 / frequency + 1;
            // Waiting on the predicate covers a stop requested before the wait begins as well as
            // spurious wakeups. The extra microsecond makes up for the truncating division: at
            // 48000 Hz with 480 of 1024 frames due, 11333 us would wake at frame 1023, while 11334
            // reaches 1024.
            std::unique_lock<std::mutex> hold(device->m_wakeLock);
            device->m_wake.wait_for(hold, std::chrono::microseconds(wait),
                                    [thread] { return thread->IsStopRequested(); });
            continue;
        }
        // Catches up after a late wake. With 2500 frames due and an update of 1024, two blocks are
        // mixed and 452 frames stay due, because start moves on by block lengths and is not reset
        // to the present time.
        while (due >= int64_t(update)) {
            Mixer_MixBlock(device, device->m_block, int32_t(update), 1);
            Mixer_AdvanceSources(device, int32_t(update));
            start += int64_t(update) * 1000000 / frequency;
            due -= update;
        }
    }
    return 0;
}

} // namespace

ALCdevice_struct::ALCdevice_struct() : m_outputFormat(AL_FORMAT_STEREO16), m_thread(new Thread())
{
}

// Runs after the derived destructors, so ALCdevice_null can still wait on the thread object in its
// own.
ALCdevice_struct::~ALCdevice_struct()
{
    delete m_thread;
}

void ALCdevice_struct::ApplyChannelOrder()
{
    const int32_t channels = Mixer_FormatChannels(m_outputFormat);
    if (channels == 4 || channels == 6 || channels == 7 || channels == 8)
        Mixer_OutputOrder(m_outputFormat, m_channelMap);
}

// ---- SDL output ----

ALCdevice_sdl::~ALCdevice_sdl()
{
    if (m_open) CloseOutput();
}

// On failure m_open stays false, which turns the start, stop and close calls into no-ops. On
// success the device takes the granted rate, format and block size, not the wanted ones, and the
// mixer reserves its blocks to match.
void ALCdevice_sdl::OpenOutput(const char* name)
{
    SAudioFormat want;
    want.rate = 48000;
    want.channels = 2;
    want.frames = 1024;
    want.isFloat = true;
    SAudioFormat got;
    if (!OsAudio_OpenOutput(want, PullBlock, this, &got)) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    m_open = true;
    m_frequency = static_cast<uint32_t>(got.rate);
    m_outputFormat = Device_OutputFormatFor(got.isFloat, got.isFloat ? 32 : 16, got.channels);
    m_updateSize = static_cast<uint32_t>(got.frames);
    Mixer_ReserveBlocks(got.frames, got.channels);
}

void ALCdevice_sdl::CloseOutput()
{
    if (!m_open) return;
    OsAudio_CloseOutput();
    m_open = false;
}

void ALCdevice_sdl::StartOutput()
{
    if (m_open) OsAudio_StartOutput();
}

void ALCdevice_sdl::StopOutput()
{
    if (m_open) OsAudio_StopOutput();
}

// ---- the silent device ----

ALCdevice_null::~ALCdevice_null()
{
    // The thread writes into m_block, so it must have ended before the block is freed. Its loop
    // runs until a stop is requested, which StopOutput does, so that call has to come first.
    m_thread->WaitForExit();
    MemoryManager::Free(m_block);
}

void ALCdevice_null::StartOutput()
{
    m_thread->Start(NullThread, this, "ALCdevice_null thread", 1);
}

void ALCdevice_null::StopOutput()
{
    // The request is made before the lock is taken. The waiting thread then either sees it when it
    // checks its predicate or is already asleep and gets the notify; without the lock, the notify
    // could fall between the check and the sleep.
    m_thread->RequestStop();
    std::lock_guard<std::mutex> hold(m_wakeLock);
    m_wake.notify_all();
}

// ---- capture ----

ALCdevice_capture_sdl::~ALCdevice_capture_sdl()
{
    // The stream goes first because its packets are written into the ring.
    CloseInput();
    delete m_ring;
}

void ALCdevice_capture_sdl::OpenInput(int32_t frequency, int32_t bufferBytes)
{
    m_captureFrequency = frequency;
    // Created before the stream opens, since OnPacket writes to the ring without checking it for
    // null.
    m_ring = new RingBuffer(int64_t(bufferBytes) * 2);
    SAudioFormat got;
    m_stream = OsAudio_OpenCapture(m_name, frequency, PushPacket, this, &got);
    if (m_stream == nullptr) return;
    m_captureFrequency = got.rate;
    m_channels = got.channels;
    m_bits = 32;
}

void ALCdevice_capture_sdl::CloseInput()
{
    OsAudio_CloseCapture(m_stream);
    m_stream = nullptr;
}

void ALCdevice_capture_sdl::StartInput()
{
    // Only flips a flag: the stream runs from OpenInput to CloseInput, and OnPacket reads the flag
    // once per packet.
    m_capturing.store(1, std::memory_order_relaxed);
}

void ALCdevice_capture_sdl::StopInput()
{
    m_capturing.store(0, std::memory_order_relaxed);
}

int32_t ALCdevice_capture_sdl::ReadInput(void* out, int32_t samples)
{
    if (m_ring == nullptr || samples <= 0) return 0;
    // The ring holds mono 16-bit samples whatever the input format, hence two bytes per sample
    // here and in InputAvailable.
    return static_cast<int32_t>(m_ring->Read(out, int64_t(samples) * 2));
}

int32_t ALCdevice_capture_sdl::InputAvailable()
{
    return m_ring != nullptr ? static_cast<int32_t>(m_ring->GetAvailable() / 2) : 0;
}

// Converts a float packet to mono 16-bit at 16000 Hz and appends it to the ring. While not
// capturing it writes the same amount of silence, so the ring keeps filling at the same pace.
void ALCdevice_capture_sdl::OnPacket(const float* in, int32_t frames, int32_t channels) noexcept
{
    if (channels != 1 && channels != 2) {
        g_DebugConsole->Output("Unhandled input format : %d channels, %d bits per sample\n", channels,
                               m_bits);
        return;
    }
    // Input frames per output sample, in fixed point with 14 fraction bits: 48000 Hz gives 49152,
    // which is 3 frames, and 8000 Hz gives 8192, half a frame.
    const uint32_t step = std::max<uint32_t>(1, uint32_t(float(m_captureFrequency) / 16000.0f * 16384.0f));
    // Pieces small enough for both scratch areas: 2048 floats in, 2048 samples out.
    const int32_t byInput = 2048 / channels;
    // Matters when the input is slower than 16000 Hz and yields more samples than it has frames:
    // at 8000 Hz a piece is 1023 frames and makes 2046 samples.
    const int32_t byOutput = int32_t(std::min<uint64_t>(2047ull * step / 16384, 2048));
    // At least 1, as a piece of 0 would keep the loop from ever advancing.
    const int32_t piece = std::max(1, std::min(byInput, byOutput));
    const bool capturing = m_capturing.load(std::memory_order_relaxed) != 0;
    for (int32_t done = 0; done < frames; done += piece) {
        const int32_t n = std::min(piece, frames - done);
        if (capturing)
            std::memcpy(m_inScratch, in + size_t(done) * channels, size_t(n) * channels * sizeof(float));
        else
            std::memset(m_inScratch, 0, size_t(n) * channels * sizeof(float));
        int32_t produced = 0;
        // Takes the frame at or just before each position, without interpolating. At 48000 Hz it
        // reads frames 0, 3, 6 and so on, so 1024 frames give 342 samples.
        for (uint64_t position = 0; (position >> 14) < uint64_t(n) && produced < 2048; position += step) {
            const float* frame = m_inScratch + (position >> 14) * channels;
            const float v =
                channels == 1 ? frame[0] * 32767.0f : (frame[1] * 32767.0f + frame[0] * 32767.0f) * 0.5f;
            // Clamped first, because converting an out-of-range float to an integer is undefined.
            m_outScratch[produced++] = static_cast<int16_t>(std::min(std::max(v, -32768.0f), 32767.0f));
        }
        m_ring->Write(m_outScratch, int64_t(produced) * 2);
    }
}

// ---- the capture-device list ----

const char* CaptureList_Rebuild()
{
    // Clearing the whole buffer supplies the closing empty name, so the loop writes only the names
    // and their own zeros.
    std::memset(g_CaptureList, 0, sizeof g_CaptureList);
    const std::vector<std::string> names = OsAudio_CaptureDevices();
    size_t used = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // With 1000 bytes used, a 22-character name just fits (1000 + 22 + 2 = 1024). The first
        // name that does not fit ends the list, even if a later one is shorter.
        const size_t length = names[i].size();
        // The name, its zero and the list's closing empty name must all fit.
        if (used + length + 2 > sizeof g_CaptureList) {
            g_DebugConsole->Output("out of space for device string %d\n", int32_t(i));
            break;
        }
        std::memcpy(g_CaptureList + used, names[i].c_str(), length + 1);
        used += length + 1;
    }
    return g_CaptureList;
}

// Searches the list as last rebuilt and returns the name's position in it, or -1 for null, an
// unknown name or an empty one.
int32_t CaptureList_Find(const char* name)
{
    if (name == nullptr) return -1;
    int32_t position = 0;
    for (const char* entry = g_CaptureList; *entry != '\0'; entry += std::strlen(entry) + 1, ++position)
        if (std::strcmp(entry, name) == 0) return position;
    return -1;
}

int32_t Device_OutputFormatFor(bool isFloat, int32_t bits, int32_t channels)
{
    static constexpr int32_t kFloat[] = {AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_QUAD32,  AL_FORMAT_51CHN32,
                                         AL_FORMAT_61CHN32,        AL_FORMAT_71CHN32, AL_FORMAT_MONO_FLOAT32};
    static constexpr int32_t k16[] = {AL_FORMAT_STEREO16, AL_FORMAT_QUAD16,  AL_FORMAT_51CHN16,
                                      AL_FORMAT_61CHN16,  AL_FORMAT_71CHN16, AL_FORMAT_MONO16};
    static constexpr int32_t k8[] = {AL_FORMAT_STEREO8, AL_FORMAT_QUAD8,  AL_FORMAT_51CHN8,
                                     AL_FORMAT_61CHN8,  AL_FORMAT_71CHN8, AL_FORMAT_MONO8};
    // Each row is ordered 2, 4, 6, 7, 8 channels, then mono, matching the switch below. Integer
    // samples that are neither 8 nor 16 bits have no row and get stereo float, whatever the
    // channel count.
    const int32_t* row = isFloat ? kFloat : bits == 16 ? k16 : bits == 8 ? k8 : nullptr;
    if (row == nullptr) return AL_FORMAT_STEREO_FLOAT32;
    switch (channels) {
    case 2:
        return row[0];
    case 4:
        return row[1];
    case 6:
        return row[2];
    case 7:
        return row[3];
    case 8:
        return row[4];
    // One channel lands here, as does any count without a case, such as 3.
    default:
        return row[5];
    }
}
