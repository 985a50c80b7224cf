// view_variables.h: the built-in variables of the current room's background colour, its
// eight legacy background records and its eight view records. Indexed rows take an index
// of 0 to 7; any other index, and none, selects record 0. Without a room every row reads
// -1 (background_width, background_height and view_camera 0) and writes change nothing.
// The built-in variable table registers these rows in its own order.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

#define LUMENO_VIEW_ROW(Name)                                                                                \
    bool GV_##Name(CInstance* self, int32_t arrayIndex, RValue* result);                                     \
    bool SV_##Name(CInstance* self, int32_t arrayIndex, const RValue* value);
#define LUMENO_VIEW_READ_ONLY_ROW(Name) bool GV_##Name(CInstance* self, int32_t arrayIndex, RValue* result);

// background_color and background_colour; read unsigned.
LUMENO_VIEW_ROW(BackgroundColour)
// background_showcolor and background_showcolour.
LUMENO_VIEW_ROW(BackgroundShowColour)
LUMENO_VIEW_ROW(BackgroundVisible)
LUMENO_VIEW_ROW(BackgroundForeground)
LUMENO_VIEW_ROW(BackgroundIndex)
LUMENO_VIEW_ROW(BackgroundX)
LUMENO_VIEW_ROW(BackgroundY)
// The size of the background asset the record names; 0 when it names none.
LUMENO_VIEW_READ_ONLY_ROW(BackgroundWidth)
LUMENO_VIEW_READ_ONLY_ROW(BackgroundHeight)
LUMENO_VIEW_ROW(BackgroundHTiled)
LUMENO_VIEW_ROW(BackgroundVTiled)
LUMENO_VIEW_ROW(BackgroundXScale)
LUMENO_VIEW_ROW(BackgroundYScale)
LUMENO_VIEW_ROW(BackgroundHSpeed)
LUMENO_VIEW_ROW(BackgroundVSpeed)
LUMENO_VIEW_ROW(BackgroundBlend)
LUMENO_VIEW_ROW(BackgroundAlpha)
LUMENO_VIEW_ROW(ViewEnabled)
// The view being drawn.
LUMENO_VIEW_READ_ONLY_ROW(ViewCurrent)
LUMENO_VIEW_ROW(ViewVisible)
// Writes of the view and port geometry also mark the visible world rectangle for
// recomputation, room or not.
LUMENO_VIEW_ROW(ViewXView)
LUMENO_VIEW_ROW(ViewYView)
LUMENO_VIEW_ROW(ViewWView)
LUMENO_VIEW_ROW(ViewHView)
LUMENO_VIEW_ROW(ViewXPort)
LUMENO_VIEW_ROW(ViewYPort)
LUMENO_VIEW_ROW(ViewWPort)
LUMENO_VIEW_ROW(ViewHPort)
LUMENO_VIEW_ROW(ViewAngle)
LUMENO_VIEW_ROW(ViewHBorder)
LUMENO_VIEW_ROW(ViewVBorder)
LUMENO_VIEW_ROW(ViewHSpeed)
LUMENO_VIEW_ROW(ViewVSpeed)
LUMENO_VIEW_ROW(ViewObject)
LUMENO_VIEW_ROW(ViewSurfaceId)
LUMENO_VIEW_ROW(ViewCamera)

#undef LUMENO_VIEW_ROW
#undef LUMENO_VIEW_READ_ONLY_ROW
