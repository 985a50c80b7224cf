// particle_system.h: particle types, particle systems with their particles and emitters, and
// the two tables that scripts address them through by index.
// Invariants:
// - an index is valid when 0 <= index < table length and its slot holds a record; every
//   function here ignores an invalid index (false, 0 or -1 as stated);
// - a new type or system takes the first empty slot, else the table grows by exactly one;
//   the tables shrink only in Particle_Init and Particle_FreeAll;
// - every record carries a serial number no other record ever had, so a holder of an index
//   can tell its own record from a later one in the same slot;
// - particles stay in creation order; a pass removes the dead once, keeping that order.
// Random draws go through the one engine generator in the order the functions state, and a
// range whose bounds are equal draws nothing.
#pragma once

#include <cstdint>
#include <vector>

class CParticleType
{
  public:
    CParticleType();
    // The defaults: everything but colour values 4 to 6 and the additive flag.
    void Reset();

    int32_t m_sprite;   // -1: drawn as m_shape
    bool m_animate;     // sprite frames follow the age
    bool m_stretch;     // ... spread over the life
    bool m_randomFrame; // a random start frame
    int32_t m_shape;    // 0..13
    float m_sizeMin, m_sizeMax, m_sizeIncrement, m_sizeWiggle;
    float m_xScale, m_yScale;
    int32_t m_lifeMin, m_lifeMax; // steps
    int32_t m_deathType, m_deathNumber;
    int32_t m_stepType, m_stepNumber;
    float m_speedMin, m_speedMax, m_speedIncrement, m_speedWiggle;                 // units per step
    float m_directionMin, m_directionMax, m_directionIncrement, m_directionWiggle; // degrees
    float m_gravity, m_gravityDirection;
    float m_angleMin, m_angleMax, m_angleIncrement, m_angleWiggle;
    bool m_angleRelative;               // the drawing angle adds the direction
    int32_t m_colourMode;               // 0 one, 1 two, 2 three colours over the life, 3 RGB, 4 HSV, 5 mix
    int32_t m_colour[6];                // colours (modes 0-2, 5) or channel minimum and maximum (3, 4)
    float m_alpha1, m_alpha2, m_alpha3; // at birth, half life and death
    bool m_additive;
    uint64_t m_serial;
    bool m_chainReported; // its spawn chain was cut and said so once
};

// One live particle; x and y are relative to the system's position.
struct CParticle
{
    bool m_alive;
    int32_t m_type;
    int32_t m_age, m_life; // steps
    float m_x, m_y;
    float m_xPrevious, m_yPrevious;
    float m_speed, m_direction, m_angle;
    uint32_t m_colour; // 24 bits
    float m_alpha, m_size;
    int32_t m_frameOffset; // 0..9999
    int32_t m_random;      // 0..99999, the phase of every wiggle
};

struct CParticleEmitter
{
    bool m_inUse = false;
    int32_t m_number = 0; // streamed per step; negative: one with a chance of 1 in |n|
    float m_xMin = 0, m_xMax = 0, m_yMin = 0, m_yMax = 0;
    int32_t m_distribution = 0; // 0 linear, 1 gaussian, 2 inverse gaussian
    int32_t m_shape = 0;        // 0 rectangle, 1 ellipse, 2 diamond, 3 line
    int32_t m_type = 0;
};

class CParticleSystem
{
  public:
    std::vector<CParticle> m_particles;
    std::vector<CParticleEmitter> m_emitters; // slots are reused, never compacted
    bool m_oldToNew = true;
    float m_depth = 0.0f;
    float m_x = 0.0f, m_y = 0.0f; // added to every particle when drawn
    bool m_autoUpdate = true, m_autoDraw = true;
    int32_t m_elementId = -1; // its layer element in the current room (layer mode)
    bool m_destroyAtRoomEnd = false;
    uint64_t m_serial = 0;
};

// Null for an invalid index.
CParticleType* ParticleType_Get(int32_t index);
CParticleSystem* ParticleSystem_Get(int32_t index);
int32_t ParticleSystem_TableLength();

// Types.
int32_t ParticleType_Create();
void ParticleType_Reset(int32_t index);
void ParticleType_Destroy(int32_t index);
bool ParticleType_Exists(int32_t index);
void ParticleType_DestroyAll();
// The setters of the type built-ins. The shape setter also drops the sprite; each colour
// setter also sets its colour mode; two alphas are alpha 1, their mean and alpha 3.
void ParticleType_SetShape(int32_t index, int32_t shape);
void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool randomFrame);
void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetScale(int32_t index, float x, float y);
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type);
void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle,
                                 bool relative);
void ParticleType_SetGravity(int32_t index, float amount, float direction);
void ParticleType_SetColourMix(int32_t index, int32_t colour1, int32_t colour2);
// Minimum and maximum of red, green, blue (or hue, saturation, value), 0..255 each.
void ParticleType_SetColourRGB(int32_t index, const int32_t ranges[6]);
void ParticleType_SetColourHSV(int32_t index, const int32_t ranges[6]);
void ParticleType_SetColour1(int32_t index, int32_t colour);
void ParticleType_SetColour2(int32_t index, int32_t colour1, int32_t colour2);
void ParticleType_SetColour3(int32_t index, int32_t colour1, int32_t colour2, int32_t colour3);
void ParticleType_SetAlpha1(int32_t index, float alpha);
void ParticleType_SetAlpha2(int32_t index, float alpha1, float alpha2);
void ParticleType_SetAlpha3(int32_t index, float alpha1, float alpha2, float alpha3);
void ParticleType_SetBlend(int32_t index, bool additive);
// Live types; *maxIndex the highest index in use (-1 when none), *length the table length.
int32_t ParticleType_CountLive(int32_t* maxIndex, int32_t* length);

// Systems. Create takes a layer id or -1 (layer mode: the current room's dynamic layer of
// depth 0) and answers the new index, or -1 when the layer is not there.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
// Frees particles and emitters and restores the defaults; with `moveToDepth0` (layer mode)
// the element moves to a layer of depth 0 unless it is on one.
void ParticleSystem_Reset(int32_t index, bool moveToDepth0);
void ParticleSystem_Destroy(int32_t index);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t index);
// Stores the depth; the element follows when queued changes are applied (the relink).
void ParticleSystem_SetDepth(int32_t index, float depth);
void ParticleSystem_SetPosition(int32_t index, float x, float y);
void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew);
void ParticleSystem_SetAutomaticUpdate(int32_t index, bool on);
void ParticleSystem_SetAutomaticDraw(int32_t index, bool on);
// Layer mode: the id of the layer holding the system's element in the current room, else -1.
int32_t ParticleSystem_GetLayer(int32_t index);
void ParticleSystem_SetLayer(int32_t index, int32_t layerId);
int32_t ParticleSystem_CountLive(int32_t* maxIndex, int32_t* length);

// Particles. The append prints on the debug console for a missing system or type and
// creates nothing; a total beyond what a system can count raises the memory manager's error.
void ParticleSystem_CreateParticles(int32_t index, float x, float y, int32_t type, int32_t count);
void ParticleSystem_CreateParticlesColour(int32_t index, float x, float y, int32_t type, uint32_t colour,
                                          int32_t count);
void ParticleSystem_ClearParticles(int32_t index);
int32_t ParticleSystem_CountParticles(int32_t index);
// One step of one system (whatever its automatic-update flag).
void ParticleSystem_Update(int32_t index);

// Emitters (system index first).
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xMin, float xMax, float yMin,
                               float yMax, int32_t shape, int32_t distribution);
void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
// Emitters in use in all systems.
int32_t ParticleEmitter_CountLive();

// A value of [min, max) by distribution (0 linear, 1 gaussian, 2 inverse gaussian, any
// other linear); min itself, with nothing drawn, when max <= min.
float Particle_RandomInRange(float min, float max, int32_t distribution);
// The particle's colour at its age: modes 1 and 2 follow the life once it has begun; at
// birth every mode picks its first colour (drawing for modes 3 to 5).
uint32_t Particle_ComputeColour(const CParticle& particle, const CParticleType& type);
// A float made integer toward zero, saturating at the int32 range; NaN gives 0.
int32_t Particle_Truncate(double value);
// The wiggle wave over a phase of 0..4: -1 at 0, up to +1 at 2, back down to -1.
inline float Particle_Wiggle(float phase)
{
    return (phase > 2.0f ? 4.0f - phase : phase) - 1.0f;
}
