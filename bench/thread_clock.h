// thread_clock.h: the calling thread's CPU time, for benchmarks that time two parts of one
// iteration against each other.
#pragma once

#include <ctime>

inline double ThreadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
