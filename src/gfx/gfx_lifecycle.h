// gfx_lifecycle.h: Chunks of the graphics core:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// The layer effects (effects_manager.cpp, effect_info.cpp) answer them.
#pragma once

#include <cstdint>

class CRoom;

// The game's effect definitions; a malformed chunk fails the load.
bool FEDS_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
// Layer effects as the room flow and the game step drive them: made for every room at game
// start and released at game end, a per-step update of the current room's effects, and a
// named method called on the effect of every layer of a room (null: the current room).
void EffectsManager_CreateRoomEffects();
void EffectsManager_ReleaseLayerEffects();
void EffectsManager_Step();
void Effect_CallMethodOnAllLayers(const char* method, CRoom* room = nullptr, bool visibleOnly = false);
