// variable_builtin.cpp: rows, name index and registration of the built-in variable table,
// and the rows of script arguments, constants, events and errors.
// The rows of the other groups come from the modules that own their state (`layer` from the
// layer built-ins). Global rows whose engine state is not built yet are listed in their
// place without a getter and not registered, so the ids of what follows them shift down
// until they land.
#include "vm/variable_builtin.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "draw/font_resource_builtins.h"
#include "extension/extension_lifecycle.h"
#include "input/input_variables.h"
#include "physics/physics_variables.h"
#include "platform/console.h"
#include "platform/hash_map.h"
#include "rollback/rollback_lifecycle.h"
#include "room/instance_variables.h"
#include "room/layer_builtins.h"
#include "room/path_variables.h"
#include "room/view_variables.h"
#include "runtime/event_state.h"
#include "runtime/game_variables.h"
#include "runtime/gen8.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/builtin_variables_script.h"
#include "vm/interpreter.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/vm_error.h"

// Maps the names of engine state to small integer ids, and each id to a getter and an optional
// setter. Variable_BuiltIn_Init empties the table, appends the instance rows, stores their number
// in this counter and then appends the global rows. Code that has a name asks
// Variable_BuiltIn_Find for the id, and Variable_BuiltIn_Get turns the id into the row whose
// functions do the access. The argument rows work directly on the running call's g_VMArgs and
// g_VMArgCount, and the conversions at the end turn script values into numbers and flags. Until
// the global block is registered the counter is 0 and no id counts as an instance variable.
int32_t g_BuiltInInstanceCount = 0;

namespace {

// Zeroed at program start and again by Variable_BuiltIn_Free, so a row at or past g_RowCount has a
// null name, on which delete[] does nothing.
BuiltinVariable g_Rows[kMaxBuiltinVariables];
// Doubles as the id that the next registered row gets, so it only grows between two calls of
// Variable_BuiltIn_Free.
int32_t g_RowCount = 0;

// Name -> id over the rows' own name copies.
using NameIndexMap = CHashMap<const char*, int32_t, SHashString>;
NameIndexMap& NameIndex()
{
    // Created on first use and never deleted, so the map is still alive for code that runs during
    // static construction or destruction.
    static auto* index = new NameIndexMap(8);
    return *index;
}

// One line of the registration tables below. The name is only borrowed, since Variable_BuiltIn_Add
// copies it, and a null setter makes the variable read-only.
struct SRowSpec
{
    const char* name;
    BuiltinVariableGetter getter; // null: not served yet, not registered (global rows only)
    BuiltinVariableSetter setter;
};

// The range test is negated because NaN fails every comparison and so lands in the same branch.
// 41.0 gives 41, while 3000000000.0, infinity and NaN all give -2147483648: a huge positive number
// comes out negative instead of being clamped to the maximum.
int32_t ToInt32Saturated(double d)
{
    // Out of range and NaN give the integer indefinite, as the processor's conversion does.
    if (!(d >= double(std::numeric_limits<int32_t>::min()) &&
          d <= double(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::min();
    // The cast is defined only because the range was checked first. It drops a fraction, so the
    // callers round or truncate beforehand to choose how that happens.
    return int32_t(d);
}

// Releases what result held before overwriting it. Callers pass reals, undefined and raw pointers;
// script arguments, which can be of any kind, go through RValue_Copy or RValue_GetIndexed instead.
void SetResult(RValue* result, RValue value)
{
    RValue_Free(result);
    *result = value;
}

// ---------------------------------------------------------------------------------------------
// Instance block

bool GV_AsyncLoad(CInstance*, int32_t, RValue* result)
{
    // Read from the shared event state with self ignored, so every instance sees the same map id
    // even though the row sits in the instance block.
    SetResult(result, RValue_MakeReal(g_EventState.asyncMap));
    return true;
}

bool GV_EventData(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(g_EventState.eventDataMap));
    return true;
}

// No part of the engine publishes a purchase-data map.
bool GV_IapData(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(-1));
    return true;
}

// Ids 0 to 90, in this order.
const SRowSpec kInstanceBlock[] = {
    {"x", GV_X, SV_X},
    {"y", GV_Y, SV_Y},
    {"xprevious", GV_XPrevious, SV_XPrevious},
    {"yprevious", GV_YPrevious, SV_YPrevious},
    {"xstart", GV_XStart, SV_XStart},
    {"ystart", GV_YStart, SV_YStart},
    {"hspeed", GV_HSpeed, SV_HSpeed},
    {"vspeed", GV_VSpeed, SV_VSpeed},
    {"direction", GV_Direction, SV_Direction},
    {"speed", GV_Speed, SV_Speed},
    {"friction", GV_Friction, SV_Friction},
    {"gravity", GV_Gravity, SV_Gravity},
    {"gravity_direction", GV_GravityDirection, SV_GravityDirection},
    {"in_collision_tree", GV_InCollisionTree, nullptr},
    {"object_index", GV_ObjectIndex, nullptr},
    {"id", GV_Id, nullptr},
    {"alarm", GV_Alarm, SV_Alarm},
    {"solid", GV_Solid, SV_Solid},
    {"visible", GV_Visible, SV_Visible},
    {"managed", GV_Managed, nullptr},
    {"persistent", GV_Persistent, SV_Persistent},
    {"depth", GV_Depth, SV_Depth},
    {"bbox_left", GV_BBoxLeft, nullptr},
    {"bbox_right", GV_BBoxRight, nullptr},
    {"bbox_top", GV_BBoxTop, nullptr},
    {"bbox_bottom", GV_BBoxBottom, nullptr},
    {"sprite_index", GV_SpriteIndex, SV_SpriteIndex},
    {"image_index", GV_ImageIndex, SV_ImageIndex},
    {"image_single", GV_ImageSingle, SV_ImageSingle},
    {"image_number", GV_ImageNumber, nullptr},
    {"sprite_width", GV_SpriteWidth, nullptr},
    {"sprite_height", GV_SpriteHeight, nullptr},
    {"sprite_xoffset", GV_SpriteXOffset, nullptr},
    {"sprite_yoffset", GV_SpriteYOffset, nullptr},
    {"image_xscale", GV_ImageXScale, SV_ImageXScale},
    {"image_yscale", GV_ImageYScale, SV_ImageYScale},
    {"image_angle", GV_ImageAngle, SV_ImageAngle},
    {"image_alpha", GV_ImageAlpha, SV_ImageAlpha},
    {"image_blend", GV_ImageBlend, SV_ImageBlend},
    {"image_speed", GV_ImageSpeed, SV_ImageSpeed},
    {"mask_index", GV_MaskIndex, SV_MaskIndex},
    {"path_index", GV_PathIndex, nullptr},
    {"path_position", GV_PathPosition, SV_PathPosition},
    {"path_positionprevious", GV_PathPositionPrevious, SV_PathPositionPrevious},
    {"path_speed", GV_PathSpeed, SV_PathSpeed},
    {"path_scale", GV_PathScale, SV_PathScale},
    {"path_orientation", GV_PathOrientation, SV_PathOrientation},
    {"path_endaction", GV_PathEndAction, SV_PathEndAction},
    {"timeline_index", GV_TimelineIndex, SV_TimelineIndex},
    {"timeline_position", GV_TimelinePosition, SV_TimelinePosition},
    {"timeline_speed", GV_TimelineSpeed, SV_TimelineSpeed},
    {"timeline_running", GV_TimelineRunning, SV_TimelineRunning},
    {"timeline_loop", GV_TimelineLoop, SV_TimelineLoop},
    {"async_load", GV_AsyncLoad, nullptr},
    {"event_data", GV_EventData, nullptr},
    {"iap_data", GV_IapData, nullptr},
    {"phy_rotation", GV_PhyRotation, SV_PhyRotation},
    {"phy_position_x", GV_PhyPositionX, SV_PhyPositionX},
    {"phy_position_y", GV_PhyPositionY, SV_PhyPositionY},
    {"phy_angular_velocity", GV_PhyAngularVelocity, SV_PhyAngularVelocity},
    {"phy_linear_velocity_x", GV_PhyLinearVelocityX, SV_PhyLinearVelocityX},
    {"phy_linear_velocity_y", GV_PhyLinearVelocityY, SV_PhyLinearVelocityY},
    {"phy_speed_x", GV_PhySpeedX, SV_PhySpeedX},
    {"phy_speed_y", GV_PhySpeedY, SV_PhySpeedY},
    {"phy_angular_damping", GV_PhyAngularDamping, SV_PhyAngularDamping},
    {"phy_linear_damping", GV_PhyLinearDamping, SV_PhyLinearDamping},
    {"phy_bullet", GV_PhyBullet, SV_PhyBullet},
    {"phy_fixed_rotation", GV_PhyFixedRotation, SV_PhyFixedRotation},
    {"phy_active", GV_PhyActive, SV_PhyActive},
    {"phy_mass", GV_PhyMass, nullptr},
    {"phy_inertia", GV_PhyInertia, nullptr},
    {"phy_com_x", GV_PhyComX, nullptr},
    {"phy_com_y", GV_PhyComY, nullptr},
    {"phy_speed", GV_PhySpeed, nullptr},
    {"phy_dynamic", GV_PhyDynamic, nullptr},
    {"phy_kinematic", GV_PhyKinematic, nullptr},
    {"phy_sleeping", GV_PhySleeping, nullptr},
    {"phy_position_xprevious", GV_PhyPositionXPrevious, nullptr},
    {"phy_position_yprevious", GV_PhyPositionYPrevious, nullptr},
    {"phy_collision_points", GV_PhyCollisionPoints, nullptr},
    {"phy_collision_x", GV_PhyCollisionX, nullptr},
    {"phy_collision_y", GV_PhyCollisionY, nullptr},
    {"phy_col_normal_x", GV_PhyColNormalX, nullptr},
    {"phy_col_normal_y", GV_PhyColNormalY, nullptr},
    {"display_aa", GV_DisplayAa, nullptr},
    {"delta_time", GV_DeltaTime, nullptr},
    {"webgl_enabled", GV_WebglEnabled, nullptr},
    {"layer", GV_InstanceLayer, SV_InstanceLayer},
    {"in_sequence", GV_InSequence, nullptr},
    {"sequence_instance", GV_SequenceInstance, nullptr},
    {"drawn_by_sequence", GV_DrawnBySequence, SV_DrawnBySequence},
};
// The ids are the positions in the array, so inserting or removing a row renumbers all rows after
// it and the whole global block. The assertion makes a change in the number of rows fail at
// compile time.
static_assert(std::size(kInstanceBlock) == 91);

// ---------------------------------------------------------------------------------------------
// Script arguments

bool GV_ArgumentRelative(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(g_EventState.relativeAction ? 1 : 0));
    return true;
}

// Here arrayIndex chooses the argument. An index outside the call's arguments, negative included,
// raises an error and leaves result untouched, whereas the numbered rows such as argument3 quietly
// read undefined when their argument is missing.
bool GV_Argument(CInstance*, int32_t arrayIndex, RValue* result)
{
    if (arrayIndex < 0 || arrayIndex >= g_VMArgCount) {
        KVError("illegal access of argument, argument is not provided to script");
        return false;
    }
    // The result is released and made a plain undefined first, so the copy starts from a valid
    // value.
    SetResult(result, RValue_MakeUndefined());
    RValue_Copy(result, &g_VMArgs[arrayIndex]);
    return true;
}

// Writes stay inside the running call's arguments: a call's argument area holds only argc
// values, so a write at or past the count is refused.
bool SV_Argument(CInstance*, int32_t arrayIndex, const RValue* value)
{
    // An index outside 0 to 15 selects argument 0. With three arguments, index 1 writes the second
    // and index 20 or -1 writes the first, while index 5 passes this test and is refused by the
    // next one.
    int32_t n = arrayIndex >= 0 && arrayIndex <= 15 ? arrayIndex : 0;
    // Also covers a call without arguments: n is then at least 0 and the count is 0, so nothing is
    // written.
    if (n >= g_VMArgCount) return false;
    RValue_Copy(&g_VMArgs[n], value);
    return true;
}

// The argument number is a template parameter because a getter receives only self, an array index
// and the result. That leaves arrayIndex free to index into the value held by argument N, where
// GV_Argument uses it to pick the argument itself.
template <int32_t N> bool GV_ArgumentN(CInstance*, int32_t arrayIndex, RValue* result)
{
    SetResult(result, RValue_MakeUndefined());
    // A missing argument counts as a successful read of undefined. With a count of 2, argument1
    // reads the second value and argument2 stops here.
    if (g_VMArgCount <= N) return true;
    return RValue_GetIndexed(result, &g_VMArgs[N], nullptr, arrayIndex, false, false);
}

// Writing to an argument the call did not receive fails without raising an error here, because the
// slot would lie past the running call's values.
template <int32_t N> bool SV_ArgumentN(CInstance*, int32_t arrayIndex, const RValue* value)
{
    if (N >= g_VMArgCount) return false;
    // arrayIndex goes on to the stored value, so a write can reach an element inside an argument,
    // and the outcome of that store is what the caller gets.
    return RValue_SetIndexed(&g_VMArgs[N], value, nullptr, arrayIndex);
}

// Gives the same count that bounds the argument rows, so indices from 0 to argument_count - 1 are
// the ones GV_Argument accepts.
bool GV_ArgumentCount(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(g_VMArgCount));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Constants, game file, events, errors

bool GV_DebugMode(CInstance*, int32_t, RValue* result)
{
    // Bit 0 of the header's first word disables the debugger.
    SetResult(result, RValue_MakeReal((g_GameHeader.debuggerDisabled & 1) ? 0 : 1));
    return true;
}

// Builds the value field by field so that all 64 bits are kept; passing them through a real would
// lose low bits above 2 to the power 53.
RValue Pointer(uint64_t bits)
{
    RValue v;
    v.v64 = int64_t(bits);
    v.flags = 0;
    v.kind = VALUE_PTR;
    return v;
}

bool GV_PointerInvalid(CInstance*, int32_t, RValue* result)
{
    // All 64 bits set, which keeps it distinct from pointer_null, whose bits are all zero.
    SetResult(result, Pointer(~uint64_t(0)));
    return true;
}

bool GV_PointerNull(CInstance*, int32_t, RValue* result)
{
    SetResult(result, Pointer(0));
    return true;
}

bool GV_Undefined(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeUndefined());
    return true;
}

bool GV_NaN(CInstance*, int32_t, RValue* result)
{
    RValue v = RValue_MakeReal(0);
    // The bits are written through the integer view of the payload to fix one exact pattern:
    // exponent all ones and the top fraction bit set, a quiet NaN with a clear sign bit. A NaN
    // computed at run time may carry another sign or fraction.
    v.v64 = int64_t(0x7FF8000000000000ull);
    SetResult(result, v);
    return true;
}

bool GV_Infinity(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(std::numeric_limits<double>::infinity()));
    return true;
}

// Like the other event getters below, it reads g_EventState at the moment of access, so the value
// follows the event being run and nothing is cached in the row.
bool GV_EventType(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(g_EventState.eventType));
    return true;
}

bool GV_EventNumber(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(g_EventState.eventNumber));
    return true;
}

bool GV_EventObject(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(g_EventState.eventObject));
    return true;
}

bool GV_EventAction(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(g_EventState.actionIndex));
    return true;
}

bool GV_ErrorOccurred(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(g_ErrorOccurred ? 1 : 0));
    return true;
}

bool SV_ErrorOccurred(CInstance*, int32_t, const RValue* value)
{
    // One half itself sets the flag, unlike in Variable_IsAboveHalf: 0.5 gives true, 0.4 gives
    // false, and NaN gives false because the comparison fails.
    g_ErrorOccurred = Variable_ToNumber(value) >= 0.5;
    return true;
}

// The global block in registration order. Rows of game, room, display, time, input,
// background and view state wait for their owners.
const SRowSpec kGlobalBlock[] = {
    {"argument_relative", GV_ArgumentRelative, nullptr},
    {"argument", GV_Argument, SV_Argument},
    {"argument0", GV_ArgumentN<0>, SV_ArgumentN<0>},
    {"argument1", GV_ArgumentN<1>, SV_ArgumentN<1>},
    {"argument2", GV_ArgumentN<2>, SV_ArgumentN<2>},
    {"argument3", GV_ArgumentN<3>, SV_ArgumentN<3>},
    {"argument4", GV_ArgumentN<4>, SV_ArgumentN<4>},
    {"argument5", GV_ArgumentN<5>, SV_ArgumentN<5>},
    {"argument6", GV_ArgumentN<6>, SV_ArgumentN<6>},
    {"argument7", GV_ArgumentN<7>, SV_ArgumentN<7>},
    {"argument8", GV_ArgumentN<8>, SV_ArgumentN<8>},
    {"argument9", GV_ArgumentN<9>, SV_ArgumentN<9>},
    {"argument10", GV_ArgumentN<10>, SV_ArgumentN<10>},
    {"argument11", GV_ArgumentN<11>, SV_ArgumentN<11>},
    {"argument12", GV_ArgumentN<12>, SV_ArgumentN<12>},
    {"argument13", GV_ArgumentN<13>, SV_ArgumentN<13>},
    {"argument14", GV_ArgumentN<14>, SV_ArgumentN<14>},
    {"argument15", GV_ArgumentN<15>, SV_ArgumentN<15>},
    {"argument_count", GV_ArgumentCount, nullptr},
    {"debug_mode", GV_DebugMode, nullptr},
    {"pointer_invalid", GV_PointerInvalid, nullptr},
    {"pointer_null", GV_PointerNull, nullptr},
    {"undefined", GV_Undefined, nullptr},
    {"NaN", GV_NaN, nullptr},
    {"infinity", GV_Infinity, nullptr},
    {"room", GV_Room, SV_Room},
    {"room_first", GV_RoomFirst, nullptr},
    {"room_last", GV_RoomLast, nullptr},
    {"transition_kind", GV_TransitionKind, SV_TransitionKind},
    {"transition_steps", GV_TransitionSteps, SV_TransitionSteps},
    {"score", GV_Score, SV_Score},
    {"lives", GV_Lives, SV_Lives},
    {"health", GV_Health, SV_Health},
    {"game_id", GV_GameId, nullptr},
    {"game_display_name", GV_GameDisplayName, nullptr},
    {"game_project_name", GV_GameProjectName, nullptr},
    {"game_save_id", GV_GameSaveId, nullptr},
    {"working_directory", GV_WorkingDirectory, nullptr},
    {"temp_directory", GV_TempDirectory, nullptr},
    {"program_directory", GV_ProgramDirectory, nullptr},
    {"instance_count", GV_InstanceCount, nullptr},
    {"instance_id", GV_InstanceId, nullptr},
    {"room_width", GV_RoomWidth, SV_RoomWidth},
    {"room_height", GV_RoomHeight, SV_RoomHeight},
    {"room_caption", GV_RoomCaption, SV_RoomCaption},
    {"room_speed", GV_RoomSpeed, SV_RoomSpeed},
    {"room_persistent", GV_RoomPersistent, SV_RoomPersistent},
    {"background_color", GV_BackgroundColour, SV_BackgroundColour},
    {"background_showcolor", GV_BackgroundShowColour, SV_BackgroundShowColour},
    {"background_colour", GV_BackgroundColour, SV_BackgroundColour},
    {"background_showcolour", GV_BackgroundShowColour, SV_BackgroundShowColour},
    {"background_visible", GV_BackgroundVisible, SV_BackgroundVisible},
    {"background_foreground", GV_BackgroundForeground, SV_BackgroundForeground},
    {"background_index", GV_BackgroundIndex, SV_BackgroundIndex},
    {"background_x", GV_BackgroundX, SV_BackgroundX},
    {"background_y", GV_BackgroundY, SV_BackgroundY},
    {"background_width", GV_BackgroundWidth, nullptr},
    {"background_height", GV_BackgroundHeight, nullptr},
    {"background_htiled", GV_BackgroundHTiled, SV_BackgroundHTiled},
    {"background_vtiled", GV_BackgroundVTiled, SV_BackgroundVTiled},
    {"background_xscale", GV_BackgroundXScale, SV_BackgroundXScale},
    {"background_yscale", GV_BackgroundYScale, SV_BackgroundYScale},
    {"background_hspeed", GV_BackgroundHSpeed, SV_BackgroundHSpeed},
    {"background_vspeed", GV_BackgroundVSpeed, SV_BackgroundVSpeed},
    {"background_blend", GV_BackgroundBlend, SV_BackgroundBlend},
    {"background_alpha", GV_BackgroundAlpha, SV_BackgroundAlpha},
    {"view_enabled", GV_ViewEnabled, SV_ViewEnabled},
    {"view_current", GV_ViewCurrent, nullptr},
    {"view_visible", GV_ViewVisible, SV_ViewVisible},
    {"view_xview", GV_ViewXView, SV_ViewXView},
    {"view_yview", GV_ViewYView, SV_ViewYView},
    {"view_wview", GV_ViewWView, SV_ViewWView},
    {"view_hview", GV_ViewHView, SV_ViewHView},
    {"view_xport", GV_ViewXPort, SV_ViewXPort},
    {"view_yport", GV_ViewYPort, SV_ViewYPort},
    {"view_wport", GV_ViewWPort, SV_ViewWPort},
    {"view_hport", GV_ViewHPort, SV_ViewHPort},
    {"view_angle", GV_ViewAngle, SV_ViewAngle},
    {"view_hborder", GV_ViewHBorder, SV_ViewHBorder},
    {"view_vborder", GV_ViewVBorder, SV_ViewVBorder},
    {"view_hspeed", GV_ViewHSpeed, SV_ViewHSpeed},
    {"view_vspeed", GV_ViewVSpeed, SV_ViewVSpeed},
    {"view_object", GV_ViewObject, SV_ViewObject},
    {"view_surface_id", GV_ViewSurfaceId, SV_ViewSurfaceId},
    {"view_camera", GV_ViewCamera, SV_ViewCamera},
    {"mouse_x", GV_MouseX, nullptr},
    {"mouse_y", GV_MouseY, nullptr},
    {"mouse_button", GV_MouseButton, SV_MouseButton},
    {"mouse_lastbutton", GV_MouseLastButton, SV_MouseLastButton},
    {"keyboard_key", GV_KeyboardKey, SV_KeyboardKey},
    {"keyboard_lastkey", GV_KeyboardLastKey, SV_KeyboardLastKey},
    {"keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar},
    {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
    {"cursor_sprite", GV_CursorSprite, SV_CursorSprite},
    {"show_score", GV_ShowScore, SV_ShowScore},
    {"show_lives", GV_ShowLives, SV_ShowLives},
    {"show_health", GV_ShowHealth, SV_ShowHealth},
    {"caption_score", GV_CaptionScore, SV_CaptionScore},
    {"caption_lives", GV_CaptionLives, SV_CaptionLives},
    {"caption_health", GV_CaptionHealth, SV_CaptionHealth},
    {"fps", GV_Fps, nullptr},
    {"fps_real", GV_FpsReal, nullptr},
    {"current_time", GV_CurrentTime, nullptr},
    {"current_year", GV_CurrentYear, nullptr},
    {"current_month", GV_CurrentMonth, nullptr},
    {"current_day", GV_CurrentDay, nullptr},
    {"current_weekday", GV_CurrentWeekday, nullptr},
    {"current_hour", GV_CurrentHour, nullptr},
    {"current_minute", GV_CurrentMinute, nullptr},
    {"current_second", GV_CurrentSecond, nullptr},
    {"event_type", GV_EventType, nullptr},
    {"event_number", GV_EventNumber, nullptr},
    {"event_object", GV_EventObject, nullptr},
    {"event_action", GV_EventAction, nullptr},
    {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
    {"error_last", GV_ErrorLast, SV_ErrorLast},
    {"application_surface", GV_ApplicationSurface, nullptr},
    {"font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize},
};

} // namespace

// The order is fixed: emptying restarts the ids at 0, and the instance rows must all be in before
// Variable_BuiltIn_InitGlobal reads their count. Calling it again rebuilds the table and
// invalidates name pointers obtained earlier.
void Variable_BuiltIn_Init()
{
    Variable_BuiltIn_Free();
    Variable_BuiltIn_InitInstance();
    Variable_BuiltIn_InitGlobal();
}

void Variable_BuiltIn_InitInstance()
{
    // There is no getter check as in the global block: every row here has one, and skipping a row
    // would shift the ids after it.
    for (const SRowSpec& row : kInstanceBlock)
        Variable_BuiltIn_Add(row.name, row.getter, row.setter);
}

void Variable_BuiltIn_InitGlobal()
{
    // Has to be taken after the instance rows and before the first global one. After a fresh start
    // it is 91, so drawn_by_sequence with id 90 is the last instance variable and
    // argument_relative gets id 91.
    g_BuiltInInstanceCount = g_RowCount;
    for (const SRowSpec& row : kGlobalBlock) {
        // A row without a getter uses up no id, so an id in this block need not equal 91 plus the
        // row's position.
        if (row.getter) Variable_BuiltIn_Add(row.name, row.getter, row.setter);
    }
    // These two add their rows behind the block above, so the order of the calls decides the ids
    // they get.
    OS_RegisterVariables();
    Rollback_RegisterVariables();
}

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    // Checked before anything is written, since id 500 would lie past the end of g_Rows. The
    // refused row does not reach the name index either.
    if (g_RowCount == kMaxBuiltinVariables) {
        ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinVariable& row = g_Rows[g_RowCount];
    delete[] row.name;
    size_t length = std::strlen(name);
    // The copy has room for the terminating zero. Owning it means the caller's string may go away,
    // and it gives the index a key that lives as long as the row.
    row.name = new char[length + 1];
    std::memcpy(row.name, name, length + 1);
    row.getter = getter;
    row.setter = setter;
    row.writable = setter != nullptr;
    // Uses the row's copy as key and the count before it is raised as id, so the stored id equals
    // the row's position.
    NameIndex().Insert(row.name, g_RowCount);
    ++g_RowCount;
}

// A null name is answered before the hash is asked. An id of 0 is a valid hit (x), so callers must
// test for a negative result, not for zero.
int32_t Variable_BuiltIn_Find(const char* name)
{
    if (!name) return -1;
    int32_t* id = NameIndex().Find(name);
    return id ? *id : -1;
}

// The text belongs to the row and must not be freed by the caller; it stays readable until
// Variable_BuiltIn_Free runs.
const char* Variable_BuiltIn_GetName(int32_t id)
{
    if (id < 0 || id >= g_RowCount) return "<unknown built-in variable>";
    return g_Rows[id].name;
}

// Gives null for a negative id or one past the last registered row, which includes the ids of
// named variables.
const BuiltinVariable* Variable_BuiltIn_Get(int32_t id)
{
    return id >= 0 && id < g_RowCount ? &g_Rows[id] : nullptr;
}

int32_t Variable_BuiltIn_Count()
{
    return g_RowCount;
}

void Variable_BuiltIn_Free()
{
    // The index keys are the rows' names: it goes with them (the index itself stays).
    NameIndex().Init(8);
    // Runs over the whole array and not just the registered rows, which restores the null names
    // everywhere and makes a second call harmless.
    for (BuiltinVariable& row : g_Rows) {
        delete[] row.name;
        row = {};
    }
    g_RowCount = 0;
    g_BuiltInInstanceCount = 0;
    Variable_FreeGlobalDefined();
}

// Reals take the short way without a call; other kinds are converted. The conversions below all
// start here, so they also share its error for values without a number.
double Variable_ToNumber(const RValue* value)
{
    return RValue_IsReal(*value) ? value->real : RValue_ToReal(value);
}

// In the default rounding mode 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range check,
// so the check sees a whole number, NaN or an infinity.
int32_t Variable_ToRounded(const RValue* value)
{
    return ToInt32Saturated(std::nearbyint(Variable_ToNumber(value)));
}

// 2.7 gives 2 and -2.7 gives -2, where Variable_ToRounded would give 3 and -3.
int32_t Variable_ToTruncated(const RValue* value)
{
    return ToInt32Saturated(std::trunc(Variable_ToNumber(value)));
}

// Keeps 24 significant bits, so whole numbers above 16777216 can change: 16777217 becomes
// 16777216.
float Variable_ToSingle(const RValue* value)
{
    return float(Variable_ToNumber(value));
}

// 0.5 rounds to 0 and gives false, 0.6 gives true, and negative numbers give false. A number too
// large for 32 bits, such as 3000000000, also gives false, because its conversion yields the
// negative minimum.
bool Variable_ToFlag(const RValue* value)
{
    return Variable_ToRounded(value) > 0;
}

// Differs from Variable_ToFlag on negative and out-of-range input: -1, 3000000000 and NaN all give
// true here, since their converted integers are not 0.
bool Variable_ToNonZeroFlag(const RValue* value)
{
    return Variable_ToSingleRounded(value) != 0;
}

// Compares without rounding or an integer conversion, so 3000000000 gives true; exactly 0.5 and
// NaN give false.
bool Variable_IsAboveHalf(const RValue* value)
{
    return Variable_ToNumber(value) > 0.5;
}

// Narrowing first can change the outcome near a half: 0.50000001 becomes 0.5 as a single and
// rounds to 0, while Variable_ToRounded gives 1.
int32_t Variable_ToSingleRounded(const RValue* value)
{
    return ToInt32Saturated(std::nearbyint(double(Variable_ToSingle(value))));
}

// Overwrites result without releasing it, unlike SetResult, so it relies on the caller passing a
// result that owns nothing.
bool Variable_ReturnReal(RValue* result, double value)
{
    *result = RValue_MakeReal(value);
    return true;
}
