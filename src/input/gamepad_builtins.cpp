// gamepad_builtins.cpp: the "Gamepad.." built-in group. Pad indices are slot indices; an
// index outside the slot table never raises: numbers answer 0, texts as each row says, and
// setters do nothing. Standard control codes are translated for the pad's back-end first.
#include "input/gamepad.h"
#include "input/gamepad_mapping.h"
#include "input/input_lifecycle.h"
#include "input/xinput.h"
#include "platform/console.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <string>

namespace {

// The lookup answers null both for an index out of range and for an empty slot, so the rows cannot
// tell the two apart, and each one tests for null before it touches the pad.
CGamepad* PadArgument(RValue* args)
{
    return Gamepad_Get(KVGetInt32(args, 0));
}

void SetReal(RValue& result, double value)
{
    RValue_SetReal(&result, value);
}

// Rows that read a pad report a missing controller service first.
CGamepad* ReportedPad(RValue* args)
{
    // The report comes before argument 0 is read here; PadAndCode and the option rows read their
    // arguments first and report afterwards.
    XInput_ReportMissing();
    return PadArgument(args);
}

// A value from 0 to 1 (NaN is neither).
bool InUnitRange(float value)
{
    return value >= 0.0f && value <= 1.0f;
}

void F_GamepadIsSupported(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, XInput_IsAvailable() ? 1.0 : 0.0);
}

void F_GamepadGetDeviceCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // This is the size of the slot table, not the number of connected pads: a game still has to
    // ask gamepad_is_connected for each index below it.
    SetReal(result, Gamepad_Count());
}

void F_GamepadIsConnected(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = PadArgument(args);
    // The null test has to come first. A slot without a pad answers 0 just as a disconnected pad
    // does.
    SetReal(result, pad != nullptr && pad->IsConnected() ? 1.0 : 0.0);
}

void F_GamepadGetDescription(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = PadArgument(args);
    // Without a pad the text passed on is null, whereas the mapping and GUID rows answer a
    // sentence in that case.
    RValue_SetString(&result, pad != nullptr ? pad->GetDescription() : nullptr);
}

// A pad setting from 0 to 1: read, or set with `error` raised for a value outside.
using PadSetting = float CGamepad::*;

// The pointer to member lets the button threshold and the axis dead zone share one body. The
// connected flag plays no part, so a disconnected pad still answers with its stored setting.
void GetSetting(RValue& result, RValue* args, PadSetting setting)
{
    CGamepad* pad = PadArgument(args);
    SetReal(result, pad != nullptr ? pad->*setting : 0.0);
}

void SetSetting(RValue& result, RValue* args, PadSetting setting, const char* error)
{
    // Set before anything can return, so the row answers 0 on every path, the error path included.
    SetReal(result, 0.0);
    CGamepad* pad = PadArgument(args);
    const float value = KVGetFloat(args, 1);
    // This test stands before the range check, so for an index without a pad even a value such as
    // 5 raises no error.
    if (pad == nullptr) return;
    // Both ends, 0 and 1, are accepted. NaN fails both comparisons and raises the error like 1.5
    // does, and the pad then keeps its previous setting.
    if (!InUnitRange(value)) {
        // The message goes through "%s" so that a percent sign in it could not be taken for a
        // format directive.
        KVError("%s", error);
        return;
    }
    pad->*setting = value;
}

void F_GamepadGetButtonThreshold(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetSetting(result, args, &CGamepad::m_buttonThreshold);
}

void F_GamepadSetButtonThreshold(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetSetting(result, args, &CGamepad::m_buttonThreshold, "Button threshold is outside the accepted range");
}

void F_GamepadGetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetSetting(result, args, &CGamepad::m_axisDeadzone);
}

void F_GamepadSetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetSetting(result, args, &CGamepad::m_axisDeadzone, "Axis dead zone is outside the accepted range");
}

void F_GamepadButtonCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = PadArgument(args);
    // GetButtonCount answers 0 while the pad is disconnected, so a 0 here does not tell a
    // disconnected pad from a missing one.
    SetReal(result, pad != nullptr ? pad->GetButtonCount() : 0);
}

// The pad and its own index for the code of argument 1; null for a pad out of range.
template <int32_t (*Map)(int32_t, int32_t)> CGamepad* PadAndCode(RValue* args, int32_t* code)
{
    const int32_t slot = KVGetInt32(args, 0);
    const int32_t given = KVGetInt32(args, 1);
    XInput_ReportMissing();
    // Map takes the slot index rather than the pad, because the translation depends on the slot's
    // back-end. It runs only when the slot holds a pad; otherwise the code becomes -1, which
    // addresses nothing.
    CGamepad* pad = Gamepad_Get(slot);
    *code = pad != nullptr ? Map(slot, given) : -1;
    return pad;
}

// A pad's answer for the standard or raw code of argument 1, translated for its back-end;
// 0 for a pad out of range.
template <typename Answer, Answer (CGamepad::*Query)(int32_t) const, int32_t (*Map)(int32_t, int32_t)>
void PadQuery(RValue& result, RValue* args)
{
    // Left uninitialised because PadAndCode writes it on every path before it is read.
    int32_t code;
    CGamepad* pad = PadAndCode<Map>(args, &code);
    // The conversion to double turns a bool answer into 1 or 0 and widens a float one, so a single
    // template serves both kinds of query. Query and Map must belong together: button queries take
    // XInput_MapButton and the axis query XInput_MapAxis.
    SetReal(result, pad != nullptr ? double((pad->*Query)(code)) : 0.0);
}

void F_GamepadButtonCheck(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PadQuery<bool, &CGamepad::ButtonCheck, XInput_MapButton>(result, args);
}

void F_GamepadButtonCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PadQuery<bool, &CGamepad::ButtonCheckPressed, XInput_MapButton>(result, args);
}

void F_GamepadButtonCheckReleased(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PadQuery<bool, &CGamepad::ButtonCheckReleased, XInput_MapButton>(result, args);
}

void F_GamepadButtonValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PadQuery<float, &CGamepad::ButtonValue, XInput_MapButton>(result, args);
}

void F_GamepadAxisCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = PadArgument(args);
    SetReal(result, pad != nullptr ? pad->GetAxisCount() : 0);
}

void F_GamepadAxisValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The axis map is needed here because the same bits mean different things to the two kinds of
    // query: 0x1000 makes an axis query read a button, but makes a button query read an axis.
    PadQuery<float, &CGamepad::AxisValue, XInput_MapAxis>(result, args);
}

void F_GamepadHatValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = ReportedPad(args);
    const int32_t hat = KVGetInt32(args, 1);
    // Hats have no standard codes, so the number goes to the pad untranslated. Directions add up:
    // up and right together read 1 + 2 = 3.
    SetReal(result, pad != nullptr ? pad->HatValue(hat) : 0);
}

void F_GamepadHatCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = PadArgument(args);
    SetReal(result, pad != nullptr ? pad->GetHatCount() : 0);
}

void F_GamepadRemoveMapping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The row writes no result. Afterwards the pad holds no mapping, and gamepad_get_mapping
    // answers "no mapping" for it.
    if (CGamepad* pad = PadArgument(args)) pad->RemoveMapping();
}

void F_GamepadTestMapping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = PadArgument(args);
    const char* line = KVGetString(args, 1);
    // The mapping is bound to this pad alone and never enters the database, unlike
    // gamepad_add_hardware_mapping_from_string. A line that does not parse leaves the pad with no
    // mapping, not with its former one.
    if (pad != nullptr) pad->SetMappingFromString(line);
}

void F_GamepadGetMapping(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = PadArgument(args);
    std::string line;
    // The missing pad is ruled out first because the next test already calls into it; that call
    // both fills the line and says whether there was a mapping.
    if (pad == nullptr)
        RValue_SetString(&result, "device index out of range");
    else if (pad->GetMappingString(&line))
        RValue_SetString(&result, line.c_str());
    else
        RValue_SetString(&result, "no mapping");
}

void F_GamepadGetGuid(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = PadArgument(args);
    if (pad == nullptr)
        RValue_SetString(&result, "device index out of range");
    else
        RValue_SetString(&result, pad->GetGUID() != nullptr ? pad->GetGUID() : "none");
}

void F_GamepadSetVibration(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0.0);
    CGamepad* pad = ReportedPad(args);
    const float left = KVGetFloat(args, 1), right = KVGetFloat(args, 2);
    // Out-of-range strengths raise no error, in contrast to SetSetting: SetVibration clamps them,
    // so 1.5 acts as 1.
    if (pad != nullptr) pad->SetVibration(left, right);
}

void F_GamepadAddHardwareMappingFromString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KVGetString(args, 0);
    // The parser answers null for a line without two commas. A parsed record is moved into the
    // database, which then owns it, and only the list changes: pads keep the mapping they already
    // hold.
    if (std::unique_ptr<SGamepadMapping> mapping = GamepadMapping_Parse(text))
        GamepadMapping_Add(std::move(mapping));
    else
        g_OutputConsole->Output("Unable to parse mapping string - %s\n", text);
}

void F_GamepadAddHardwareMappingFromFile(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The answer is the number of records added, so 0 can mean a missing file as well as a file
    // without a single mapping line.
    SetReal(result, GamepadMapping_LoadFile(KVGetString(args, 0)));
}

void F_GamepadGetHardwareMappings(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    std::string text;
    // The walk goes from the newest record to the oldest and filters nothing: records of other
    // platforms and older records for the same GUID are listed too. An empty database gives an
    // empty text.
    for (const SGamepadMapping* m = GamepadMapping_First(); m != nullptr; m = m->next)
        text += GamepadMapping_ToString(*m) + "\n";
    RValue_SetString(&result, text.c_str());
}

// Pads of this system have no light to colour.
void F_GamepadSetColour(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0.0);
    // The pad is not used; the call is made for its report of a missing controller service.
    ReportedPad(args);
    KVGetInt32(args, 1);
}

// No pad of this system has options: setting one fails and reading one finds nothing.
const char* OptionKey(RValue* args)
{
    // The kind is tested first, so a key that is not a string is printed as "(null)" instead of
    // being converted.
    return RValue_Kind(args[1]) == VALUE_STRING ? KVGetString(args, 1) : "(null)";
}

void F_GamepadSetOption(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // This is the answer on every path; whether the slot holds a pad decides only if the failure
    // is logged.
    result = RValue_MakeBool(false);
    const int32_t slot = KVGetInt32(args, 0);
    XInput_ReportMissing();
    if (Gamepad_Get(slot) != nullptr)
        g_OutputConsole->Output("Failed to set option '%s' for gamepad %d.\n", OptionKey(args), slot);
}

// The row leaves its result untouched, so the log line is the only trace of the request.
void F_GamepadGetOption(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t slot = KVGetInt32(args, 0);
    XInput_ReportMissing();
    if (Gamepad_Get(slot) != nullptr)
        g_OutputConsole->Output("Could not get option '%s' for gamepad %d.\n", OptionKey(args), slot);
}

} // namespace

void Gamepad_RegisterBuiltins()
{
    // The last number is the argument count a script passes. A handler must not read past it:
    // gamepad_set_vibration reads arguments 0 to 2 and is therefore declared with 3.
    Function_Add("gamepad_is_supported", F_GamepadIsSupported, 0);
    Function_Add("gamepad_get_device_count", F_GamepadGetDeviceCount, 0);
    Function_Add("gamepad_is_connected", F_GamepadIsConnected, 1);
    Function_Add("gamepad_get_description", F_GamepadGetDescription, 1);
    Function_Add("gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1);
    Function_Add("gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2);
    Function_Add("gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1);
    Function_Add("gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2);
    Function_Add("gamepad_button_count", F_GamepadButtonCount, 1);
    Function_Add("gamepad_button_check", F_GamepadButtonCheck, 2);
    Function_Add("gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2);
    Function_Add("gamepad_button_check_released", F_GamepadButtonCheckReleased, 2);
    Function_Add("gamepad_button_value", F_GamepadButtonValue, 2);
    Function_Add("gamepad_axis_count", F_GamepadAxisCount, 1);
    Function_Add("gamepad_axis_value", F_GamepadAxisValue, 2);
    Function_Add("gamepad_hat_value", F_GamepadHatValue, 2);
    Function_Add("gamepad_hat_count", F_GamepadHatCount, 1);
    Function_Add("gamepad_remove_mapping", F_GamepadRemoveMapping, 1);
    Function_Add("gamepad_test_mapping", F_GamepadTestMapping, 2);
    Function_Add("gamepad_get_mapping", F_GamepadGetMapping, 1);
    Function_Add("gamepad_get_guid", F_GamepadGetGuid, 1);
    Function_Add("gamepad_set_vibration", F_GamepadSetVibration, 3);
    Function_Add("gamepad_add_hardware_mapping_from_string", F_GamepadAddHardwareMappingFromString, 1);
    Function_Add("gamepad_add_hardware_mapping_from_file", F_GamepadAddHardwareMappingFromFile, 1);
    Function_Add("gamepad_get_hardware_mappings", F_GamepadGetHardwareMappings, 0);
    // Both spellings share one handler, so they cannot drift apart.
    Function_Add("gamepad_set_color", F_GamepadSetColour, 2);
    Function_Add("gamepad_set_colour", F_GamepadSetColour, 2);
    Function_Add("gamepad_set_option", F_GamepadSetOption, 3);
    Function_Add("gamepad_get_option", F_GamepadGetOption, 2);
    // Registration also loads the mapping database, so file access must work by now. A pad that
    // looks up its GUID earlier finds an empty list, and a second call would add every record
    // again.
    GamepadMapping_FillDatabase();
}
