// os_clock.h: the monotonic clock and the sleeps that the engine's timing is built on.
// Times are microseconds on a clock that never goes back and ignores wall-clock changes.
#pragma once
#include <cstdint>

// Microseconds on the monotonic clock since an arbitrary fixed point.
int64_t OsClock_NowMicros();

// Microseconds on the same time line, read cheaply, for timing very many short spans: the
// processor's time-stamp counter, scaled by a rate measured once against the monotonic
// clock; the monotonic clock itself where the counter does not tick steadily. The first
// call measures the rate (about two milliseconds).
int64_t OsClock_FastMicros();

// Blocks the calling thread for at least `micros` microseconds; values <= 0 return at once.
void OsClock_SleepMicros(int64_t micros);
