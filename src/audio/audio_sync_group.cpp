// audio_sync_group.cpp: see audio_sync_group.h. A group's thread runs a pass every 16 ms:
// it takes the requests, starts, stops, pauses or resumes the group's source, and refills
// each block the mixer has handed back with one decode sweep over the members. Members
// decode one after another into one scratch block and are mixed from it straight away.
// The group's two blocks are played in place, so a block is written only after the mixer
// returned its buffer as processed.
#include "audio/audio_sync_group.h"

#include "audio/audio_core.h"
#include "audio/audio_ogg.h"
#include "audio/audio_ogg_source.h"
#include "audio/mixer_interface.h"
#include "platform/console.h"
#include "platform/mutex.h"
#include "platform/thread.h"
#include "platform/timing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int32_t kBlockBytes = 16384;
constexpr int32_t kBlockSamples = kBlockBytes / 2;
constexpr int32_t kPassMilliseconds = 16;
constexpr uint32_t kGroupListenerMask = 1;

enum EMemberState : int32_t
{
    kIdle = 0,
    kPlaying = 3,
    kPlayingLooped = 4,
};

struct SSyncMember
{
    OggVorbis_File file{};
    bool decoderOpen = false;
    SOggMemory memory;
    int32_t channels = 0; // of the open stream
    int32_t rate = 0;
    int32_t state = kIdle;               // the thread's
    uint8_t active = 0;                  // under the lock: the decoder is open
    cAudio_Sound* postedSound = nullptr; // written by the main thread under the lock
    cAudio_Sound* sound = nullptr;       // the thread's copy, taken each pass
    int32_t blocksRefilled = 0;
    float previousGain = 1.0f;
    int64_t decodedPosition = 0;                              // frames
    int64_t syncLength = std::numeric_limits<int64_t>::max(); // frames of the stream once opened
};

enum class EPass
{
    kDone,
    kAgain, // run the next pass at once
    kEnd,
};

} // namespace

struct SSyncGroup
{
    SOggErrorText errors;
    uint8_t failed = 0;
    uint8_t quitRequest = 0;
    bool usable = false; // false when the thread could not start
    std::vector<SSyncMember> members;
    int32_t soundCount = 0; // main thread
    int32_t index = 0;
    std::atomic<int64_t> position{0}; // frames; written by the thread
    int32_t restarts = 0;
    int32_t rate = 44100;
    int32_t format = AL_FORMAT_STEREO16;
    Mutex lock{"OggMutex"};
    Thread thread;
    std::atomic<uint8_t> running{0};
    uint8_t stopRequest = 0; // the four requests: under the lock
    uint8_t playRequest = 0;
    uint8_t pauseRequest = 0;
    uint8_t resumeRequest = 0;
    uint8_t loop = 0;
    std::atomic<uint8_t> playing{0};
    alignas(128) int16_t halves[2][kBlockSamples] = {};
    alignas(16) int16_t scratch[kBlockSamples] = {}; // one member's decoded block
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    int32_t currentHalf = 0;
    int32_t memberCount = 0; // the thread's: members taking part since the last start
    bool ending = false;     // the thread's: every member has decoded to its end
};

namespace {

int32_t SourceState(uint32_t source)
{
    int32_t state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// The source takes the play listener mask of whoever played last; the group's own is set
// after the start, so a voice's mask never silences the group.
void PlaySource(SSyncGroup* g)
{
    alSourcePlay(g->source);
    alSourceListenerMask(g->source, kGroupListenerMask);
}

void CloseMember(SSyncGroup* g, SSyncMember& m)
{
    if (m.decoderOpen) ov_clear(&m.file);
    m.decoderOpen = false;
    m.state = kIdle;
    m.blocksRefilled = 0;
    MutexLock hold(&g->lock);
    m.active = 0;
}

bool OpenMember(SSyncMember& m)
{
    const cAudio_Sound* s = m.sound;
    const int result = s->m_streamed ? OggSource_OpenFile(&m.file, s->m_resolvedPath)
                                     : OggSource_OpenMemory(&m.file, &m.memory, s);
    if (result != 0) return false;
    m.decoderOpen = true;
    const vorbis_info* info = ov_info(&m.file, -1);
    m.channels = info != nullptr ? info->channels : 0;
    m.rate = info != nullptr ? int32_t(info->rate) : 0;
    return true;
}

// Decodes up to one block of the member and mixes it into the group's current half: the
// bytes decoded, 0 at the end of the stream or on a decoder error.
int32_t DecodeMember(SSyncGroup* g, SSyncMember& m)
{
    char* in = reinterpret_cast<char*>(g->scratch);
    int32_t bytes = 0;
    bool rewound = false; // a stream that yields nothing right after a rewind is empty
    while (bytes < kBlockBytes) {
        int bitstream = 0;
        const long r = ov_read(&m.file, in + bytes, kBlockBytes - bytes, &bitstream);
        if (r < 0) {
            g->errors.Append(&g->lock, "ov_read error: %d\n", int(r));
            return 0;
        }
        if (r == 0) {
            if (!g->loop || rewound || m.syncLength <= 0) break;
            const int seek =
                ov_pcm_seek(&m.file, std::max<ogg_int64_t>(ov_pcm_tell(&m.file), 0) % m.syncLength);
            if (seek != 0) {
                g->errors.Append(&g->lock, "ov_pcm_seek error %d\n", seek);
                break;
            }
            rewound = true;
            continue;
        }
        rewound = false;
        bytes += int32_t(r);
    }
    if (bytes == 0) return 0;
    const float gain = m.sound->m_gain;
    SyncGroup_MixMember(g->halves[g->currentHalf], g->scratch, bytes / 2, m.previousGain, gain);
    m.previousGain = gain;
    m.decodedPosition += bytes / (m.channels * 2);
    if (g->loop && m.syncLength > 0) m.decodedPosition %= m.syncLength;
    return bytes;
}

void UpdatePosition(SSyncGroup* g)
{
    int64_t decoded = 0;
    int64_t length = 0;
    for (int32_t i = 0; i < g->memberCount; ++i) {
        const SSyncMember& m = g->members[size_t(i)];
        if (m.sound == nullptr) continue;
        decoded = std::max(decoded, m.decodedPosition);
        length = std::max(length, m.syncLength);
    }
    g->position.store(std::min(decoded, length), std::memory_order_relaxed);
}

// One block from every member still decoding, into the current half (cleared by the
// caller). When none is left the blocks already queued play out and the source stops.
void DecodeAll(SSyncGroup* g)
{
    bool anyActive = false;
    for (int32_t i = 0; i < g->memberCount; ++i) {
        SSyncMember& m = g->members[size_t(i)];
        if (m.state == kIdle) continue;
        m.blocksRefilled++;
        // Keeps every member on the group's clock.
        if (ov_pcm_tell(&m.file) != m.decodedPosition && m.decodedPosition <= m.syncLength)
            ov_pcm_seek(&m.file, m.decodedPosition);
        if (DecodeMember(g, m) == 0)
            CloseMember(g, m);
        else
            anyActive = true;
    }
    UpdatePosition(g);
    if (!anyActive) g->ending = true;
}

void FillBlock(SSyncGroup* g, uint32_t buffer)
{
    std::memset(g->halves[g->currentHalf], 0, kBlockBytes);
    DecodeAll(g);
    alBufferData(buffer, g->format, g->halves[g->currentHalf], kBlockBytes, g->rate);
    g->currentHalf ^= 1;
}

// Opens every added member from its start and queues the first two blocks; false when a
// member cannot be opened (the group has failed).
bool StartMembers(SSyncGroup* g)
{
    int32_t n = 0;
    for (size_t i = 0; i < g->members.size(); ++i)
        if (g->members[i].sound != nullptr) n = int32_t(i) + 1;
    g->memberCount = n;
    g->ending = false;
    g->currentHalf = 0;
    std::memset(g->halves, 0, sizeof g->halves);
    for (int32_t i = 0; i < n; ++i) {
        SSyncMember& m = g->members[size_t(i)];
        CloseMember(g, m);
        m.decodedPosition = 0;
        if (m.sound == nullptr) continue;
        m.previousGain = m.sound->m_gain;
        if (!OpenMember(m)) {
            g->errors.Append(&g->lock, "failed to open stream file!");
            MutexLock hold(&g->lock);
            g->failed = 1;
            return false;
        }
        if (m.channels < 1 || m.channels > 2) {
            g->errors.Append(&g->lock, "Ogg stream of %d channels is not supported\n", m.channels);
            CloseMember(g, m);
            continue;
        }
        {
            MutexLock hold(&g->lock);
            m.active = 1;
        }
        m.state = g->loop ? kPlayingLooped : kPlaying;
        const ogg_int64_t total = ov_pcm_total(&m.file, -1);
        m.syncLength = total >= 0 ? total : std::numeric_limits<int64_t>::max(); // unknown: no loop
        if (DecodeMember(g, m) == 0) CloseMember(g, m);
    }
    const SSyncMember& first = g->members[0];
    g->format = first.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    g->rate = first.rate > 0 ? first.rate : 44100;
    UpdatePosition(g);
    alBufferData(g->buffers[0], g->format, g->halves[0], kBlockBytes, g->rate);
    g->currentHalf = 1;
    FillBlock(g, g->buffers[1]);
    alSourceQueueBuffers(g->source, 2, g->buffers);
    PlaySource(g);
    alSourcef(g->source, AL_GAIN, 1.0f);
    g->currentHalf = 0;
    g->playing.store(1); // a stop taken in the same pass cleared it
    return true;
}

// Stops the source, forgets its blocks and closes every member.
void StopSource(SSyncGroup* g)
{
    alSourceStop(g->source);
    Ogg_UnqueueAll(g->source);
    alSourcei(g->source, AL_BUFFER, 0); // the next start plays its first block from frame 0
    for (SSyncMember& m : g->members)
        CloseMember(g, m);
    g->memberCount = 0;
    g->ending = false;
    g->playing.store(0);
}

// Each block the mixer has finished gets the next sweep and goes back in the queue; once
// the members have ended no new block is queued.
void Refill(SSyncGroup* g)
{
    int32_t processed = 0;
    alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t k = 0; k < processed; ++k) {
        uint32_t id = 0;
        alSourceUnqueueBuffers(g->source, 1, &id);
        if (g->ending || id == 0) continue;
        FillBlock(g, id);
        alSourceQueueBuffers(g->source, 1, &id);
    }
}

EPass RunPass(SSyncGroup* g)
{
    uint8_t stop, play, pause, resume;
    bool end;
    {
        MutexLock hold(&g->lock);
        stop = g->stopRequest;
        play = g->playRequest;
        pause = g->pauseRequest;
        resume = g->resumeRequest;
        g->stopRequest = g->playRequest = g->pauseRequest = g->resumeRequest = 0;
        end = g->failed || g->quitRequest;
        for (SSyncMember& m : g->members)
            m.sound = m.postedSound;
    }
    if (end) {
        StopSource(g);
        g->running.store(0);
        return EPass::kEnd;
    }
    // A stop is taken before a start, so a game that stops and starts again in one step
    // hears its group from the beginning (a stop also drops a start posted before it).
    int32_t state = SourceState(g->source);
    if (stop) {
        StopSource(g);
        state = AL_STOPPED;
    }
    bool started = false;
    if (play && (state == AL_PLAYING || state == AL_PAUSED)) {
        g->errors.Append(&g->lock, "OggSyncThread already playing, ignoring new play request\n");
    } else if (play) {
        if (!StartMembers(g)) return EPass::kAgain; // failed: the next pass ends the thread
        state = AL_PLAYING;
        started = true;
    }
    if (!stop && !started && g->memberCount > 0 && state == AL_STOPPED) {
        if (g->ending) {
            StopSource(g); // played out to the end
        } else {
            Refill(g); // ran dry while the members still have data
            PlaySource(g);
            g->restarts++;
        }
    } else if (!stop && state == AL_PLAYING) {
        Refill(g);
    }
    if (pause && state == AL_PLAYING) alSourcePause(g->source);
    if (resume && state == AL_PAUSED) PlaySource(g);
    return EPass::kDone;
}

int SyncThread(Thread* thread)
{
    auto* g = static_cast<SSyncGroup*>(thread->m_userData);
    for (;;) {
        const int64_t start = Timing_GetTime();
        const EPass pass = RunPass(g);
        if (pass == EPass::kEnd) break;
        if (pass == EPass::kAgain) continue;
        const int64_t spent = (Timing_GetTime() - start) / 1000;
        if (kPassMilliseconds - spent > 0) Thread_Sleep(uint32_t(kPassMilliseconds - spent));
    }
    return 0;
}

void FreeContents(SSyncGroup* g)
{
    for (SSyncMember& m : g->members)
        if (m.decoderOpen) ov_clear(&m.file);
    g->members.clear();
    alDeleteBuffers(2, g->buffers);
    alDeleteSources(1, &g->source);
    g->usable = false;
}

} // namespace

SSyncGroup* SyncGroup_Init(int32_t slot, int32_t capacity, bool loop)
{
    auto* g = new SSyncGroup();
    g->index = slot;
    g->loop = loop ? 1 : 0;
    g->members.resize(size_t(std::max(capacity, 0)));
    alGenSources(1, &g->source);
    alSourcef(g->source, AL_GAIN, 0.0f);
    alSourcei(g->source, AL_DISTANCE_MODEL, AL_NONE);
    alSourcei(g->source, AL_SOURCE_DIRECT, 1);
    alGenBuffers(2, g->buffers);
    g->usable = true;
    g->running.store(1);
    if (!g->thread.Start(SyncThread, g, "Ogg Sync Thread", 0)) {
        g->running.store(0);
        g_DebugConsole->Output("Error %d creating ogg thread\n", g->thread.m_lastError);
        FreeContents(g);
    }
    return g;
}

void SyncGroup_Destroy(SSyncGroup* g)
{
    if (g->running.load()) {
        {
            MutexLock hold(&g->lock);
            g->quitRequest = 1;
        }
        g->thread.WaitForExit();
    }
    if (g->errors.pending) g_DebugConsole->Output("%s", g->errors.text);
    if (g->usable) FreeContents(g);
    delete g;
}

int32_t SyncGroup_AddSound(SSyncGroup* g, cAudio_Sound* sound)
{
    if (!g->usable) return -1;
    const int32_t place = g->soundCount;
    if (place >= int32_t(g->members.size())) {
        g_DebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        return -1;
    }
    g->soundCount++;
    MutexLock hold(&g->lock);
    g->members[size_t(place)].postedSound = sound;
    return place;
}

void SyncGroup_Start(SSyncGroup* g)
{
    MutexLock hold(&g->lock);
    if (!g->usable || g->soundCount == 0) return;
    g->playRequest = 1;
    g->playing.store(1);
}

void SyncGroup_Stop(SSyncGroup* g)
{
    MutexLock hold(&g->lock);
    g->stopRequest = 1;
    g->playRequest = 0;
    g->playing.store(0);
}

void SyncGroup_Pause(SSyncGroup* g)
{
    MutexLock hold(&g->lock);
    g->pauseRequest = 1;
}

void SyncGroup_Resume(SSyncGroup* g)
{
    MutexLock hold(&g->lock);
    g->resumeRequest = 1;
}

bool SyncGroup_IsPlaying(const SSyncGroup* g)
{
    return g->playing.load() != 0;
}

float SyncGroup_GetTrackPos(SSyncGroup* g)
{
    int32_t sampleOffset = 0;
    if (g->usable) alGetSourcei(g->source, AL_SAMPLE_OFFSET, &sampleOffset);
    cAudio_Sound* first = g->members.empty() ? nullptr : g->members[0].postedSound;
    int32_t rate = 44100;
    if (first != nullptr) {
        if (first->m_sampleRate <= 0) g_OggAudio.GetStreamInfo(first);
        rate = first->m_sampleRate;
    }
    if (rate <= 0) return 0.0f;
    return float(g->position.load(std::memory_order_relaxed) + sampleOffset) / float(rate);
}

bool SyncGroup_Update(SSyncGroup* g)
{
    MutexLock hold(&g->lock);
    g->errors.Flush(g->index);
    return g->failed != 0;
}

bool SyncGroup_Holds(SSyncGroup* g, const cAudio_Sound* sound)
{
    for (int32_t i = 0; i < g->soundCount; ++i)
        if (g->members[size_t(i)].postedSound == sound) return true;
    return false;
}

bool SyncGroup_UsesAudioGroup(SSyncGroup* g, int32_t audioGroup)
{
    bool member = false;
    for (int32_t i = 0; i < g->soundCount && !member; ++i)
        member = g->members[size_t(i)].postedSound->m_audioGroup == audioGroup;
    if (!member) return false;
    if (g->playing.load() != 0) return true;
    MutexLock hold(&g->lock);
    for (const SSyncMember& m : g->members)
        if (m.active) return true;
    return false;
}

void SyncGroup_MixMember(int16_t* out, const int16_t* in, int32_t samples, float g0, float g1)
{
    // Gains are never negative; a gain that is not a number adds nothing, and a huge one
    // stays small enough that every sum is a finite float before it is limited.
    g0 = g0 >= 0.0f ? std::min(g0, 65536.0f) : 0.0f;
    g1 = g1 >= 0.0f ? std::min(g1, 65536.0f) : 0.0f;
    const float step = samples > 0 ? (g1 - g0) / float(samples) : 0.0f;
    for (int32_t i = 0; i < samples; ++i) {
        const float g = float(i) * step + g0;
        const float v = g * float(in[i]) + float(out[i]);
        out[i] = int16_t(std::max(std::min(v, 32767.0f), -32767.0f));
    }
}
