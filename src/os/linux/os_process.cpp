// os_process.cpp: POSIX backend of os_process.h.
#include "os/os_process.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <unistd.h>

// Reads facts about the running process from /proc: the path of its executable, its anonymous
// resident memory and whether a tracer is attached, which decides if a breakpoint is raised.
std::string OsProcess_ExePath()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    return std::string(path, static_cast<size_t>(n));
}

int64_t OsProcess_PrivateBytes()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "RssAnon: %lld kB", &kib) == 1) break;
    std::fclose(status);
    // The kernel reports KiB, so 2048 becomes 2097152 bytes; if no RssAnon line was found, kib is
    // still -1.
    return kib < 0 ? -1 : kib * 1024;
}

namespace {

// A tracer (gdb, lldb, strace) shows as a non-zero TracerPid.
bool DebuggerAttached()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1) break;
    std::fclose(status);
    return tracer != 0;
}

} // namespace

void OsProcess_BreakIntoDebugger()
{
    // Unhandled, SIGTRAP ends the process, so it is raised only when a tracer is there to take it.
    if (DebuggerAttached()) std::raise(SIGTRAP);
}
