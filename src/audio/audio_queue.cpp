// audio_queue.cpp: see audio_queue.h. Both tables reuse their lowest empty slot.
// Invariant: a buffer sound's mixer buffer is deleted only while no source has it current
// or queued: a piece still in a queue is freed by that queue, never from outside, and its
// bytes stay valid because the buffer table tells us before a referenced buffer lets go.
#include "audio/audio_queue.h"

#include "audio/audio_core.h"
#include "audio/mixer_interface.h"
#include "ds/ds_async_map.h"
#include "net/async_event.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "vm/vm_error.h"

#include <algorithm>

namespace {

constexpr int32_t kPlaybackEvent = 74;
constexpr float kQueuePriority = 10.0f;
constexpr int32_t kLayoutStereo = 1;

bool ValidFormat(int32_t format)
{
    return format == eBuffer_U8 || format == eBuffer_S16;
}

// audio_mono, audio_stereo or audio_3d (one channel, like mono).
bool ValidLayout(int32_t layout)
{
    return layout >= 0 && layout <= 2;
}

int32_t MixerFormat(int32_t format, int32_t layout)
{
    if (format == eBuffer_U8) return layout == kLayoutStereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return layout == kLayoutStereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

cAudio_Sound* Entry(std::vector<std::unique_ptr<cAudio_Sound>>& table, int32_t index, int32_t base)
{
    const int64_t slot = int64_t(index) - base;
    return slot >= 0 && slot < int64_t(table.size()) ? table[size_t(slot)].get() : nullptr;
}

// The queue's voice while it still plays the queue: once every piece has played, the voice
// may be taken for another sound.
CNoise* QueueVoice(const cAudio_Sound* queue, int32_t index)
{
    CNoise* v = queue->m_queueVoice;
    return v != nullptr && v->m_soundIndex == index ? v : nullptr;
}

size_t TakeBufferSoundSlot()
{
    for (size_t i = 0; i < g_BufferSounds.size(); ++i)
        if (g_BufferSounds[i] == nullptr) return i;
    const size_t first = g_BufferSounds.size();
    g_BufferSounds.resize(first + 16);
    return first;
}

// Stops every voice that plays the index at once. A voice the emitter pass let go of still
// has the sound's buffer current; it gives it up too.
void StopVoicesOf(int32_t index)
{
    for (auto& v : g_Voices) {
        if (v->m_soundIndex != index) continue;
        if (v->m_active)
            Audio_StopVoice(v.get(), true);
        else
            alSourcei(Audio_VoiceSource(v.get()), AL_BUFFER, 0);
    }
}

void PostPlayback(int32_t queue, int32_t buffer, int32_t shutdown)
{
    const int32_t map =
        DsMap_CreateFromPairs(3, "queue_id", double(queue), nullptr, "buffer_id", double(buffer), nullptr,
                              "queue_shutdown", double(shutdown), nullptr);
    Async_CreateEventWithMap(map, kPlaybackEvent);
}

// A buffer sound whose bytes are gone: its voices stop (a queue it is in stops whole,
// handing back every piece) and its mixer buffer goes, so it plays nothing from now on.
void Silence(size_t slot)
{
    const int32_t index = kBufferSoundBase + int32_t(slot);
    StopVoicesOf(index);
    const int32_t queueIndex = g_BufferSounds[slot]->m_queuedOn;
    if (cAudio_Sound* queue = queueIndex >= 0 ? Entry(g_PlayQueues, queueIndex, kPlayQueueBase) : nullptr)
        Audio_StopVoice(QueueVoice(queue, queueIndex), true);
    if (cAudio_Sound* s = g_BufferSounds[slot].get()) { // the queue may have freed it
        s->Release();
        s->m_queuedOn = -1;
    }
}

} // namespace

int32_t Audio_CreateBufferSound(int32_t b, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t layout)
{
    if (!ValidFormat(format)) {
        KVError("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(b);
    if (buffer == nullptr) {
        g_DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", b);
        return -1;
    }
    if (buffer->m_type == eBuffer_Grow) {
        g_DebugConsole->Output("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    if (buffer->m_usedSize == 0) {
        g_DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", b);
        return -1;
    }
    rate = std::clamp(rate, 8000, 48000);
    if (!ValidLayout(layout)) {
        KVError("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    offset = std::max(offset, 0);
    const int32_t used = buffer->m_usedSize;
    // An offset past the data with a negative length would pass the sum.
    if (int64_t(offset) + length > used || offset > used) {
        g_DebugConsole->Output(
            "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
            offset, length);
        return -1;
    }
    if (length == 0) length = used - offset;

    const size_t slot = TakeBufferSoundSlot();
    uint32_t id = 0;
    alGenBuffers(1, &id);
    if (Audio_CheckALError("Audio_CreateBufferSound(1)") != AL_NO_ERROR) return -1;
    const int32_t mixerFormat = MixerFormat(format, layout);
    alBufferData(id, mixerFormat, buffer->m_pData + offset, length, rate);
    if (Audio_CheckALError("Audio_CreateBufferSound(2)") != AL_NO_ERROR) {
        alDeleteBuffers(1, &id);
        g_DebugConsole->Output(
            "audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        return -1;
    }
    auto sound = std::make_unique<cAudio_Sound>();
    sound->m_mixerBuffer = int32_t(id);
    sound->m_channels = layout == kLayoutStereo ? 2 : 1;
    const int32_t frameBytes = sound->m_channels * (format == eBuffer_U8 ? 1 : 2);
    sound->m_length = float(length / frameBytes) / float(rate);
    sound->m_sampleRate = rate;
    sound->m_bufferIndex = b;
    sound->m_buffer = buffer;
    sound->m_bufferOffset = offset;
    sound->m_bufferBytes = length;
    sound->m_mixerFormat = mixerFormat;
    ++buffer->m_refCount;
    g_BufferSounds[slot] = std::move(sound);
    return kBufferSoundBase + int32_t(slot);
}

int32_t Audio_FreeBufferSound(int32_t index)
{
    cAudio_Sound* s = Entry(g_BufferSounds, index, kBufferSoundBase);
    // A piece still in a queue cannot leave its middle; the queue frees it once played.
    if (s == nullptr || s->m_queuedOn >= 0) return 0;
    StopVoicesOf(index);
    if (s->m_buffer != nullptr && --s->m_buffer->m_refCount < 0)
        g_DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
    s->Release();
    g_BufferSounds[size_t(index - kBufferSoundBase)].reset();
    return 1;
}

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t layout)
{
    if (!ValidLayout(layout)) {
        KVError("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    rate = std::clamp(rate, 1000, 48000);
    if (!ValidFormat(format)) {
        KVError("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    const size_t slot = Audio_TakeSlot(g_PlayQueues);
    auto queue = std::make_unique<cAudio_Sound>();
    queue->m_isPlayQueue = 1;
    queue->m_mixerBuffer = -1;
    queue->m_sampleRate = rate;
    queue->m_queueFormat = format;
    queue->m_queueLayout = layout;
    g_PlayQueues[slot] = std::move(queue);
    const int32_t index = kPlayQueueBase + int32_t(slot);
    g_DebugConsole->Output("create queue %d\n", index);
    return index;
}

int32_t Audio_QueueSound(int32_t q, int32_t b, int32_t offset, int32_t length)
{
    if (!g_AudioActive) return -1;
    cAudio_Sound* queue = Entry(g_PlayQueues, q, kPlayQueueBase);
    if (queue == nullptr) {
        g_DebugConsole->Output("audio_queue_buffer_sound: Invalid queue id: %d\n", q);
        return -1;
    }
    const int32_t e = Audio_CreateBufferSound(b, queue->m_queueFormat, queue->m_sampleRate, offset, length,
                                              queue->m_queueLayout);
    cAudio_Sound* piece = Entry(g_BufferSounds, e, kBufferSoundBase);
    if (piece == nullptr) {
        g_DebugConsole->Output("audio_queue_buffer_sound: Invalid buffer sound id: %d\n", e);
        return -1;
    }
    CNoise* v = QueueVoice(queue, q);
    if (v == nullptr) {
        const SAudioPlayParams params(q, kQueuePriority, false);
        v = Audio_AllocateVoice(q, kQueuePriority);
        if (v == nullptr) {
            g_DebugConsole->Output("audio_queue_buffer_sound: Failed to find free voice\n");
            Audio_FreeBufferSound(e); // it would hold its buffer for ever
            return -1;
        }
        Audio_SetupVoice(v, params);
        // Pieces play from the queue only: no buffer of an earlier sound stays current.
        alSourcei(Audio_VoiceSource(v), AL_BUFFER, 0);
        queue->m_queueVoice = v;
    }
    const uint32_t source = Audio_VoiceSource(v);
    const uint32_t id = uint32_t(piece->m_mixerBuffer);
    alSourceQueueBuffers(source, 1, &id);
    Audio_CheckALError("audio_queue_buffer_sound (queueing buffer)");
    piece->m_queuedOn = q;
    alSourcei(source, AL_LOOPING, 0);
    return int32_t(v->m_voiceId);
}

int32_t Audio_FreePlayQueue(int32_t q)
{
    cAudio_Sound* queue = Entry(g_PlayQueues, q, kPlayQueueBase);
    if (queue == nullptr) return 0;
    if (CNoise* v = QueueVoice(queue, q)) {
        // Stopping counts every queued piece as processed.
        alSourceStop(Audio_VoiceSource(v));
        Audio_UnqueueProcessed(v, q, 1);
        Audio_StopVoice(v, true);
    }
    queue->Release();
    g_PlayQueues[size_t(q - kPlayQueueBase)].reset();
    return 1;
}

void Audio_UnqueueProcessed(CNoise* voice, int32_t queueIndex, int32_t shutdown)
{
    if (voice == nullptr) return;
    const uint32_t source = Audio_VoiceSource(voice);
    int32_t processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t k = 0; k < processed; ++k) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
        int32_t bufferIndex = -1;
        for (size_t slot = 0; id != 0 && slot < g_BufferSounds.size(); ++slot) {
            cAudio_Sound* s = g_BufferSounds[slot].get();
            if (s == nullptr || s->m_mixerBuffer != int32_t(id)) continue;
            bufferIndex = s->m_bufferIndex;
            s->m_queuedOn = -1;
            Audio_FreeBufferSound(kBufferSoundBase + int32_t(slot));
            break;
        }
        if (Audio_IsPlayQueueIndex(voice->m_soundIndex)) PostPlayback(queueIndex, bufferIndex, shutdown);
    }
}

void Audio_ForgetQueueVoices()
{
    for (auto& queue : g_PlayQueues)
        if (queue != nullptr) queue->m_queueVoice = nullptr;
}

void Audio_BufferMemoryChanging(IBuffer* buffer, const uint8_t* movedTo, int32_t bytesKept)
{
    for (size_t slot = 0; slot < g_BufferSounds.size(); ++slot) {
        cAudio_Sound* s = g_BufferSounds[slot].get();
        if (s == nullptr || s->m_buffer != buffer) continue;
        if (movedTo == nullptr) s->m_buffer = nullptr; // its reference goes with the buffer
        if (s->m_mixerBuffer <= 0) continue;
        if (movedTo != nullptr && int64_t(s->m_bufferOffset) + s->m_bufferBytes <= bytesKept) {
            // Under the mixer's lock: the next block reads the new copy, at the same frame.
            alBufferData(uint32_t(s->m_mixerBuffer), s->m_mixerFormat, movedTo + s->m_bufferOffset,
                         s->m_bufferBytes, s->m_sampleRate);
            continue;
        }
        Silence(slot);
    }
}
