// The window built-ins in the built player: what a game sets it reads back.
#include "../runtime/player_process.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

class WindowBuiltinsRun : public PlayerRunTest
{
};

std::string CallPrinting(const std::string& name)
{
    return "call.i " + name + " 0\ncall.i show_debug_message 1\npopz.v\n";
}

std::string CallWith(const std::string& name, const std::string& push)
{
    return push + "call.i " + name + " 1\npopz.v\n";
}

TEST_F(WindowBuiltinsRun, CursorColourAndCaptionReadBackAsSet)
{
    const std::string code =
        CallWith("window_set_cursor", "push.i -3\nconv.i.v\n") +
        CallWith("window_set_cursor", "push.i -20\nconv.i.v\n") + CallPrinting("window_get_cursor") +
        CallWith("window_set_colour", "push.i 305419896\nconv.i.v\n") + CallPrinting("window_get_colour") +
        CallWith("window_set_caption", "push.s \"abc\"\nconv.s.v\n") +
        CallWith("window_set_caption", "push.s \"\"\nconv.s.v\n") +
        "call.i window_get_caption 0\ncall.i string_length 1\ncall.i show_debug_message 1\npopz.v\n" +
        CallPrinting("window_get_visible") + CallPrinting("window_get_sizeable") +
        "push.i 0\nconv.i.v\ncall.i game_end 1\npopz.v\n";
    TestGame game;
    game.Object("o_probe", {{EEvent::Create, code}});
    game.Room("r0", {{"o_probe", 0, 0}});
    const SRun run = Run("-game " + game.Write(Path("window.win")), "timeout 60 ");
    // 0x12345678 keeps its low 24 bits: 0x345678.
    const std::vector<std::string> expected = {"-20", "3430008", "0", "1", "0"};
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);)
        if (line == "-20" || line == "3430008" || line == "0" || line == "1") lines.push_back(line);
    EXPECT_EQ(lines, expected) << run.output;
}

} // namespace
