// MP3 music through MCI_command on SDL's disk driver: the music player's commands and their
// replies, the tone in the mix, volume, gapless repeat, the end of a play, and the commands
// that must stay silent: other devices, files outside the sandbox, shell text, broken files.
#include "audio_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

class MciTest : public AudioGameTest
{
  protected:
    // The game (no sounds) on the disk driver; the mix goes to out.raw.
    void StartOnDisk()
    {
        m_out = Game("out.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_out.c_str(), 1);
        Load(TestGame());
        m_device = alcGetContextsDevice(alcGetCurrentContext());
        ASSERT_NE(m_device, nullptr);
        ASSERT_EQ(m_device->m_outputFormat, AL_FORMAT_STEREO_FLOAT32);
    }

    // An MP3 file of a 440 Hz tone at half scale, written by the encoder program.
    void Mp3(const std::string& path, int channels, long frames)
    {
        const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + std::string(LUMENO_MAKE_MP3) + " '" + path +
                                    "' " + std::to_string(channels) + " 44100 " + std::to_string(frames);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    static std::string Mci(const std::string& command) { return Text("MCI_command", {Str(command.c_str())}); }

    // The left channel of the mix from frame `from` on.
    std::vector<float> Mixed(size_t from = 0)
    {
        const std::vector<uint8_t> bytes = ReadBytes(m_out);
        std::vector<float> left;
        for (size_t at = from * 8; at + 8 <= bytes.size(); at += 8) {
            float v;
            std::memcpy(&v, bytes.data() + at, 4);
            left.push_back(v);
        }
        return left;
    }
    size_t MixedFrames() { return ReadBytes(m_out).size() / 8; }
    // Frames of the main loop until the mix has `frames` more.
    void PlayFor(size_t frames)
    {
        const size_t until = MixedFrames() + frames;
        EXPECT_TRUE(WaitFor([&] { return MixedFrames() >= until; }));
    }
    static float Peak(const std::vector<float>& v, size_t from, size_t to)
    {
        float peak = 0.0f;
        for (size_t i = from; i < std::min(to, v.size()); ++i)
            peak = std::max(peak, std::fabs(v[i]));
        return peak;
    }
    static size_t FirstSound(const std::vector<float>& v)
    {
        size_t i = 0;
        while (i < v.size() && std::fabs(v[i]) < 0.01f)
            ++i;
        return i;
    }

    std::string m_out;
    ALCdevice_struct* m_device = nullptr;
};

TEST_F(MciTest, TheMusicPlayersCommandsPlayTheTone)
{
    StartOnDisk();
    Mp3(Game("tone.mp3"), 2, 44100 * 3);
    for (const char* command : {"open \"tone.mp3\" type mpegvideo alias MediaFile1",
                                "set MediaFile1 time format milliseconds", "set MediaFile1 seek exactly on",
                                "PLAY mediafile1"})
        EXPECT_EQ(Mci(command), "") << command;
    EXPECT_EQ(Mci("status MediaFile1 mode"), "playing");
    PlayFor(m_device->m_frequency / 2);
    const std::vector<float> mix = Mixed();
    const size_t start = FirstSound(mix);
    ASSERT_LT(start + m_device->m_frequency / 4, mix.size()) << "no tone in the mix";
    // A quarter second of the tone: 440 cycles a second, two zero crossings each.
    const size_t span = m_device->m_frequency / 4;
    int crossings = 0;
    for (size_t i = start + 1; i < start + span; ++i)
        crossings += (mix[i - 1] < 0.0f) != (mix[i] < 0.0f) ? 1 : 0;
    EXPECT_NEAR(crossings, 220, 6);
    EXPECT_GT(Peak(mix, start, start + span), 0.2f);

    EXPECT_EQ(Mci("pause MediaFile1"), "");
    EXPECT_EQ(Mci("status MediaFile1 mode"), "paused");
    EXPECT_EQ(Mci("resume MediaFile1"), "");
    EXPECT_EQ(Mci("status MediaFile1 mode"), "playing");
    EXPECT_EQ(Mci("stop MediaFile1"), "");
    EXPECT_EQ(Mci("status MediaFile1 mode"), "stopped");
    EXPECT_EQ(Mci("seek MediaFile1 to start"), "");
    EXPECT_EQ(Mci("close MediaFile1"), "");
    EXPECT_EQ(Mci("status MediaFile1 mode"), "");
}

TEST_F(MciTest, VolumeScalesTheLevel)
{
    StartOnDisk();
    Mp3(Game("tone.mp3"), 1, 44100 * 3);
    Mci("open tone.mp3 type mpegvideo alias m");
    Mci("play m");
    PlayFor(m_device->m_frequency / 4);
    const size_t change = MixedFrames();
    EXPECT_EQ(Mci("setaudio m volume to 500"), "");
    PlayFor(m_device->m_frequency / 4);
    const std::vector<float> mix = Mixed();
    const size_t start = FirstSound(mix);
    ASSERT_LT(start + 4000, change);
    const float full = Peak(mix, start + 1000, change);
    const float half = Peak(mix, change + 4000, mix.size());
    EXPECT_NEAR(half / full, 0.5f, 0.03f) << full << " " << half;
}

TEST_F(MciTest, RepeatLoopsWithoutAGapAndAPlayEndsByItself)
{
    StartOnDisk();
    constexpr long kToneFrames = 4410; // a tenth of a second
    Mp3(Game("short.mp3"), 2, kToneFrames);
    Mci("open short.mp3 type mpegvideo alias loop");
    EXPECT_EQ(Mci("play loop repeat"), "");
    PlayFor(m_device->m_frequency / 2);
    EXPECT_EQ(Mci("status loop mode"), "playing");
    const std::vector<float> mix = Mixed();
    const size_t start = FirstSound(mix);
    const size_t loops = size_t(4 * kToneFrames) * m_device->m_frequency / 44100;
    ASSERT_LT(start + loops, mix.size());
    // Four times the tone's length and not one quiet stretch: a sine at this level is near
    // zero for a frame or two at a time.
    size_t quiet = 0, longest = 0;
    for (size_t i = start; i < start + loops; ++i) {
        quiet = std::fabs(mix[i]) < 0.01f ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    EXPECT_LT(longest, 8u);

    // Without repeat the play goes to the end of the file and stops there.
    EXPECT_EQ(Mci("play loop"), "");
    EXPECT_TRUE(WaitFor([] { return Mci("status loop mode") == "stopped"; }));
    // A new play starts from the beginning.
    EXPECT_EQ(Mci("play loop"), "");
    EXPECT_EQ(Mci("status loop mode"), "playing");
}

TEST_F(MciTest, OtherDevicesForeignFilesAndShellTextStaySilent)
{
    StartOnDisk();
    Mp3(Game("tone.mp3"), 1, 44100);
    {
        std::ofstream midi(Game("tune.mid"), std::ios::binary);
        midi << "MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xff\x2f\0";
    }
    const std::string outside = Game("../outside.mp3");
    Mp3(outside, 1, 44100);
    const struct
    {
        const char* what;
        std::string open;
    } cases[] = {
        {"MIDI on its own device", "open \"tune.mid\" type sequencer alias a"},
        {"MIDI read as MP3", "open \"tune.mid\" type mpegvideo alias a"},
        {"a file outside the sandbox", "open \"" + std::filesystem::absolute(outside).string() +
                                           "\" type mpegvideo alias a"},
        {"a path out of the game folder", "open \"../outside.mp3\" type mpegvideo alias a"},
        {"shell text", "open \"tone.mp3; touch pwned\" type mpegvideo alias a"},
        {"shell text unquoted", "open tone.mp3|touch type mpegvideo alias a"},
        {"another device type", "open \"tone.mp3\" type waveaudio alias a"},
        {"a missing alias", "open \"tone.mp3\" type mpegvideo"},
        {"a missing file", "open \"nothing.mp3\" type mpegvideo alias a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Mci(c.open), "") << c.what;
        EXPECT_EQ(Mci("play a"), "") << c.what;
        EXPECT_EQ(Mci("status a mode"), "") << c.what; // nothing was opened
    }
    EXPECT_EQ(Mci("status nobody mode"), "");
    EXPECT_EQ(Mci("sysinfo all quantity"), "");
    EXPECT_EQ(Mci(""), "");
    Frames(10, 10);
    const std::vector<float> mix = Mixed();
    EXPECT_EQ(Peak(mix, 0, mix.size()), 0.0f);
    EXPECT_FALSE(std::filesystem::exists(Game("pwned")));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// A broken file ends its play: the decoder never reads past the data, nothing crashes.
TEST_F(MciTest, ABrokenFileEndsItsPlay)
{
    StartOnDisk();
    Mp3(Game("tone.mp3"), 2, 44100);
    std::vector<uint8_t> bytes = ReadBytes(Game("tone.mp3"));
    bytes.resize(bytes.size() / 2);
    for (size_t i = bytes.size() / 4; i < bytes.size(); i += 7)
        bytes[i] ^= 0x5A;
    {
        std::ofstream broken(Game("broken.mp3"), std::ios::binary);
        broken.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    EXPECT_EQ(Mci("open broken.mp3 type mpegvideo alias b"), "");
    EXPECT_EQ(Mci("play b"), "");
    EXPECT_TRUE(WaitFor([] { return Mci("status b mode") == "stopped"; }));
}

TEST_F(MciTest, NoAudioAnswersNothing)
{
    g_CommandLine.noAudio = true;
    Load(TestGame());
    Mp3(Game("tone.mp3"), 1, 4410);
    EXPECT_EQ(Mci("open tone.mp3 type mpegvideo alias m"), "");
    EXPECT_EQ(Mci("status m mode"), "");
}

} // namespace
