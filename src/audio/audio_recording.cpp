// audio_recording.cpp: see audio_recording.h. The capture devices fill their sample rings
// on their own threads; everything here runs on the main thread, reading how many samples
// wait and copying them out.
#include "audio/audio_recording.h"

#include "audio/audio_core.h"
#include "audio/mixer_interface.h"
#include "ds/ds_async_map.h"
#include "net/async_event.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRecordingEvent = 73;
constexpr int32_t kCaptureRate = 16000;
// Two seconds of sound at 16000 samples a second.
constexpr int32_t kCaptureBufferSamples = 32000;

struct SRecordingInfo
{
    int32_t sampleRate = kCaptureRate;
    int32_t format = AL_FORMAT_MONO16;
    // Also marks the device as taken: a second recording under the same name is refused.
    std::string deviceName;
    uint8_t active = 0;
    ALCdevice_struct* device = nullptr; // the mixer's capture device
};

std::vector<std::string> g_RecordingDevices; // names of the last count, by device number
// Each record is held by pointer, so growing the table leaves its name text, which the capture
// device points at, where it was.
std::vector<std::unique_ptr<SRecordingInfo>> g_Recordings;

// Null both for a number outside the table and for an empty slot.
SRecordingInfo* Recording(int32_t recorder)
{
    return recorder >= 0 && recorder < int32_t(g_Recordings.size()) ? g_Recordings[size_t(recorder)].get()
                                                                    : nullptr;
}

// Delivers what waits once more than 100 ms of samples have gathered.
void Deliver(int32_t recorder, SRecordingInfo* r)
{
    // Stays negative, and so below the threshold, if the query writes nothing.
    int32_t waiting = -1;
    alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &waiting);
    // The test is strict: 1600 waiting samples are exactly 0.1 s and stay, 1601 go out.
    if (!(float(waiting) / float(kCaptureRate) > 0.1f)) return;
    // Two bytes a sample, so 1601 samples need 3202 bytes.
    const int32_t index = Buffer_Create(2 * waiting, eBuffer_Fast, 0);
    IBuffer* buffer = Buffer_Get(index);
    // Returning before the capture call leaves the samples in the ring for a later pass.
    if (buffer == nullptr) return;
    const int32_t bytes = alcCaptureSamples(r->device, buffer->m_pData, waiting);
    // The capture call's result is taken as bytes; the used size is capped so it cannot exceed the
    // buffer.
    buffer->m_usedSize = std::min(bytes, buffer->m_size);
    const int32_t map = DsMap_CreateFromPairs(3, "buffer_id", double(index), nullptr, "channel_index",
                                              double(recorder), nullptr, "data_len", double(bytes), nullptr);
    Async_CreateEventWithMapAndBuffer(map, index, kRecordingEvent);
}

} // namespace

// Device numbers from an earlier count may name other devices afterwards. Running recordings are
// unaffected, since they hold their own copy of the name.
int32_t Audio_EnumerateRecorders()
{
    g_RecordingDevices.clear();
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    // The list is a run of null-terminated names closed by an empty one: "A", "B", "" gives two
    // devices. A null list gives none.
    for (const char* name = list; name != nullptr && *name != '\0'; name += std::strlen(name) + 1)
        g_RecordingDevices.emplace_back(name);
    return int32_t(g_RecordingDevices.size());
}

int32_t Audio_GetRecorderInfo(int32_t d)
{
    const int32_t count = int32_t(g_RecordingDevices.size());
    if (d < 0 || d > count) {
        g_DebugConsole->Output("audio_get_recorder_info: device %d not available\n", d);
        return -1;
    }
    // The number just past the end gets its own message: with two devices, 2 is "no longer
    // attached" while 3 is "not available".
    if (d == count) {
        g_DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", d);
        return -1;
    }
    // Each key is followed by a number and a string; a null string means the number is the value.
    // The 0 under "channels" matches the mono layout number that buffer sounds take, not a channel
    // count.
    return DsMap_CreateFromPairs(5, "name", 0.0, g_RecordingDevices[size_t(d)].c_str(), "index", double(d),
                                 nullptr, "data_format", double(eBuffer_S16), nullptr, "sample_rate",
                                 double(kCaptureRate), nullptr, "channels", 0.0, nullptr);
}

int32_t Audio_StartRecording(int32_t d)
{
    const int32_t count = int32_t(g_RecordingDevices.size());
    if (d < 0 || d > count) {
        g_DebugConsole->Output("audio_start_recording: device %d out of range\n", d);
        return -1;
    }
    if (d == count) {
        g_DebugConsole->Output("audio_start_recording: device %d not available\n", d);
        return -1;
    }
    const std::string& name = g_RecordingDevices[size_t(d)];
    // Compares names, not numbers, because a recount can renumber a device that is still
    // recording.
    for (const auto& r : g_Recordings) {
        if (r != nullptr && r->deviceName == name) {
            g_DebugConsole->Output("audio_start_recording: device %d already recording\n", d);
            return -1;
        }
    }
    // The slot stays empty until the device has opened and started, so a failed open leaves it
    // free for reuse.
    const size_t slot = Audio_TakeSlot(g_Recordings);
    auto r = std::make_unique<SRecordingInfo>();
    r->deviceName = name; // the capture device keeps pointing at this text
    r->device =
        alcCaptureOpenDevice(r->deviceName.c_str(), kCaptureRate, AL_FORMAT_MONO16, kCaptureBufferSamples);
    Audio_CheckALError("alcCaptureOpenDevice");
    if (r->device == nullptr) {
        g_DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n",
                               name.c_str());
        return -1;
    }
    alcCaptureStart(r->device);
    Audio_CheckALError("alcCaptureStart");
    r->active = 1;
    // Moves only the pointer, so the name text keeps the address the device was given.
    g_Recordings[slot] = std::move(r);
    return int32_t(slot);
}

// Samples still waiting in the ring are dropped, not delivered.
int32_t Audio_StopRecording(int32_t recorder)
{
    SRecordingInfo* r = Recording(recorder);
    if (r == nullptr || !r->active) {
        g_DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", recorder);
        return -1;
    }
    alcCaptureStop(r->device);
    // Must come before the reset below, which destroys the name the device points at.
    alcCaptureCloseDevice(r->device);
    g_Recordings[size_t(recorder)].reset();
    return 0;
}

void Audio_DeliverRecordings()
{
    for (size_t i = 0; i < g_Recordings.size(); ++i)
        if (SRecordingInfo* r = g_Recordings[i].get(); r != nullptr && r->active) Deliver(int32_t(i), r);
}

void Audio_StopAllRecordings()
{
    for (size_t i = 0; i < g_Recordings.size(); ++i)
        Audio_StopRecording(int32_t(i));
    // Empties the table, so recorder numbers start from 0 again; the device list is kept.
    g_Recordings.clear();
}
