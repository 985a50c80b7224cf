// The "Sound.." built-ins, and games that play through a real SDL device: the disk driver
// writes what the mixer sends it, a driver that does not exist sends the game to the
// silent device, and "-noaudio" opens nothing.
#include "audio_fixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

namespace {

// Each test builds a small game in memory, loads it through the fixture and calls built-ins by
// name, then checks the answers, the console text, the mixer's state or the raw samples the disk
// driver wrote. Load starts audio, so a test that wants another driver or command-line flag sets
// it before Load. After that, game time moves on only through Frames, while the device mixes at
// its own pace; tests that depend on the device therefore poll with a limit. The fixture's
// teardown puts the dummy driver and the default command line back.
TestGame OneSecond()
{
    TestGame game;
    game.Sound({.name = "snd_a", .data = ConstantWave(16384, 44100)});
    return game;
}

// Reads raw bytes as 32-bit samples, starting at byte `from`. The division drops an incomplete
// last sample, so 10 bytes give 2 floats; the file may be read while the device is still writing
// it.
std::vector<float> Floats(const std::vector<uint8_t>& bytes, size_t from = 0)
{
    std::vector<float> out((bytes.size() - std::min(from, bytes.size())) / 4);
    std::memcpy(out.data(), bytes.data() + from, out.size() * 4);
    return out;
}

TEST_F(AudioGameTest, PlayBuiltinsCountTheirArguments)
{
    Load(OneSecond());
    EXPECT_NE(
        ErrorOf("audio_play_sound", {N(0), N(1)}).find("audio_play_sound requires at least 3 arguments"),
        std::string::npos);
    EXPECT_NE(
        ErrorOf("audio_play_sound_on", {N(0), N(0), N(0)}).find("audio_play_sound_on requires at least 4"),
        std::string::npos);
    EXPECT_NE(ErrorOf("audio_play_sound_at", {N(0)}).find("audio_play_sound_at requires at least 9"),
              std::string::npos);

    const double half = Real("audio_play_sound", {N(0), N(1), N(0), N(0.5)});
    EXPECT_EQ(Real("audio_sound_get_gain", {N(half)}), 0.5);
    // An undefined gain counts as left out and becomes 1.0, while the offset after it still
    // applies. The tolerance of 0.05 seconds covers what is mixed between the play and the query.
    const double late = Real("audio_play_sound", {N(0), N(1), N(0), RValue_MakeUndefined(), N(0.5)});
    EXPECT_EQ(Real("audio_sound_get_gain", {N(late)}), 1.0);
    EXPECT_NEAR(Real("audio_sound_get_track_position", {N(late)}), 0.5, 0.05);
    // Eight arguments: more optional ones than there are, so all defaults.
    const double eight = Real("audio_play_sound", {N(0), N(1), N(0), N(0.25), N(0.5), N(2), N(2), N(9)});
    EXPECT_EQ(Real("audio_sound_get_gain", {N(eight)}), 1.0);
    EXPECT_EQ(Real("audio_sound_get_pitch", {N(eight)}), 1.0);
    EXPECT_EQ(Real("audio_sound_get_listener_mask", {N(eight)}), 1);
    // Seven arguments are the full list, so the last one, the listener mask, is taken here.
    const double masked = Real("audio_play_sound", {N(0), N(1), N(0), N(1), N(0), N(1), N(6)});
    EXPECT_EQ(Real("audio_sound_get_listener_mask", {N(masked)}), 6);
}

TEST_F(AudioGameTest, FalloffModelOutsideTheTableIsReportedTwice)
{
    Load(OneSecond());
    CCaptureConsole capture(g_DebugConsole);
    // The unknown number is reported here and again by the next positioned play, which shows that
    // the call does not fall back to a known model.
    Call("audio_falloff_set_model", {N(9)});
    EXPECT_EQ(capture.m_text, "Attempting to set audio falloff to unknown model\n");
    Real("audio_play_sound_at", {N(0), N(0), N(0), N(0), N(100), N(1000), N(1), N(0), N(1)});
    EXPECT_NE(capture.m_text.find("Audio falloff is an unknown model\n"), std::string::npos)
        << capture.m_text;
    Call("audio_falloff_set_model", {N(3)});
    Real("audio_play_sound_at", {N(0), N(0), N(0), N(0), N(100), N(1000), N(1), N(0), N(1)});
    int32_t model = 0;
    // The first positioned sound lasts a second and still holds voice 0, so the second play is in
    // voice 1.
    alGetSourcei(Audio_VoiceSource(g_Voices[1].get()), AL_DISTANCE_MODEL, &model);
    EXPECT_EQ(model, AL_LINEAR_DISTANCE);
}

TEST_F(AudioGameTest, ListenerQueriesAnswerForListenerZeroOnly)
{
    Load(OneSecond());
    const int32_t info = int32_t(Real("audio_get_listener_info", {N(0)}));
    ASSERT_GE(info, 0);
    CDS_Map* map = DsMap_Get(info);
    ASSERT_NE(map, nullptr);
    std::string text;
    // Flattens the map to "key=value;" text so that the checks below do not depend on the order of
    // the keys.
    for (CDS_Map::SNode* n = map->FirstNode(); n != nullptr; n = map->NextNode(n))
        text += std::string(n->pair.key.str->Text()) + "=" +
                (RValue_Kind(n->pair.value) == VALUE_STRING ? n->pair.value.str->Text()
                                                            : std::to_string(int(n->pair.value.real))) +
                ";";
    EXPECT_NE(text.find("name=default;"), std::string::npos) << text;
    EXPECT_NE(text.find("mask=1;"), std::string::npos) << text;
    EXPECT_NE(text.find("index=0;"), std::string::npos) << text;
    EXPECT_EQ(Real("audio_get_listener_info", {}), -1); // registered without its argument
    EXPECT_EQ(Real("audio_get_listener_info", {N(1)}), -1);
    EXPECT_EQ(Real("audio_get_listener_count", {}), 1);
    // A gain for listener 1 is dropped: listener 0 keeps 1.0, and asking for listener 1 gives 0.
    Call("audio_set_master_gain", {N(1), N(0.5)});
    EXPECT_EQ(Real("audio_get_master_gain", {N(0)}), 1.0);
    EXPECT_EQ(Real("audio_get_master_gain", {N(1)}), 0.0);
    EXPECT_EQ(Real("audio_listener_get_data", {N(1)}), -1);
    // A negative gain is clamped to 0 and reaches the mixer's context within the call, as no frame
    // runs before the check.
    Call("audio_master_gain", {N(-2)});
    EXPECT_EQ(Real("audio_get_master_gain", {N(0)}), 0.0);
    EXPECT_EQ(alcGetCurrentContext()->listenerGain, 0.0f);
    EXPECT_GE(Real("audio_listener_get_data", {N(0)}), 0);
}

TEST_F(AudioGameTest, DeprecatedMusicBuiltinsOnlySaySo)
{
    Load(OneSecond());
    CCaptureConsole capture(g_DebugConsole);
    EXPECT_EQ(Real("audio_music_is_playing", {}), 0);
    Call("audio_play_music", {N(0), N(1)});
    EXPECT_EQ(capture.m_text,
              "audio_music_is_playing :: deprecated function\naudio_play_music :: deprecated function\n");
}

TEST_F(AudioGameTest, DiskDriverReceivesTheMixAndASoftStopRampsToSilence)
{
    const std::string file = Game("out.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    Load(OneSecond());
    ALCdevice_struct* device = alcGetContextsDevice(alcGetCurrentContext());
    // The samples are read back as interleaved stereo floats below, so any other format would make
    // every later check meaningless.
    ASSERT_EQ(device->m_outputFormat, AL_FORMAT_STEREO_FLOAT32);
    Frames(1);
    // Looping, so the sound still plays at the stop however slowly this test runs.
    const double id = Real("audio_play_sound", {N(0), N(1), N(1)});
    ASSERT_EQ(id, 400001);
    Frames(10, 20);
    // Marks where the stop falls in the file: what lies before it was mixed at full level, and the
    // ramp comes after it.
    const size_t atStop = ReadBytes(file).size();
    Call("audio_stop_sound", {N(id)});
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 0);
    // The source is freed two frames after the stop: let the device mix the ramp first, however
    // busy the machine is.
    const size_t blockBytes = size_t(device->m_updateSize) * 2 * sizeof(float);
    for (int i = 0; i < 300 && ReadBytes(file).size() < atStop + 2 * blockBytes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Frames(15, 20);

    const std::vector<float> mixed = Floats(ReadBytes(file));
    // Makes sure enough was written after the stop for the silence check to have something to look
    // at.
    ASSERT_GT(mixed.size(), atStop / 4 + 8192);
    size_t heard = 0;
    for (size_t i = 0; i < atStop / 4; i += 2) {
        // Zeros before the stop are blocks mixed before the sound began, so they are passed over.
        if (mixed[i] == 0.0f) continue;
        // 16384 is half of 16-bit full scale, and 0.5 times the square root of one half is
        // 0.35355338. The mono sound reaches both channels at that level.
        EXPECT_NEAR(mixed[i], 0.35355338f, 1e-6f) << i;
        EXPECT_EQ(mixed[i + 1], mixed[i]) << i;
        ++heard;
    }
    // Without this count the loop above would also pass on a file of pure silence.
    EXPECT_GT(heard, 1000u);
    // Within a block or two of the stop everything is silence, reached by a ramp.
    const size_t block = size_t(device->m_updateSize) * 2;
    bool ramp = false;
    for (size_t i = atStop / 4; i < mixed.size(); ++i) {
        // Counted in floats, not bytes. Three blocks leave room for a stop that lands in the
        // middle of a block.
        if (i >= atStop / 4 + 3 * block) {
            EXPECT_EQ(mixed[i], 0.0f) << i;
        }
        // One value strictly between silence and 0.35 is enough: a hard cut from 0.3535 to 0 would
        // leave none.
        ramp = ramp || (mixed[i] > 0.0f && mixed[i] < 0.35f);
    }
    EXPECT_TRUE(ramp);
}

TEST_F(AudioGameTest, UnknownDriverFallsBackToTheSilentDevice)
{
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    // The fallback message goes to the output console, not to the debug console that the other
    // tests capture.
    CCaptureConsole output(g_OutputConsole);
    TestGame game;
    game.Sound({.name = "snd_half", .data = ConstantWave(100, 22050)});
    Load(game);
    // The loader's own lines (collision-event timing) share the console.
    EXPECT_THAT(output.m_text,
                ::testing::HasSubstr(
                    "Could not initialize audio output device.  Falling back to use dummy output.\n"));
    ALCdevice_struct* device = alcGetContextsDevice(alcGetCurrentContext());
    // The silent device has fixed values: 1600 frames at 48000 Hz make a block of a thirtieth of a
    // second.
    EXPECT_EQ(device->m_outputFormat, AL_FORMAT_STEREO16);
    EXPECT_EQ(device->m_frequency, 48000u);
    EXPECT_EQ(device->m_updateSize, 1600u);
    Frames(1);
    // Not looping: the sound plays through to its end on the silent device.
    const double id = Real("audio_play_sound", {N(0), N(1), N(0)});
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 1);
    Frames(5, 20);
    // The 100 samples last under 5 ms, but the voice is released only as blocks are mixed and
    // frames run, so this polls for up to 100 more frames.
    for (int i = 0; i < 100 && Real("audio_is_playing", {N(id)}) == 1; ++i)
        Frames(1, 20);
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 0);
}

TEST_F(AudioGameTest, NoAudioOpensNothingAndAnswersOnlyTheFourBuiltins)
{
    // SetUp resets the command line and Load opens the device, so the flag has to be set between
    // the two.
    g_CommandLine.noAudio = true;
    CCaptureConsole output(g_OutputConsole);
    Load(OneSecond());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_THAT(output.m_text, ::testing::Not(::testing::HasSubstr("audio")));
    RValue available = Call("audio_system_is_available", {});
    EXPECT_EQ(RValue_Kind(available), VALUE_BOOL);
    EXPECT_EQ(available.real, 1.0);
    EXPECT_EQ(Real("audio_sound_is_playable", {N(0)}), 0);
    // The answer is undefined here, not the -1 given when the device is open but the game's audio
    // option is off. Call is used because Real would turn undefined into -999999.
    RValue played = Call("audio_play_sound", {N(0), N(1), N(0)});
    EXPECT_EQ(RValue_Kind(played), VALUE_UNDEFINED);
    RValue none = Call("audio_system", {});
    EXPECT_EQ(RValue_Kind(none), VALUE_UNDEFINED);
    EXPECT_EQ(Text("MCI_command", {Str("status MediaFile1 mode")}), "");
    EXPECT_EQ(Real("audio_stop_recording", {N(0)}), -1);
}

// Commands about a file that is not there open nothing and say nothing.
TEST_F(AudioGameTest, MciCommandsAreAnsweredWithNothing)
{
    Load(OneSecond());
    // Capturing starts after Load, so lines printed while loading cannot upset the exact
    // comparison at the end.
    CCaptureConsole capture(g_DebugConsole);
    EXPECT_EQ(Text("MCI_command", {Str("open \"music.mp3\" type mpegvideo alias MediaFile1")}), "");
    EXPECT_EQ(Text("MCI_command", {Str("play MediaFile1 repeat")}), "");
    EXPECT_EQ(capture.m_text, "");
}

} // namespace
