// rollback_log.cpp: the rollback log and the assertion stop. Everything runs on the main
// thread; only the one-time set-up is guarded, so that a first call from any thread
// initialises it once.
#include "rollback/rollback_log.h"

#include "os/os_dialog.h"
#include "rollback/rollback_env.h"
#include "rollback/rollback_system.h"
#include "runtime/run_settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

struct SLogState
{
    bool enabled = false;
    FILE* file = nullptr; // null: standard output
    uint32_t start = 0;   // clock at the first message
};

const SLogState& LogState()
{
    static SLogState state;
    static std::once_flag once;
    std::call_once(once, [] {
        state.enabled = ReadEnvSwitch("rollback_log");
        if (!state.enabled) return;
        if (ReadEnvSwitch("rollback_log_file")) {
            char name[32];
            std::snprintf(name, sizeof name, "log-%d.log", static_cast<int>(getpid()));
            state.file = std::fopen(name, "w");
        }
        state.start = Rollback_TimeMillis();
    });
    return state;
}

} // namespace

bool RollbackLog_Enabled()
{
    return LogState().enabled;
}

void RollbackLog(const char* format, ...)
{
    const SLogState& state = LogState();
    if (!state.enabled) return;
    const uint32_t elapsed = Rollback_TimeMillis() - state.start;
    FILE* out = state.file != nullptr ? state.file : stdout;
    std::fprintf(out, "%d.%03d : ", static_cast<int>(elapsed / 1000), static_cast<int>(elapsed % 1000));
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fflush(out);
}

void RollbackAssertFail(const char* expression, const char* file, int line)
{
    char text[1024];
    std::snprintf(text, sizeof text, "Assertion: %s @ %s:%d (pid:%d)", expression, file, line,
                  static_cast<int>(getpid()));
    RollbackLog("%s\n\n\n\n", text);
    OsDialog_ShowMessage("Rollback Assertion Failed", text, !g_Headless);
    // No exit handlers: the session that broke may be half-way through a call, and static
    // destructors would run into it.
    std::fflush(nullptr);
    std::_Exit(1);
}
