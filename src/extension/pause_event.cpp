// pause_event.cpp: see pause_event.h. Several requests between two updates count as one.
#include "extension/pause_event.h"

#include "platform/console.h"

namespace {

// Set by PauseEvent_Request and consumed by the next update. Being a flag and not a counter, it
// makes repeated requests merge.
bool g_PauseRequested = false;
// The state games see. Only PauseEvent_Update changes it, so it stays constant between two
// updates.
bool g_PauseRegistered = false;

} // namespace

void PauseEvent_Request()
{
    g_PauseRequested = true;
}

void PauseEvent_Update()
{
    // A new request is looked at before the ending of an old pause. A request in each of two
    // successive frames therefore keeps the pause registered without a gap, while a single request
    // is registered by one update and ended by the next.
    if (g_PauseRequested) {
        g_DebugConsole->Output("Pause event has been registered for this frame\n");
        g_PauseRegistered = true;
        // Consumed here, or the pause would be registered again on each update and never end.
        g_PauseRequested = false;
    } else if (g_PauseRegistered) {
        g_DebugConsole->Output("Pause event has been unregistered\n");
        g_PauseRegistered = false;
    }
}

bool PauseEvent_IsRegistered()
{
    return g_PauseRegistered;
}
