// The picture after the window changes size, read back from the X server: the built player
// draws a red room with a green top-left quarter in a 640 x 480 window; the window is
// resized from outside (as a user or the desktop does), maximised by a window manager, or
// taken to full screen and back by the game. After the display reset that follows, the
// swap chain has been resized and the application surface fills the new window (with
// bars when the game keeps its aspect ratio).
#include "gamewriter/game_writer.h"
#include "player_window.h"
#include "window_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

std::string CallInts(const std::string& name, std::vector<int> args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        code += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return code + "call.i " + name + " " + std::to_string(args.size()) + "\npopz.v\n";
}

// Tests run side by side on one display: each window's title is its own.
std::string Title()
{
    return "Lumeno resize test " + std::to_string(getpid());
}

// `step` runs in the step event (full-screen changes), after `create` in the create event.
TestGame PaintedGame(uint32_t windowFlags, const std::string& create = "", const std::string& step = "")
{
    TestGame game;
    game.Header().displayName = Title();
    game.Header().flags |= windowFlags;
    std::vector<SEventCode> events = {
        {EEvent::Draw, CallInts("draw_set_colour", {0x00FF00}) + CallInts("draw_rectangle", {0, 0, 319, 239, 0})}};
    if (!create.empty()) events.push_back({EEvent::Create, create});
    if (!step.empty()) events.push_back({EEvent::Step, step});
    game.Object("o_paint", events);
    SRoomOptions room;
    room.width = 640;
    room.height = 480;
    room.colour = 0x0000FF;
    game.Room("r0", {{"o_paint", 0, 0}}, room);
    return game;
}

struct SPoint
{
    int x, y;
    uint32_t colour;
};

class WindowResizeTest : public PlayerProcessTest
{
  protected:
    void SetUp() override
    {
        PlayerProcessTest::SetUp();
        if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xwd >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool or xwd is not installed";
        // The pictures are read as true colour, and the largest window must fit the screen.
        const std::string info = Capture("xdpyinfo 2>/dev/null");
        const size_t dimensions = info.find("dimensions:");
        int width = 0, height = 0;
        if (dimensions != std::string::npos)
            std::sscanf(info.c_str() + dimensions, "dimensions: %dx%d", &width, &height);
        if (info.find("depth of root window:    24 planes") == std::string::npos || width < 960 || height < 720)
            GTEST_SKIP() << "the display is not a true-colour screen of at least 960 x 720";
    }

    // Starts the game and answers its window's id once it shows.
    std::string Launch(const TestGame& game)
    {
        Start(game.Write((m_dir / "data.win").string()), true);
        const std::string report = WaitForViewableWindow(Title());
        const size_t at = report.find("Window id: ");
        if (at == std::string::npos) return "";
        return report.substr(at + 11, report.find(' ', at + 11) - (at + 11));
    }

    size_t Resizes() const
    {
        const std::string output = Output();
        size_t count = 0;
        for (size_t at = output.find("Resizing swap chain...\n"); at != std::string::npos;
             at = output.find("Resizing swap chain...\n", at + 1))
            ++count;
        return count;
    }

    // Waits for the display reset after a size change, then a few frames more.
    bool WaitForResizes(size_t count)
    {
        for (int i = 0; i < 200 && Resizes() < count; ++i)
            usleep(25000);
        usleep(300000);
        return Resizes() >= count;
    }

    // Waits until the window shows a picture of this size with these colours at these points
    // (a frame may still be on its way to the X server); reports the points that differ.
    void ExpectPicture(const std::string& id, int width, int height, std::initializer_list<SPoint> points)
    {
        SWindowPicture picture;
        std::string differ;
        for (int i = 0; i < 100; ++i) {
            picture = Window_Capture(id);
            differ.clear();
            for (const SPoint& p : points)
                if (picture.At(p.x, p.y) != p.colour)
                    differ += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") is " +
                              std::to_string(picture.At(p.x, p.y)) + ", not " + std::to_string(p.colour) + "\n";
            if (picture.width == width && picture.height == height && differ.empty()) return;
            usleep(50000);
        }
        ADD_FAILURE() << "the window shows " << picture.width << " x " << picture.height << ", wanted " << width
                      << " x " << height << "\n"
                      << differ << Output();
    }
};

TEST_F(WindowResizeTest, TheFirstResizeFromOutsideScalesThePicture)
{
    const std::string id = Launch(PaintedGame(0));
    ASSERT_FALSE(id.empty()) << Output();
    ASSERT_TRUE(WaitForResizes(1)) << Output(); // the start-up's own
    ExpectPicture(id, 640, 480, {{5, 5, kGreen}, {315, 235, kGreen}, {325, 245, kRed}, {635, 475, kRed}});

    ASSERT_EQ(std::system(("xdotool windowsize " + id + " 960 720").c_str()), 0);
    ASSERT_TRUE(WaitForResizes(2)) << "the first resize is not lost\n" << Output();
    ExpectPicture(id, 960, 720,
                 {{5, 5, kGreen}, {470, 350, kGreen}, {490, 370, kRed}, {480, 360, kRed}, {955, 715, kRed},
                  {955, 5, kRed}, {5, 715, kRed}});
    EXPECT_EQ(Close(), 0) << Output();
}

TEST_F(WindowResizeTest, AGameKeepingItsAspectGetsBarsInAWiderWindow)
{
    TestGame game = PaintedGame(0x10);
    game.Options().windowColour = 0xFF0000; // blue (BGR): the bars show the window's colour
    const std::string id = Launch(game);
    ASSERT_FALSE(id.empty()) << Output();
    ASSERT_TRUE(WaitForResizes(1)) << Output();
    ASSERT_EQ(std::system(("xdotool windowsize " + id + " 960 480").c_str()), 0);
    ASSERT_TRUE(WaitForResizes(2)) << Output();
    // 640 x 480 fits 960 x 480 at scale 1, centred: bars of 160 on either side.
    ExpectPicture(id, 960, 480, {{80, 240, kBlue},
                                               {880, 240, kBlue},
                                               {165, 5, kGreen},
                                               {475, 235, kGreen},
                                               {485, 245, kRed},
                                               {795, 475, kRed}});
    EXPECT_EQ(Close(), 0) << Output();
}

TEST_F(WindowResizeTest, LeavingFullScreenBringsTheWindowedPictureBack)
{
    // Once the test has found the window (it writes "go" beside the game), the game goes
    // full screen, and windowed again 60 steps later.
    const std::string step = "push.v self.steps\npush.i 0\nset.i.v gt\nbt counting\n"
                             "push.s \"go\"\nconv.s.v\ncall.i file_exists 1\nconv.v.b\nbf done\n"
                             "counting:\npush.v self.steps\npush.i 1\nadd.i.v\npop.v.v self.steps\n"
                             "push.v self.steps\npush.i 1\nset.i.v eq\nbf not_on\n" +
                             CallInts("window_set_fullscreen", {1}) +
                             "not_on:\npush.v self.steps\npush.i 60\nset.i.v eq\nbf done\n" +
                             CallInts("window_set_fullscreen", {0}) + "done:\n";
    const TestGame game = PaintedGame(0, "push.i 0\npop.v.i self.steps\n", step);
    const std::string id = Launch(game);
    ASSERT_FALSE(id.empty()) << Output();
    ASSERT_TRUE(WaitForResizes(1)) << Output();
    std::ofstream(m_dir / "go") << "go";
    ASSERT_TRUE(WaitForResizes(3)) << "start-up, full screen, windowed\n" << Output();
    ExpectPicture(id, 640, 480, {{5, 5, kGreen}, {315, 235, kGreen}, {325, 245, kRed}, {635, 475, kRed}});
    EXPECT_EQ(Close(), 0) << Output();
}

// A window manager maximises the window: the test runs its own X server with a window
// manager on it (the shared test display has none), as a desktop would.
class WindowMaximiseTest : public WindowResizeTest
{
  protected:
    void SetUp() override
    {
        WindowResizeTest::SetUp();
        if (IsSkipped()) return;
        if (std::system("command -v openbox >/dev/null 2>&1 && command -v wmctrl >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "openbox or wmctrl is not installed";
        int pipes[2];
        ASSERT_EQ(pipe(pipes), 0);
        m_server = fork();
        ASSERT_GE(m_server, 0);
        if (m_server == 0) {
            close(pipes[0]);
            const std::string fd = std::to_string(pipes[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipes[1]);
        char number[16] = {};
        const ssize_t got = read(pipes[0], number, sizeof number - 1);
        close(pipes[0]);
        ASSERT_GT(got, 0) << "Xvfb did not start";
        m_display = ":" + std::string(number, size_t(got)).substr(0, std::string(number).find('\n'));
        setenv("DISPLAY", m_display.c_str(), 1);
        m_manager = fork();
        ASSERT_GE(m_manager, 0);
        if (m_manager == 0) {
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The manager is running once it has claimed the screen.
        for (int i = 0; i < 100 && Capture("wmctrl -m 2>/dev/null").find("Name:") == std::string::npos; ++i)
            usleep(50000);
    }
    void TearDown() override
    {
        WindowResizeTest::TearDown(); // the player first
        for (pid_t pid : {m_manager, m_server})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
    }

    pid_t m_server = -1, m_manager = -1;
    std::string m_display;
};

TEST_F(WindowMaximiseTest, AMaximisedWindowShowsThePictureScaledToItsSize)
{
    const std::string id = Launch(PaintedGame(0x40)); // a resizable window
    ASSERT_FALSE(id.empty()) << Output();
    ASSERT_TRUE(WaitForResizes(1)) << Output();
    ASSERT_EQ(std::system(("wmctrl -i -r " + id + " -b add,maximized_vert,maximized_horz").c_str()), 0);
    ASSERT_TRUE(WaitForResizes(2)) << "the maximise is a resize\n" << Output();
    int width = 0, height = 0;
    for (int i = 0; i < 100 && (width <= 640 || height <= 480); ++i) {
        const SWindowPicture shown = Window_Capture(id);
        width = shown.width;
        height = shown.height;
        usleep(50000);
    }
    ASSERT_GT(width, 640);
    ASSERT_GT(height, 480);
    // The room fills the window: its green quarter ends at half the window either way.
    ExpectPicture(id, width, height,
                  {{5, 5, kGreen},
                   {width / 2 - 4, height / 2 - 4, kGreen},
                   {width / 2 + 4, height / 2 + 4, kRed},
                   {width - 5, height - 5, kRed}});
    EXPECT_EQ(Close(), 0) << Output();
}

} // namespace
