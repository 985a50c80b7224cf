// main_loop.cpp: the frame loop, the frame tick and the frame.
// A tick first waits out what is left of the frame period (the display paces instead when
// its refresh is a near whole multiple of the target rate), then runs the frame under
// "g_pBufferMutex", presents it unless a room switch is pending, and acts on the pending
// room code. Pacing only decides how long a tick sleeps, never what the frame does.
#include "runtime/main_loop.h"

#include "audio/audio_lifecycle.h"
#include "draw/draw_lifecycle.h"
#include "extension/extension_lifecycle.h"
#include "extension/pause_event.h"
#include "gfx/frame.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/surface.h"
#include "gfx/texture_load_manager.h"
#include "input/input_lifecycle.h"
#include "os/os_window.h"
#include "platform/buffer_table.h"
#include "platform/job_manager.h"
#include "platform/mutex.h"
#include "platform/timing.h"
#include "room/room.h"
#include "runtime/game_save.h"
#include "runtime/game_step.h"
#include "runtime/command_line.h"
#include "runtime/gen8.h"
#include "runtime/main_window.h"
#include "runtime/optn.h"
#include "runtime/room_flow.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"
#include "runtime/startup.h"
#include "runtime/time_source.h"
#include "runtime/window_services.h"
#include "value/gc.h"
#include "vm/argument_readers.h"
#include "vm/interpreter.h"
#include "vm/vm_error.h"
#include "vm/debug_network_interface.h"
#include "vm/debug_overlay.h"
#include "vm/profiler.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDefaultRate = 60;

RunFrameHook g_FrameHook = nullptr;
uint8_t g_FrameHookContext = 0;
bool g_RollbackActive = false;
int64_t g_CurrentFrame = 0;
int64_t g_ConfirmedFrame = -1;
bool g_StopTaken = false;

static_assert(sizeof(g_TouchTable) == sizeof(IO_TouchCopy));

bool RoomChangePending()
{
    return g_NewRoom != kRoomNone;
}

// The rate frames should come at. Headers of version 2 and later follow the game-speed
// timer (`tick` advances it); a rate of 0 or less there leaves the frame unpaced.
// Older headers follow the running room's speed (below 1 it is stored back as 1), 60
// while no room runs.
int TargetRate(bool tick, bool* paced)
{
    *paced = true;
    if (!g_GameHeader.majorVersion2) {
        CRoom* room = g_Run.currentRoom;
        if (room == nullptr) return kDefaultRate;
        if (room->m_speed < 1) room->m_speed = 1;
        return room->m_speed;
    }
    if (tick) g_GameTimer.Tick();
    *paced = g_GameTimer.m_fixedRate > 0.0;
    return int(g_GameTimer.GetFPS());
}

// Spends the wait: the display paces the frame when it can; otherwise freed objects are
// deleted and the rest is slept.
void PaceFrame(int target, bool paced, int64_t wait)
{
    if (!g_SleepTiming && !GR_D3D_VsyncTimingOff()) {
        g_SwapInterval = g_VsyncRequested ? 1 : 0;
        int multiple = 0;
        if (paced && Run_DisplayPacesFrame(g_DisplayRefreshRate, target, &multiple)) {
            wait = 0;
            g_SwapInterval = std::max(multiple, g_SwapInterval);
        }
    }
    CSectionScope section(kSectionWaitColour, "TimingWait");
    CProfilerStage stage(kProfileSectionRoomSpeedSync);
    if (g_JobManager != nullptr) wait = g_JobManager->HelpWhileWaiting(wait);
    if (wait <= 0) return;
    wait = Run_DeleteFreedObjects(wait);
    Timing_Wait(wait, true);
}

void CountFrame()
{
    g_FrameStart = Timing_GetTime();
    if (g_FrameStart / 1000000 > g_LastSecondMark / 1000000) {
        g_FPS = g_FramesThisSecond;
        g_FramesThisSecond = 0;
        g_LastSecondMark = g_FrameStart;
    }
    g_FramesThisSecond++;
}

// A window size a script asked for is applied while the countdown runs; at 1 the display
// is rebuilt.
void ApplyDisplayReset()
{
    if (g_DisplayResetCountdown >= 2) {
        GR_D3D_ApplyPendingWindowSize();
        g_DisplayResetCountdown--;
    } else if (g_DisplayResetCountdown == 1) {
        GR_D3D_ResetDisplay();
        g_DisplayResetCountdown = 0;
    }
}

// The frame's work under the buffer lock; true when the game is ending.
bool LockedFrame()
{
    Audio_Tick();
    if (g_Run.debuggerPaused) return false;
    ApplyDisplayReset();
    Start_Frame();
    Run_Frame();
    IO_DrawVirtualKeys();
    // A frame after which the game switches rooms is not shown; end and restart frames are.
    End_Frame(g_NewRoom < 0 && g_Run.drawEventEnabled);
    return Run_HandleRoomChange();
}

} // namespace

void Run_MainLoop()
{
    if (g_Debugger.waitingForDebugger) {
        Debug_SetPaused(true);
        g_OutputConsole->Output("...Waiting for debugger to connect...\n");
    }
    if (g_GameHeader.debuggerDisabled == 0)
        CProfiler::Init(g_CommandLine.profileDump ? g_CommandLine.profileDumpFile.c_str() : nullptr,
                        g_CommandLine.profileDumpCount, g_Debugger.extendedProtocol);
    while (g_RunState == 1) {
        Run_TakeStopRequest();
        std::memcpy(IO_TouchCopy, g_TouchTable, sizeof IO_TouchCopy);
        CProfiler::BeginFrame();
        Run_Tick();
        CProfiler::EndFrame();
        Debug_Tick();
        Platform_ProcessMessages();
    }
}

int Run_Tick()
{
    TempMemory_Reset();
    const int64_t now = Timing_GetTime();
    TimeSource_AdvanceRealTime(now - g_LastTickTime);
    g_LastTickTime = now;
    if (now < g_FrameStart) g_FrameStart = now;
    bool paced = true;
    const int target = TargetRate(true, &paced);
    // The profiler's own time of the last frame is not the game's.
    const int64_t elapsed = now - g_FrameStart - (g_ProfilerSampling ? g_ProfilerLastOverhead : 0);
    const int64_t wait = paced ? Run_FrameWait(target, elapsed) : 0;
    g_RunFrameRate = target;
    if (g_FramePacing) PaceFrame(target, paced, wait);
    if (g_RunState == 0) return kDefaultRate; // the window closed during the wait

    CountFrame();
    // The lock is made with the first buffer; before that no buffer exists to guard.
    Mutex* lock = g_pBufferMutex;
    if (lock != nullptr) lock->Lock();
    bool ending = false;
    try {
        ending = LockedFrame();
    } catch (const KVVXLException& e) {
        if (lock != nullptr) lock->Unlock();
        g_FrameCounter++;
        VM_ReportUnhandledException(e.m_value);
    } catch (const SVMAbandon&) {
        // A stop request abandoned the frame's script; the loop ends the game next. The
        // targets the frame had set are let go, or the frames run until then would find the
        // surface stack unbalanced and report it as the game's error.
        while (Surface_GetStackDepth() > 0 && Surface_PopTarget()) {
        }
        ending = true;
    }
    if (lock != nullptr) lock->Unlock();
    if (ending) return kDefaultRate;
    g_FrameCounter++;
    return TargetRate(false, &paced);
}

bool Run_TakeStopRequest()
{
    if (!g_VMStopRequested) return false;
    g_VMStopRequested = 0;
    g_StopTaken = true;
    Window_HandleMessage(kWmClose, 0, 0);
    return true;
}

bool Run_StopTaken()
{
    return g_StopTaken;
}

void Run_Frame()
{
    if (g_FrameHook != nullptr) {
        g_FrameHook(&g_FrameHookContext);
        return;
    }
    Run_BeginFrame();
    // Before input and the step: the load replaces the rooms and instances the step uses.
    Game_ProcessQueuedLoad();
    Run_PollInput();
    // A game that freezes in the background runs no step, drawing or collection.
    if (g_Options.freezeInBackground && !OsWindow_HasFocus()) return;
    const bool sampled = g_ProfilerSampling;
    if (sampled) CProfiler::BeginStep();
    Run_DoStep();
    if (sampled && g_ProfilerSampling) CProfiler::EndStep();
    if (RoomChangePending()) return;
    Run_DrawFrame();
    Run_CollectGarbage();
}

void Run_BeginFrame()
{
    const int64_t now = Timing_GetTime();
    g_FrameDelta = now - g_LastFrameStart;
    g_LastFrameStart = now;
    SectionProfiler_Begin(kSectionCollectorColour, "Garbage Collector");
    SectionProfiler_End();
    g_RenderStateManager.Flush();
}

void Run_PollInput()
{
    CSectionScope section(kSectionInputColour, "IO&Kivo");
    IO_Update();
    PauseEvent_Update();
}

void Run_DoStep()
{
    Run_Update();
}

void Run_DrawFrame()
{
    if (RoomChangePending()) return;
    CRoom* room = g_Run.currentRoom;
    {
        CSectionScope section(kSectionDrawColour, "Draw");
        if (g_TextureLoadManager != nullptr) g_TextureLoadManager->Update();
        // Nothing destroyed in the step is drawn.
        if (room != nullptr) room->RemoveMarkedInstances(false);
        if (g_Run.drawEventEnabled) {
            DrawRoom();
            UpdateActiveLists();
        }
    }
    CSectionScope section(kSectionScrollColour, "Scroll");
    if (room != nullptr) room->ScrollBackgrounds();
    Video_Update();
    UpdateActiveLists();
    g_Run.framesDrawn++;
}

void Run_CollectGarbage()
{
    // Objects of a room that is being left are collected once the switch is done.
    if (RoomChangePending()) return;
    CSectionScope section(kSectionCollectorColour, "Garbage Collector");
    GC_Collect(-1);
}

bool Run_DoRoomChange()
{
    return Run_HandleRoomChange();
}

void Run_SetFrameHook(RunFrameHook hook)
{
    g_FrameHook = hook;
}
uint8_t* Run_GetFrameHookContext()
{
    return &g_FrameHookContext;
}
void Run_SetRollbackActive(bool active)
{
    g_RollbackActive = active;
}
bool Run_IsRollbackActive()
{
    return g_RollbackActive;
}
void Run_SetCurrentFrame(int64_t frame)
{
    g_CurrentFrame = frame;
}
int64_t Run_GetCurrentFrame()
{
    return g_CurrentFrame;
}
void Run_SetConfirmedFrame(int64_t frame)
{
    g_ConfirmedFrame = frame;
}
int64_t Run_GetConfirmedFrame()
{
    return g_ConfirmedFrame;
}
