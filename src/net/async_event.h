// async_event.h: finished request contexts that carry a ready ds_map (and optionally a
// buffer) to the async pass. Producers on any thread post through these; the pass raises
// the event with the map as async_load, and the context's cleanup frees map and buffer.
#pragma once

#include "net/request_context.h"

#include <cstdint>

// Queues (at the tail) a complete context that raises async event `eventNumber` with the
// map `mapIndex`; the map is destroyed after the event has run.
HTTP_REQ_CONTEXT* Async_CreateEventWithMap(int32_t mapIndex, int32_t eventNumber);
// The same, also deleting buffer `bufferIndex` after the event has run.
HTTP_REQ_CONTEXT* Async_CreateEventWithMapAndBuffer(int32_t mapIndex, int32_t bufferIndex,
                                                    int32_t eventNumber);
// Queues (at the head) a complete context whose process callback builds the event itself.
HTTP_REQ_CONTEXT* Async_CreateContext(HTTP_REQ_CONTEXT::ProcessFn process, void* userData);
