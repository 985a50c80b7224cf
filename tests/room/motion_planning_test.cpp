// The linear and potential-field planners through their built-ins, on a probe in a started
// room with a solid wall and a crate that is not solid: single steps that reach the goal,
// stop at a blocked step or turn, the paths the walks write, the instance put back after
// them, the object forms and the potential settings.
#include "room/motion_planning.h"

#include "../vm/raised_message.h"
#include "collision_fixture.h"
#include "room/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

RValue N(double d)
{
    return RValue_MakeReal(d);
}

using SPoints = std::vector<std::pair<float, float>>;

// Tests that loop over cases start a new game for each one and end it with an explicit TearDown.
// The framework calls TearDown once more after the test, so it has to bear being run again.
class MotionPlanningTest : public CollisionTest
{
  protected:
    // A 640 x 480 room: a solid wall of 16 x 16 blocks at x 100..116, y 40..168, a crate (not
    // solid) at (100, 300) and the probe, also 16 x 16, at (x, y) facing `direction`.
    void StartAt(float x, float y, float direction = 0.0f)
    {
        std::vector<SRoomInstance> placed;
        // Eight blocks at steps of 16 put the last one at y 152, so the wall ends at 168 without
        // gaps.
        for (int i = 0; i < 8; ++i)
            placed.emplace_back("o_wall", 100, 40 + 16 * i);
        placed.emplace_back("o_crate", 100, 300);
        // The probe is placed last because StartAt picks it as the last placed instance. Its real
        // position is set after the start, which also allows a value that is not finite.
        placed.emplace_back("o_probe", 0, 0);
        LoadGame(TestGame()
                     .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                     .Object("o_wall", {}, {.sprite = 0, .solid = true})
                     .Object("o_crate", {}, {.sprite = 0})
                     .Object("o_probe", {}, {.sprite = 0})
                     .Room("r0", placed, {.width = 640, .height = 480}));
        m_probe = Placed(Start(0)).back();
        m_probe->SetPosition(x, y);
        m_probe->SetDirection(direction);
        m_path = Path_Add();
    }
    void TearDown() override
    {
        // The potential settings are shared rather than held by the probe or the path, so a change
        // made by one test or case would reach the next one if it were not put back here.
        MPPotential_SetSettings(30, 10, 3, true);
        CollisionTest::TearDown();
    }

    double Call(const char* name, std::vector<RValue> args) { return TestGame_CallReal(name, m_probe, std::move(args)); }
    // The check-all flag "0" or "1", or the object of that name.
    static RValue Last(const char* last)
    {
        // The first letter decides, so object names passed here must begin with an o. Other text
        // must parse as a number, or std::stod throws.
        return N(last[0] == 'o' ? Object_FindByName(last) : std::stod(last));
    }
    SPoints Points() const
    {
        SPoints out;
        // The path must exist, as the result is used unchecked. Point speeds are left out of the
        // comparison.
        const CPath* p = Path_Find(m_path);
        for (int32_t i = 0; i < p->GetNumber(); ++i)
            out.emplace_back(p->GetPoint(i).x, p->GetPoint(i).y);
        return out;
    }
    // The probe put back where it stood, facing as it did.
    void ExpectBack(float x, float y, float direction, const std::string& what) const
    {
        // The comparison is exact on purpose: a planner that walked the probe back step by step
        // could miss the start by a rounding error.
        EXPECT_EQ(m_probe->m_x, x) << what;
        EXPECT_EQ(m_probe->m_y, y) << what;
        EXPECT_EQ(m_probe->m_direction, direction) << what;
    }

    CInstance* m_probe = nullptr;
    int32_t m_path = -1;
};

TEST_F(MotionPlanningTest, LinearStepMovesOneStepUnlessBlocked)
{
    struct SCase
    {
        const char* what;
        const char* builtin;
        float x, y, xGoal, yGoal, step;
        const char* last; // check all ("0", "1") or the object
        double want;
        float wantX, wantY, wantDirection;
    };
    // In the first case the goal is 40 right and 30 up, 50 away, so a step of 10 covers a fifth of
    // it: 8 right and 6 up, to (28, 394). Angles run anticlockwise while y grows downwards, hence
    // 36.87 degrees. From x 80 a step to 90 would put the probe's right edge at 106, past the edge
    // at 100 that the wall and the crate share.
    const SCase cases[] = {
        {"free: one step along the line", "mp_linear_step", 20, 400, 60, 370, 10, "0", 0, 28, 394, 36.869896f},
        {"within a step: onto the goal", "mp_linear_step", 20, 400, 25, 404, 10, "0", 1, 25, 404, 321.34018f},
        {"at the goal", "mp_linear_step", 20, 400, 20, 400, 10, "0", 1, 20, 400, 77},
        {"the wall blocks the step", "mp_linear_step", 80, 100, 200, 100, 10, "0", 0, 80, 100, 77},
        {"a blocked goal within a step: true without moving", "mp_linear_step", 80, 100, 88, 100, 10, "0", 1, 80,
         100, 77},
        {"a crate is not solid", "mp_linear_step", 80, 300, 200, 300, 10, "0", 0, 90, 300, 0},
        {"checking all, the crate blocks", "mp_linear_step", 80, 300, 200, 300, 10, "1", 0, 80, 300, 77},
        {"by the crate's object", "mp_linear_step_object", 80, 300, 200, 300, 10, "o_crate", 0, 80, 300, 77},
        {"the wall's object ignores the crate", "mp_linear_step_object", 80, 300, 200, 300, 10, "o_wall", 0, 90, 300, 0},
        {"the crate's object ignores the wall", "mp_linear_step_object", 80, 100, 200, 100, 10, "o_crate", 0, 90, 100,
         0},
    };
    for (const SCase& c : cases) {
        // The probe faces 77 degrees, which no case would give as a direction of travel, so a
        // blocked step that still turned it would show.
        StartAt(c.x, c.y, 77);
        EXPECT_EQ(Call(c.builtin, {N(c.xGoal), N(c.yGoal), N(c.step), Last(c.last)}), c.want) << c.what;
        EXPECT_FLOAT_EQ(m_probe->m_x, c.wantX) << c.what;
        EXPECT_FLOAT_EQ(m_probe->m_y, c.wantY) << c.what;
        EXPECT_FLOAT_EQ(m_probe->m_direction, c.wantDirection) << c.what;
        TearDown();
    }
}

TEST_F(MotionPlanningTest, LinearPathWritesTheWalkAndPutsTheProbeBack)
{
    // The points include the start, and want is the built-in's answer: 1 when the goal was
    // reached, 0 when the walk was stopped.
    struct SCase
    {
        const char* what;
        const char* builtin;
        float x, y, xGoal, yGoal, step;
        const char* last;
        double want;
        SPoints points;
    };
    // The free walk leaves 20 in steps of 10 and is 5 short of the goal at 50, so the goal itself
    // ends it. At the wall, x 80 is the last free place, since 90 would overlap. With the goal at
    // 88 the final step is within reach and counts as arrival although it is blocked, so the goal
    // is written all the same. Starting at the goal writes that point twice. In the last case 90
    // to 105 is exactly one step, which reaches the goal without adding it a second time.
    const SCase cases[] = {
        {"free: every step, then the goal", "mp_linear_path", 20, 400, 55, 400, 10, "0", 1,
         {{20, 400}, {30, 400}, {40, 400}, {50, 400}, {55, 400}}},
        {"the wall stops it: fails at the last free step", "mp_linear_path", 40, 100, 200, 100, 10, "0", 0,
         {{40, 100}, {50, 100}, {60, 100}, {70, 100}, {80, 100}}},
        {"a blocked last step still adds the goal", "mp_linear_path", 70, 100, 88, 100, 10, "0", 1,
         {{70, 100}, {80, 100}, {88, 100}}},
        {"already at the goal", "mp_linear_path", 20, 400, 20, 400, 10, "0", 1, {{20, 400}, {20, 400}}},
        {"the crate blocks when checking all", "mp_linear_path", 60, 300, 200, 300, 10, "1", 0,
         {{60, 300}, {70, 300}, {80, 300}}},
        {"by the crate's object", "mp_linear_path_object", 60, 300, 200, 300, 10, "o_crate", 0,
         {{60, 300}, {70, 300}, {80, 300}}},
        {"the wall's object lets it pass the crate", "mp_linear_path_object", 60, 300, 105, 300, 15, "o_wall", 1, {{60, 300}, {75, 300}, {90, 300}, {105, 300}}},
    };
    for (const SCase& c : cases) {
        StartAt(c.x, c.y, 123);
        // Closed and kind 1 are the opposite of what the walk must leave behind, so the checks
        // below prove that it resets both rather than finding them already right.
        Path_Find(m_path)->SetClosed(true);
        Path_Find(m_path)->SetKind(1);
        EXPECT_EQ(Call(c.builtin, {N(m_path), N(c.xGoal), N(c.yGoal), N(c.step), Last(c.last)}), c.want) << c.what;
        EXPECT_EQ(Points(), c.points) << c.what;
        EXPECT_FALSE(Path_Find(m_path)->GetClosed()) << c.what;
        EXPECT_EQ(Path_Find(m_path)->GetKind(), 0) << c.what;
        // The walk moves the probe itself, so its place and its direction of 123 degrees must be
        // restored whether the walk succeeded or failed.
        ExpectBack(c.x, c.y, 123, c.what);
        TearDown();
    }
}

TEST_F(MotionPlanningTest, PotentialStepTurnsAwayFromTheWallWithinTheMaximumRotation)
{
    struct SCase
    {
        const char* what;
        float x, y, direction, xGoal, yGoal;
        bool onSpot;
        double want;
        float wantX, wantY, wantDirection;
    };
    // A step of 10 turned by 20 degrees, split into its parts; the angle is converted to radians
    // for std::cos and std::sin. The sine part is subtracted from y because up is negative.
    const float c20 = 10.0f * std::cos(20.0f * 3.1415927f / 180.0f);
    const float s20 = 10.0f * std::sin(20.0f * 3.1415927f / 180.0f);
    // In the turning case the probe's bottom edge is at 50 and the wall's top at 40. Three steps
    // of 10 at 10 degrees rise 30 * sin 10 = 5.2, which leaves the edge at 44.8, still in the
    // wall; at 20 degrees they rise 10.3 and it clears at 39.7. The jump onto a near goal turns
    // the probe by 36.87 degrees, so the maximum rotation of 30 does not hold there.
    const SCase cases[] = {
        {"free: straight at the goal", 20, 400, 0, 200, 400, true, 0, 30, 400, 0},
        {"within a step: onto the goal", 20, 400, 0, 24, 397, true, 1, 24, 397, 36.869896f},
        {"a blocked goal within a step: true without moving", 80, 100, 0, 88, 100, true, 1, 80, 100, 0},
        // Straight on and 10 degrees either side meet the wall within three steps; 340 does
        // too, so 20 degrees up is the first free direction.
        {"the first free turn", 60, 34, 0, 200, 34, true, 0, 60 + c20, 34 - s20, 20},
        {"nothing free: turns on the spot", 80, 100, 0, 200, 100, true, 0, 80, 100, 30},
        {"nothing free, not on the spot", 80, 100, 0, 200, 100, false, 0, 80, 100, 0},
        // Turned 150 degrees from the goal's direction is the first within 30 of its own.
        {"the goal behind", 40, 400, 0, 0, 400, true, 0, 40 + 10 * std::cos(3.1415927f / 6), 395, 30},
    };
    for (const SCase& c : cases) {
        StartAt(c.x, c.y, c.direction);
        // Rotation of at most 30 in steps of 10, looking 3 steps ahead. The flag varies by case:
        // it decides whether a probe with no free direction turns by the maximum or stays as it
        // was.
        Call("mp_potential_settings", {N(30), N(10), N(3), RValue_MakeBool(c.onSpot)});
        EXPECT_EQ(Call("mp_potential_step", {N(c.xGoal), N(c.yGoal), N(10), N(0)}), c.want) << c.what;
        // A tolerance is needed because the turned steps go through float sines and cosines.
        EXPECT_NEAR(m_probe->m_x, c.wantX, 1e-4) << c.what;
        EXPECT_NEAR(m_probe->m_y, c.wantY, 1e-4) << c.what;
        EXPECT_NEAR(m_probe->m_direction, c.wantDirection, 1e-4) << c.what;
        TearDown();
    }
}

TEST_F(MotionPlanningTest, PotentialStepObjectFormAndCheckAll)
{
    struct SCase
    {
        const char* what;
        const char* builtin;
        const char* last;
        float wantX;
    };
    // The wall spans y 40 to 168, far from the probe at y 300, so these cases depend on the crate
    // alone.
    const SCase cases[] = {
        {"the crate is not solid", "mp_potential_step", "0", 90},
        {"checking all, it is in the way", "mp_potential_step", "1", 80},
        {"by the crate's object", "mp_potential_step_object", "o_crate", 80},
        {"by the wall's object", "mp_potential_step_object", "o_wall", 90},
    };
    for (const SCase& c : cases) {
        // Close enough that the look ahead meets the crate only on the straight way.
        StartAt(80, 300, 0);
        // With a maximum rotation of 1 and a rotation step of 10, straight on is the one direction
        // allowed. A free probe therefore reaches 90, and a blocked one stays at 80 with no side
        // step to hide the result.
        Call("mp_potential_settings", {N(1), N(10), N(1), RValue_MakeBool(false)});
        // The answer is 0 for free and blocked steps alike, because the goal is 220 away; the
        // position is what tells them apart.
        EXPECT_EQ(Call(c.builtin, {N(300), N(300), N(10), Last(c.last)}), 0) << c.what;
        EXPECT_EQ(m_probe->m_x, c.wantX) << c.what;
        EXPECT_EQ(m_probe->m_y, 300.0f) << c.what;
        TearDown();
    }
}

TEST_F(MotionPlanningTest, PotentialPathGoesAroundTheWall)
{
    // With no other solid object in the room, checking solids and checking the wall's object must
    // give the same kind of detour.
    for (const char* builtin : {"mp_potential_path", "mp_potential_path_object"}) {
        StartAt(20, 100, 0);
        // The name is compared as a std::string because comparing two character pointers would
        // compare addresses instead of text.
        const char* last = std::string(builtin) == "mp_potential_path" ? "0" : "o_wall";
        // The goal is 180 away in a straight line, so a factor of 4 allows a walk of up to 720,
        // enough for the way round either end.
        EXPECT_EQ(Call(builtin, {N(m_path), N(200), N(100), N(4), N(4), Last(last)}), 1) << builtin;
        ExpectBack(20, 100, 0, builtin);
        const SPoints points = Points();
        // This has to stop the test on failure, since front() and back() below are undefined on an
        // empty vector.
        ASSERT_GE(points.size(), 3u) << builtin;
        EXPECT_EQ(points.front(), (std::pair<float, float>{20, 100})) << builtin;
        EXPECT_EQ(points.back(), (std::pair<float, float>{200, 100})) << builtin;
        EXPECT_LE(Path_Find(m_path)->GetLength(), 180.0f * 4) << builtin;
        bool passedAbove = false, passedBelow = false;
        for (const auto& [x, y] : points) {
            EXPECT_TRUE(m_probe->PlaceFree(x, y)) << builtin << ": (" << x << ", " << y << ") meets the wall";
            // Between x 84 and 116 the probe's 16 pixel box shares columns with the wall. There it
            // must have its bottom edge at or above 40, which means y of at most 24, or its top at
            // 168 or lower. Steps of 4 cannot cross this 32 pixel band without leaving a point in
            // it.
            if (x >= 84 && x <= 116) {
                passedAbove |= y <= 24;
                passedBelow |= y >= 168;
            }
        }
        EXPECT_TRUE(passedAbove || passedBelow) << builtin << ": around the wall, not through it";
        TearDown();
    }
}

// Bad arguments must be refused before the path is touched, while a walk that begins and then
// fails replaces the old points. In both cases the answer is 0 and the probe stands where it
// started.
TEST_F(MotionPlanningTest, PotentialPathFailures)
{
    struct SCase
    {
        const char* what;
        float x, y, xGoal, yGoal, step, factor;
        bool onSpot;
        bool touched; // whether the walk cleared the path
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with a value that is not a number are false, so a plain test for a factor below
    // 1 would let one through. A factor of 1 allows a length of 180, too short for the detour. In
    // the last case the factor allows 120 * 100 = 12000, while 100 steps of 10 come to 1000, so
    // the limit on standing still is what ends the walk, not the length.
    const SCase cases[] = {
        {"a factor below 1, even at the goal", 20, 400, 20, 400, 4, 0.5f, true, false},
        {"a step size of 0", 20, 400, 60, 400, 0, 2, true, false},
        {"a negative step size", 20, 400, 60, 400, -4, 2, true, false},
        {"a factor that is not a number", 20, 400, 60, 400, 4, nan, true, false},
        {"a detour longer than the factor allows", 20, 100, 200, 100, 4, 1, true, true},
        {"standing still more than 100 steps", 80, 100, 200, 100, 10, 100, false, true},
    };
    for (const SCase& c : cases) {
        StartAt(c.x, c.y, 0);
        Call("mp_potential_settings", {N(30), N(10), N(3), RValue_MakeBool(c.onSpot)});
        // One known point marks the path as untouched; it differs from the start of all the walks
        // here.
        Path_Find(m_path)->AddPoint(1, 2, 100);
        EXPECT_EQ(Call("mp_potential_path", {N(m_path), N(c.xGoal), N(c.yGoal), N(c.step), N(c.factor), N(0)}), 0)
            << c.what;
        EXPECT_EQ(Points() != (SPoints{{1, 2}}), c.touched) << c.what;
        ExpectBack(c.x, c.y, 0, c.what);
        TearDown();
    }
    // Walks to or from a point that is not finite would never end: both forms refuse them.
    const float inf = std::numeric_limits<float>::infinity();
    // These use the same fields, but the checks below take the path to be untouched without
    // reading that field.
    const SCase nowhere[] = {
        {"a goal that is not a number", 20, 400, nan, 400, 4, 2, true, false},
        {"an infinite goal", 20, 400, 200, -inf, 4, 2, true, false},
        {"an instance that is nowhere", nan, 400, 200, 400, 4, 2, true, false},
    };
    for (const SCase& c : nowhere) {
        for (const char* name : {"mp_linear_path", "mp_potential_path"}) {
            StartAt(c.x, c.y, 0);
            Path_Find(m_path)->AddPoint(1, 2, 100);
            std::vector<RValue> args{N(m_path), N(c.xGoal), N(c.yGoal), N(c.step), N(c.factor), N(0)};
            // The linear form takes no factor, so the fifth argument is removed and the check-all
            // flag moves into its place.
            if (std::string(name) == "mp_linear_path") args.erase(args.begin() + 4);
            EXPECT_EQ(Call(name, std::move(args)), 0) << name << ": " << c.what;
            // The probe is not compared with its start here, because an x that is not a number is
            // unequal even to itself.
            EXPECT_EQ(Points(), (SPoints{{1, 2}})) << name << ": " << c.what;
            TearDown();
        }
    }
    // Factor 1 is enough for a straight walk.
    StartAt(20, 400, 0);
    // The walk goes 20, 28, 36 and then onto the goal 4 further on. Its length of 20 equals the
    // straight distance, so factor 1 is met with nothing to spare.
    EXPECT_EQ(Call("mp_potential_path", {N(m_path), N(40), N(400), N(8), N(1), N(0)}), 1);
    EXPECT_EQ(Points(), (SPoints{{20, 400}, {28, 400}, {36, 400}, {40, 400}}));
}

TEST_F(MotionPlanningTest, SettingsAreRaisedToAtLeastOne)
{
    struct SCase
    {
        float maxRotation, rotationStep, ahead;
        bool onSpot;
        SPotentialSettings want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values below 1 become 1, among them 0.5, and so do values that are not numbers; 1 and above
    // are kept. The flag is passed through unchanged.
    const SCase cases[] = {
        {0, 0, 0, false, {1, 1, 1, false}},
        {-5, 0.5f, 2, true, {1, 1, 2, true}},
        {45, 15, 4, true, {45, 15, 4, true}},
        {nan, nan, nan, true, {1, 1, 1, true}},
    };
    StartAt(80, 100, 0);
    for (const SCase& c : cases) {
        Call("mp_potential_settings", {N(c.maxRotation), N(c.rotationStep), N(c.ahead), RValue_MakeBool(c.onSpot)});
        // Reading the stored settings checks the raising directly, without working it out from how
        // the probe moves.
        const SPotentialSettings& got = MPPotential_GetSettings();
        EXPECT_EQ(got.maxRotation, c.want.maxRotation) << c.maxRotation;
        EXPECT_EQ(got.rotationStep, c.want.rotationStep) << c.rotationStep;
        EXPECT_EQ(got.ahead, c.want.ahead) << c.ahead;
        EXPECT_EQ(got.onSpot, c.want.onSpot);
    }
    // Turning by at most a degree in steps of one: blocked by the wall, it turns a degree.
    Call("mp_potential_settings", {N(0), N(0), N(0), RValue_MakeBool(true)});
    // All three zeros become 1. One step from x 80 puts the right edge at 106, inside the wall,
    // and a degree either way does not avoid it, so the probe turns by its maximum of 1 and stays.
    EXPECT_EQ(Call("mp_potential_step", {N(200), N(100), N(10), N(0)}), 0);
    EXPECT_EQ(m_probe->m_x, 80.0f);
    EXPECT_EQ(m_probe->m_direction, 1.0f);
}

TEST_F(MotionPlanningTest, PathFormsNeedAnExistingPathAndStepsAnInstance)
{
    StartAt(20, 400, 0);
    // The argument lists differ in length because the potential forms take a factor before the
    // last argument. Neither 99 nor -1 is the id of a path here.
    const std::vector<std::pair<const char*, std::vector<double>>> paths = {
        {"mp_linear_path", {99, 40, 400, 4, 0}},
        {"mp_linear_path_object", {99, 40, 400, 4, 0}},
        {"mp_potential_path", {99, 40, 400, 4, 2, 0}},
        {"mp_potential_path_object", {99, 40, 400, 4, 2, 0}},
        {"mp_linear_path", {-1, 40, 400, 4, 0}},
    };
    for (const auto& [name, args] : paths) {
        std::vector<RValue> values;
        for (double a : args)
            values.push_back(N(a));
        // The result starts undefined and must still be so after the call: a missing path is an
        // error, not a walk that failed with 0.
        RValue result = RValue_MakeUndefined();
        EXPECT_EQ(ErrorOf([&] { result = TestGame_CallBuiltin(name, m_probe, values); }),
                  "Trying to assign to a non-existing path.")
            << name;
        EXPECT_EQ(RValue_Kind(result), VALUE_UNDEFINED) << name << ": no result";
    }
    // An id that was valid a moment ago must be refused in the same way as one that never existed.
    Path_Delete(m_path);
    EXPECT_EQ(ErrorOf([&] { Call("mp_linear_path", {N(m_path), N(40), N(400), N(4), N(0)}); }),
              "Trying to assign to a non-existing path.")
        << "a deleted path";
    // With no instance as self there is nothing to move, and the message begins with the name of
    // the built-in that was called.
    for (const char* name : {"mp_linear_step", "mp_potential_step_object"})
        EXPECT_EQ(ErrorOf([&] { TestGame_CallBuiltin(name, nullptr, {N(40), N(400), N(4), N(0)}); }),
                  std::string(name) + "() must be called in an instance context");
}

} // namespace
