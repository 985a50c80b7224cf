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

// The point at a fraction, with a piece of length 0 giving its first point.
SPathPoint PlainPointAt(const CPath& path, float fraction)
{
    const std::vector<SPathInterpolated>& p = path.Interpolated();
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    if (fraction == 0.0f) return {p[0].x, p[0].y, p[0].speed};
    if (fraction == 1.0f) return {p.back().x, p.back().y, p.back().speed};
    const float s = path.GetLength() * fraction;
    size_t a = 0;
    while (a + 2 < p.size() && !(s < p[a + 1].length))
        ++a;
    const float span = p[a + 1].length - p[a].length;
    if (span == 0.0f) return {p[a].x, p[a].y, p[a].speed};
    const float t = (s - p[a].length) / span;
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
    float position = std::clamp(PlainPointAt(path, s.m_pathPosition).speed / (s.m_pathScale * 100.0f) *
                                        s.m_pathSpeed / path.GetLength() +
                                    s.m_pathPosition,
                                0.0f, 1.0f);
    if (position > 1.0f || (position == 1.0f && s.m_pathSpeed > 0.0f)) position -= 1.0f;
    if (position < 0.0f || (position == 0.0f && s.m_pathSpeed < 0.0f)) position += 1.0f;
    const SPathPoint at = PlainPointAt(path, position), first = PlainPointAt(path, 0.0f);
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

// A straight closed square and a smooth closed eight-point loop, the shapes the bit tests share.
SPathDef SquarePath()
{
    return {.name = "p_square", .closed = true, .points = {{0, 0}, {200, 0}, {200, 200}, {0, 200}}};
}

SPathDef LoopPath()
{
    return {.name = "p_loop",
            .kind = 1,
            .closed = true,
            .points = {{0, 0}, {150, -40}, {300, 0}, {340, 150}, {300, 300}, {150, 340}, {0, 300}, {-40, 150}}};
}

// One instance in a room, with the square as path 0 and the loop as path 1.
TestGame SquareAndLoopGame()
{
    TestGame game;
    game.Path(SquarePath());
    game.Path(LoopPath());
    game.Object("o", {});
    game.Room("r0", {{"o", 40, 40}});
    return game;
}

TEST(InstancePathTest, StepsMatchThePlainFormulasToTheBit)
{
    CRunningGame run(SquareAndLoopGame());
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

// The step keeps what it worked out for where the next one starts; a speed, scale or
// orientation set in between must count from that next step on.
TEST(InstancePathTest, SettingsChangedBetweenStepsCountFromTheNextStep)
{
    CRunningGame run(SquareAndLoopGame());
    CInstance* self = Only();
    struct SCase
    {
        float speed, scale, orientation;
    };
    const SCase cases[] = {
        {5, 1, 0}, {-4, 1, 0}, {3, 2, 0}, {3, 0.5f, 0}, {3, 1, 30}, {-2, 1.5f, 90}, {3, 1, 0},
    };
    for (int32_t path : {0, 1}) {
        for (const SCase& c : cases) {
            self->StartPath(path, 3.0f, 1.0f, 0.0f, false, 1);
            for (int step = 0; step < 25; ++step)
                self->FollowPath();
            self->SetPathSpeed(c.speed);
            self->SetPathScale(c.scale);
            self->SetPathOrientation(c.orientation);
            for (int step = 0; step < 3; ++step) {
                const SStepState expected = PlainStep(*Path_Find(path), *self);
                self->FollowPath();
                EXPECT_EQ(std::bit_cast<uint32_t>(self->m_pPath->m_pathPosition),
                          std::bit_cast<uint32_t>(expected.position))
                    << "path " << path << ", speed " << c.speed << ", scale " << c.scale << ", step " << step;
                EXPECT_EQ(std::bit_cast<uint32_t>(self->m_x), std::bit_cast<uint32_t>(expected.x));
                EXPECT_EQ(std::bit_cast<uint32_t>(self->m_y), std::bit_cast<uint32_t>(expected.y));
            }
        }
    }
}

} // namespace

// The motion pass over an instance on a path, written out plainly on a copy of its state:
// friction and gravity, the path step with every end action, then the move by hspeed and
// vspeed. The trigonometry is done afresh and the piece found by a plain search.
struct SPlainMotion
{
    float x, y, hspeed, vspeed, speed, direction, friction, gravity, gravityDirection;
    int32_t index;
    float position, pathSpeed, scale, orientation;
    int32_t endAction;
    float xStart, yStart;
};

constexpr float kPlainPi = 3.1415927f;

// The direction is read only when asked for (0 otherwise).
SPlainMotion PlainMotionOf(const CInstance& self, bool withDirection)
{
    const SPathTimelineState& s = *self.m_pPath;
    return {self.m_x,
            self.m_y,
            self.m_hspeed,
            self.m_vspeed,
            self.m_speed,
            withDirection ? float(self.m_direction) : 0.0f,
            self.m_friction,
            self.m_gravity,
            self.m_gravityDirection,
            s.m_pathIndex,
            s.m_pathPosition,
            s.m_pathSpeed,
            s.m_pathScale,
            s.m_pathOrientation,
            s.m_pathEndAction,
            s.m_pathXStart,
            s.m_pathYStart};
}

void PlainSpeedDirection(SPlainMotion& m)
{
    const float h = m.hspeed, v = m.vspeed;
    float direction = h == 0.0f ? (v > 0.0f ? 270.0f : (v < 0.0f ? 90.0f : 0.0f))
                                : std::atan2(v, h) * 180.0f / kPlainPi;
    if (h != 0.0f) direction = direction <= 0.0f ? -direction : 360.0f - direction;
    m.direction = std::fmod(Snapped(direction), 360.0f);
    m.speed = Snapped(std::sqrt(h * h + v * v));
}

void PlainHVSpeed(SPlainMotion& m)
{
    const float d = m.direction * kPlainPi / 180.0f;
    m.hspeed = Snapped(m.speed * std::cos(d));
    m.vspeed = Snapped(-m.speed * std::sin(d));
}


bool PlainFollowPath(SPlainMotion& m)
{
    const CPath* path = Path_Find(m.index);
    if (path == nullptr || !(path->GetLength() > 0.0f)) return false;
    const float o = m.orientation * kPlainPi / 180.0f;
    const float advanced =
        PlainPointAt(*path, m.position).speed / (m.scale * 100.0f) * m.pathSpeed / path->GetLength() + m.position;
    m.position = std::clamp(std::isnan(advanced) ? m.position : advanced, 0.0f, 1.0f);
    bool ended = false;
    if (m.position <= 0.0f || m.position >= 1.0f) {
        ended = m.pathSpeed != 0.0f;
        const bool atStart = m.position < 0.0f || (m.position == 0.0f && m.pathSpeed < 0.0f);
        const bool atEnd = m.position > 1.0f || (m.position == 1.0f && m.pathSpeed > 0.0f);
        switch (m.endAction) {
        case 0:
            if (atStart || atEnd) {
                m.position = atStart ? 0.0f : 1.0f;
                m.index = -1;
            }
            break;
        case 1:
            if (atStart) m.position += 1.0f;
            if (atEnd) m.position -= 1.0f;
            break;
        case 2:
            if (atStart || atEnd) {
                const SPathPoint first = PlainPointAt(*path, 0.0f), last = PlainPointAt(*path, 1.0f);
                const float dx = last.x - first.x, dy = last.y - first.y;
                const float ox = (std::cos(o) * dx + std::sin(o) * dy) * m.scale;
                const float oy = (std::cos(o) * dy - std::sin(o) * dx) * m.scale;
                const float sign = atStart ? -1.0f : 1.0f;
                m.xStart += sign * ox;
                m.yStart += sign * oy;
                m.position -= sign;
            }
            break;
        case 3:
            if (atStart) {
                m.position = -m.position;
                m.pathSpeed = std::fabs(m.pathSpeed);
            } else if (atEnd) {
                m.pathSpeed = -std::fabs(m.pathSpeed);
                m.position = 2.0f - m.position;
            }
            break;
        default:
            m.position = 1.0f;
            m.index = -1;
            break;
        }
    }
    const SPathPoint at = PlainPointAt(*path, m.position), first = PlainPointAt(*path, 0.0f);
    const float dx = at.x - first.x, dy = at.y - first.y;
    const float x = (std::cos(o) * dx + std::sin(o) * dy) * m.scale + m.xStart;
    const float y = (std::cos(o) * dy - std::sin(o) * dx) * m.scale + m.yStart;
    if (m.hspeed != x - m.x) {
        m.hspeed = x - m.x;
        PlainSpeedDirection(m);
    }
    if (m.vspeed != y - m.y) {
        m.vspeed = y - m.y;
        PlainSpeedDirection(m);
    }
    if (m.speed != 0.0f) {
        m.speed = 0.0f;
        PlainHVSpeed(m);
    }
    m.x = x;
    m.y = y;
    return ended;
}

bool PlainMotionStep(SPlainMotion& m)
{
    if (m.friction != 0.0f) {
        const float s = m.speed;
        const float n = s > 0.0f ? s - m.friction : s + m.friction;
        if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
            m.speed = 0.0f;
            PlainHVSpeed(m);
        } else if (s != 0.0f && n != s) {
            m.speed = n;
            PlainHVSpeed(m);
        }
    }
    if (m.gravity != 0.0f) {
        const float d = m.gravityDirection * kPlainPi / 180.0f;
        m.hspeed += std::cos(d) * m.gravity;
        m.vspeed -= std::sin(d) * m.gravity;
        PlainSpeedDirection(m);
    }
    const bool ended = PlainFollowPath(m);
    m.x += m.hspeed;
    m.y += m.vspeed;
    return ended;
}

std::vector<uint32_t> MotionBits(const SPlainMotion& m, bool withDirection)
{
    std::vector<uint32_t> bits;
    for (float f : {m.x, m.y, m.hspeed, m.vspeed, m.speed, m.position, m.pathSpeed, m.xStart, m.yStart})
        bits.push_back(std::bit_cast<uint32_t>(f));
    bits.push_back(uint32_t(m.index));
    if (withDirection) bits.push_back(std::bit_cast<uint32_t>(m.direction));
    return bits;
}

// Path shapes games use, each with every end action, both ways along, turned and scaled,
// under friction or gravity, with speed, direction, position or the path itself changed
// between the steps now and then: the motion pass must leave the bits the plain pass does.
// The direction is read only now and then, so that a step whose direction nobody reads is
// followed by one that is read.
TEST(InstancePathTest, MotionPassMatchesThePlainPassForEveryShapeAndEndAction)
{
    TestGame game;
    game.Path(SquarePath());
    game.Path(LoopPath());
    // Open, many points, per-point speeds, a repeated point and pieces along both axes.
    SPathDef many{.name = "p_many", .closed = false, .points = {}};
    for (int k = 0; k < 300; ++k)
        many.points.push_back({float(k * 7 % 53) + float(k) * 3.0f, float((k * 13) % 41) - 20.0f,
                               float(20 + (k * 37) % 160)});
    many.points.insert(many.points.begin() + 100, many.points[100]);
    many.points.push_back({many.points.back().x, many.points.back().y + 50.0f, 100.0f});
    many.points.push_back({many.points.back().x - 50.0f, many.points.back().y, 60.0f});
    game.Path(many);
    game.Path({.name = "p_speeds",
               .kind = 1,
               .closed = false,
               .precision = 6,
               .points = {{0, 0, 50}, {100, 0, 150}, {100, 100, 20}, {0, 100, 300}, {0, 30, 100}}});
    game.Object("o", {});
    game.Room("r0", {{"o", 40, 40}});
    CRunningGame run(std::move(game));
    CInstance* self = Only();

    struct SMove
    {
        float speed, scale, orientation, friction, gravity;
    };
    const SMove moves[] = {
        {3, 1, 0, 0, 0},           {-2.5f, 1.5f, 30, 0, 0},    {7, 0.5f, 90, 0.2f, 0},
        {3.3f, 1, 200, 0, 0.05f},  {5e-5f, 1, 0, 0, 0},        {2, 0, 45, 0, 0},
        {0, 1, 0, 0, 0},           {-40, 2, 270, 0, 0},
    };
    for (int32_t path = 0; path < 4; ++path) {
        for (int32_t action : {0, 1, 2, 3, 7}) {
            for (const SMove& move : moves) {
                self->SetHSpeed(0.0f);
                self->SetVSpeed(0.0f);
                self->SetDirection(0.0f);
                self->m_friction = move.friction;
                self->m_gravity = move.gravity;
                self->StartPath(path, move.speed, move.scale, move.orientation, action != 1, action);
                SPlainMotion expected = PlainMotionOf(*self, true);
                for (int step = 0; step < 1500; ++step) {
                    if (step % 211 == 100) {
                        self->SetSpeed(1.5f);
                        expected.speed = 1.5f;
                        PlainHVSpeed(expected);
                    } else if (step % 307 == 200) {
                        self->SetHSpeed(-0.75f);
                        expected.hspeed = -0.75f;
                        PlainSpeedDirection(expected);
                    } else if (step % 401 == 300) {
                        // The path changes under the instance: its points and point speeds.
                        const SPathPoint p = Path_Find(path)->GetPoint(1);
                        Path_Find(path)->ChangePoint(1, p.x + 3.0f, p.y - 2.0f, p.speed + 25.0f);
                    } else if (step % 503 == 400) {
                        self->SetPathPosition(0.25f);
                        expected.position = 0.25f;
                    }
                    const bool expectedEnd = PlainMotionStep(expected);
                    self->ApplyFrictionGravity();
                    const bool gotEnd = self->FollowPath(), read = step % 5 == 4;
                    ASSERT_EQ(gotEnd, expectedEnd) << "path " << path << ", end action " << action << ", speed "
                                                   << move.speed << ", step " << step;
                    self->SetPosition(self->m_x + self->m_hspeed, self->m_y + self->m_vspeed);
                    ASSERT_EQ(MotionBits(PlainMotionOf(*self, read), read), MotionBits(expected, read))
                        << "path " << path << ", end action " << action << ", speed " << move.speed << ", step "
                        << step;
                }
            }
        }
    }
}
