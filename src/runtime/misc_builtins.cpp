// misc_builtins.cpp: see misc_builtins.h.
#include "runtime/misc_builtins.h"

#include "extension/os_services.h"
#include "runtime/debug_builtins.h"
#include "runtime/event_builtins.h"

void Misc_RegisterBuiltins()
{
    Event_RegisterEventBuiltins();
    Debug_RegisterBuiltins();
    Event_RegisterAlarmBuiltins();
    Event_RegisterExtensionBuiltins();
    OS_RegisterMiscBuiltins();
}
