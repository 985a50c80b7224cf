// rollback_system.h: the two runtime-library services the rollback netcode draws on: a
// millisecond clock that wraps at 32 bits, and the 15-bit pseudo-random generator that
// start-up seeds (the netcode never seeds it itself).
#pragma once

#include <cstdint>

// Milliseconds on the monotonic clock, wrapping; compare times only by unsigned difference.
uint32_t Rollback_TimeMillis();

// Moves the clock by `millis` (wrapping), so that tests can take it across the wrap.
void Rollback_SetTimeOffset(uint32_t millis);

// 0 to 32767 from the C library's generator, on the main thread.
int32_t Rollback_Rand();
