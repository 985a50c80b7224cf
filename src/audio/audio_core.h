// audio_core.h: every playable sound and every voice that plays one. Four tables of sound
// records (the data file's sounds, buffer sounds, play queues, streams) share one integer
// index space with the voices; voices, at most one per mixer source, are started, stopped,
// paused and resumed here, their gain and pitch composed and faded, and the per-frame
// update runs here. Everything runs on the main thread.
// Invariant: voice i always owns source slot i, and voices are only appended while the
// source table stands; voice ids count up from 400001 and are never handed out twice.
#pragma once

#include "audio/audio_lifecycle.h"
#include "audio/audio_shutdown.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CEmitter;
class IBuffer;
struct CNoise;

// The index space: a data-file sound from 0, buffer sounds from 100000, play queues from
// 200000, streams from 300000, voice ids from 400000 (the first voice is 400001).
constexpr int32_t kBufferSoundBase = 100000;
constexpr int32_t kPlayQueueBase = 200000;
constexpr int32_t kStreamBase = 300000;
constexpr int32_t kVoiceBase = 400000;

inline bool Audio_IsVoiceId(int32_t index)
{
    return index >= kVoiceBase;
}
inline bool Audio_IsPlayQueueIndex(int32_t index)
{
    return index >= kPlayQueueBase && index < kStreamBase;
}

// One sound: a data-file sound, buffer sound, play queue or stream.
struct cAudio_Sound
{
    ~cAudio_Sound();
    // Frees the texts and deletes the mixer buffer if the mixer still knows it.
    void Release();
    bool IsOgg() const { return m_streamed != 0 || m_compressed != 0; }

    char* m_fileName = nullptr; // data-file sounds: the SOND file name; streams: the path
    float m_gain = 1.0f;
    float m_pitch = 1.0f;
    const uint8_t* m_data = nullptr; // the AUDO block: a 32-bit length, then the bytes
    uint32_t m_dataSize = 0;         // bytes after the length; the block was checked against its file
    int32_t m_bufferIndex = 0;
    int32_t m_audioDataIndex = 0;
    int32_t m_mixerBuffer = -1; // -1 or 0: none
    float m_fadeStartGain = 0.0f;
    float m_fadeTargetGain = 0.0f;
    int64_t m_fadeStartTime = 0; // microseconds
    int64_t m_fadeEndTime = 0;   // 0: no fade
    uint8_t m_streamed = 0;
    uint8_t m_compressed = 0;
    uint8_t m_decodeOnLoad = 0;
    uint8_t m_streamDestroyed = 0;
    const uint8_t* m_oggBytes = nullptr;
    int32_t m_oggSize = 0;
    char* m_resolvedPath = nullptr; // streamed sounds, looked up on first play
    float m_length = 0.0f;          // seconds; not above 0: not known yet
    int32_t m_sampleRate = 0;
    int32_t m_channels = 1;
    int64_t m_totalFrames = 0; // Ogg sounds, from their stream information
    float m_startPosition = 0.0f;
    int32_t m_audioGroup = 0;
    int32_t m_queueFormat = 0;
    int32_t m_queueLayout = 0;
    CNoise* m_queueVoice = nullptr;
    uint8_t m_isPlayQueue = 0;
    // Buffer sounds: the script buffer whose bytes the mixer buffer reads in place, and on
    // which the sound holds one reference (null once that buffer is destroyed); where the
    // bytes start in it, how many, their mixer format, and the play queue that has the
    // mixer buffer queued (-1 none).
    IBuffer* m_buffer = nullptr;
    int32_t m_bufferOffset = 0;
    int32_t m_bufferBytes = 0;
    int32_t m_mixerFormat = 0;
    int32_t m_queuedOn = -1;
};

// One voice: what plays on one mixer source.
struct CNoise
{
    uint8_t m_active = 0;
    int32_t m_stopCountdown = 0; // 1..3 while a soft stop runs
    uint8_t m_playedByStreamPlayer = 0;
    uint8_t m_stoppedByRequest = 0;
    int32_t m_sourceSlot = -1;
    uint32_t m_voiceId = 0;
    int32_t m_soundIndex = 0;
    float m_priority = 1.0f;
    uint8_t m_loop = 0;
    float m_gain = 1.0f;
    float m_offset = 0.0f; // seconds; -1: the sound's start position
    float m_pitch = 1.0f;
    uint32_t m_listenerMask = 1;
    float m_fadeStartGain = 0.0f;
    float m_fadeTargetGain = 0.0f;
    int64_t m_fadeStartTime = 0;
    int64_t m_fadeEndTime = 0;
    CEmitter* m_emitter = nullptr;
};

// What a play call asks for: built on the stack by every play.
struct SAudioPlayParams
{
    SAudioPlayParams(int32_t sound, float priority, bool loop);
    SAudioPlayParams(int32_t sound, bool loop, float priority, float x, float y, float z,
                     float falloffReference, float falloffMaximum, float falloffFactor);
    SAudioPlayParams(int32_t emitter, int32_t sound, bool loop, float priority);
    // False, after its message, when the play cannot go ahead.
    bool Validate() const;

    int32_t m_kind = 0; // 0 plain, 1 at a position, 2 on an emitter
    float m_x = 0, m_y = 0, m_z = 0;
    float m_falloffReference = 0, m_falloffMaximum = 0, m_falloffFactor = 0;
    cAudio_Sound* m_sound = nullptr;
    int32_t m_soundIndex = -1;
    CEmitter* m_emitter = nullptr;
    int32_t m_emitterIndex = -1;
    float m_priority = 0;
    uint8_t m_loop = 0;
    float m_gain = 1.0f;
    float m_offset = -1.0f;
    float m_pitch = 1.0f;
    uint32_t m_listenerMask = 1;
};

// The tables. The data-file table and its name table are sized to the SOND count.
struct SSoundName
{
    bool present = false;
    std::string text;
};
extern std::vector<std::unique_ptr<cAudio_Sound>> g_Sounds;
extern std::vector<SSoundName> g_SoundNames;
extern std::vector<std::unique_ptr<cAudio_Sound>> g_BufferSounds;
extern std::vector<std::unique_ptr<cAudio_Sound>> g_PlayQueues;
extern std::vector<std::unique_ptr<cAudio_Sound>> g_Streams;
extern std::vector<std::unique_ptr<CNoise>> g_Voices;
extern std::vector<uint32_t> g_Sources; // one mixer source per slot

extern bool g_AudioActive;             // the game's audio option, and no "-noaudio"
extern uint32_t g_DefaultListenerMask; // new voices and new or reset emitters take it

// The lowest empty slot of an owning table; a new slot at its end when every one is taken.
template <class T> size_t Audio_TakeSlot(std::vector<std::unique_ptr<T>>& table)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == nullptr) return i;
    table.emplace_back();
    return table.size() - 1;
}

// Reads and clears the mixer's error; logs it with the context text when it is not 0.
int32_t Audio_CheckALError(const char* context);

cAudio_Sound* Audio_GetSound(int32_t index);
CNoise* Audio_FindVoice(int32_t id);
CNoise* Audio_FindVoiceForSound(int32_t index);
// Whether the voice counts as playing: active, its sound there, and the sound is an Ogg
// sound or its source is playing or paused.
bool Audio_VoicePlays(const CNoise* voice);
// Active, not counting down a soft stop, and with a source slot: changes reach its source.
bool Audio_VoiceSteerable(const CNoise* voice);
uint32_t Audio_VoiceSource(const CNoise* voice);

// Maps a streamed sound's file into the game's folder the first time it is needed.
void Audio_ResolveStreamPath(cAudio_Sound* sound);

int32_t Audio_PlaySound(SAudioPlayParams& params);
CNoise* Audio_AllocateVoice(int32_t soundIndex, float priority);
void Audio_SetupVoice(CNoise* voice, const SAudioPlayParams& params);
void Audio_StopSound(int32_t index);
void Audio_StopVoice(CNoise* voice, bool immediate);
void Audio_ReleaseVoice(CNoise* voice);
void Audio_PauseSound(int32_t index);
void Audio_ResumeSound(int32_t index);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t index);
bool Audio_IsPaused(int32_t index);
bool Audio_SoundExists(int32_t index);
void Audio_SetSoundGain(int32_t index, float gain, int32_t milliseconds);
float Audio_GetGain(int32_t index);
void Audio_SetSoundPitch(int32_t index, float pitch);
float Audio_GetPitch(int32_t index);
void Audio_SetTrackPosition(int32_t index, float seconds);
float Audio_GetTrackPos(int32_t index);
float Audio_GetSoundLength(int32_t index);
// "<undefined>" outside the name table; null for a sound without a name.
const char* Audio_GetName(int32_t index);
int32_t Audio_GetType(int32_t index);
int32_t Audio_IsActive();
void Audio_SetChannelCount(int32_t n);

// Sends the voice's effective gain or pitch to its source.
void Audio_ApplyVoiceGain(const CNoise* voice);
void Audio_ApplyVoicePitch(const CNoise* voice);
