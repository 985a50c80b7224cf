// time_source_builtins.h: the time-source built-ins (the "Time.." group). Start-up calls this; its own module
// fills it in.
#pragma once

void Time_RegisterBuiltins();
