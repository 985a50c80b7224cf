// The particle tables, type defaults and creation, the random ranges and their draws,
// colours at birth and over the life, emitter slots and bursts, and the console lines of a
// missing system, type or emitter.
#include "particle_fixture.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <set>

namespace {

// A freed index is handed out again before the table grows, so an old index can come to mean a new
// type or system. The tables do not shrink: a free last slot still counts in the length.
TEST_F(ParticleTest, TablesTakeTheFirstEmptySlotAndGrowByOne)
{
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 1);
    ParticleType_Destroy(0);
    EXPECT_FALSE(ParticleType_Exists(0));
    EXPECT_EQ(ParticleType_Create(), 0);
    ParticleType_Destroy(1);
    // A freed slot, an index past the end and a negative one all count as missing.
    for (int32_t index : {1, 7, -1})
        EXPECT_FALSE(ParticleType_Exists(index)) << index;

    EXPECT_EQ(ParticleSystem_Create(-1, true), 0);
    EXPECT_EQ(ParticleSystem_Create(-1, true), 1);
    ParticleSystem_CreateParticles(0, 0, 0, 0, 5);
    ParticleSystem_Destroy(0);
    // A destroyed system answers 0, though it held five particles.
    EXPECT_EQ(ParticleSystem_CountParticles(0), 0);
    int32_t maxIndex = 0, length = 0;
    EXPECT_EQ(ParticleSystem_CountLive(&maxIndex, &length), 1);
    EXPECT_EQ(maxIndex, 1);
    EXPECT_EQ(length, 2);
    // Only type 0 is left, so the highest live index is 0 while the length stays 2.
    EXPECT_EQ(ParticleType_CountLive(&maxIndex, &length), 1);
    EXPECT_EQ(maxIndex, 0);
    EXPECT_EQ(length, 2);
    // An emitter needs a live system: 99 was never made and 0 has been destroyed.
    EXPECT_EQ(ParticleEmitter_Create(99), -1);
    EXPECT_EQ(ParticleEmitter_Create(0), -1);
}

// Emitter indices belong to their system, while CountLive counts over the systems.
TEST_F(ParticleTest, EmitterSlotsAreReusedAndCounted)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    EXPECT_EQ(ParticleEmitter_Create(ps), 0);
    EXPECT_EQ(ParticleEmitter_Create(ps), 1);
    EXPECT_EQ(ParticleEmitter_CountLive(), 2);
    // Gives the slot values other than zero, so that leftovers would show when it is used again.
    ParticleEmitter_SetRegion(ps, 0, 1, 2, 3, 4, 1, 1);
    ParticleEmitter_Destroy(ps, 0);
    // The second destroy of the same slot must not lower the count again.
    ParticleEmitter_Destroy(ps, 0);
    EXPECT_EQ(ParticleEmitter_CountLive(), 1);
    EXPECT_FALSE(ParticleEmitter_Exists(ps, 0));
    // A destroyed emitter's stream has no effect, and the reused slot starts from zero.
    ParticleEmitter_SetStream(ps, 0, NewType(), 4);
    Steps(ps, 1);
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 0);
    EXPECT_EQ(ParticleEmitter_Create(ps), 0);
    const CParticleEmitter& e = ParticleSystem_Get(ps)->m_emitters[0];
    EXPECT_EQ(e.m_number, 0);
    EXPECT_EQ(e.m_xMax, 0.0f);
    EXPECT_EQ(e.m_shape, 0);
    // The reset drops the emitter that was still live as well, and the live count follows.
    ParticleSystem_Reset(ps, false);
    EXPECT_EQ(ParticleEmitter_CountLive(), 0);
    EXPECT_FALSE(ParticleEmitter_Exists(ps, 1));
}

// `type` refers to the record in the table, so each check reads what the setter before it left
// there.
TEST_F(ParticleTest, AFreshTypeHasTheDefaultsAndAResetKeepsItsBlend)
{
    const int32_t t = NewType();
    const CParticleType& type = *ParticleType_Get(t);
    EXPECT_EQ(type.m_sprite, -1);
    EXPECT_EQ(type.m_sizeMin, 1.0f);
    EXPECT_EQ(type.m_lifeMin, 100);
    EXPECT_EQ(type.m_lifeMax, 100);
    EXPECT_EQ(type.m_colour[0], 0xFFFFFF);
    EXPECT_EQ(type.m_colour[2], 0xFFFFFF);
    EXPECT_EQ(type.m_alpha3, 1.0f);
    EXPECT_EQ(type.m_gravityDirection, 270.0f);
    ParticleType_SetBlend(t, true);
    const int32_t hsv[6] = {1, 2, 3, 4, 5, 6};
    ParticleType_SetColourHSV(t, hsv);
    ParticleType_SetAlpha2(t, 1.0f, 0.5f);
    // Two alphas fill three stops, with the middle halfway between: (1 + 0.5) / 2 = 0.75.
    EXPECT_EQ(type.m_alpha2, 0.75f);
    ParticleType_SetSprite(t, 3, false, true, true);
    // Choosing a shape takes back the sprite; a type draws one or the other.
    ParticleType_SetShape(t, 4);
    EXPECT_EQ(type.m_sprite, -1);
    ParticleType_Reset(t);
    // A reset is not a fresh type: the blend and the sixth colour value stay, while the colour
    // mode and the first colour return to their defaults.
    EXPECT_TRUE(type.m_additive);
    EXPECT_EQ(type.m_colour[5], 6);
    EXPECT_EQ(type.m_colourMode, 0);
    EXPECT_EQ(type.m_colour[0], 0xFFFFFF);
}

// A particle is removed in the step in which its age reaches its life: with the default of 100 it
// is there after 99 steps and gone after the next.
TEST_F(ParticleTest, LifeRangesAndTheDefaultLife)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(ps, 0, 0, NewType(), 1);
    Steps(ps, 99);
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 1);
    Steps(ps, 1);
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 0);

    // A minimum above the maximum is not swapped; the minimum is used.
    ParticleSystem_CreateParticles(ps, 0, 0, NewType([](int32_t t) { ParticleType_SetLife(t, 15, 10); }), 1);
    EXPECT_EQ(Particle(ps, 0).m_life, 15);
    ParticleSystem_ClearParticles(ps);
    ParticleSystem_CreateParticles(ps, 0, 0, NewType([](int32_t t) { ParticleType_SetLife(t, 10, 15); }),
                                   500);
    std::set<int32_t> lives;
    for (const CParticle& p : ParticleSystem_Get(ps)->m_particles)
        lives.insert(p.m_life);
    // The top of the range is left out, so 10 to 15 gives 10 to 14. With 500 particles each of the
    // five values turns up.
    EXPECT_EQ(lives, (std::set<int32_t>{10, 11, 12, 13, 14}));
    // The top of the range is beyond a float's int32 values: it saturates, and lives.
    ParticleSystem_ClearParticles(ps);
    ParticleSystem_CreateParticles(ps, 0, 0,
                                   NewType([](int32_t t) { ParticleType_SetLife(t, INT_MAX, INT_MAX); }), 1);
    EXPECT_EQ(Particle(ps, 0).m_life, INT_MAX);
    // One more step shows that the large life has not wrapped to a negative number, which would
    // end the particle at once.
    Steps(ps, 1);
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 1);
}

// The number of draws is part of the behaviour, since one draw more or less shifts every later
// random number of the game. A plain particle costs one draw; the speed range and the random frame
// add one each, so three particles take 3 and then 9.
TEST_F(ParticleTest, EqualBoundsDrawNothing)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t plain = NewType();
    EXPECT_EQ(RandomDraws([&] { ParticleSystem_CreateParticles(ps, 0, 0, plain, 3); }), 3);
    const int32_t ranged = NewType([](int32_t t) {
        ParticleType_SetSpeed(t, 1, 2, 0, 0);
        ParticleType_SetSprite(t, -1, true, false, true);
    });
    EXPECT_EQ(RandomDraws([&] { ParticleSystem_CreateParticles(ps, 0, 0, ranged, 3); }), 9);
    // Particles 0 to 2 are the plain ones, so the ranged ones start at 3.
    for (size_t i = 3; i < 6; i++) {
        EXPECT_GE(Particle(ps, i).m_speed, 1.0f);
        EXPECT_LT(Particle(ps, i).m_speed, 2.0f);
        EXPECT_LT(Particle(ps, i).m_frameOffset, 10000);
    }
}

// The fraction is dropped toward zero, NaN gives 0, and values outside int32 stop at its ends.
// 2147483648.0 is the first value above INT_MAX. A plain cast is undefined in C++ for NaN and for
// values out of range.
TEST_F(ParticleTest, TruncationSaturates)
{
    struct SCase
    {
        double in;
        int32_t out;
    } cases[] = {{-2.7, -2}, {2.7, 2}, {NAN, 0}, {1e20, INT_MAX}, {-1e20, INT_MIN}, {2147483648.0, INT_MAX}};
    for (const SCase& c : cases)
        EXPECT_EQ(Particle_Truncate(c.in), c.out) << c.in;
}

// Histogram of 6000 draws over (0, 1) in three bands.
std::array<int, 3> Bands(int32_t distribution)
{
    std::array<int, 3> bands{};
    for (int i = 0; i < 6000; i++) {
        const float v = Particle_RandomInRange(0.0f, 1.0f, distribution);
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
        // For v just below 1 the product can round up to 3.0, and min keeps that in the last band.
        bands[size_t(std::min(2, int(v * 3.0f)))]++;
    }
    return bands;
}

// An even spread puts about 2000 of the 6000 draws in each band. Gaussian must put more in the
// middle than in both ends together, and inverse less than half of either end. The unknown
// distribution 7 behaves as linear.
TEST_F(ParticleTest, GaussianDrawsGatherInTheMiddleInverseAtTheEnds)
{
    const std::array<int, 3> linear = Bands(0), gaussian = Bands(1), inverse = Bands(2), other = Bands(7);
    EXPECT_NEAR(linear[1], 2000, 200);
    EXPECT_NEAR(other[1], 2000, 200);
    EXPECT_GT(gaussian[1], gaussian[0] + gaussian[2]);
    EXPECT_LT(inverse[1], inverse[0] / 2);
    EXPECT_LT(inverse[1], inverse[2] / 2);
    // An empty or reversed range gives the minimum, whatever the distribution.
    EXPECT_EQ(Particle_RandomInRange(5.0f, 5.0f, 1), 5.0f);
    EXPECT_EQ(Particle_RandomInRange(5.0f, 4.0f, 2), 5.0f);
}

TEST_F(ParticleTest, ColoursAtBirth)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    // The values are pairs of minimum and maximum for red, green and blue. Green has equal bounds
    // and so is exactly 100; red is in the low byte of the colour.
    const int32_t rgb[6] = {10, 20, 100, 100, 200, 250};
    const int32_t t = NewType([&](int32_t type) { ParticleType_SetColourRGB(type, rgb); });
    ParticleSystem_CreateParticles(ps, 0, 0, t, 50);
    for (const CParticle& p : ParticleSystem_Get(ps)->m_particles) {
        EXPECT_GE(p.m_colour & 0xFF, 10u);
        EXPECT_LT(p.m_colour & 0xFF, 20u);
        EXPECT_EQ(p.m_colour >> 8 & 0xFF, 100u);
        EXPECT_GE(p.m_colour >> 16, 200u);
        EXPECT_LT(p.m_colour >> 16, 250u);
    }
    ParticleSystem_ClearParticles(ps);
    // Saturation 0 and value 255: white whatever the hue; a value past 255 is clamped.
    const int32_t hsv[6] = {0, 255, 0, 0, 300, 300};
    ParticleType_SetColourHSV(t, hsv);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 5);
    for (const CParticle& p : ParticleSystem_Get(ps)->m_particles)
        EXPECT_EQ(p.m_colour, 0xFFFFFFu);
    ParticleSystem_ClearParticles(ps);
    // A mix picks between two colours, so giving the same one twice makes the result certain.
    ParticleType_SetColourMix(t, 0x0000FF, 0x0000FF);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 2);
    EXPECT_EQ(Particle(ps, 1).m_colour, 0x0000FFu);
    // A colour given at creation wins over the colour setting of the type.
    ParticleSystem_CreateParticlesColour(ps, 0, 0, t, 0x123456, 1);
    EXPECT_EQ(Particle(ps, 2).m_colour, 0x123456u);
}

// Colour and alpha are worked out from age over life, here 10 steps. At age 5 the two-colour
// particle is halfway, and the three-stop settings are exactly on their middle stop.
TEST_F(ParticleTest, ColoursAndAlphaFollowTheLife)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t two = NewType([](int32_t t) {
        ParticleType_SetColour2(t, 0x0000FF, 0xFF0000);
        ParticleType_SetLife(t, 10, 10);
        ParticleType_SetAlpha3(t, 1.0f, 0.5f, 0.0f);
    });
    const int32_t three = NewType([](int32_t t) {
        ParticleType_SetColour3(t, 0x0000FF, 0x00FF00, 0xFF0000);
        ParticleType_SetLife(t, 10, 10);
    });
    ParticleSystem_CreateParticles(ps, 0, 0, two, 1);
    ParticleSystem_CreateParticles(ps, 0, 0, three, 1);
    Steps(ps, 5);
    EXPECT_EQ(Particle(ps, 0).m_colour, 0x800080u); // 127.5 rounds to 128
    EXPECT_EQ(Particle(ps, 0).m_alpha, 0.5f);
    EXPECT_EQ(Particle(ps, 1).m_colour, 0x00FF00u);
    Steps(ps, 3);
    // Age 8 is 3 of the 5 steps of the second half, so alpha is 0.5 - 0.6 x 0.5 = 0.2. In the same
    // way green falls to 0.4 x 255 = 102 (0x66) and blue rises to 153 (0x99).
    EXPECT_NEAR(Particle(ps, 0).m_alpha, 0.2f, 1e-6);
    EXPECT_EQ(Particle(ps, 1).m_colour, 0x996600u); // 0.6 of the way from green to blue
}

TEST_F(ParticleTest, MissingSystemsTypesAndEmittersSaySoOnTheConsole)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t e = ParticleEmitter_Create(ps);
    CCaptureConsole console(g_DebugConsole);
    // The type exists here, so the missing system alone causes the line.
    ParticleSystem_CreateParticles(5, 0, 0, NewType(), 1);
    ParticleSystem_CreateParticles(ps, 0, 0, 9, 1);
    // The burst reports the missing type once for each of its three particles, so with the call
    // before it the line about types comes four times.
    ParticleEmitter_Burst(ps, e, 9, 3);
    ParticleEmitter_SetStream(5, 0, 0, 1);
    // The system exists this time, which gets the call as far as the check of the emitter.
    ParticleEmitter_SetStream(ps, 3, 0, 1);
    const std::vector<std::string> want = {
        "part_particles_create :: particle system does not exist!\n",
        "part_particles_create :: particle type does not exist!\n",
        "part_particles_create :: particle type does not exist!\n",
        "part_particles_create :: particle type does not exist!\n",
        "part_particles_create :: particle type does not exist!\n",
        "part_emitter_stream :: particle system does not exist!\n",
        "part_emitter_stream :: specified emitter does not exist\n",
    };
    EXPECT_EQ(console.m_lines, want);
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 0);
}

// Shape and distribution are independent settings, so all twelve pairs are tried. The region is
// wider than it is high, which would show x and y being mixed up.
TEST_F(ParticleTest, BurstsStayInsideTheirShapeForEveryDistribution)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t t = NewType();
    const int32_t e = ParticleEmitter_Create(ps);
    for (int32_t shape : {0, 1, 2, 3}) {
        for (int32_t distribution : {0, 1, 2}) {
            ParticleSystem_ClearParticles(ps);
            ParticleEmitter_SetRegion(ps, e, 100, 200, 50, 90, shape, distribution);
            ParticleEmitter_Burst(ps, e, t, 300);
            ASSERT_EQ(ParticleSystem_CountParticles(ps), 300);
            for (const CParticle& p : ParticleSystem_Get(ps)->m_particles) {
                // Brings the region, 100 wide and 40 high, to the unit square, so that one test
                // per shape will do; du and dv are measured from its centre.
                const float u = (p.m_x - 100) / 100, v = (p.m_y - 50) / 40;
                const float du = u - 0.5f, dv = v - 0.5f;
                // Shape 1 is the ellipse that fills the region (0.5 squared is 0.25), 2 the
                // diamond, 3 the line from the minimum corner to the maximum corner, and the rest
                // the whole rectangle. The small margins allow for float rounding.
                const bool inside = shape == 1   ? du * du + dv * dv <= 0.2501f
                                    : shape == 2 ? std::fabs(du) + std::fabs(dv) <= 0.5001f
                                    : shape == 3 ? std::fabs(u - v) < 1e-4f
                                                 : u >= 0 && u < 1.0001f && v >= 0 && v < 1.0001f;
                ASSERT_TRUE(inside) << "shape " << shape << " distribution " << distribution << " at "
                                    << p.m_x << ", " << p.m_y;
            }
        }
    }
}

// A number of -4 makes one particle with a chance of one in four, so 400 bursts give about 100.
// The standard deviation is near 9, so a margin of 40 is wide.
TEST_F(ParticleTest, NegativeBurstsAreAChanceOfOne)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t e = ParticleEmitter_Create(ps);
    const int32_t t = NewType();
    for (int i = 0; i < 400; i++)
        ParticleEmitter_Burst(ps, e, t, -4);
    EXPECT_NEAR(ParticleSystem_CountParticles(ps), 100, 40);
    ParticleEmitter_Burst(ps, e, t, INT_MIN); // |INT_MIN| does not overflow
    // At most 140 passed the check above, and this burst can add no more than one.
    EXPECT_LE(ParticleSystem_CountParticles(ps), 141);
}

} // namespace
