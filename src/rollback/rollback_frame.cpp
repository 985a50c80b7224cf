// rollback_frame.cpp: see rollback_frame.h. Re-simulated frames run Rollback_AdvanceFrame
// alone, from inside the session calls made here: no frame start, input sampling, drawing,
// collection or random-state swap, so they use the random state the load restored.
#include "rollback/rollback_frame.h"

#include "platform/console.h"
#include "platform/random.h"
#include "platform/timing.h"
#include "rollback/rollback_context.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_listener.h"
#include "rollback/rollback_players.h"
#include "rollback/rollback_session.h"
#include "rollback/rollback_state.h"
#include "runtime/main_loop.h"
#include "runtime/room_flow.h"

namespace {

constexpr const char* kBeforeStart = "Managed object can't be changed before the game has started";
constexpr const char* kDuringDraw = "Managed object can't be changed during the draw event";

// The simulation's random state installed and the seed locked for as long as it lives; the
// state it leaves with becomes the simulation's again, however the scope ends.
class CSimulationRandom
{
  public:
    CSimulationRandom()
    {
        Random_GetState(&m_outside);
        Random_SetState(g_RollbackContext.simulationRandom);
        g_RandomSeedReadOnly = 1;
    }
    ~CSimulationRandom()
    {
        g_RandomSeedReadOnly = 0;
        Random_GetState(&g_RollbackContext.simulationRandom);
        Random_SetState(m_outside);
    }
    CSimulationRandom(const CSimulationRandom&) = delete;
    CSimulationRandom& operator=(const CSimulationRandom&) = delete;

  private:
    RandomState m_outside;
};

// Managed objects read-only for as long as it lives; the reason stays as last written.
class CManagedReadOnly
{
  public:
    explicit CManagedReadOnly(const char* reason)
    {
        g_RollbackReadOnlyReason = reason;
        ++g_RollbackReadOnlyDepth;
    }
    ~CManagedReadOnly() { --g_RollbackReadOnlyDepth; }
    CManagedReadOnly(const CManagedReadOnly&) = delete;
    CManagedReadOnly& operator=(const CManagedReadOnly&) = delete;
};

// True while a time sync asks this machine to wait; the frame then only polls and collects.
bool WaitingForTimeSync()
{
    int64_t& deadline = g_RollbackContext.timeSyncDeadline;
    if (deadline <= 0) return false;
    if (Timing_GetTime() < deadline) return true;
    deadline = 0;
    return false;
}

// The local input goes to the session first; a refused input leaves the frame unsimulated.
void SimulateRunningFrame()
{
    RollbackContext& c = g_RollbackContext;
    if (c.localPlayerId == -1) {
        Rollback_AdvanceFrame();
        return;
    }
    const RollbackInputBuffer& input = Rollback_CollectLocalInput();
    if (c.session->AddLocalInput(c.localPlayerId, input.data(), int32_t(input.size())) == RollbackResult::Ok)
        Rollback_AdvanceFrame();
}

// A room change asked for in the step is made only on a frame every player's input has
// reached; otherwise the request is dropped and the frame is not ended.
bool ConfirmRoomChange()
{
    RollbackContext& c = g_RollbackContext;
    if (c.session->SyncOnFrame(true) != RollbackResult::Ok) {
        g_DebugConsole->Output("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                               long(c.currentFrame), g_NewRoom);
        g_NewRoom = kRoomNone;
        return false;
    }
    g_DebugConsole->Output("Success sync_on_frame: %ld, change room to %d.\n", long(c.currentFrame), g_NewRoom);
    return true;
}

} // namespace

void Rollback_RunFrame(uint8_t*)
{
    RollbackContext& c = g_RollbackContext;
    Rollback_FreeRetiredSessions();
    if (c.resetRequested) {
        Rollback_ResetGame();
        return;
    }
    if (c.session == nullptr) return;
    {
        CSimulationRandom simulation;
        Run_BeginFrame();
        c.session->PollSession();
        if (WaitingForTimeSync()) {
            Run_CollectGarbage();
            return;
        }
        Run_PollInput();
        if (c.running) {
            SimulateRunningFrame();
        } else {
            CManagedReadOnly readOnly(kBeforeStart);
            Run_DoStep();
        }
    }
    {
        CManagedReadOnly readOnly(kDuringDraw);
        Run_DrawFrame();
    }
    CSimulationRandom simulation;
    Run_CollectGarbage();
}

bool Rollback_AdvanceFrame()
{
    RollbackContext& c = g_RollbackContext;
    if (c.session == nullptr) return false;
    RollbackInputBuffer& inputs = Rollback_AllPlayerCurrentInput();
    int32_t disconnected = 0;
    if (c.session->SynchronizeInput(inputs.data(), int32_t(inputs.size()), &disconnected) != RollbackResult::Ok)
        return false;
    Rollback_DistributeInputs();
    Run_DoStep();
    if (c.resetRequested) return false;
    if (g_NewRoom != kRoomNone && !ConfirmRoomChange()) return false;
    ++c.currentFrame;
    Run_SetCurrentFrame(c.currentFrame);
    Run_SetConfirmedFrame(c.session->GetConfirmedFrame());
    if (g_NewRoom != kRoomNone) {
        if (Run_DoRoomChange()) return false;
        Rollback_CheckPersistentReferences();
        Rollback_CreatePlayerObjects();
        Rollback_RaiseStartEvent(false);
    }
    c.session->EndFrame();
    return true;
}

void Rollback_ResetGame()
{
    RollbackContext& c = g_RollbackContext;
    g_DebugConsole->Output("Resetting the game state\n");
    if (c.session != nullptr) c.session->CloseSession();
    delete c.session;
    c.session = nullptr;
    Rollback_FreeRetiredSessions();
    c.created = false;
    c.resetRequested = false;
    c.connected = false;
    c.running = false;
    c.numPlayers = 0;
    c.players.clear();
    c.playerInfo.clear();
    c.localPlayerId = -1;
    c.sessionSeed = 0;
    c.mode = ERollbackMode::None;
    c.currentFrame = 0;
    c.eventId = 0;
    Rollback_SetEventParam(nullptr);
    c.usePlayerPrefs = false;
    c.defaultPrefs = RollbackPrefs{};
    c.prefs.clear();
    Run_SetFrameHook(nullptr);
    Run_SetRollbackActive(false);
    // Destructions still waiting for their frame to be confirmed finish at the next drawing:
    // no rollback can reach them any more.
    Run_SetConfirmedFrame(Run_GetCurrentFrame() + 1);
    Rollback_ResetInputs();
}
