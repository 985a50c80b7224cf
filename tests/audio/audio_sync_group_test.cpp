// Sync groups: how members are added into one block, how many a group takes and which
// sounds it refuses, playing in step to the end through SDL's disk driver, stopping and
// starting again, a member that cannot be opened, and audio groups that wait for them.
#include "audio/audio_sync_group.h"

#include "audio/audio_group.h"

#include "audio_fixture.h"

#include <cmath>
#include <cstring>

namespace {

TEST(SyncGroupMix, MembersAddUpGlideAndStopAtTheLimits)
{
    struct SCase
    {
        std::vector<int16_t> in, out;
        float g0, g1;
        std::vector<int16_t> want;
    };
    const SCase cases[] = {
        {{30000, -30000}, {30000, -30000}, 1.0f, 1.0f, {32767, -32767}},
        {{1000, -1000}, {0, 100}, 0.5f, 0.5f, {500, -400}},
        {{1000, 1000, 1000, 1000}, {0, 0, 0, 0}, 0.0f, 1.0f, {0, 250, 500, 750}},
        {{20000, -20000}, {0, 0}, 1e30f, 1e30f, {32767, -32767}},
        {{20000}, {7}, std::nanf(""), std::nanf(""), {7}},
    };
    for (const SCase& c : cases) {
        std::vector<int16_t> out = c.out;
        SyncGroup_MixMember(out.data(), c.in.data(), int32_t(c.in.size()), c.g0, c.g1);
        EXPECT_EQ(out, c.want) << c.in[0] << " at " << c.g0 << ".." << c.g1;
    }
}

TEST_F(AudioGameTest, GroupTakesOneWorkersChannelsAndOggSoundsOnly)
{
    TestGame game;
    game.AudioGroup("audiogroup_default").AudioGroup("music");
    game.Sound({.name = "snd_ogg", .kind = 102, .data = Ogg(1, 22050, 2205)});
    game.Sound({.name = "snd_wave", .data = ConstantWave(100, 100)});
    game.Sound({.name = "snd_far", .kind = 102, .group = 1, .data = Ogg(1, 22050, 2205)});
    Load(game);
    const double group = Real("audio_create_sync_group", {N(0)});
    ASSERT_EQ(group, 0);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(Real("audio_play_in_sync_group", {N(group), N(0)}), i);
    struct SCase
    {
        double group, sound;
        const char* message;
    };
    const SCase cases[] = {
        {group, 0, "Too many sounds added to sync group, not adding this one.\n"},
        {group, 1, "Error: cannot play uncompressed sounds in a sync group\n"},
        {group, 99, "Error: no sound exists for soundid 99\n"},
        {group, 2, "snd_far: Audio Group 1 is not loaded\n"},
        {5, 0, ""}, // no such group
    };
    for (const SCase& c : cases) {
        CCaptureConsole capture(g_DebugConsole);
        EXPECT_EQ(Real("audio_play_in_sync_group", {N(c.group), N(c.sound)}), -1) << c.message;
        EXPECT_EQ(capture.m_text, c.message);
    }
    EXPECT_EQ(Real("audio_play_in_sync_group", {N(group)}), -1); // reads two arguments

    // Eight voices give two channels a worker; changing the count ends every group.
    Call("audio_channel_num", {N(8)});
    EXPECT_EQ(Real("audio_sync_group_get_track_pos", {N(group)}), -1);
    ASSERT_EQ(Real("audio_create_sync_group", {N(1)}), 0);
    EXPECT_EQ(Real("audio_play_in_sync_group", {N(0), N(0)}), 0);
    EXPECT_EQ(Real("audio_play_in_sync_group", {N(0), N(0)}), 1);
    EXPECT_EQ(Real("audio_play_in_sync_group", {N(0), N(0)}), -1);
}

TEST_F(AudioGameTest, GroupPlaysItsMembersTogetherToTheirEnd)
{
    const std::string file = Game("out.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    TestGame game;
    game.Sound({.name = "snd_low", .kind = 102, .data = Ogg(2, 48000, 24000, 440, 0.3)});
    game.Sound({.name = "snd_high", .kind = 102, .data = Ogg(2, 48000, 24000, 660, 0.3)});
    Load(game);
    Frames(1);
    const double group = Real("audio_create_sync_group", {N(0)});
    EXPECT_EQ(Real("audio_play_in_sync_group", {N(group), N(0)}), 0);
    EXPECT_EQ(Real("audio_play_in_sync_group", {N(group), N(1)}), 1);
    EXPECT_EQ(Real("audio_sync_group_is_playing", {N(group)}), 0);
    Call("audio_start_sync_group", {N(group)});
    EXPECT_EQ(Real("audio_sync_group_is_playing", {N(group)}), 1);
    Frames(20, 10);
    const double position = Real("audio_sync_group_get_track_pos", {N(group)});
    EXPECT_GT(position, 0.0);
    EXPECT_LT(position, 0.6);
    EXPECT_TRUE(WaitFor([&] { return Real("audio_sync_group_is_playing", {N(group)}) == 0; }));
    Frames(10, 10);

    // Everything decoded is heard: the last block plays out before the group stops.
    const std::vector<uint8_t> bytes = ReadBytes(file);
    std::vector<float> mixed(bytes.size() / 4);
    std::memcpy(mixed.data(), bytes.data(), mixed.size() * 4);
    size_t first = mixed.size(), last = 0;
    for (size_t i = 0; i < mixed.size(); i += 2) {
        if (std::fabs(mixed[i]) < 0.02f) continue;
        first = std::min(first, i / 2);
        last = i / 2;
    }
    ASSERT_LT(first, last);
    // Not cut short; on a starved machine the device may pad underruns with silence.
    EXPECT_GE(double(last - first), 23600.0);
    EXPECT_LE(double(last - first), 24000.0 * 1.2);
}

TEST_F(AudioGameTest, StoppedGroupStartsAgainFromItsBeginning)
{
    TestGame game;
    game.Sound({.name = "snd_long", .kind = 102, .data = Ogg(1, 22050, 44100)});
    Load(game);
    const double empty = Real("audio_create_sync_group", {N(1)});
    Call("audio_start_sync_group", {N(empty)}); // nothing to play: stays stopped
    EXPECT_EQ(Real("audio_sync_group_is_playing", {N(empty)}), 0);

    // The position counts what has been decoded, two blocks (0.74 s here) ahead of the start.
    const double group = Real("audio_create_sync_group", {N(0)});
    ASSERT_EQ(group, 1);
    Real("audio_play_in_sync_group", {N(group), N(0)});
    Call("audio_start_sync_group", {N(group)});
    EXPECT_TRUE(WaitFor([&] { return Real("audio_sync_group_get_track_pos", {N(group)}) > 1.3; }));
    // A stop and a start in one step: the group plays again from the start.
    const double before = Real("audio_sync_group_get_track_pos", {N(group)});
    Call("audio_stop_sync_group", {N(group)});
    Call("audio_start_sync_group", {N(group)});
    Frames(3, 20);
    EXPECT_LT(Real("audio_sync_group_get_track_pos", {N(group)}), before);
    EXPECT_EQ(Real("audio_sync_group_is_playing", {N(group)}), 1);
    Call("audio_pause_sync_group", {N(group)});
    Frames(3, 20);
    const double paused = Real("audio_sync_group_get_track_pos", {N(group)});
    Frames(5, 20);
    EXPECT_EQ(Real("audio_sync_group_get_track_pos", {N(group)}), paused);
    Call("audio_resume_sync_group", {N(group)});
    EXPECT_TRUE(WaitFor([&] { return Real("audio_sync_group_get_track_pos", {N(group)}) > paused; }));
    Call("audio_stop_sync_group", {N(group)});
    EXPECT_EQ(Real("audio_sync_group_is_playing", {N(group)}), 0);

    Call("audio_destroy_sync_group", {N(empty)});
    EXPECT_EQ(Real("audio_sync_group_get_track_pos", {N(empty)}), -1);
    EXPECT_EQ(Real("audio_create_sync_group", {N(0)}), empty); // the lowest free slot
}

TEST_F(AudioGameTest, GroupWhoseMemberCannotOpenIsDestroyed)
{
    TestGame game;
    game.Sound({.name = "snd_gone", .kind = 100, .fileName = "missing.ogg"});
    Load(game);
    const double group = Real("audio_create_sync_group", {N(0)});
    EXPECT_EQ(Real("audio_play_in_sync_group", {N(group), N(0)}), 0);
    CCaptureConsole capture(g_DebugConsole);
    Call("audio_start_sync_group", {N(group)});
    EXPECT_TRUE(WaitFor([&] { return Real("audio_sync_group_get_track_pos", {N(group)}) == -1; }));
    EXPECT_NE(capture.m_text.find("failed to open stream file!"), std::string::npos) << capture.m_text;
    EXPECT_EQ(Real("audio_sync_group_is_playing", {N(group)}), 0);
}

// A group decodes its members from their audio group's bytes, so unloading waits for it.
TEST_F(AudioGameTest, AudioGroupUnloadWaitsForASyncGroupPlayingItsSound)
{
    TestGame game;
    game.AudioGroup("audiogroup_default").AudioGroup("music");
    game.Sound({.name = "snd_theme", .kind = 102, .group = 1, .data = Ogg(2, 44100, 44100)});
    Load(game);
    Real("audio_group_load", {N(1)});
    ASSERT_TRUE(WaitFor([] { return AudioGroup_IsLoaded(1); }));
    const double group = Real("audio_create_sync_group", {N(1)});
    EXPECT_EQ(Real("audio_play_in_sync_group", {N(group), N(0)}), 0);
    Call("audio_start_sync_group", {N(group)});
    Frames(5, 20);
    EXPECT_EQ(Real("audio_group_unload", {N(1)}), 1);
    Frames(10, 20);
    EXPECT_NE(g_Sounds[0]->m_oggBytes, nullptr);
    Call("audio_stop_sync_group", {N(group)});
    EXPECT_TRUE(WaitFor([] { return g_Sounds[0]->m_oggBytes == nullptr; }));
}

} // namespace
