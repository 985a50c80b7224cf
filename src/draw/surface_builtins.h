// surface_builtins.h: the surface_* and draw_surface_* built-ins (in the graphics group).
#pragma once

void SurfaceBuiltins_Register();
