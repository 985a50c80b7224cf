// anim_curve_builtins.h: the animation curve built-ins of the "Resource.." group, which games
// of header major version 2 and later have: curves made, found, checked and destroyed,
// channels reached by name or index and evaluated, new channels and points.
#pragma once

void AnimCurve_RegisterBuiltins();
