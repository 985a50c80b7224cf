// input_variables.h: the built-in variables of the keyboard and the mouse (device 0):
// keyboard_key, keyboard_lastkey, keyboard_lastchar, keyboard_string, mouse_button and
// mouse_lastbutton. The built-in variable table registers these in its own order.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

bool GV_KeyboardKey(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_KeyboardKey(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_KeyboardLastKey(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_KeyboardLastKey(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_KeyboardLastChar(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_KeyboardLastChar(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_KeyboardString(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_KeyboardString(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_MouseButton(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_MouseButton(CInstance* self, int32_t arrayIndex, const RValue* value);
bool GV_MouseLastButton(CInstance* self, int32_t arrayIndex, RValue* result);
bool SV_MouseLastButton(CInstance* self, int32_t arrayIndex, const RValue* value);
