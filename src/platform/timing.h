// timing.h: the engine clock (microseconds since Timing_Init on one monotonic clock), the
// sleeps that pace the main loop, and the game-speed timer that the frame tick advances.
#pragma once
#include <cstdint>

// Reads the clock's frequency and start count; called once by start-up.
void Timing_Init();

// Microseconds since Timing_Init.
int64_t Timing_GetTime();

// The raw clock count taken by Timing_Init; randomize mixes it into its seed.
int64_t Timing_GetStartCount();

// Sleeps `micros` (cut to 3 s; <= 0 returns at once). Precise: sleeps all but the sleep
// margin, then spins on the clock pumping window messages until the time has passed.
void Timing_Sleep(int64_t micros, bool precise);
void Timing_Wait(int64_t micros, bool precise);

// The game-speed timer: with a fixed rate it advances a whole frame per tick without
// reading the clock, so game time stays exact whatever the real frame took.
class CFrameTimer
{
  public:
    void Reset();
    void SetFPS(double rate);
    void Tick();
    double GetFPS() const;

    int64_t m_total;    // microseconds accumulated over unpaused ticks
    int64_t m_last;     // time of the last tick, microseconds
    bool m_paused;      // while set, ticks do not add to m_total
    double m_fixedRate; // frames per second; <= 0 means ticks read the clock
    int64_t m_duration; // microseconds between the last two ticks
};

extern CFrameTimer g_GameTimer;
