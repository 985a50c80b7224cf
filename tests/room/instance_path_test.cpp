// Instances on paths in running games: path_start and path_end, the step along the path at
// the point speed, scale and orientation, the four end actions with the path-end event once
// in the step the end is reached, and the motion values a path step leaves.
#include "room/path.h"

#include "../runtime/running_game.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/run_state.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kCountEnd = "push.v global.ends\npush.e 1\nadd.i.v\npop.v.v global.ends\n";

// p_line: open, (0,0) to (100,0) at point speed 100; p_half: the same at point speed 50.
TestGame PathGame()
{
    TestGame game;
    game.Path({.name = "p_line", .closed = false, .points = {{0, 0, 100}, {100, 0, 100}}});
    game.Path({.name = "p_half", .closed = false, .points = {{0, 0, 50}, {100, 0, 50}}});
    game.Object("o", {{EEvent::Other, 8, kCountEnd}});
    game.Room("r0", {{"o", 40, 40}});
    return game;
}

CInstance* Only()
{
    return g_Run.currentRoom->m_active.m_pFirst;
}

RValue Call(const char* name, std::vector<double> args)
{
    std::vector<RValue> values;
    for (double a : args)
        values.push_back(RValue_MakeReal(a));
    return TestGame_CallBuiltin(name, Only(), std::move(values));
}

TEST(InstancePathTest, EndActionsAndTheEndEvent)
{
    struct SCase
    {
        int32_t action;
        float xAtEnd;        // in the step that reaches the end
        float xAfter;        // one step later
        int32_t indexAfter;  // path_index one step later
    };
    const SCase cases[] = {
        {0, 100, 100, -1}, // stop at the end
        {1, 0, 30, 0},     // restart from the first point
        {2, 100, 130, 0},  // continue from where the path ended
        {3, 100, 70, 0},   // reverse along the path
    };
    for (const SCase& c : cases) {
        CRunningGame run(PathGame());
        TestGame_SetGlobal("ends", 0);
        Call("path_start", {0, 30, double(c.action), 1});
        EXPECT_FLOAT_EQ(Only()->m_x, 0.0f) << "absolute: placed on the first point";
        run.Frames(3);
        EXPECT_FLOAT_EQ(Only()->m_x, 90.0f) << c.action;
        EXPECT_EQ(TestGame_GlobalReal("ends"), 0.0) << c.action;
        run.Frames(1);
        EXPECT_FLOAT_EQ(Only()->m_x, c.xAtEnd) << c.action;
        EXPECT_EQ(TestGame_GlobalReal("ends"), 1.0) << c.action;
        run.Frames(1);
        EXPECT_FLOAT_EQ(Only()->m_x, c.xAfter) << c.action;
        EXPECT_EQ(Only()->m_pPath->m_pathIndex, c.indexAfter) << c.action;
        EXPECT_EQ(TestGame_GlobalReal("ends"), 1.0) << c.action << ": the event runs once";
        if (c.action == 3) {
            EXPECT_FLOAT_EQ(Only()->m_pPath->m_pathSpeed, -30.0f);
            EXPECT_FLOAT_EQ(Only()->m_direction, 180.0f) << "direction follows the step";
        }
        EXPECT_FLOAT_EQ(Only()->m_speed, 0.0f) << c.action;
        EXPECT_FLOAT_EQ(Only()->m_hspeed, 0.0f) << c.action;
        EXPECT_FLOAT_EQ(Only()->m_vspeed, 0.0f) << c.action;
    }
}

TEST(InstancePathTest, StepFollowsPointSpeedScaleAndOrientation)
{
    CRunningGame run(PathGame());
    CInstance* self = Only();
    // Point speed 50 at path speed 10: 50 / (1 * 100) * 10 / 100 = 0.05 of the path per step.
    self->StartPath(1, 10, 1, 0, true, 0);
    run.Frame();
    EXPECT_FLOAT_EQ(self->m_pPath->m_pathPosition, 0.05f);
    EXPECT_FLOAT_EQ(self->m_x, 45.0f);
    EXPECT_FLOAT_EQ(self->m_y, 40.0f);

    // Scale 2 halves the fraction per step but doubles the distance; orientation 90 turns
    // the path's +x into the room's up.
    self->StartPath(0, 10, 2, 90, true, 0);
    run.Frame();
    EXPECT_FLOAT_EQ(self->m_pPath->m_pathPosition, 0.05f);
    EXPECT_NEAR(self->m_x, 45.0f, 1e-4);
    EXPECT_NEAR(self->m_y, 30.0f, 1e-4);
    EXPECT_FLOAT_EQ(self->m_direction, 90.0f);
    EXPECT_FLOAT_EQ(self->m_speed, 0.0f);
}

TEST(InstancePathTest, StartingAndEnding)
{
    CRunningGame run(PathGame());
    CInstance* self = Only();
    // A negative scale leaves no path, with speed, position and scale stored.
    self->StartPath(0, 5, -1, 0, true, 0);
    EXPECT_EQ(self->m_pPath->m_pathIndex, -1);
    EXPECT_FLOAT_EQ(self->m_pPath->m_pathSpeed, 5.0f);
    EXPECT_FLOAT_EQ(self->m_pPath->m_pathScale, -1.0f);

    // Absolute with a negative speed: on the last point, at position 1.
    Call("path_start", {0, -20, 0, 1});
    EXPECT_FLOAT_EQ(self->m_x, 100.0f);
    EXPECT_FLOAT_EQ(self->m_y, 0.0f);
    EXPECT_FLOAT_EQ(self->m_pPath->m_pathPosition, 1.0f);
    run.Frame();
    EXPECT_FLOAT_EQ(self->m_x, 80.0f);

    Call("path_end", {});
    EXPECT_EQ(self->m_pPath->m_pathIndex, -1);
    run.Frame();
    EXPECT_FLOAT_EQ(self->m_x, 80.0f) << "no path, no step";

    // Missing and empty paths end the path at once.
    const int32_t empty = Path_Add();
    for (double index : {99.0, double(empty)}) {
        Call("path_start", {0, 10, 0, 0});
        Call("path_start", {index, 10, 0, 0});
        EXPECT_EQ(self->m_pPath->m_pathIndex, -1) << index;
    }

    // Scale 0 and speed 0 leave the instance on the path, not at NaN.
    self->StartPath(0, 0, 0, 0, true, 0);
    run.Frame();
    EXPECT_FLOAT_EQ(self->m_x, 80.0f);
    EXPECT_FLOAT_EQ(self->m_pPath->m_pathPosition, 0.0f);
}

} // namespace
