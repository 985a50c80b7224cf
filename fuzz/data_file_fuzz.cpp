// data_file_fuzz.cpp: a data file from the fuzzer goes through the loader and the start of a
// -headless run, in process: the header pre-pass, the chunk pass with the check of every code
// entry, the global initialisers, the first room's start and a few game steps. Everything a
// graphics device is needed for is left out (no window is made); between inputs every module
// is torn down and set up again as the player's restart loop does it.
// The mutator changes only the bytes of the CODE, VARI and FUNC chunks (size kept), so the
// seeds' headers stay readable and every input reaches the linking and the check.
// A sanitizer report, a crash or an exit is a finding; a script error that the player would
// report (and end the process after) is not, nor is a script that runs too long: a CPU-time alarm asks it to stop, as
// SIGTERM would, nor one that asks for more memory than the run allows: a single block
// above 256 MB fails as on a machine out of memory (a script error, the player's report).
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/time.h>
#include <vector>

#include "fuzz_game.h"
#include "runtime/command_line.h"
#include "runtime/run_settings.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

constexpr int kSteps = 3;                    // game steps after the room starts
constexpr long kCpuBudgetMicros = 250000;    // then running scripts are asked to stop
constexpr int64_t kStackLimit = 16 << 20;    // a runaway recursion ends sooner

extern "C" void OnBudgetSpent(int)
{
    g_VMStopRequested = 1;
}

void ArmBudget(long micros)
{
    itimerval timer = {};
    timer.it_value.tv_usec = micros;
    setitimer(ITIMER_VIRTUAL, &timer, nullptr);
}

uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

struct SRange {
    size_t at;
    size_t length;
};

// The payloads of the code chunks in a FORM image; empty when it is no readable image.
std::vector<SRange> CodeChunks(const uint8_t* data, size_t size)
{
    std::vector<SRange> found;
    if (size < 8 || std::memcmp(data, "FORM", 4) != 0) return found;
    for (size_t at = 8; at + 8 <= size;) {
        size_t length = U32(data + at + 4);
        if (length > size - at - 8) break;
        if (std::memcmp(data + at, "CODE", 4) == 0 || std::memcmp(data + at, "VARI", 4) == 0 ||
            std::memcmp(data + at, "FUNC", 4) == 0)
            found.push_back({at + 8, length});
        at += 8 + length;
    }
    return found;
}

void RunGame(const uint8_t* data, size_t size)
{
    bool running = FuzzGame_Start(data, size);
    for (int step = 0; running && step < kSteps && g_RunState == 1; ++step)
        running = FuzzGame_Stage(Run_DoStep);
    FuzzGame_End();
}

} // namespace

// Memory errors and undefined behaviour are what a run looks for. Leak checks are off unless
// ASAN_OPTIONS asks for them: this target sets the engine up thousands of times, and tables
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
    g_VMStackLimit = kStackLimit;
    VM_SetReportExit(FuzzGame_ThrowReportedEnd);
    struct sigaction action = {};
    action.sa_handler = OnBudgetSpent;
    sigemptyset(&action.sa_mask);
    sigaction(SIGVTALRM, &action, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;  // no FORM head: the player refuses such a file before reading it
    g_VMStopRequested = 0;
    g_ErrorsSuppressed = false;
    g_ErrorAborting = false;
    ArmBudget(kCpuBudgetMicros);
    RunGame(data, size);
    ArmBudget(0);
    g_VMStopRequested = 0;
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::vector<SRange> chunks = CodeChunks(data, size);
    if (chunks.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    // A chunk chosen by size, its bytes mutated in place and its length kept.
    size_t total = 0;
    for (const SRange& c : chunks)
        total += c.length;
    if (total == 0) return size;
    size_t pick = seed % total;
    for (const SRange& c : chunks) {
        if (pick >= c.length) {
            pick -= c.length;
            continue;
        }
        std::vector<uint8_t> bytes(data + c.at, data + c.at + c.length);
        size_t made = LLVMFuzzerMutate(bytes.data(), bytes.size(), bytes.size());
        std::memcpy(data + c.at, bytes.data(), std::min(made, bytes.size()));
        break;
    }
    return size;
}
