// Ogg Vorbis: decoding whole on load, streaming on the decoder workers, loops without gaps,
// seeks, streams that cannot be played, and damaged files.
#include "audio/audio_ogg.h"

#include "audio_fixture.h"

#include <cstring>

namespace {

// Gives the size in bytes of a mixer buffer. The engine keeps buffer ids as signed numbers, with
// values of 0 or less for no buffer, while OpenAL takes them unsigned, hence the cast. The size
// starts at 0 because a failed OpenAL query leaves it untouched.
int32_t BufferSize(int32_t buffer)
{
    int32_t size = 0;
    alGetBufferi(uint32_t(buffer), AL_SIZE, &size);
    return size;
}

TEST_F(AudioGameTest, DecodeOnLoadFillsOneBufferWithTheWholeSound)
{
    TestGame game;
    game.Sound({.name = "snd_ogg", .kind = 103, .data = Ogg(2, 44100, 44100)});
    // These 200 equal bytes do not begin with an Ogg page, so opening the stream must fail without
    // stopping the sound before it from loading.
    game.Sound({.name = "snd_broken", .kind = 103, .data = std::vector<uint8_t>(200, 0x5A)});
    // Decoding happens inside Load, so the capture has to be in place first.
    CCaptureConsole capture(g_DebugConsole);
    Load(game);
    EXPECT_NE(capture.m_text.find("Decoding ogg snd_ogg ...\n"), std::string::npos) << capture.m_text;
    ASSERT_GT(g_Sounds[0]->m_mixerBuffer, 0);
    // One second is 44100 frames of two channels with two bytes each, 176400 bytes in all.
    EXPECT_EQ(BufferSize(g_Sounds[0]->m_mixerBuffer), 176400);
    EXPECT_FLOAT_EQ(float(Real("audio_sound_length", {N(0)})), 1.0f);
    EXPECT_NE(capture.m_text.find("opening ogg stream for snd_broken\n"), std::string::npos)
        << capture.m_text;
    EXPECT_LE(g_Sounds[1]->m_mixerBuffer, 0);
    EXPECT_EQ(Real("audio_get_type", {N(0)}), 0);
}

TEST_F(AudioGameTest, CompressedSoundStreamsToItsEndAndFreesItsVoice)
{
    TestGame game;
    // 4410 samples at 22050 Hz last 0.2 s, short enough to hear the stream out to its end.
    game.Sound({.name = "snd_stream", .kind = 102, .data = Ogg(1, 22050, 4410)});
    Load(game);
    EXPECT_FLOAT_EQ(float(Real("audio_sound_length", {N(0)})), 0.2f);
    const double id = Real("audio_play_sound", {N(0), N(1), N(0)});
    // The voice counts as playing as soon as the call returns, before the decoder has started the
    // mixer source. That is why the source state below is waited for and not checked at once.
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 1);
    CNoise* v = g_Voices[0].get();
    EXPECT_TRUE(v->m_playedByStreamPlayer);
    EXPECT_TRUE(WaitFor([&] { return SourceState(v) == AL_PLAYING; }));
    // Nobody stops this voice: it must become inactive by itself once the stream has run out.
    EXPECT_TRUE(WaitFor([&] { return !v->m_active; }));
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 0);
}

// An entry whose audio block is missing: playing it gives a voice and no sound.
TEST_F(AudioGameTest, CompressedSoundsWithoutDataPlayNothing)
{
    TestGame game;
    game.Sound({.name = "snd_empty_stream", .kind = 102});
    game.Sound({.name = "snd_empty_decoded", .kind = 103});
    Load(game);
    // Sound 0 would be streamed and sound 1 decoded on load. Both must give a real handle, and the
    // wait allows for a stream that finds out only later that it has nothing to play.
    for (double sound : {0.0, 1.0}) {
        const double id = Real("audio_play_sound", {N(sound), N(1), N(0)});
        EXPECT_GT(id, 400000) << sound;
        EXPECT_TRUE(WaitFor([&] { return Real("audio_is_playing", {N(id)}) == 0; })) << sound;
    }
}

TEST_F(AudioGameTest, LoopingStreamHasNoGapAtItsLoop)
{
    const std::string file = Game("out.raw");
    // SDL's disk driver writes the mixed sound to a file instead of a device. The variables must
    // be set before the audio device is opened, so they come ahead of Load.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    TestGame game;
    game.Sound({.name = "snd_loop", .kind = 102, .data = Ogg(2, 48000, 9600)}); // 0.2 s
    Load(game);
    Frames(1);
    Real("audio_play_sound", {N(0), N(1), N(1)});
    Frames(70, 10);
    std::vector<uint8_t> bytes = ReadBytes(file);
    // The output is read as 4-byte float samples, with left and right in turn.
    std::vector<float> mixed(bytes.size() / 4);
    std::memcpy(mixed.data(), bytes.data(), mixed.size() * 4);
    size_t first = 0;
    // The output starts with silence from before the play call, which must not count as a gap.
    while (first < mixed.size() && mixed[first] == 0.0f)
        ++first;
    // 48000 floats are 24000 stereo frames, or 0.5 s at 48000 Hz. A sound of 0.2 s wraps at 0.2 s
    // and 0.4 s within that stretch.
    ASSERT_LT(first + 48000, mixed.size()); // more than half a second heard: past two loops
    size_t run = 0, longest = 0;
    for (size_t i = first; i + 2 < first + 48000; i += 2) {
        // A frame counts as silent only if both channels are exactly zero, and any other frame
        // starts the count again.
        run = mixed[i] == 0.0f && mixed[i + 1] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // A few zero frames in a row are tolerated, but eight, about 0.17 ms, already count as a gap.
    EXPECT_LT(longest, 8u);
}

// Seeking in a paused stream must move its position without starting the source again.
TEST_F(AudioGameTest, SeekWhilePausedStaysPaused)
{
    TestGame game;
    game.Sound({.name = "snd_stream", .kind = 102, .data = Ogg(2, 44100, 44100)});
    Load(game);
    const double id = Real("audio_play_sound", {N(0), N(1), N(0)});
    CNoise* v = g_Voices[0].get();
    // The pause has to meet a source that is really playing, so the test first waits for the
    // decoder to start it.
    ASSERT_TRUE(WaitFor([&] { return SourceState(v) == AL_PLAYING; }));
    Call("audio_pause_sound", {N(id)});
    EXPECT_EQ(SourceState(v), AL_PAUSED);
    EXPECT_EQ(Real("audio_is_paused", {N(id)}), 1);
    Call("audio_sound_set_track_position", {N(id), N(0.5)});
    // Time passes here so that a source wrongly restarted by the seek would show up, both in its
    // state and in a position that has moved on.
    Frames(5, 20);
    EXPECT_EQ(SourceState(v), AL_PAUSED);
    EXPECT_EQ(Real("audio_is_paused", {N(id)}), 1);
    // The tolerance of 0.01 s is 441 frames at 44100 Hz, far less than the 0.5 s moved by the
    // seek.
    EXPECT_NEAR(Real("audio_sound_get_track_position", {N(id)}), 0.5, 0.01);
    Call("audio_resume_sound", {N(id)});
    // Resuming acts on the source directly, so no wait is needed.
    EXPECT_EQ(SourceState(v), AL_PLAYING);
}

// The two sounds are refused at different times: the one decoded on load during Load, the streamed
// one only after it is played. The capture covers both.
TEST_F(AudioGameTest, StreamOfMoreThanTwoChannelsIsRefused)
{
    TestGame game;
    game.Sound({.name = "snd_six", .kind = 102, .data = Ogg(6, 44100, 4410)});
    game.Sound({.name = "snd_six_whole", .kind = 103, .data = Ogg(6, 44100, 4410)});
    CCaptureConsole capture(g_DebugConsole);
    Load(game);
    EXPECT_LE(g_Sounds[1]->m_mixerBuffer, 0);
    Real("audio_play_sound", {N(0), N(1), N(0)});
    CNoise* v = g_Voices[0].get();
    // The streamed voice is given up after the play call has returned, so the test waits for it to
    // end before it looks at the messages.
    EXPECT_TRUE(WaitFor([&] { return !v->m_active; }));
    EXPECT_NE(capture.m_text.find("Ogg stream of 6 channels is not supported\n"), std::string::npos)
        << capture.m_text;
    EXPECT_NE(capture.m_text.find("ThreadIndex:(0): "), std::string::npos) << capture.m_text;
}

// Six voices (audio_channel_num(5)) are not a multiple of the four workers: the last
// voice slots still have decoder channels.
TEST_F(AudioGameTest, StreamsPlayOnEveryVoiceSlotOfAnOddChannelCount)
{
    TestGame game;
    game.Sound({.name = "snd_wave", .data = ConstantWave(100, 4410)});
    game.Sound({.name = "snd_stream", .kind = 102, .data = Ogg(1, 22050, 22050)});
    Load(game);
    Call("audio_channel_num", {N(5)});
    // The engine makes one source more than the number asked for: 5 gives 6. Six slots over four
    // workers come to one each when rounded down, which would cover only slots 0 to 3.
    ASSERT_EQ(g_Sources.size(), 6u);
    // Four looping waves hold slots 0 to 3 and never end, which pushes the two streams into slots
    // 4 and 5.
    for (int i = 0; i < 4; ++i)
        Real("audio_play_sound", {N(0), N(1), N(1)});
    const double a = Real("audio_play_sound", {N(1), N(1), N(0)});
    const double b = Real("audio_play_sound", {N(1), N(1), N(0)});
    ASSERT_EQ(g_Voices.size(), 6u);
    EXPECT_TRUE(WaitFor([] { return SourceState(g_Voices[4].get()) == AL_PLAYING; }));
    EXPECT_TRUE(WaitFor([] { return SourceState(g_Voices[5].get()) == AL_PLAYING; }));
    EXPECT_EQ(Real("audio_is_playing", {N(a)}), 1);
    EXPECT_EQ(Real("audio_is_playing", {N(b)}), 1);
}

// Kind 100 has no audio block of its own: both its length and its sound come from the named file
// in the game folder.
TEST_F(AudioGameTest, StreamedSoundPlaysItsFileFromTheGameFolder)
{
    TestGame game;
    game.Sound({.name = "snd_disk", .kind = 100, .fileName = "music.ogg"});
    game.Sound({.name = "snd_gone", .kind = 100, .fileName = "missing.ogg"});
    const std::vector<uint8_t> ogg = Ogg(2, 44100, 8820);
    Write(Game("music.ogg"), std::string(ogg.begin(), ogg.end()));
    Load(game);
    EXPECT_EQ(Real("audio_get_type", {N(0)}), 1);
    // 8820 frames at 44100 Hz are 0.2 s, known before the sound is played.
    EXPECT_FLOAT_EQ(float(Real("audio_sound_length", {N(0)})), 0.2f);
    const double id = Real("audio_play_sound", {N(0), N(1), N(0)});
    CNoise* v = g_Voices[0].get();
    EXPECT_TRUE(WaitFor([&] { return SourceState(v) == AL_PLAYING; }));
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 1);
    CCaptureConsole capture(g_DebugConsole);
    const double gone = Real("audio_play_sound", {N(1), N(1), N(0)});
    // A missing file is noticed during the play call itself, so the voice is already not playing
    // here. The message names the sound, not the file.
    EXPECT_EQ(Real("audio_is_playing", {N(gone)}), 0);
    EXPECT_NE(capture.m_text.find("COggAudio::PlaySound- could not find audio file for sound snd_gone\n"),
              std::string::npos)
        << capture.m_text;
}

// Damaged files end their stream early; nothing is read outside the file or the bytes.
// Eight seconds of tone make several Ogg pages; each play starts shortly before the
// damage, so the test waits for less than a second of sound.
TEST_F(AudioGameTest, TruncatedOrCorruptStreamsEndWithoutHarm)
{
    const std::vector<uint8_t> whole = Ogg(2, 44100, 8 * 44100);
    // The first 60 percent of the bytes hold roughly 4.8 of the 8 seconds, so the length checked
    // below must stay under 6.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() * 6 / 10));
    std::vector<uint8_t> scrambled = whole;
    // The damage is 400 bytes long and starts at 80 percent of the file, near 6.4 s. The plays
    // that begin at 6.2 s run into it quickly.
    for (size_t i = scrambled.size() * 8 / 10; i < scrambled.size() * 8 / 10 + 400; ++i)
        scrambled[i] = uint8_t(i * 37);
    const std::vector<uint8_t> headerOnly(whole.begin(), whole.begin() + 200);
    TestGame game;
    // The same damaged bytes are used as a block in memory and as a file on disk, because a stream
    // can read from either.
    game.Sound({.name = "snd_cut", .kind = 102, .data = cut});
    game.Sound({.name = "snd_scrambled", .kind = 102, .data = scrambled});
    Write(Game("cut.ogg"), std::string(cut.begin(), cut.end()));
    Write(Game("scrambled.ogg"), std::string(scrambled.begin(), scrambled.end()));
    Write(Game("header.ogg"), std::string(headerOnly.begin(), headerOnly.end()));
    Load(game);
    const double cutStream = Real("audio_create_stream", {Str("cut.ogg")});
    // A cut file is as long as its last whole page.
    const double cutLength = Real("audio_sound_length", {N(cutStream)});
    // The reader in memory and the one on disk must agree on the length of the same cut data.
    EXPECT_FLOAT_EQ(float(cutLength), float(Real("audio_sound_length", {N(0)})));
    EXPECT_LT(cutLength, 6.0);
    struct SCase
    {
        double sound, from; // seconds
    };
    const SCase cases[] = {
        {0, cutLength - 0.3},
        {1, 6.2},
        {cutStream, cutLength - 0.3},
        {Real("audio_create_stream", {Str("scrambled.ogg")}), 6.2},
        {Real("audio_create_stream", {Str("header.ogg")}), 0},
    };
    for (const SCase& c : cases) {
        // The last argument is the starting position in seconds.
        const double id = Real("audio_play_sound", {N(c.sound), N(1), N(0), N(1), N(c.from)});
        // Damage does not refuse the play call: even the file of 200 bytes gives a voice handle,
        // which then has to end by itself.
        ASSERT_GT(id, 400000) << c.sound;
        EXPECT_TRUE(WaitFor([&] { return Real("audio_is_playing", {N(id)}) == 0; })) << c.sound;
    }
}

} // namespace
