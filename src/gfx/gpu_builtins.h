// gpu_builtins.h: the "3D.." built-in group: the gpu_* built-ins over the render-state
// manager's render and sampler states, its state stack and the ds_map snapshot of the
// whole state, the two flush built-ins, and (in the group's order) the matrix and light
// built-ins.
#pragma once

void GPU_RegisterBuiltins();
