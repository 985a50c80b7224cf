// debug_builtins.h: built-ins of the "Misc.." group for diagnostics and run-time tuning:
// show_debug_message, show_debug_overlay, debug_event and the game speed. The group's
// other rows come between them, so each set has its own registrar.
#pragma once

#include <cstdint>

// show_debug_message, show_debug_overlay, debug_event and debug_get_callstack (whose
// handler is the interpreter's).
void Debug_RegisterBuiltins();
// game_set_speed and game_get_speed.
void Debug_RegisterSpeedBuiltins();

// Writes a text as game output the way show_debug_message does: texts over 1024 bytes go
// out in 1023-byte slices, only the last with a line end.
void Debug_OutputText(const char* text);

// Bits the on-screen debug overlay reads; show_debug_overlay sets and clears bit 1.
extern uint32_t g_DebugDisplayFlags;
