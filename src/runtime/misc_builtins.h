// misc_builtins.h: the "Misc.." registration group. Its debug, collector and game-speed
// built-ins are registered now; the rest of the group joins as its modules land.
#pragma once

void Misc_RegisterBuiltins();
