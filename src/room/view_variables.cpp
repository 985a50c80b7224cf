// view_variables.cpp: see view_variables.h. Float fields take the single of the number,
// int32 fields the rounded number, switches the flag.
#include "room/view_variables.h"

#include "draw/background.h"
#include "gfx/transforms.h"
#include "room/room.h"
#include "runtime/run_state.h"
#include "value/rvalue.h"
#include "vm/variable_builtin.h"

namespace {

// Getters (GV_) and setters (SV_) behind the script variables for a room's backgrounds, views and
// colour. An access picks a record of the current room through Background or View, or takes the
// room itself, and then passes it with a member pointer to Read or Write. Both accept a null
// record, so without a current room a read gives a fallback number and a write is dropped. Setters
// for fields that change what a view shows also invalidate the visible bounds. Two macros generate
// the pairs that follow the common pattern, and the rest are written out below them.
SRoomBackgroundRecord* Background(int32_t arrayIndex)
{
    CRoom* room = g_Run.currentRoom;
    return room != nullptr ? &room->m_backgrounds[Variable_ElementIndex(arrayIndex, kRoomBackgroundCount)]
                           : nullptr;
}

// Works as Background does, on the view records. The pointer is null only when there is no current
// room, which is the one case Read and Write have to handle.
SRoomViewRecord* View(int32_t arrayIndex)
{
    CRoom* room = g_Run.currentRoom;
    return room != nullptr ? &room->m_views[Variable_ElementIndex(arrayIndex, kRoomViewCount)] : nullptr;
}

// Works for any record and field type that converts to double, so a bool reads as 0 or 1. `absent`
// is what a script gets without a current room.
template <typename Record, typename T>
bool Read(const Record* record, T Record::*field, RValue* result, double absent = -1)
{
    return Variable_ReturnReal(result, record != nullptr ? double(record->*field) : absent);
}

// The type of the field picks among the three Write overloads, and with it the conversion.
// Changing a field's type in the record therefore changes how scripts' values are stored.
template <typename Record> void Write(Record* record, float Record::*field, const RValue* value)
{
    // The value is converted before the record is tested, so the conversion runs even when there
    // is nowhere to store its result. The other two overloads keep the same order.
    const float single = Variable_ToSingle(value);
    if (record != nullptr) record->*field = single;
}

// Chosen for int32 fields, such as a background's index. The number is rounded rather than cut
// off.
template <typename Record> void Write(Record* record, int32_t Record::*field, const RValue* value)
{
    const int32_t rounded = Variable_ToRounded(value);
    if (record != nullptr) record->*field = rounded;
}

// Chosen for switches, so the field holds only true or false whatever number the script wrote.
template <typename Record> void Write(Record* record, bool Record::*field, const RValue* value)
{
    const bool flag = Variable_ToFlag(value);
    if (record != nullptr) record->*field = flag;
}

// The size of the background the record names; 0 without one.
bool ReadBackgroundSize(int32_t arrayIndex, RValue* result, bool height)
{
    const SRoomBackgroundRecord* record = Background(arrayIndex);
    int32_t w = 0, h = 0;
    // The record is tested first because its index is read next. A missing room and an index
    // without a background both give 0, not the -1 that Read would return.
    if (record == nullptr || !Background_GetSize(record->index, &w, &h))
        return Variable_ReturnReal(result, 0);
    return Variable_ReturnReal(result, height ? h : w);
}

} // namespace

// Defines one getter and one setter for a field of the background record. The setter reports true
// even when there was no room to write to.
#define LUMENO_BACKGROUND_FIELD(Name, field)                                                                 \
    bool GV_##Name(CInstance*, int32_t arrayIndex, RValue* result)                                           \
    {                                                                                                        \
        return Read(Background(arrayIndex), &SRoomBackgroundRecord::field, result);                          \
    }                                                                                                        \
    bool SV_##Name(CInstance*, int32_t arrayIndex, const RValue* value)                                      \
    {                                                                                                        \
        Write(Background(arrayIndex), &SRoomBackgroundRecord::field, value);                                 \
        return true;                                                                                         \
    }

// `geometry`: the write moves what the view shows, so the visible bounds are recomputed.
#define LUMENO_VIEW_FIELD(Name, field, geometry, absent)                                                     \
    bool GV_##Name(CInstance*, int32_t arrayIndex, RValue* result)                                           \
    {                                                                                                        \
        return Read(View(arrayIndex), &SRoomViewRecord::field, result, absent);                              \
    }                                                                                                        \
    bool SV_##Name(CInstance*, int32_t arrayIndex, const RValue* value)                                      \
    {                                                                                                        \
        Write(View(arrayIndex), &SRoomViewRecord::field, value);                                             \
        if (geometry) GR_D3D_InvalidateVisibleBounds();                                                      \
        return true;                                                                                         \
    }

// Each line defines two functions, so a new variable needs only one more line. In the view list,
// the fields for position, size, port and angle pass true for `geometry`; a new field that affects
// what is visible must do so too, or the old bounds stay in use. The camera id is the only one
// that reads as 0 instead of -1 without a room.
LUMENO_BACKGROUND_FIELD(BackgroundVisible, visible)
LUMENO_BACKGROUND_FIELD(BackgroundForeground, foreground)
LUMENO_BACKGROUND_FIELD(BackgroundIndex, index)
LUMENO_BACKGROUND_FIELD(BackgroundX, x)
LUMENO_BACKGROUND_FIELD(BackgroundY, y)
LUMENO_BACKGROUND_FIELD(BackgroundHTiled, tileHorizontally)
LUMENO_BACKGROUND_FIELD(BackgroundVTiled, tileVertically)
LUMENO_BACKGROUND_FIELD(BackgroundXScale, xscale)
LUMENO_BACKGROUND_FIELD(BackgroundYScale, yscale)
LUMENO_BACKGROUND_FIELD(BackgroundHSpeed, hspeed)
LUMENO_BACKGROUND_FIELD(BackgroundVSpeed, vspeed)
LUMENO_BACKGROUND_FIELD(BackgroundBlend, blend)
LUMENO_BACKGROUND_FIELD(BackgroundAlpha, alpha)

LUMENO_VIEW_FIELD(ViewVisible, visible, false, -1)
LUMENO_VIEW_FIELD(ViewXView, viewX, true, -1)
LUMENO_VIEW_FIELD(ViewYView, viewY, true, -1)
LUMENO_VIEW_FIELD(ViewWView, viewWidth, true, -1)
LUMENO_VIEW_FIELD(ViewHView, viewHeight, true, -1)
LUMENO_VIEW_FIELD(ViewXPort, portX, true, -1)
LUMENO_VIEW_FIELD(ViewYPort, portY, true, -1)
LUMENO_VIEW_FIELD(ViewWPort, portWidth, true, -1)
LUMENO_VIEW_FIELD(ViewHPort, portHeight, true, -1)
LUMENO_VIEW_FIELD(ViewAngle, angle, true, -1)
LUMENO_VIEW_FIELD(ViewHBorder, borderHorizontal, false, -1)
LUMENO_VIEW_FIELD(ViewVBorder, borderVertical, false, -1)
LUMENO_VIEW_FIELD(ViewHSpeed, speedHorizontal, false, -1)
LUMENO_VIEW_FIELD(ViewVSpeed, speedVertical, false, -1)
LUMENO_VIEW_FIELD(ViewObject, objectIndex, false, -1)
LUMENO_VIEW_FIELD(ViewSurfaceId, surfaceId, false, -1)
LUMENO_VIEW_FIELD(ViewCamera, cameraId, false, 0)

#undef LUMENO_BACKGROUND_FIELD
#undef LUMENO_VIEW_FIELD

bool GV_BackgroundColour(CInstance*, int32_t, RValue* result)
{
    // The room itself serves as the record here, so the array index is ignored. Without a room the
    // result is -1.
    return Read(g_Run.currentRoom, &CRoom::m_colour, result);
}

bool SV_BackgroundColour(CInstance*, int32_t, const RValue* value)
{
    const int32_t colour = Variable_ToRounded(value);
    // Written by hand because the colour is stored as an unsigned number, for which Write has no
    // overload. A rounded value of -1 becomes 4294967295.
    if (g_Run.currentRoom != nullptr) g_Run.currentRoom->m_colour = uint32_t(colour);
    return true;
}

bool GV_BackgroundShowColour(CInstance*, int32_t, RValue* result)
{
    return Read(g_Run.currentRoom, &CRoom::m_showColour, result);
}

bool SV_BackgroundShowColour(CInstance*, int32_t, const RValue* value)
{
    // The field is a switch, so the bool overload of Write is used, and it also covers the case
    // without a room.
    Write(g_Run.currentRoom, &CRoom::m_showColour, value);
    return true;
}

// The size comes from the background that the record names, so it changes when a script assigns
// another index. There is no setter for it here.
bool GV_BackgroundWidth(CInstance*, int32_t arrayIndex, RValue* result)
{
    return ReadBackgroundSize(arrayIndex, result, false);
}

bool GV_BackgroundHeight(CInstance*, int32_t arrayIndex, RValue* result)
{
    return ReadBackgroundSize(arrayIndex, result, true);
}

bool GV_ViewEnabled(CInstance*, int32_t, RValue* result)
{
    return Read(g_Run.currentRoom, &CRoom::m_viewsEnabled, result);
}

bool SV_ViewEnabled(CInstance*, int32_t, const RValue* value)
{
    // Turns views on or off for the whole room; the visibility of a single view is a separate
    // field in its record.
    Write(g_Run.currentRoom, &CRoom::m_viewsEnabled, value);
    return true;
}

bool GV_ViewCurrent(CInstance*, int32_t, RValue* result)
{
    // The current view is kept in the run state and not in the room, so the room is tested
    // separately to give -1 when none is running.
    return Variable_ReturnReal(result, g_Run.currentRoom != nullptr ? g_Run.viewCurrent : -1);
}
