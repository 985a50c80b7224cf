// room_flow.cpp: the pending room change, the start of the game's run and the per-game
// state. Rooms themselves (starting, ending, carrying persistent instances) are not here
// yet: Run_GameStart builds the per-event object lists, and it and Run_SwitchRoom do what a
// room start does to the pending code (clear it), so the frame tick never sees a stale
// request.
#include "runtime/room_flow.h"

#include "draw/draw_state.h"
#include "input/io_clear.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"
#include "runtime/event_lists.h"
#include "runtime/gen8.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"
#include "runtime/startup.h"
#include "runtime/window_services.h"
#include "value/gc.h"
#include "vm/vm_error.h"

int32_t g_NewRoom = kRoomNone;
SPtrList g_PersistentInstances;

bool Run_HandleRoomChange()
{
    const int32_t code = g_NewRoom;
    if (code == kRoomEndGame || code == kRoomEndGameWithCode) {
        g_RunState = 0;
        GC_SetGameRunning(false);
        return true;
    }
    if (code == kRoomRestartGame) {
        Run_GameEnd();
        Run_GameStart();
    } else if (code >= 0) {
        Run_SwitchRoom(code);
    } else if (code != kRoomNone) {
        // A load code from old save data has no file to load: the request is dropped.
        g_NewRoom = kRoomNone;
        IO_Clear();
    }
    return false;
}

void Run_SwitchRoom(int32_t index)
{
    g_NewRoom = kRoomNone;
}

void Run_GameStart()
{
    Object_BuildEventLists();
    g_NewRoom = kRoomNone;
}

void Run_Start()
{
    if (g_RunState == 0) {
        g_RunState = 1;
        // Dispose methods of collected objects run only while the game runs.
        GC_SetGameRunning(true);
        Run_GameStart();
    }
    g_Run.debuggerPaused = false;
    const int64_t now = Timing_GetTime();
    Run_ResetFrameTiming(now);
    g_LastTickTime = now;
    Platform_ProcessMessages();
    g_OutputConsole->Output("**********************************.\n");
    g_OutputConsole->Output("Entering main loop.\n");
    g_OutputConsole->Output("**********************************.\n");
    Platform_OnEnterMainLoop();
}

void Run_GameEnd()
{
    GR_Draw_ResetState();
    try {
        Buffer_DeleteAll();
        // Everything the game made, in every generation.
        GC_Collect(kGCGenerationCount - 1);
    } catch (const KVVXLException& e) {
        VM_ReportUnhandledException(e.m_value);
    }
}

void Run_ResetGameState()
{
    if (g_GameHeader.majorVersion2) g_GameTimer.SetFPS(g_GameHeader.gameSpeed);
    g_Run.lives = -1;
    g_Run.score = 0;
    g_Run.framesDrawn = 0;
    g_Run.secondCounter = 0;
    g_Run.cursorSprite = -1;
}

void Run_FreePersistentList()
{
    PtrList_Free(&g_PersistentInstances);
}
