// game_change.cpp: the parent side of the hand-over. The launch block is a memory file the
// copy inherits; its descriptor number travels in the environment. The copy raises the
// block's ready counter when it shows its first frame; this process waits for that, but
// also watches that the copy still runs and gives up after a time-out, so a copy that
// dies early can never leave it waiting for ever.
#include "platform/game_change.h"

#include "audio/audio_shutdown.h"
#include "ds/ds_lifecycle.h"
#include "gfx/graphics_device.h"
#include "os/os_clock.h"
#include "os/os_file.h"
#include "os/os_process.h"
#include "os/os_spawn.h"
#include "os/os_window.h"
#include "platform/console.h"
#include "runtime/launch_block.h"
#include "runtime/main_window.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStyleVisible = 0x10000000;
constexpr int64_t kTakeOverTimeoutMicros = 60 * 1000 * 1000; // a slow machine loading a big game
constexpr int64_t kPollMicros = 2000;

// White space separates parameters outside double quotes; the quotes are dropped (the
// rule the command-line parser of the new copy applies to its own command line).
std::vector<std::string> SplitParameters(const char* text)
{
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    bool any = false;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        const char c = *p;
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (any) parts.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) parts.push_back(current);
    return parts;
}

std::string JoinFolder(const std::string& base, const char* folder)
{
    std::string rest = folder != nullptr ? folder : "";
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (rest.empty()) return base;
    return rest.front() == '/' ? base + rest : base + "/" + rest;
}

// Exclusive full screen does not carry over: the window goes windowed and the copy is told
// to go full screen itself. Done before the copy starts, so it never sees the windowed byte.
void LeaveExclusiveFullScreen()
{
    if (g_SharedBlock->fullscreen == 0 || g_SharedBlock->borderless != 0) return;
    g_DebugConsole->Output("WARNING: game_change() called while in full-screen mode! This will not "
                           "transition cleanly due to mode switching. Use of windowed/borderless "
                           "full-screen is suggested instead.");
    Window_SetFullscreen(false);
    OsWindow_SetPosition(0, 0);
    int width = 0, height = 0;
    if (OsWindow_GetScreenSize(&width, &height)) OsWindow_SetClientSize(width, height);
    g_SharedBlock->fullscreen = 1;
}

// The copy opens its window where and as large as ours is now, hidden until it draws.
void RecordWindowState()
{
    int width = 0, height = 0;
    if (OsWindow_GetClientSize(&width, &height)) {
        g_SharedBlock->outerWidth = width;
        g_SharedBlock->outerHeight = height;
    }
    int x = 0, y = 0;
    if (OsWindow_GetPosition(&x, &y)) {
        g_SharedBlock->x = x;
        g_SharedBlock->y = y;
    }
    g_SharedBlock->style &= ~kStyleVisible;
}

} // namespace

bool GameChange_Launch(const char* program, const char* parameters, const char* folder, int64_t* processId)
{
    if (program == nullptr) return false;
    std::string path = program;
    std::string workingFolder = folder != nullptr ? folder : "";
    if (path.empty()) {
        path = OsProcess_ExePath();
        if (path.empty()) return false;
        workingFolder = JoinFolder(OsFile_CurrentFolder(), folder);
        g_DebugConsole->Output("Setting workingdir to %s\n", workingFolder.c_str());
    }
    std::vector<std::string> args = SplitParameters(parameters);
    args.insert(args.begin(), path);

    SharedLumenoBlock_Publish();
    int error = 0;
    if (!OsSpawn_Start(path, args, workingFolder, processId, &error)) {
        g_DebugConsole->Output("CreateProcess() failed with error code: 0x%x\n", unsigned(error));
        SharedLumenoBlock_Unpublish();
        return false;
    }
    g_SharedBlock->threadId = uint32_t(*processId);
    SharedLumenoBlock_Unpublish(); // the copy has its environment; ours goes back as it was
    return true;
}

EGameChangeWait GameChange_WaitForTakeOver(int64_t processId, uint32_t readyBefore, int64_t timeoutMicros)
{
    const int64_t start = OsClock_NowMicros();
    for (;;) {
        if (__atomic_load_n(&g_SharedBlock->readyCounter, __ATOMIC_ACQUIRE) != readyBefore)
            return EGameChangeWait::Ready;
        if (!OsSpawn_IsRunning(processId)) return EGameChangeWait::Ended;
        if (OsClock_NowMicros() - start >= timeoutMicros) return EGameChangeWait::TimedOut;
        OsClock_SleepMicros(kPollMicros);
    }
}

void Platform_GameChange(const char* program, const char* parameters, const char* folder)
{
    if (program == nullptr) return;
    if (!g_SharedBlockShared) {
        g_DebugConsole->Output("game_change() is unavailable: no shared launch block\n");
        return;
    }
    LeaveExclusiveFullScreen();
    RecordWindowState();
    const uint32_t readyBefore = __atomic_load_n(&g_SharedBlock->readyCounter, __ATOMIC_ACQUIRE);
    int64_t processId = 0;
    if (!GameChange_Launch(program, parameters, folder, &processId)) return;
    Audio_Quit();
    GR_D3D_ReleaseDevice();
    DS_FreeAll();
    const EGameChangeWait outcome =
        GameChange_WaitForTakeOver(processId, readyBefore, kTakeOverTimeoutMicros);
    if (outcome == EGameChangeWait::Ready) std::exit(0);
    g_DebugConsole->Output(outcome == EGameChangeWait::Ended
                               ? "game_change() failed: the new process ended before it took over\n"
                               : "game_change() failed: the new process did not take over in time\n");
    std::exit(1);
}
