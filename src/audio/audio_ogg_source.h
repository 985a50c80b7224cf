// audio_ogg_source.h: where the integer Vorbis decoder reads an Ogg sound from: its bytes
// kept in memory, through four callbacks over a read position, or a file on disk. The
// stream player's channels and the sync groups' members open their streams here.
// Invariant: the memory callbacks never read outside [bytes, bytes + size).
#pragma once

#include <tremor/ivorbisfile.h>

#include <cstdint>

struct cAudio_Sound;

// Ogg bytes in memory and how far the decoder has read them.
struct SOggMemory
{
    const uint8_t* bytes = nullptr;
    int32_t size = 0;
    uint32_t position = 0;
};

// Opens the sound's Ogg bytes from their start: the decoder's result, 0 when opened.
int OggSource_OpenMemory(OggVorbis_File* file, SOggMemory* memory, const cAudio_Sound* sound);

// What OggSource_OpenFile gives when the file itself cannot be opened for reading.
constexpr int kOggNoFile = 1;
// Opens a file by its UTF-8 path: 0 when opened, kOggNoFile, or the decoder's (negative)
// result for a file that is not an Ogg Vorbis stream.
int OggSource_OpenFile(OggVorbis_File* file, const char* path);
