// path_variables.h: the instance block's rows of the path and timeline state (path_index
// ... timeline_loop). An instance without the state reads the defaults of no record; a
// write makes the record first. The built-in variable table registers these rows in its
// own order.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

bool GV_PathIndex(CInstance* self, int32_t arrayIndex, RValue* result);
bool GV_PathPosition(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_PathPosition(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_PathPositionPrevious(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_PathPositionPrevious(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_PathSpeed(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_PathSpeed(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_PathScale(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_PathScale(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_PathOrientation(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_PathOrientation(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_PathEndAction(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_PathEndAction(CInstance* self, int32_t arrayIndex, const RValue* value);
// Without a record: timeline_index -1, timeline_position and timeline_speed -1.
bool GV_TimelineIndex(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_TimelineIndex(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_TimelinePosition(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_TimelinePosition(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_TimelineSpeed(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_TimelineSpeed(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_TimelineRunning(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_TimelineRunning(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_TimelineLoop(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_TimelineLoop(CInstance* self, int32_t arrayIndex, const RValue* value);
