// async_events.h: the async pass of the game step. Finished background work (HTTP,
// dialogs, audio groups, buffer saves and loads, networking ...) waits as request contexts;
// the pass turns each into an async event (other event 60 to 75) whose ds_map the event
// code reads as async_load, delivers it to every instance whose object has that event, and
// destroys the map.
// Invariant: the pass holds "HttpMutex", then "DsMutex", for its whole walk and releases
// both on every way out; async_load is -1 outside the delivery of an event.
#pragma once

#include <cstdint>

// The async pass.
void Run_HandleAsyncEvents();
// Delivers async event `kind` to every live instance, made before the delivery began,
// whose object has it; kinds outside 60 to 75, and 65, raise nothing.
void Event_PerformAsync(int32_t kind);
