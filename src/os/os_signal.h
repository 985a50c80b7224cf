// os_signal.h: stop requests from outside the process (a terminate or an interrupt signal).
// The handler does nothing but set the flag it was given; the engine looks at the flag where
// it can stop cleanly.
#pragma once

#include <csignal>

// From now on a terminate or interrupt request sets *flag to 1.
void OsSignal_WatchStop(volatile std::sig_atomic_t* flag);

// True once a stop has been requested and the flag given to OsSignal_WatchStop is still set.
bool OsSignal_StopPending();
