// audio_writer.h: the sound chunks of a test game (SOND, AGRP, AUDO), the audio group files
// "audiogroup<n>.dat" beside it, and small RIFF/WAVE files to put in them.
//
//   TestGame()
//       .AudioGroup("audiogroup_default").AudioGroup("music")
//       .Sound({.name = "snd_beep", .data = Wave_Pcm16(1, 44100, {16384, 16384})})
//       .Sound({.name = "snd_theme", .kind = 102, .group = 1, .data = oggBytes})
//
// A sound's block goes into the AUDO chunk of its group's file: the data file for group 0,
// "audiogroup<n>.dat" for group n; a game without groups keeps every block in the data
// file. Its audio data index is its place among the blocks of that file; a sound without
// data gets index -1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDataFileImage;

struct SSound
{
    std::string name{};
    int32_t kind = 101;     // 100 streamed, 101 WAVE, 102 Ogg in memory, 103 Ogg decoded on load
    std::string fileName{}; // empty: none
    float volume = 1.0f;
    int32_t group = 0;
    std::vector<uint8_t> data{}; // the block's bytes; empty: no block
};

using StringRefFn = std::function<void(const std::string&)>;

// `grouped`: the game declares audio groups.
void AudioWriter_WriteSOND(CDataFileImage& image, const std::vector<SSound>& sounds, bool grouped,
                           const StringRefFn& stringRef);
void AudioWriter_WriteAGRP(CDataFileImage& image, const std::vector<std::string>& groups,
                           const StringRefFn& stringRef);
// The AUDO chunk of one group: blocks of the sounds of that group, offsets from the file start.
void AudioWriter_WriteAUDO(CDataFileImage& image, const std::vector<SSound>& sounds, bool grouped,
                           int32_t group);
// A whole "audiogroup<n>.dat": FORM, then the group's AUDO chunk.
std::vector<uint8_t> AudioWriter_BuildGroupFile(const std::vector<SSound>& sounds, int32_t group);

// RIFF/WAVE files, chunk by chunk: an odd-sized chunk gets its pad byte.
struct SWaveChunk
{
    std::string tag;
    std::vector<uint8_t> bytes;
};
std::vector<uint8_t> Wave_File(const std::vector<SWaveChunk>& chunks);
// A "fmt " chunk body of 16 bytes.
std::vector<uint8_t> Wave_Fmt(int32_t formatTag, int32_t channels, int32_t rate, int32_t bits);
// A whole PCM file of 16-bit samples (interleaved when stereo).
std::vector<uint8_t> Wave_Pcm16(int32_t channels, int32_t rate, const std::vector<int16_t>& samples);
