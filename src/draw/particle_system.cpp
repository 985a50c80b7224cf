// particle_system.cpp: the type and system tables, types and their setters, systems,
// particle creation and emitters; see particle_system.h. The step is particle_step.cpp,
// layer placement particle_layers.cpp, drawing particle_draw.cpp.
#include "draw/particle_system.h"

#include "draw/draw_lifecycle.h"
#include "draw/particle_draw.h"
#include "draw/particle_layers.h"
#include "platform/colour.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/random.h"
#include "runtime/game_step.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace {

// Starting value for the three colours a type has after a reset; mode 0 reads only the first of
// them.
constexpr int32_t kWhite = 0xFFFFFF;

// Both tables own their entries, and an index given to the game is a position in them. A destroyed
// entry leaves an empty slot, so the other indexes never shift. Growing a table moves only the
// owning pointers, so a CParticleType or CParticleSystem pointer stays valid until its entry is
// destroyed.
std::vector<std::unique_ptr<CParticleType>> g_Types;
std::vector<std::unique_ptr<CParticleSystem>> g_Systems;
// Emitters in use over all systems. Whatever changes an m_inUse flag or drops a system's emitter
// slots must keep this in step.
int32_t g_LiveEmitters = 0;
// One counter for types and systems together, never set back, not even when both tables are
// emptied. Slot indexes are used again but serials are not, so a serial tells a slot's present
// occupant from an earlier one.
uint64_t g_LastSerial = 0;

// The first empty slot, else a new one at the end.
template <class T> int32_t TakeSlot(std::vector<std::unique_ptr<T>>& table)
{
    // The slot returned is still empty, so the caller has to fill it before asking for another, or
    // it gets the same index twice.
    const auto empty = std::find(table.begin(), table.end(), nullptr);
    if (empty != table.end()) return int32_t(empty - table.begin());
    table.emplace_back();
    return int32_t(table.size() - 1);
}

// Gives the number of live entries, the highest live index (-1 when there is none) and the table
// length with its empty slots. A table of live, empty, live, empty gives 2, 2 and 4.
template <class T>
int32_t CountLive(const std::vector<std::unique_ptr<T>>& table, int32_t* maxIndex, int32_t* length)
{
    int32_t count = 0, highest = -1;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == nullptr) continue;
        ++count;
        highest = int32_t(i);
    }
    *maxIndex = highest;
    *length = int32_t(table.size());
    return count;
}

// A standard normal value cut to [-3, 3), by rejection.
float GaussianDraw()
{
    // A uniform value in [-3, 3) is kept with probability exp(-g²/2): near 0 almost every time, at
    // 2 about 13.5% of the time. Each try takes two random numbers, so the count used per call
    // varies.
    for (;;) {
        const auto g = float((Random_Real(1.0) - 0.5) * 6.0);
        if (std::exp(-(g * g) * 0.5f) > Random_Real(1.0)) return g;
    }
}

// Room for `total` particles; false (after the memory manager's error, which raises unless
// errors are suppressed) when a system cannot count that many.
bool ReserveParticles(CParticleSystem& system, int64_t total)
{
    // The total comes in as 64 bits so that size plus count cannot wrap before this test. Particle
    // counts and spawn parents are held as int32_t elsewhere.
    if (total > INT32_MAX) {
        MemoryManager::ReportFailure(uint64_t(total) * sizeof(CParticle));
        return false;
    }
    std::vector<CParticle>& particles = system.m_particles;
    // Growth at least doubles the capacity: at capacity 100, a request for 101 reserves 200.
    // Reserving just the total would move the whole array again on nearly every small append.
    // References to particles do not survive this call when it grows.
    if (size_t(total) > particles.capacity())
        particles.reserve(std::max(size_t(total), particles.capacity() * 2));
    return true;
}

// Sets up a newly appended particle from its type. The order of the lines is also the order in
// which random numbers are drawn, so moving one changes what a given random seed produces. A range
// whose maximum is not above its minimum draws nothing.
void InitFromType(CParticle& p, const CParticleType& t, int32_t type, float x, float y)
{
    p.m_alive = true;
    p.m_type = type;
    p.m_x = p.m_xPrevious = x;
    p.m_y = p.m_yPrevious = y;
    p.m_speed = Particle_RandomInRange(t.m_speedMin, t.m_speedMax, 0);
    p.m_direction = Particle_RandomInRange(t.m_directionMin, t.m_directionMax, 0);
    p.m_angle = Particle_RandomInRange(t.m_angleMin, t.m_angleMax, 0);
    // The life is drawn as a real number and cut to whole steps: with limits 10 and 12, a draw of
    // 11.7 gives 11.
    p.m_life = Particle_Truncate(Particle_RandomInRange(float(t.m_lifeMin), float(t.m_lifeMax), 0));
    p.m_age = 0;
    // Needs the age of 0 set just above, which makes Particle_ComputeColour choose a starting
    // colour instead of one for a later point in the life.
    p.m_colour = Particle_ComputeColour(p, t);
    p.m_alpha = t.m_alpha1;
    p.m_size = Particle_RandomInRange(t.m_sizeMin, t.m_sizeMax, 0);
    p.m_frameOffset = t.m_randomFrame ? int32_t(Random_Int(10000)) : 0;
    // Shifts the phase of this particle's direction and speed wiggles in the step, so particles
    // made together do not sway in unison.
    p.m_random = int32_t(Random_Int(100000));
}

// The append behind both creation forms; `colour` < 0 keeps each particle's own.
void AppendParticles(int32_t index, float x, float y, int32_t type, int64_t colour, int32_t count)
{
    // A missing system or type is reported on the console and nothing is made; a count below 1
    // does nothing, without a message.
    CParticleSystem* system = ParticleSystem_Get(index);
    if (system == nullptr) {
        g_DebugConsole->Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    const CParticleType* t = ParticleType_Get(type);
    if (t == nullptr) {
        g_DebugConsole->Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    if (count < 1 || !ReserveParticles(*system, int64_t(system->m_particles.size()) + count)) return;
    for (int32_t i = 0; i < count; ++i) {
        CParticle& p = system->m_particles.emplace_back();
        InitFromType(p, *t, type, x, y);
        // Replaces the colour the type chose, after its random draws have been made, so both
        // creation forms use up the same random numbers.
        if (colour >= 0) p.m_colour = uint32_t(colour);
    }
}

// The emitter if its system exists and the slot is in use, else null. The unsigned comparison also
// turns away negative numbers, as -1 becomes 4294967295. The pointer leads into the system's
// vector, so creating another emitter or freeing them all can invalidate it.
CParticleEmitter* EmitterInUse(int32_t system, int32_t emitter)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || uint32_t(emitter) >= s->m_emitters.size() || !s->m_emitters[size_t(emitter)].m_inUse)
        return nullptr;
    return &s->m_emitters[size_t(emitter)];
}

// Takes the emitters still in use off the global count before the slots go; emptying the vector
// alone would leave the count too high.
void FreeEmitters(CParticleSystem& system)
{
    for (const CParticleEmitter& e : system.m_emitters)
        g_LiveEmitters -= e.m_inUse ? 1 : 0;
    system.m_emitters = {};
}

// Where one burst particle lands in [0, 1)²; false when it falls outside the shape and the
// draw starts over.
bool BurstPoint(const CParticleEmitter& e, float* u, float* v)
{
    *u = Particle_RandomInRange(0.0f, 1.0f, e.m_distribution);
    *v = Particle_RandomInRange(0.0f, 1.0f, e.m_distribution);
    // Distribution 2 favours both ends of a range, so using it for both coordinates would pile
    // particles up in the corners. Making one of them uniform, chosen by an even chance, spreads
    // them along the edges. Shape 3 is left out because ParticleEmitter_Burst places it by u
    // alone.
    if (e.m_distribution == 2 && e.m_shape != 3) {
        if (Random_Real(1.0) < 0.5)
            *u = float(Random_Real(1.0));
        else
            *v = float(Random_Real(1.0));
    }
    // Distances from the centre of the unit square. Shape 1 keeps the inscribed circle, which the
    // region stretches to an ellipse, and shape 2 the inscribed diamond. The point (0.9, 0.9)
    // gives 0.32 for the circle, above 0.25, and is refused; (0.7, 0.6) gives 0.3 for the diamond
    // and is kept.
    const float du = *u - 0.5f, dv = *v - 0.5f;
    if (e.m_shape == 1) return du * du + dv * dv <= 0.25f;
    if (e.m_shape == 2) return std::fabs(du) + std::fabs(dv) <= 0.5f;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Helpers every particle file uses

int32_t Particle_Truncate(double value)
{
    // Converting NaN or a value outside the int32_t range is undefined in C++, so these cases are
    // settled before the cast: NaN becomes 0 and the rest go to the nearest limit. Other values
    // are cut toward zero, -2.7 to -2.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

// Distribution 1 gathers values around the middle, 2 around both ends, and any other number is
// uniform.
float Particle_RandomInRange(float min, float max, int32_t distribution)
{
    const double d = double(max) - double(min);
    // Written as a negation so that a NaN limit also returns min. An empty or reversed range takes
    // no random number.
    if (!(d > 0.0)) return min;
    switch (distribution) {
    case 1:
        // Moves [-3, 3) to [0, 1) before scaling: in a range of 10 to 20, a draw of 0 gives 15.
        return float(double(min) + (double(GaussianDraw()) + 3.0) * (1.0 / 6.0) * d);
    case 2: {
        float g = GaussianDraw();
        // Wrapping the negative half round to [3, 6) puts the peak of the bell at both ends: in a
        // range of 10 to 20, 0.6 gives 11, while -0.6 becomes 5.4 and gives 19.
        if (g < 0.0f) g += 6.0f;
        return float(double(min) + double(g) * (1.0 / 6.0) * d);
    }
    default:
        return float(double(min) + Random_Real(1.0) * d);
    }
}

// Serves both creation (age 0) and every later step. Random numbers are drawn only in the creation
// part, which lets the step call this for each particle without disturbing the random sequence.
uint32_t Particle_ComputeColour(const CParticle& particle, const CParticleType& t)
{
    const int32_t* c = t.m_colour;
    // Once a particle has aged, only modes 1 and 2 work out a colour from the type. The others
    // return what the particle already has, which keeps a random colour, or one given at creation,
    // for its whole life.
    if (particle.m_age > 0 && particle.m_life > 0) {
        const float lived = float(particle.m_age) / float(particle.m_life);
        if (t.m_colourMode == 1) return Colour_Merge(uint32_t(c[0]), uint32_t(c[1]), std::min(1.0f, lived));
        if (t.m_colourMode == 2) {
            // The first half of the life runs from colour 0 to 1, the second from 1 to 2. At age
            // 30 of 40, lived is 0.75 and f is 1.5, so colours 1 and 2 are merged by 0.5.
            const float f = std::min(2.0f, 2.0f * lived);
            return f < 1.0f ? Colour_Merge(uint32_t(c[0]), uint32_t(c[1]), f)
                            : Colour_Merge(uint32_t(c[1]), uint32_t(c[2]), f - 1.0f);
        }
        return particle.m_colour;
    }
    // The six entries are read as three pairs of minimum and maximum: 0 and 1, 2 and 3, 4 and 5.
    auto channel = [c](int k) { return Particle_RandomInRange(float(c[2 * k]), float(c[2 * k + 1]), 0); };
    switch (t.m_colourMode) {
    case 0:
    case 1:
    case 2:
        return uint32_t(c[0]);
    case 3: {
        // Separate statements fix the order of the three draws; inside the combined expression
        // below, C++ would leave it open. Red goes into the low byte and blue into the third.
        const int32_t red = Particle_Truncate(channel(0));
        const int32_t green = Particle_Truncate(channel(1));
        const int32_t blue = Particle_Truncate(channel(2));
        return uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16;
    }
    case 4: {
        const float hue = channel(0), saturation = channel(1), value = channel(2);
        return Colour_HSVToRGB(Colour_ClampHSV(hue, saturation, value));
    }
    case 5:
        return Colour_Merge(uint32_t(c[0]), uint32_t(c[1]), float(Random_Real(1.0)));
    default:
        return particle.m_colour;
    }
}

// ---------------------------------------------------------------------------------------------
// Types

CParticleType::CParticleType()
    : m_sprite(0), m_animate(false), m_stretch(false), m_randomFrame(false), m_shape(0), m_sizeMin(0),
      m_sizeMax(0), m_sizeIncrement(0), m_sizeWiggle(0), m_xScale(0), m_yScale(0), m_lifeMin(0), m_lifeMax(0),
      m_deathType(0), m_deathNumber(0), m_stepType(0), m_stepNumber(0), m_speedMin(0), m_speedMax(0),
      m_speedIncrement(0), m_speedWiggle(0), m_directionMin(0), m_directionMax(0), m_directionIncrement(0),
      m_directionWiggle(0), m_gravity(0), m_gravityDirection(0), m_angleMin(0), m_angleMax(0),
      m_angleIncrement(0), m_angleWiggle(0), m_angleRelative(false), m_colourMode(0), m_colour{}, m_alpha1(0),
      m_alpha2(0), m_alpha3(0), m_additive(false), m_serial(++g_LastSerial), m_chainReported(false)
{
    // Puts the real defaults over the zeros. The serial is taken in the constructor alone, so
    // resetting a type later does not change its identity.
    Reset();
}

// The defaults of a new type, also restored on request. m_serial and m_chainReported are left as
// they are, so a type that has already reported its repeating spawn chain stays quiet after a
// reset.
void CParticleType::Reset()
{
    m_sprite = -1;
    m_animate = true;
    m_stretch = m_randomFrame = false;
    m_shape = 0;
    m_sizeMin = m_sizeMax = 1.0f;
    m_sizeIncrement = m_sizeWiggle = 0.0f;
    m_xScale = m_yScale = 1.0f;
    m_lifeMin = m_lifeMax = 100;
    // A spawn number of 0 means no spawning, so type index 0 next to it has no effect.
    m_deathType = m_deathNumber = m_stepType = m_stepNumber = 0;
    m_speedMin = m_speedMax = m_speedIncrement = m_speedWiggle = 0.0f;
    m_directionMin = m_directionMax = m_directionIncrement = m_directionWiggle = 0.0f;
    m_gravity = 0.0f;
    // Degrees run counter-clockwise and the step subtracts the sine from y, so 270 pulls toward
    // larger y, down the screen. It has no effect while the amount is 0.
    m_gravityDirection = 270.0f;
    m_angleMin = m_angleMax = m_angleIncrement = m_angleWiggle = 0.0f;
    m_angleRelative = false;
    m_colourMode = 0;
    m_colour[0] = m_colour[1] = m_colour[2] = kWhite;
    m_alpha1 = m_alpha2 = m_alpha3 = 1.0f;
}

// Null for a negative index, one past the end, or an empty slot. The setters below rely on this to
// ignore a type that does not exist.
CParticleType* ParticleType_Get(int32_t index)
{
    return uint32_t(index) < g_Types.size() ? g_Types[size_t(index)].get() : nullptr;
}

// The lowest empty slot is used first. Particles know their type by index only, so any left over
// from a destroyed type take on the new one that gets its slot.
int32_t ParticleType_Create()
{
    const int32_t index = TakeSlot(g_Types);
    g_Types[size_t(index)] = std::make_unique<CParticleType>();
    return index;
}

void ParticleType_Reset(int32_t index)
{
    if (CParticleType* t = ParticleType_Get(index)) t->Reset();
}

// Living particles of the type stay in their systems. The step goes on ageing and removing them
// but no longer moves them, changes their look or lets them spawn.
void ParticleType_Destroy(int32_t index)
{
    if (ParticleType_Get(index) != nullptr) g_Types[size_t(index)].reset();
}

bool ParticleType_Exists(int32_t index)
{
    return ParticleType_Get(index) != nullptr;
}

// The table length returns to 0, so the next type made gets index 0 again.
void ParticleType_DestroyAll()
{
    g_Types.clear();
    g_Types.shrink_to_fit();
}

int32_t ParticleType_CountLive(int32_t* maxIndex, int32_t* length)
{
    return CountLive(g_Types, maxIndex, length);
}

// Choosing a shape drops the sprite; ParticleType_SetSprite, in contrast, leaves the stored shape
// alone.
void ParticleType_SetShape(int32_t index, int32_t shape)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_shape = shape;
        t->m_sprite = -1;
    }
}

void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool randomFrame)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_sprite = sprite;
        t->m_animate = animate;
        t->m_stretch = stretch;
        t->m_randomFrame = randomFrame;
    }
}

// As with the other ranged setters, minimum and maximum are used only when a particle is made,
// while the increment is read from the type at each step and so changes living particles too.
void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_sizeMin = min;
        t->m_sizeMax = max;
        t->m_sizeIncrement = increment;
        t->m_sizeWiggle = wiggle;
    }
}

void ParticleType_SetScale(int32_t index, float x, float y)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_xScale = x;
        t->m_yScale = y;
    }
}

void ParticleType_SetLife(int32_t index, int32_t min, int32_t max)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_lifeMin = min;
        t->m_lifeMax = max;
    }
}

// A positive number spawns that many per particle and step; a negative one spawns a single
// particle with a chance of 1 in |number|, so -4 means about every fourth step. Naming the type
// itself is accepted here, but the step raises an error for it.
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_stepNumber = number;
        t->m_stepType = type;
    }
}

// Uses the same number rule as ParticleType_SetStep, applied once where the particle dies. The
// type may name itself here; the step stops such a chain from running on within one pass.
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_deathNumber = number;
        t->m_deathType = type;
    }
}

// The step adds the increment and holds the speed at 0 or above. The wiggle changes only the
// distance moved in that step, not the stored speed.
void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_speedMin = min;
        t->m_speedMax = max;
        t->m_speedIncrement = increment;
        t->m_speedWiggle = wiggle;
    }
}

void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_directionMin = min;
        t->m_directionMax = max;
        t->m_directionIncrement = increment;
        t->m_directionWiggle = wiggle;
    }
}

void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle,
                                 bool relative)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_angleMin = min;
        t->m_angleMax = max;
        t->m_angleIncrement = increment;
        t->m_angleWiggle = wiggle;
        t->m_angleRelative = relative;
    }
}

// The step adds gravity to the velocity as a vector and derives speed and direction from the sum.
// Speed 3 in direction 0 with gravity 4 toward 270 becomes speed 5 at about 307 degrees.
void ParticleType_SetGravity(int32_t index, float amount, float direction)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_gravity = amount;
        t->m_gravityDirection = direction;
    }
}

// Each particle draws one point between the two colours when it is made and keeps it. All the
// colour setters share one array and one mode, so the last one called decides.
void ParticleType_SetColourMix(int32_t index, int32_t colour1, int32_t colour2)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_colour[0] = colour1;
        t->m_colour[1] = colour2;
        t->m_colourMode = 5;
    }
}

// The ranges are minimum and maximum for red, then green, then blue. The caller must pass six
// values; the array size in the parameter is not enforced by C++.
void ParticleType_SetColourRGB(int32_t index, const int32_t ranges[6])
{
    if (CParticleType* t = ParticleType_Get(index)) {
        std::copy(ranges, ranges + 6, t->m_colour);
        t->m_colourMode = 3;
    }
}

void ParticleType_SetColourHSV(int32_t index, const int32_t ranges[6])
{
    if (CParticleType* t = ParticleType_Get(index)) {
        std::copy(ranges, ranges + 6, t->m_colour);
        t->m_colourMode = 4;
    }
}

void ParticleType_SetColour1(int32_t index, int32_t colour)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_colour[0] = colour;
        t->m_colourMode = 0;
    }
}

// The colour is worked out anew at each step from age over life, so a change here also shows on
// living particles. At age 25 of 100 the merge amount is 0.25.
void ParticleType_SetColour2(int32_t index, int32_t colour1, int32_t colour2)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_colour[0] = colour1;
        t->m_colour[1] = colour2;
        t->m_colourMode = 1;
    }
}

void ParticleType_SetColour3(int32_t index, int32_t colour1, int32_t colour2, int32_t colour3)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_colour[0] = colour1;
        t->m_colour[1] = colour2;
        t->m_colour[2] = colour3;
        t->m_colourMode = 2;
    }
}

void ParticleType_SetAlpha1(int32_t index, float alpha)
{
    ParticleType_SetAlpha3(index, alpha, alpha, alpha);
}

// The middle value is the mean of the two, which makes the three-point fade a straight line: 1 and
// 0 are stored as 1, 0.5 and 0.
void ParticleType_SetAlpha2(int32_t index, float alpha1, float alpha2)
{
    ParticleType_SetAlpha3(index, alpha1, (alpha1 + alpha2) / 2.0f, alpha2);
}

// Values at birth, at half the life and at its end, with straight lines between them. At age 25 of
// 100 the alpha is halfway between the first two.
void ParticleType_SetAlpha3(int32_t index, float alpha1, float alpha2, float alpha3)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->m_alpha1 = alpha1;
        t->m_alpha2 = alpha2;
        t->m_alpha3 = alpha3;
    }
}

void ParticleType_SetBlend(int32_t index, bool additive)
{
    if (CParticleType* t = ParticleType_Get(index)) t->m_additive = additive;
}

// ---------------------------------------------------------------------------------------------
// Systems

CParticleSystem* ParticleSystem_Get(int32_t index)
{
    return uint32_t(index) < g_Systems.size() ? g_Systems[size_t(index)].get() : nullptr;
}

int32_t ParticleSystem_TableLength()
{
    return int32_t(g_Systems.size());
}

int32_t ParticleSystem_Create(int32_t layerId, bool persistent)
{
    CLayerParticleElement* element = nullptr;
    // The layer is settled before a slot is taken, so a refusal leaves no half-made system behind.
    // A null element with success means there is no current room, and the next room start places
    // the system.
    if (ParticleLayer_Mode() && !ParticleLayer_PlaceNew(layerId, &element)) return -1;
    const int32_t index = TakeSlot(g_Systems);
    g_Systems[size_t(index)] = std::make_unique<CParticleSystem>();
    CParticleSystem* system = g_Systems[size_t(index)].get();
    system->m_serial = ++g_LastSerial;
    // Has to come before the bind: the reset sets the depth to 0, and binding then gives the
    // system the depth of its layer.
    ParticleSystem_Reset(index, false);
    if (ParticleLayer_Mode()) ParticleLayer_Bind(*system, index, element, layerId != -1, persistent);
    return index;
}

// Empties the system and restores its settings, but keeps its serial, its layer element and
// whether it ends with the room. Creation and destruction pass false because the element is not
// bound yet or is about to be removed.
void ParticleSystem_Reset(int32_t index, bool moveToDepth0)
{
    CParticleSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    s->m_particles = {};
    FreeEmitters(*s);
    s->m_oldToNew = true;
    s->m_depth = s->m_x = s->m_y = 0.0f;
    s->m_autoUpdate = s->m_autoDraw = true;
    if (moveToDepth0) ParticleLayer_MoveToDepth0(*s, index);
}

void ParticleSystem_Destroy(int32_t index)
{
    CParticleSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    // The reset takes this system's emitters off the global count. The layer element must go while
    // the system still holds its id, or the layer would keep an element for an empty slot.
    ParticleSystem_Reset(index, false);
    ParticleLayer_Remove(*s);
    g_Systems[size_t(index)].reset();
}

void ParticleSystem_DestroyAll()
{
    // Goes through ParticleSystem_Destroy so that layer elements and the emitter count are dealt
    // with; clearing the table alone would skip both.
    for (size_t i = 0; i < g_Systems.size(); ++i)
        ParticleSystem_Destroy(int32_t(i));
    g_Systems.clear();
    g_Systems.shrink_to_fit();
}

bool ParticleSystem_Exists(int32_t index)
{
    return ParticleSystem_Get(index) != nullptr;
}

void ParticleSystem_SetDepth(int32_t index, float depth)
{
    CParticleSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    s->m_depth = depth;
    std::vector<int32_t>& queue = g_ParticleDepthChangeList;
    // The layer element is not moved here. The index is queued once however often the depth is
    // set, and the relink reads m_depth when it runs, so the last value counts.
    if (std::find(queue.begin(), queue.end(), index) == queue.end()) queue.push_back(index);
}

void ParticleSystem_SetPosition(int32_t index, float x, float y)
{
    if (CParticleSystem* s = ParticleSystem_Get(index)) {
        s->m_x = x;
        s->m_y = y;
    }
}

void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew)
{
    if (CParticleSystem* s = ParticleSystem_Get(index)) s->m_oldToNew = oldToNew;
}

// Switching this off only makes ParticleSystem_UpdateAll pass the system by; a direct
// ParticleSystem_Update still steps it.
void ParticleSystem_SetAutomaticUpdate(int32_t index, bool on)
{
    if (CParticleSystem* s = ParticleSystem_Get(index)) s->m_autoUpdate = on;
}

void ParticleSystem_SetAutomaticDraw(int32_t index, bool on)
{
    if (CParticleSystem* s = ParticleSystem_Get(index)) s->m_autoDraw = on;
}

int32_t ParticleSystem_CountLive(int32_t* maxIndex, int32_t* length)
{
    return CountLive(g_Systems, maxIndex, length);
}

// ---------------------------------------------------------------------------------------------
// Particles

void ParticleSystem_CreateParticles(int32_t index, float x, float y, int32_t type, int32_t count)
{
    AppendParticles(index, x, y, type, -1, count);
}

// The given colour lasts in modes 0, 3, 4 and 5. In modes 1 and 2 the next step replaces it with
// the type's own blend. Widening to 64 bits keeps every colour value apart from the -1 that stands
// for none.
void ParticleSystem_CreateParticlesColour(int32_t index, float x, float y, int32_t type, uint32_t colour,
                                          int32_t count)
{
    AppendParticles(index, x, y, type, colour, count);
}

void ParticleSystem_ClearParticles(int32_t index)
{
    if (CParticleSystem* s = ParticleSystem_Get(index)) s->m_particles = {};
}

int32_t ParticleSystem_CountParticles(int32_t index)
{
    const CParticleSystem* s = ParticleSystem_Get(index);
    return s != nullptr ? int32_t(s->m_particles.size()) : 0;
}

// ---------------------------------------------------------------------------------------------
// Emitters

int32_t ParticleEmitter_Create(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return -1;
    std::vector<CParticleEmitter>& slots = s->m_emitters;
    auto free =
        std::find_if(slots.begin(), slots.end(), [](const CParticleEmitter& e) { return !e.m_inUse; });
    // Inserting can move the vector and invalidate the old iterator, so the one returned is used
    // from here on.
    if (free == slots.end()) free = slots.insert(slots.end(), CParticleEmitter{});
    *free = CParticleEmitter{};
    free->m_inUse = true;
    ++g_LiveEmitters;
    return int32_t(free - slots.begin());
}

// The slot stays in place so the system's other emitter numbers remain valid. Its old settings are
// wiped when ParticleEmitter_Create hands it out again.
void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    if (CParticleEmitter* e = EmitterInUse(system, emitter)) {
        e->m_inUse = false;
        --g_LiveEmitters;
    }
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    if (CParticleSystem* s = ParticleSystem_Get(system)) FreeEmitters(*s);
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter)
{
    return EmitterInUse(system, emitter) != nullptr;
}

void ParticleEmitter_Clear(int32_t system, int32_t emitter)
{
    if (CParticleEmitter* e = EmitterInUse(system, emitter)) {
        *e = CParticleEmitter{};
        // The assignment above also clears the in-use flag. The emitter still exists, so the flag
        // is restored and the live count is not touched.
        e->m_inUse = true;
    }
}

void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xMin, float xMax, float yMin,
                               float yMax, int32_t shape, int32_t distribution)
{
    if (CParticleEmitter* e = EmitterInUse(system, emitter)) {
        e->m_xMin = xMin;
        e->m_xMax = xMax;
        e->m_yMin = yMin;
        e->m_yMax = yMax;
        e->m_shape = shape;
        e->m_distribution = distribution;
    }
}

// A number of 0 stops the stream; otherwise each step makes a burst with these values. Only the
// slot range is checked: values written to a free slot have no effect, since the step skips it and
// creation overwrites them.
void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        g_DebugConsole->Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    if (uint32_t(emitter) >= s->m_emitters.size()) {
        g_DebugConsole->Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    s->m_emitters[size_t(emitter)].m_type = type;
    s->m_emitters[size_t(emitter)].m_number = number;
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    const CParticleEmitter* found = EmitterInUse(system, emitter);
    if (found == nullptr) return;
    const CParticleEmitter e = *found;
    if (number < 0) {
        if (Random_Int(number) != 0) return; // a chance of 1 in |number|
        number = 1;
    }
    CParticleSystem* s = ParticleSystem_Get(system);
    // One check covers the whole burst, so it is made in full or not at all, and the array grows
    // at most once. With a missing type nothing is reserved, and each creation call below reports
    // it instead.
    if (ParticleType_Exists(type) && !ReserveParticles(*s, int64_t(s->m_particles.size()) + number)) return;
    // Only points inside the shape count toward the number; a refused one is drawn again.
    for (int32_t made = 0; made < number;) {
        float u, v;
        if (!BurstPoint(e, &u, &v)) continue;
        const float x = e.m_xMin + (e.m_xMax - e.m_xMin) * u;
        // Shape 3 uses u for both axes, which puts the particles on the line from (xMin, yMin) to
        // (xMax, yMax).
        const float y = e.m_yMin + (e.m_yMax - e.m_yMin) * (e.m_shape == 3 ? u : v);
        ParticleSystem_CreateParticles(system, x, y, type, 1);
        ++made;
    }
}

int32_t ParticleEmitter_CountLive()
{
    return g_LiveEmitters;
}

// ---------------------------------------------------------------------------------------------
// Module start and end

void Particle_Init()
{
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
}

void Particle_FreeAll()
{
    // Types can go first because destroying a system runs no death spawns and looks up no type.
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    Particle_FreeShapes();
}
