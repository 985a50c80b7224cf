// audio_ogg.h: Ogg Vorbis sounds. A sound decoded on load becomes one ordinary mixer buffer
// (DecompressOgg). Compressed and streamed sounds play through the stream player: a decoder
// channel bound to the voice's source keeps two 16384-byte blocks queued on it, refilling
// each as the mixer hands it back. Four "OggThread" workers each serve every fourth voice
// slot; a worker whose thread cannot start is served from the main thread (polling).
// Invariant: a channel's half is written only after the mixer returned its buffer as
// processed, because the mixer plays the decoded bytes in place. The main thread posts
// requests under the worker's "OggMutex"; a pass takes them under it and decodes without it.
#pragma once

#include <cstdint>
#include <vector>

class Mutex;
struct cAudio_Sound;
struct CNoise;
struct SOggChannel;
struct SOggWorker;
struct SSyncGroup;

class COggAudio
{
  public:
    // Sizes the player for `voices` voice slots; workers are made on first use.
    void Init(int32_t workerCount, int32_t voices);
    // Group -1: plays the sound on the voice's channel (the channel index, or -1). Else
    // adds the sound to that sync group (its place in the group, or -1).
    int32_t PlaySound(cAudio_Sound* sound, CNoise* voice, int32_t group);
    void StopVoice(int32_t slot);
    void PauseVoice(int32_t slot);
    void ResumeVoice(int32_t slot, const CNoise* voice);
    void SetVoicePosition(int32_t slot, float seconds);
    // The main thread's update: flushes worker and group messages, runs the passes of
    // workers without a thread, releases finished voices, frees destroyed streams nothing
    // plays any more and destroys failed sync groups.
    void Tick();
    // Stops every worker, frees every channel and destroys every sync group.
    void Quit();
    // Fills the sound's length, rate, channels and total frames.
    void GetStreamInfo(cAudio_Sound* sound);
    // The voice slot's channel when its worker is made, else null.
    SOggChannel* FindChannel(int32_t slot, int32_t group);
    // Track position of a channel's stream: buffers consumed and the start time.
    bool ChannelPosition(int32_t slot, int32_t* blocksConsumed, float* startSeconds);
    bool Polling() const { return m_polling; }
    // The number of decoder channels as games see it: voices less voices mod 4.
    int32_t Channels() const { return m_channels; }

    // Sync groups: a script's group number is the slot. A new group takes the lowest free
    // slot and holds as many sounds as a worker has channels.
    int32_t CreateSyncGroup(bool loop);
    SSyncGroup* SyncGroupAt(int32_t slot) const;
    void DestroySyncGroup(int32_t slot);
    // Whether some sync group plays, or is about to play, a sound of the audio group.
    bool SyncGroupsUse(int32_t audioGroup) const;
    // The group the sync-group overlay shows, -1 for none.
    void SetDebugGroup(int32_t group) { m_debugGroup = group; }

  private:
    bool CreateWorker(int32_t w);
    bool StreamInUse(const cAudio_Sound* stream) const;
    // The voice slot's channel for a request, its worker made first when needed.
    SOggChannel* PostChannel(int32_t slot);

    SOggWorker* m_workers = nullptr;
    int32_t m_workerCount = 0;
    int32_t m_channels = 0;
    int32_t m_voices = 0;
    bool m_polling = false;
    std::vector<SSyncGroup*> m_syncGroups; // null slots are free; the size is the high-water mark
    int32_t m_debugGroup = -1;
};

extern COggAudio g_OggAudio;

// The messages a decoding thread (a stream worker, a sync group) keeps for the main thread
// to write: each cut to 254 characters, at most 2047 in all.
struct SOggErrorText
{
    char text[2048] = {};
    uint8_t pending = 0;

    // Appends under the thread's lock ("OggMutex").
    void Append(Mutex* lock, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Writes what is pending, prefixed with the thread's index, and clears it; the caller
    // holds the thread's lock.
    void Flush(int32_t index);
};

// Takes every buffer off a source's queue; after a stop all of them count as processed.
void Ogg_UnqueueAll(uint32_t source);

// Decodes a sound's Ogg bytes whole into a new mixer buffer of 16-bit samples; the buffer's
// id, or 0. The caller hands the sample memory to the buffer (alBufferOwnData).
uint32_t DecompressOgg(cAudio_Sound* sound);
