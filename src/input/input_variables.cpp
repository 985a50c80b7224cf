// input_variables.cpp: see input_variables.h.
#include "input/input_variables.h"

#include "input/input_state.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "value/utf8.h"
#include "vm/variable_builtin.h"
#include "vm/vm_services.h"

namespace {

// Connects the keyboard and mouse variables to the input state. The getters wrap a number or text
// from the current copy in a script value, and the setters convert the script's value and hand it
// on. Range checks are left to the IO_ setters: a value they refuse changes nothing, and the
// handler still returns true.
void SetReal(RValue* result, double value)
{
    *result = RValue_MakeReal(value);
}

// A string value's text; null for anything else and for a string without text.
const char* StringText(const RValue* value)
{
    // The two string setters treat null differently: keyboard_lastchar stays as it was,
    // keyboard_string becomes empty.
    if (RValue_Kind(*value) != VALUE_STRING || value->str == nullptr) return nullptr;
    return value->str->Text();
}

} // namespace

bool GV_KeyboardKey(CInstance*, int32_t, RValue* result)
{
    SetReal(result, IO_GetKey());
    return true;
}

bool SV_KeyboardKey(CInstance*, int32_t, const RValue* value)
{
    IO_SetKey(Variable_ToRounded(value));
    return true;
}

bool GV_KeyboardLastKey(CInstance*, int32_t, RValue* result)
{
    SetReal(result, IO_GetLastKey());
    return true;
}

bool SV_KeyboardLastKey(CInstance*, int32_t, const RValue* value)
{
    IO_SetLastKey(Variable_ToRounded(value));
    return true;
}

// A code below 0 came from a byte of 0x80 or more given to the setter; it reads back as
// that byte's character.
bool GV_KeyboardLastChar(CInstance*, int32_t, RValue* result)
{
    const int32_t code = IO_GetLastChar();
    char text[8];
    char* cursor = text;
    // Code -23 masks to 0xE9, so the text is the character U+00E9 and not an invalid code.
    UTF8_AddChar(cursor, code < 0 ? uint32_t(code & 0xFF) : uint32_t(code));
    *cursor = '\0';
    *result = RValue_MakeUndefined();
    RValue_SetString(result, text);
    return true;
}

bool SV_KeyboardLastChar(CInstance*, int32_t, const RValue* value)
{
    const char* text = StringText(value);
    // Only the first byte counts, so "AB" stores 65; empty text changes nothing.
    if (text != nullptr && text[0] != '\0') IO_SetLastChar(uint8_t(text[0]));
    return true;
}

bool GV_KeyboardString(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeUndefined();
    RValue_SetString(result, IO_GetKeyboardString());
    return true;
}

bool SV_KeyboardString(CInstance*, int32_t, const RValue* value)
{
    IO_SetKeyboardString(StringText(value));
    return true;
}

bool GV_MouseButton(CInstance*, int32_t, RValue* result)
{
    SetReal(result, IO_GetMouseButton(0));
    return true;
}

bool SV_MouseButton(CInstance*, int32_t, const RValue* value)
{
    // A rounded value outside 1..5 is ignored, so 0 does not clear the button.
    IO_SetMouseButton(Variable_ToRounded(value), 0);
    return true;
}

bool GV_MouseLastButton(CInstance*, int32_t, RValue* result)
{
    SetReal(result, IO_GetMouseLastButton(0));
    return true;
}

bool SV_MouseLastButton(CInstance*, int32_t, const RValue* value)
{
    IO_SetMouseLastButton(Variable_ToRounded(value), 0);
    return true;
}
