// layer_builtins.h: the layer built-ins (creating, finding, changing, listing and
// destroying layers, moving elements, the target room and the forced drawing depth), the
// shared rules that every layer and element built-in follows, and the instance variable
// `layer`.
#pragma once

#include <cstdint>

class CInstance;
class CLayer;
class CRoom;
struct RValue;

// Set by layer_force_draw_depth: while on, the room renderer draws every layer at the
// forced depth (-16000 .. 16000).
extern bool g_LayerDepthForced;
extern float g_LayerForcedDepth;

// A layer argument: a string names the layer (first match ignoring letter case), anything
// else is read as a layer id. Null when not found or without a room.
CLayer* Layer_FromArgument(CRoom* room, RValue* args, int32_t index);

// The instance variable `layer`: the id of the instance's layer in the current room when
// that layer is not a dynamic one, else -1. Writing takes the instance off its layer,
// remembers the id and puts it on that layer when the current room has it.
bool GV_InstanceLayer(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_InstanceLayer(CInstance* self, int32_t arrayIndex, const RValue* value);
