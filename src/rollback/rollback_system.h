// rollback_system.h: the two runtime-library services the rollback netcode draws on: a
// millisecond clock that wraps at 32 bits, and the 15-bit pseudo-random generator that
// start-up seeds (the netcode never seeds it itself).
#pragma once

#include <cstdint>

// Milliseconds on the monotonic clock, wrapping; compare times only by unsigned difference.
uint32_t Rollback_TimeMillis();

// Moves the clock by `millis` (wrapping), so that tests can take it across the wrap.
void Rollback_SetTimeOffset(uint32_t millis);

// Whether time `a` comes before time `b` on the wrapping clock.
inline bool Rollback_TimeBefore(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) < 0;
}

// More than `span` ms have passed from `since` to `now` (a `since` after `now` has not).
inline bool Rollback_TimePassed(uint32_t now, uint32_t since, uint32_t span)
{
    return static_cast<int32_t>(now - since) > static_cast<int32_t>(span);
}

// A simulated network delay for a latency of `latency` ms (above 0): drawn anew each time,
// from two thirds to four thirds of it.
uint32_t Rollback_SimulatedDelay(int32_t latency);

// 0 to 32767 from the C library's generator, on the main thread.
int32_t Rollback_Rand();
