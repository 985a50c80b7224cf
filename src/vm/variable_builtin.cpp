// variable_builtin.cpp: rows, name index and registration of the built-in variable table,
// and the rows of script arguments, constants, events and errors.
// The instance block is served by the instance record (room/instance_variables.h) except the three
// event-map rows, which ignore the instance, and `layer`, which the layer built-ins serve.
// Global rows whose engine state is not built yet are listed in their place without a
// getter and not registered, so the ids of what follows them shift down until they land.
#include "vm/variable_builtin.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "draw/font_resource_builtins.h"
#include "extension/extension_lifecycle.h"
#include "input/input_variables.h"
#include "platform/console.h"
#include "platform/hash_map.h"
#include "rollback/rollback_lifecycle.h"
#include "room/instance_variables.h"
#include "room/layer_builtins.h"
#include "runtime/event_state.h"
#include "runtime/gen8.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/builtin_variables_script.h"
#include "vm/interpreter.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/vm_error.h"

namespace {

BuiltinVariable g_Rows[kMaxBuiltinVariables];
int32_t g_RowCount = 0;
int32_t g_InstanceCount = 0;

// Name -> id over the rows' own name copies.
using NameIndexMap = CHashMap<const char*, int32_t, SHashString>;
NameIndexMap& NameIndex()
{
    static auto* index = new NameIndexMap(8);
    return *index;
}

struct SRowSpec
{
    const char* name;
    BuiltinVariableGetter getter; // null: not served yet, not registered
    BuiltinVariableSetter setter;
};

int32_t ToInt32Saturated(double d)
{
    // Out of range and NaN give the integer indefinite, as the processor's conversion does.
    if (!(d >= double(std::numeric_limits<int32_t>::min()) &&
          d <= double(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::min();
    return int32_t(d);
}

void SetResult(RValue* result, RValue value)
{
    RValue_Free(result);
    *result = value;
}

// ---------------------------------------------------------------------------------------------
// Instance block: served by the instance record, by id.

template <int32_t Id> bool GV_InstanceField(CInstance* self, int32_t arrayIndex, RValue* result)
{
    return InstanceVariable_Get(self, Id, arrayIndex, result);
}

template <int32_t Id> bool SV_InstanceField(CInstance* self, int32_t arrayIndex, const RValue* value)
{
    return InstanceVariable_Set(self, Id, arrayIndex, value);
}

bool GV_AsyncLoad(CInstance*, int32_t, RValue* result)
{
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

struct SInstanceRow
{
    const char* name;
    bool writable;
};

constexpr SInstanceRow kInstanceBlock[] = {
    {"x", true},
    {"y", true},
    {"xprevious", true},
    {"yprevious", true},
    {"xstart", true},
    {"ystart", true},
    {"hspeed", true},
    {"vspeed", true},
    {"direction", true},
    {"speed", true},
    {"friction", true},
    {"gravity", true},
    {"gravity_direction", true},
    {"in_collision_tree", false},
    {"object_index", false},
    {"id", false},
    {"alarm", true},
    {"solid", true},
    {"visible", true},
    {"managed", false},
    {"persistent", true},
    {"depth", true},
    {"bbox_left", false},
    {"bbox_right", false},
    {"bbox_top", false},
    {"bbox_bottom", false},
    {"sprite_index", true},
    {"image_index", true},
    {"image_single", true},
    {"image_number", false},
    {"sprite_width", false},
    {"sprite_height", false},
    {"sprite_xoffset", false},
    {"sprite_yoffset", false},
    {"image_xscale", true},
    {"image_yscale", true},
    {"image_angle", true},
    {"image_alpha", true},
    {"image_blend", true},
    {"image_speed", true},
    {"mask_index", true},
    {"path_index", false},
    {"path_position", true},
    {"path_positionprevious", true},
    {"path_speed", true},
    {"path_scale", true},
    {"path_orientation", true},
    {"path_endaction", true},
    {"timeline_index", true},
    {"timeline_position", true},
    {"timeline_speed", true},
    {"timeline_running", true},
    {"timeline_loop", true},
    {"async_load", false},
    {"event_data", false},
    {"iap_data", false},
    {"phy_rotation", true},
    {"phy_position_x", true},
    {"phy_position_y", true},
    {"phy_angular_velocity", true},
    {"phy_linear_velocity_x", true},
    {"phy_linear_velocity_y", true},
    {"phy_speed_x", true},
    {"phy_speed_y", true},
    {"phy_angular_damping", true},
    {"phy_linear_damping", true},
    {"phy_bullet", true},
    {"phy_fixed_rotation", true},
    {"phy_active", true},
    {"phy_mass", false},
    {"phy_inertia", false},
    {"phy_com_x", false},
    {"phy_com_y", false},
    {"phy_speed", false},
    {"phy_dynamic", false},
    {"phy_kinematic", false},
    {"phy_sleeping", false},
    {"phy_position_xprevious", false},
    {"phy_position_yprevious", false},
    {"phy_collision_points", false},
    {"phy_collision_x", false},
    {"phy_collision_y", false},
    {"phy_col_normal_x", false},
    {"phy_col_normal_y", false},
    {"display_aa", false},
    {"delta_time", false},
    {"webgl_enabled", false},
    {"layer", true},
    {"in_sequence", false},
    {"sequence_instance", false},
    {"drawn_by_sequence", true},
};
constexpr size_t kInstanceBlockSize = std::size(kInstanceBlock);
static_assert(kInstanceBlockSize == 91);

template <size_t... I>
constexpr std::array<BuiltinVariableGetter, sizeof...(I)> InstanceGetters(std::index_sequence<I...>)
{
    return {&GV_InstanceField<int32_t(I)>...};
}
template <size_t... I>
constexpr std::array<BuiltinVariableSetter, sizeof...(I)> InstanceSetters(std::index_sequence<I...>)
{
    return {&SV_InstanceField<int32_t(I)>...};
}

// ---------------------------------------------------------------------------------------------
// Script arguments

bool GV_ArgumentRelative(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(g_EventState.relativeAction ? 1 : 0));
    return true;
}

bool GV_Argument(CInstance*, int32_t arrayIndex, RValue* result)
{
    if (arrayIndex < 0 || arrayIndex >= g_VMArgCount) {
        KVError("illegal access of argument, argument is not provided to script");
        return false;
    }
    SetResult(result, RValue_MakeUndefined());
    RValue_Copy(result, &g_VMArgs[arrayIndex]);
    return true;
}

// Writes stay inside the running call's arguments: a call's argument area holds only argc
// values, so a write at or past the count is refused.
bool SV_Argument(CInstance*, int32_t arrayIndex, const RValue* value)
{
    int32_t n = arrayIndex >= 0 && arrayIndex <= 15 ? arrayIndex : 0;
    if (n >= g_VMArgCount) return false;
    RValue_Copy(&g_VMArgs[n], value);
    return true;
}

template <int32_t N> bool GV_ArgumentN(CInstance*, int32_t arrayIndex, RValue* result)
{
    SetResult(result, RValue_MakeUndefined());
    if (g_VMArgCount <= N) return true;
    return RValue_GetIndexed(result, &g_VMArgs[N], nullptr, arrayIndex, false, false);
}

template <int32_t N> bool SV_ArgumentN(CInstance*, int32_t arrayIndex, const RValue* value)
{
    if (N >= g_VMArgCount) return false;
    return RValue_SetIndexed(&g_VMArgs[N], value, nullptr, arrayIndex);
}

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
    v.v64 = int64_t(0x7FF8000000000000ull);
    SetResult(result, v);
    return true;
}

bool GV_Infinity(CInstance*, int32_t, RValue* result)
{
    SetResult(result, RValue_MakeReal(std::numeric_limits<double>::infinity()));
    return true;
}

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
    {"room", nullptr, nullptr},
    {"room_first", nullptr, nullptr},
    {"room_last", nullptr, nullptr},
    {"transition_kind", nullptr, nullptr},
    {"transition_steps", nullptr, nullptr},
    {"score", nullptr, nullptr},
    {"lives", nullptr, nullptr},
    {"health", nullptr, nullptr},
    {"game_id", nullptr, nullptr},
    {"game_display_name", nullptr, nullptr},
    {"game_project_name", nullptr, nullptr},
    {"game_save_id", nullptr, nullptr},
    {"working_directory", nullptr, nullptr},
    {"temp_directory", nullptr, nullptr},
    {"program_directory", nullptr, nullptr},
    {"instance_count", nullptr, nullptr},
    {"instance_id", nullptr, nullptr},
    {"room_width", nullptr, nullptr},
    {"room_height", nullptr, nullptr},
    {"room_caption", nullptr, nullptr},
    {"room_speed", nullptr, nullptr},
    {"room_persistent", nullptr, nullptr},
    {"background_color", nullptr, nullptr},
    {"background_showcolor", nullptr, nullptr},
    {"background_colour", nullptr, nullptr},
    {"background_showcolour", nullptr, nullptr},
    {"background_visible", nullptr, nullptr},
    {"background_foreground", nullptr, nullptr},
    {"background_index", nullptr, nullptr},
    {"background_x", nullptr, nullptr},
    {"background_y", nullptr, nullptr},
    {"background_width", nullptr, nullptr},
    {"background_height", nullptr, nullptr},
    {"background_htiled", nullptr, nullptr},
    {"background_vtiled", nullptr, nullptr},
    {"background_xscale", nullptr, nullptr},
    {"background_yscale", nullptr, nullptr},
    {"background_hspeed", nullptr, nullptr},
    {"background_vspeed", nullptr, nullptr},
    {"background_blend", nullptr, nullptr},
    {"background_alpha", nullptr, nullptr},
    {"view_enabled", nullptr, nullptr},
    {"view_current", nullptr, nullptr},
    {"view_visible", nullptr, nullptr},
    {"view_xview", nullptr, nullptr},
    {"view_yview", nullptr, nullptr},
    {"view_wview", nullptr, nullptr},
    {"view_hview", nullptr, nullptr},
    {"view_xport", nullptr, nullptr},
    {"view_yport", nullptr, nullptr},
    {"view_wport", nullptr, nullptr},
    {"view_hport", nullptr, nullptr},
    {"view_angle", nullptr, nullptr},
    {"view_hborder", nullptr, nullptr},
    {"view_vborder", nullptr, nullptr},
    {"view_hspeed", nullptr, nullptr},
    {"view_vspeed", nullptr, nullptr},
    {"view_object", nullptr, nullptr},
    {"view_surface_id", nullptr, nullptr},
    {"view_camera", nullptr, nullptr},
    {"mouse_x", nullptr, nullptr},
    {"mouse_y", nullptr, nullptr},
    {"mouse_button", GV_MouseButton, SV_MouseButton},
    {"mouse_lastbutton", GV_MouseLastButton, SV_MouseLastButton},
    {"keyboard_key", GV_KeyboardKey, SV_KeyboardKey},
    {"keyboard_lastkey", GV_KeyboardLastKey, SV_KeyboardLastKey},
    {"keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar},
    {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
    {"cursor_sprite", nullptr, nullptr},
    {"show_score", nullptr, nullptr},
    {"show_lives", nullptr, nullptr},
    {"show_health", nullptr, nullptr},
    {"caption_score", nullptr, nullptr},
    {"caption_lives", nullptr, nullptr},
    {"caption_health", nullptr, nullptr},
    {"fps", nullptr, nullptr},
    {"fps_real", nullptr, nullptr},
    {"current_time", nullptr, nullptr},
    {"current_year", nullptr, nullptr},
    {"current_month", nullptr, nullptr},
    {"current_day", nullptr, nullptr},
    {"current_weekday", nullptr, nullptr},
    {"current_hour", nullptr, nullptr},
    {"current_minute", nullptr, nullptr},
    {"current_second", nullptr, nullptr},
    {"event_type", GV_EventType, nullptr},
    {"event_number", GV_EventNumber, nullptr},
    {"event_object", GV_EventObject, nullptr},
    {"event_action", GV_EventAction, nullptr},
    {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
    {"error_last", GV_ErrorLast, SV_ErrorLast},
    {"application_surface", nullptr, nullptr},
    {"font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize},
};

} // namespace

void Variable_BuiltIn_Init()
{
    Variable_BuiltIn_Free();
    Variable_BuiltIn_InitInstance();
    Variable_BuiltIn_InitGlobal();
}

void Variable_BuiltIn_InitInstance()
{
    constexpr auto getters = InstanceGetters(std::make_index_sequence<kInstanceBlockSize>());
    constexpr auto setters = InstanceSetters(std::make_index_sequence<kInstanceBlockSize>());
    for (size_t i = 0; i < kInstanceBlockSize; ++i) {
        const SInstanceRow& row = kInstanceBlock[i];
        BuiltinVariableGetter getter = getters[i];
        if (std::strcmp(row.name, "async_load") == 0)
            getter = GV_AsyncLoad;
        else if (std::strcmp(row.name, "event_data") == 0)
            getter = GV_EventData;
        else if (std::strcmp(row.name, "iap_data") == 0)
            getter = GV_IapData;
        BuiltinVariableSetter setter = row.writable ? setters[i] : nullptr;
        if (std::strcmp(row.name, "layer") == 0) {
            getter = GV_InstanceLayer;
            setter = SV_InstanceLayer;
        }
        Variable_BuiltIn_Add(row.name, getter, setter);
    }
}

void Variable_BuiltIn_InitGlobal()
{
    g_InstanceCount = g_RowCount;
    for (const SRowSpec& row : kGlobalBlock) {
        if (row.getter) Variable_BuiltIn_Add(row.name, row.getter, row.setter);
    }
    OS_RegisterVariables();
    Rollback_RegisterVariables();
}

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    if (g_RowCount == kMaxBuiltinVariables) {
        ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinVariable& row = g_Rows[g_RowCount];
    delete[] row.name;
    size_t length = std::strlen(name);
    row.name = new char[length + 1];
    std::memcpy(row.name, name, length + 1);
    row.getter = getter;
    row.setter = setter;
    row.writable = setter != nullptr;
    NameIndex().Insert(row.name, g_RowCount);
    ++g_RowCount;
}

int32_t Variable_BuiltIn_Find(const char* name)
{
    if (!name) return -1;
    int32_t* id = NameIndex().Find(name);
    return id ? *id : -1;
}

const char* Variable_BuiltIn_GetName(int32_t id)
{
    if (id < 0 || id >= g_RowCount) return "<unknown built-in variable>";
    return g_Rows[id].name;
}

const BuiltinVariable* Variable_BuiltIn_Get(int32_t id)
{
    return id >= 0 && id < g_RowCount ? &g_Rows[id] : nullptr;
}

int32_t Variable_BuiltIn_Count()
{
    return g_RowCount;
}

int32_t Variable_BuiltIn_InstanceCount()
{
    return g_InstanceCount;
}

bool Variable_BuiltIn_IsInstanceId(int32_t id)
{
    return id >= 0 && id < kBuiltinIdLimit && id < g_InstanceCount;
}

void Variable_BuiltIn_Free()
{
    // The index keys are the rows' names: it goes with them (the index itself stays).
    NameIndex().Init(8);
    for (BuiltinVariable& row : g_Rows) {
        delete[] row.name;
        row = {};
    }
    g_RowCount = 0;
    g_InstanceCount = 0;
    Variable_FreeGlobalDefined();
}

double Variable_ToNumber(const RValue* value)
{
    return RValue_IsReal(*value) ? value->real : RValue_ToReal(value);
}

int32_t Variable_ToRounded(const RValue* value)
{
    return ToInt32Saturated(std::nearbyint(Variable_ToNumber(value)));
}

int32_t Variable_ToTruncated(const RValue* value)
{
    return ToInt32Saturated(std::trunc(Variable_ToNumber(value)));
}

float Variable_ToSingle(const RValue* value)
{
    return float(Variable_ToNumber(value));
}

bool Variable_ToFlag(const RValue* value)
{
    return Variable_ToRounded(value) > 0;
}

bool Variable_ToNonZeroFlag(const RValue* value)
{
    return ToInt32Saturated(std::nearbyint(double(Variable_ToSingle(value)))) != 0;
}

bool Variable_IsAboveHalf(const RValue* value)
{
    return Variable_ToNumber(value) > 0.5;
}
