// particle_draw.h: drawing particle systems and the fourteen particle shapes: built-in
// 64 x 64 textures made at start-up, each replaced by an embedded image of the data file
// whose name holds the shape's name. Drawing always leaves the normal blend mode behind.
#pragma once

#include <cstdint>

class CParticleSystem;

constexpr int32_t kParticleShapeCount = 14;

// The layer renderer's entry: the system when its automatic-draw flag is set.
void ParticleSystem_DrawAutomatic(int32_t index);
// part_system_drawit: the system whatever its flag.
void ParticleSystem_DrawIt(int32_t index);
// Particles first..end (end excluded) by step +1 or -1, at the current drawing depth.
void ParticleSystem_DrawRange(const CParticleSystem& system, int32_t first, int32_t end, int32_t step);

// The legacy renderer's walk over the depths of automatically drawn systems: the deepest,
// the next one below a depth (-1e9 when none), and every such system within 0.01 of one.
float ParticleSystem_TopDepth();
float ParticleSystem_NextDepthBelow(float depth);
void ParticleSystem_DrawAtDepth(float depth);

// Shutdown: the built-in shape textures go.
void Particle_FreeShapes();
