// audio_core.cpp: see audio_core.h. Every lookup is a linear scan in table order, which is
// also the tie-break wherever several voices qualify; the tables are small (128 voices by
// default). Mixer errors are read and logged where a context text is named and never stop
// an operation half-way.
#include "audio/audio_core.h"

#include "audio/audio_emitter.h"
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "audio/audio_queue.h"
#include "audio/audio_recording.h"
#include "audio/mci.h"
#include "audio/mixer_interface.h"
#include "audio/sound_hardware.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"
#include "runtime/command_line.h"
#include "runtime/optn.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Plays, steers and stops game sounds through OpenAL and a separate Ogg stream player. Four sound
// tables share one index space, each past the first starting at its own base, while a voice id
// names a single playback. A play request is validated, given a voice, copied onto that voice's
// source and started; Audio_Tick then advances fades, finishes delayed stops and services play
// queues. Voices refer to sources by slot and emitters hold pointers to voices, so teardown must
// drop emitter links and sources together with the voices.
std::vector<std::unique_ptr<cAudio_Sound>> g_Sounds;
std::vector<SSoundName> g_SoundNames;
std::vector<std::unique_ptr<cAudio_Sound>> g_BufferSounds;
std::vector<std::unique_ptr<cAudio_Sound>> g_PlayQueues;
std::vector<std::unique_ptr<cAudio_Sound>> g_Streams;
// Held by pointer so that a CNoise keeps its address when the table grows; emitters are handed
// these addresses. Entry i uses source slot i, and entries are reused rather than erased until the
// whole table is cleared.
std::vector<std::unique_ptr<CNoise>> g_Voices;
std::vector<uint32_t> g_Sources;
bool g_AudioActive = false;
uint32_t g_DefaultListenerMask = 1;

namespace {

constexpr int32_t kStartChannels = 128;

std::unique_ptr<SoundHardware> g_SoundHardware;
int32_t g_ChannelCount = 0;
// The number of voices Audio_AllocateVoice may create before it has to take one from a lower
// priority sound. CreateSources sets it to the number of sources, so a voice's slot stays inside
// g_Sources.
int32_t g_VoiceLimit = 0;
// Goes up by one for each voice set up and is not reset by a shutdown or a channel change. An id
// the game still holds therefore stops matching once its voice has been reused.
uint32_t g_NextVoiceId = kVoiceBase + 1;

// The slot is 64-bit so that callers can subtract a table's base from any index without overflow;
// an index below the base becomes negative and yields null.
cAudio_Sound* SlotOf(std::vector<std::unique_ptr<cAudio_Sound>>& table, int64_t slot)
{
    return slot >= 0 && slot < int64_t(table.size()) ? table[size_t(slot)].get() : nullptr;
}

int32_t SourceState(const CNoise* v)
{
    // Preset so that a query that writes nothing reads as a source that is not playing.
    int32_t state = AL_INITIAL;
    alGetSourcei(Audio_VoiceSource(v), AL_SOURCE_STATE, &state);
    return state;
}

double EmitterGain(const CNoise* v)
{
    return v->m_emitter != nullptr ? v->m_emitter->m_gain : 1.0;
}

double EmitterPitch(const CNoise* v)
{
    return v->m_emitter != nullptr ? v->m_emitter->m_pitch : 1.0;
}

float EffectiveGain(const CNoise* v)
{
    const cAudio_Sound* s = Audio_GetSound(v->m_soundIndex);
    // Voice, sound and emitter gains multiply, and a missing sound or emitter counts as 1. A voice
    // at 0.5 of a sound at 0.8 without an emitter plays at 0.4. The stored gains stay separate, so
    // changing one never disturbs the others.
    return static_cast<float>(double(v->m_gain) * (s != nullptr ? s->m_gain : 1.0) * EmitterGain(v));
}

float EffectivePitch(const CNoise* v)
{
    const cAudio_Sound* s = Audio_GetSound(v->m_soundIndex);
    return static_cast<float>(double(v->m_pitch) * (s != nullptr ? s->m_pitch : 1.0) * EmitterPitch(v));
}

float StartOffset(const CNoise* v, const cAudio_Sound* s)
{
    // An offset of exactly -1 means the play request gave none, so the sound's own start position
    // applies.
    return v->m_offset == -1.0f && s != nullptr ? s->m_startPosition : v->m_offset;
}

// A linear fade's gain at `now`; true when the fade has ended.
bool FadeStep(float* gain, float startGain, float targetGain, int64_t startTime, int64_t* endTime,
              int64_t now)
{
    // Strictly later than the end: a step landing exactly on the end time sets the target gain but
    // leaves the fade open, and the next step closes it. An end time of 0 marks "no fade", which
    // is what callers test.
    if (now > *endTime) {
        *gain = targetGain;
        *endTime = 0;
        return true;
    }
    const int64_t span = *endTime - startTime;
    // With a fade from 1.0 to 0.0 between times 1000000 and 1500000, a step at 1250000 has ratio
    // 0.5 and gives gain 0.5. An empty span counts as complete, which avoids dividing by zero.
    const double ratio = span > 0 ? double(std::min(now, *endTime) - startTime) / double(span) : 1.0;
    *gain = startGain + (targetGain - startGain) * static_cast<float>(ratio);
    return false;
}

// Writes gain, pitch and placement to the voice's source. Gain and pitch come from the voice, not
// from the params, so Audio_SetupVoice must have filled in the voice first.
void ApplyPlayParams(const CNoise* v, const SAudioPlayParams& p)
{
    const uint32_t src = Audio_VoiceSource(v);
    alSourcef(src, AL_GAIN, EffectiveGain(v));
    alSourcef(src, AL_PITCH, EffectivePitch(v));
    // Kind 0 has no place in the world: a source-relative position of zero keeps it on the
    // listener wherever the listener moves. Every value is written because the source may still
    // carry the placement of an earlier sound.
    if (p.m_kind == 0) {
        alSourcef(src, AL_MAX_DISTANCE, 100000.0f);
        alSourcei(src, AL_SOURCE_RELATIVE, 1);
        alSource3f(src, AL_POSITION, 0, 0, 0);
        alSource3f(src, AL_VELOCITY, 0, 0, 0);
        return;
    }
    // Kind 2 takes position, velocity and falloff from the emitter; otherwise they come from the
    // params and the velocity is zero.
    const CEmitter* e = p.m_kind == 2 ? p.m_emitter : nullptr;
    alSourcef(src, AL_MAX_DISTANCE, e != nullptr ? e->m_falloffMaximum : p.m_falloffMaximum);
    alSourcei(src, AL_SOURCE_RELATIVE, 0);
    if (e != nullptr) {
        alSource3f(src, AL_POSITION, e->m_x, e->m_y, e->m_z);
        alSource3f(src, AL_VELOCITY, e->m_vx, e->m_vy, e->m_vz);
    } else {
        alSource3f(src, AL_POSITION, p.m_x, p.m_y, p.m_z);
        alSource3f(src, AL_VELOCITY, 0, 0, 0);
    }
    alSourcef(src, AL_REFERENCE_DISTANCE, e != nullptr ? e->m_falloffReference : p.m_falloffReference);
    alSourcef(src, AL_ROLLOFF_FACTOR, e != nullptr ? e->m_falloffFactor : p.m_falloffFactor);
    alSourcei(src, AL_DISTANCE_MODEL, Audio_GetFalloffModelValue());
}

// Starts the sound on the voice's source; false when it did not start.
bool StartSound(cAudio_Sound* s, CNoise* v)
{
    const uint32_t src = Audio_VoiceSource(v);
    // A queue's buffers are attached to the source elsewhere, so it is only started here; setting
    // AL_BUFFER as below would replace the queue.
    if (s->m_isPlayQueue) {
        alSetPlayListenerMask(v->m_listenerMask);
        alSourcePlay(src);
        return true;
    }
    if (s->IsOgg()) {
        // The path must be resolved before the stream player is asked to open the sound.
        Audio_ResolveStreamPath(s);
        return g_OggAudio.PlaySound(s, v, -1) != -1;
    }
    if (s->m_mixerBuffer <= 0) return false;
    alSourcei(src, AL_BUFFER, s->m_mixerBuffer);
    alBufferName(uint32_t(s->m_mixerBuffer), s->m_fileName);
    if (const int32_t error = alGetError())
        g_DebugConsole->Output("Error setting audio sample buffer %d\n", error);
    // Looping and offset belong to the source and survive from its previous use, so both are set
    // before each start.
    alSourcei(src, AL_LOOPING, v->m_loop ? 1 : 0);
    alSourcef(src, AL_SEC_OFFSET, StartOffset(v, s));
    Audio_CheckALError("Failed to set track position");
    // Set immediately before the play call, since the mask is passed as separate state and not as
    // a property of this source.
    alSetPlayListenerMask(v->m_listenerMask);
    alSourcePlay(src);
    return true;
}

// Creates n sources and starts the stream player for the same number of slots. Expects no live
// voices, because their slots would point into the replaced table.
void CreateSources(int32_t n)
{
    g_ChannelCount = n;
    // Zeroed first so that a slot left unfilled holds 0, the same value Audio_VoiceSource returns
    // for "no source".
    g_Sources.assign(size_t(n), 0);
    alGenSources(n, g_Sources.data());
    if (const int32_t error = alGetError())
        g_DebugConsole->Output("Error creating audio sources %d\n", error);
    g_OggAudio.Init(4, n);
    g_VoiceLimit = n;
    Audio_CheckALError("Audio_CreateSources");
}

void DeleteSources()
{
    // Detaching first drops the sources' hold on sample buffers; OpenAL refuses to delete a buffer
    // that is still attached. The sources should already be stopped, as a playing one rejects the
    // change.
    for (uint32_t src : g_Sources)
        alSourcei(src, AL_BUFFER, 0);
    alDeleteSources(int32_t(g_Sources.size()), g_Sources.data());
    g_Sources.clear();
}

// Only changes the sounds' stored gain. The new value reaches the mixer when UpdateVoices
// reapplies the gain of each active voice, so this must run earlier in the same tick.
void AdvanceSoundFades(std::vector<std::unique_ptr<cAudio_Sound>>& table, int64_t now)
{
    for (auto& s : table)
        if (s != nullptr && s->m_fadeEndTime > 0)
            FadeStep(&s->m_gain, s->m_fadeStartGain, s->m_fadeTargetGain, s->m_fadeStartTime,
                     &s->m_fadeEndTime, now);
}

void UpdateVoices(int64_t now)
{
    for (auto& owned : g_Voices) {
        CNoise* v = owned.get();
        if (!v->m_active) continue;
        if (v->m_stopCountdown != 0) {
            // A delayed stop starts the count at 1. The first tick makes it 2, leaving the muted
            // source running, and the second makes it 3 and really stops it. Releasing the voice
            // resets the count; if the stream player's stop leaves it at 3, the next tick reaches
            // 4 and clears it.
            v->m_stopCountdown++;
            if (v->m_stopCountdown == 3)
                Audio_StopVoice(v, true);
            else if (v->m_stopCountdown > 3)
                v->m_stopCountdown = 0;
            // Skips the fade step, so a fade still running cannot raise the gain of a voice that
            // has been muted for stopping.
            continue;
        }
        if (v->m_fadeEndTime > 0)
            FadeStep(&v->m_gain, v->m_fadeStartGain, v->m_fadeTargetGain, v->m_fadeStartTime,
                     &v->m_fadeEndTime, now);
        // Reapplied even without a voice fade, because the gain of the sound or the emitter may
        // have changed.
        if (v->m_sourceSlot >= 0) Audio_ApplyVoiceGain(v);
    }
}

void ServicePlayQueues()
{
    for (size_t i = 0; i < g_PlayQueues.size(); ++i) {
        if (g_PlayQueues[i] == nullptr) continue;
        const int32_t index = kPlayQueueBase + int32_t(i);
        for (auto& v : g_Voices) {
            // A voice that is being stopped is passed over. The first match is enough, since a
            // queue is served through a single voice.
            if (v->m_stopCountdown == 0 && v->m_soundIndex == index) {
                Audio_UnqueueProcessed(v.get(), index, 0);
                break;
            }
        }
    }
}

// Release must come before the clear: the destructor frees only the two strings and would leave
// the mixer buffers allocated.
void FreeSoundTable(std::vector<std::unique_ptr<cAudio_Sound>>& table)
{
    for (auto& s : table)
        if (s != nullptr) s->Release();
    table.clear();
}

} // namespace

// ---- records ----

cAudio_Sound::~cAudio_Sound()
{
    MemoryManager::Free(m_fileName);
    MemoryManager::Free(m_resolvedPath);
}

// Gives back the strings and the mixer buffer while the object lives on. The pointers are nulled
// so that the destructor does not free the same memory again.
void cAudio_Sound::Release()
{
    MemoryManager::Free(m_fileName);
    m_fileName = nullptr;
    MemoryManager::Free(m_resolvedPath);
    m_resolvedPath = nullptr;
    if (m_mixerBuffer > 0 && alIsBuffer(uint32_t(m_mixerBuffer))) {
        const uint32_t id = uint32_t(m_mixerBuffer);
        alDeleteBuffers(1, &id);
        m_mixerBuffer = -1;
    }
}

// Looks the sound up at once; an unknown index leaves m_sound null, which Validate reports later.
// The same holds for the other two constructors and, with emitters, for m_emitter.
SAudioPlayParams::SAudioPlayParams(int32_t sound, float priority, bool loop)
    : m_sound(Audio_GetSound(sound)), m_soundIndex(sound), m_priority(priority), m_loop(loop ? 1 : 0)
{
}

SAudioPlayParams::SAudioPlayParams(int32_t sound, bool loop, float priority, float x, float y, float z,
                                   float falloffReference, float falloffMaximum, float falloffFactor)
    : m_kind(1), m_x(x), m_y(y), m_z(z), m_falloffReference(falloffReference),
      m_falloffMaximum(falloffMaximum), m_falloffFactor(falloffFactor), m_sound(Audio_GetSound(sound)),
      m_soundIndex(sound), m_priority(priority), m_loop(loop ? 1 : 0)
{
}

SAudioPlayParams::SAudioPlayParams(int32_t emitter, int32_t sound, bool loop, float priority)
    : m_kind(2), m_sound(Audio_GetSound(sound)), m_soundIndex(sound), m_emitter(Audio_GetEmitter(emitter)),
      m_emitterIndex(emitter), m_priority(priority), m_loop(loop ? 1 : 0)
{
    // An emitter's listener mask replaces the default one for whatever is played on it.
    if (m_emitter != nullptr) m_listenerMask = m_emitter->m_listenerMask;
}

// Must pass before the params are used, since Audio_PlaySound dereferences m_sound without a check
// of its own. Inactive audio fails silently; the other failures are logged.
bool SAudioPlayParams::Validate() const
{
    if (!g_AudioActive) return false;
    if (m_sound == nullptr) {
        g_DebugConsole->Output("Error: No sound found for asset index %d\n", m_soundIndex);
        return false;
    }
    if (!AudioGroup_IsLoaded(m_sound->m_audioGroup)) {
        const char* name = Audio_GetName(m_soundIndex);
        // Audio_GetName can return null for an asset without a name, hence the substitute text.
        g_DebugConsole->Output("Error: Audio group for %s (%d) is not loaded\n",
                               name != nullptr ? name : "(null)", m_sound->m_audioGroup);
        return false;
    }
    if (m_kind == 2 && m_emitter == nullptr) {
        g_DebugConsole->Output("Error: No emitter found for index %d\n", m_emitterIndex);
        return false;
    }
    if (m_kind == 2 && !m_emitter->m_active) {
        g_DebugConsole->Output("Error: Emitter %d is inactive\n", m_emitterIndex);
        return false;
    }
    return true;
}

// Fills in the path of a streamed sound on first need. A file that is not found leaves the path
// null, so the lookup is tried again on the next call. The stored copy belongs to the sound and is
// freed with it.
void Audio_ResolveStreamPath(cAudio_Sound* s)
{
    if (!s->m_streamed || s->m_resolvedPath != nullptr || s->m_fileName == nullptr) return;
    char mapped[1024];
    LoadSave_MapBundlePath(mapped, sizeof mapped, s->m_fileName);
    if (!LoadSave_BundleFileExists(s->m_fileName)) return;
    MemoryManager::Free(s->m_resolvedPath);
    s->m_resolvedPath = MemoryManager_Strdup(mapped);
}

// ---- lifecycle ----

void Audio_Init()
{
    if (g_SoundHardware == nullptr) g_SoundHardware = std::make_unique<SoundHardware>();
    g_SoundHardware->Init();
    g_AudioActive = false;
    // Leaves the hardware object set up but g_AudioActive false, which turns most functions here
    // into no-ops and keeps any source from being created.
    if (g_CommandLine.noAudio || !g_Options.audioEnabled) return;
    g_AudioActive = true;
    Audio_CreateListener();
    CreateSources(kStartChannels);
    alDistanceModel(AL_INVERSE_DISTANCE);
    Audio_SetListenerPosition(0, 0, 0, 0);
    Audio_SetListenerOrientation(0, 0, 0, 1, 0, 1, 0);
    Audio_CheckALError("Audio_Init");
}

// Order matters: voices are stopped first, emitters let go of their voices before those are
// destroyed, and sources are deleted before the sounds, so that no source still holds a buffer
// being deleted. g_AudioActive stays set until Audio_Shutdown.
void Audio_Quit()
{
    if (!g_AudioActive) return;
    Audio_StopAllRecordings();
    Audio_StopAll(true);
    g_OggAudio.Quit();
    AudioGroup_FreeAll();
    Audio_ClearEmitterVoices();
    DeleteSources();
    FreeSoundTable(g_Sounds);
    g_Voices.clear();
    g_SoundNames.clear();
    FreeSoundTable(g_BufferSounds);
    FreeSoundTable(g_PlayQueues);
    FreeSoundTable(g_Streams);
}

// Runs whether or not audio was active, and returns the counters and flags to their starting
// values so that Audio_Init can begin again.
void Audio_Shutdown()
{
    MCI_CloseAll();
    if (g_SoundHardware != nullptr) g_SoundHardware->Quit();
    g_SoundHardware.reset();
    // What an inactive run loaded or started all the same: recording needs no active audio.
    Audio_StopAllRecordings();
    AudioGroup_FreeAll();
    g_Sounds.clear();
    g_SoundNames.clear();
    g_BufferSounds.clear();
    g_PlayQueues.clear();
    g_Streams.clear();
    g_Voices.clear();
    g_Sources.clear();
    Audio_FreeEmitters();
    g_AudioActive = false;
    g_ChannelCount = 0;
    g_VoiceLimit = 0;
    g_AudioTickTime.store(0);
    // Zero means "not yet set"; the first tick of a later run relies on it to seed the time again.
    g_MixerLastMixTime.store(0);
}

void Audio_Tick()
{
    MCI_Tick(); // MCI music plays whether or not the game's own sounds are on
    if (!g_AudioActive) return;
    const int64_t now = Timing_GetTime();
    int64_t unset = 0;
    // Seeds the mix time only while it is still 0. On a mismatch the call writes the current value
    // into `unset`, which is why a throwaway local is passed.
    g_MixerLastMixTime.compare_exchange_strong(unset, now);
    g_AudioTickTime.store(now, std::memory_order_relaxed);
    AudioGroup_Update();
    Listener_Apply();
    Audio_CheckALError("Audio_Tick Start");
    g_OggAudio.Tick();
    // Sound fades run before UpdateVoices so that voices pick up this tick's gain and not the
    // previous one's.
    AdvanceSoundFades(g_Sounds, now);
    AdvanceSoundFades(g_BufferSounds, now);
    AdvanceSoundFades(g_PlayQueues, now);
    AdvanceSoundFades(g_Streams, now);
    UpdateVoices(now);
    Audio_UpdateEmitters();
    Audio_DeliverRecordings();
    ServicePlayQueues();
    Audio_CheckALError("Audio_Tick End");
}

// Gives the stream player extra ticks between calls of Audio_Tick, but only while it asks for
// polling.
void Audio_PollOgg()
{
    if (g_AudioActive && g_OggAudio.Polling()) g_OggAudio.Tick();
}

int32_t Audio_CheckALError(const char* context)
{
    // Reading the error also clears it, so a check placed before an operation keeps an older error
    // from being blamed on that operation.
    const int32_t error = alGetError();
    if (error == AL_NO_ERROR) return error;
    if (context != nullptr)
        g_DebugConsole->Output("OpenAL error: %d (%s)\n", error, context);
    else
        g_DebugConsole->Output("OpenAL error: %d\n", error);
    return error;
}

// ---- lookups ----

cAudio_Sound* Audio_GetSound(int32_t index)
{
    if (index >= 0 && index <= int32_t(g_Sounds.size())) return SlotOf(g_Sounds, index);
    if (cAudio_Sound* s = SlotOf(g_BufferSounds, int64_t(index) - kBufferSoundBase)) return s;
    if (cAudio_Sound* s = SlotOf(g_PlayQueues, int64_t(index) - kPlayQueueBase)) return s;
    cAudio_Sound* s = SlotOf(g_Streams, int64_t(index) - kStreamBase);
    // A stream marked as destroyed keeps its slot but can no longer be found through its index.
    return s != nullptr && !s->m_streamDestroyed ? s : nullptr;
}

CNoise* Audio_FindVoice(int32_t id)
{
    for (auto& v : g_Voices)
        if (v->m_active && v->m_stopCountdown == 0 && int64_t(v->m_voiceId) == id) return v.get();
    return nullptr;
}

// Unlike Audio_FindVoice this also returns inactive voices; Audio_AllocateVoice depends on that to
// find the voice of a queue that is not playing yet.
CNoise* Audio_FindVoiceForSound(int32_t index)
{
    for (auto& v : g_Voices)
        if (v->m_stopCountdown == 0 && v->m_soundIndex == index) return v.get();
    return nullptr;
}

uint32_t Audio_VoiceSource(const CNoise* voice)
{
    const int32_t slot = voice->m_sourceSlot;
    return slot >= 0 && slot < int32_t(g_Sources.size()) ? g_Sources[size_t(slot)] : 0;
}

// Paused counts as playing. For an Ogg sound the active flag alone decides and the source state is
// not asked.
bool Audio_VoicePlays(const CNoise* v)
{
    if (v == nullptr || !v->m_active) return false;
    const cAudio_Sound* s = Audio_GetSound(v->m_soundIndex);
    if (s == nullptr) return false;
    if (s->IsOgg()) return true;
    const int32_t state = SourceState(v);
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_VoiceSteerable(const CNoise* v)
{
    return v != nullptr && v->m_active && v->m_stopCountdown == 0 && v->m_sourceSlot >= 0;
}

void Audio_ApplyVoiceGain(const CNoise* voice)
{
    if (voice->m_sourceSlot >= 0) alSourcef(Audio_VoiceSource(voice), AL_GAIN, EffectiveGain(voice));
}

void Audio_ApplyVoicePitch(const CNoise* voice)
{
    if (voice->m_sourceSlot >= 0) alSourcef(Audio_VoiceSource(voice), AL_PITCH, EffectivePitch(voice));
}

// ---- voices ----

CNoise* Audio_AllocateVoice(int32_t soundIndex, float priority)
{
    const size_t n = g_Voices.size();
    const cAudio_Sound* wanted = Audio_GetSound(soundIndex);
    if (wanted != nullptr && wanted->m_isPlayQueue) {
        CNoise* v = Audio_FindVoiceForSound(soundIndex);
        if (v != nullptr) {
            const cAudio_Sound* s = Audio_GetSound(v->m_soundIndex);
            if (!v->m_active || s == nullptr) return v;
            const int32_t state = SourceState(v);
            // Returned without Audio_ReleaseVoice, which would detach the buffers already queued
            // on it.
            if (!s->IsOgg() && state != AL_PLAYING && state != AL_PAUSED) return v;
        }
    }
    for (auto& owned : g_Voices) {
        CNoise* v = owned.get();
        if (Audio_IsPlayQueueIndex(v->m_soundIndex)) {
            int32_t queued = 0;
            alGetSourcei(Audio_VoiceSource(v), AL_BUFFERS_QUEUED, &queued);
            // Even an inactive queue voice is taken while buffers wait on its source; reusing it
            // would lose them.
            if (queued > 0) continue;
        }
        if (!v->m_active) return v;
        // The stream player looks after these, so a stopped source does not prove that the sound
        // is over.
        if (v->m_playedByStreamPlayer) continue;
        const int32_t state = SourceState(v);
        if (state == AL_STOPPED || state == AL_INITIAL) {
            // Finished buffer sounds stay marked active until a search like this one meets them;
            // releasing cleans the source for its next sound.
            Audio_ReleaseVoice(v);
            return v;
        }
    }
    if (int32_t(n) < g_VoiceLimit) {
        auto v = std::make_unique<CNoise>();
        // The position in the table doubles as the source slot, which holds because voices are
        // only ever appended.
        v->m_sourceSlot = int32_t(n);
        v->m_listenerMask = g_DefaultListenerMask;
        g_Voices.push_back(std::move(v));
        return g_Voices.back().get();
    }
    const bool wantsOgg = wanted != nullptr && wanted->IsOgg();
    CNoise* lowest = nullptr;
    for (auto& owned : g_Voices) {
        CNoise* v = owned.get();
        if (v->m_playedByStreamPlayer && !wantsOgg) continue;
        // Strictly lower, with the first one winning a tie: with voices at 5, 2 and 2, a request
        // at 3 takes the second voice, while a request at 2 gets none. Voices in a delayed stop
        // have priority -1e9 and so go first.
        if (v->m_priority < priority && (lowest == nullptr || v->m_priority < lowest->m_priority)) lowest = v;
    }
    if (lowest != nullptr) Audio_StopVoice(lowest, true);
    return lowest;
}

// Clears what the last sound left behind and copies the request onto the voice. m_active is not
// touched; Audio_PlaySound sets it once the sound has started.
void Audio_SetupVoice(CNoise* v, const SAudioPlayParams& p)
{
    v->m_fadeStartGain = v->m_fadeTargetGain = 0.0f;
    v->m_fadeStartTime = v->m_fadeEndTime = 0;
    v->m_stopCountdown = 0;
    v->m_voiceId = g_NextVoiceId++;
    v->m_soundIndex = p.m_soundIndex;
    v->m_priority = p.m_priority;
    v->m_loop = p.m_loop;
    v->m_gain = p.m_gain;
    v->m_offset = p.m_offset;
    v->m_pitch = p.m_pitch;
    v->m_listenerMask = p.m_listenerMask;
    v->m_emitter = p.m_emitter;
    if (p.m_kind == 2 && p.m_emitter != nullptr) p.m_emitter->AddVoice(v);
    // Comes last because it reads the gain, pitch and emitter stored above.
    ApplyPlayParams(v, p);
}

// Returns -1 when the request is refused or no voice can be had. Once a voice is set up its id is
// returned even if the start fails; in that case the emitter link is undone again.
int32_t Audio_PlaySound(SAudioPlayParams& p)
{
    if (!p.Validate()) return -1;
    CNoise* v = Audio_AllocateVoice(p.m_soundIndex, p.m_priority);
    if (v == nullptr) return -1;
    Audio_CheckALError("Before playing sound");
    Audio_SetupVoice(v, p);
    if (StartSound(p.m_sound, v)) {
        v->m_stoppedByRequest = 0;
        v->m_playedByStreamPlayer = p.m_sound->IsOgg() ? 1 : 0;
        v->m_active = 1;
    } else if (v->m_emitter != nullptr) {
        v->m_emitter->RemoveVoice(v);
    }
    Audio_CheckALError("After playing sound");
    return int32_t(v->m_voiceId);
}

// Without `immediate` the voice is only muted and marked, and UpdateVoices cuts an active one two
// ticks later. Inactive voices are ignored except those of play queues, which may still hold
// queued buffers.
void Audio_StopVoice(CNoise* v, bool immediate)
{
    if (v == nullptr || (!v->m_active && !Audio_IsPlayQueueIndex(v->m_soundIndex))) return;
    if (!immediate) {
        if (v->m_stopCountdown != 0) return;
        v->m_stopCountdown = 1;
        v->m_gain = 0.0f;
        v->m_priority = -1e9f;
        Audio_ApplyVoiceGain(v);
        return;
    }
    v->m_stoppedByRequest = 1;
    const cAudio_Sound* s = Audio_GetSound(v->m_soundIndex);
    if (s != nullptr && s->IsOgg()) {
        // The stream player ends the voice itself, so m_stoppedByRequest stays set here;
        // Audio_GetTrackPos and Audio_StopSound read it. On the path below, Audio_ReleaseVoice
        // clears it again.
        g_OggAudio.StopVoice(v->m_sourceSlot);
        return;
    }
    alSourceStop(Audio_VoiceSource(v));
    if (const int32_t error = alGetError())
        g_DebugConsole->Output("Error stopping sound %d error code %d\n", v->m_soundIndex, error);
    Audio_ReleaseVoice(v);
}

void Audio_StopSound(int32_t index)
{
    if (!g_AudioActive) return;
    if (Audio_IsVoiceId(index)) {
        Audio_StopVoice(Audio_FindVoice(index), false);
        return;
    }
    for (auto& v : g_Voices)
        if (v->m_soundIndex == index && !v->m_stoppedByRequest) Audio_StopVoice(v.get(), false);
}

void Audio_StopAll(bool immediate)
{
    if (!g_AudioActive) return;
    for (auto& v : g_Voices)
        Audio_StopVoice(v.get(), immediate);
}

// Makes a voice reusable. Its source must no longer be playing or paused, because OpenAL then
// rejects a change of AL_BUFFER. The sound index is kept, so a search by sound can still meet this
// voice.
void Audio_ReleaseVoice(CNoise* v)
{
    v->m_active = 0;
    v->m_stopCountdown = 0;
    v->m_stoppedByRequest = 0;
    if (v->m_emitter != nullptr) v->m_emitter->RemoveVoice(v);
    Audio_UnqueueProcessed(v, v->m_soundIndex, 1);
    alSourcei(Audio_VoiceSource(v), AL_BUFFER, 0);
}

namespace {

void PauseVoice(CNoise* v)
{
    if (v == nullptr || !v->m_active) return;
    const cAudio_Sound* s = Audio_GetSound(v->m_soundIndex);
    if (s != nullptr && s->IsOgg()) {
        g_OggAudio.PauseVoice(v->m_sourceSlot);
        return;
    }
    if (SourceState(v) != AL_PLAYING) return;
    alSourcePause(Audio_VoiceSource(v));
    if (const int32_t error = alGetError())
        g_DebugConsole->Output("Error pausing sound %d error code %d\n", v->m_soundIndex, error);
}

void ResumeVoice(CNoise* v)
{
    if (v == nullptr || !v->m_active) return;
    const cAudio_Sound* s = Audio_GetSound(v->m_soundIndex);
    if (s != nullptr && s->IsOgg()) {
        g_OggAudio.ResumeVoice(v->m_sourceSlot, v);
        return;
    }
    // Only a paused source may be started: alSourcePlay on a playing or stopped one would begin
    // again from the start.
    if (SourceState(v) != AL_PAUSED) return;
    alSetPlayListenerMask(v->m_listenerMask);
    alSourcePlay(Audio_VoiceSource(v));
    if (const int32_t error = alGetError())
        g_DebugConsole->Output("Error resuming sound %d error code %d\n", v->m_soundIndex, error);
}

} // namespace

void Audio_PauseSound(int32_t index)
{
    if (!g_AudioActive) return;
    if (Audio_IsVoiceId(index)) {
        PauseVoice(Audio_FindVoice(index));
        return;
    }
    // A sound index reaches each of its voices, while a voice id reaches one.
    for (auto& v : g_Voices)
        if (v->m_soundIndex == index) PauseVoice(v.get());
}

void Audio_ResumeSound(int32_t index)
{
    if (!g_AudioActive) return;
    if (Audio_IsVoiceId(index)) {
        ResumeVoice(Audio_FindVoice(index));
        return;
    }
    for (auto& v : g_Voices)
        if (v->m_soundIndex == index) ResumeVoice(v.get());
}

void Audio_PauseAll()
{
    if (!g_AudioActive) return;
    for (auto& v : g_Voices)
        PauseVoice(v.get());
}

void Audio_ResumeAll()
{
    if (!g_AudioActive) return;
    for (auto& v : g_Voices)
        ResumeVoice(v.get());
}

// ---- queries ----

bool Audio_IsPlaying(int32_t index)
{
    if (!g_AudioActive) return false;
    if (Audio_IsVoiceId(index)) return Audio_VoicePlays(Audio_FindVoice(index));
    for (auto& v : g_Voices)
        if (v->m_soundIndex == index && v->m_stopCountdown == 0 && Audio_VoicePlays(v.get())) return true;
    return false;
}

bool Audio_IsPaused(int32_t index)
{
    if (!g_AudioActive) return false;
    if (Audio_IsVoiceId(index)) {
        const CNoise* v = Audio_FindVoice(index);
        return v != nullptr && v->m_active && SourceState(v) == AL_PAUSED;
    }
    for (auto& v : g_Voices)
        if (v->m_active && v->m_soundIndex == index && SourceState(v.get()) == AL_PAUSED) return true;
    return false;
}

bool Audio_SoundExists(int32_t index)
{
    if (g_CommandLine.noAudio) return false;
    if (Audio_IsVoiceId(index)) return Audio_VoicePlays(Audio_FindVoice(index));
    // Tested from the highest base downwards, so each range needs only its lower bound; a new
    // table must be slotted in by its base.
    if (index >= kStreamBase) return SlotOf(g_Streams, int64_t(index) - kStreamBase) != nullptr;
    if (index >= kPlayQueueBase) return SlotOf(g_PlayQueues, int64_t(index) - kPlayQueueBase) != nullptr;
    if (index >= kBufferSoundBase)
        return SlotOf(g_BufferSounds, int64_t(index) - kBufferSoundBase) != nullptr;
    return SlotOf(g_Sounds, index) != nullptr;
}

// ---- gain and pitch ----

void Audio_SetSoundGain(int32_t index, float gain, int32_t milliseconds)
{
    if (!g_AudioActive) return;
    gain = std::max(gain, 0.0f);
    const int64_t now = Timing_GetTime();
    if (Audio_IsVoiceId(index)) {
        CNoise* v = Audio_FindVoice(index);
        if (v == nullptr) return;
        if (milliseconds != 0) {
            v->m_fadeTargetGain = gain;
            // Starting from the current gain lets a new fade take over from a running one without
            // a jump.
            v->m_fadeStartGain = v->m_gain;
            v->m_fadeStartTime = now;
            // Timing_GetTime counts in microseconds, so 500 ms adds 500000. Widening before the
            // multiplication prevents overflow with long fades.
            v->m_fadeEndTime = now + int64_t(milliseconds) * 1000;
        } else if (gain != v->m_gain || v->m_fadeEndTime != 0) {
            v->m_gain = gain;
            v->m_fadeEndTime = 0;
            if (Audio_VoiceSteerable(v)) Audio_ApplyVoiceGain(v);
        }
        return;
    }
    cAudio_Sound* s = Audio_GetSound(index);
    if (s == nullptr) return;
    if (milliseconds != 0) {
        s->m_fadeTargetGain = gain;
        s->m_fadeStartGain = s->m_gain;
        s->m_fadeStartTime = now;
        s->m_fadeEndTime = now + int64_t(milliseconds) * 1000;
        return;
    }
    // A running fade is cancelled even when the gain already equals the request, as it would
    // otherwise move on to its old target.
    if (gain == s->m_gain && s->m_fadeEndTime == 0) return;
    s->m_gain = gain;
    s->m_fadeEndTime = 0;
    for (auto& v : g_Voices)
        if (v->m_soundIndex == index && Audio_VoiceSteerable(v.get())) Audio_ApplyVoiceGain(v.get());
}

// Returns the voice's or the sound's own gain, not the product that is heard. During a fade this
// is the value of the latest tick.
float Audio_GetGain(int32_t index)
{
    if (!g_AudioActive) return 0.0f;
    if (Audio_IsVoiceId(index)) {
        const CNoise* v = Audio_FindVoice(index);
        return v != nullptr ? v->m_gain : 0.0f;
    }
    const cAudio_Sound* s = Audio_GetSound(index);
    return s != nullptr ? s->m_gain : 0.0f;
}

void Audio_SetSoundPitch(int32_t index, float pitch)
{
    if (!g_AudioActive) return;
    // Keeps the pitch above zero, as OpenAL requires; a request of 0 becomes 0.0039.
    pitch = std::min(std::max(pitch, 0.0039f), 256.0f);
    if (Audio_IsVoiceId(index)) {
        CNoise* v = Audio_FindVoice(index);
        if (v == nullptr) return;
        v->m_pitch = pitch;
        Audio_ApplyVoicePitch(v);
        return;
    }
    cAudio_Sound* s = Audio_GetSound(index);
    if (s == nullptr) return;
    s->m_pitch = pitch;
    for (auto& v : g_Voices)
        if (v->m_soundIndex == index && v->m_active && v->m_stopCountdown == 0)
            Audio_ApplyVoicePitch(v.get());
}

float Audio_GetPitch(int32_t index)
{
    if (!g_AudioActive) return 1.0f;
    if (Audio_IsVoiceId(index)) {
        const CNoise* v = Audio_FindVoice(index);
        return v != nullptr ? v->m_pitch : 1.0f;
    }
    const cAudio_Sound* s = Audio_GetSound(index);
    return s != nullptr ? s->m_pitch : 1.0f;
}

// ---- track position and length ----

void Audio_SetTrackPosition(int32_t index, float seconds)
{
    // Written as a negated test so that NaN also becomes 0.
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    if (Audio_IsPlayQueueIndex(index)) {
        g_DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (!Audio_IsVoiceId(index)) {
        cAudio_Sound* s = index >= 0 ? Audio_GetSound(index) : nullptr;
        // For a sound this sets where later plays begin and leaves running voices alone. An
        // unknown length is -1, so no position is accepted then.
        if (s != nullptr && seconds < Audio_GetSoundLength(index)) s->m_startPosition = seconds;
        return;
    }
    if (!g_AudioActive) return;
    CNoise* v = Audio_FindVoice(index);
    const cAudio_Sound* s = v != nullptr ? Audio_GetSound(v->m_soundIndex) : nullptr;
    if (s == nullptr) return;
    if (s->IsOgg()) {
        g_OggAudio.SetVoicePosition(v->m_sourceSlot, seconds);
        return;
    }
    if (!Audio_VoicePlays(v)) return;
    alSourcef(Audio_VoiceSource(v), AL_SEC_OFFSET, seconds);
    Audio_CheckALError("Set track position failed");
}

float Audio_GetTrackPos(int32_t index)
{
    CNoise* v = nullptr;
    if (Audio_IsVoiceId(index)) {
        if (!g_AudioActive) return 0.0f;
        v = Audio_FindVoice(index);
    } else if (Audio_IsPlayQueueIndex(index)) {
        if (!g_AudioActive) return 0.0f;
        v = Audio_FindVoiceForSound(index);
    } else {
        const cAudio_Sound* s = index >= 0 ? Audio_GetSound(index) : nullptr;
        // A plain sound has no single playback to ask, so its configured start is returned.
        return s != nullptr ? s->m_startPosition : 0.0f;
    }
    cAudio_Sound* s = v != nullptr ? Audio_GetSound(v->m_soundIndex) : nullptr;
    if (s == nullptr) return 0.0f;
    const uint32_t src = Audio_VoiceSource(v);
    if (!s->IsOgg()) {
        float seconds = 0.0f;
        alGetSourcef(src, AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    if (v->m_stoppedByRequest) return 0.0f;
    // The sample rate is needed as a divisor below; for a stream not examined yet it is read now.
    if (s->m_sampleRate <= 0) {
        Audio_ResolveStreamPath(s);
        g_OggAudio.GetStreamInfo(s);
    }
    int32_t sampleOffset = 0;
    alGetSourcei(src, AL_SAMPLE_OFFSET, &sampleOffset);
    Audio_CheckALError("Audio_GetTrackPos");
    int32_t consumed = 0;
    float startSeconds = 0.0f;
    if (!g_OggAudio.ChannelPosition(v->m_sourceSlot, &consumed, &startSeconds) || s->m_sampleRate <= 0)
        return 0.0f;
    int32_t processed = 0;
    alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
    // 16384 bytes of 16-bit stereo make 16384 / (2 * 2) = 4096 frames per buffer. With 11 buffers
    // counted and a sample offset of 512 that gives 45568 frames, about 1.03 seconds at 44100 Hz,
    // before the start position is added. The minimum of one channel avoids dividing by zero.
    const int64_t frames =
        int64_t(16384 / (2 * std::max(s->m_channels, 1))) * (int64_t(consumed) + processed) + sampleOffset;
    const float t = float(frames) / float(s->m_sampleRate) + startSeconds;
    // With a length of 5, a computed 12.5 becomes 2.5 for a looping voice and 5 for any other.
    if (s->m_length > 0.0f && t > s->m_length) return v->m_loop ? std::fmod(t, s->m_length) : s->m_length;
    return t;
}

// Returns seconds, or -1 when the sound or its buffer data cannot be used. A length found once is
// kept on the sound, so later calls return it directly.
float Audio_GetSoundLength(int32_t index)
{
    cAudio_Sound* s = nullptr;
    if (Audio_IsVoiceId(index)) {
        const CNoise* v = Audio_FindVoice(index);
        s = v != nullptr ? Audio_GetSound(v->m_soundIndex) : nullptr;
    } else {
        s = Audio_GetSound(index);
    }
    if (s == nullptr) return -1.0f;
    if (s->m_length > 0.0f) return s->m_length;
    if (s->IsOgg()) {
        Audio_ResolveStreamPath(s);
        g_OggAudio.GetStreamInfo(s);
    } else if (s->m_mixerBuffer > 0) {
        const uint32_t id = uint32_t(s->m_mixerBuffer);
        int32_t size = 0, bits = 0, channels = 0, frequency = 0;
        alGetBufferi(id, AL_SIZE, &size);
        alGetBufferi(id, AL_BITS, &bits);
        alGetBufferi(id, AL_CHANNELS, &channels);
        alGetBufferi(id, AL_FREQUENCY, &frequency);
        // Fewer than 8 bits would make bits / 8 zero in the division below.
        if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
        // For example, 176400 bytes in 2 channels at 16 bits are 44100 frames, which at 44100 Hz
        // is 1 second.
        s->m_length = float((size / channels) / (bits / 8)) / float(frequency);
    }
    return s->m_length;
}

// A voice id is first turned into its sound's index. The result can be null for an entry without a
// name, and it points into g_SoundNames, so it must not be kept once that table changes.
const char* Audio_GetName(int32_t index)
{
    if (Audio_IsVoiceId(index)) {
        if (!g_AudioActive) return "<undefined>";
        const CNoise* v = Audio_FindVoice(index);
        index = v != nullptr ? v->m_soundIndex : -1;
    }
    if (index < 0 || index >= int32_t(g_SoundNames.size())) return "<undefined>";
    const SSoundName& name = g_SoundNames[size_t(index)];
    return name.present ? name.text.c_str() : nullptr;
}

int32_t Audio_GetType(int32_t index)
{
    if (g_CommandLine.noAudio || Audio_IsVoiceId(index)) return -1;
    const cAudio_Sound* s = Audio_GetSound(index);
    if (s == nullptr) return -1;
    return s->m_streamed ? 1 : 0;
}

int32_t Audio_IsActive()
{
    return g_AudioActive ? 1 : 0;
}

// Changing the count rebuilds all sources, which ends everything playing and makes existing voice
// ids useless; loaded sounds are kept. An unchanged count returns early and leaves playback alone.
void Audio_SetChannelCount(int32_t n)
{
    if (!g_AudioActive) return;
    int32_t m = std::max(n, 2);
    m += m % 4;
    if (m == g_ChannelCount) return;
    g_DebugConsole->Output("Audio setting channel count to %d\n", m);
    Audio_StopAll(true);
    g_OggAudio.Quit();
    // Emitters and queues must forget their voices before the table is cleared, or they would keep
    // pointers to destroyed objects.
    Audio_ClearEmitterVoices();
    Audio_ForgetQueueVoices();
    DeleteSources();
    g_Voices.clear();
    CreateSources(m);
}
