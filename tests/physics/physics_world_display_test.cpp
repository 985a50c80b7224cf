// The built player runs a physics room end to end: a ball dropped onto a turned box, its
// place and angle printed at the end of the 120th step (it has landed and rolls) must be a
// bare Box2D world's after 120 steps of 1/60 s.
#include "../runtime/player_process.h"
#include "physics_game.h"

#include <cmath>
#include <cstdint>

namespace {

class PhysicsPlayerTest : public PlayerRunTest
{
};

// show_debug_message(floor(variable * 2^20)): a whole number, printed exactly.
std::string PrintScaled(const std::string& variable)
{
    return "push.v self." + variable + "\npush.d 1048576\nmul.d.v\ncall.i floor 1\ncall.i show_debug_message 1\npopz.v\n";
}

std::string Scaled(float value)
{
    return std::to_string(int64_t(std::floor(double(value) * 1048576.0)));
}

TEST_F(PhysicsPlayerTest, ABallFallsOntoABoxAsInABareWorld)
{
    TestGame game = PhysicsGame();
    game.Object("o_box", {}, PhysicsObject(BoxPhysics(0.0f)));
    const std::string report = TestPrint("physics") + PrintScaled("x") + PrintScaled("y") +
                               PrintScaled("image_angle") + Call("game_end", {});
    game.Object("o_ball",
                {SEventCode::Collision("o_box", ""),
                 {EEvent::Step, 2,
                  "push.v self.frames\npush.e 1\nadd.i.v\npop.v.v self.frames\npush.v self.frames\npush.e 120\n"
                  "set.i.v eq\nbf wait\n" + report + "wait:\n"},
                 {EEvent::Create, "push.d 0\nconv.d.v\npop.v.v self.frames\n"}},
                PhysicsObject(CirclePhysics(0.5f)));
    game.Room("r0", {Placed("o_box", 40, 120, 20.0f, 10.0f), Placed("o_ball", 100, 40)}, PhysicsRoom());
    const SRun run = Run("-game " + game.Write(Path("game.win")), "timeout 60 ");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    CReferenceWorld reference;
    reference.Add(BoxPhysics(0.0f), 40, 120, 20.0f, 10.0f);
    reference.Add(CirclePhysics(0.5f), 100, 40);
    for (int frame = 0; frame < 120; ++frame)
        reference.Frame(60, 60);
    const std::string expected = "physics\n" + Scaled(reference.X(1)) + "\n" + Scaled(reference.Y(1)) + "\n" +
                                 Scaled(reference.Angle(1)) + "\n";
    EXPECT_NE(run.output.find(expected), std::string::npos) << "expected:\n" << expected << "output:\n" << run.output;
}

} // namespace
