// timing.cpp: the engine clock, the sleeps and the game-speed timer.
// The clock counts microseconds, so its frequency is a constant 1000000 and
// Timing_GetTime is the counter less the start count.
#include "platform/timing.h"

#include "os/os_clock.h"
#include "runtime/run_settings.h"
#include "runtime/window_services.h"

CFrameTimer g_GameTimer = {};

namespace {

constexpr int64_t kFrequency = 1000000; // clock counts per second
constexpr int64_t kMaxSleep = 3000000;  // microseconds

int64_t g_startCount = 0;

} // namespace

void Timing_Init()
{
    g_startCount = OsClock_NowMicros();
}

int64_t Timing_GetTime()
{
    return (OsClock_NowMicros() - g_startCount) * 1000000 / kFrequency;
}

int64_t Timing_GetStartCount()
{
    return g_startCount;
}

void Timing_Sleep(int64_t micros, bool precise)
{
    if (micros <= 0) return;
    if (micros > kMaxSleep) micros = kMaxSleep;
    if (!precise) {
        OsClock_SleepMicros(micros);
        return;
    }
    const int64_t start = Timing_GetTime();
    const int64_t end = start + micros;
    // The timer part ends the margin before the end. It is kept in microseconds (not cut to
    // whole milliseconds), so only the margin is spun: rounding down would spin up to a
    // millisecond more on every frame.
    int64_t coarse = micros - int64_t(g_SleepMargin) * 1000;
    // A negative margin must not make the timer part outlast the whole sleep.
    if (coarse > micros) coarse = micros;
    if (coarse > 0) OsClock_SleepMicros(coarse);
    // The last margin is spun so the wake-up is exact and window messages keep flowing.
    int64_t now;
    do {
        Platform_ProcessMessages();
        now = Timing_GetTime();
    } while (start <= now && now < end);
}

void Timing_Wait(int64_t micros, bool precise)
{
    Timing_Sleep(micros, precise);
}

void CFrameTimer::Reset()
{
    m_total = 0;
    m_duration = 0;
    m_paused = false;
    m_last = m_fixedRate > 0.0 ? Timing_GetTime() : 0;
}

void CFrameTimer::SetFPS(double rate)
{
    m_fixedRate = rate;
    Reset();
}

void CFrameTimer::Tick()
{
    const int64_t now = m_fixedRate > 0.0 ? m_last + int64_t(1000000.0 / m_fixedRate) : Timing_GetTime();
    m_duration = now - m_last;
    m_last = now;
    if (!m_paused) m_total += m_duration;
}

double CFrameTimer::GetFPS() const
{
    if (m_fixedRate > 0.0) return m_fixedRate;
    if (m_duration <= 0) return 30.0;
    return 1000000.0 / double(m_duration);
}
