// skeleton_builtins.h: the skeleton rows of the graphics built-ins ("Graphic.."), registered
// after the surface rows.
#pragma once

void SkeletonBuiltins_Register();
