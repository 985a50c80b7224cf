// curve_code.h: game code for the curve tests: print(animcurve_get(curve).name), keeping the
// curve in global.c.
#pragma once

#include <string>

inline std::string PrintCurveName(int curve)
{
    return "push.i " + std::to_string(curve) + R"(
conv.i.v
call.i animcurve_get 1
pop.v.v global.c
push.v global.c
push.v stacktop.name
call.i show_debug_message 1
popz.v
)";
}
