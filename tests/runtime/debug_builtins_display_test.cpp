// debug_event("ResourceCounts") in a started game sees the game's own tables: its paths and
// rooms, the motion grids and time sources its code makes, and the surfaces and sprites it
// adds while it runs.
#include "runtime/debug_builtins.h"

#include "../gfx/game_fixture.h"
#include "game_fixture.h"
#include "gamewriter/image_writer.h"

#include <gtest/gtest.h>

namespace {

class ResourceCountsTest : public GameTest
{
  protected:
    static double Real(const char* name, std::vector<RValue> args)
    {
        RValue r = TestGame_CallBuiltin(name, nullptr, std::move(args));
        const double d = RValue_Kind(r) == VALUE_REAL ? r.real : -1000.0;
        RValue_Free(&r);
        return d;
    }
    // The console lines of one loud "ResourceCounts".
    static std::string Counts()
    {
        CCaptureConsole debug(g_DebugConsole);
        RValue result = TestGame_CallBuiltin("debug_event", nullptr, {Text("ResourceCounts")});
        RValue_Free(&result);
        return debug.m_text;
    }
    static bool Has(const std::string& text, const std::string& line)
    {
        return text.find("\n" + line + "\n") != std::string::npos;
    }
};

TEST_F(ResourceCountsTest, CountsTheGamesTables)
{
    TestGame game = SmallGame();
    game.Script("scr_tick", "exit.i\n");
    game.Path({.name = "pth_a", .points = {{0, 0}, {8, 0}}});
    game.Path({.name = "pth_b", .points = {{0, 0}, {0, 8}}});
    game.Room("r0").Room("r1");
    std::vector<uint8_t> pixels(4 * 4 * 4, 255);
    Start(game, {{"pic.png", Image_EncodePNG(pixels, 4, 4)}});

    ASSERT_GE(Real("mp_grid_create", {N(0), N(0), N(4), N(4), N(8), N(8)}), 0);
    ASSERT_GE(Real("time_source_create", {N(1), N(10), N(1), N(100000)}), 0); // the game root, frames
    const std::string before = Counts();
    for (const char* line : {"Paths: 2", "Rooms: 2", "MP Grids: 1", "Time Sources: 1"})
        EXPECT_TRUE(Has(before, line)) << line << " in\n" << before;

    const auto countOf = [](const std::string& text, const std::string& label) {
        const size_t at = text.find("\n" + label + ": ");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size() + 3);
    };
    ASSERT_GE(Real("surface_create", {N(8), N(8)}), 0);
    ASSERT_GE(Real("sprite_add", {Text("pic.png"), N(1), N(0), N(0), N(0), N(0)}), 0);
    const std::string after = Counts();
    EXPECT_EQ(countOf(after, "Surfaces"), countOf(before, "Surfaces") + 1) << after;
    EXPECT_EQ(countOf(after, "Sprites"), countOf(before, "Sprites") + 1) << after;
}

} // namespace
