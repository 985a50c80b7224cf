// view_variables.h: the built-in variables of the current room's background colour, its
// eight legacy background records and its eight view records. Indexed rows take an index
// of 0 to 7; any other index, and none, selects record 0. Without a room every row reads
// -1 (background_width, background_height and view_camera 0) and writes change nothing.
// The built-in variable table registers these rows in its own order.
#pragma once

#include <cstdint>

#include "vm/variable_builtin.h"

struct RValue;
class CInstance;

// background_color and background_colour; read unsigned.
LUMENO_BUILTIN_VARIABLE(BackgroundColour)
// background_showcolor and background_showcolour.
LUMENO_BUILTIN_VARIABLE(BackgroundShowColour)
LUMENO_BUILTIN_VARIABLE(BackgroundVisible)
LUMENO_BUILTIN_VARIABLE(BackgroundForeground)
LUMENO_BUILTIN_VARIABLE(BackgroundIndex)
LUMENO_BUILTIN_VARIABLE(BackgroundX)
LUMENO_BUILTIN_VARIABLE(BackgroundY)
// The size of the background asset the record names; 0 when it names none.
LUMENO_BUILTIN_VARIABLE_READ_ONLY(BackgroundWidth)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(BackgroundHeight)
LUMENO_BUILTIN_VARIABLE(BackgroundHTiled)
LUMENO_BUILTIN_VARIABLE(BackgroundVTiled)
LUMENO_BUILTIN_VARIABLE(BackgroundXScale)
LUMENO_BUILTIN_VARIABLE(BackgroundYScale)
LUMENO_BUILTIN_VARIABLE(BackgroundHSpeed)
LUMENO_BUILTIN_VARIABLE(BackgroundVSpeed)
LUMENO_BUILTIN_VARIABLE(BackgroundBlend)
LUMENO_BUILTIN_VARIABLE(BackgroundAlpha)
LUMENO_BUILTIN_VARIABLE(ViewEnabled)
// The view being drawn.
LUMENO_BUILTIN_VARIABLE_READ_ONLY(ViewCurrent)
LUMENO_BUILTIN_VARIABLE(ViewVisible)
// Writes of the view and port geometry also mark the visible world rectangle for
// recomputation, room or not.
LUMENO_BUILTIN_VARIABLE(ViewXView)
LUMENO_BUILTIN_VARIABLE(ViewYView)
LUMENO_BUILTIN_VARIABLE(ViewWView)
LUMENO_BUILTIN_VARIABLE(ViewHView)
LUMENO_BUILTIN_VARIABLE(ViewXPort)
LUMENO_BUILTIN_VARIABLE(ViewYPort)
LUMENO_BUILTIN_VARIABLE(ViewWPort)
LUMENO_BUILTIN_VARIABLE(ViewHPort)
LUMENO_BUILTIN_VARIABLE(ViewAngle)
LUMENO_BUILTIN_VARIABLE(ViewHBorder)
LUMENO_BUILTIN_VARIABLE(ViewVBorder)
LUMENO_BUILTIN_VARIABLE(ViewHSpeed)
LUMENO_BUILTIN_VARIABLE(ViewVSpeed)
LUMENO_BUILTIN_VARIABLE(ViewObject)
LUMENO_BUILTIN_VARIABLE(ViewSurfaceId)
LUMENO_BUILTIN_VARIABLE(ViewCamera)
