// audio_ogg.cpp: see audio_ogg.h. Decoding goes through the integer Vorbis decoder's file
// interface: memory callbacks for Ogg bytes kept in memory, a stdio file for streamed
// sounds. Worker messages are collected in the worker's text and written by the main
// thread, prefixed with the worker's index.
#include "audio/audio_ogg.h"

#include "audio/audio_core.h"
#include "audio/audio_load.h"
#include "audio/audio_ogg_source.h"
#include "audio/audio_sync_group.h"
#include "audio/mixer_interface.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "platform/thread.h"
#include "platform/timing.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Plays Ogg Vorbis sounds by decoding them in small blocks into the mixer source of a voice, and
// also decodes whole sounds for loading. The main thread posts requests into a channel under its
// worker's lock; RunPass takes them over, opens or seeks the decoder and refills finished blocks.
// When a stream ends, the pass clears the channel's active flag, and Tick then releases the voice.
// A worker is made at the first request for one of its slots, and Tick runs its passes if its
// thread cannot start. Init has to come before playing; Quit stops and frees workers and sync
// groups.
COggAudio g_OggAudio;

// Formats before taking the lock, then adds to the text that waits for Flush. A message is cut at
// 254 characters, and what does not fit in the rest of the text is dropped.
void SOggErrorText::Append(Mutex* lock, const char* format, ...)
{
    char line[255];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    MutexLock hold(lock);
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, "%s", line);
    pending = 1;
}

// Takes no lock itself: the caller must hold the one that Append uses, as Tick does.
void SOggErrorText::Flush(int32_t index)
{
    if (!pending) return;
    g_DebugConsole->Output("ThreadIndex:(%d): %s", index, text);
    text[0] = '\0';
    pending = 0;
}

// The source has to be stopped first: OpenAL gives back processed buffers alone, and stopping
// marks the whole queue as processed.
void Ogg_UnqueueAll(uint32_t source)
{
    int32_t queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    for (int32_t i = 0; i < queued; ++i) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
    }
}

namespace {

// One block: 4096 stereo frames of 16 bits, about 93 ms at 44100 Hz, so two queued blocks outlast
// several passes.
constexpr int32_t kHalfBytes = 16384;
// Bits of SOggChannel::request. A looped play from an offset posts 0x01 | 0x02 | 0x10 = 0x13,
// while a stop is posted alone and RunPass compares the whole value with it.
constexpr uint8_t kRequestPlay = 0x01;
constexpr uint8_t kRequestLoop = 0x02;
constexpr uint8_t kRequestPausedFirst = 0x04;
constexpr uint8_t kRequestStop = 0x08;
constexpr uint8_t kRequestOffset = 0x10;

// A streamed file passes through kOpened and starts one pass later; a sound in memory starts in
// the pass that opens it. The order counts: RunPass services the states from kPlaying upwards,
// which includes a stream that is decoded to its end but still sounding.
enum EChannelState : int32_t
{
    kIdle = 0,
    kOpening = 1,
    kOpened = 2,
    kPlaying = 3,
    kPlayingLooped = 4,
    kDecodedToEnd = 5,
};

} // namespace

// The stream of one voice slot. The posted fields, request and active pass between threads under
// the worker's lock; the decoder, the state and the halves belong to the pass.
struct SOggChannel
{
    OggVorbis_File file{};
    bool decoderOpen = false;
    SOggMemory memory;
    vorbis_info* info = nullptr;
    uint8_t* pcm = nullptr; // 2 halves of 16384 bytes, the general heap
    uint8_t* half[2] = {nullptr, nullptr};
    int32_t currentHalf = 0;
    uint32_t buffers[2] = {0, 0};
    uint8_t buffersMade = 0;
    uint32_t source = 0;
    int32_t voiceSlot = -1;
    cAudio_Sound* sound = nullptr; // working copies, taken at the start of a pass
    CNoise* voice = nullptr;
    int32_t state = kIdle;
    uint8_t loop = 0;
    int32_t startOffset = 0; // milliseconds
    uint8_t active = 0;      // under the worker's lock
    uint8_t request = 0;     // under the worker's lock
    cAudio_Sound* postedSound = nullptr;
    CNoise* postedVoice = nullptr;
    uint32_t listenerMask = 1;
    // Blocks the source has finished since startOffset; ChannelPosition reports both.
    int32_t blocksRefilled = 0;
    int32_t startOffsetMs = 0;
    float postedOffset = 0.0f; // seconds
};

// Serves a fixed set of channels from one thread, or from Tick when hasThread is false.
struct SOggWorker
{
    int64_t lastPoll = 0;
    SOggErrorText errors;
    uint8_t stopRequest = 0;
    uint8_t created = 0;
    SOggChannel* channels = nullptr;
    int32_t channelCount = 0;
    int32_t index = 0;
    // One byte per channel, so that a pass can act on the requests after it has let go of the
    // lock.
    uint8_t* requestCopies = nullptr;
    Mutex* lock = nullptr; // "OggMutex"
    Thread* thread = nullptr;
    bool hasThread = false;
};

namespace {

void SetActive(SOggWorker* w, SOggChannel* c, uint8_t active)
{
    MutexLock hold(w->lock);
    c->active = active;
}

// Stops and empties the source before the decoder closes. It leaves active alone: a caller that is
// finished with the voice clears that flag too, while a new play on the same channel needs it to
// stay set.
void CloseChannel(SOggChannel* c)
{
    if (c->state == kIdle) return;
    if (c->voiceSlot >= 0) {
        alSourceStop(c->source);
        Ogg_UnqueueAll(c->source);
    }
    if (c->decoderOpen) ov_clear(&c->file);
    c->decoderOpen = false;
    c->state = kIdle;
    c->blocksRefilled = 0;
}

// Decodes up to one half into buffer `b`; the bytes given to it, or 0.
int32_t FillBuffer(SOggWorker* w, SOggChannel* c, uint32_t b, bool looping)
{
    uint8_t* h = c->half[c->currentHalf];
    int32_t bytes = 0;
    bool rewound = false; // a stream that yields nothing right after a rewind is empty
    // A looped stream runs on within the block: with 10000 bytes left, the other 6384 come from
    // its start, which leaves no gap at the seam.
    while (bytes < kHalfBytes) {
        int bitstream = 0;
        const long r = ov_read(&c->file, reinterpret_cast<char*>(h + bytes), kHalfBytes - bytes, &bitstream);
        if (r < 0) {
            w->errors.Append(w->lock, "ov_read error: %d\n", int(r));
            c->currentHalf ^= 1;
            return 0;
        }
        if (r == 0) {
            // A second 0 straight after the rewind means an empty stream; without this test the
            // loop would not end.
            if (!looping || rewound) break;
            const int seek = ov_raw_seek(&c->file, 0);
            if (seek != 0) {
                w->errors.Append(w->lock, "ov_raw_seek error %d\n", seek);
                break;
            }
            rewound = true;
            continue;
        }
        rewound = false;
        bytes += int32_t(r);
    }
    if (bytes == 0) {
        c->currentHalf ^= 1;
        return 0;
    }
    alBufferData(b, c->info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, h, bytes,
                 int32_t(c->info->rate));
    c->currentHalf ^= 1;
    return bytes;
}

// Fills and queues the first one or two blocks and plays; false when nothing decoded.
bool QueueFirstBlocks(SOggWorker* w, SOggChannel* c, bool looping)
{
    // Starting at half 0 pairs it with buffers[0] and half 1 with buffers[1]. FillBuffer flips the
    // half even when it fails, and blocks finish in queue order, so a refill writes to the half
    // whose block has just been played and not to one still queued.
    c->currentHalf = 0;
    if (FillBuffer(w, c, c->buffers[0], looping) == 0) return false;
    const int32_t count = FillBuffer(w, c, c->buffers[1], looping) > 0 ? 2 : 1;
    alSourceQueueBuffers(c->source, count, c->buffers);
    alSetPlayListenerMask(c->listenerMask);
    alSourcePlay(c->source);
    return true;
}

// Needs an open decoder. If the format is unsupported or nothing decodes, it closes the channel
// and clears active, which lets Tick release the voice.
void StartChannel(SOggWorker* w, SOggChannel* c)
{
    c->state = c->loop ? kPlayingLooped : kPlaying;
    c->info = ov_info(&c->file, -1);
    c->blocksRefilled = 0;
    if (c->info == nullptr || c->info->channels < 1 || c->info->channels > 2) {
        w->errors.Append(w->lock, "Ogg stream of %d channels is not supported\n",
                         c->info != nullptr ? c->info->channels : 0);
        CloseChannel(c);
        SetActive(w, c, 0);
        return;
    }
    // The source may still carry a buffer attached outside the queue, and OpenAL refuses to queue
    // onto such a source.
    alSourcei(c->source, AL_BUFFER, 0);
    if (const int32_t e = alGetError())
        w->errors.Append(w->lock, "AL Error %x detaching buffer", unsigned(e));
    // FillBuffer does the looping. A looping source would repeat its queue without reporting
    // blocks as processed, so the refills would stop.
    alSourcei(c->source, AL_LOOPING, 0);
    if (const int32_t e = alGetError())
        w->errors.Append(w->lock, "AL Error %x set looping to false", unsigned(e));
    // The integer decoder takes milliseconds here, not seconds as the floating-point one does.
    if (c->startOffset > 0) ov_time_seek(&c->file, c->startOffset);
    if (!QueueFirstBlocks(w, c, c->state == kPlayingLooped)) {
        CloseChannel(c);
        SetActive(w, c, 0);
    }
}

bool OpenFileStream(const char* path, OggVorbis_File* file, SOggWorker* w)
{
    const int result = OggSource_OpenFile(file, path);
    if (result == kOggNoFile)
        w->errors.Append(w->lock, "Could not open Ogg file %s\n", path != nullptr ? path : "");
    else if (result != 0)
        w->errors.Append(w->lock, "ov_open error %d\n", result);
    return result == 0;
}

// Expects a closed channel, as RunPass leaves it. A file is opened now and started in the next
// pass, while a sound in memory is started at once.
void OpenForPlay(SOggWorker* w, SOggChannel* c, uint8_t r)
{
    c->state = kOpening;
    c->loop = (r & kRequestLoop) != 0 ? 1 : 0;
    c->startOffset = (r & kRequestOffset) != 0 ? c->startOffsetMs : 0;
    const cAudio_Sound* s = c->sound;
    bool opened = false;
    if (s != nullptr && s->m_streamed) {
        opened = OpenFileStream(s->m_resolvedPath, &c->file, w);
        c->decoderOpen = opened;
        if (opened) c->state = kOpened;
    } else if (s != nullptr) {
        const int result = OggSource_OpenMemory(&c->file, &c->memory, s);
        if (result != 0) w->errors.Append(w->lock, "ov_open_callbacks error %d\n", result);
        opened = result == 0;
        c->decoderOpen = opened;
        if (opened) StartChannel(w, c);
    }
    if (!opened) {
        // Nothing to play: the channel goes idle so that the voice is released.
        c->state = kIdle;
        SetActive(w, c, 0);
    }
}

// Refills the queue of the same source from the new position. The block count restarts together
// with startOffset, because ChannelPosition reports the two as a pair.
void SeekChannel(SOggWorker* w, SOggChannel* c)
{
    int32_t state = AL_INITIAL;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    // Read before the stop, which would hide it: QueueFirstBlocks starts the source, so a paused
    // voice has to be paused again afterwards.
    const bool paused = state == AL_PAUSED;
    alSourceStop(c->source);
    Ogg_UnqueueAll(c->source);
    c->blocksRefilled = 0;
    // The track position counts from here now.
    c->startOffset = c->startOffsetMs;
    ov_time_seek(&c->file, c->startOffsetMs);
    if (!QueueFirstBlocks(w, c, c->state == kPlayingLooped)) {
        CloseChannel(c);
        SetActive(w, c, 0);
        return;
    }
    alSourcef(c->source, AL_SAMPLE_OFFSET, 0.0f);
    if (paused) alSourcePause(c->source);
}

// Swaps finished blocks for new ones, then checks the source. A stop after the last block was
// decoded ends the channel; a stop before that means the refill came too late, and the source is
// started again. A paused source is left as it is.
void ServiceChannel(SOggWorker* w, SOggChannel* c)
{
    int32_t processed = 0;
    alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t i = 0; i < processed; ++i) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(c->source, 1, &id);
        c->blocksRefilled++;
        // An empty fill keeps this buffer out of the queue, but the other block may still be
        // sounding, so closing waits until the source has stopped.
        if (FillBuffer(w, c, id, c->state == kPlayingLooped) == 0)
            c->state = kDecodedToEnd;
        else
            alSourceQueueBuffers(c->source, 1, &id);
    }
    int32_t state = AL_INITIAL;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED) return;
    if (c->state == kDecodedToEnd) {
        CloseChannel(c);
        SetActive(w, c, 0);
        return;
    }
    alSetPlayListenerMask(c->listenerMask); // the source ran dry before the decoder
    alSourcePlay(c->source);
}

// One pass over a worker's channels; true when the worker must end.
bool RunPass(SOggWorker* w)
{
    bool stop = false;
    {
        // Takes over everything posted in one go, so a worker thread decodes without the lock, and
        // a request posted meanwhile waits for the next pass.
        MutexLock hold(w->lock);
        stop = w->stopRequest != 0;
        for (int32_t k = 0; k < w->channelCount; ++k) {
            SOggChannel& c = w->channels[k];
            w->requestCopies[k] = c.request;
            c.request = 0;
            c.sound = c.postedSound;
            c.voice = c.postedVoice;
            c.startOffsetMs = int32_t(c.postedOffset * 1000.0f);
        }
    }
    if (stop) {
        MutexLock hold(w->lock);
        for (int32_t k = 0; k < w->channelCount; ++k) {
            CloseChannel(&w->channels[k]);
            w->channels[k].active = 0;
        }
        return true;
    }
    for (int32_t k = 0; k < w->channelCount; ++k) {
        SOggChannel* c = &w->channels[k];
        const uint8_t r = w->requestCopies[k];
        if (c->state == kOpening) continue;
        if (c->state == kOpened) {
            StartChannel(w, c);
            continue;
        }
        if (r == 0 && c->state == kIdle) continue;
        // A new play on a busy channel closes the old stream first, since OpenForPlay would
        // otherwise open over a decoder that was not cleared.
        if (((r & kRequestPlay) != 0 || r == kRequestStop) && c->state != kIdle) CloseChannel(c);
        if (r == kRequestStop) SetActive(w, c, 0);
        if ((r & kRequestPlay) != 0)
            OpenForPlay(w, c, r);
        else if ((r & kRequestOffset) != 0 && c->state != kIdle)
            SeekChannel(w, c);
    }
    for (int32_t k = 0; k < w->channelCount; ++k)
        if (w->channels[k].state >= kPlaying) ServiceChannel(w, &w->channels[k]);
    return false;
}

int WorkerThread(Thread* thread)
{
    auto* w = static_cast<SOggWorker*>(thread->m_userData);
    for (;;) {
        const int64_t start = Timing_GetTime();
        if (RunPass(w)) break;
        // Elapsed time divided by 1000: 5000 gives 5 and a sleep of 11, which keeps passes about
        // 16 apart. After a pass of 16 or more the next one follows without a sleep.
        const int64_t spent = (Timing_GetTime() - start) / 1000;
        if (16 - spent > 0) Thread_Sleep(uint32_t(16 - spent));
    }
    return 0;
}

// The worker must have finished, because a pass uses these decoders, buffers and halves without
// checking that they still exist.
void FreeChannels(SOggWorker* w)
{
    for (int32_t k = 0; k < w->channelCount; ++k) {
        SOggChannel& c = w->channels[k];
        if (c.decoderOpen) ov_clear(&c.file);
        if (c.buffersMade) alDeleteBuffers(2, c.buffers);
        std::free(c.pcm);
    }
    delete[] w->channels;
    delete[] w->requestCopies;
    w->channels = nullptr;
    w->requestCopies = nullptr;
    w->channelCount = 0;
}

} // namespace

// Makes the worker records but no threads or channels; CreateWorker adds those on first use. Quit
// comes first, so a second Init starts from nothing.
void COggAudio::Init(int32_t workerCount, int32_t voices)
{
    Quit();
    m_workerCount = workerCount;
    m_voices = voices;
    m_channels = voices - voices % 4;
    m_workers = new SOggWorker[size_t(workerCount)];
    for (int32_t w = 0; w < workerCount; ++w)
        m_workers[w].index = w;
}

// With 10 voices, worker 1 gets (10 - 1 + 3) / 4 = 3 channels, for slots 1, 5 and 9. The channels,
// requestCopies and the lock are complete before the thread starts, because its first pass uses
// them.
bool COggAudio::CreateWorker(int32_t w)
{
    SOggWorker& worker = m_workers[w];
    // Every voice slot w + 4k gets a channel, also when the voice count is not a
    // multiple of 4.
    const int32_t count = w < m_voices ? (m_voices - w + 3) / 4 : 0;
    if (count == 0) return false;
    worker.channels = new SOggChannel[size_t(count)];
    worker.channelCount = count;
    for (int32_t k = 0; k < count; ++k) {
        SOggChannel& c = worker.channels[k];
        c.voiceSlot = w + 4 * k;
        c.source = g_Sources[size_t(c.voiceSlot)];
        Audio_CheckALError("SOggChannel before alGenBuffers");
        alGenBuffers(2, c.buffers);
        c.buffersMade = Audio_CheckALError("SOggChannel alGenBuffers") == AL_NO_ERROR ? 1 : 0;
        c.pcm = static_cast<uint8_t*>(std::calloc(2, kHalfBytes));
        c.half[0] = c.pcm;
        c.half[1] = c.pcm != nullptr ? c.pcm + kHalfBytes : nullptr;
    }
    worker.requestCopies = new uint8_t[size_t(count)]();
    worker.lock = new Mutex("OggMutex");
    worker.thread = new Thread();
    worker.stopRequest = 0;
    worker.hasThread = worker.thread->Start(WorkerThread, &worker, "OggThread", 2);
    if (!worker.hasThread) {
        g_DebugConsole->Output("Error %d creating ogg thread, swapping to main thread polling\n",
                               worker.thread->m_lastError);
        m_polling = true;
    }
    worker.created = 1;
    return true;
}

// With four workers, slot 6 is worker 6 % 4 = 2 and channel 6 / 4 = 1, whose voiceSlot is 2 + 4 *
// 1 = 6. The result is null for a group other than -1 and for a worker that has not been created
// yet.
SOggChannel* COggAudio::FindChannel(int32_t slot, int32_t group)
{
    if (group != -1 || slot < 0 || m_workers == nullptr) return nullptr;
    SOggWorker& w = m_workers[slot % m_workerCount];
    const int32_t k = slot / m_workerCount;
    return w.created && k < w.channelCount ? &w.channels[k] : nullptr;
}

// Posts the request and returns; the decoder opens in a later pass, so a file that fails to open
// shows up as a released voice and not as -1.
int32_t COggAudio::PlaySound(cAudio_Sound* sound, CNoise* voice, int32_t group)
{
    if (group != -1) {
        SSyncGroup* g = SyncGroupAt(group);
        return g != nullptr ? SyncGroup_AddSound(g, sound) : -1;
    }
    if (m_workers == nullptr || voice->m_sourceSlot < 0) return -1;
    if (sound->m_streamed && sound->m_resolvedPath == nullptr) {
        g_DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                               Audio_SoundNameOf(sound));
        return -1;
    }
    const int32_t w = voice->m_sourceSlot % m_workerCount;
    const int32_t k = voice->m_sourceSlot / m_workerCount;
    if (!m_workers[w].created && !CreateWorker(w)) return k;
    SOggWorker& worker = m_workers[w];
    if (k >= worker.channelCount) return -1;
    SOggChannel& c = worker.channels[k];
    // -1 in the voice means that it has no offset of its own, so the sound's start position
    // counts.
    const float offset = voice->m_offset == -1.0f ? sound->m_startPosition : voice->m_offset;
    {
        MutexLock hold(worker.lock);
        // Assigned, not or-ed: a stop or seek still waiting on this slot from an earlier voice is
        // dropped.
        c.request = kRequestPlay | (offset > 0.0f ? kRequestOffset : 0) | (voice->m_loop ? kRequestLoop : 0);
        c.postedOffset = offset;
        c.listenerMask = voice->m_listenerMask;
        c.postedSound = sound;
        c.postedVoice = voice;
        // Set here and not by the worker, or Tick could find the channel inactive before the first
        // pass and release the new voice.
        c.active = 1;
        c.blocksRefilled = 0;
    }
    const char* name = Audio_SoundNameOf(sound);
    alBufferName(c.buffers[0], name);
    alBufferName(c.buffers[1], name);
    return k;
}

SOggChannel* COggAudio::PostChannel(int32_t slot)
{
    if (m_workers == nullptr || slot < 0) return nullptr;
    if (!m_workers[slot % m_workerCount].created && !CreateWorker(slot % m_workerCount)) return nullptr;
    return FindChannel(slot, -1);
}

void COggAudio::StopVoice(int32_t slot)
{
    SOggChannel* c = PostChannel(slot);
    if (c == nullptr) return;
    MutexLock hold(m_workers[slot % m_workerCount].lock);
    // Replaces a play the worker has not taken yet, so that play does not start. The active flag
    // stays set until the pass has dealt with the stop.
    c->request = kRequestStop;
}

void COggAudio::SetVoicePosition(int32_t slot, float seconds)
{
    SOggChannel* c = PostChannel(slot);
    if (c == nullptr) return;
    MutexLock hold(m_workers[slot % m_workerCount].lock);
    // Or-ed in, so a waiting play stays and starts from this position instead.
    c->request |= kRequestOffset;
    c->postedOffset = seconds;
}

void COggAudio::PauseVoice(int32_t slot)
{
    SOggChannel* c = FindChannel(slot, -1);
    if (c == nullptr) return;
    int32_t state = AL_INITIAL;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    // A playing source needs no request: ServiceChannel restarts stopped sources but leaves paused
    // ones alone.
    if (state == AL_PLAYING) {
        alSourcePause(c->source);
        return;
    }
    MutexLock hold(m_workers[slot % m_workerCount].lock);
    if (state != AL_PAUSED && (c->request & kRequestPlay) != 0) c->request |= kRequestPausedFirst;
}

void COggAudio::ResumeVoice(int32_t slot, const CNoise* voice)
{
    SOggChannel* c = FindChannel(slot, -1);
    if (c == nullptr) return;
    int32_t state = AL_INITIAL;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) {
        alSetPlayListenerMask(voice->m_listenerMask);
        alSourcePlay(c->source);
        return;
    }
    MutexLock hold(m_workers[slot % m_workerCount].lock);
    if (state != AL_PLAYING && (c->request & kRequestPlay) != 0) c->request &= uint8_t(~kRequestPausedFirst);
}

// Main thread upkeep. Messages and polled passes come first, so that a channel closed by them can
// give up its voice, and then its destroyed stream, within the same call. Sync groups that report
// their end go last.
void COggAudio::Tick()
{
    if (m_workers == nullptr) return;
    const int64_t now = Timing_GetTime();
    for (int32_t i = 0; i < m_workerCount; ++i) {
        SOggWorker& w = m_workers[i];
        if (!w.created) continue;
        MutexLock hold(w.lock);
        w.errors.Flush(w.index);
        // RunPass locks again on this thread, so Mutex must let its owner in a second time.
        if (!w.hasThread && now - w.lastPoll > 15000) {
            w.lastPoll = now;
            RunPass(&w);
        }
    }
    for (int32_t i = 0; i < m_workerCount; ++i) {
        SOggWorker& w = m_workers[i];
        if (!w.created) continue;
        for (int32_t k = 0; k < w.channelCount; ++k) {
            SOggChannel& c = w.channels[k];
            if (c.voiceSlot >= int32_t(g_Voices.size())) continue;
            CNoise* v = g_Voices[size_t(c.voiceSlot)].get();
            uint8_t active = 0;
            {
                MutexLock hold(w.lock);
                active = c.active;
            }
            // m_playedByStreamPlayer keeps this away from voices that play a plain buffer on the
            // slot, whose channel is inactive as well.
            if (v->m_active && v->m_playedByStreamPlayer && !active) Audio_ReleaseVoice(v);
        }
    }
    for (size_t slot = g_Streams.size(); slot-- > 0;) {
        cAudio_Sound* s = g_Streams[slot].get();
        // A destroyed stream is kept until no active channel or group refers to it, since a
        // decoder may still be reading its data.
        if (s == nullptr || !s->m_streamDestroyed || StreamInUse(s)) continue;
        s->Release();
        g_Streams[slot].reset();
    }
    for (size_t slot = 0; slot < m_syncGroups.size(); ++slot)
        if (m_syncGroups[slot] != nullptr && SyncGroup_Update(m_syncGroups[slot]))
            DestroySyncGroup(int32_t(slot));
}

// Compares the posted sound, not the working copy, so a play that no pass has taken yet counts
// too.
bool COggAudio::StreamInUse(const cAudio_Sound* stream) const
{
    for (int32_t i = 0; m_workers != nullptr && i < m_workerCount; ++i) {
        SOggWorker& w = m_workers[i];
        if (!w.created) continue;
        MutexLock hold(w.lock);
        for (int32_t k = 0; k < w.channelCount; ++k)
            if (w.channels[k].active && w.channels[k].postedSound == stream) return true;
    }
    // A group opens its sounds again at every start.
    for (SSyncGroup* g : m_syncGroups)
        if (g != nullptr && SyncGroup_Holds(g, stream)) return true;
    return false;
}

// Reuses the first free slot, so a slot number can name a new group after the old one is gone.
// With 30 voices and four workers the capacity is 28 / 4 = 7.
int32_t COggAudio::CreateSyncGroup(bool loop)
{
    size_t slot = 0;
    while (slot < m_syncGroups.size() && m_syncGroups[slot] != nullptr)
        ++slot;
    if (slot == m_syncGroups.size()) m_syncGroups.push_back(nullptr);
    const int32_t capacity = m_workerCount > 0 ? m_channels / m_workerCount : 0;
    m_syncGroups[slot] = SyncGroup_Init(int32_t(slot), capacity, loop);
    return int32_t(slot);
}

SSyncGroup* COggAudio::SyncGroupAt(int32_t slot) const
{
    return slot >= 0 && slot < int32_t(m_syncGroups.size()) ? m_syncGroups[size_t(slot)] : nullptr;
}

// The slot is emptied before the group goes, so a lookup made during the destruction does not find
// it. The vector keeps its length, and the other groups keep their numbers.
void COggAudio::DestroySyncGroup(int32_t slot)
{
    SSyncGroup* g = SyncGroupAt(slot);
    if (g == nullptr) return;
    m_syncGroups[size_t(slot)] = nullptr;
    SyncGroup_Destroy(g);
}

bool COggAudio::SyncGroupsUse(int32_t audioGroup) const
{
    for (SSyncGroup* g : m_syncGroups)
        if (g != nullptr && SyncGroup_UsesAudioGroup(g, audioGroup)) return true;
    return false;
}

// Each worker is told to stop, waited for and then freed, in that order, because a thread uses its
// channels and lock until it returns. A further call finds m_workers null and leaves early.
void COggAudio::Quit()
{
    for (size_t slot = 0; slot < m_syncGroups.size(); ++slot)
        DestroySyncGroup(int32_t(slot));
    m_syncGroups.clear();
    m_debugGroup = -1;
    if (m_workers == nullptr) return;
    for (int32_t i = 0; i < m_workerCount; ++i) {
        SOggWorker& w = m_workers[i];
        if (!w.created) continue;
        {
            MutexLock hold(w.lock);
            w.stopRequest = 1;
        }
        if (w.hasThread)
            w.thread->WaitForExit();
        else
            RunPass(&w); // closes the channels the main thread served
        FreeChannels(&w);
        delete w.thread;
        delete w.lock;
        w.thread = nullptr;
        w.lock = nullptr;
        w.created = 0;
    }
    delete[] m_workers;
    m_workers = nullptr;
    m_polling = false;
}

// The played time is startSeconds plus the length of the consumed blocks; the block still sounding
// is not in the count.
bool COggAudio::ChannelPosition(int32_t slot, int32_t* blocksConsumed, float* startSeconds)
{
    const SOggChannel* c = FindChannel(slot, -1);
    if (c == nullptr) return false;
    *blocksConsumed = c->blocksRefilled;
    *startSeconds = float(c->startOffset) / 1000.0f;
    return true;
}

// Measures the sound with a decoder of its own, apart from the one of a playing channel. A failure
// to open leaves the measured fields as they were.
void COggAudio::GetStreamInfo(cAudio_Sound* sound)
{
    OggVorbis_File file{};
    SOggMemory memory;
    if (sound->m_streamed) {
        if (sound->m_resolvedPath == nullptr) {
            char mapped[1024];
            LoadSave_MapBundlePath(mapped, sizeof mapped, sound->m_fileName);
            if (sound->m_fileName == nullptr || !LoadSave_BundleFileExists(sound->m_fileName)) {
                g_DebugConsole->Output("can't find file for %s at %s\n", Audio_SoundNameOf(sound), mapped);
                return;
            }
            // Kept in the record because PlaySound refuses a streamed sound without it.
            sound->m_resolvedPath = MemoryManager_Strdup(mapped);
        }
        if (OggSource_OpenFile(&file, sound->m_resolvedPath) != 0) return;
    } else if (sound->m_oggBytes == nullptr || OggSource_OpenMemory(&file, &memory, sound) != 0) {
        return;
    }
    const vorbis_info* info = ov_info(&file, -1);
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    // A rate of zero would break the division below. 88200 frames at 44100 Hz give 2.0 seconds; a
    // negative total, the decoder's error result, gives 0.
    if (info != nullptr && info->rate > 0) {
        sound->m_sampleRate = int32_t(info->rate);
        sound->m_channels = info->channels;
        sound->m_totalFrames = total;
        sound->m_length = total >= 0 ? float(total) / float(info->rate) : 0.0f;
    }
    ov_clear(&file);
}

// Decodes the whole sound into one block and returns its buffer, or 0. On success the block stays
// allocated, and the caller must hand it over with alBufferOwnData.
uint32_t DecompressOgg(cAudio_Sound* sound)
{
    if (sound->m_oggBytes == nullptr || sound->m_oggSize == 0) return 0;
    const char* name = Audio_SoundNameOf(sound);
    g_DebugConsole->Output("Decoding ogg %s ...\n", name);
    OggVorbis_File file{};
    SOggMemory memory;
    const int opened = OggSource_OpenMemory(&file, &memory, sound);
    if (opened != 0) {
        g_DebugConsole->Output("Error %d opening ogg stream for %s\n", opened, name);
        return 0;
    }
    const vorbis_info* info = ov_info(&file, -1);
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    const int32_t channels = info != nullptr ? info->channels : 0;
    if (channels < 1 || channels > 2) {
        g_DebugConsole->Output("Ogg stream of %d channels in %s is not supported\n", channels, name);
        ov_clear(&file);
        return 0;
    }
    // A frame takes 2 bytes in mono and 4 in stereo: 441000 stereo frames need 1764000 bytes. The
    // 64-bit product is held to INT32_MAX because 32-bit counts are used below.
    const int64_t size = total * (channels == 1 ? 2 : 4);
    if (total < 0 || size > INT32_MAX) {
        g_DebugConsole->Output("Ogg stream of %s has no usable length (%lld)\n", name, (long long)total);
        ov_clear(&file);
        return 0;
    }
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size), "Audio_Ogg", __LINE__, false));
    if (block == nullptr) {
        g_DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", int32_t(size),
                               name);
        ov_clear(&file);
        return 0;
    }
    int32_t read = 0;
    while (read < size) {
        int bitstream = 0;
        const long r = ov_read(&file, reinterpret_cast<char*>(block + read), int(size - read), &bitstream);
        if (r < 0) g_DebugConsole->Output("ov_read error: %d\n", int(r));
        // Both the end and an error keep what was decoded so far, and the buffer is then given
        // that byte count instead of the expected size.
        if (r <= 0) break;
        read += int32_t(r);
    }
    if (read != size)
        g_DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", read, int32_t(size));
    uint32_t buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block, read,
                 int32_t(info->rate));
    ov_clear(&file);
    // One check serves both calls, since OpenAL keeps the first error until it is read.
    if (Audio_CheckALError("DecompressOgg: alBufferData") != AL_NO_ERROR || buffer == 0) {
        // The buffer never took the samples, so they are not handed over.
        if (buffer != 0) alDeleteBuffers(1, &buffer);
        MemoryManager::Free(block);
        return 0;
    }
    return buffer;
}
