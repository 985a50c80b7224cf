// rollback_system.cpp: the netcode's clock and random numbers over the platform layer.
#include "rollback/rollback_system.h"

#include "os/os_clock.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<uint32_t> g_TimeOffset{0};

} // namespace

uint32_t Rollback_TimeMillis()
{
    // The cast drops the high bits and the unsigned addition wraps, as callers expect.
    return static_cast<uint32_t>(OsClock_NowMicros() / 1000) + g_TimeOffset.load(std::memory_order_relaxed);
}

void Rollback_SetTimeOffset(uint32_t millis)
{
    g_TimeOffset.store(millis, std::memory_order_relaxed);
}

int32_t Rollback_Rand()
{
    // RAND_MAX differs between C libraries; the mask keeps 15 bits everywhere.
    return std::rand() & 0x7FFF;
}

uint32_t Rollback_SimulatedDelay(int32_t latency)
{
    // For 90 the sum runs from 90 to 179 and the result from 60 to 119. A latency of 0 would
    // divide by zero.
    return static_cast<uint32_t>((int64_t{latency} + Rollback_Rand() % latency) * 2 / 3);
}
