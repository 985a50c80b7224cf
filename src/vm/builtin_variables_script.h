// builtin_variables_script.h: the built-in variable error_last, the text of the last runtime
// error that was reported, which game code may also overwrite. The built-in variable table
// lists it in its place among the global rows.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// A string value with the last reported error's text; "" before any error.
bool GV_ErrorLast(CInstance* self, int32_t arrayIndex, RValue* result);
// A string value's text becomes the last error text (shared, not copied); a value of any
// other kind is ignored.
bool SV_ErrorLast(CInstance* self, int32_t arrayIndex, const RValue* value);
