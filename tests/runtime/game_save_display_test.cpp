// A saved game carried from one run of the built player to the next, under the test display
// with the save area in the test's folder: the first run sets the game up in its create
// event, saves it and prints its state when an alarm fires; the second run finds the save,
// loads it in the same create event, and the restored alarm prints the same state. The
// shown virtual key is read back from the second run's window.
#include "gamewriter/game_writer.h"
#include "player_process.h"
#include "player_window.h"
#include "variable_probe.h"
#include "window_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts each line the game reports, so that RunUntilDone can pick those lines out of everything
// else the player prints.
constexpr const char* kMark = "| ";

// The process id keeps test processes running at the same time from finding each other's windows.
// Both player runs share the title, since one test process starts them.
std::string Title()
{
    return "Lumeno save test " + std::to_string(getpid());
}

// The string is converted to a variant because the calls and the .v operations that follow work on
// variants. The text goes in unescaped, so it must not contain a double quote.
std::string Text(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\n";
}

// show_debug_message("| label=" + string(value)), the value pushed by `push`.
std::string Show(const std::string& label, const std::string& push)
{
    // The label is pushed first and stays beneath the value while string() converts it; add.v.v
    // then joins the two. Show("cell", ...) with a value of 5 prints "| cell=5".
    return Text(kMark + label + "=") + push + "call.i string 1\nadd.v.v\ncall.i show_debug_message 1\npopz.v\n";
}

std::string Push(const std::string& variable)
{
    return "push.v " + variable + "\n";
}

// Arguments are pushed last first, so layer_create(-100, "RunLayer") needs the text pushed before
// the number. The count must match what was pushed, and the call's result stays on the stack for
// the code that follows.
std::string PushCall(const std::string& name, const std::string& pushedArgs, int count)
{
    return pushedArgs + "call.i " + name + " " + std::to_string(count) + "\n";
}

std::string PushInt(int value)
{
    return "push.i " + std::to_string(value) + "\nconv.i.v\n";
}

// Drops the value that a call leaves behind, so that a call made for its effect alone does not
// leave the stack one entry higher.
std::string Statement(const std::string& valueCode)
{
    return valueCode + "popz.v\n";
}

// element `index` of variable = value pushed by `push`
std::string SetElement(const std::string& variable, int index, const std::string& push)
{
    // The value lies beneath the index, and the index stays a plain integer, unlike call
    // arguments, which are converted to variants.
    return push + "push.i " + std::to_string(index) + "\npop.v.v " + variable + "[]\n";
}

// The layer made at run time, by name, and the first element of a kind on it (element ids
// are new after a load, and the order of the kinds may change).
const std::string kRunLayer = PushCall("layer_get_id", Text("RunLayer"), 1);
constexpr int kBackgroundElement = 1, kTilemapElement = 5;
// The kind is pushed first and so becomes argument1 of scr_first; the layer, pushed last, is
// argument0. The layer is looked up by name on every use, so no id from before the save is needed.
std::string FirstElement(int kind)
{
    return PushCall("scr_first", PushInt(kind) + kRunLayer, 2);
}
// Walks the layer's elements from index 0 and returns the id of the first one whose type equals
// argument1. An empty list fails the first comparison and goes straight to the end, which returns
// -1, as does a list without a match.
const char* const kFirstElement = R"(.args 2
push.v argument.argument0
call.i layer_get_all_elements 1
pop.v.v local.els
push.i 0
conv.i.v
pop.v.v local.i
loop:
push.v local.i
push.v local.els
call.i array_length 1
set.v.v lt
bf none
push.v local.i
conv.v.i
push.v local.els[]
call.i layer_get_element_type 1
push.v argument.argument1
set.v.v eq
bf next
push.v local.i
conv.v.i
push.v local.els[]
ret.v
next:
push.v local.i
push.e 1
add.i.v
pop.v.v local.i
b loop
none:
push.i -1
conv.i.v
ret.v
)";

// Code for the first run only. It gives values to what Report prints and saves last, so that all
// of them, the running alarm included, are in the file.
std::string SetUp()
{
    std::string code;
    code += Statement(PushCall("path_start", PushInt(0) + PushInt(0) + PushInt(2) + PushInt(0), 4));
    code += AsmWrite("self.sprite_index", 3);
    code += AsmWrite("self.vreal", 2.5) + AsmWriteText("self.vstr", "abc");
    code += SetElement("self.varr", 0, "push.d 1\nconv.d.v\n") + SetElement("self.varr", 1, Text("two")) +
            SetElement("self.varr", 2, "push.d 3\nconv.d.v\n");
    code += AsmWrite("global.greal", 1.25) + AsmWriteText("global.gstr", "xyz");
    code += SetElement("global.garr", 0, "push.d 4\nconv.d.v\n") + SetElement("global.garr", 1, "push.d 5\nconv.d.v\n") +
            SetElement("global.garr", 2, Text("six"));
    code += AsmWrite("builtin.score", 12) + AsmWrite("builtin.lives", 3) + AsmWrite("builtin.health", 57.25);
    code += AsmWriteText("builtin.caption_score", "");
    // The instance is looked up before the next statement deactivates its object, because a
    // deactivated instance can no longer be found. Object 1 is o_other, the second object SaveGame
    // adds.
    code += PushCall("instance_find", PushInt(0) + PushInt(1), 2) + "pop.v.v global.other\n";
    code += Statement(PushCall("instance_deactivate_object", PushInt(1), 1));
    code += PushCall("layer_create", Text("RunLayer") + PushInt(-100), 2) + "pop.v.v global.layer\n";
    code += Statement(PushCall("layer_x", "push.d 7.5\nconv.d.v\n" + Push("global.layer"), 2));
    code += Statement(PushCall("layer_set_visible", PushInt(0) + Push("global.layer"), 2));
    code += PushCall("layer_tilemap_create", PushInt(4) + PushInt(4) + PushInt(0) + PushInt(0) + PushInt(0) +
                                                 Push("global.layer"),
                     6) +
            "pop.v.v global.map\n";
    // Sets tile 5 at column 1, row 2 of the 4 by 4 map. Report reads the same cell and expects 5.
    code += Statement(PushCall("tilemap_set", PushInt(2) + PushInt(1) + PushInt(5) + Push("global.map"), 4));
    code += Statement(PushCall("layer_background_create", PushInt(4) + Push("global.layer"), 2));
    // The fraction is deliberate: a load keeps whole pixels of a view, so 10.75 in the first run
    // must read 10 in the second.
    code += AsmWrite("builtin.view_xview[0]", 10.75);
    // Three keys, 20 by 20 pixels, starting at x = 0, 30 and 60 along the top edge. The gaps
    // between them let the test sample one pixel inside each key.
    for (int k = 0; k < 3; ++k)
        code += Statement(PushCall("virtual_key_add", PushInt(65 + k) + PushInt(20) + PushInt(20) + PushInt(0) +
                                                          PushInt(30 * k),
                                   5));
    code += Statement(PushCall("virtual_key_show", PushInt(2), 1));
    // Must come before game_save. The second run never sets this alarm itself, so its report can
    // only be started by the alarm that the save restores.
    code += AsmWrite("self.alarm[0]", 2);
    code += Statement(PushCall("game_save", Text("s.sav"), 1));
    return code;
}

// Runs in alarm 0 of both runs with the same code, so the two outputs can be compared line by
// line.
std::string Report()
{
    std::string code;
    code += Show("room", Push("builtin.room")) + Show("room name", PushCall("room_get_name", Push("builtin.room"), 1));
    code += Show("id", Push("self.id")) + Show("other", Push("global.other"));
    for (const char* v : {"x", "y", "direction", "speed", "path_position", "sprite_index", "vreal", "vstr", "varr"})
        code += Show(v, Push(std::string("self.") + v));
    for (const char* v : {"greal", "gstr", "garr"})
        code += Show(v, Push(std::string("global.") + v));
    for (const char* v : {"score", "lives", "health", "caption_score"})
        code += Show(v, Push(std::string("builtin.") + v));
    code += Show("other exists", PushCall("instance_exists", Push("global.other"), 1));
    // Placed after the first "other exists" line, which has to see the instance still deactivated.
    // Alarm 1 prints that line again once the activation has been requested.
    code += Statement(PushCall("instance_activate_all", "", 0));
    code += Show("layer depth", PushCall("layer_get_depth", kRunLayer, 1));
    code += Show("layer x", PushCall("layer_get_x", kRunLayer, 1));
    code += Show("layer visible", PushCall("layer_get_visible", kRunLayer, 1));
    code += Show("cell", PushCall("tilemap_get", PushInt(2) + PushInt(1) + FirstElement(kTilemapElement), 3));
    code += Show("background sprite", PushCall("layer_background_get_sprite", FirstElement(kBackgroundElement), 1));
    code += Show("view x", "push.i 0\npush.v builtin.view_xview[]\n");
    // Adding a key also shows how many are in use: with keys 1 to 3 restored, the new one must be
    // number 4.
    code += Show("next key", PushCall("virtual_key_add", PushInt(68) + PushInt(20) + PushInt(20) + PushInt(0) + PushInt(90), 5));
    // A layer made now gets an id no saved layer has.
    code += Show("new layer is another", PushCall("layer_create", PushInt(0), 1) + kRunLayer + "set.v.v ne\nconv.b.v\n");
    code += AsmWrite("self.alarm[1]", 1);
    return code;
}

TestGame SaveGame()
{
    TestGame game;
    game.Header().displayName = Title();
    game.Path({.name = "p_line", .points = {{0, 0}, {100, 0}}});
    game.Script("scr_first", kFirstElement);
    // When the save exists, the event loads it and exits before the setup label. Without that exit
    // the second run would set every value afresh, and matching output would prove nothing about
    // the load.
    const std::string create = PushCall("file_exists", Text("s.sav"), 1) + "conv.v.b\nbf setup\n" +
                               Statement(PushCall("game_load", Text("s.sav"), 1)) + "exit.i\nsetup:\n" + SetUp();
    // The done line is printed last, after alarm 1's own check, because RunUntilDone stops waiting
    // as soon as it appears.
    game.Object("o_ctl", {{EEvent::Create, create},
                          {EEvent::Alarm, 0, Report()},
                          {EEvent::Alarm, 1, Show("other exists", PushCall("instance_exists", Push("global.other"), 1)) +
                                                 TestPrint("| done")}});
    game.Object("o_other");
    // The game starts here and moves straight on, so the save is made in room 1 and not in the
    // room the game starts in.
    game.Room("r_first", {}, {.creationCode = Statement(PushCall("room_goto_next", "", 0))});
    SRoomOptions play;
    play.viewsEnabled = true;
    play.views = {SRoomView{}};
    game.Room("r_play", {{"o_ctl", 40, 50}, {"o_other", 80, 90}}, play);
    return game;
}

class GameSaveDisplayTest : public PlayerProcessTest
{
  protected:
    // Runs the player until the game says it is done; its marked lines, and the window's id.
    std::vector<std::string> RunUntilDone(std::string* windowId)
    {
        Start((m_dir / "data.win").string(), true);
        const std::string report = WaitForViewableWindow(Title());
        const size_t at = report.find("Window id: ");
        // The id starts 11 characters on, the length of "Window id: ", and ends at the next space.
        // If the report has no such text, *windowId keeps its value.
        if (at != std::string::npos) *windowId = report.substr(at + 11, report.find(' ', at + 11) - (at + 11));
        // Waits at most 400 times 25 ms, about 10 seconds. On a timeout the lines printed so far
        // are returned, and the caller's comparisons show what is absent.
        for (int i = 0; i < 400 && Output().find("| done") == std::string::npos; ++i)
            usleep(25000);
        std::vector<std::string> lines;
        std::istringstream in(Output());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(kMark, 0) == 0) lines.push_back(line);
        return lines;
    }
};

TEST_F(GameSaveDisplayTest, ASecondRunCarriesOnFromTheSaveOfTheFirst)
{
    SaveGame().Write((m_dir / "data.win").string());
    std::string window;
    const std::vector<std::string> first = RunUntilDone(&window);
    ASSERT_FALSE(window.empty()) << Output();
    Close();

    std::filesystem::path save;
    // Where the player puts its save area below the folder is not assumed; the file is found by
    // its name.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir))
        if (entry.path().filename() == "s.sav") save = entry.path();
    ASSERT_FALSE(save.empty()) << "the first run wrote no save";
    std::ifstream file(save, std::ios::binary);
    std::vector<uint8_t> head(8);
    file.read(reinterpret_cast<char*>(head.data()), 8);
    // The words are little-endian: 0x54, 0x03 is 3 * 256 + 84 = 852, and the next four bytes are
    // 1. The buffer starts as zeros, so a file that is too short fails here as well.
    EXPECT_EQ(head, (std::vector<uint8_t>{0x54, 0x03, 0, 0, 1, 0, 0, 0})) << "852, then the game id";

    const std::vector<std::string> second = RunUntilDone(&window);
    // The view keeps whole pixels; everything else reads as it did.
    ASSERT_EQ(second.size(), first.size()) << Output();
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i] == "| view x=10.75")
            EXPECT_EQ(second[i], "| view x=10");
        else
            EXPECT_EQ(second[i], first[i]);
    }
    // Matching runs are not enough, since both could be wrong in the same way, so these lines are
    // checked against fixed values. The lines that are absent are collected first, so one failure
    // names them all.
    const std::vector<std::string> some = {"| room=1",
                                           "| room name=r_play",
                                           "| sprite_index=3",
                                           "| vstr=abc",
                                           "| score=12",
                                           "| lives=3",
                                           "| health=57.25",
                                           "| caption_score=",
                                           "| other exists=0",
                                           "| layer depth=-100",
                                           "| layer x=7.50",
                                           "| layer visible=0",
                                           "| cell=5",
                                           "| background sprite=4",
                                           "| view x=10",
                                           "| next key=4",
                                           "| new layer is another=1",
                                           "| done"};
    std::string missing;
    for (const std::string& line : some)
        if (std::find(second.begin(), second.end(), line) == second.end()) missing += line + "\n";
    EXPECT_EQ(missing, "") << Output();

    // Keys 1 to 3 came back, the second shown: a white square over the black room.
    if (std::system("command -v xwd >/dev/null 2>&1") == 0 && !window.empty()) {
        SWindowPicture picture;
        // The window may be up before the keys are drawn, so it is captured again until key 2
        // turns white, at most 200 times with 50 ms between captures.
        for (int i = 0; i < 200 && picture.At(40, 10) != 0xFFFFFF; ++i) {
            picture = Window_Capture(window);
            usleep(50000);
        }
        // Each sample is the middle of a key: key 2 covers x 30 to 50, key 1 covers 0 to 20 and
        // key 3 covers 60 to 80, all from y 0 to 20. Keys 1 and 3 were never shown, so the black
        // room is seen there.
        EXPECT_EQ(picture.At(40, 10), 0xFFFFFFu) << "key 2";
        EXPECT_EQ(picture.At(10, 10), 0x000000u) << "key 1";
        EXPECT_EQ(picture.At(70, 10), 0x000000u) << "key 3";
    }
    Close();
}

} // namespace
