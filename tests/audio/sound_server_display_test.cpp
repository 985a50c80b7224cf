// What the player sends to a real sound server: the built player runs a written game under
// the test display with its audio going to a private PulseAudio null sink, whose monitor is
// recorded. Each game plays a one-second 440 Hz tone, then the same sound again at half its
// gain (audio_sound_gain); the recording must hold both, at the tone's pitch and length, the
// second at half the level of the first. One game for each way a sound is stored, and the
// demo game, whose hits must be heard.
#include "../runtime/player_process.h"
#include "demo/demo_game.h"
#include "gamewriter/audio_writer.h"
#include "sound_server.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

constexpr int kToneRate = 44100;

std::vector<int16_t> Tone(double seconds, double hz = 440, double amplitude = 0.5)
{
    std::vector<int16_t> samples(size_t(seconds * kToneRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::lround(32767 * amplitude * std::sin(2 * M_PI * hz * double(i) / kToneRate)));
    return samples;
}

std::string Real(double value)
{
    std::ostringstream text;
    text << "push.d " << value << "\nconv.d.v\n";
    return text.str();
}

// Plays the sound held by `variable`, then sets its voice's gain when it is not 1.
std::string Play(const std::string& variable, double gain)
{
    std::string code = "push.i 0\nconv.i.v\npush.i 1\nconv.i.v\npush.v " + variable +
                       "\ncall.i audio_play_sound 3\npop.v.v global.voice\n";
    if (gain != 1)
        code += "push.i 0\nconv.i.v\n" + Real(gain) + "push.v global.voice\ncall.i audio_sound_gain 3\npopz.v\n";
    return code;
}

struct SPlay
{
    std::string variable;
    double gain;
};

// `setup` (create event) sets global.snd and what else the plays name; `ready` leaves a
// bool: the first play waits for it. Plays follow each other 1.5 s apart; then the game ends.
TestGame SoundGame(TestGame game, const std::string& setup, const std::string& ready,
                   const std::vector<SPlay>& plays)
{
    game.Options().flags |= kOptionAudio;
    std::vector<SEventCode> events = {
        {EEvent::Create, setup + "push.i 0\npop.v.i global.started\n"},
        {EEvent::Step, "push.v global.started\npush.i 0\nset.i.v eq\nbf skip\n" + ready +
                           "push.i 1\npop.v.i global.started\n" + Play(plays[0].variable, plays[0].gain) +
                           Call("alarm_set", {0, 90}) + "skip:\n"}};
    for (size_t i = 1; i <= plays.size(); ++i) {
        const std::string next = i < plays.size()
                                     ? Play(plays[i].variable, plays[i].gain) + Call("alarm_set", {int(i), 90})
                                     : Call("game_end", {});
        events.push_back({EEvent::Alarm, int32_t(i - 1), next});
    }
    game.Object("o_player", events);
    game.Room("r0", {{"o_player", 0, 0}}, {.width = 64, .height = 64});
    return game;
}

class SoundServerTest : public PlayerRunTest
{
  protected:
    void SetUp() override
    {
        PlayerRunTest::SetUp();
        std::string why;
        if (!m_server.Start(&why)) GTEST_SKIP() << "no sound server: " << why;
    }

    // Runs the game with its sound going to the server; the bursts the sink heard.
    std::vector<SBurst> Hear(const std::string& game, const std::string& extraArguments = "")
    {
        m_server.StartRecording();
        m_run = Run(extraArguments + "-game " + game, m_server.Env() + "SDL_AUDIODRIVER=pulseaudio timeout 30 ");
        usleep(200000); // the last buffers reach the monitor
        m_server.StopRecording();
        return Sound_Bursts(m_server.Samples());
    }

    // The tone twice, the second at half the level.
    void ExpectToneThenHalf(const std::vector<SBurst>& bursts)
    {
        EXPECT_EQ(m_run.exitCode, 0) << m_run.output;
        ASSERT_EQ(bursts.size(), 2u) << m_run.output;
        for (const SBurst& b : bursts) {
            EXPECT_NEAR(b.hz, 440, 440 * 0.02) << "at " << b.start;
            EXPECT_GE(b.seconds, 0.9) << "at " << b.start;
            EXPECT_LE(b.seconds, 1.1) << "at " << b.start;
        }
        EXPECT_NEAR(bursts[1].rms / bursts[0].rms, 0.5, 0.05);
        EXPECT_GT(bursts[1].start, bursts[0].start + bursts[0].seconds) << "one after the other";
    }

    std::vector<uint8_t> OggTone()
    {
        const std::string path = Path("tone.ogg");
        const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + std::string(LUMENO_MAKE_OGG) + " '" + path +
                                    "' 1 44100 44100 440 0.5";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    CSoundServer m_server;
    SRun m_run;
};

TEST_F(SoundServerTest, AWaveSoundIsHeardAtItsPitchLengthAndGains)
{
    TestGame game;
    game.Sound({.name = "snd_tone", .kind = 101, .data = Wave_Pcm16(1, kToneRate, Tone(1))});
    game.Sound({.name = "snd_half", .kind = 101, .volume = 0.5f, .data = Wave_Pcm16(1, kToneRate, Tone(1))});
    const std::string setup = "push.i 0\npop.v.i global.snd\npush.i 1\npop.v.i global.half\n";
    const auto bursts = Hear(SoundGame(std::move(game), setup, "",
                                       {{"global.snd", 1}, {"global.snd", 0.5}, {"global.half", 1}})
                                 .Write(Path("data.win")));
    ASSERT_EQ(bursts.size(), 3u) << m_run.output;
    ExpectToneThenHalf({bursts[0], bursts[1]});
    EXPECT_NEAR(bursts[2].rms / bursts[0].rms, 0.5, 0.05) << "the sound's own gain";
}

TEST_F(SoundServerTest, OggSoundsAreHeardDecodedWhilePlayingAndOnLoad)
{
    for (int kind : {102, 103}) {
        SCOPED_TRACE(kind);
        TestGame game;
        game.Sound({.name = "snd_tone", .kind = kind, .data = OggTone()});
        ExpectToneThenHalf(Hear(SoundGame(std::move(game), "push.i 0\npop.v.i global.snd\n", "",
                                          {{"global.snd", 1}, {"global.snd", 0.5}})
                                    .Write(Path("data.win"))));
    }
}

TEST_F(SoundServerTest, AStreamFromAFileIsHeard)
{
    OggTone(); // tone.ogg beside the game
    const std::string setup = "push.s \"tone.ogg\"\nconv.s.v\ncall.i audio_create_stream 1\npop.v.v global.snd\n";
    ExpectToneThenHalf(
        Hear(SoundGame(TestGame(), setup, "", {{"global.snd", 1}, {"global.snd", 0.5}}).Write(Path("data.win"))));
}

TEST_F(SoundServerTest, ASoundOfAnAudioGroupIsHeardOnceTheGroupIsLoaded)
{
    TestGame game;
    game.AudioGroup("audiogroup_default").AudioGroup("ag_music");
    game.Sound({.name = "snd_tone", .kind = 101, .group = 1, .data = Wave_Pcm16(1, kToneRate, Tone(1))});
    const std::string setup = Call("audio_group_load", {1}) + "push.i 0\npop.v.i global.snd\n";
    const std::string ready = Call("audio_group_is_loaded", {1}, true) + "conv.v.b\nbf skip\n";
    ExpectToneThenHalf(Hear(
        SoundGame(std::move(game), setup, ready, {{"global.snd", 1}, {"global.snd", 0.5}}).Write(Path("data.win"))));
}

// A sequence on a room layer whose audio track plays the tone once (mode 1) in a keyframe of
// two seconds: the tone is heard once, whole, as the room starts.
TEST_F(SoundServerTest, ASequencesAudioTrackIsHeard)
{
    TestGame game;
    game.Options().flags |= kOptionAudio;
    game.Sound({.name = "snd_tone", .kind = 101, .data = Wave_Pcm16(1, kToneRate, Tone(1))});
    SSequenceTrack audio{.type = "AudioTrack",
                         .keyframes = {{.frame = 0, .length = 60, .keys = {{.value = 0, .mode = 1}}}}};
    game.Sequence({.playbackSpeed = 30, .length = 60, .tracks = {audio}});
    game.Object("o_quit", {{EEvent::Create, Call("alarm_set", {0, 180})}, {EEvent::Alarm, 0, Call("game_end", {})}});
    SRoomLayer layer{.name = "Seq", .depth = 0, .type = ELayerType::Assets};
    layer.sequences = {{.index = 0}};
    game.Room("r0", {{"o_quit", 0, 0}},
              {.width = 64, .height = 64, .layers = {layer, {.name = "Instances", .depth = 10}}});
    const auto bursts = Hear(game.Write(Path("data.win")));
    EXPECT_EQ(m_run.exitCode, 0) << m_run.output;
    ASSERT_EQ(bursts.size(), 1u) << m_run.output;
    EXPECT_NEAR(bursts[0].hz, 440, 440 * 0.02);
    EXPECT_GE(bursts[0].seconds, 0.9);
    EXPECT_LE(bursts[0].seconds, 1.1);
}

// The demo's first ball starts on the player: the hit beeps in the first frames.
TEST_F(SoundServerTest, TheDemoBeepsWhenABallHitsThePlayer)
{
    TestGame game = Demo_Game({{"o_quit"}});
    game.Object("o_quit", {{EEvent::Create, Call("alarm_set", {0, 60})}, {EEvent::Alarm, 0, Call("game_end", {})}});
    const auto bursts = Hear(game.Write(Path("data.win")));
    EXPECT_EQ(m_run.exitCode, 0) << m_run.output;
    ASSERT_FALSE(bursts.empty()) << m_run.output;
    EXPECT_LT(bursts[0].start, 1.5);
}

} // namespace
