// os_clock.cpp: CLOCK_MONOTONIC for reading, clock_nanosleep against it for sleeping.
#include "os/os_clock.h"

#include <cerrno>
#include <ctime>

int64_t OsClock_NowMicros()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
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
