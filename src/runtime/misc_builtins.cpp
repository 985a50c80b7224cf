// misc_builtins.cpp: see misc_builtins.h. The rows keep the group's fixed order.
#include "runtime/misc_builtins.h"

#include "extension/os_services.h"
#include "runtime/date_builtins.h"
#include "runtime/debug_builtins.h"
#include "runtime/event_builtins.h"
#include "runtime/gen8.h"
#include "runtime/gif_builtins.h"
#include "runtime/variable_builtins.h"
#include "value/gc_builtins.h"

// Calls each registration function once, in a fixed sequence. The GIF and collector built-ins are
// added only when the header's majorVersion2 is set, so g_GameHeader must be filled in before this
// runs or those two groups are left out.
void Misc_RegisterBuiltins()
{
    const bool version2 = g_GameHeader.majorVersion2;
    Event_RegisterEventBuiltins();
    OS_RegisterWindowBuiltins();
    Debug_RegisterBuiltins();
    if (version2) Gif_RegisterBuiltins();
    Event_RegisterAlarmBuiltins();
    Variable_RegisterAccessBuiltins();
    if (version2) GC_RegisterBuiltins();
    OS_RegisterClipboardBuiltins();
    Date_RegisterBuiltins();
    Debug_RegisterSpeedBuiltins();
    Event_RegisterExtensionBuiltins();
}
