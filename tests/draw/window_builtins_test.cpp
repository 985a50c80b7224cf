// The window and display built-ins in the built player: what a game sets it reads back,
// and what the window on the test display does when the game sizes, moves or centres it,
// switches full screen or moves the mouse.
#include "../runtime/player_process.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs small games in the built player and checks the text they print. A test joins snippets of VM
// assembly into event code, puts that code on one object in one room, writes the game to disk and
// starts the player on it. Values come back through show_debug_message: the first test filters
// bare numbers from the output, while the later ones print a label before each value and look it
// up in a map. Settings that read back at once are tested in a single Create event. Changes that
// need frames to take effect go through StagedGame, which spreads the steps over alarms.
class WindowBuiltinsRun : public PlayerRunTest
{
};

// The result of the first call stays on the stack as the one argument of show_debug_message. The
// final popz.v drops what that call returns, so the snippet leaves the stack as it found it and
// can be joined to others.
std::string CallPrinting(const std::string& name)
{
    return "call.i " + name + " 0\ncall.i show_debug_message 1\npopz.v\n";
}

// The text in `push` must leave exactly one variable on the stack, because the call is made with
// an argument count of 1. That is why the callers end it with a conv to v.
std::string CallWith(const std::string& name, const std::string& push)
{
    return push + "call.i " + name + " 1\npopz.v\n";
}

TEST_F(WindowBuiltinsRun, CursorColourAndCaptionReadBackAsSet)
{
    // The cursor is set twice, so reading -20 shows that the later call replaced -3. The caption
    // is printed as its length, which makes it a number line like the other results.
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
    // The timeout command ends a player that does not reach game_end, so a hang becomes a failed
    // test after 60 seconds.
    const SRun run = Run("-game " + game.Write(Path("window.win")), "timeout 60 ");
    // 0x12345678 keeps its low 24 bits: 0x345678.
    const std::vector<std::string> expected = {"-20", "3430008", "0", "1", "0"};
    // Other player output is dropped by keeping just the lines that equal one of the expected
    // values. Order and repeats are kept, so the comparison also checks the sequence of the calls.
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);)
        if (line == "-20" || line == "3430008" || line == "0" || line == "1") lines.push_back(line);
    EXPECT_EQ(lines, expected) << run.output;
}

// Prints "?label", then the value that `value` leaves on the stack.
std::string Show(const std::string& label, const std::string& value)
{
    // The label is printed before `value` runs. Code in `value` must therefore print nothing
    // itself, or Shown would take that line for the value.
    return "push.s \"?" + label + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n" + value +
           "call.i show_debug_message 1\npopz.v\n";
}

// The last argument of Call keeps the result on the stack, where the other Show expects to find
// the value to print.
std::string Show(const std::string& label, const std::string& name, std::vector<int> args)
{
    return Show(label, Call(name, std::move(args), true));
}

// Entry `index` of window_get_visible_rects over the rectangle.
std::string Rect(const std::string& label, std::vector<int> rect, int index)
{
    // Arguments are pushed last first: the index goes down before the array, so that the array
    // ends on top as array_get's first argument. The built-in is called afresh for each entry
    // read.
    return Show(label, "push.i " + std::to_string(index) + "\nconv.i.v\n" +
                           Call("window_get_visible_rects", std::move(rect), true) + "call.i array_get 2\n");
}

// Each "?label" line and the line after it.
std::map<std::string, std::string> Shown(const std::string& output)
{
    // A label that is printed twice keeps its later value.
    std::map<std::string, std::string> values;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::string value;
        // The inner getline consumes the value line, so a value that itself starts with '?' is not
        // mistaken for a label. A label with no line after it is left out.
        if (line.size() > 1 && line[0] == '?' && std::getline(in, value)) values[line.substr(1)] = value;
    }
    return values;
}

// A 640 x 480 game whose object runs `create`, then each stage 15 frames after the one
// before (alarms 0, 1, ...); the last stage ends the game.
TestGame StagedGame(const std::string& create, const std::vector<std::string>& stages)
{
    // The gap between stages lets a request made in one stage take effect before the next stage
    // reads the result. `stages` must not be empty: Create would set alarm 0, but no alarm event
    // would exist to end the game.
    TestGame game;
    std::vector<SEventCode> events{{EEvent::Create, create + Call("alarm_set", {0, 15})}};
    for (size_t i = 0; i < stages.size(); i++) {
        const bool last = i + 1 == stages.size();
        // Stage i is the code of alarm i and sets alarm i + 1. With two stages, alarm 0 runs after
        // 15 frames and sets alarm 1, which runs 15 frames later and calls game_end.
        events.push_back({EEvent::Alarm, int32_t(i),
                          stages[i] + (last ? Call("game_end", {0}) : Call("alarm_set", {int(i) + 1, 15}))});
    }
    game.Object("o_probe", std::move(events));
    game.Room("r0", {{"o_probe", 0, 0}});
    return game;
}

TEST_F(WindowBuiltinsRun, SettingsReadBackAndTheDisplaysAreListed)
{
    // Order matters here, since each read shows the state left by the calls before it. Timing
    // method 2 is requested after 0 and is expected to read back as 0. The rectangles are given as
    // left, top, right and bottom; the first sticks out past the left edge of the display, and the
    // "far" one lies wholly to its right.
    const std::string create =
        Show("fullscreen", "window_get_fullscreen", {}) +
        Show("borderless", "window_get_borderless_fullscreen", {}) +
        Call("window_enable_borderless_fullscreen", {1}) +
        Show("borderless after", "window_get_borderless_fullscreen", {}) +
        Show("timing", "display_get_timing_method", {}) + Call("display_set_timing_method", {0}) +
        Show("timing 0", "display_get_timing_method", {}) + Call("display_set_timing_method", {2}) +
        Show("timing 2", "display_get_timing_method", {}) + Call("display_set_sleep_margin", {4}) +
        Show("margin 4", "display_get_sleep_margin", {}) +
        Show("orientation", "display_get_orientation", {}) + Show("showicons", "window_get_showicons", {}) +
        Show("display width", "display_get_width", {}) + Show("display height", "display_get_height", {}) +
        Rect("r0", {-100, 50, 500, 2000}, 0) + Rect("r1", {-100, 50, 500, 2000}, 1) +
        Rect("r2", {-100, 50, 500, 2000}, 2) + Rect("r3", {-100, 50, 500, 2000}, 3) +
        Rect("r4", {-100, 50, 500, 2000}, 4) + Rect("r5", {-100, 50, 500, 2000}, 5) +
        Rect("r6", {-100, 50, 500, 2000}, 6) + Rect("r7", {-100, 50, 500, 2000}, 7) +
        Rect("far0", {200000, 0, 200100, 10}, 0) + Rect("far2", {200000, 0, 200100, 10}, 2) +
        Rect("far6", {200000, 0, 200100, 10}, 6) +
        Show("count", Call("window_get_visible_rects", {0, 0, 1, 1}, true) + "call.i array_length 1\n") +
        Call("game_end", {0});
    TestGame game;
    game.Object("o_probe", {{EEvent::Create, create}});
    game.Room("r0", {{"o_probe", 0, 0}});
    const SRun run = Run("-game " + game.Write(Path("settings.win")), "timeout 60 ");
    // Not const, because operator[] adds an empty string for a missing label. A value that was not
    // printed then fails its comparison, with the output shown.
    std::map<std::string, std::string> v = Shown(run.output);
    const std::map<std::string, std::string> expected = {
        {"fullscreen", "0"}, {"borderless", "0"},  {"borderless after", "1"},
        {"timing", "1"},     {"timing 0", "0"},    {"timing 2", "0"},
        {"margin 4", "4"},   {"orientation", "0"}, {"showicons", "0"},
    };
    for (const auto& [label, value] : expected)
        EXPECT_EQ(v[label], value) << label << "\n" << run.output;

    // One display at the desktop's origin on the test display (the window's own).
    ASSERT_EQ(v["count"], "8") << run.output;
    // std::stoi throws on an empty string, so the ASSERT above stops the test first when the game
    // printed nothing.
    const int width = std::stoi(v["display width"]), height = std::stoi(v["display height"]);
    const std::vector<std::string> rect = {v["r0"], v["r1"], v["r2"], v["r3"],
                                           v["r4"], v["r5"], v["r6"], v["r7"]};
    // The first four entries are the part of the rectangle on the display, the last four the
    // display itself. From -100, 50, 500, 2000 the left edge is cut to 0 and the bottom to the
    // display height: 1080 on a display 1080 high. The right edge stays 500, so the display must
    // be at least that wide.
    EXPECT_EQ(rect, (std::vector<std::string>{"0", "50", "500", std::to_string(std::min(height, 2000)), "0",
                                              "0", std::to_string(width), std::to_string(height)}))
        << run.output;
    // A rectangle that misses the display gives zeros for the overlap, yet the display's own size
    // is still listed.
    EXPECT_EQ((std::vector<std::string>{v["far0"], v["far2"], v["far6"]}),
              (std::vector<std::string>{"0", "0", std::to_string(width)}));
}

// A size request for the current size changes nothing, so no display reset frees the
// surface; a new size rebuilds the display (surfaces go) and the window takes the size
// (within the limits the game set) where the game placed it. The test display has no window manager, which
// leaves placement to the program.
TEST_F(WindowBuiltinsRun, TheWindowTakesTheSizeAndPlaceTheGameAsksFor)
{
    // The surface serves as the witness for a display reset: its handle is kept in a global so
    // that later stages can ask whether it still exists.
    const std::string create =
        Show("width", "window_get_width", {}) + Show("height", "window_get_height", {}) +
        Call("surface_create", {8, 8}, true) + "pop.v.v global.surf\n" + Call("window_set_size", {640, 480});
    const std::string surfaceExists = "push.v global.surf\ncall.i surface_exists 1\n";
    // "kept" is read before the new size is requested, so it reports on the 640 x 480 request made
    // in Create 15 frames earlier.
    const std::string same = Show("kept", surfaceExists) + Call("window_set_size", {480, 360}) +
                             Call("window_set_position", {100, 60});
    // The position set in the stage before must be read ahead of window_center, which replaces it.
    // The pointer is likewise read before window_mouse_set, to give the unfocused case below a
    // value to compare with.
    const std::string resized =
        Show("kept after", surfaceExists) + Show("new width", "window_get_width", {}) +
        Show("new height", "window_get_height", {}) + Show("x", "window_get_x", {}) +
        Show("y", "window_get_y", {}) + Show("display width", "display_get_width", {}) +
        Show("display height", "display_get_height", {}) + Call("window_center", {}) +
        Show("centre x", "window_get_x", {}) + Show("centre y", "window_get_y", {}) +
        Show("focus", "window_has_focus", {}) + Show("mouse x", "display_mouse_get_x", {}) +
        Show("mouse y", "display_mouse_get_y", {}) + Call("window_mouse_set", {10, 20}) +
        Show("moved x", "display_mouse_get_x", {}) + Show("moved y", "display_mouse_get_y", {});
    // There is no maximum height yet, so the request for 300 x 900 should give 500 x 900: the
    // width rises to its minimum and the height stays as asked.
    const std::string limited = Call("window_set_min_width", {500}) + Call("window_set_min_height", {400}) +
                                Call("window_set_max_width", {600}) + Call("window_set_size", {300, 900});
    // The maximum height is added only after the 900 has been read. The request for 900 x 900 then
    // meets both maximums and should give 600 x 450.
    const std::string clamped = Show("limited width", "window_get_width", {}) +
                                Show("limited height", "window_get_height", {}) +
                                Call("window_set_max_height", {450}) + Call("window_set_size", {900, 900});
    const std::string clampedAgain =
        Show("max width", "window_get_width", {}) + Show("max height", "window_get_height", {});
    const SRun run =
        Run("-game " +
                StagedGame(create, {same, resized, limited, clamped, clampedAgain}).Write(Path("size.win")),
            "timeout 60 ");
    std::map<std::string, std::string> v = Shown(run.output);
    EXPECT_EQ(v["width"], "640") << run.output;
    EXPECT_EQ(v["height"], "480");
    EXPECT_EQ(v["kept"], "1") << "the current size starts no reset";
    EXPECT_EQ(v["kept after"], "0") << "a new size rebuilds the display";
    EXPECT_EQ(v["new width"], "480");
    EXPECT_EQ(v["new height"], "360");
    EXPECT_EQ(v["x"], "100");
    EXPECT_EQ(v["y"], "60");
    const int width = std::stoi(v["display width"]), height = std::stoi(v["display height"]);
    // On a display 1280 wide, the 480 wide window is centred at (1280 - 480) / 2 = 400.
    EXPECT_EQ(v["centre x"], std::to_string((width - 480) / 2));
    EXPECT_EQ(v["centre y"], std::to_string((height - 360) / 2));
    // The size limits hold for the game's own requests.
    EXPECT_EQ(
        (std::vector<std::string>{v["limited width"], v["limited height"], v["max width"], v["max height"]}),
        (std::vector<std::string>{"500", "900", "600", "450"}))
        << run.output;
    // The pointer moves into the window only while it has the focus; which case ran shows
    // in the test's report.
    RecordProperty("window_focus", v["focus"]);
    // window_mouse_set takes a place inside the window, while display_mouse_get_x and
    // display_mouse_get_y answer in display coordinates. The expected place is thus the centred
    // corner plus the offset: 400 + 10 = 410 across on a display 1280 wide. Without the focus the
    // pointer must stay where it was.
    if (v["focus"] == "1") {
        EXPECT_EQ(v["moved x"], std::to_string((width - 480) / 2 + 10)) << run.output;
        EXPECT_EQ(v["moved y"], std::to_string((height - 360) / 2 + 20));
    } else {
        EXPECT_EQ(v["moved x"], v["mouse x"]) << run.output;
        EXPECT_EQ(v["moved y"], v["mouse y"]);
    }
}

// Full screen fills the display; leaving it brings back the windowed size.
TEST_F(WindowBuiltinsRun, FullScreenFillsTheDisplayAndGivesTheWindowBack)
{
    // The setting is read in the same event as the request, so it must report 1 straight away. The
    // window size is checked a stage later.
    const std::string create =
        Call("window_set_fullscreen", {1}) + Show("asked", "window_get_fullscreen", {});
    // Sizes are read before full screen is switched off, and the last stage reads them again 15
    // frames after that.
    const std::string full =
        Show("full width", "window_get_width", {}) + Show("full height", "window_get_height", {}) +
        Show("display width", "display_get_width", {}) + Show("display height", "display_get_height", {}) +
        Call("window_set_fullscreen", {0});
    const std::string back = Show("fullscreen", "window_get_fullscreen", {}) +
                             Show("width", "window_get_width", {}) + Show("height", "window_get_height", {});
    const SRun run = Run("-game " + StagedGame(create, {full, back}).Write(Path("full.win")), "timeout 60 ");
    std::map<std::string, std::string> v = Shown(run.output);
    EXPECT_EQ(v["asked"], "1") << run.output;
    EXPECT_EQ(v["full width"], v["display width"]);
    EXPECT_EQ(v["full height"], v["display height"]);
    EXPECT_EQ(v["fullscreen"], "0");
    EXPECT_EQ(v["width"], "640");
    EXPECT_EQ(v["height"], "480");
}

} // namespace
