// debug_builtins.h: built-ins of the "Misc.." group for diagnostics and run-time tuning:
// show_debug_message, show_debug_overlay, debug_event and the game speed. Their registrar
// also adds the rows whose handlers live elsewhere: debug_get_callstack (interpreter) and,
// for headers of major version 2 or later, the collector's gc_* rows.
#pragma once

#include <cstdint>

void Debug_RegisterBuiltins();

// Writes a text as game output the way show_debug_message does: texts over 1024 bytes go
// out in 1023-byte slices, only the last with a line end.
void Debug_OutputText(const char* text);

// Bits the on-screen debug overlay reads; show_debug_overlay sets and clears bit 1.
extern uint32_t g_DebugDisplayFlags;
