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

struct cAudio_Sound;
struct CNoise;
struct SOggChannel;
struct SOggWorker;

class COggAudio
{
  public:
    // Sizes the player for `voices` voice slots; workers are made on first use.
    void Init(int32_t workerCount, int32_t voices);
    // Plays the sound on the voice's channel: the channel index, or -1.
    int32_t PlaySound(cAudio_Sound* sound, CNoise* voice, int32_t group);
    void StopVoice(int32_t slot);
    void PauseVoice(int32_t slot);
    void ResumeVoice(int32_t slot, const CNoise* voice);
    void SetVoicePosition(int32_t slot, float seconds);
    // The main thread's update: flushes worker messages, runs the passes of workers without
    // a thread, releases finished voices and frees destroyed streams.
    void Tick();
    // Stops every worker and frees every channel.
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

  private:
    bool CreateWorker(int32_t w);
    // The voice slot's channel for a request, its worker made first when needed.
    SOggChannel* PostChannel(int32_t slot);

    SOggWorker* m_workers = nullptr;
    int32_t m_workerCount = 0;
    int32_t m_channels = 0;
    int32_t m_voices = 0;
    bool m_polling = false;
};

extern COggAudio g_OggAudio;

// Decodes a sound's Ogg bytes whole into a new mixer buffer of 16-bit samples; the buffer's
// id, or 0. The caller hands the sample memory to the buffer (alBufferOwnData).
uint32_t DecompressOgg(cAudio_Sound* sound);
