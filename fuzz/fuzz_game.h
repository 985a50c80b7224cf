// fuzz_game.h: what the fuzz targets that run whole games share: a data file from the fuzzer
// goes through the loader and the start of a -headless run, in process: the header
// pre-pass, the chunk pass with the check of every code entry, the global initialisers, the
// first room's start and a number of game steps. Everything a graphics device is needed for
// is left out (no window is made); between inputs every module is torn down and set up again
// as the player's restart loop does it. Each target is one source file that includes this
// once: the libFuzzer set-up hook and the sanitizer options are defined here for all of them.
// A sanitizer report, a crash or an exit is a finding; a script error that the player would
// report (and end the process after) is not, nor is a script that runs too long: a CPU-time
// alarm asks it to stop, as SIGTERM would, nor one that asks for more memory than the run
// allows: a single block above 256 MB fails as on a machine out of memory (a script error,
// the player's report).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/time.h>
#include <vector>

#include "input/input_lifecycle.h"
#include "platform/memory_manager.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"
#include "runtime/main_loop.h"
#include "runtime/room_flow.h"
#include "runtime/run_settings.h"
#include "runtime/startup.h"
#include "vm/interpreter.h"
#include "vm/variable_access.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace fuzz_game {

constexpr long kCpuBudgetMicros = 250000; // then running scripts are asked to stop
constexpr int64_t kStackLimit = 16 << 20; // a runaway recursion ends sooner

extern "C" inline void OnBudgetSpent(int)
{
    g_VMStopRequested = 1;
}

inline void ArmBudget(long micros)
{
    itimerval timer = {};
    timer.it_value.tv_usec = micros;
    setitimer(ITIMER_VIRTUAL, &timer, nullptr);
}

inline uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

struct SRange
{
    size_t at;
    size_t length;
};

// The payloads of the chunks with one of the tags in a FORM image; empty when it is no
// readable image.
inline std::vector<SRange> Chunks(const uint8_t* data, size_t size, std::initializer_list<const char*> tags)
{
    std::vector<SRange> found;
    if (size < 8 || std::memcmp(data, "FORM", 4) != 0) return found;
    for (size_t at = 8; at + 8 <= size;) {
        const size_t length = U32(data + at + 4);
        if (length > size - at - 8) break;
        for (const char* tag : tags)
            if (std::memcmp(data + at, tag, 4) == 0) found.push_back({at + 8, length});
        at += 8 + length;
    }
    return found;
}

// Mutates the bytes of one of the ranges (chosen by size) in place, keeping the input's size.
inline size_t MutateRanges(uint8_t* data, size_t size, size_t maxSize, unsigned int seed,
                           const std::vector<SRange>& ranges)
{
    if (ranges.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    size_t total = 0;
    for (const SRange& r : ranges)
        total += r.length;
    if (total == 0) return size;
    size_t pick = seed % total;
    for (const SRange& r : ranges) {
        if (pick >= r.length) {
            pick -= r.length;
            continue;
        }
        std::vector<uint8_t> bytes(data + r.at, data + r.at + r.length);
        const size_t made = LLVMFuzzerMutate(bytes.data(), bytes.size(), bytes.size());
        std::memcpy(data + r.at, bytes.data(), std::min(made, bytes.size()));
        break;
    }
    return size;
}

// Where the player ends the process after reporting an unhandled script error (exit code 1,
// or the game handler's), this run throws, and the input ends there.
struct SReportedEnd
{
    int exitCode;
};

[[noreturn]] inline void ThrowReportedEnd(int exitCode)
{
    throw SReportedEnd{exitCode};
}

// A game step or a start-up stage: the errors a player reports end the input quietly.
template <class TStage> bool RunStage(TStage stage)
{
    try {
        stage();
        return true;
    } catch (const KVVXLException&) {
    } catch (const SVMAbandon&) {
    } catch (const SReportedEnd&) {
    }
    return false;
}

// Loads the game from a copy of the bytes and starts its first room; false when a stage
// raised. A file that fails to load answers true with the game not running (g_RunState 0).
inline bool StartGame(const uint8_t* data, size_t size)
{
    Lumeno_Init();
    Lumeno_MarkMainThread();
    IO_Init();
    auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
    std::memcpy(image, data, size);
    GameFile_SetImage(image, uint32_t(size));
    return RunStage([&] {
        Code_Load(image, uint32_t(size));
        // Errors are raised to the script (not shown, then exit) even when the file has no
        // variable chunk to say so.
        Error_SetVariableTablesLoaded(true);
        if (GameFile_LoadFailed()) return;
        VM_Init();
        if (!LoadGameData()) return;
        Variable_ResetGlobalDefined();
        if (PrepareGame()) Run_Start();
    });
}

// Ends the game and tears every module down, ready for the next input.
inline void EndGame()
{
    RunStage(Run_GameEnd);
    Lumeno_EndRun();
    RunStage(Lumeno_Shutdown);
    Run_FreeState();
}

inline void RunGame(const uint8_t* data, size_t size, int steps)
{
    bool running = StartGame(data, size);
    for (int step = 0; running && step < steps && g_RunState == 1; ++step)
        running = RunStage(Run_DoStep);
    EndGame();
}

// One input: a run of `steps` game steps under the CPU budget.
inline int RunInput(const uint8_t* data, size_t size, int steps)
{
    if (size < 8) return 0; // no FORM head: the player refuses such a file before reading it
    g_VMStopRequested = 0;
    g_ErrorsSuppressed = false;
    g_ErrorAborting = false;
    ArmBudget(kCpuBudgetMicros);
    RunGame(data, size, steps);
    ArmBudget(0);
    g_VMStopRequested = 0;
    return 0;
}

} // namespace fuzz_game

// Memory errors and undefined behaviour are what a run looks for. Leak checks are off unless
// ASAN_OPTIONS asks for them: a target sets the engine up thousands of times, and tables
// that only grow (the memory manager's page table keeps its old copies for lock-free readers)
// would be reported as leaks. A block above 256 MB (a string a script repeats into
// gigabytes) fails, so the out-of-memory path runs instead of the process outgrowing the
// fuzzer's memory limit.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=256";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_CommandLine.headless = true;
    g_Headless = true;
    g_VMStackLimit = fuzz_game::kStackLimit;
    VM_SetReportExit(fuzz_game::ThrowReportedEnd);
    struct sigaction action = {};
    action.sa_handler = fuzz_game::OnBudgetSpent;
    sigemptyset(&action.sa_mask);
    sigaction(SIGVTALRM, &action, nullptr);
    return 0;
}
