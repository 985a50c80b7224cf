// os_clock.cpp: CLOCK_MONOTONIC for reading, clock_nanosleep against it for sleeping, and
// the time-stamp counter for the cheap clock.
#include "os/os_clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(__x86_64__)
#include <x86intrin.h>
#define LUMENO_HAS_TSC 1
#endif

namespace {

// Counter ticks to microseconds: micros = base + ((ticks - baseTicks) * scale) >> 32.
struct SFastClock
{
    bool useCounter = false;
    uint64_t baseTicks = 0;
    int64_t baseMicros = 0;
    uint64_t scale = 0;
};

#ifdef LUMENO_HAS_TSC
// The counter is usable only when it runs at one rate whatever the power state, as the
// kernel reports it.
bool CounterIsSteady()
{
    FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (file == nullptr) return false;
    char line[16384];
    bool constant = false, nonstop = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "flags", 5) != 0) continue;
        constant = std::strstr(line, " constant_tsc") != nullptr;
        nonstop = std::strstr(line, " nonstop_tsc") != nullptr;
        break;
    }
    std::fclose(file);
    return constant && nonstop;
}

int64_t NowNanos()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
#endif

SFastClock CalibrateFastClock()
{
    SFastClock clock;
#ifdef LUMENO_HAS_TSC
    if (!CounterIsSteady()) return clock;
    constexpr int64_t kSpanNanos = 2000000;
    const int64_t startNanos = NowNanos();
    const uint64_t startTicks = __rdtsc();
    int64_t endNanos = startNanos;
    while (endNanos - startNanos < kSpanNanos)
        endNanos = NowNanos();
    const uint64_t endTicks = __rdtsc();
    const uint64_t ticks = endTicks - startTicks;
    if (ticks == 0 || endTicks < startTicks) return clock;
    const unsigned __int128 scale =
        ((unsigned __int128)(endNanos - startNanos) << 32) / ((unsigned __int128)ticks * 1000);
    if (scale == 0 || scale > UINT32_MAX) return clock;
    clock.scale = uint64_t(scale);
    clock.baseTicks = endTicks;
    clock.baseMicros = endNanos / 1000;
    clock.useCounter = true;
#endif
    return clock;
}

} // namespace

int64_t OsClock_NowMicros()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t OsClock_FastMicros()
{
    static const SFastClock clock = CalibrateFastClock();
#ifdef LUMENO_HAS_TSC
    if (clock.useCounter) {
        // Signed, so a core whose counter reads a hair behind the calibrating one gives a
        // time just before the base rather than one far in the future.
        const auto elapsed = int64_t(__rdtsc() - clock.baseTicks);
        return clock.baseMicros + int64_t((__int128(elapsed) * __int128(clock.scale)) >> 32);
    }
#endif
    return OsClock_NowMicros();
}

void OsClock_SleepMicros(int64_t micros)
{
    if (micros <= 0) return;
    timespec wait;
    wait.tv_sec = time_t(micros / 1000000);
    wait.tv_nsec = long(micros % 1000000) * 1000;
    // A relative sleep interrupted by a signal hands back the remainder; keep sleeping it.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, &wait) == EINTR) {
    }
}
