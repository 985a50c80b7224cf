// Input recording end to end: the built player on this program's own X server, keys typed
// into its window through xdotool while it records, then a second run that replays the
// recording with nobody at the keyboard.
#include "../runtime/player_process.h"
#include "input/input_recording.h"
#include "private_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kTitle = "lumeno recording";
constexpr int kKeyA = 65, kKeyB = 66;

// Prints "?label", then the value that `value` leaves on the stack.
std::string Show(const std::string& label, const std::string& value)
{
    return "push.s \"?" + label + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n" + value +
           "call.i show_debug_message 1\npopz.v\n";
}

std::string CallWithText(const std::string& name, const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i " + name + " 1\npopz.v\n";
}

// Each step: counts itself in global.n, shows the steps in which A is pressed and the first
// in which B is held; `extra` steps after that it shows whether B is still held, runs
// `atEnd` and ends the game (after 900 steps at the latest).
std::string StepCode(int extra, const std::string& atEnd)
{
    const std::string key = "push.i " + std::to_string(kKeyB) + "\nconv.i.v\ncall.i keyboard_check 1\n";
    const std::string end = Show("b", key) + Show("frames", "push.v global.n\n") + atEnd + Call("game_end", {0});
    return "push.v global.n\npush.e 1\nadd.i.v\npop.v.v global.n\n" + Call("keyboard_check_pressed", {kKeyA}, true) +
           "conv.v.b\nbf not_pressed\n" + Show("pressed", "push.v global.n\n") +
           "not_pressed:\npush.v global.held\npush.i 0\nset.i.v eq\nbf held_known\n" + key +
           "conv.v.b\nbf held_known\npush.v global.n\npop.v.v global.held\n" + Show("held", "push.v global.n\n") +
           "held_known:\npush.v global.held\npush.i 0\nset.i.v gt\nbf not_done\npush.v global.held\npush.i " +
           std::to_string(extra) + "\nadd.i.v\npush.v global.n\nset.v.v eq\nbf not_done\n" + end +
           "not_done:\npush.v global.n\npush.i 900\nset.i.v ge\nbf running\n" + end + "running:\n";
}

std::string RandomNumbers()
{
    std::string code;
    for (int i = 0; i < 5; ++i)
        code += Show("r", Call("irandom", {1000}, true));
    return code;
}

TestGame KeyGame(const std::string& create, int extra, const std::string& atEnd = "",
                 const std::vector<SEventCode>& more = {})
{
    std::vector<SEventCode> events = {{EEvent::Create, "push.i 0\npop.v.i global.n\npush.i 0\npop.v.i global.held\n" + create},
                                      {EEvent::Step, StepCode(extra, atEnd)}};
    events.insert(events.end(), more.begin(), more.end());
    TestGame game;
    game.Header().displayName = kTitle;
    game.Object("o_keys", std::move(events));
    game.Room("r0", {{"o_keys", 0, 0}});
    return game;
}

// "?label" lines with the line after each, in order.
std::vector<std::pair<std::string, std::string>> Shown(const std::string& output)
{
    std::vector<std::pair<std::string, std::string>> values;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::string value;
        if (line.size() > 1 && line[0] == '?' && std::getline(in, value)) values.push_back({line.substr(1), value});
    }
    return values;
}

std::vector<std::string> All(const std::string& output, const std::string& label)
{
    std::vector<std::string> out;
    for (const auto& [l, v] : Shown(output))
        if (l == label) out.push_back(v);
    return out;
}

std::string Last(const std::string& output, const std::string& label)
{
    const std::vector<std::string> all = All(output, label);
    return all.empty() ? "" : all.back();
}

class RecordingRunTest : public PlayerRunTest
{
  protected:
    void SetUp() override
    {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(CPrivateDisplay::Start()) << "no X server of this program's own";
        PlayerRunTest::SetUp();
    }

    // Runs the player while xdotool focuses its window, types A, then holds B down until the
    // player has ended.
    SRun RunTyping(const std::string& arguments)
    {
        const std::string typing = std::string("{ timeout 20 xdotool search --sync --onlyvisible --name '^") + kTitle +
                                   "$' windowfocus --sync key a sleep 0.2 keydown b >/dev/null 2>&1 & }; ";
        SRun run = Run(arguments, typing + "timeout 60 ");
        std::system("xdotool keyup b >/dev/null 2>&1");
        return run;
    }

    std::string Bytes(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(RecordingRunTest, ARecordFileReplaysTheSameStepsWithoutTheKeyboard)
{
    const SRun recording = RunTyping("-record r.bin -game " + KeyGame("", 10).Write(Path("record.win")));
    const std::vector<std::string> pressed = All(recording.output, "pressed");
    ASSERT_FALSE(pressed.empty()) << recording.output;
    ASSERT_NE(Last(recording.output, "held"), "") << recording.output;
    const int frames = std::stoi(Last(recording.output, "frames"));
    const std::string bytes = Bytes("r.bin");
    ASSERT_EQ(bytes.size(), size_t(frames) * kInputRecordFrameBytes) << recording.output;
    for (const std::string& step : pressed)
        EXPECT_EQ(bytes[size_t(std::stoi(step) - 1) * kInputRecordFrameBytes + 4624 + kKeyA], 1) << step;

    // A game that runs 30 steps past the recording's end: B stays held, A is never seen again.
    const SRun playback = Run("-playback r.bin -game " + KeyGame("", 40).Write(Path("play.win")), "timeout 60 ");
    EXPECT_EQ(All(playback.output, "pressed"), pressed) << playback.output;
    EXPECT_EQ(Last(playback.output, "held"), Last(recording.output, "held"));
    EXPECT_EQ(Last(playback.output, "b"), "1") << "frozen at the last frame";
    EXPECT_EQ(std::stoi(Last(playback.output, "frames")), std::stoi(Last(recording.output, "held")) + 40);
    EXPECT_EQ(Bytes("r.bin").size(), bytes.size()) << "playing writes nothing";
}

TEST_F(RecordingRunTest, AnInputPlaybackRepeatsAnotherRunsKeysAndNumbers)
{
    const std::string save = CallWithText("qlm_save_input_playback", "p.dat");
    const SRun recording = RunTyping(
        "-game " + KeyGame(Call("qlm_record_input_playback", {4}) + RandomNumbers(), 10, save + save)
                       .Write(Path("record.win")));
    const std::vector<std::string> pressed = All(recording.output, "pressed");
    ASSERT_FALSE(pressed.empty()) << recording.output;
    EXPECT_NE(recording.output.find("Unable to find RecordBuffer, can't save recording\n"), std::string::npos);
    const std::string frames = Last(recording.output, "frames");

    // The second run ends when the playback says it has stopped (other system events come
    // too, such as the audio system's).
    const std::string type = "push.s \"type\"\nconv.s.v\npush.v builtin.async_load\ncall.i ds_map_find_value 2\n";
    const std::string stopped = Show("type", type) + type +
                                "push.s \"ReplayPlaybackStopped\"\nconv.s.v\nset.v.v eq\nbf other\n" +
                                Call("game_end", {0}) + "other:\n";
    const SRun playback = Run(
        "-game " + KeyGame(CallWithText("qlm_input_playback", "p.dat") + RandomNumbers(), 100000, "",
                           {{EEvent::Other, 75, stopped}})
                       .Write(Path("play.win")),
        "timeout 60 ");
    EXPECT_NE(playback.output.find("Found input playback of " + frames + " frames \n"), std::string::npos)
        << playback.output;
    EXPECT_EQ(All(playback.output, "r"), All(recording.output, "r"));
    EXPECT_EQ(All(playback.output, "pressed"), pressed);
    EXPECT_EQ(Last(playback.output, "held"), Last(recording.output, "held"));
    EXPECT_NE(playback.output.find("Ending playback as we have reached the end of the buffer "), std::string::npos);
    EXPECT_EQ(Last(playback.output, "type"), "ReplayPlaybackStopped");
}

} // namespace
