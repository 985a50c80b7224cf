// physics_seeds.cpp: writes the starting corpus of physics_fuzz with the test-game writer:
// physics rooms whose objects are boxes, polygons and circles, with collision events that
// read the contact variables, sensors, sub-steps, objects changed and destroyed inside their
// events, a static body on a path, parents sharing collision categories and a room left
// with a deactivated body.
// physics_seeds <folder> (fuzz/seeds/physics/ in the repository).
#include <cstdio>
#include <string>

#include "gamewriter/game_writer.h"
#include "physics_shape.h"

namespace {

// The corners match the 16 by 16 sprite of Base. Density 0 is used for the bodies that stay put,
// such as grounds and walls.
SObjectPhysics Box(float density)
{
    return PhysicsShape(1, density, {{0, 0}, {16, 0}, {16, 16}, {0, 16}});
}

// A circle takes two pairs, the centre and the one that gives the radius: 8 around (8, 8), which
// just touches the sprite's edges.
SObjectPhysics Ball(float density)
{
    return PhysicsShape(0, density, {{8, 8}, {8, 0}});
}

// Sprite 0 is the one Base adds, so the game must have been started with Base.
SObjectOptions With(SObjectPhysics physics)
{
    return {.sprite = 0, .physics = std::move(physics)};
}

// Scales multiply the 16 pixel shapes: an xscale of 20 makes a box 320 pixels wide.
SRoomInstance At(const char* object, int32_t x, int32_t y, float angle = 0, float xscale = 1, float yscale = 1)
{
    SRoomInstance i(object, x, y);
    i.angle = angle;
    i.scaleX = xscale;
    i.scaleY = yscale;
    return i;
}

SRoomOptions PhysicsRoom()
{
    SRoomOptions options;
    options.physics = true;
    return options;
}

// Each seed starts from a new game, so its objects count from 0 in the order they are added. The
// event code below names objects by these numbers.
TestGame Base()
{
    TestGame game;
    game.Sprite({.name = "spr16", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {-1}});
    return game;
}

// Code that reads the contact variables of the event.
const char* const kReadContact =
    " push.v self.phy_collision_points\n pop.v.v global.points\n"
    " push.i 0\n push.v self.phy_collision_x[]\n pop.v.v global.cx\n"
    " push.i 0\n push.v self.phy_col_normal_y[]\n pop.v.v global.ny\n";

void Write(const TestGame& game, const std::string& folder, const char* name)
{
    const std::string path = folder + "/" + name;
    game.Write(path);
    std::printf("%s\n", path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "fuzz/seeds/physics";
    {
        TestGame game = Base();
        game.Object("o_box", {SEventCode::Collision("o_ball", kReadContact)}, With(Box(0)));
        game.Object("o_ball", {SEventCode::Collision("o_box", kReadContact)}, With(Ball(0.5f)));
        game.Object("o_poly", {SEventCode::Collision("o_box", "")},
                    With(PhysicsShape(2, 1, {{0, -8}, {8, 0}, {0, 8}, {-8, 0}})));
        // The ball and the polygon start above the wide, tilted box. The xscale of -1 mirrors the
        // polygon, which reverses the winding of its vertices.
        game.Room("r0", {At("o_box", 40, 120, 20, 10), At("o_ball", 100, 40), At("o_poly", 60, 60, 0, -1, 1)},
                  PhysicsRoom());
        Write(game, folder, "ball_and_box.win");
    }
    {
        TestGame game = Base();
        // The header asks for 180 steps a second, then the Create event of o_box calls
        // game_set_speed(60, 0). Arguments are pushed last first, so the 60 pushed second is the
        // first argument.
        game.Header().gameSpeed = 180;
        SObjectPhysics sensor = Box(0);
        sensor.sensor = true;
        game.Object("o_ground", {SEventCode::Collision("o_box", kReadContact)}, With(Box(0)));
        game.Object("o_box",
                    {{EEvent::Create, " push.i 0\n conv.i.v\n push.i 60\n conv.i.v\n call.i game_set_speed 2\n popz.v\n"},
                     SEventCode::Collision("o_ground", kReadContact), SEventCode::Collision("o_sensor", "")},
                    With(Box(1)));
        game.Object("o_sensor", {SEventCode::Collision("o_box", "")}, With(sensor));
        // The box is 16 high, so at y 184 its lower edge lies at 200, where the ground begins.
        game.Room("r0", {At("o_ground", 0, 200, 0, 20), At("o_box", 100, 184), At("o_sensor", 90, 150, 0, 3)},
                  PhysicsRoom());
        Write(game, folder, "sub_steps_and_sensor.win");
    }
    {
        TestGame game = Base();
        game.Object("o_ground", {SEventCode::Collision("o_box", kReadContact)}, With(Box(0)));
        // instance_change(2, 0) turns the box into o_other, the third object added, in the middle
        // of its own collision event. Adding an object before o_other would change what the 2
        // names.
        game.Object("o_box",
                    {SEventCode::Collision("o_ground", " push.i 0\n conv.i.v\n push.i 2\n conv.i.v\n"
                                                       " call.i instance_change 2\n popz.v\n")},
                    With(Box(1)));
        // Once changed, the instance has a ball for its shape and destroys itself at its next
        // collision with the ground.
        game.Object("o_other", {SEventCode::Collision("o_ground", " call.i instance_destroy 0\n popz.v\n")},
                    With(Ball(1)));
        // The grounds span x 0 to 96 and 96 to 192, and the box spans 88 to 104. It therefore
        // rests on both, and one contact's event can change it while the other contact exists.
        game.Room("r0", {At("o_ground", 0, 200, 0, 6), At("o_ground", 96, 200, 0, 6), At("o_box", 88, 184)},
                  PhysicsRoom());
        Write(game, folder, "change_and_destroy.win");
    }
    {
        TestGame game = Base();
        game.Path({.name = "pth", .points = {{0, 0}, {100, 0}, {100, 100}}});
        game.Object("o_wall", {}, With(Box(0)));
        game.Object("o_parent", {SEventCode::Collision("o_wall", "")}, With(Box(1)));
        // The child has no events of its own: its collision with o_wall comes from o_parent,
        // though its shape is a ball and the parent's a box.
        game.Object("o_child", {}, {.parent = "o_parent", .sprite = 0, .physics = Ball(1)});
        // Read last to first, the pushes are path_start(0, 1, 3, 0): path 0 at speed 1, turning
        // back at its end, relative to where the instance stands.
        game.Object("o_mover",
                    {{EEvent::Create, " push.i 0\n conv.i.v\n push.i 3\n conv.i.v\n push.i 1\n conv.i.v\n"
                                      " push.i 0\n conv.i.v\n call.i path_start 4\n popz.v\n"}},
                    With(Box(0)));
        // Create sets alarm[0] to 20 and deactivates object 2, o_child. The alarm then leaves the
        // room while that instance is still inactive, well within the sixty steps physics_fuzz
        // runs.
        game.Object("o_leave", {{EEvent::Alarm, 0, " call.i room_goto_next 0\n popz.v\n"},
                                {EEvent::Create, " push.i 20\n push.i 0\n pop.v.i self.alarm[]\n"
                                                 " push.i 2\n conv.i.v\n call.i instance_deactivate_object 1\n popz.v\n"}},
                    {});
        game.Room("r0", {At("o_wall", 0, 300, 0, 40), At("o_parent", 50, 100), At("o_child", 100, 100),
                         At("o_mover", 200, 50), {"o_leave"}},
                  PhysicsRoom());
        // room_goto_next needs this second room. It has a wall and a child again, so bodies of the
        // same objects are made anew after the change.
        game.Room("r1", {At("o_wall", 0, 300, 0, 40), At("o_child", 100, 100)}, PhysicsRoom());
        Write(game, folder, "paths_parents_rooms.win");
    }
    return 0;
}
