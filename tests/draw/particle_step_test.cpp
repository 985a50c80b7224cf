// One step of a system: spawning on death and each step (and the chains that would never
// end), the refused self-spawn, motion with gravity and wiggles, streams, and the pass over
// every system.
#include "particle_fixture.h"

#include "../vm/raised_message.h"

#include <cmath>

namespace {

// Each case starts with one maker at 4, 5 and counts what is there after each step. With life 1
// the maker dies in the first step and leaves its three. With two each step the count goes 1, 3,
// 5, because the spawned type has no step type and only the maker spawns.
TEST_F(ParticleTest, DeathAndStepSpawnInTheSamePass)
{
    struct SCase
    {
        const char* what;
        int32_t life, deathNumber, stepNumber;
        std::vector<int32_t> counts; // after each step
    } cases[] = {
        {"life 1, three on death", 1, 3, 0, {3}},
        {"two each step", 100, 0, 2, {3, 5}},
        {"none", 100, 0, 0, {1, 1}},
    };
    for (const SCase& c : cases) {
        // Empties the tables, so no case sees the systems or types of the one before.
        Particle_Init();
        const int32_t ps = ParticleSystem_Create(-1, true);
        const int32_t u = NewType();
        const int32_t t = NewType([&](int32_t type) {
            ParticleType_SetLife(type, c.life, c.life);
            // A number of 0 means that nothing is spawned, though a type is set.
            ParticleType_SetDeath(type, c.deathNumber, u);
            ParticleType_SetStep(type, c.stepNumber, u);
        });
        ParticleSystem_CreateParticles(ps, 4, 5, t, 1);
        for (size_t step = 0; step < c.counts.size(); step++) {
            Steps(ps, 1);
            EXPECT_EQ(ParticleSystem_CountParticles(ps), c.counts[step]) << c.what << ", step " << step + 1;
        }
        // A final count of 1 means that only the maker is there, so there is no spawned particle
        // to look at.
        if (c.counts.back() == 1) continue;
        // Spawned particles start where their maker was and are aged in the pass of their birth.
        const CParticle& last = Particle(ps, size_t(ParticleSystem_CountParticles(ps) - 1));
        EXPECT_EQ(last.m_x, 4.0f) << c.what;
        EXPECT_EQ(last.m_age, 1) << c.what;
    }
}

// The short-lived particles come before the one that raises the error. Finding just the third
// afterwards shows that the dead were removed before the spawning of the step began.
TEST_F(ParticleTest, AStepTypeOfItsOwnIsAnErrorAndTheDeadGoFirst)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t brief = NewType([](int32_t t) { ParticleType_SetLife(t, 1, 1); });
    const int32_t t = NewType();
    ParticleType_SetStep(t, 1, t);
    ParticleSystem_CreateParticles(ps, 0, 0, brief, 2);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
    // The message is raised as an error of the game and not printed, so the step stops here and
    // ErrorOf catches its text.
    EXPECT_EQ(ErrorOf([&] { Steps(ps, 1); }), "Error: a particle cannot spawn another of the same type");
    ASSERT_EQ(ParticleSystem_CountParticles(ps), 1);
    EXPECT_EQ(Particle(ps, 0).m_type, t);
}

// A newborn is aged in the same pass, so with life 1 it dies and spawns at once. A loop of such
// types would never finish, so the chain is cut when it returns to a type already in it, with a
// console line. A chain without a loop runs to its end in silence.
TEST_F(ParticleTest, SpawnChainsThatComeBackToATypeEndWithinThePass)
{
    struct SCase
    {
        const char* what;
        int32_t count; // particles left after one step
        size_t lines;  // console lines
    } cases[] = {{"a dies into one a", 0, 1}, {"a dies into b, b into a", 0, 1}, {"a into b into c", 1, 0}};
    for (size_t k = 0; k < std::size(cases); k++) {
        Particle_Init();
        const int32_t ps = ParticleSystem_Create(-1, true);
        const int32_t a = NewType(), b = NewType(), c = NewType();
        for (int32_t t : {a, b, c})
            ParticleType_SetLife(t, 1, 1);
        if (k == 0) ParticleType_SetDeath(a, 1, a);
        if (k == 1) {
            // With two on each death the loop branches, so the chain is cut more than once in the
            // pass, yet one line is expected.
            ParticleType_SetDeath(a, 2, b);
            ParticleType_SetDeath(b, 2, a);
        }
        if (k == 2) {
            ParticleType_SetDeath(a, 1, b);
            ParticleType_SetDeath(b, 1, c);
            // c outlives the pass, so one a becomes one b, then one c, which stays.
            ParticleType_SetLife(c, 5, 5);
        }
        ParticleSystem_CreateParticles(ps, 0, 0, a, 1);
        // The console is captured across both steps, so the second check compares the total and a
        // repeated line would show.
        CCaptureConsole console(g_DebugConsole);
        Steps(ps, 1);
        EXPECT_EQ(ParticleSystem_CountParticles(ps), cases[k].count) << cases[k].what;
        EXPECT_EQ(console.m_lines.size(), cases[k].lines) << cases[k].what << ": " << console.m_text;
        // The line names the type once, however often its chain is cut.
        ParticleSystem_CreateParticles(ps, 0, 0, a, 3);
        Steps(ps, 1);
        EXPECT_EQ(console.m_lines.size(), cases[k].lines) << cases[k].what << ": " << console.m_text;
    }
}

// Three particles in one system, four steps. The mover goes 2 a step from 50 to 58. Gravity adds 1
// a step to the faller before it moves, so it falls 1 + 2 + 3 + 4 = 10, from 20 to 30; direction
// 270 is down, toward larger y.
TEST_F(ParticleTest, MotionWithSpeedGravityAndIncrements)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t mover = NewType([](int32_t t) { ParticleType_SetSpeed(t, 2, 2, 0, 0); });
    const int32_t faller = NewType([](int32_t t) { ParticleType_SetGravity(t, 1, 270); });
    // The increment comes before the move: the speed goes 1, 0.6, 0.2 and then 0 instead of -0.2,
    // so just two moves count. The angle gains 5 a step, from 10 to 30.
    const int32_t slowing = NewType([](int32_t t) {
        ParticleType_SetSpeed(t, 1, 1, -0.4f, 0);
        ParticleType_SetDirection(t, 400, 400, 0, 0);
        ParticleType_SetOrientation(t, 10, 10, 5, 0, false);
    });
    ParticleSystem_CreateParticles(ps, 50, 75, mover, 1);
    ParticleSystem_CreateParticles(ps, 100, 20, faller, 1);
    ParticleSystem_CreateParticles(ps, 0, 0, slowing, 1);
    Steps(ps, 4);
    EXPECT_EQ(Particle(ps, 0).m_x, 58.0f);
    EXPECT_EQ(Particle(ps, 0).m_xPrevious, 56.0f);
    EXPECT_NEAR(Particle(ps, 1).m_y, 30.0f, 1e-4); // speeds 1, 2, 3, 4
    EXPECT_NEAR(Particle(ps, 1).m_x, 100.0f, 1e-4);
    // Speed and direction are worked out again from the motion under gravity, hence a tolerance
    // here and exact values for the particle without gravity.
    EXPECT_NEAR(Particle(ps, 1).m_direction, 270.0f, 1e-3);
    EXPECT_NEAR(Particle(ps, 1).m_speed, 4.0f, 1e-4);
    // No gravity: the direction is not brought into 0..360; speed stops at 0.
    EXPECT_EQ(Particle(ps, 2).m_direction, 400.0f);
    EXPECT_EQ(Particle(ps, 2).m_speed, 0.0f);
    EXPECT_EQ(Particle(ps, 2).m_angle, 30.0f);
    EXPECT_NEAR(Particle(ps, 2).m_x,
                0.6f * std::cos(400.0f * 3.1415927f / 180.0f) + 0.2f * std::cos(400.0f * 3.1415927f / 180.0f),
                1e-5);
}

// A wiggle is added for the move of one step and not stored: speed 3 with wiggle 1 moves between 2
// and 4, while m_speed stays 3 and m_direction 0.
TEST_F(ParticleTest, WigglesChangeOnlyTheMove)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t t = NewType([](int32_t type) {
        ParticleType_SetSpeed(type, 3, 3, 0, 1);
        ParticleType_SetDirection(type, 0, 0, 0, 30);
    });
    ParticleSystem_CreateParticles(ps, 0, 0, t, 20);
    Steps(ps, 1);
    bool moved = false;
    for (const CParticle& p : ParticleSystem_Get(ps)->m_particles) {
        EXPECT_EQ(p.m_speed, 3.0f);
        EXPECT_EQ(p.m_direction, 0.0f);
        const double step = std::hypot(p.m_x, p.m_y);
        EXPECT_GE(step, 2.0 - 1e-5);
        EXPECT_LE(step, 4.0 + 1e-5);
        // One particle may by chance hardly turn, so it is enough that one of the twenty leaves
        // the axis.
        moved |= std::fabs(p.m_y) > 0.01f;
    }
    EXPECT_TRUE(moved);
}

// The stream runs after the ageing pass, so its newest particles still have age 0, unlike those
// spawned by death or step.
TEST_F(ParticleTest, StreamsAddTheirParticlesEveryStep)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t e = ParticleEmitter_Create(ps);
    const int32_t t = NewType();
    ParticleEmitter_SetRegion(ps, e, 10, 20, 10, 20, 0, 0);
    ParticleEmitter_SetStream(ps, e, t, 5);
    for (int32_t want : {5, 10, 15}) {
        Steps(ps, 1);
        EXPECT_EQ(ParticleSystem_CountParticles(ps), want);
    }
    EXPECT_EQ(Particle(ps, 14).m_age, 0); // streamed last: aged from the next step
    // Clearing the emitter ends the stream but leaves the 15 particles already made.
    ParticleEmitter_Clear(ps, e);
    Steps(ps, 1);
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 15);
}

// With life 1 a single step removes the particle, so the count tells whether a system was stepped.
// Turning automatic update off affects just the pass over all systems; a direct update still
// works.
TEST_F(ParticleTest, TheStepOfEverySystemSkipsThoseNotUpdatedAutomatically)
{
    const int32_t on = ParticleSystem_Create(-1, true), off = ParticleSystem_Create(-1, true);
    const int32_t t = NewType([](int32_t type) { ParticleType_SetLife(type, 1, 1); });
    ParticleSystem_CreateParticles(on, 0, 0, t, 1);
    ParticleSystem_CreateParticles(off, 0, 0, t, 1);
    ParticleSystem_SetAutomaticUpdate(off, false);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_CountParticles(on), 0);
    EXPECT_EQ(ParticleSystem_CountParticles(off), 1);
    ParticleSystem_Update(off);
    EXPECT_EQ(ParticleSystem_CountParticles(off), 0);
}

// The life was drawn at birth and is held by the particle, so it still ends after 3 steps. Motion
// is read from the type at each step, so without the type x stays 0 despite speed 1.
TEST_F(ParticleTest, ParticlesOfADestroyedTypeAgeButNeitherMoveNorChange)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t t = NewType([](int32_t type) {
        ParticleType_SetLife(type, 3, 3);
        ParticleType_SetSpeed(type, 1, 1, 0, 0);
    });
    ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
    ParticleType_Destroy(t);
    Steps(ps, 2);
    EXPECT_EQ(Particle(ps, 0).m_x, 0.0f);
    EXPECT_EQ(Particle(ps, 0).m_age, 2);
    Steps(ps, 1);
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 0);
}

} // namespace
