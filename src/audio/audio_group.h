// audio_group.h: audio groups keep most sounds out of memory until the game asks for them.
// Group 0 is the data file's own and always loaded; group n lives in "audiogroup<n>.dat"
// beside the data file, which audio_group_load reads whole before a loader thread prepares
// the group's sounds. The frame update marks the group loaded and posts async event 72.
// Invariant: only the main thread changes a group's state; a group's sounds cannot play
// before the state is Loaded, so the loader never races a voice for a sound record.
#pragma once

#include <cstdint>

enum EAudioGroupState : int32_t
{
    kGroupUnloaded = 0,
    kGroupLoading = 1,
    kGroupLoaded = 2,
    kGroupUnloading = 3,
};

// Groups read from the AGRP chunk (group 0 included); 0 when the file has none.
int32_t AudioGroup_Count();
void AudioGroup_BuildSoundLists();
bool AudioGroup_StartLoad(int32_t group);
bool AudioGroup_Unload(int32_t group);
bool AudioGroup_IsLoaded(int32_t group);
double AudioGroup_GetProgress(int32_t group);
// "<undefined>" for an unknown group; null for a group without a name.
const char* AudioGroup_GetName(int32_t group);
void Audio_SetGroupGain(int32_t group, float gain, int32_t milliseconds);
void Audio_GroupStopAll(int32_t group);
void AudioGroup_Update();
void AudioGroup_FreeAll();
