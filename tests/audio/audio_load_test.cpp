// Sound loading: SOND kinds, the RIFF/WAVE reader, blocks checked against their file, and
// lookups by name.
#include "audio/audio_load.h"

#include "audio_fixture.h"
#include "mixer_fixture.h"
#include "runtime/resource_builtins.h"

#include <cstring>

namespace {

// Each row pairs a SOND kind with the flags it must give. Kinds 1, 7 and 100 are streamed and
// compressed, 102 is compressed only and 103 is decoded on load. The unlisted kind 250 behaves
// like 0, with no flag set.
TEST_F(AudioGameTest, SoundKindsGiveTheirStorageFlags)
{
    struct SCase
    {
        int32_t kind;
        uint8_t streamed, compressed, decodeOnLoad;
    };
    const SCase cases[] = {
        {0, 0, 0, 0},   {1, 1, 1, 0},   {7, 1, 1, 0},   {100, 1, 1, 0},
        {101, 0, 0, 0}, {102, 0, 1, 0}, {103, 0, 0, 1}, {250, 0, 0, 0},
    };
    TestGame game;
    for (const SCase& c : cases)
        game.Sound({.name = "snd_" + std::to_string(c.kind), .kind = c.kind, .fileName = "f.ogg"});
    Load(game);
    // Sounds are numbered in the order they were added, so sound i belongs to row i.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const cAudio_Sound* s = g_Sounds[i].get();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_streamed, cases[i].streamed) << cases[i].kind;
        EXPECT_EQ(s->m_compressed, cases[i].compressed) << cases[i].kind;
        EXPECT_EQ(s->m_decodeOnLoad, cases[i].decodeOnLoad) << cases[i].kind;
        EXPECT_STREQ(s->m_fileName, "f.ogg");
        // The script type follows the streamed flag alone: kind 102 is compressed yet reports 0.
        EXPECT_EQ(Real("audio_get_type", {N(double(i))}), cases[i].streamed);
    }
}

// Calls the reader directly on files built in memory. A nonzero id means that a mixer buffer was
// made, and 0 means that the file was refused.
TEST_F(MixerTest, WaveReaderTakesPcmMonoAndStereoOnly)
{
    // Eight bytes hold four 16-bit mono samples or four 8-bit stereo frames, so both accepted
    // layouts get whole frames.
    const std::vector<uint8_t> pcm(8, 0x40);
    // Three bytes make a chunk of odd length, which RIFF follows with a pad byte that its length
    // field does not count.
    const std::vector<uint8_t> odd = {1, 2, 3};
    struct SCase
    {
        const char* what;
        std::vector<uint8_t> file;
        bool buffer;
    };
    // The refused formats still carry whole frames: six bytes are two 24-bit samples or one 16-bit
    // frame of three channels. The refusal therefore comes from the format and not from a leftover
    // byte. The short fmt chunk has 14 bytes, two fewer than the 16 of a PCM one.
    const SCase cases[] = {
        {"16-bit mono", Wave_File({{"fmt ", Wave_Fmt(1, 1, 22050, 16)}, {"data", pcm}}), true},
        {"8-bit stereo", Wave_File({{"fmt ", Wave_Fmt(1, 2, 22050, 8)}, {"data", pcm}}), true},
        {"odd LIST before data",
         Wave_File({{"fmt ", Wave_Fmt(1, 1, 22050, 16)}, {"LIST", odd}, {"data", pcm}}), true},
        {"data before fmt", Wave_File({{"data", pcm}, {"fmt ", Wave_Fmt(1, 1, 22050, 16)}}), false},
        {"24-bit", Wave_File({{"fmt ", Wave_Fmt(1, 1, 22050, 24)}, {"data", std::vector<uint8_t>(6)}}),
         false},
        {"3 channels", Wave_File({{"fmt ", Wave_Fmt(1, 3, 22050, 16)}, {"data", std::vector<uint8_t>(6)}}),
         false},
        {"float format tag", Wave_File({{"fmt ", Wave_Fmt(3, 1, 22050, 32)}, {"data", pcm}}), false},
        {"short fmt", Wave_File({{"fmt ", std::vector<uint8_t>(14)}, {"data", pcm}}), false},
        {"no data", Wave_File({{"fmt ", Wave_Fmt(1, 1, 22050, 16)}}), false},
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
        {"too short", {'R', 'I'}, false},
    };
    for (const SCase& c : cases) {
        const uint32_t id = Audio_LoadWave(c.file.data(), uint32_t(c.file.size()));
        EXPECT_EQ(id != 0, c.buffer) << c.what;
    }
    // A data chunk that claims more bytes than the file has gives nothing.
    std::vector<uint8_t> cut = Wave_File({{"fmt ", Wave_Fmt(1, 1, 22050, 16)}, {"data", pcm}});
    // The data chunk still claims eight bytes, but only six are left in the file.
    cut.resize(cut.size() - 2);
    EXPECT_EQ(Audio_LoadWave(cut.data(), uint32_t(cut.size())), 0u);
    // The odd LIST chunk's pad byte is skipped: the samples are read from the right place.
    const std::vector<uint8_t> withList =
        Wave_File({{"fmt ", Wave_Fmt(1, 1, 22050, 16)}, {"LIST", odd}, {"data", pcm}});
    const uint32_t id = Audio_LoadWave(withList.data(), uint32_t(withList.size()));
    int32_t size = 0;
    alGetBufferi(id, AL_SIZE, &size);
    EXPECT_EQ(size, 8);
    // The addresses are compared, not the contents: the buffer must point at the last eight bytes
    // of the file itself. The mixer reads the caller's memory here, so the file bytes have to
    // outlive the buffer.
    EXPECT_EQ(static_cast<const uint8_t*>(m_context->bufferTail->data),
              withList.data() + withList.size() - 8);
}

// The three data bytes are one whole 24-bit sample, so it is the format that cannot be read. The
// play call still hands out a voice handle, unlike a sound of an unloaded group, which gives -1.
// Both the voice and the sound then report that they are not playing.
TEST_F(AudioGameTest, UnreadableWaveGivesAVoiceThatNeverPlays)
{
    TestGame game;
    game.Sound(
        {.name = "snd_bad", .data = Wave_File({{"fmt ", Wave_Fmt(1, 1, 22050, 24)}, {"data", {1, 2, 3}}})});
    Load(game);
    const double id = Real("audio_play_sound", {N(0), N(1), N(0)});
    EXPECT_EQ(id, 400001);
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 0);
    EXPECT_EQ(Real("audio_is_playing", {N(0)}), 0);
}

// The image is built, altered and loaded step by step here, because the bytes must change between
// building and loading.
TEST_F(AudioGameTest, BlockRunningPastTheDataFileLeavesItsSoundWithoutData)
{
    TestGame game;
    game.Sound({.name = "snd_ok", .data = ConstantWave(100, 8)});
    game.Sound({.name = "snd_long", .data = ConstantWave(100, 8)});
    game.Options().flags |= kOptionAudio;
    std::vector<uint8_t> bytes = game.Build();
    // The second block's length is made to run past the end of the file.
    size_t chunk = 0;
    // Chunks start after the 8-byte file header. Each has a 4-byte tag, a 4-byte length and its
    // content, so the next one lies 8 + length further on. The loop condition makes sure that a
    // whole chunk header can be read.
    for (size_t i = 8; i + 8 <= bytes.size();) {
        const uint32_t length = GameFile_U32(&bytes[i + 4]);
        if (std::memcmp(&bytes[i], "AUDO", 4) == 0) chunk = i;
        i += 8 + length;
    }
    // No chunk can start at 0, so 0 means that AUDO was not found.
    ASSERT_NE(chunk, 0u);
    // The chunk's content starts at chunk + 8. One word comes before the block offsets, so the
    // first offset is at chunk + 12 and the second at chunk + 16. Offsets count from the start of
    // the file.
    const uint32_t second = GameFile_U32(&bytes[chunk + 8 + 8]);
    // The block begins with its length. This value is still positive as a signed 32-bit number,
    // but adding an offset of 16 or more passes the signed maximum, so the check must hold for
    // sums that large.
    GameFile_PutU32(&bytes[second], 0x7FFFFFF0);
    CCaptureConsole capture(g_DebugConsole);
    GameFile_ClearFailure();
    GameFile_SetImage(ImageBlock(bytes), uint32_t(bytes.size()));
    Code_Load(GameFile_Start(), GameFile_Size());
    // One bad block does not fail the whole load: the first sound keeps its data and the second is
    // left without.
    ASSERT_TRUE(LoadGameData());
    EXPECT_NE(g_Sounds[0]->m_data, nullptr);
    EXPECT_EQ(g_Sounds[1]->m_data, nullptr);
    EXPECT_NE(capture.m_text.find("Audio data 1 does not fit in "), std::string::npos) << capture.m_text;
}

// Sounds 0 and 2 share a name and the lookup gives 2, although only sound 0 has data. Case
// matters, so the upper-case name finds nothing.
TEST_F(AudioGameTest, SoundsAreFoundByNameTheLaterOfTwoWins)
{
    TestGame game;
    game.Sound({.name = "snd_twice", .data = ConstantWave(1, 4)});
    game.Sound({.name = "snd_other"});
    game.Sound({.name = "snd_twice"});
    Load(game);
    EXPECT_EQ(Real("asset_get_index", {Str("snd_twice")}), 2);
    EXPECT_EQ(Real("asset_get_type", {Str("snd_twice")}), kAssetSound);
    EXPECT_EQ(Real("asset_get_index", {Str("SND_TWICE")}), -1);
    EXPECT_EQ(Audio_FindSoundByName("snd_other"), 1);
    EXPECT_STREQ(Audio_GetSoundName(1), "snd_other");
    // Index 3 is one past the last sound and gives a null name.
    EXPECT_EQ(Audio_GetSoundName(3), nullptr);
}

} // namespace
