// particle_layers.h: particle systems as elements of the current room's layers, for the
// particle module's own files. Only layer mode places systems on layers; outside it these
// functions leave every element alone.
#pragma once

#include <cstdint>

class CLayerParticleElement;
class CParticleSystem;

bool ParticleLayer_Mode();
// The element of a system about to be made: on the layer of that id when the layer
// functions' target room is the current room, else (and for -1) on the current room's
// dynamic layer of depth 0. False when the layer is not there or refuses the element;
// *element stays null when there is no current room to hold one.
bool ParticleLayer_PlaceNew(int32_t layerId, CLayerParticleElement** element);
// The new system at `index` takes the element (null: none yet); with a layer given it
// takes the element's layer depth.
void ParticleLayer_Bind(CParticleSystem& system, int32_t index, CLayerParticleElement* element,
                        bool layerGiven, bool persistent);
// The system's element leaves the current room.
void ParticleLayer_Remove(CParticleSystem& system);
// The element moves to a layer of depth 0 unless it is on one.
void ParticleLayer_MoveToDepth0(CParticleSystem& system, int32_t index);
