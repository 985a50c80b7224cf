// The physics built-ins in the built player: in a fresh process the first fixture id and
// the first joint id are 1, and a joint creator naming two instances of a room works from
// the room's creation code.
#include "../runtime/player_process.h"
#include "physics_game.h"

namespace {

class PhysicsBuiltinsPlayerTest : public PlayerRunTest
{
};

// show_debug_message(name(args...)) for integer arguments.
std::string PrintCall(const std::string& name, std::vector<int> args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        code += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return code + "call.i " + name + " " + std::to_string(args.size()) + "\ncall.i show_debug_message 1\npopz.v\n";
}

// The room's instances get their bodies from fixtures of the script's own (an object's
// physics settings would take the first ids for the definitions its bodies are made from).
TEST_F(PhysicsBuiltinsPlayerTest, IdsStartAtOne)
{
    TestGame game = PhysicsGame();
    game.Object("o_plain", {}, {.sprite = 0});
    const std::string code =
        "call.i physics_fixture_create 0\npop.v.v global.f\npush.v global.f\ncall.i show_debug_message 1\npopz.v\n"
        "push.i 8\nconv.i.v\npush.i 8\nconv.i.v\npush.v global.f\ncall.i physics_fixture_set_box_shape 3\npopz.v\n"
        "push.i 1\nconv.i.v\npush.v global.f\ncall.i physics_fixture_set_density 2\npopz.v\n"
        "push.i 0\nconv.i.v\npush.v global.f\ncall.i physics_fixture_bind 2\npopz.v\n" +
        PrintCall("physics_fixture_create", {}) +
        PrintCall("physics_joint_distance_create", {100000, 100001, 8, 8, 48, 8, 0}) +
        PrintCall("physics_joint_distance_create", {100000, 100001, 8, 8, 48, 8, 0}) + TestCall("game_end");
    game.Room("r0", {{"o_plain", 0, 0}, {"o_plain", 40, 0}}, PhysicsRoom(code));
    const SRun run = Run("-headless -game " + game.Write(Path("game.win")), "timeout 60 ");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\n1\n2\n1\n2\n"), std::string::npos) << run.output;
}

} // namespace
