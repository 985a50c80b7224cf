// audio_stream.h: streams and sync groups as scripts see them. A stream (index 300000 +
// slot) is an Ogg Vorbis file on disk registered as a sound that always plays through the
// stream player; audio_destroy_stream hides it at once and the stream player frees it once
// nothing plays it. Sync groups are numbered by their slot in the stream player's table.
#pragma once

#include <cstdint>

// The index of a new stream for a file of the save area or, failing that, of the game's
// folder; -1 when neither has it.
int32_t Audio_CreateStream(const char* name);
// 1 when the index named a stream (its voices stop at once), else -1.
int32_t Audio_DestroyStream(int32_t index);
// A new sync group's number; -1 while audio is inactive.
int32_t Audio_CreateSyncGroup(bool looping);
// Adds an Ogg sound to the group: its place there, or -1 after its message.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound);
// Which debug overlay shows: the mixer's (16) or a sync group's (32); each replaces the other.
void Audio_SetDebug(bool on);
void Audio_SetSyncGroupDebug(int32_t group);
