// path_variables.cpp: see path_variables.h.
#include "room/path_variables.h"

#include "room/instance.h"
#include "room/instance_variables.h"
#include "value/rvalue.h"
#include "vm/variable_builtin.h"

namespace {

// A field of the record, or `absent` when the instance has none.
template <typename T>
bool ReturnField(RValue* result, const CInstance* self, T SPathTimelineState::*field, double absent)
{
    // The member pointer picks the field, so one body serves integer and floating-point fields;
    // both arms of the conditional are double. A null m_pPath yields `absent`, and a read leaves
    // the instance without a record.
    return Variable_ReturnReal(result, self->m_pPath ? double(self->m_pPath->*field) : absent);
}

} // namespace

// Read-only row: there is no setter for the path index here. An instance without a record reads
// -1.
bool GV_PathIndex(CInstance* self, int32_t, RValue* result)
{
    return ReturnField(result, self, &SPathTimelineState::m_pathIndex, -1);
}

bool GV_PathPosition(CInstance* self, int32_t, RValue* result)
{
    return ReturnField(result, self, &SPathTimelineState::m_pathPosition, 0);
}

bool SV_PathPosition(CInstance* self, int32_t, const RValue* value)
{
    // Goes through the instance's method and never through m_pPath, which may be null at this
    // point. The other record setters below do the same.
    self->SetPathPosition(Variable_ToSingle(value));
    return true;
}

bool GV_PathPositionPrevious(CInstance* self, int32_t, RValue* result)
{
    return ReturnField(result, self, &SPathTimelineState::m_pathPositionPrevious, 0);
}

bool SV_PathPositionPrevious(CInstance* self, int32_t, const RValue* value)
{
    self->SetPathPositionPrevious(Variable_ToSingle(value));
    return true;
}

bool GV_PathSpeed(CInstance* self, int32_t, RValue* result)
{
    return ReturnField(result, self, &SPathTimelineState::m_pathSpeed, 0);
}

bool SV_PathSpeed(CInstance* self, int32_t, const RValue* value)
{
    self->SetPathSpeed(Variable_ToSingle(value));
    return true;
}

bool GV_PathScale(CInstance* self, int32_t, RValue* result)
{
    return ReturnField(result, self, &SPathTimelineState::m_pathScale, 0);
}

bool SV_PathScale(CInstance* self, int32_t, const RValue* value)
{
    self->SetPathScale(Variable_ToSingle(value));
    return true;
}

bool GV_PathOrientation(CInstance* self, int32_t, RValue* result)
{
    return ReturnField(result, self, &SPathTimelineState::m_pathOrientation, 0);
}

bool SV_PathOrientation(CInstance* self, int32_t, const RValue* value)
{
    self->SetPathOrientation(Variable_ToSingle(value));
    return true;
}

bool GV_PathEndAction(CInstance* self, int32_t, RValue* result)
{
    return ReturnField(result, self, &SPathTimelineState::m_pathEndAction, 0);
}

bool SV_PathEndAction(CInstance* self, int32_t, const RValue* value)
{
    // Uses the rounding reader, where the position, speed, scale and orientation setters take
    // Variable_ToSingle.
    self->SetPathEndAction(Variable_ToSingleRounded(value));
    return true;
}

bool GV_TimelineIndex(CInstance* self, int32_t, RValue* result)
{
    return ReturnField(result, self, &SPathTimelineState::m_timelineIndex, -1);
}

bool SV_TimelineIndex(CInstance* self, int32_t, const RValue* value)
{
    self->SetTimelineIndex(Variable_ToSingleRounded(value));
    return true;
}

// The fallback differs from the path rows: one and the same missing record reads as 0 through
// GV_PathPosition but as -1 here.
bool GV_TimelinePosition(CInstance* self, int32_t, RValue* result)
{
    return ReturnField(result, self, &SPathTimelineState::m_timelinePosition, -1);
}

bool SV_TimelinePosition(CInstance* self, int32_t, const RValue* value)
{
    self->SetTimelinePosition(Variable_ToSingle(value));
    return true;
}

bool GV_TimelineSpeed(CInstance* self, int32_t, RValue* result)
{
    return ReturnField(result, self, &SPathTimelineState::m_timelineSpeed, -1);
}

bool SV_TimelineSpeed(CInstance* self, int32_t, const RValue* value)
{
    self->SetTimelineSpeed(Variable_ToSingle(value));
    return true;
}

// Running and loop are bits of the instance's own flags, not fields of the record, so they can be
// read and written while m_pPath is null.
bool GV_TimelineRunning(CInstance* self, int32_t, RValue* result)
{
    return InstanceVariable_ReturnFlag(result, self, INSTF_TIMELINE_RUNNING);
}

bool SV_TimelineRunning(CInstance* self, int32_t, const RValue* value)
{
    // Changes just this one flag; the timeline index, position and speed keep their values when a
    // script stops or restarts the timeline.
    InstanceVariable_SetFlag(self, INSTF_TIMELINE_RUNNING, Variable_ToFlag(value));
    return true;
}

bool GV_TimelineLoop(CInstance* self, int32_t, RValue* result)
{
    return InstanceVariable_ReturnFlag(result, self, INSTF_TIMELINE_LOOP);
}

bool SV_TimelineLoop(CInstance* self, int32_t, const RValue* value)
{
    // Variable_ToFlag reduces the script value to a flag first, so the stored state keeps no trace
    // of the number that was assigned.
    InstanceVariable_SetFlag(self, INSTF_TIMELINE_LOOP, Variable_ToFlag(value));
    return true;
}
