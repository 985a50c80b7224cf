// Dialog windows on this program's own X server, answered through the keyboard by xdotool:
// a modal input query that blocks the game until Enter, and asynchronous dialogs that the
// game keeps running beside, answering through its "Dialog" event. The game's own window
// gets another title, so the dialog is the one window with the game's caption.
#include "../attended_dialogs.h"
#include "input/dialogs.h"
#include "os/os_window.h"
#include "runtime/run_timing.h"
#include "window_game_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Prints "<key> <async_load's value>".
std::string PrintAsync(const std::string& key)
{
    return "push.s \"" + key + " \"\nconv.s.v\npush.s \"" + key +
           "\"\nconv.s.v\npush.v builtin.async_load\ncall.i ds_map_find_value 2\ncall.i string 1\nadd.v.v\n"
           "call.i show_debug_message 1\npopz.v\n";
}

class DialogWindowTest : public WindowGameTest
{
  protected:
    CAttendedDialogs m_attended; // these dialogs open, and xdotool answers them

    void StartDialogGame()
    {
        TestGame game;
        game.Object("o_answers", {{EEvent::Other, 63,
                                   PrintAsync("result") + PrintAsync("value") + PrintAsync("status") +
                                       PrintAsync("username") + PrintAsync("password")}});
        game.Room("r0", {{"o_answers", 0, 0}});
        StartGame(game);
        OsWindow_SetTitle("lumeno main window");
        m_output = std::make_unique<CCaptureConsole>(g_OutputConsole);
    }
    void TearDown() override
    {
        m_output.reset();
        WindowGameTest::TearDown();
    }

    // Focuses the window titled `title` and types `text` (nothing when empty), then presses
    // `key`: xdotool's "type" takes every word after it as text, so the key goes separately.
    static std::string Keys(const std::string& title, const std::string& text, const std::string& key)
    {
        return "timeout 10 xdotool search --sync --onlyvisible --name '^" + title + "$' windowfocus --sync" +
               (text.empty() ? "" : " type '" + text + "'") + " && timeout 10 xdotool key " + key;
    }

    // The same from another thread while this one waits in a modal dialog; when the keys
    // cannot be sent, a quit request closes the dialog.
    static std::jthread KeysLater(const std::string& title, const std::string& text, const std::string& key)
    {
        return std::jthread([command = Keys(title, text, key) + " >/dev/null 2>&1"] {
            if (std::system(command.c_str()) == 0) return;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        });
    }

    static RValue Str(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }

    bool Printed(const std::string& line) const { return m_output->m_text.find(line + "\n") != std::string::npos; }

    std::unique_ptr<CCaptureConsole> m_output;
};

TEST_F(DialogWindowTest, AModalInputQueryReturnsWhatWasTyped)
{
    StartDialogGame();
    std::jthread typing = KeysLater(kTitle, "42abc", "Return");
    EXPECT_EQ(Text("get_string", {Str("Your answer?"), Str("")}), "42abc");
    typing.join();
    typing = KeysLater(kTitle, "1e3", "Return");
    EXPECT_EQ(Real("get_integer", {Str("How many?"), N(5)}), 51000) << "typed after the default 5";
    typing.join();
    typing = KeysLater(kTitle, "", "Escape");
    RValue cancelled = Call("get_integer", {Str("How many?"), N(5)});
    typing.join();
    EXPECT_EQ(RValue_Kind(cancelled), VALUE_UNDEFINED);
}

TEST_F(DialogWindowTest, AsynchronousDialogsAnswerThroughTheDialogEventWhileTheGameRuns)
{
    StartDialogGame();
    Drop(Call("get_string_async", {Str("Your answer?"), Str("")}));
    const int64_t frames = g_FrameCounter;
    ASSERT_EQ(std::system(Keys(kTitle, "42abc", "Return").c_str()), 0);
    ASSERT_TRUE(FramesUntil([this] { return Printed("status 1"); })) << m_output->m_text;
    EXPECT_GT(g_FrameCounter, frames);
    EXPECT_TRUE(Printed("result 42abc"));
    EXPECT_TRUE(Printed("value 42"));

    m_output->m_text.clear();
    Drop(Call("get_login_async", {Str("ad"), Str("")}));
    ASSERT_EQ(std::system(Keys("Login", "a", "Tab").c_str()), 0);
    ASSERT_EQ(std::system(Keys("Login", "s3cret", "Return").c_str()), 0);
    ASSERT_TRUE(FramesUntil([this] { return Printed("password s3cret"); })) << m_output->m_text;
    EXPECT_TRUE(Printed("username ada"));
    EXPECT_TRUE(Printed("status 4"));

    m_output->m_text.clear();
    Drop(Call("show_question_async", {Str("Sure?")}));
    ASSERT_EQ(std::system(Keys(kTitle, "", "Escape").c_str()), 0);
    ASSERT_TRUE(FramesUntil([this] { return Printed("status 0"); })) << m_output->m_text;
    EXPECT_TRUE(Printed("value 0"));
}

} // namespace
