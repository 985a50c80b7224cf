// Built-in variables in the built player: a game from the writer prints them from its
// first room's create and room-start events with -headless, after the load has announced
// the working directory.
#include "player_process.h"
#include "variable_probe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GameVariablesPlayerTest : public PlayerRunTest
{
};

TEST_F(GameVariablesPlayerTest, FirstRoomEventsSeeTheGameAndTheRoom)
{
    SRoomOptions options;
    options.width = 320;
    options.caption = "first";
    const std::string game =
        TestGame()
            .Object("o_probe", {{EEvent::Create, PrintSelf("x") + SetSelf("direction", 370) + PrintSelf("direction") +
                                                     PrintBuiltin("room_width") + PrintBuiltin("room_caption") +
                                                     PrintBuiltin("caption_lives") + PrintBuiltin("lives")},
                                {EEvent::Other, 4, PrintBuiltin("instance_count") + PrintBuiltin("working_directory")}})
            .Room("r0", {{"o_probe", 12, 34}}, options)
            .Write(Path("game.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string folder = Path("");
    const std::string hashes(73, '#');
    EXPECT_NE(run.output.find(hashes + "\n####!!!!$$$$$$ pwd - " + folder + "\n" + hashes + "\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("12\n10\n320\nfirst\nLives: \n-1\n1\n" + folder + "\n"), std::string::npos)
        << run.output;
}

} // namespace
