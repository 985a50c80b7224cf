// The built-in effects: what the first effect makes, the particles of each kind and size,
// where the two systems sit, the speed factor, and the effects' own records when a game
// reuses the slots of systems and types they made.
#include "particle_fixture.h"

#include "draw/particle_effects.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"

#include <set>

namespace {

constexpr double kWhite = 0xFFFFFF;

TEST_F(ParticleTest, TheSpeedFactorFollowsStepAndFrameRates)
{
    struct SCase
    {
        double stepRate, frameRate, factor;
    } cases[] = {{60, 60, 0.5}, {60, 40, 0.75}, {60, 25, 1}, {30, 60, 1}, {120, 110, 0.25}, {60, 0, 1}};
    for (const SCase& c : cases)
        EXPECT_EQ(Effect_SpeedFactorFor(c.stepRate, c.frameRate), c.factor)
            << c.stepRate << " / " << c.frameRate;
    EXPECT_EQ(Effect_SpeedFactor(), 1.0); // no room
    // Rain and snow need a room; the systems and types are made all the same.
    Effect_Create(true, 10, 0, 0, 2, 0xFFFFFF);
    Effect_Create(true, 11, 0, 0, 2, 0xFFFFFF);
    EXPECT_EQ(ParticleSystem_CountParticles(1), 0);
    EXPECT_TRUE(ParticleType_Exists(34));
}

class ParticleEffectsTest : public ParticleGameTest
{
  protected:
    void StartRoom(bool legacy, int32_t speed = 30)
    {
        TestGame game = ParticleGame(legacy);
        game.Object("o_idle");
        SRoomOptions room{.width = kW, .height = kH, .speed = speed};
        if (legacy) room.recordVersion = 1;
        game.Room("r0", {{"o_idle", 0, 0}}, room);
        StartAndClear(game);
    }

    static double Count(int32_t system) { return Real("part_particles_count", {N(system)}); }

    static void Effect(bool above, int kind, int size, double colour = kWhite, double x = 100, double y = 75)
    {
        Do(above ? "effect_create_above" : "effect_create_below", {N(kind), N(x), N(y), N(size), N(colour)});
    }
};

TEST_F(ParticleEffectsTest, TheFirstEffectMakesTwoSystemsAnd35Types)
{
    StartRoom(false);
    Effect(true, 0, 1);
    for (double system : {0, 1})
        EXPECT_EQ(Real("part_system_exists", {N(system)}), 1) << system;
    for (int32_t t = 0; t < 35; t++)
        EXPECT_TRUE(ParticleType_Exists(t)) << t;
    EXPECT_FALSE(ParticleType_Exists(35));
    EXPECT_EQ(Count(0), 0);
    ASSERT_EQ(Count(1), 21);
    const std::vector<CParticle>& particles = ParticleSystem_Get(1)->m_particles;
    EXPECT_EQ(particles[0].m_colour, 0xFFFFFFu);
    EXPECT_EQ(particles[20].m_colour, 0u); // the black centre
    Effect(false, 1, 1);
    EXPECT_EQ(Count(0), 1);
    EXPECT_FALSE(ParticleType_Exists(35));
    EXPECT_FALSE(ParticleSystem_Exists(2));
    // The two systems move to their depths when queued changes apply.
    UpdateActiveLists();
    EXPECT_EQ(Layer_GetDepthById(g_Run.currentRoom, ParticleSystem_GetLayer(0)), 50);
    EXPECT_EQ(Layer_GetDepthById(g_Run.currentRoom, ParticleSystem_GetLayer(1)), -15000);
    Do("effect_clear", {});
    EXPECT_EQ(Count(0), 0);
    EXPECT_EQ(Count(1), 0);
}

TEST_F(ParticleEffectsTest, LegacyDepthsAndTheParticlesOfEachKind)
{
    StartRoom(true);
    Effect(true, 9, 0);
    EXPECT_EQ(ParticleSystem_Get(0)->m_depth, 100000.0f);
    EXPECT_EQ(ParticleSystem_Get(1)->m_depth, -100000.0f);
    struct SCase
    {
        int kind, size;
        double count;
    } cases[] = {{3, 0, 75}, {3, 1, 150}, {3, 5, 150}, {3, 2, 250}, {0, 0, 21},
                 {4, 0, 6},  {5, 2, 16},  {10, 0, 2},  {10, 2, 9},  {11, 1, 3},
                 {11, 2, 7}, {2, 1, 1},   {6, 1, 1},   {12, 1, 0},  {-1, 1, 0}};
    for (const SCase& c : cases) {
        Do("effect_clear", {});
        Effect(true, c.kind, c.size);
        EXPECT_EQ(Count(1), c.count) << "kind " << c.kind << " size " << c.size;
    }
}

TEST_F(ParticleEffectsTest, PlacementOfSmokeRainAndSnow)
{
    StartRoom(true);
    Effect(true, 4, 2, kWhite, 100, 75); // large smoke: within 30 of the point
    Effect(true, 10, 2);                 // rain from above the room's top, across 1.2 widths
    Effect(true, 11, 2);                 // snow the same, 60 further left
    const std::vector<CParticle>& p = ParticleSystem_Get(1)->m_particles;
    ASSERT_EQ(p.size(), 16u + 9u + 7u);
    for (size_t i = 0; i < p.size(); i++) {
        const bool smoke = i < 16, rain = i >= 16 && i < 25;
        const float left = smoke ? 70 : rain ? 0 : -60, right = smoke ? 130 : rain ? 240 : 180;
        const float top = smoke ? 45 : -30, bottom = smoke ? 105 : -10;
        EXPECT_TRUE(p[i].m_x >= left && p[i].m_x < right && p[i].m_y >= top && p[i].m_y < bottom)
            << i << ": " << p[i].m_x << ", " << p[i].m_y;
    }
    EXPECT_EQ(p[16].m_life, 30); // rain: 150 x 0.2 steps
}

TEST_F(ParticleEffectsTest, LivesAndSpeedsFollowTheStepRate)
{
    StartRoom(true, 30);
    std::set<int32_t> lives;
    for (int i = 0; i < 40; i++)
        Effect(true, 1, 1);
    for (const CParticle& p : ParticleSystem_Get(1)->m_particles)
        lives.insert(p.m_life);
    EXPECT_EQ(lives, (std::set<int32_t>{13, 14}));
    // At 60 steps and 60 frames a second everything moves half as far and lives twice as long.
    g_Run.currentRoom->m_speed = 60;
    const int32_t savedFps = g_FPS;
    g_FPS = 60;
    Do("effect_clear", {});
    lives.clear();
    for (int i = 0; i < 40; i++)
        Effect(true, 1, 1);
    Effect(true, 3, 1);
    g_FPS = savedFps;
    for (size_t i = 0; i < 40; i++)
        lives.insert(ParticleSystem_Get(1)->m_particles[i].m_life);
    EXPECT_EQ(lives, (std::set<int32_t>{26, 27, 28, 29}));
    const CParticleType& firework = *ParticleType_Get(13);
    EXPECT_FLOAT_EQ(firework.m_gravity, 0.075f);
    EXPECT_FLOAT_EQ(firework.m_speedMax, 3.0f);
    EXPECT_EQ(firework.m_lifeMin, 40);
}

// A game that destroys a system or type of the effects and takes its slot keeps what it
// made: the effects make new ones of their own.
TEST_F(ParticleEffectsTest, ReusedSlotsStayTheGames)
{
    StartRoom(true);
    Effect(true, 3, 1);
    Do("part_type_destroy", {N(13)});
    EXPECT_EQ(Real("part_type_create", {}), 13);
    Do("part_type_shape", {N(13), N(5)});
    Do("part_system_destroy", {N(1)});
    EXPECT_EQ(Real("part_system_create", {}), 1);
    Do("part_particles_create", {N(1), N(0), N(0), N(13), N(2)});
    Do("effect_clear", {});
    EXPECT_EQ(Count(1), 2);
    Effect(true, 3, 1);
    EXPECT_EQ(ParticleType_Get(13)->m_shape, 5);
    EXPECT_EQ(ParticleType_Get(13)->m_speedMax, 0.0f);
    EXPECT_EQ(Count(1), 2);
    ASSERT_EQ(Count(2), 150);
    EXPECT_EQ(ParticleSystem_Get(2)->m_particles[0].m_type, 35);
    Do("effect_clear", {});
    EXPECT_EQ(Count(1), 2);
    EXPECT_EQ(Count(2), 0);
}

} // namespace
