// call_watch.h: the flags that make every script call take the interpreter's handler (a stop
// request, the trace, the debug loop, profile sampling), kept side by side in one word so
// that a call tests them with one load. Each flag keeps its own name for its readers and
// writers.
#pragma once

#include <csignal>
#include <cstdint>

struct SVMCallWatch {
    volatile std::sig_atomic_t stopRequested;
    bool trace;
    bool useDebugLoop;
    bool profilerSampling;
    bool unused;  // stays false: part of the word the calls test
};
static_assert(sizeof(SVMCallWatch) == 8 && sizeof(std::sig_atomic_t) == 4);

extern SVMCallWatch g_VMCallWatch;

// Set (to 1) from a signal handler when the process is asked to stop; the interpreter checks it
// on branches and calls and abandons the running script, and the main loop ends the game.
inline volatile std::sig_atomic_t& g_VMStopRequested = g_VMCallWatch.stopRequested;
// A line for every code object and script the interpreter starts: set by "-trace" and the
// options.ini key "Trace", switched by debug_event "VMTraceOn" and "VMTraceOff".
inline bool& g_VMTrace = g_VMCallWatch.trace;
// VM_ExecuteCode runs the debug loop instead of the fast one; set while a debugger server exists.
inline bool& g_VMUseDebugLoop = g_VMCallWatch.useDebugLoop;
// Samples are being taken now: profiled sites test it before calling Push and Pop.
inline bool& g_ProfilerSampling = g_VMCallWatch.profilerSampling;

// Whether any of the flags is set. The word is read as one (volatile: the stop request may
// come from a signal handler at any time).
[[gnu::always_inline]] inline bool VM_CallsWatched()
{
    typedef uint64_t __attribute__((may_alias)) Word;
    return *reinterpret_cast<const volatile Word*>(&g_VMCallWatch) != 0;
}
