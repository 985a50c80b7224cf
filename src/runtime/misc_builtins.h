// misc_builtins.h: the "Misc.." registration group: the event, external-call, window,
// debug, GIF, alarm, variable-access, collector, clipboard, date, game-speed and extension
// built-ins.
#pragma once

void Misc_RegisterBuiltins();
