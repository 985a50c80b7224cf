// event_state.cpp: seam; see event_state.h.
#include "runtime/event_state.h"

SEventState g_EventState;
