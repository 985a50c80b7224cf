// value_print.h: the text of a value as string(), show_debug_message and string arguments
// of built-ins see it: whole reals as integers, other reals with two decimals, arrays as
// "[ a,b ]" with quoted strings inside, structs through their "toString" member.
#pragma once

#include "value/rvalue.h"

// Appends the text of one value at cursor, growing the buffer (memory-manager block; may
// start null with capacity 0) as needed; cursor ends on the terminating zero.
// Raises "STRING argument is unset" for an unset value.
void RValue_PrintToBuffer(char*& buffer, char*& cursor, int& capacity, const RValue* value);
