// effect_builtins.h: the effect and layer effect built-ins of the "Resource.." group
// (fx_* and layer_*_fx): making effect instances by name, their parameters and single-layer
// flag, and a room layer's effect, attached, detached, switched on and off.
#pragma once

// Adds the fourteen built-ins; games of major version 1 have none of them.
void Effect_RegisterBuiltins(bool majorVersion2);
