// pause_event.h: the pause event that platform services raise when the game loses the
// foreground. Seam: the platform-services module takes this over; until then a request
// is only counted.
#pragma once

void PauseEvent_Request();
// Once a frame after the input update: the bookkeeping of requested pause events.
void PauseEvent_Update();
extern int g_PauseEventRequests;
