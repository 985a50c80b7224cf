// Video playback of clips written at test time: the colour conversion, opening and failing
// to open, the events and states of playing, pausing, closing and looping, and the pictures
// the player hands over.
#include "extension/video.h"

#include "../audio/session_bus.h"
#include "../runtime/game_fixture.h"
#include "audio/audio_core.h"
#include "audio/audio_lifecycle.h"
#include "extension_fixture.h"
#include "value/ref_array.h"
#include "video_clip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Plays freshly written clips through the built-ins and watches status, events and pixels.
// Playback moves on in a session thread, so tests seldom expect a state straight after a call;
// RunUntil pumps updates, gathers posted events and asks a condition again until it holds. Events
// pile up in m_events for the whole test, so Count gives totals since its start. TearDown frees
// the player before the base fixture goes.
class VideoTest : public ExtensionTest
{
  protected:
    void TearDown() override
    {
        Video_Free();
        ExtensionTest::TearDown();
    }

    std::string Clip(const char* name, const SVideoClip& clip)
    {
        const std::string path = Game(name);
        EXPECT_TRUE(VideoClip_Write(path, clip)) << name;
        return path;
    }

    // Runs frames (the per-frame update, the async pass) until `done` holds or about ten
    // seconds have gone; the events seen on the way are kept.
    bool RunUntil(const std::function<bool()>& done)
    {
        for (int frame = 0; frame < 1000; ++frame) {
            Video_Update();
            // An event without a type is kept as "?", so a test that expects no events at all
            // still notices it.
            for (const SPostedEvent& e : TakePostedEvents())
                m_events.push_back(e.texts.count("type") != 0 ? e.texts.at("type") : "?");
            // Asked once a round and after the events are gathered, so a condition sees this
            // round's events and may count rounds itself.
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    double Status() { return Real(Call("video_get_status")); }
    // Just opened: starting, or already playing when the session's thread was quick.
    bool Opened()
    {
        const double status = Status();
        return status == 1.0 || status == 2.0;
    }
    int Count(const char* type)
    {
        int n = 0;
        for (const std::string& e : m_events)
            n += e == type ? 1 : 0;
        return n;
    }

    std::vector<std::string> m_events;
};

// Reads tightly packed R, G, B, A bytes and builds an ARGB word: 28 C8 78 FF becomes 0xFF28C878.
uint32_t PixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2] | uint32_t(p[3]) << 24;
}

// Compares all four bytes, alpha included, and allows each to be 8 off, since colour conversion
// rounds. A wanted 0x28 accepts 0x20 to 0x30.
bool Near(uint32_t argb, uint32_t want)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int(argb >> shift & 0xFF), b = int(want >> shift & 0xFF);
        if (a - b > 8 || b - a > 8) return false;
    }
    return true;
}

} // namespace

TEST(VideoConversion, StudioRangePairsBecomeArgbPixels)
{
    struct SCase
    {
        uint8_t pair[4]; // luma, U, luma, V
        uint32_t first, second;
    };
    // Luma 16 to 235 spreads over 0 to 255: 235 gives (235 - 16) * 255 / 219 = 255. Luma 0 and 255
    // lie outside that range and must stop at black and white instead of wrapping. Both pixels of
    // a pair share one U and one V.
    const SCase cases[] = {
        {{235, 128, 235, 128}, 0xFFFFFFFF, 0xFFFFFFFF}, {{16, 128, 16, 128}, 0xFF000000, 0xFF000000},
        {{0, 128, 255, 128}, 0xFF000000, 0xFFFFFFFF}, // clamped at both ends
        {{81, 90, 81, 240}, 0xFFFF0000, 0xFFFF0000},  // red: V carries it
        {{41, 240, 41, 110}, 0xFF0000FF, 0xFF0000FF}, // blue: U carries it
    };
    for (const SCase& c : cases) {
        uint32_t first = 0, second = 0;
        Video_ConvertPair(c.pair, &first, &second);
        EXPECT_TRUE(Near(first, c.first)) << std::hex << first << " for luma " << int(c.pair[0]);
        EXPECT_TRUE(Near(second, c.second)) << std::hex << second << " for luma " << int(c.pair[2]);
    }
}

TEST_F(VideoTest, AFileThatDoesNotOpenLeavesNoPlayer)
{
    Write(Game("broken.mp4"), "not a video at all");
    // The second name also shows that a failed open doesn't stand in the way of the next one.
    for (const char* name : {"missing.mp4", "broken.mp4"}) {
        CCaptureConsole debug(g_DebugConsole);
        Call("video_open", {Str(name)});
        EXPECT_EQ(debug.m_text, "Video player being freed\n") << name;
        EXPECT_EQ(Status(), 0.0);
        // With no player the copy must answer false without writing, so a null target will do.
        EXPECT_FALSE(Video_CopyFrame(nullptr, 1, 1));
        RValue drawn = Call("video_draw");
        ASSERT_EQ(RValue_Kind(drawn), VALUE_ARRAY);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(drawn.arr->Element(i)->real, -1.0);
        RValue_Free(&drawn);
    }
    int frames = 0;
    // The condition turns true on its fifth call, so this simply runs five frames to give a stray
    // event time to appear.
    RunUntil([&frames] { return ++frames == 5; });
    EXPECT_TRUE(m_events.empty());
}

TEST_F(VideoTest, PlayingPausingAndClosing)
{
    Clip("clip.nut", {.frames = 100});
    Call("video_open", {Str("clip.nut")});
    EXPECT_TRUE(Opened());
    // The state changes on the session's thread before its event reaches the async pass.
    ASSERT_TRUE(RunUntil([this] { return Status() == 2.0 && Count("video_start") == 1; }));
    // 100 frames at 25 a second last 4000 ms, which also leaves time to pause and resume before
    // the clip ends by itself.
    EXPECT_NEAR(Real(Call("video_get_duration")), 4000.0, 100.0);

    CCaptureConsole debug(g_DebugConsole);
    // Opening while a player is active is refused with a message, and the running video carries
    // on.
    Call("video_open", {Str("clip.nut")});
    EXPECT_EQ(debug.m_text, "Please close video player before attempting to play a new one\n");

    Call("video_pause");
    ASSERT_TRUE(RunUntil([this] { return Status() == 3.0; }));
    Call("video_close");
    EXPECT_EQ(Status(), 3.0) << "closing a paused video does nothing";
    // Close is ignored during a pause, so the video has to play again before it can be closed.
    // Resuming posts a second video_start, hence the total of 2.
    Call("video_resume");
    ASSERT_TRUE(RunUntil([this] { return Status() == 2.0 && Count("video_start") == 2; }));

    Call("video_close");
    ASSERT_TRUE(RunUntil([this] { return Count("video_end") == 1; }));
    EXPECT_EQ(Status(), 0.0);
    EXPECT_FALSE(Video_CopyFrame(nullptr, 1, 1));
    // A finished player opens the next video.
    Call("video_open", {Str("clip.nut")});
    EXPECT_TRUE(Opened());
}

TEST_F(VideoTest, TheClipsPicturesArriveInItsColour)
{
    // Odd sizes leave the last column and row without a partner to share colour samples with, so
    // the checks below read x 32 in row 4.
    const SVideoClip clip{.width = 33, .height = 5, .frames = 5, .red = 40, .green = 200, .blue = 120};
    Clip("odd.nut", clip);
    Call("video_open", {Str("odd.nut")});
    // The buffer starts at zero, so an alpha of 0xFF in byte 3 proves that a picture was written.
    std::vector<uint8_t> rgba(size_t(clip.width) * clip.height * 4, 0);
    ASSERT_TRUE(
        RunUntil([&] { return Video_CopyFrame(rgba.data(), clip.width, clip.height) && rgba[3] == 0xFF; }));
    for (int x : {0, 1, 31, 32})
        EXPECT_TRUE(Near(PixelAt(rgba, clip.width, x, 4), 0xFF28C878))
            << std::hex << PixelAt(rgba, clip.width, x, 4) << " at x " << std::dec << x;
    ASSERT_TRUE(RunUntil([this] { return Count("video_end") == 1; })) << "a clip that ends closes itself";
}

TEST_F(VideoTest, ALoopingClipStartsAgainAndNeverEnds)
{
    // Three frames last 120 ms, so the clip soon repeats.
    Clip("short.nut", {.frames = 3, .sound = false});
    Call("video_open", {Str("short.nut")});
    Call("video_enable_loop", {N(1)});
    EXPECT_EQ(Real(Call("video_is_looping")), 1.0);
    // Each pass posts video_start: three of them mean the first play and two restarts.
    ASSERT_TRUE(RunUntil([this] { return Count("video_start") >= 3; }));
    EXPECT_EQ(Count("video_end"), 0);
    Call("video_close");
    ASSERT_TRUE(RunUntil([this] { return Count("video_end") == 1; }));
}

TEST_F(VideoTest, WithoutAPlayerTheQueriesAnswerTheirNeutralValues)
{
    EXPECT_EQ(Real(Call("video_get_volume")), 1.0);
    EXPECT_EQ(Real(Call("video_get_duration")), 0.0);
    EXPECT_EQ(Real(Call("video_get_position")), 0.0);
    EXPECT_EQ(Real(Call("video_get_format")), 0.0);
    EXPECT_EQ(Real(Call("video_is_looping")), 0.0);
    // Pausing and seeking without a player must change nothing, so the status stays 0.
    Call("video_pause");
    Call("video_seek_to", {N(5000)});
    EXPECT_EQ(Status(), 0.0);
}

TEST_F(VideoTest, SoundPlaysThroughTheMixerWhichTheClockFollows)
{
    // SDL chooses its driver when audio starts, so this has to come before Audio_Init. The dummy
    // driver needs no sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TestGame game;
    game.Options().flags |= kOptionAudio;
    ASSERT_TRUE(TestGame_Load(game.Build()));
    Audio_Init();
    Clip("sound.nut", {.frames = 10});
    Call("video_open", {Str("sound.nut")});
    Call("video_set_volume", {N(0.5)});
    ASSERT_TRUE(RunUntil([this] {
        // RunUntil pumps only the video, so the condition itself has to keep the mixer going.
        Audio_Tick();
        return Status() == 2.0;
    }));
    EXPECT_NEAR(Real(Call("video_get_volume")), 0.5, 1e-6);
    double position = 0;
    ASSERT_TRUE(RunUntil([&] {
        Audio_Tick();
        // The position falls back to 0 once the player is gone, so the highest value seen is kept.
        // The clip lasts 10 / 25 s = 400 ms, and passing 200 means that the clock got beyond half
        // way.
        position = std::max(position, Real(Call("video_get_position")));
        return Count("video_end") == 1;
    }));
    EXPECT_GT(position, 200.0) << "the clock went on with the sound";
    // The player's sound runs through the mixer, so the player goes first. TearDown calls
    // Video_Free again, by then without a player.
    Video_Free();
    Audio_Shutdown();
    TestGame_Free();
}
