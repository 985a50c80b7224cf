// Audio groups: group 0, loading a group file on the loader thread, the async event, the
// sounds of unloaded groups, and missing or broken group files.
#include "audio/audio_group.h"

#include "audio_fixture.h"

#include <filesystem>

namespace {

// Builds a game with three groups: 0 by default, 1 for music and 2 for voices. Each holds one
// sound, added in group order, so a sound's index equals its group number. That makes N(1)
// snd_music in a play call and the music group in a group call.
TestGame TwoGroups()
{
    TestGame game;
    game.AudioGroup("audiogroup_default").AudioGroup("music").AudioGroup("voices");
    game.Sound({.name = "snd_main", .data = ConstantWave(16384, 4410)});
    game.Sound({.name = "snd_music", .group = 1, .data = ConstantWave(8192, 4410)});
    game.Sound({.name = "snd_voice", .group = 2, .data = ConstantWave(4096, 4410)});
    return game;
}

// Frames until group `n` reports loaded (the loader thread needs a moment).
void WaitLoaded(int32_t n)
{
    // The wait gives up quietly after 500 rounds of at least 2 ms, about a second, so a caller
    // must check the state itself. The loop ends at once if the group is already loaded.
    for (int i = 0; i < 500 && !AudioGroup_IsLoaded(n); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Audio_Tick();
    }
}

TEST_F(AudioGameTest, GroupZeroIsAlwaysLoaded)
{
    Load(TwoGroups());
    // A load request returns 1 only when it starts a load. Group 0 needs none, so the answer is 0
    // although the group is usable.
    EXPECT_EQ(Real("audio_group_load", {N(0)}), 0);
    EXPECT_EQ(Real("audio_group_is_loaded", {N(0)}), 1);
    EXPECT_EQ(Real("audio_group_load_progress", {N(0)}), 100);
    EXPECT_EQ(Text("audio_group_name", {N(1)}), "music");
    EXPECT_EQ(Text("audio_group_name", {N(9)}), "<undefined>");
    EXPECT_EQ(Real("audio_group_is_loaded", {N(1)}), 0);
    EXPECT_EQ(Real("audio_group_load_progress", {N(1)}), 0);
    // Voice handles lie above 400000, so this comparison tells a started voice from the -1 of a
    // refused play.
    EXPECT_GT(Real("audio_play_sound", {N(0), N(1), N(0)}), 400000);
}

TEST_F(AudioGameTest, LoadingAGroupLogsItsStatesAndPostsOneEvent)
{
    Load(TwoGroups());
    // The capture starts after Load, so that the exact comparison below sees only the lines of the
    // group load.
    CCaptureConsole capture(g_DebugConsole);
    EXPECT_EQ(Real("audio_group_load", {N(1)}), 1);
    EXPECT_EQ(Real("audio_group_load", {N(1)}), 0); // already loading
    EXPECT_TRUE(TakeAsyncEvents().empty());
    WaitLoaded(1);
    ASSERT_EQ(Real("audio_group_is_loaded", {N(1)}), 1);
    EXPECT_EQ(Real("audio_group_load_progress", {N(1)}), 100);
    EXPECT_EQ(capture.m_text, "Audio group 1 -> Loading...\nAudio group 1 -> Loaded\n");
    // The event is collected after a few more frames. Exactly one may arrive, which also shows
    // that the refused second request posted none of its own.
    Frames(3);
    const std::vector<SAsyncSeen> seen = TakeAsyncEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, 72);
    EXPECT_NE(seen[0].text.find("type=audiogroup_load;"), std::string::npos) << seen[0].text;
    EXPECT_NE(seen[0].text.find("group_id=1;"), std::string::npos) << seen[0].text;
    EXPECT_EQ(Real("audio_group_load", {N(1)}), 0); // loaded
    const double id = Real("audio_play_sound", {N(1), N(1), N(0)});
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 1);
}

TEST_F(AudioGameTest, SoundOfAnUnloadedGroupDoesNotPlay)
{
    Load(TwoGroups());
    CCaptureConsole capture(g_DebugConsole);
    // A sound whose group is not loaded gets -1 and no voice. The number in brackets in the
    // message is the group, which here happens to equal the sound's index.
    EXPECT_EQ(Real("audio_play_sound", {N(2), N(1), N(0)}), -1);
    EXPECT_EQ(capture.m_text, "Error: Audio group for snd_voice (2) is not loaded\n");
}

TEST_F(AudioGameTest, UnloadWaitsForTheGroupsVoicesToFallSilent)
{
    Load(TwoGroups());
    Call("audio_group_load", {N(1)});
    WaitLoaded(1);
    // The sound is looped, so it cannot end by itself, and the silence checked below must come
    // from the unload.
    const double id = Real("audio_play_sound", {N(1), N(1), N(1)});
    EXPECT_EQ(Real("audio_group_unload", {N(1)}), 1);
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 0);
    EXPECT_EQ(Real("audio_group_is_loaded", {N(1)}), 0);
    // Unloading has two stages. The voice and the group report stopped at once, but a new load is
    // refused until the old data has been let go.
    EXPECT_EQ(Real("audio_group_load", {N(1)}), 0); // still unloading
    // These frames let the unload finish. Only then are the mixer buffer and the data pointer
    // reset, and only then may the group be requested again.
    Frames(4);
    EXPECT_EQ(g_Sounds[1]->m_mixerBuffer, -1);
    EXPECT_EQ(g_Sounds[1]->m_data, nullptr);
    EXPECT_EQ(Real("audio_group_load", {N(1)}), 1); // and it can be loaded again
    WaitLoaded(1);
    EXPECT_GT(g_Sounds[1]->m_mixerBuffer, 0);
}

TEST_F(AudioGameTest, MissingShortAndTruncatedGroupFiles)
{
    Load(TwoGroups());
    // Load has already set the game up with its group files, so removing this one affects only the
    // later group request.
    std::filesystem::remove(Game("audiogroup2.dat"));
    {
        CCaptureConsole capture(g_DebugConsole);
        EXPECT_EQ(Real("audio_group_load", {N(2)}), 0);
        EXPECT_EQ(capture.m_text, "Failed to load audiogroup2.dat\n");
    }
    // The length 12 is needed because the text contains zero bytes: without it the string would
    // end after FORM. The 12 bytes are a tag, a zero length and a chunk tag that has no length
    // after it.
    Write(Game("audiogroup2.dat"), std::string("FORM\0\0\0\0AUDO", 12));
    {
        CCaptureConsole capture(g_DebugConsole);
        EXPECT_EQ(Real("audio_group_load", {N(2)}), 0);
        EXPECT_EQ(capture.m_text, "Format error loading audiogroup2.dat\n");
    }
    // A file cut inside its sound's block: the block is not read, the group still loads.
    const std::string whole = Read(Game("audiogroup1.dat"));
    Write(Game("audiogroup1.dat"), whole.substr(0, whole.size() - 100));
    CCaptureConsole capture(g_DebugConsole);
    // Unlike the two cases above, damage inside a sound's block does not refuse the request. It
    // costs that sound its data and nothing more.
    EXPECT_EQ(Real("audio_group_load", {N(1)}), 1);
    WaitLoaded(1);
    EXPECT_EQ(Real("audio_group_is_loaded", {N(1)}), 1);
    EXPECT_EQ(g_Sounds[1]->m_data, nullptr);
    // The 0 counts blocks inside the group's own file, whose only sound is game sound 1. The text
    // is searched, not compared whole, because the group's state lines are captured too.
    EXPECT_NE(capture.m_text.find("Audio data 0 does not fit in audiogroup1.dat\n"), std::string::npos)
        << capture.m_text;
}

TEST_F(AudioGameTest, GroupGainAndStopReachOnlyTheGroupsSounds)
{
    Load(TwoGroups());
    // The gain of 0.25 is exact in binary, so it can be compared without a tolerance.
    Call("audio_group_set_gain", {N(0), N(0.25), N(0)});
    EXPECT_EQ(Real("audio_sound_get_gain", {N(0)}), 0.25);
    EXPECT_EQ(Real("audio_sound_get_gain", {N(1)}), 1.0);
    // A looped voice of group 0 must survive stopping group 1 and end when its own group is
    // stopped.
    const double id = Real("audio_play_sound", {N(0), N(1), N(1)});
    Call("audio_group_stop_all", {N(1)});
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 1);
    Call("audio_group_stop_all", {N(0)});
    EXPECT_EQ(Real("audio_is_playing", {N(id)}), 0);
}

TEST_F(AudioGameTest, WithoutGroupsEverySoundIsInGroupZero)
{
    TestGame game;
    // The game declares no groups, so the 3 is replaced by 0 and the sound gets its mixer buffer
    // during Load, without any group request.
    game.Sound({.name = "snd_claims_group_3", .group = 3, .data = ConstantWave(1, 16)});
    Load(game);
    EXPECT_EQ(g_Sounds[0]->m_audioGroup, 0);
    EXPECT_GT(g_Sounds[0]->m_mixerBuffer, 0);
}

} // namespace
