// audio_load.h: the data file's sounds. SOND names every sound and how it is stored; AUDO
// (in the data file, and in each audio group file) holds the sounds' data blocks, a 32-bit
// length and then a RIFF/WAVE or Ogg Vorbis file. Preparing a sound turns its block into
// something the mixer can play: a WAVE buffer read in place, a whole decoded Ogg, or Ogg
// bytes the stream player decodes while it plays.
// Invariant: a sound's data pointer and size name bytes that were checked to lie inside
// the file that holds them; a block that does not fit leaves the sound without data.
#pragma once

#include <cstdint>

struct cAudio_Sound;

// Attaches the blocks of an AUDO payload to the sounds of one group. The file is the data
// file (group 0) or a group file; `fileName` names it in the line for a block that does not
// fit inside its `fileSize` bytes.
void Audio_AttachBlocks(const uint8_t* payload, uint32_t length, const uint8_t* fileStart, uint64_t fileSize,
                        const char* fileName, int32_t group);
void Audio_PrepareSound(cAudio_Sound* sound, int32_t group);
// The count at the start of a data-file chunk that is a table of 32-bit offsets; false
// after reporting the chunk as malformed when the table does not fit in the payload.
bool Audio_ReadOffsetCount(const char* tag, const uint8_t* payload, uint32_t length, uint32_t* count);
// A mixer buffer holding the samples of a RIFF/WAVE file (in place), or 0.
uint32_t Audio_LoadWave(const uint8_t* bytes, uint32_t size);
// The last sound with exactly that name, or -1.
int32_t Audio_FindSoundByName(const char* name);
// The name of a sound index; null outside the table or for a sound without a name.
const char* Audio_GetSoundName(int32_t index);
// The name of a sound record (for messages); "" when it has none.
const char* Audio_SoundNameOf(const cAudio_Sound* sound);
