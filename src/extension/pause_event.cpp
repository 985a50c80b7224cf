// pause_event.cpp: seam; see pause_event.h.
#include "extension/pause_event.h"

int g_PauseEventRequests = 0;

void PauseEvent_Request()
{
    g_PauseEventRequests++;
}

void PauseEvent_Update()
{
}
