// Emitters: the slot table, resets, gains and pitches, and voices that follow their emitter.
#include "audio/audio_emitter.h"

#include "audio_fixture.h"

namespace {

// Creates emitters through the built-ins, plays a looping tenth of a second on them and looks at
// the mixer's own source and context. Gain, pitch, falloff and listener mask arrive there within
// the call, while positions and orientation wait for the next frame. The tests therefore check
// some values before Frames and others after it.
TestGame Looping()
{
    TestGame game;
    game.Sound({.name = "snd_loop", .data = ConstantWave(16384, 4410)});
    return game;
}

TEST_F(AudioGameTest, EmitterSlotsAreReusedAndTheTableGrowsByEight)
{
    Load(Looping());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Real("audio_emitter_create", {}), i);
    int32_t highest = 0, size = 0;
    // Returns the number of live emitters; the highest index in use and the table's size come back
    // through the pointers.
    EXPECT_EQ(Audio_CountEmitters(&highest, &size), 8);
    EXPECT_EQ(size, 8);
    // The ninth emitter finds all eight slots taken, so the table grows from 8 to 16.
    EXPECT_EQ(Real("audio_emitter_create", {}), 8);
    Audio_CountEmitters(&highest, &size);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(highest, 8);

    // Moves the slot's values away from their defaults, so that the checks after it is used again
    // prove a reset.
    Call("audio_emitter_position", {N(0), N(5), N(6), N(7)});
    Call("audio_emitter_gain", {N(0), N(0.5)});
    Call("audio_emitter_free", {N(0)});
    EXPECT_EQ(Real("audio_emitter_exists", {N(0)}), 0);
    EXPECT_EQ(Real("audio_emitter_create", {}), 0);
    EXPECT_EQ(Real("audio_emitter_get_x", {N(0)}), 0);
    EXPECT_EQ(Real("audio_emitter_get_gain", {N(0)}), 1);
    // A missing emitter answers gain 0 but pitch 1, so the two fallbacks differ.
    EXPECT_EQ(Real("audio_emitter_get_gain", {N(99)}), 0);
    EXPECT_EQ(Real("audio_emitter_get_pitch", {N(99)}), 1);
}

TEST_F(AudioGameTest, EmitterGainAndPitchReachItsVoicesAtOnceAndPositionsEachFrame)
{
    Load(Looping());
    const double e = Real("audio_emitter_create", {});
    const double id = Real("audio_play_sound_on", {N(e), N(0), N(1), N(1)});
    CNoise* v = Audio_FindVoice(int32_t(id));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_emitter, Audio_GetEmitter(int32_t(e)));
    const ALsource* src = nullptr;
    // The mixer keeps playing sources in a linked list; the voice's own is found by its source id,
    // to read fields directly.
    for (ALsource* s = alcGetCurrentContext()->activeHead; s != nullptr; s = s->next)
        if (s->id == Audio_VoiceSource(v)) src = s;
    ASSERT_NE(src, nullptr);

    Call("audio_emitter_gain", {N(e), N(-1)});
    EXPECT_EQ(Real("audio_emitter_get_gain", {N(e)}), 0);
    // The target changes at once, before any frame; a negative gain was clamped to 0.
    EXPECT_EQ(src->targetGain, 0.0f);
    Call("audio_emitter_pitch", {N(e), N(-2)});
    EXPECT_EQ(Real("audio_emitter_get_pitch", {N(e)}), 1);
    Call("audio_emitter_pitch", {N(e), N(2)});
    EXPECT_EQ(src->pitch, 2.0f);

    Call("audio_emitter_position", {N(e), N(10), N(20), N(30)});
    // Still the old position: the emitter has moved, but the source is told only by the next
    // frame.
    EXPECT_EQ(src->position[0], 0.0f);
    Frames(1);
    EXPECT_EQ(src->position[0], 10.0f);
    EXPECT_EQ(src->position[2], 30.0f);

    Call("audio_emitter_falloff", {N(e), N(5), N(50), N(2)});
    EXPECT_EQ(src->referenceDistance, 5.0f);
    EXPECT_EQ(src->maxDistance, 50.0f);
    Call("audio_emitter_set_listener_mask", {N(e), N(4)});
    EXPECT_EQ(src->listenerMask, 4u);
    EXPECT_EQ(Real("audio_sound_get_listener_mask", {N(id)}), 4);

    // Freeing an emitter also stops the voices on it. They answer as stopped at once, and their
    // slots come free over the next frames.
    Call("audio_emitter_free", {N(e)});
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 0);
    Frames(3);
    EXPECT_FALSE(v->m_active);
}

TEST_F(AudioGameTest, PlayOnAMissingOrFreedEmitterIsRefused)
{
    Load(Looping());
    CCaptureConsole capture(g_DebugConsole);
    // No emitter has been created yet, so index 3 has no entry. A slot that was freed gets a
    // different message, checked below.
    EXPECT_EQ(Real("audio_play_sound_on", {N(3), N(0), N(0), N(1)}), -1);
    EXPECT_EQ(capture.m_text, "Error: No emitter found for index 3\n");
    const double e = Real("audio_emitter_create", {});
    Call("audio_emitter_free", {N(e)});
    EXPECT_EQ(Real("audio_play_sound_on", {N(e), N(0), N(0), N(1)}), -1);
    EXPECT_NE(capture.m_text.find("Error: Emitter 0 is inactive\n"), std::string::npos);
    EXPECT_EQ(Real("audio_play_sound", {N(9), N(0), N(0)}), -1);
    EXPECT_NE(capture.m_text.find("Error: No sound found for asset index 9\n"), std::string::npos);
}

TEST_F(AudioGameTest, ListenerIsSentToTheMixerEachFrame)
{
    Load(Looping());
    Call("audio_listener_position", {N(1), N(2), N(3)});
    // The first argument is the listener, the next three are the direction it faces and the last
    // three its up direction.
    Call("audio_listener_set_orientation", {N(0), N(1), N(0), N(0), N(0), N(0), N(1)});
    const ALCcontext* c = alcGetCurrentContext();
    EXPECT_EQ(c->listenerPosition[0], 0.0f);
    Frames(1);
    EXPECT_EQ(c->listenerPosition[0], 1.0f);
    EXPECT_EQ(c->listenerPosition[2], 3.0f);
    EXPECT_EQ(c->listenerAt[0], 1.0f);
    EXPECT_EQ(c->listenerUp[2], 1.0f);
    Call("audio_set_listener_mask", {N(3)});
    EXPECT_EQ(Real("audio_get_listener_mask", {}), 3);
    // A new emitter starts with the listener mask set just before, not with the default of 1.
    EXPECT_EQ(Real("audio_emitter_get_listener_mask", {N(Real("audio_emitter_create", {}))}), 3);
}

} // namespace
