// window_game_fixture.h: a game started in this process on a real window of this test
// program's own X server, driven as a player drives it: the window given the input focus,
// keys and the mouse through the X server's test extension (xdotool), one pass of the
// player's loop at a time.
#pragma once

#include "../gfx/game_fixture.h"
#include "input/input_lifecycle.h"
#include "private_display.h"
#include "runtime/main_window.h"
#include "runtime/launch_block.h"
#include "runtime/main_loop.h"
#include "runtime/window_services.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/vm_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

inline constexpr const char* kTitle = "lumeno input end to end";

class WindowGameTest : public GameTest
{
  protected:
    void SetUp() override
    {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(CPrivateDisplay::Start()) << "no X server of this program's own";
    }

    // Starts the game with its side files; the first frame shows the window.
    void StartGame(TestGame game, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files = {})
    {
        game.Header().displayName = kTitle;
        CCaptureConsole output(g_OutputConsole);
        Start(game, files);
        Frame();
    }

    // Gives the game's window the keyboard focus and waits until the game has heard of it.
    void Focus()
    {
        const std::string command =
            std::string("timeout 10 xdotool search --sync --name '^") + kTitle + "$' windowfocus --sync";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ASSERT_TRUE(FramesUntil([] { return g_SharedBlock->focus != 0; }));
    }

    static void Xdotool(const std::string& arguments)
    {
        const std::string command = "timeout 10 xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // One pass of the player's loop: the window's touch table copied in, the frame, then
    // the window's messages.
    static void Frame()
    {
        std::memcpy(IO_TouchCopy, g_TouchTable, sizeof g_TouchTable);
        Run_Tick();
        Platform_ProcessMessages();
    }

    // Frames until the condition holds after one; false after two seconds.
    static bool FramesUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 200; ++i) {
            Frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static RValue Call(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        const BuiltinFunction* row = Function_GetRow(id);
        RValue result = RValue_MakeUndefined();
        row->handler(result, nullptr, nullptr, int(args.size()), args.data());
        for (RValue& a : args)
            RValue_Free(&a);
        return result;
    }
    static double Real(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        const double value = RValue_Kind(r) == VALUE_REAL ? r.real : -999;
        RValue_Free(&r);
        return value;
    }
    static std::string Text(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        std::string text = RValue_Kind(r) == VALUE_STRING && r.str != nullptr ? r.str->Text() : "<no text>";
        RValue_Free(&r);
        return text;
    }
};
