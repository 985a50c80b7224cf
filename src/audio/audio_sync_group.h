// audio_sync_group.h: sync groups play several Ogg sounds in lock step. A group's own thread
// ("Ogg Sync Thread") decodes every member stream, adds them sample by sample into one
// 16-bit block with a gain glide per member, and feeds the blocks to one mixer source of its
// own that is neither panned nor doppler-shifted. They start, pause, resume and stop
// together and share one track position.
// Invariant: after creation only the group's thread drives its mixer source and decoders;
// the main thread posts requests and adds members under the group's lock ("OggMutex"), and
// a group is freed only after its thread has ended.
#pragma once

#include <cstdint>

struct cAudio_Sound;
struct SSyncGroup;

// A new group whose thread runs; `capacity` members at most. A group whose thread could not
// start is still returned, inert: it takes no sounds and never plays.
SSyncGroup* SyncGroup_Init(int32_t slot, int32_t capacity, bool loop);
// Ends the thread, writes a message still pending, frees everything.
void SyncGroup_Destroy(SSyncGroup* group);

// The sound's place in the group, or -1 (a full group says so).
int32_t SyncGroup_AddSound(SSyncGroup* group, cAudio_Sound* sound);
void SyncGroup_Start(SSyncGroup* group);
void SyncGroup_Stop(SSyncGroup* group);
void SyncGroup_Pause(SSyncGroup* group);
void SyncGroup_Resume(SSyncGroup* group);
bool SyncGroup_IsPlaying(const SSyncGroup* group);
float SyncGroup_GetTrackPos(SSyncGroup* group);

// Main-thread update: writes the thread's messages, prefixed with the group's slot. True
// when the group failed (a member could not be opened) and must be destroyed.
bool SyncGroup_Update(SSyncGroup* group);
// Whether the sound was added to the group: the group may open it again at any start.
bool SyncGroup_Holds(SSyncGroup* group, const cAudio_Sound* sound);
// Whether the group plays, or is about to play, a sound of the audio group.
bool SyncGroup_UsesAudioGroup(SSyncGroup* group, int32_t audioGroup);

// Adds `samples` 16-bit samples into `out`, the gain gliding from g0 to g1 across them;
// each sum is limited to -32767 ... 32767. Gains below 0 or not a number count as 0.
void SyncGroup_MixMember(int16_t* out, const int16_t* in, int32_t samples, float g0, float g1);
