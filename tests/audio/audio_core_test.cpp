// Voices: ids, allocation and stealing, soft stops, channel counts, the index space, and
// what inactive audio answers.
#include "audio_fixture.h"

namespace {

// Plays one constant sound, a second long unless told otherwise, and compares what the built-ins
// answer with the voice and source tables behind them. A voice's id and its slot in g_Voices are
// separate: slots are used again, ids are not. Stops and fades are begun by a built-in and carried
// on by Frames, so the number of frames between a call and its check matters. Two tests load with
// the audio option off to see what still answers.
TestGame OneSound(std::vector<uint8_t> data = ConstantWave(16384, 44100))
{
    TestGame game;
    game.Sound({.name = "snd_a", .data = std::move(data)});
    return game;
}

TEST_F(AudioGameTest, VoiceIdsCountUpAndAreNeverReused)
{
    Load(OneSound());
    EXPECT_EQ(Real("audio_play_sound", {N(0), N(1), N(0)}), 400001);
    EXPECT_EQ(Real("audio_play_sound", {N(0), N(1), N(0)}), 400002);
    Call("audio_stop_sound", {N(400001)});
    // The stop only begins the release; the slot becomes free during these frames.
    Frames(3);
    EXPECT_FALSE(g_Voices[0]->m_active);
    EXPECT_EQ(Real("audio_play_sound", {N(0), N(1), N(0)}), 400003);
    EXPECT_EQ(g_Voices[0]->m_voiceId, 400003u); // the freed voice was reused
    // The old id must stay silent even though its slot is playing again under a new one.
    EXPECT_EQ(Real("audio_is_playing", {N(400001)}), 0);
    EXPECT_EQ(Real("audio_is_playing", {N(400003)}), 1);
}

TEST_F(AudioGameTest, FullVoiceTableStealsOnlyForAHigherPriority)
{
    Load(OneSound());
    // All 128 loop, so none can end and free a slot during the test. The first five get priority 2
    // and the rest 1.
    for (int i = 0; i < 128; ++i)
        ASSERT_GE(Real("audio_play_sound", {N(0), N(i < 5 ? 2 : 1), N(1)}), 400001);
    // An equal priority is not enough to steal. The refused play also uses up no id: the table
    // holds 400001 to 400128, and the next id is 400129.
    EXPECT_EQ(Real("audio_play_sound", {N(0), N(1), N(1)}), -1);
    // The lowest priority is 1, first held by voice 5.
    const double id = Real("audio_play_sound", {N(0), N(1.5), N(1)});
    EXPECT_EQ(id, 400129);
    EXPECT_EQ(g_Voices[5]->m_voiceId, 400129u);
    // Slot 5 held the sixth id, 400006, and that sound is cut off.
    EXPECT_EQ(Real("audio_is_playing", {N(400006)}), 0);
    EXPECT_EQ(g_Voices.size(), 128u);
}

TEST_F(AudioGameTest, SoftStopSilencesAtOnceAndFreesTheSourceTwoFramesLater)
{
    Load(OneSound());
    const double id = Real("audio_play_sound", {N(0), N(1), N(1)});
    // Given a sound's index instead of a voice id, the stop reaches the voice playing that sound.
    Call("audio_stop_sound", {N(0)});
    CNoise* v = g_Voices[0].get();
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 0);
    EXPECT_EQ(Real("audio_is_playing", {N(0)}), 0);
    EXPECT_EQ(v->m_gain, 0.0f);
    // Stealing takes the lowest priority, so a voice on its way out goes before the others.
    EXPECT_EQ(v->m_priority, -1e9f);
    Frames(1);
    // After one frame the source is still playing, which gives the mixer time to ramp the gain
    // down; the second frame stops it.
    EXPECT_TRUE(v->m_active);
    EXPECT_EQ(SourceState(v), AL_PLAYING);
    Frames(1);
    EXPECT_FALSE(v->m_active);
    EXPECT_EQ(SourceState(v), AL_STOPPED);
}

TEST_F(AudioGameTest, ChannelCountRoundsUpAndRebuildsTheSources)
{
    Load(OneSound());
    Real("audio_play_sound", {N(0), N(1), N(1)});
    struct SCase
    {
        int asked;
        size_t made;
    };
    // Each case starts from the count the one before it left and has to change it, since an
    // unchanged count prints nothing. The table grows to 10, shrinks to 4 and grows again to 8.
    for (const SCase c : {SCase{5, 6}, SCase{7, 10}, SCase{1, 4}, SCase{8, 8}}) {
        CCaptureConsole capture(g_DebugConsole);
        Call("audio_channel_num", {N(c.asked)});
        EXPECT_EQ(g_Sources.size(), c.made) << c.asked;
        EXPECT_EQ(capture.m_text, "Audio setting channel count to " + std::to_string(c.made) + "\n");
    }
    EXPECT_TRUE(g_Voices.empty()); // every sound stopped
    CCaptureConsole capture(g_DebugConsole);
    Call("audio_channel_num", {N(8)});
    EXPECT_EQ(capture.m_text, "");
}

TEST_F(AudioGameTest, IndexRangesNameTheirTables)
{
    Load(OneSound());
    EXPECT_NE(Audio_GetSound(0), nullptr);
    EXPECT_EQ(Audio_GetSound(1), nullptr); // the count itself
    EXPECT_EQ(Audio_GetSound(-1), nullptr);
    EXPECT_EQ(Audio_GetSound(100000), nullptr);
    EXPECT_EQ(Real("audio_exists", {N(0)}), 1);
    EXPECT_EQ(Real("audio_exists", {N(1)}), 0);
    EXPECT_EQ(Real("audio_get_type", {N(0)}), 0);
    EXPECT_EQ(Real("audio_get_type", {N(5)}), -1);
    EXPECT_EQ(Text("audio_get_name", {N(0)}), "snd_a");
    EXPECT_EQ(Text("audio_get_name", {N(7)}), "<undefined>");
    const double id = Real("audio_play_sound", {N(0), N(1), N(1)});
    // Sound indexes and voice ids share one argument: an id from 400001 up leads to the sound that
    // the voice plays.
    EXPECT_EQ(Text("audio_get_name", {N(id)}), "snd_a");
    EXPECT_EQ(Real("audio_exists", {N(id)}), 1);
}

TEST_F(AudioGameTest, GainFadesOverTimeAndUnchangedGainSendsNothing)
{
    Load(OneSound());
    Call("audio_sound_gain", {N(0), N(0.5), N(0)});
    EXPECT_EQ(Real("audio_sound_get_gain", {N(0)}), 0.5);
    Call("audio_sound_gain", {N(0), N(0.0), N(200)});
    Frames(1);
    const double during = Real("audio_sound_get_gain", {N(0)});
    EXPECT_GT(during, 0.0);
    // The upper bound is inclusive because the first frame can come before the clock has moved,
    // leaving the gain at 0.5.
    EXPECT_LE(during, 0.5);
    // Longer than the 200 ms fade, so the next frame finds it over, sets the exact target and
    // clears the end time.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Frames(1);
    EXPECT_EQ(Real("audio_sound_get_gain", {N(0)}), 0.0);
    EXPECT_EQ(g_Sounds[0]->m_fadeEndTime, 0);
    // The pitch is clamped: 1000 becomes 256.
    Call("audio_sound_pitch", {N(0), N(1000)});
    EXPECT_EQ(Real("audio_sound_get_pitch", {N(0)}), 256.0);
}

TEST_F(AudioGameTest, LengthAndTrackPositionOfAWaveSound)
{
    Load(OneSound());
    EXPECT_FLOAT_EQ(float(Real("audio_sound_length", {N(0)})), 1.0f);
    Call("audio_sound_set_track_position", {N(0), N(2.0)}); // beyond the length: ignored
    EXPECT_EQ(Real("audio_sound_get_track_position", {N(0)}), 0.0);
    // A position set on the sound itself is where later plays of it start, as the next play shows.
    Call("audio_sound_set_track_position", {N(0), N(0.5)});
    EXPECT_EQ(Real("audio_sound_get_track_position", {N(0)}), 0.5);
    const double id = Real("audio_play_sound", {N(0), N(1), N(0)});
    EXPECT_NEAR(Real("audio_sound_get_track_position", {N(id)}), 0.5, 0.05);
}

TEST_F(AudioGameTest, InactiveAudioAnswersNeutrallyButKnowsItsSounds)
{
    Load(OneSound(), false);
    EXPECT_NE(alcGetCurrentContext(), nullptr); // only "-noaudio" keeps the device closed
    EXPECT_EQ(Real("audio_system", {}), 0);
    EXPECT_EQ(Real("audio_play_sound", {N(0), N(1), N(0)}), -1);
    // Questions about the game's sounds are still answered from the loaded data; only playing and
    // creating are refused.
    EXPECT_EQ(Real("audio_exists", {N(0)}), 1);
    EXPECT_EQ(Real("audio_get_type", {N(0)}), 0);
    EXPECT_EQ(Real("audio_sound_get_pitch", {N(0)}), 1);
    EXPECT_EQ(Real("audio_emitter_create", {}), -1);
}

TEST_F(AudioGameTest, StartUpPostsTheSystemStatusEvent)
{
    Load(OneSound(), false);
    // Posted by hand because Load does not do it. Exactly one event must be waiting, and it says
    // available even with the audio option off.
    Audio_PostSystemStatusEvent();
    const std::vector<SAsyncSeen> seen = TakeAsyncEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, 75);
    EXPECT_NE(seen[0].text.find("event_type=audio_system_status;"), std::string::npos) << seen[0].text;
    EXPECT_NE(seen[0].text.find("status=available;"), std::string::npos) << seen[0].text;
}

} // namespace
