// net_lifecycle.h: Sockets, HTTP and WebSockets:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// Each body is a seam that reads and does nothing until the subsystem's own module takes
// the function over; a reader never fails a valid file.
#pragma once

#include <cstdint>

void Network_RegisterBuiltins();
void Network_Shutdown();
// Once per async pass: reaps finished HTTP worker threads and starts queued requests.
void HTTP_Tick();
