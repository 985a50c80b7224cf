// The frame's image: the arithmetic of port scaling, legacy view following, the letterbox
// and the application surface's placement; then the built player on small games that print
// from their draw events and read back pixels of the finished frame.
#include "draw/room_renderer.h"

#include "../runtime/player_process.h"
#include "gamewriter/image_writer.h"
#include "runtime/window_services.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(RoomRendererMath, PortScaleFillsTheTargetAndNeverDividesByZero)
{
    // The scale is target / span, as in 1280 / 640 = 2. A span of zero or less gives 1, so a bad
    // size leads neither to a division by zero nor to a mirrored image.
    struct SCase
    {
        int32_t target, span;
        float scale;
    } cases[] = {{1280, 640, 2.0f}, {480, 240, 2.0f}, {640, 640, 1.0f}, {640, 0, 1.0f}, {640, -5, 1.0f}};
    for (const SCase& c : cases)
        EXPECT_EQ(Room_PortScale(c.target, c.span), c.scale) << c.target << " over " << c.span;
}

TEST(RoomRendererMath, LegacyFollowKeepsTheTargetInsideTheBorder)
{
    // The last case fixes the order of the room limits. The left edge is first held at 0 or more,
    // then the right edge at the room's end, so 150 - 200 = -50 wins over 0.
    struct SCase
    {
        const char* what;
        float position, size, target;
        int32_t border, speed, room;
        float left;
    } cases[] = {
        {"10 px from the left edge moves 32 in", 100, 200, 110, 32, -1, 1000, 78},
        {"the move is limited to hspeed", 100, 200, 110, 32, 5, 1000, 95},
        {"hspeed 0 holds the view", 100, 200, 110, 32, 0, 1000, 100},
        {"near the right edge", 100, 200, 290, 32, -1, 1000, 122},
        {"well inside stays", 100, 200, 200, 32, -1, 1000, 100},
        {"a narrow view is centred", 100, 60, 200, 32, -1, 1000, 170},
        {"never left of the room", 100, 200, 10, 32, -1, 1000, 0},
        {"a room narrower than the view ends negative", 0, 200, 50, 32, -1, 150, -50},
    };
    // With position 100, size 200 and border 32, the target can be anywhere from 132 to 268
    // without moving the view. At 110 the view goes to 110 - 32 = 78, at 290 to 290 + 32 - 200 =
    // 122. A size of 60 cannot hold two borders of 32, so the target is centred: 200 - 30 = 170.
    for (const SCase& c : cases)
        EXPECT_EQ(Room_FollowAxis(c.position, c.size, c.target, c.border, c.speed, c.room), c.left) << c.what;
}

TEST(RoomRendererMath, KeepAspectCentresTheSurface)
{
    // Keeping the aspect takes the smaller of the two scales. 640 x 480 in 1920 x 1080 gives
    // min(3, 2.25) = 2.25, so the image is 1440 x 1080 with (1920 - 1440) / 2 = 240 on either
    // side. With keep false the surface is stretched over the whole target.
    struct SCase
    {
        float sw, sh, w, h;
        bool keep;
        float x, y, dw, dh;
    } cases[] = {
        {640, 480, 1920, 1080, true, 240, 0, 1440, 1080},
        {640, 480, 640, 960, true, 0, 240, 640, 480},
        {640, 480, 1280, 960, true, 0, 0, 1280, 960},
        {640, 480, 1920, 1080, false, 0, 0, 1920, 1080},
    };
    for (const SCase& c : cases) {
        float x, y, w, h;
        Display_FitRect(c.sw, c.sh, 0, 0, c.w, c.h, c.keep, &x, &y, &w, &h);
        EXPECT_EQ((std::vector<float>{x, y, w, h}), (std::vector<float>{c.x, c.y, c.dw, c.dh}))
            << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h;
        int mx, my;
        Window_GetLetterbox(int(c.sw), int(c.sh), int(c.w), int(c.h), c.keep, &mx, &my);
        EXPECT_EQ(mx, int(c.x));
        EXPECT_EQ(my, int(c.y));
    }
}

// Events of the draw type.
constexpr int32_t kDraw = 0, kGUI = 64, kBegin = 72, kEnd = 73, kGUIBegin = 74, kGUIEnd = 75, kPre = 76,
                  kPost = 77;

std::string Print(const std::string& text)
{
    // The string is converted to a variable for the call, and popz.v drops the call's result so
    // that the stack is level again. The text goes between the quotes as it is, so it must not
    // hold a quote itself.
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
}

std::string PrintPixel(int x, int y)
{
    // Passing true leaves the colour on the stack, where show_debug_message takes it as its
    // argument. It prints as a decimal number, 0x00FF00 as 65280.
    return Call("draw_getpixel", {x, y}, true) + "call.i show_debug_message 1\npopz.v\n";
}

SEventCode DrawEvent(int32_t number, std::string code)
{
    return SEventCode(EEvent::Draw, number, std::move(code));
}

// A legacy game (no layers) with a 640 x 480 window; the room is 320 x 240 seen through
// two views side by side whose ports fill the window at scale 2. Its alarm ends the game
// in the third frame, before that frame's step.
TestGame LegacyGame(std::vector<SEventCode> events, const std::string& create = "")
{
    TestGame game;
    game.Header().major = 1;
    game.Header().windowWidth = 640;
    game.Header().windowHeight = 480;
    // The caller's create code runs before the alarm is set. The alarm is the fallback end: a test
    // that counts frames gets two full ones, while the pixel tests call game_end themselves from
    // the GUI end event.
    events.push_back({EEvent::Create, create + Call("alarm_set", {0, 3})});
    events.push_back({EEvent::Alarm, 0, Call("game_end", {0})});
    game.Object("o_probe", std::move(events));
    SRoomOptions room{
        .recordVersion = 1, .width = 320, .height = 240, .colour = 0x0000FF, .viewsEnabled = true};
    room.views = {
        {.viewX = 0, .viewWidth = 160, .viewHeight = 240, .portX = 0, .portWidth = 160, .portHeight = 240},
        {.viewX = 160,
         .viewWidth = 160,
         .viewHeight = 240,
         .portX = 160,
         .portWidth = 160,
         .portHeight = 240}};
    game.Room("r0", {{"o_probe", 0, 0}}, room);
    return game;
}

std::vector<std::string> Kept(const std::string& output, const std::set<std::string>& wanted)
{
    // Lines are compared whole, so "gui" does not match "gui begin", and other output of the
    // player is dropped. Order and repeats are kept, which lets a test check sequence and count at
    // once.
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (wanted.count(line) != 0) lines.push_back(line);
    return lines;
}

class RoomRendererRun : public PlayerRunTest
{
};

TEST_F(RoomRendererRun, EveryFrameRunsThePassesInOrderWithTheViewPassesPerView)
{
    const SRun run = Run("-game " + LegacyGame({DrawEvent(kPre, Print("pre")),
                                                DrawEvent(kBegin, Print("begin")),
                                                DrawEvent(kDraw, Print("draw")),
                                                DrawEvent(kEnd, Print("end")),
                                                DrawEvent(kPost, Print("post")),
                                                DrawEvent(kGUIBegin, Print("gui begin")),
                                                DrawEvent(kGUI, Print("gui")),
                                                DrawEvent(kGUIEnd, Print("gui end")),
                                                {EEvent::Step, 0, Print("step")}})
                                        .Write(Path("order.win")),
                         "timeout 60 ");
    // The begin, draw and end events come twice in a frame, once for each of the two views; the
    // pre, post and GUI events run once.
    const std::vector<std::string> frame = {"step", "pre", "begin", "draw",      "end", "begin",
                                            "draw", "end", "post",  "gui begin", "gui", "gui end"};
    std::vector<std::string> expected = frame;
    expected.insert(expected.end(), frame.begin(), frame.end());
    const std::set<std::string> wanted(frame.begin(), frame.end());
    EXPECT_EQ(Kept(run.output, wanted), expected) << run.output;
}

TEST_F(RoomRendererRun, DisabledDrawEventsDrawNothingWhileTheGameSteps)
{
    // The create code turns the draw events off before the first frame. The two step lines show
    // that the game still ran its frames, so the missing draw lines do not come from an early end.
    const SRun run = Run("-game " + LegacyGame({DrawEvent(kDraw, Print("draw")),
                                                DrawEvent(kGUI, Print("gui")),
                                                {EEvent::Step, 0, Print("step")}},
                                               Call("draw_enable_drawevent", {0}))
                                        .Write(Path("off.win")),
                         "timeout 60 ");
    EXPECT_EQ(Kept(run.output, {"step", "draw", "gui"}), (std::vector<std::string>{"step", "step"}))
        << run.output;
}

TEST_F(RoomRendererRun, ASurfaceLeftSetEndsThePostDrawWithTheStackError)
{
    // The id from surface_create stays on the stack as the argument of surface_set_target, and no
    // reset follows. The error comes after the post draw event and before the GUI events, hence
    // post is printed and gui is not.
    const SRun run =
        Run("-game " + LegacyGame({DrawEvent(kDraw, Call("surface_create", {8, 8}, true) +
                                                        "call.i surface_set_target 1\n"
                                                        "popz.v\n"),
                                   DrawEvent(kPost, Print("post")), DrawEvent(kGUI, Print("gui"))})
                           .Write(Path("stack.win")),
            "timeout 60 ");
    EXPECT_NE(run.output.find("Unbalanced surface stack. You MUST use surface_reset_target() for each set."),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("post"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("gui"), std::string::npos) << run.output;
}

// Rectangles drawn in the room land in both views' ports at scale 2; the GUI rectangle
// lands in window pixels over the copied application surface.
TEST_F(RoomRendererRun, ViewsScaleTheirPortsAndTheGUIDrawsOnTop)
{
    // The first rectangle covers window pixels 20 to 59. The second starts 10 into the second
    // view, whose port begins at 160, so it starts at (160 + 10) * 2 = 340; the probe at (330, 40)
    // just left of it must still show the room colour.
    const std::string room = Call("draw_set_colour", {0x00FF00}) +
                             Call("draw_rectangle", {10, 10, 29, 29, 0}) +
                             Call("draw_rectangle", {170, 10, 189, 29, 0});
    const std::string gui =
        Call("draw_set_colour", {0xFF0000}) + Call("draw_rectangle", {600, 440, 639, 479, 0});
    // The probe runs in the GUI end event, after the GUI rectangle is drawn, and ends the game
    // there, so the five values are printed once.
    const std::string probe = PrintPixel(40, 40) + PrintPixel(360, 40) + PrintPixel(100, 100) +
                              PrintPixel(620, 460) + PrintPixel(330, 40) + Call("game_end", {0});
    const SRun run =
        Run("-game " + LegacyGame({DrawEvent(kDraw, room), DrawEvent(kGUI, gui), DrawEvent(kGUIEnd, probe)})
                           .Write(Path("pixels.win")),
            "timeout 60 ");
    const std::string green = "65280", red = "255", blue = "16711680";
    const std::vector<std::string> expected = {green, green, red, blue, red};
    EXPECT_EQ(Kept(run.output, {green, red, blue}), expected) << run.output;
}

// A 320 x 240 GUI on the 640 x 480 window is drawn at scale 2: its bottom-right corner is
// the window's.
TEST_F(RoomRendererRun, GUISizeScalesTheGUILayerToTheWindow)
{
    const std::string gui =
        Call("draw_set_colour", {0xFF0000}) + Call("draw_rectangle", {300, 220, 319, 239, 0});
    // The rectangle covers window pixels 600 to 639 and 440 to 479. The last probe shows that
    // draw_getpixel counts window pixels: in GUI units (319, 239) would lie in the blue corner,
    // yet the result is red.
    const std::string probe = PrintPixel(630, 470) + PrintPixel(601, 441) + PrintPixel(590, 430) +
                              PrintPixel(319, 239) + Call("game_end", {0});
    const SRun run = Run("-game " + LegacyGame({DrawEvent(kGUI, gui), DrawEvent(kGUIEnd, probe)},
                                               Call("display_set_gui_size", {320, 240}))
                                        .Write(Path("gui.win")),
                         "timeout 60 ");
    const std::string red = "255", blue = "16711680";
    EXPECT_EQ(Kept(run.output, {red, blue}), (std::vector<std::string>{blue, blue, red, red})) << run.output;
}

// A layered room: the background layer without a sprite fills the port with its colour
// under the instance layer; the deactivated instance is not drawn and the layer's end
// script still runs.
TEST_F(RoomRendererRun, LayersDrawBackgroundsAndSkipDeactivatedInstances)
{
    TestGame game;
    game.Script("scr_end", Print("layer end"));
    // Arguments are pushed last first: script index 0, then the layer id, which layer_get_id
    // leaves on the stack as the first argument.
    const std::string setEnd = "push.i 0\nconv.i.v\npush.s \"Instances\"\nconv.s.v\ncall.i layer_get_id 1\n"
                               "call.i layer_script_end 2\npopz.v\n";
    // (20, 20) lies in the blue rectangle and the other two points show the layer's green. The
    // room's red is in the kept set below, so a background that fails to fill the port turns up in
    // the result.
    const std::string probe =
        PrintPixel(5, 5) + PrintPixel(20, 20) + PrintPixel(300, 300) + Call("game_end", {0});
    game.Object("o_ctl", {{EEvent::Create, setEnd},
                          DrawEvent(kDraw, Call("draw_set_colour", {0xFF0000}) +
                                               Call("draw_rectangle", {10, 10, 29, 29, 0})),
                          DrawEvent(kGUIEnd, probe)});
    // Index 1 is o_hidden itself, the second object added, so the instance deactivates itself on
    // creation, before anything is drawn.
    game.Object("o_hidden", {{EEvent::Create, Call("instance_deactivate_object", {1})},
                             DrawEvent(kDraw, Print("hidden draw"))});
    SRoomOptions room{.colour = 0x0000FF};
    room.layers = {{.name = "Instances", .depth = 0},
                   {.name = "Back", .depth = 100, .type = ELayerType::Background, .colour = 0xFF00FF00}};
    game.Room("r0", {{"o_ctl", 0, 0}, {"o_hidden", 0, 0}}, room);
    const SRun run = Run("-game " + game.Write(Path("layers.win")), "timeout 60 ");
    const std::string green = "65280", blue = "16711680";
    EXPECT_EQ(Kept(run.output, {green, blue, "255"}), (std::vector<std::string>{green, blue, green}))
        << run.output;
    EXPECT_NE(run.output.find("layer end"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("hidden draw"), std::string::npos) << run.output;
}

// A layer's walk draws instances of an object without a draw event by default; once code
// gives that object a draw event (here a parent's, set by another instance's draw event),
// the instances the walk meets after it run the event in the same frame.
TEST_F(RoomRendererRun, ADrawEventGainedMidWalkRunsForTheInstancesAfterIt)
{
    TestGame game;
    // Objects are numbered in the order they are added: o_parent 0, o_plain 1, o_switch 2. The
    // object_set_parent call relies on this, so an object added before them would break the test.
    game.Object("o_parent", {DrawEvent(kDraw, Print("parent"))});
    game.Object("o_plain", {});
    game.Object("o_switch", {{EEvent::Create, Call("alarm_set", {0, 3})},
                             {EEvent::Alarm, 0, Call("game_end", {0})},
                             {EEvent::Step, Print("frame")},
                             DrawEvent(kDraw, Print("switch") + Call("object_set_parent", {1, 0}))});
    SRoomOptions room{.colour = 0x000000};
    room.layers = {{.name = "Instances", .depth = 0}};
    game.Room("r0", {{"o_plain", 0, 0}, {"o_plain", 0, 0}, {"o_switch", 0, 0}, {"o_plain", 0, 0}, {"o_plain", 0, 0}},
              room);
    const SRun run = Run("-game " + game.Write(Path("gained.win")), "timeout 60 ");
    // In the first frame the two instances before o_switch have already been drawn by default, so
    // just the two after it print parent. In the second frame all four do, two before the switch
    // line and two after.
    EXPECT_EQ(Kept(run.output, {"frame", "switch", "parent"}),
              (std::vector<std::string>{"frame", "switch", "parent", "parent", "frame", "parent", "parent", "switch",
                                        "parent", "parent"}))
        << run.output;
}

// A stretched background element fills the room; a sprite element from the room data and
// one made by code (blended to blue and twice as wide) show over it at their places.
TEST_F(RoomRendererRun, BackgroundAndSpriteElementsShow)
{
    // A 32 x 16 page: yellow on the left, cyan on the right.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++)
            rgba.insert(rgba.end(), {uint8_t(x < 16 ? 0xFF : 0), 0xFF, uint8_t(x < 16 ? 0 : 0xFF), 0xFF});
    TestGame game;
    game.Texture({.width = 32, .height = 16, .image = Image_EncodePNG(rgba, 32, 16)});
    // The two entries are the left and right halves of the page, and the sprites below name them
    // by index: sprite 0 is yellow, sprite 1 cyan.
    game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
    game.PageEntry({16, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
    game.Sprite({.name = "spr_yellow", .width = 16, .height = 16, .frames = {0}});
    game.Sprite({.name = "spr_cyan", .width = 16, .height = 16, .frames = {1}});
    const std::string stretch =
        "push.i 1\nconv.i.v\npush.s \"Back\"\nconv.s.v\ncall.i layer_background_get_id 1\n"
        "call.i layer_background_stretch 2\npopz.v\n";
    // Pushed last first, the call is layer_sprite_create("Art", 200, 100, 1), and its id is kept
    // in global.spr for the two calls after it. The blend 16711935 is 0xFF00FF, which multiplies
    // the green of cyan by zero and leaves blue.
    const std::string create =
        "push.i 1\nconv.i.v\npush.i 100\nconv.i.v\npush.i 200\nconv.i.v\n"
        "push.s \"Art\"\nconv.s.v\ncall.i layer_sprite_create 4\npop.v.v global.spr\n"
        "push.i 16711935\nconv.i.v\npush.v global.spr\ncall.i layer_sprite_blend 2\npopz.v\n"
        "push.i 2\nconv.i.v\npush.v global.spr\ncall.i layer_sprite_xscale 2\npopz.v\n";
    // At twice its 16 pixels the created sprite spans x 200 to 231: 225 is blue because of the
    // scale, and 240 is background again. (600, 400) lies far outside an unstretched 16 x 16
    // sprite, so yellow there shows the stretch.
    const std::string probe = PrintPixel(5, 5) + PrintPixel(600, 400) + PrintPixel(105, 105) +
                              PrintPixel(205, 105) + PrintPixel(225, 105) + PrintPixel(240, 105) +
                              Call("game_end", {0});
    game.Object("o_ctl", {{EEvent::Create, stretch + create}, DrawEvent(kGUIEnd, probe)});
    SRoomOptions room{.width = 640, .height = 480, .colour = 0x000000};
    room.layers = {{.name = "Instances", .depth = 0},
                   {.name = "Art",
                    .depth = 50,
                    .type = ELayerType::Assets,
                    .sprites = {{.name = "a", .index = 1, .x = 100, .y = 100}}},
                   {.name = "Back", .depth = 100, .type = ELayerType::Background, .sprite = 0}};
    game.Room("r0", {{"o_ctl", 0, 0}}, room);
    const SRun run = Run("-game " + game.Write(Path("elements.win")), "timeout 60 ");
    const std::string yellow = "65535", cyan = "16776960", blue = "16711680";
    EXPECT_EQ(Kept(run.output, {yellow, cyan, blue}),
              (std::vector<std::string>{yellow, yellow, cyan, blue, blue, yellow}))
        << run.output;
}

} // namespace
