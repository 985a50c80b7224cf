// Games with curves, sequences and sprites' sequences run through the built player with
// -headless: what they print, and the exit code and malformed line of files that lie; and a
// sequence on a room layer playing frame by frame in the player.
#include "../runtime/player_process.h"

#include "../runtime/running_game.h"
#include "curve_code.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Adds nothing to PlayerRunTest but a suite name of its own, by which a gtest filter can select
// these tests.
class SequencePlayerTest : public PlayerRunTest
{
};

// One channel "x" that rises from 0 at position 0 to 10 at position 1, so a quarter of the way
// along it evaluates to 2.5.
SAnimCurve Fade(std::string name)
{
    return {.name = std::move(name), .channels = {{.name = "x", .points = {{0, 0}, {1, 10}}}}};
}

// The global init code prints three values in a row. Arguments are pushed last to first: 0.25 goes
// on the stack before "x" and 0, so it is still there when the channel comes back and
// animcurve_channel_evaluate takes both.
TEST_F(SequencePlayerTest, CurvesAndSpriteSequencesRunEndToEnd)
{
    // Both the sprite and the sequence carry this track, and with it a curve named "owned". Curve
    // index 0 must still be ac_fade.
    SSequenceTrack frames{.type = "SpriteFramesTrack", .name = "frames",
                          .resources = {{.curve = Fade("owned")}},
                          .keyframes = {{.frame = 0, .length = 10, .keys = {{.value = 0}}}}};
    // print(animcurve_get(0).name); print(animcurve_channel_evaluate(animcurve_get_channel(0, "x"), 0.25));
    // print(sprite_get_xoffset(0))
    const std::string code = PrintCurveName(0) + R"(push.d 0.25
conv.d.v
push.s "x"
conv.s.v
push.i 0
conv.i.v
call.i animcurve_get_channel 2
call.i animcurve_channel_evaluate 2
call.i show_debug_message 1
popz.v
)" + Call("sprite_get_xoffset", {0}, true) +
                             "call.i show_debug_message 1\npopz.v\n";
    // The origin is given only in the sprite's sequence, so the printed x offset of 16 has to come
    // from there.
    const std::string game =
        TestGame()
            .Sprite({.name = "spr", .layoutVersion = 2,
                     .sequence = SSequence{.xorigin = 16, .yorigin = 8, .tracks = {frames}}})
            .AnimCurve(Fade("ac_fade"))
            .Sequence({.name = "seq", .tracks = {frames}})
            .GlobalInit(code)
            .Write(Path("game.win"));
    // A hung player is stopped by timeout after 60 seconds with exit code 124, which fails the
    // check for 0.
    const SRun run = Run("-headless -game " + game, "timeout 60 ");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // One search for all three lines proves their order and that nothing is printed between them.
    EXPECT_NE(run.output.find("ac_fade\n2.50\n16\n"), std::string::npos) << run.output;
}

TEST_F(SequencePlayerTest, FilesThatLieEndTheRunWithTheMalformedLine)
{
    struct SCase
    {
        const char* name;
        TestGame game;
        const char* line;
    };
    // Each game breaks one word: a count of 268435456 tracks, an offset just under 2^31, and a
    // count of -1. The sprite's bad sequence has to be reported under SPRT with the sprite's
    // index, not under SEQN.
    SCase cases[] = {
        {"tracks", TestGame().Sequence({.trackCountWord = 1 << 28}), "Malformed SEQN chunk: sequence 0: "},
        {"curve", TestGame().AnimCurve({.offsetWord = 0x7FFFFFF0u}), "Malformed ACRV chunk: curve 0: "},
        {"sprite", TestGame().Sprite({.layoutVersion = 2, .sequence = SSequence{.trackCountWord = -1}}),
         "Malformed SPRT chunk: sprite 0's sequence: "},
    };
    for (SCase& c : cases) {
        const SRun run = Run("-headless -game " + c.game.Write(Path(std::string(c.name) + ".win")), "timeout 60 ");
        // Exit code 1 tells a reported error from a timeout, which would give 124.
        EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << c.name << "\n" << run.output;
    }
}

TEST_F(SequencePlayerTest, ASequenceOnARoomLayerDeliversItsMessagesAndMoments)
{
    // Prints the "message" entry of the event_data map, so each delivered message shows as one
    // line.
    const std::string message = "push.s \"message\"\nconv.s.v\npush.v builtin.event_data\n"
                                "call.i ds_map_find_value 2\ncall.i show_debug_message 1\npopz.v\n";
    SRoomLayer layer{.name = "Seq", .type = ELayerType::Assets};
    layer.sequences = {{.index = 0}};
    TestGame game;
    // The moment's script also ends the game; without that call the player would run until the
    // timeout.
    game.Script("scr_end", TestPrint("moment") + TestCall("game_end"));
    game.Object("o", {{EEvent::Other, 76, message}});
    // One message key holds two texts, so the object's event has to run twice, "go" before "on".
    // The message at 0.5 lies before the moment at 1.5, which fixes the order of the output.
    game.Sequence({.playbackSpeed = 1, .playbackSpeedType = 1, .length = 10,
                   .messages = {{.frame = 0.5f, .keys = {{.messages = {"go", "on"}}}}},
                   .moments = {{.frame = 1.5f, .keys = {{.text = "scr_end"}}}}});
    game.Room("r0", {{"o"}}, {.layers = {layer, {.name = "Instances", .depth = 10}}});
    const SRun run = Run("-noerrors -game " + game.Write(Path("play.win")), "timeout 60 ");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    size_t at = 0;
    // The search for "moment" starts where "go" was found, so a moment printed before the messages
    // would not count.
    for (const char* line : {"go\non\n", "moment\n"}) { // in order; the engine's own lines may come between
        at = run.output.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << run.output;
    }
}

} // namespace
