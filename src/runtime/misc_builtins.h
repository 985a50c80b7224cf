// misc_builtins.h: the "Misc.." registration group: the event, external-call, debug,
// collector, game-speed, alarm and extension built-ins; the rest of the group joins as its
// modules land.
#pragma once

void Misc_RegisterBuiltins();
