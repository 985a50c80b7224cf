// debug_network_interface.h: the remote debugger's server. The player listens on loopback,
// greets one client, and answers its numbered packets: pause, resume, step, breakpoints,
// restart, quit, and the read commands of debug_game_data.h. It also keeps the event list
// and the console text that status replies carry.
// Invariants:
// - everything runs on the game thread: Debug_Tick, the pause loop and the start-up wait
//   read the link and dispatch packets synchronously; only while a modal dialog blocks
//   the game thread does the debugger thread do so instead;
// - breakpoint words are edited only while the table is disarmed.
#pragma once

#include <cstdint>

class IBuffer;
class kvServer;
class kvSocket;
struct VMExecContext;

constexpr uint32_t kDebugCommandStatus = 1;
constexpr uint32_t kDebugCommandGameData = 2;
constexpr uint32_t kDebugCommandPause = 3;
constexpr uint32_t kDebugCommandResume = 4;
constexpr uint32_t kDebugCommandStep = 6;
constexpr uint32_t kDebugCommandInstances = 7;
constexpr uint32_t kDebugCommandStructs = 8;
constexpr uint32_t kDebugCommandBreakpoints = 9;
constexpr uint32_t kDebugCommandWatches = 10;
constexpr uint32_t kDebugCommandBreakState = 11;
constexpr uint32_t kDebugCommandArrays = 12;
constexpr uint32_t kDebugCommandDataStructures = 13;
constexpr uint32_t kDebugCommandRestart = 14;
constexpr uint32_t kDebugCommandPickedInstance = 15;
constexpr uint32_t kDebugCommandBuffers = 16;
constexpr uint32_t kDebugCommandSetDsValue = 17;
constexpr uint32_t kDebugCommandTexturePixels = 18;
constexpr uint32_t kDebugCommandBatch = 19;
constexpr uint32_t kDebugCommandQuit = 20;
constexpr uint32_t kDebugCommandSymbols = 21;

constexpr int32_t kDebugDefaultPort = 6502;
constexpr int32_t kDebugPortAttempts = 5;
constexpr int32_t kDebugOutputSize = 32768;
constexpr int32_t kDebugEventLimit = 4096;

// Event categories.
constexpr uint16_t kDebugEventUser = 1;
constexpr uint16_t kDebugEventGame = 2;
constexpr uint16_t kDebugEventGraphics = 4;

struct DebugServer
{
    kvServer* server = nullptr;
    uint8_t enabled = 0;
    uint8_t arg = 0;
};

// The debugger's state (game thread).
struct SDebuggerState
{
    bool paused = false;
    int32_t stepKind = -1; // -1 none, 0 into, 1 over, 2 out
    int32_t stepLine = -1;
    const void* stepCode = nullptr; // source text, or the code object without one
    int32_t stepDepth = 0;
    bool connected = false;
    bool quitRequested = false;
    bool waitingForDebugger = false;
    bool breakpointsReceived = false;
    bool extendedProtocol = false;
    bool basicProtocol = false;
    int32_t pickedInstance = -1;
    char* pendingError = nullptr; // MemoryManager block
    int64_t lastPollTime = 0;
    bool frameLimiting = true;
    int32_t configuredPort = kDebugDefaultPort;
    bool lastMouseHeld = false;
    int32_t pingSocket = -1; // socket-table index of the announcement socket
    bool pingActive = false;
    int64_t lastPingTime = 0;
};
extern SDebuggerState g_Debugger;
extern DebugServer* g_pDebugServer;

// Start-up after the VM is ready: starts the server unless the game is quiet or debug mode
// asks for no debugger.
void Debug_StartServer();
void DebugServer_Create(DebugServer* record, uint8_t arg);
bool DebugServer_Listen(DebugServer* record);
void DebugServer_Free();
// Shutdown: the server, the event list, the output text and the breakpoint table go.
void Debug_Shutdown();

// One service pass: accept, greet, read and dispatch; the announcement datagram until a
// debugger connects; the instance picked while paused.
void Debug_Tick();
// The announcement socket, made at start-up when options.ini names "debugIP"; a debugger's
// hello ends it.
void DebuggerCreateIPSocket();
void DebuggerDestroyIPSocket();
// While paused: a press of the left mouse button picks the first live instance under it.
void Debug_PickInstance();
// A pending restart was carried out: the breakpoints go back into the code.
void Debug_RefreshBreakpoints();
// The start-up wait of script preparation: until the debugger's first breakpoints arrive.
void Debug_WaitForDebugger();
// The interpreter's poll: a tick when half a second passed since the last one.
void Debug_Poll();

// Around a modal dialog while a debugger is connected: a thread serves the link every
// 16 ms until the dialog closes, and the profiler is paused meanwhile.
void Debug_StartThread();
void Debug_StopThread();
// True on the debugger thread (which must not touch the graphics context or the window).
bool Debug_OnDebuggerThread();

void Debug_SetConnected(bool connected);
bool Debug_IsConnected();
void Debug_SetPaused(bool paused);
void ProcessDebugPacket(kvSocket* link, IBuffer* sendBuffer, const uint8_t* packet, int32_t length);

// The pause loop; true when a step was requested.
bool Debug_WaitWhilePaused();
// A runtime error while a debugger is connected: it waits paused with the error pending.
// False without a connected debugger (the caller reports the error itself).
bool Debug_HoldRuntimeError(const char* text);

// The step rule, before each instruction of the debug loop while a step is pending: true
// when the interpreter must stop in front of the instruction at pc.
bool Debug_StepStops(const void* code, int32_t line, int32_t depth);
// Applies the step rule in front of the instruction at pc of ctx and pauses when it stops.
void Debug_StepCheck(VMExecContext& ctx, int32_t pc);

// Whether engine events go to the event list: a server exists, the game is not quiet and
// speaks the newer protocol.
bool Debug_EventsWanted();
void Debug_LogEvent(uint16_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Debug_AppendOutput(const char* text);

// What status and break-state replies drain.
void Debug_WriteEvents(IBuffer* reply);
void Debug_WriteOutputText(IBuffer* reply);
// The frame rate of the last frame, sampled by Debug_Tick.
void Debug_SetFrameRate(float fps);
void Debug_WriteFrameSamples(IBuffer* reply);
// Frame pacing as the status request last set it.
bool Debug_FrameLimiting();
