// Instances on paths in running games: path_start and path_end, the step along the path at
// the point speed, scale and orientation, the four end actions with the path-end event once
// in the step the end is reached, and the motion values a path step leaves.
#include "room/path.h"

#include "../runtime/running_game.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/run_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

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

// What one path step leaves, worked out from the path's points with a plain search for the
// piece and the trigonometry done afresh: the step must match it to the bit.
struct SStepState
{
    float position, x, y, hspeed, vspeed, speed, direction;
};

float Snapped(float v)
{
    const float whole = std::nearbyint(v);
    return std::fabs(v - whole) < 1e-4f ? whole : v;
}

SPathPoint PlainPosition(const CPath& path, float fraction)
{
    const std::vector<SPathInterpolated>& p = path.Interpolated();
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    if (fraction == 0.0f) return {p[0].x, p[0].y, p[0].speed};
    if (fraction == 1.0f) return {p.back().x, p.back().y, p.back().speed};
    const float s = path.GetLength() * fraction;
    size_t a = 0;
    while (a + 2 < p.size() && !(s < p[a + 1].length))
        ++a;
    const float t = (s - p[a].length) / (p[a + 1].length - p[a].length);
    return {p[a].x + (p[a + 1].x - p[a].x) * t, p[a].y + (p[a + 1].y - p[a].y) * t,
            p[a].speed + (p[a + 1].speed - p[a].speed) * t};
}

// A step with end action 1 (restart) from the instance as it is.
SStepState PlainStep(const CPath& path, const CInstance& self)
{
    constexpr float kPi = 3.1415927f;
    const SPathTimelineState& s = *self.m_pPath;
    const float o = s.m_pathOrientation * kPi / 180.0f;
    // The position is stored clamped before the end action sees it.
    float position = std::clamp(PlainPosition(path, s.m_pathPosition).speed / (s.m_pathScale * 100.0f) *
                                        s.m_pathSpeed / path.GetLength() +
                                    s.m_pathPosition,
                                0.0f, 1.0f);
    if (position > 1.0f || (position == 1.0f && s.m_pathSpeed > 0.0f)) position -= 1.0f;
    if (position < 0.0f || (position == 0.0f && s.m_pathSpeed < 0.0f)) position += 1.0f;
    const SPathPoint at = PlainPosition(path, position), first = PlainPosition(path, 0.0f);
    const float dx = at.x - first.x, dy = at.y - first.y;
    SStepState r{position,
                 (std::cos(o) * dx + std::sin(o) * dy) * s.m_pathScale + s.m_pathXStart,
                 (std::cos(o) * dy - std::sin(o) * dx) * s.m_pathScale + s.m_pathYStart,
                 self.m_hspeed, self.m_vspeed, self.m_speed, self.m_direction};
    // A component equal to the new one is kept, so a zero keeps its sign.
    const float h = r.x - self.m_x != r.hspeed ? r.x - self.m_x : r.hspeed;
    const float v = r.y - self.m_y != r.vspeed ? r.y - self.m_y : r.vspeed;
    if (h != self.m_hspeed || v != self.m_vspeed) {
        r.hspeed = h;
        r.vspeed = v;
        float direction = h == 0.0f ? (v > 0.0f ? 270.0f : (v < 0.0f ? 90.0f : 0.0f))
                                    : std::atan2(v, h) * 180.0f / kPi;
        if (h != 0.0f) direction = direction <= 0.0f ? -direction : 360.0f - direction;
        r.direction = std::fmod(Snapped(direction), 360.0f);
        r.speed = Snapped(std::sqrt(h * h + v * v));
    }
    if (r.speed != 0.0f) {
        r.speed = 0.0f;
        const float d = r.direction * kPi / 180.0f;
        r.hspeed = Snapped(0.0f * std::cos(d));
        r.vspeed = Snapped(-0.0f * std::sin(d));
    }
    return r;
}

TEST(InstancePathTest, StepsMatchThePlainFormulasToTheBit)
{
    TestGame game;
    game.Path({.name = "p_square", .closed = true, .points = {{0, 0}, {200, 0}, {200, 200}, {0, 200}}});
    game.Path({.name = "p_loop",
               .kind = 1,
               .closed = true,
               .points = {{0, 0}, {150, -40}, {300, 0}, {340, 150}, {300, 300}, {150, 340}, {0, 300}, {-40, 150}}});
    game.Object("o", {});
    game.Room("r0", {{"o", 40, 40}});
    CRunningGame run(std::move(game));
    CInstance* self = Only();
    struct SCase
    {
        int32_t path;
        float speed, scale, orientation;
    };
    const SCase cases[] = {
        {0, 3, 1, 0}, {0, -2.5f, 1.5f, 30}, {0, 7, 0.5f, 90}, {0, 3.3f, 1, 200},
        {1, 3, 1, 0}, {1, -2.5f, 1.5f, 30}, {1, 7, 0.5f, 90}, {1, 3.3f, 1, 200},
    };
    const auto bits = [](const SStepState& s) {
        return std::vector<uint32_t>{std::bit_cast<uint32_t>(s.position), std::bit_cast<uint32_t>(s.x),
                                     std::bit_cast<uint32_t>(s.y),        std::bit_cast<uint32_t>(s.hspeed),
                                     std::bit_cast<uint32_t>(s.vspeed),   std::bit_cast<uint32_t>(s.speed),
                                     std::bit_cast<uint32_t>(s.direction)};
    };
    for (const SCase& c : cases) {
        self->StartPath(c.path, c.speed, c.scale, c.orientation, false, 1);
        const CPath& path = *Path_Find(c.path);
        for (int step = 0; step < 3000; ++step) {
            const SStepState expected = PlainStep(path, *self);
            self->FollowPath();
            const SStepState got{self->m_pPath->m_pathPosition, self->m_x, self->m_y, self->m_hspeed,
                                 self->m_vspeed, self->m_speed, self->m_direction};
            ASSERT_EQ(bits(got), bits(expected)) << "path " << c.path << ", orientation " << c.orientation
                                                 << ", step " << step;
        }
    }
}

} // namespace
