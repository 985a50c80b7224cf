// particle_effects.cpp: see particle_effects.h. Every effect first writes the settings it
// lists into its type (settings it does not list keep what the type was made with, or what
// the game changed), then creates its particles in the given colour.
// Types, in the order they are made: explosion cloud and centre for each size, then ring,
// ellipse, firework, smoke, rising smoke, star, spark, flare and cloud for each size, then
// rain and snow. The firework uses only its medium type.
#include "draw/particle_effects.h"

#include "draw/draw_lifecycle.h"
#include "draw/particle_system.h"
#include "platform/random.h"
#include "platform/timing.h"
#include "room/room.h"
#include "runtime/gen8.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"

#include <cmath>

namespace {

// Offsets into g_Types. Most groups hold small, medium and large in a row, so the large ring is 6
// + 2 = 8. Explosions interleave cloud and centre, so the medium centre is 2 * 1 + 1 = 3. Rain and
// snow have one type each. The last value is the array length and must follow any change to the
// groups.
enum : int32_t
{
    kExplosion = 0, // cloud part and centre per size
    kRing = 6,
    kEllipse = 9,
    kFirework = 12,
    kSmoke = 15,
    kRisingSmoke = 18,
    kStar = 21,
    kSpark = 24,
    kFlare = 27,
    kCloud = 30,
    kRain = 33,
    kSnow = 34,
    kEffectTypes = 35,
};

// Shape numbers as the drawing code orders its shape names; the two must stay in step.
constexpr int32_t kShapeLine = 3, kShapeStar = 4, kShapeRing = 6, kShapeFlare = 8, kShapeSpark = 9,
                  kShapeExplosion = 10, kShapeSnow = 13;

// A system or type the effects made: its slot and the serial of the record they put there.
struct SOwned
{
    int32_t index = -1;
    // The index alone is not enough: the game may destroy the record and another may take its
    // slot, which the serial reveals.
    uint64_t serial = 0;
};

SOwned g_Below, g_Above;
SOwned g_Types[kEffectTypes];

bool OwnsSystem(const SOwned& owned)
{
    const CParticleSystem* s = ParticleSystem_Get(owned.index);
    return s != nullptr && s->m_serial == owned.serial;
}

bool OwnsType(const SOwned& owned)
{
    const CParticleType* t = ParticleType_Get(owned.index);
    return t != nullptr && t->m_serial == owned.serial;
}

void PrepareSystem(SOwned& owned, float depth)
{
    // A system still in place is left alone, so a depth the game has given it survives.
    if (OwnsSystem(owned)) return;
    owned.index = ParticleSystem_Create(-1, true);
    const CParticleSystem* s = ParticleSystem_Get(owned.index);
    // If no system was made, the lookup in OwnsSystem keeps failing and the next effect tries
    // again.
    owned.serial = s != nullptr ? s->m_serial : 0;
    ParticleSystem_SetDepth(owned.index, depth);
}

// One effect in the making: the system, the place, the size variant and the speed factor.
struct SEffect
{
    int32_t system;
    float x, y;
    int32_t size; // 0 small, 1 medium, 2 large
    int32_t colour;
    // From Effect_SpeedFactor, above 0 and at most 1. Speeds are multiplied by it and lives
    // divided by it, so a faster game covers much the same distance in smaller steps.
    double e;

    // A speed, increment or gravity tuned for 30 steps per second, at this step rate.
    float Scaled(double value) const { return float(value * e); }
    // A life of `steps` at 30 steps per second: rounded to the nearest, halves to even.
    int32_t Life(double steps) const { return Particle_Truncate(std::nearbyint(steps / e)); }
    // With a factor of 0.5, a life of 10 to 15 steps becomes 20 to 30.
    void Life(int32_t type, double min, double max) const
    {
        ParticleType_SetLife(type, Life(min), Life(max));
    }
    void Burst(int32_t type, int32_t count) const
    {
        // All the particles start at the same point; effects that scatter theirs create them one
        // by one instead.
        ParticleSystem_CreateParticlesColour(system, x, y, type, uint32_t(colour), count);
    }
};

int32_t TypeOf(int32_t group, int32_t size)
{
    // Valid only for groups whose three sizes lie side by side, so not for explosions.
    return g_Types[group + size].index;
}

void FullTurn(int32_t type)
{
    // Gives each particle a random fixed angle: no turning, no wiggle, and not relative to its
    // direction.
    ParticleType_SetOrientation(type, 0.0f, 360.0f, 0.0f, 0.0f, false);
}

// Makes 20 coloured cloud particles flying outwards, then one still centre that grows twice as
// fast. At factor 0.5 a medium cloud particle starts at speed 4 * 0.5 = 2 and lives 24 to 34
// steps.
void Explosion(const SEffect& f)
{
    static constexpr float kSize[3] = {0.1f, 0.3f, 0.4f};
    static constexpr double kGrow[3] = {0.05, 0.1, 0.2}, kCentreGrow[3] = {0.1, 0.2, 0.4};
    static constexpr double kSpeed[3] = {2, 4, 7}, kSlowing[3] = {-0.1, -0.18, -0.2};
    static constexpr double kLife[3][2] = {{10, 15}, {12, 17}, {15, 20}}, kCentreLife[3] = {15, 17, 20};
    const int32_t cloud = g_Types[kExplosion + 2 * f.size].index,
                  centre = g_Types[kExplosion + 2 * f.size + 1].index;
    ParticleType_SetShape(cloud, kShapeExplosion);
    ParticleType_SetSize(cloud, kSize[f.size], kSize[f.size], f.Scaled(kGrow[f.size]), 0.0f);
    FullTurn(cloud);
    ParticleType_SetDirection(cloud, 0.0f, 360.0f, 0.0f, 0.0f);
    // Least and greatest speed are equal, so the cloud spreads evenly in all directions and is
    // then slowed by the negative increment.
    const float speed = f.Scaled(kSpeed[f.size]);
    ParticleType_SetSpeed(cloud, speed, speed, f.Scaled(kSlowing[f.size]), 0.0f);
    ParticleType_SetAlpha2(cloud, 0.6f, 0.0f);
    f.Life(cloud, kLife[f.size][0], kLife[f.size][1]);
    ParticleType_SetShape(centre, kShapeExplosion);
    ParticleType_SetSize(centre, kSize[f.size], kSize[f.size], f.Scaled(kCentreGrow[f.size]), 0.0f);
    FullTurn(centre);
    ParticleType_SetSpeed(centre, 0.0f, 0.0f, 0.0f, 0.0f);
    ParticleType_SetAlpha2(centre, 0.8f, 0.0f);
    f.Life(centre, kCentreLife[f.size], kCentreLife[f.size]);
    f.Burst(cloud, 20);
    // The centre takes colour 0, black, and not the effect's colour.
    ParticleSystem_CreateParticlesColour(f.system, f.x, f.y, centre, 0, 1);
}

// The ring (flat when `ellipse`): a growing ring that fades out.
void Ring(const SEffect& f, bool ellipse)
{
    static constexpr double kRingGrow[3] = {0.15, 0.25, 0.4}, kEllipseGrow[3] = {0.2, 0.35, 0.6};
    static constexpr double kLife[3][2] = {{10, 12}, {13, 15}, {18, 20}};
    const int32_t type = TypeOf(ellipse ? kEllipse : kRing, f.size);
    ParticleType_SetShape(type, kShapeRing);
    // Starts at size zero, so growth alone sets the final width: a medium ring growing 0.25 a step
    // for 13 to 15 steps reaches about 3.25 to 3.75.
    ParticleType_SetSize(type, 0.0f, 0.0f, f.Scaled((ellipse ? kEllipseGrow : kRingGrow)[f.size]), 0.0f);
    // Only the ellipse writes a scale; the ring's types keep whatever scale they have.
    if (ellipse) ParticleType_SetScale(type, 1.0f, 0.5f);
    ParticleType_SetAlpha2(type, 1.0f, 0.0f);
    f.Life(type, kLife[f.size][0], kLife[f.size][1]);
    f.Burst(type, 1);
}

void Firework(const SEffect& f)
{
    static constexpr double kSpeed[3] = {3, 6, 8}, kGravity[3] = {0.1, 0.15, 0.17};
    static constexpr double kLife[3][2] = {{15, 25}, {20, 30}, {30, 40}};
    static constexpr int32_t kCount[3] = {75, 150, 250};
    // All sizes share this one type, so each call overwrites the speed, gravity and life written
    // for the size before.
    const int32_t type = TypeOf(kFirework, 1);
    ParticleType_SetShape(type, kShapeFlare);
    ParticleType_SetSize(type, 0.1f, 0.2f, 0.0f, 0.0f);
    ParticleType_SetDirection(type, 0.0f, 360.0f, 0.0f, 0.0f);
    // The low minimum spreads the sparks over the whole disc instead of a thin ring.
    ParticleType_SetSpeed(type, f.Scaled(0.5), f.Scaled(kSpeed[f.size]), 0.0f, 0.0f);
    // Direction 270 is downwards, as 90 is upwards for rising smoke.
    ParticleType_SetGravity(type, f.Scaled(kGravity[f.size]), 270.0f);
    // Ends at 0.4, so sparks vanish while still visible instead of fading out.
    ParticleType_SetAlpha2(type, 1.0f, 0.4f);
    f.Life(type, kLife[f.size][0], kLife[f.size][1]);
    f.Burst(type, kCount[f.size]);
}

// Smoke that stays where it is made, or rises.
void Smoke(const SEffect& f, bool rising)
{
    static constexpr float kSize[3][2] = {{0.2f, 0.4f}, {0.4f, 0.7f}, {0.4f, 1.0f}};
    static constexpr double kRise[3][2] = {{3, 4}, {5, 6}, {6, 7}}, kLife[3] = {25, 30, 50};
    static constexpr int32_t kScatter[3] = {5, 15, 30}, kCount[3] = {6, 11, 16};
    const int32_t type = TypeOf(rising ? kRisingSmoke : kSmoke, f.size);
    ParticleType_SetShape(type, kShapeExplosion);
    ParticleType_SetSize(type, kSize[f.size][0], kSize[f.size][1], f.Scaled(-0.01), 0.0f);
    ParticleType_SetAlpha2(type, 0.4f, 0.0f);
    // Still smoke writes no direction or speed, which is why it needs types separate from those of
    // rising smoke.
    if (rising) {
        ParticleType_SetDirection(type, 90.0f, 90.0f, 0.0f, 0.0f);
        ParticleType_SetSpeed(type, f.Scaled(kRise[f.size][0]), f.Scaled(kRise[f.size][1]), 0.0f, 0.0f);
    }
    f.Life(type, kLife[f.size], kLife[f.size]);
    const int32_t h = kScatter[f.size];
    for (int32_t i = 0; i < kCount[f.size]; ++i) {
        // Shifts each puff within a square around the place; with h = 15 the offsets run from
        // about -15 to 15. The y value is drawn before x, and swapping them would change the
        // pattern a given random seed produces.
        const float dy = float(Random_Int(2 * h)), dx = float(Random_Int(2 * h));
        ParticleSystem_CreateParticlesColour(f.system, f.x - float(h) + dx, f.y - float(h) + dy, type,
                                             uint32_t(f.colour), 1);
    }
}

// A star, spark or flare: one shrinking, turned particle.
void Sparkle(const SEffect& f, int32_t group, int32_t shape)
{
    static constexpr float kSize[3][2] = {{0.4f, 0.3f}, {0.75f, 0.75f}, {1.2f, 1.2f}};
    static constexpr double kShrink[3] = {-0.02, -0.03, -0.04}, kLife[3] = {20, 25, 30};
    const int32_t type = TypeOf(group, f.size);
    ParticleType_SetShape(type, shape);
    // Shrinking and life are matched so that the particle dwindles to nothing as it dies: medium
    // is 0.75 - 0.03 * 25 = 0. Both scale with the speed factor, at 0.5 giving 0.015 * 50, so
    // change them together.
    ParticleType_SetSize(type, kSize[f.size][0], kSize[f.size][1], f.Scaled(kShrink[f.size]), 0.0f);
    FullTurn(type);
    f.Life(type, kLife[f.size], kLife[f.size]);
    f.Burst(type, 1);
}

void Cloud(const SEffect& f)
{
    static constexpr float kSize[3] = {2.0f, 4.0f, 8.0f};
    const int32_t type = TypeOf(kCloud, f.size);
    ParticleType_SetShape(type, kShapeExplosion);
    ParticleType_SetSize(type, kSize[f.size], kSize[f.size], 0.0f, 0.0f);
    ParticleType_SetScale(type, 1.0f, 0.5f);
    // Fades in from nothing to 0.3 and out again, so the cloud neither pops up nor vanishes
    // abruptly.
    ParticleType_SetAlpha3(type, 0.0f, 0.3f, 0.0f);
    // The life is the same for each size; only the width differs.
    f.Life(type, 100, 100);
    f.Burst(type, 1);
}

// Rain or snow, falling in from above the top edge across the current room's width.
void Weather(const SEffect& f, bool snow)
{
    const CRoom* room = g_Run.currentRoom;
    // Width, height and life all come from the room, so without one nothing is made.
    if (room == nullptr) return;
    static constexpr int32_t kRainCount[3] = {2, 5, 9}, kSnowCount[3] = {1, 3, 7};
    // Size does not choose a type here, only the number of particles made per call.
    const int32_t type = g_Types[snow ? kSnow : kRain].index;
    if (snow) {
        ParticleType_SetShape(type, kShapeSnow);
        ParticleType_SetSize(type, 0.1f, 0.25f, 0.0f, 0.0f);
        FullTurn(type);
        // Spreads 30 degrees to either side of straight down, with a wiggle of 20 that makes the
        // flakes sway.
        ParticleType_SetDirection(type, 240.0f, 300.0f, 0.0f, 20.0f);
        ParticleType_SetSpeed(type, f.Scaled(2.5), f.Scaled(3), 0.0f, 0.0f);
        ParticleType_SetAlpha1(type, 0.6f);
    } else {
        ParticleType_SetShape(type, kShapeLine);
        ParticleType_SetSize(type, 0.2f, 0.3f, 0.0f, 0.0f);
        // Angle relative to direction, so the line lies along its path; the rain falls at 260,
        // slightly left of straight down.
        ParticleType_SetOrientation(type, 0.0f, 0.0f, 0.0f, 0.0f, true);
        ParticleType_SetDirection(type, 260.0f, 260.0f, 0.0f, 0.0f);
        ParticleType_SetSpeed(type, f.Scaled(7), f.Scaled(7), 0.0f, 0.0f);
        ParticleType_SetAlpha1(type, 0.4f);
    }
    // The life grows with the room's height so that particles can cross it. At height 480 and
    // factor 1, rain lives 96 steps and travels 96 * 7 = 672 pixels; the slowest snow lives 240
    // steps and travels 600.
    const double life = double(room->m_height) * (snow ? 0.5 : 0.2);
    f.Life(type, life, life);
    const int32_t count = (snow ? kSnowCount : kRainCount)[f.size];
    for (int32_t i = 0; i < count; ++i) {
        // Reaches a fifth past the right edge, which feeds the right side of the room as rain
        // drifts left. In a room 640 wide, rain starts between 0 and 768 and snow, shifted by 60,
        // between -60 and 708.
        const double a = Random_Real(1.0) * 1.2;
        // Starts 10 to 30 pixels above the top edge, so particles do not appear in view.
        const double b = Random_Real(20.0) - 30.0;
        const double x = double(room->m_width) * a - (snow ? 60.0 : 0.0);
        ParticleSystem_CreateParticlesColour(f.system, float(x), float(b), type, uint32_t(f.colour), 1);
    }
}

} // namespace

double Effect_SpeedFactorFor(double stepRate, double frameRate)
{
    // Written as a negation so that a rate that is not a number also gives 1. Effects are never
    // sped up at 30 or below.
    if (!(stepRate > 30.0 && frameRate > 30.0)) return 1.0;
    // While the frame rate roughly keeps up, the step rate decides: 60 and 60 give 0.5. Once it
    // falls behind, the measured rate does: 120 wanted but 60 reached gives 30 / 60 = 0.5, not
    // 0.25.
    return stepRate / frameRate < 1.2 ? 30.0 / stepRate : 30.0 / frameRate;
}

double Effect_SpeedFactor()
{
    const CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return 1.0;
    const double stepRate =
        g_GameHeader.majorVersion2 ? std::trunc(g_GameTimer.GetFPS()) : double(room->m_speed);
    return Effect_SpeedFactorFor(stepRate, double(g_FPS));
}

void Effect_Prepare()
{
    // The flag selects between two depth ranges. In both, the greater depth belongs to the system
    // below, since deeper systems are drawn first.
    const bool layers = g_GameHeader.majorVersion2;
    PrepareSystem(g_Below, layers ? 50.0f : 100000.0f);
    PrepareSystem(g_Above, layers ? -15000.0f : -100000.0f);
    for (SOwned& type : g_Types) {
        // Only types that are gone or replaced are made again, so repeated calls are cheap and
        // types still owned keep their index.
        if (OwnsType(type)) continue;
        type.index = ParticleType_Create();
        type.serial = ParticleType_Get(type.index)->m_serial;
    }
}

void Effect_Create(bool above, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    // Runs for each effect because the game may have destroyed a system or type since the last
    // one.
    Effect_Prepare();
    // A size other than 0 or 2 counts as medium, which keeps the index into the three-entry tables
    // in range.
    const SEffect f{(above ? g_Above : g_Below).index, x,      y,
                    size == 0 ? 0 : size == 2 ? 2 : 1, colour, Effect_SpeedFactor()};
    switch (kind) {
    case 0:
        Explosion(f);
        break;
    case 1:
        Ring(f, false);
        break;
    case 2:
        Ring(f, true);
        break;
    case 3:
        Firework(f);
        break;
    case 4:
        Smoke(f, false);
        break;
    case 5:
        Smoke(f, true);
        break;
    case 6:
        Sparkle(f, kStar, kShapeStar);
        break;
    case 7:
        Sparkle(f, kSpark, kShapeSpark);
        break;
    case 8:
        Sparkle(f, kFlare, kShapeFlare);
        break;
    case 9:
        Cloud(f);
        break;
    case 10:
        Weather(f, false);
        break;
    case 11:
        Weather(f, true);
        break;
    // An unknown kind creates no particles, though the systems and types have been prepared by
    // then.
    default:
        break;
    }
}

void Effect_Clear()
{
    for (const SOwned* system : {&g_Below, &g_Above}) {
        // Removes only the particles; the systems and types stay for the next effect. The
        // ownership test spares a system of the game's that has taken over the slot.
        if (OwnsSystem(*system)) ParticleSystem_ClearParticles(system->index);
    }
}
