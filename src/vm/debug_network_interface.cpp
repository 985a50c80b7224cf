// debug_network_interface.cpp: the debugger's server, dispatch, breakpoint packets, pause
// loop, event list and output text.
#include "vm/debug_network_interface.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "input/input_state.h"
#include "net/network_builtins.h"
#include "net/packet_protocol.h"
#include "net/server.h"
#include "net/socket.h"
#include "net/socket_table.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "platform/timing.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/command_line.h"
#include "runtime/game_locate.h"
#include "runtime/gen8.h"
#include "runtime/main_window.h"
#include "runtime/room_flow.h"
#include "runtime/run_settings.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"
#include "runtime/window_services.h"
#include "value/rvalue.h"
#include "vm/break_instructions.h"
#include "vm/debug_game_data.h"
#include "vm/interpreter.h"
#include "vm/profiler.h"

SDebuggerState g_Debugger;
DebugServer* g_pDebugServer = nullptr;

namespace {

constexpr int64_t kPollInterval = 500000; // microseconds between the interpreter's polls
constexpr int32_t kEventTextSize = 512;
constexpr int32_t kMaxFrameSamples = 128;
constexpr int64_t kPingInterval = 500000; // microseconds between announcements
constexpr char kPingText[] = {'V', 'X', 'S', ':', 'P', 'i', 'n', 'g'};

// The list owns text, a MemoryManager block made by Debug_LogEvent; it is freed when
// Debug_WriteEvents sends the event or Debug_Shutdown clears the list.
struct SDebugEvent
{
    uint16_t category;
    char* text;
};

// The event list and the output text: the console may append from another thread.
std::mutex g_OutputLock;
std::vector<SDebugEvent> g_Events;
bool g_EventsOverflowed = false;
// Allocated once at kDebugOutputSize on the first append and then reused: reading it out only puts
// a zero at its start. The length leaves out the terminating zero.
char* g_OutputText = nullptr;
int32_t g_OutputLength = 0;

// Extended-protocol sessions keep single samples in the vector; basic ones use only the sum and
// count. Debug_Tick adds to them and Debug_WriteFrameSamples empties them.
std::vector<float> g_FrameSamples;
float g_FrameSampleSum = 0.0f;
int32_t g_FrameSampleCount = 0;
float g_LastFrameRate = 0.0f;

bool g_BreakpointsEverReceived = false;

// The thread that serves the link while a modal dialog blocks the game thread.
constexpr uint32_t kDebuggerThreadPeriod = 16; // milliseconds
Thread* g_DebuggerThread = nullptr;
thread_local bool t_OnDebuggerThread = false;

bool EvaluateConditionHook(const uint8_t* condition, int32_t size, double* value)
{
    return Debug_EvaluateCondition(condition, size, value);
}

void WaitWhilePausedHook()
{
    Debug_WaitWhilePaused();
}

void SetProfilerPausedHook(bool paused)
{
    CProfiler::SetPaused(paused);
}

// Static because Breakpoint_SetDebugger is given its address, so the hooks must outlive
// Debug_StartServer; DebugServer_Free passes null to undo that.
SBreakpointDebugger g_BreakpointHooks;

void ProcessLinkPacket(kvSocket* link, IBuffer* buffer, const uint8_t* bytes, int32_t count)
{
    ProcessDebugPacket(link, buffer, bytes, count);
}

void LinkConnected()
{
    DebuggerDestroyIPSocket();
    Debug_SetConnected(true);
}

// Breakpoints leave the code before their table is reset. Ending the pause matters as much: with
// the link gone no resume packet can arrive, and the loop in Debug_WaitWhilePaused would otherwise
// keep waiting.
void LinkDisconnected()
{
    Breakpoints_Disarm();
    Breakpoints_Reset();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

// Packets and link changes come back through the hooks set in Debug_StartServer, so g_Debugger may
// be paused, resumed or stepping once this returns; callers read it again afterwards.
void ServeLink()
{
    if (g_pDebugServer != nullptr && g_pDebugServer->server != nullptr) g_pDebugServer->server->Process();
}

// "VXS:Ping" to the options.ini address, every half second while no debugger is attached.
void Ping(int64_t now)
{
    if (!g_Debugger.pingActive || now <= g_Debugger.lastPingTime + kPingInterval) return;
    NetworkLockHold hold;
    // Stamped before the socket checks, so an unusable socket is also retried, and logged, only
    // once per interval.
    g_Debugger.lastPingTime = now;
    const char* address = g_OptionsIni.debugAddress.c_str();
    g_OutputConsole->Output("PingIP %s Port:%d\n", address, g_OptionsIni.debugPort);
    const int32_t index = g_Debugger.pingSocket;
    if (index < 0 || index >= kSocketTableSize || !g_SocketTable[index].used) return;
    kvSocket* socket = g_SocketTable[index].socket;
    if (socket == nullptr) return;
    const int sent = socket->SendTo(address, g_OptionsIni.debugPort, kPingText, int(sizeof kPingText), true);
    g_DebugConsole->Output("---sent= %d\n", sent);
}

// The link is served before the stop flag is tested, so a stop requested during the sleep still
// gets one last pass. Debug_StopThread may therefore wait for the rest of a 16 ms sleep plus that
// pass.
int DebuggerThreadMain(Thread* self)
{
    t_OnDebuggerThread = true;
    for (;;) {
        ServeLink();
        if (self->IsStopRequested()) return 0;
        Thread_Sleep(kDebuggerThreadPeriod);
    }
}

void Malformed(uint32_t command)
{
    g_DebugConsole->Output("ProcessDebugPacket: malformed packet (command %d)\n", int(command));
}

// Script depth: frames of every running context, each counted with its outermost call.
int32_t RunningDepth()
{
    // Two contexts with callDepth 2 and 0 give (2 + 1) + (0 + 1) = 4, so a call made through a
    // nested context still counts as deeper than its caller.
    int32_t depth = 0;
    for (VMExecContext* ctx = g_VMCurrentContext; ctx != nullptr; ctx = ctx->prev)
        depth += ctx->callDepth + 1;
    return depth;
}

// What tells code apart for stepping: its source text, or the code object itself when the
// game carries no source (every such code would otherwise look like one).
const void* CodeIdentity(const CCode* code)
{
    if (code == nullptr) return nullptr;
    // The pointer is compared later, not the characters, so code objects that share one source
    // block count as the same place.
    if (code->m_source != nullptr && code->m_source[0] != '\0') return code->m_source;
    return code;
}

// Records where execution stands so that Debug_StepStops can tell when it has moved on. The pause
// flags are cleared directly because Debug_SetPaused would wipe the line and code just stored. A
// stepKind of zero or more then makes Debug_WaitWhilePaused return true.
void RequestStep(uint32_t kind)
{
    VMExecContext* ctx = g_VMCurrentContext;
    if (ctx != nullptr && ctx->code != nullptr) {
        g_Debugger.stepLine = VM_GetLine(ctx->code, ctx->currentPc);
        g_Debugger.stepCode = CodeIdentity(ctx->code);
        g_Debugger.stepDepth = RunningDepth();
    } else {
        g_Debugger.stepLine = -1;
        g_Debugger.stepCode = nullptr;
        g_Debugger.stepDepth = 0;
    }
    CProfiler::SetPaused(false);
    g_Debugger.paused = false;
    g_Run.debuggerPaused = false;
    g_Debugger.stepKind = int32_t(kind);
}

// The condition pointer aims into the packet's own bytes, so an edit is valid only while that
// packet is being processed.
struct SBreakpointEdit
{
    uint64_t address;
    uint32_t enable;
    uint32_t conditionSize;
    const uint8_t* condition;
};

// The whole packet is read before the table changes, so a short packet changes nothing.
void ApplyBreakpoints(SDebugRequest& request)
{
    // Twelve bytes is the smallest entry: an 8-byte address and a 4-byte enable word. With 30
    // bytes left after the count, at most 2 entries are accepted, which also bounds the reserve
    // below. The extended protocol's size word and condition are checked inside the loop.
    const uint32_t n = request.Count(12);
    if (request.failed) {
        Malformed(kDebugCommandBreakpoints);
        return;
    }
    std::vector<SBreakpointEdit> edits;
    edits.reserve(n);
    for (uint32_t i = 0; i < n && !request.failed; ++i) {
        SBreakpointEdit edit{};
        edit.address = request.U64();
        edit.enable = request.U32();
        if (g_Debugger.extendedProtocol) {
            edit.conditionSize = request.U32();
            // The size is compared with what is left before the cursor moves; Left() subtracts
            // unsigned values, so a cursor past the end would wrap to a huge remainder.
            if (edit.conditionSize > request.Left()) {
                request.failed = true;
                break;
            }
            edit.condition = request.bytes + request.at;
            request.at += edit.conditionSize;
        }
        edits.push_back(edit);
    }
    if (request.failed) {
        Malformed(kDebugCommandBreakpoints);
        return;
    }
    // Set even for a packet with no entries, because Debug_WaitForDebugger waits for this flag; a
    // debugger without breakpoints still has to send one to release the game.
    g_Debugger.breakpointsReceived = true;
    g_BreakpointsEverReceived = true;
    // The words are only edited while the table is out of the code; a packet that arrives
    // outside Debug_Tick's own disarm gets the same bracket.
    Breakpoints_Disarm();
    for (const SBreakpointEdit& edit : edits) {
        auto* address = reinterpret_cast<uint8_t*>(edit.address);
        if (edit.enable == 0) {
            Breakpoint_Remove(address);
            continue;
        }
        // The condition needs its own block because the packet's bytes do not outlast this call.
        // An entry without a condition passes null and size 0.
        uint8_t* condition = nullptr;
        if (edit.conditionSize > 0) {
            condition =
                static_cast<uint8_t*>(MemoryManager::Alloc(edit.conditionSize, __FILE__, __LINE__, false));
            std::memcpy(condition, edit.condition, edit.conditionSize);
        }
        Breakpoint_Add(address, int32_t(edit.conditionSize), condition);
    }
    Breakpoints_Arm();
}

// The reply is built whole and sent only if the request never ran short, so the debugger gets a
// complete answer or none. A batch reply holds the count, then each inner command number followed
// by its answer; an unknown inner command leaves just its number. Each inner command takes at
// least 4 bytes, hence Count(4).
void AnswerReadCommands(uint32_t command, kvSocket* link, IBuffer* out, SDebugRequest& request)
{
    DebugOut_Begin(out, command);
    if (command == kDebugCommandBatch) {
        const uint32_t n = request.Count(4);
        if (!request.failed) {
            DebugOut_U32(out, n);
            for (uint32_t i = 0; i < n && !request.failed; ++i) {
                const uint32_t inner = request.U32();
                if (request.failed) break;
                DebugOut_U32(out, inner);
                if (!Debug_ReadCommand(inner, out, request))
                    g_DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", int(inner));
            }
        }
    } else {
        Debug_ReadCommand(command, out, request);
    }
    if (request.failed) {
        Malformed(command);
        return;
    }
    DebugOut_Send(link, out);
}

} // namespace

void DebugServer_Create(DebugServer* record, uint8_t arg)
{
    record->server = new kvServer(false);
    record->enabled = 1;
    record->arg = arg;
}

bool DebugServer_Listen(DebugServer* record)
{
    if (record->enabled == 0) {
        g_OutputConsole->Output("m_Debugger already set\n");
        return false;
    }
    for (int attempt = 0; attempt < kDebugPortAttempts; ++attempt) {
        g_OutputConsole->Output("Creating Debugger server port:%d\n", g_Debugger.configuredPort);
        if (record->server->Init(eSocketType_tcp, g_Debugger.configuredPort, 1, true) == 0) {
            g_OutputConsole->Output("[DbgServer]%d\n", g_Debugger.configuredPort);
            return true;
        }
        // The port moves only when another attempt follows, so configuredPort ends as the port
        // last tried. With three attempts from 7000, the ports are 7000, 7001 and 7002, and it
        // stays at 7002 if all fail.
        if (attempt + 1 < kDebugPortAttempts) ++g_Debugger.configuredPort;
    }
    return false;
}

// Does nothing when no server exists, so it can be called again. Clearing the hooks and loop flag
// along with the server keeps the interpreter and the console from calling into a debugger that is
// gone.
void DebugServer_Free()
{
    if (g_pDebugServer == nullptr) return;
    delete g_pDebugServer->server;
    delete g_pDebugServer;
    g_pDebugServer = nullptr;
    Breakpoint_SetDebugger(nullptr);
    g_VMUseDebugLoop = false;
    g_DebuggerOutput = false;
    g_DebugAppendOutput = nullptr;
}

void Debug_StartServer()
{
    if (g_GameHeader.debuggerDisabled != 0) return;
    g_Debugger.extendedProtocol = g_GameHeader.majorVersion2;
    const bool debugMode = g_CommandLine.debug || g_OptionsIni.debug;
    const bool newDebugger = !debugMode || g_OptionsIni.newDebugger;
    // The one refused combination is debug mode on, newDebugger off and the basic protocol.
    // Outside debug mode newDebugger counts as true, so the server starts under either protocol.
    if (debugMode && !newDebugger && !g_Debugger.extendedProtocol) return;
    if (g_pDebugServer != nullptr) return;
    g_Debugger.configuredPort = g_GameHeader.debuggerPort > 0 ? g_GameHeader.debuggerPort : kDebugDefaultPort;
    g_OutputConsole->Output("Start debug server2\n");
    g_pDebugServer = new DebugServer;
    DebugServer_Create(g_pDebugServer, 0);
    if (!DebugServer_Listen(g_pDebugServer)) {
        g_OutputConsole->Output("[DbgServer]Failed\n");
        delete g_pDebugServer->server;
        delete g_pDebugServer;
        g_pDebugServer = nullptr;
        return;
    }
    // Hooks and global flags are set only once the port is listening; a failed listen returns
    // above with nothing registered to undo.
    SDebuggerLinkHooks hooks{};
    hooks.processDebugPacket = ProcessLinkPacket;
    hooks.connected = LinkConnected;
    hooks.disconnected = LinkDisconnected;
    Network_SetDebuggerHooks(hooks);
    g_BreakpointHooks.extendedProtocol = g_Debugger.extendedProtocol;
    g_BreakpointHooks.evaluateCondition = EvaluateConditionHook;
    g_BreakpointHooks.waitWhilePaused = WaitWhilePausedHook;
    g_BreakpointHooks.setProfilerPaused = SetProfilerPausedHook;
    Breakpoint_SetDebugger(&g_BreakpointHooks);
    g_VMUseDebugLoop = true;
    g_Debugger.basicProtocol = !g_Debugger.extendedProtocol;
    g_DebugAppendOutput = Debug_AppendOutput;
    g_DebuggerOutput = g_Debugger.basicProtocol;
    DebuggerCreateIPSocket();
    g_Debugger.waitingForDebugger = true;
}

// The server goes first, which detaches the console's append hook before the text buffer is freed.
// The lock covers an append already under way on another thread. pendingError must be freed before
// g_Debugger is overwritten, since the fresh state drops the pointer.
void Debug_Shutdown()
{
    DebugServer_Free();
    Breakpoints_Reset();
    std::lock_guard<std::mutex> lock(g_OutputLock);
    for (SDebugEvent& event : g_Events)
        MemoryManager::Free(event.text);
    g_Events.clear();
    g_EventsOverflowed = false;
    if (g_OutputText != nullptr) MemoryManager::Free(g_OutputText);
    g_OutputText = nullptr;
    g_OutputLength = 0;
    if (g_Debugger.pendingError != nullptr) MemoryManager::Free(g_Debugger.pendingError);
    g_Debugger = SDebuggerState{};
    g_FrameSamples.clear();
    g_FrameSampleSum = 0.0f;
    g_FrameSampleCount = 0;
    g_BreakpointsEverReceived = false;
    Debug_ResetGameData();
}

void Debug_Tick()
{
    if (g_pDebugServer == nullptr) return;
    g_Debugger.lastPollTime = Timing_GetTime();
    // Packets may add or remove breakpoints, so the table stays out of the code while the link is
    // served and goes back in afterwards.
    Breakpoints_Disarm();
    ServeLink();
    Breakpoints_Arm();
    if (g_pDebugServer == nullptr) return;
    // The first tick that is not paused clears this flag, so from then on Debug_WaitForDebugger is
    // held only by breakpointsReceived.
    if (g_Debugger.waitingForDebugger && !g_Debugger.paused) g_Debugger.waitingForDebugger = false;
    Ping(Timing_GetTime());
    if (g_Debugger.paused) Debug_PickInstance();
    if (!g_Debugger.paused) {
        if (g_Debugger.extendedProtocol) {
            // Once 128 samples are waiting, newer ones are dropped until Debug_WriteFrameSamples
            // takes the batch.
            if (int32_t(g_FrameSamples.size()) < kMaxFrameSamples) g_FrameSamples.push_back(g_LastFrameRate);
        } else {
            g_FrameSampleSum += g_LastFrameRate;
            ++g_FrameSampleCount;
        }
    }
    // A quit command only sets a flag, and the server is freed here after the link has dropped.
    // Freeing it in the packet handler would delete the server while its own Process call is still
    // running.
    if (!g_Debugger.connected && g_Debugger.quitRequested) {
        g_OutputConsole->Output("Killing debug server\n");
        g_Debugger.quitRequested = false;
        DebugServer_Free();
    }
}

void DebuggerCreateIPSocket()
{
    if (g_OptionsIni.debugAddress.empty()) return;
    g_OutputConsole->Output("DebuggerCreateIPSocket\n");
    RValue kind = RValue_MakeReal(1.0);
    RValue result = RValue_MakeUndefined();
    F_NetworkCreateSocket(result, nullptr, nullptr, 1, &kind);
    g_Debugger.pingSocket = RValue_Kind(result) == VALUE_REAL ? int32_t(result.real) : -1;
    g_Debugger.pingActive = g_Debugger.pingSocket >= 0;
}

void DebuggerDestroyIPSocket()
{
    if (g_Debugger.pingSocket >= 0) {
        g_OutputConsole->Output("DebuggerDestroyIPSocket %d\n", g_Debugger.pingSocket);
        FreeSocket(g_Debugger.pingSocket);
        g_Debugger.pingSocket = -1;
    }
    g_Debugger.pingActive = false;
}

// Acts on the press, not while the button is held: a change of state is needed, and a release only
// updates lastMouseHeld. Each press resets the pick to -1, so clicking empty space clears it. The
// first live instance hit in list order wins.
void Debug_PickInstance()
{
    const SInputPending& input = g_InputState.pending;
    const bool held = input.mouseDown[0] != 0;
    if (held == g_Debugger.lastMouseHeld) return;
    g_Debugger.lastMouseHeld = held;
    if (!held) return;
    g_Debugger.pickedInstance = -1;
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    int x = 0, y = 0;
    Window_ToRoomCoords(input.mouseX, input.mouseY, &x, &y);
    for (CInstance* i = room->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext) {
        if (!i->IsLive()) continue;
        if (i->CollisionPoint(float(x), float(y), true)) {
            g_Debugger.pickedInstance = i->m_id;
            return;
        }
    }
}

void Debug_Poll()
{
    // Watch code runs inside a dispatch already.
    if (Debug_IsEvaluating()) return;
    if (Timing_GetTime() - g_Debugger.lastPollTime > kPollInterval) Debug_Tick();
}

// Ends the hold that a restart packet puts on breakpoints. The flag is lowered before arming, and
// without it the call does nothing, so it can be made at any time.
void Debug_RefreshBreakpoints()
{
    if (g_pDebugServer == nullptr || !g_BreakpointsDisarmed) return;
    g_BreakpointsDisarmed = false;
    Breakpoints_Arm();
}

void Debug_WaitForDebugger()
{
    if (!g_Debugger.waitingForDebugger) return;
    g_OutputConsole->Output("Waiting for debugger to connect...\n");
    while (g_pDebugServer != nullptr && (g_Debugger.waitingForDebugger || !g_Debugger.breakpointsReceived)) {
        Debug_Tick();
        // The window's messages go on, so that closing it ends the wait; so does a
        // termination signal, which the run then acts on.
        Platform_ProcessMessages();
        if (g_Run.quitSeen || Window_QuitPosted() || g_VMStopRequested) break;
        Timing_Sleep(1000, false);
    }
}

// Losing the link turns frame limiting and pacing back on and the profiler off, so the game does
// not keep running with settings chosen by a debugger that has left.
void Debug_SetConnected(bool connected)
{
    g_Debugger.connected = connected;
    g_OutputConsole->Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    if (!connected) {
        g_Debugger.frameLimiting = true;
        g_FramePacing = true;
        CProfiler::SetEnabled(false);
    }
}

bool Debug_IsConnected()
{
    return g_Debugger.connected;
}

void Debug_SetPaused(bool paused)
{
    CProfiler::SetPaused(paused);
    g_Debugger.paused = paused;
    g_Run.debuggerPaused = paused;
    g_Debugger.stepLine = -1;
    g_Debugger.stepCode = nullptr;
    // The window belongs to the game thread; a resume during a dialog leaves it be.
    if (!paused && !t_OnDebuggerThread) Window_BringToFront();
}

// A second call only pauses the profiler again, as one thread is enough. If the start fails the
// pointer goes back to null, so Debug_StopThread then just resumes the profiler.
void Debug_StartThread()
{
    CProfiler::SetPaused(true);
    if (g_DebuggerThread != nullptr) return;
    g_DebuggerThread = new Thread;
    if (!g_DebuggerThread->Start(DebuggerThreadMain, nullptr, "Debugger Thread", 1)) {
        delete g_DebuggerThread;
        g_DebuggerThread = nullptr;
    }
}

void Debug_StopThread()
{
    CProfiler::SetPaused(false);
    if (g_DebuggerThread == nullptr) return;
    g_DebuggerThread->RequestStop();
    // The thread's loop reads its Thread object for the stop flag, so the object may be deleted
    // only after the loop has ended.
    g_DebuggerThread->WaitForExit();
    delete g_DebuggerThread;
    g_DebuggerThread = nullptr;
}

bool Debug_OnDebuggerThread()
{
    return t_OnDebuggerThread;
}

// The header is 16 bytes, with the total length at byte 8 and the command at byte 12; the payload
// follows. A step packet must be at least 20 bytes long: 20 - 16 leaves the 4 that its kind needs.
void ProcessDebugPacket(kvSocket* link, IBuffer* sendBuffer, const uint8_t* packet, int32_t length)
{
    // The net layer cuts packets by their length word; a length below the header, or one
    // that disagrees with the bytes handed over, is not a packet.
    if (length < 16 || packet == nullptr) {
        Malformed(0);
        return;
    }
    const uint32_t command = Packet_ReadWord(packet + 12);
    if (Packet_ReadWord(packet + 8) != uint32_t(length)) {
        Malformed(command);
        return;
    }
    SDebugRequest request;
    request.bytes = packet + 16;
    request.size = uint32_t(length) - 16;
    switch (command) {
    case kDebugCommandGameData:
        Debug_SendGameData(link, sendBuffer);
        return;
    case kDebugCommandPause:
        CProfiler::SetPaused(true);
        g_Debugger.paused = true;
        g_Run.debuggerPaused = true;
        g_Debugger.stepLine = -1;
        g_Debugger.stepCode = nullptr;
        return;
    case kDebugCommandResume:
        Debug_SetPaused(false);
        return;
    case kDebugCommandStep: {
        const uint32_t kind = request.U32();
        if (request.failed) return Malformed(command);
        RequestStep(kind);
        return;
    }
    case kDebugCommandBreakpoints:
        ApplyBreakpoints(request);
        return;
    case kDebugCommandRestart:
        // This flag is what lets Debug_RefreshBreakpoints arm the table again later.
        g_BreakpointsDisarmed = true;
        Breakpoints_Disarm();
        g_NewRoom = kRoomRestartGame;
        if (Debug_EventsWanted()) Debug_LogEvent(kDebugEventGame, "Game restarted");
        // The restart is only a pending room change, so a paused game has to be let go before it
        // can act on it.
        if (g_Debugger.paused) Debug_SetPaused(false);
        return;
    case kDebugCommandPickedInstance:
        DebugOut_Begin(sendBuffer, command);
        DebugOut_U32(sendBuffer, uint32_t(g_Debugger.pickedInstance));
        DebugOut_Send(link, sendBuffer);
        return;
    case kDebugCommandQuit:
        g_Debugger.quitRequested = true;
        g_OutputConsole->Output("Got Debugger quit command\n");
        return;
    case kDebugCommandSymbols:
        Debug_SendKVDebug(link, sendBuffer);
        return;
    case kDebugCommandStatus:
    case kDebugCommandInstances:
    case kDebugCommandStructs:
    case kDebugCommandWatches:
    case kDebugCommandBreakState:
    case kDebugCommandArrays:
    case kDebugCommandDataStructures:
    case kDebugCommandBuffers:
    case kDebugCommandSetDsValue:
    case kDebugCommandTexturePixels:
    case kDebugCommandBatch: {
        // The request sits in the buffer table while it is answered, as the buffers
        // command sees it; the buffer does not own the bytes.
        request.bufferIndex =
            Buffer_CreateFromMemory(const_cast<uint8_t*>(packet), length, false, eBuffer_Fixed, 1);
        AnswerReadCommands(command, link, sendBuffer, request);
        if (request.bufferIndex >= 0) Buffer_Delete(request.bufferIndex);
        return;
    }
    default:
        g_OutputConsole->Output("ProcessDebugPacket called with unknown command %d\n", int(command));
        return;
    }
}

// Returns true when a step was requested, and false on a resume, a freed server or a closing game.
// stepKind must be negative on entry, or the first pass returns at once; Debug_StepCheck and
// Debug_HoldRuntimeError set it to -1 first. Refreshing lastPollTime each round keeps Debug_Poll
// from ticking straight after a long pause.
bool Debug_WaitWhilePaused()
{
    g_Debugger.paused = true;
    g_Run.debuggerPaused = true;
    do {
        g_Debugger.lastPollTime = Timing_GetTime();
        Platform_ProcessMessages();
        ServeLink();
        if (g_Debugger.stepKind >= 0) return true;
        Debug_PickInstance();
        // Tested again because serving the link may have just ended the pause, and a resume should
        // not cost another sleep.
        if (g_Debugger.paused) Timing_Sleep(1000, false);
    } while (g_Debugger.paused && g_pDebugServer != nullptr && !g_Run.quitSeen && !Window_QuitPosted());
    return false;
}

// True means the error was dealt with here; false, with no debugger attached, leaves it to the
// caller. The text is copied into pendingError and kept for the length of the pause, then freed
// once the game resumes.
bool Debug_HoldRuntimeError(const char* text)
{
    // An error of watch or condition code only fails the evaluation.
    if (Debug_IsEvaluating()) return true;
    if (!g_Debugger.connected) return false;
    if (g_Debugger.pendingError != nullptr) MemoryManager::Free(g_Debugger.pendingError);
    const size_t n = std::strlen(text) + 1;
    g_Debugger.pendingError = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
    std::memcpy(g_Debugger.pendingError, text, n);
    g_Debugger.stepKind = -1;
    Breakpoints_Disarm();
    Debug_WaitWhilePaused();
    Breakpoints_Arm();
    if (g_Debugger.pendingError != nullptr) MemoryManager::Free(g_Debugger.pendingError);
    g_Debugger.pendingError = nullptr;
    return true;
}

bool Debug_StepStops(const void* code, int32_t line, int32_t depth)
{
    const SDebuggerState& d = g_Debugger;
    if (code == nullptr) return false;
    if (code == d.stepCode && line == d.stepLine) return false;
    return d.stepKind == 0 || (d.stepDepth >= depth && (d.stepKind != 2 || code != d.stepCode));
}

bool Debug_EventsWanted()
{
    return g_pDebugServer != nullptr && g_Debugger.extendedProtocol && g_GameHeader.debuggerDisabled == 0;
}

// currentPc is moved to the stopping instruction for the pause, because RequestStep takes the
// starting line of the next step from it, and is put back afterwards. stepKind is cleared before
// waiting, so a value found later comes from a new step request.
void Debug_StepCheck(VMExecContext& ctx, int32_t pc)
{
    if (ctx.code == nullptr) return;
    if (!Debug_StepStops(CodeIdentity(ctx.code), VM_GetLine(ctx.code, pc), RunningDepth())) return;
    g_Debugger.stepKind = -1;
    const int32_t saved = ctx.currentPc;
    ctx.currentPc = pc;
    Breakpoints_Disarm();
    Debug_WaitWhilePaused();
    Breakpoints_Arm();
    ctx.currentPc = saved;
}

// Text is cut to 511 characters and formatted before the lock is taken. At the limit new events
// are dropped and the older ones kept, with the overflow flag raised until Debug_WriteEvents
// empties the list.
void Debug_LogEvent(uint16_t category, const char* format, ...)
{
    char text[kEventTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text[kEventTextSize - 1] = '\0';
    std::lock_guard<std::mutex> lock(g_OutputLock);
    if (int32_t(g_Events.size()) >= kDebugEventLimit) {
        g_EventsOverflowed = true;
        return;
    }
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
    std::memcpy(copy, text, n);
    g_Events.push_back({category, copy});
}

void Debug_AppendOutput(const char* text)
{
    if (text == nullptr) return;
    std::lock_guard<std::mutex> lock(g_OutputLock);
    const size_t n = std::strlen(text);
    // Text that does not fit is dropped whole, never cut. If the buffer were 100 bytes with 90
    // used, 8 more characters would fit (98) and 9 would not. A shorter text may still be accepted
    // after a longer one was refused.
    if (size_t(g_OutputLength) + n > size_t(kDebugOutputSize - 2)) return;
    if (g_OutputText == nullptr)
        g_OutputText = static_cast<char*>(MemoryManager::Alloc(kDebugOutputSize, __FILE__, __LINE__, true));
    // Copies the zero too, so the buffer is a complete string after each append; the next append
    // overwrites that zero.
    std::memcpy(g_OutputText + g_OutputLength, text, n + 1);
    g_OutputLength += int32_t(n);
}

// Reading consumes: each event's text is freed once written and the list is emptied, so an event
// is reported once. The lock is held throughout so that the count written first matches the
// entries after it.
void Debug_WriteEvents(IBuffer* reply)
{
    std::lock_guard<std::mutex> lock(g_OutputLock);
    DebugOut_U16(reply, uint16_t(g_Events.size()));
    for (SDebugEvent& event : g_Events) {
        DebugOut_U16(reply, event.category);
        Debug_WriteString(reply, event.text);
        MemoryManager::Free(event.text);
    }
    g_Events.clear();
    g_EventsOverflowed = false;
}

void Debug_WriteOutputText(IBuffer* reply)
{
    std::lock_guard<std::mutex> lock(g_OutputLock);
    Debug_WriteString(reply, g_OutputText != nullptr ? g_OutputText : "");
    if (g_OutputText != nullptr) g_OutputText[0] = '\0';
    g_OutputLength = 0;
}

// Only stores the value; Debug_Tick samples it once per unpaused tick, so ticks between two
// updates record the same rate again.
void Debug_SetFrameRate(float fps)
{
    g_LastFrameRate = fps;
}

void Debug_WriteFrameSamples(IBuffer* reply)
{
    if (g_Debugger.extendedProtocol) {
        DebugOut_U32(reply, uint32_t(g_FrameSamples.size()));
        for (float sample : g_FrameSamples)
            DebugOut_F32(reply, sample);
        DebugOut_U32(reply, uint32_t(g_FPS));
        g_FrameSamples.clear();
        return;
    }
    // The average is cut to a whole number: a sum of 178.5 over 3 samples is 59.5 and is sent as
    // 59. With no samples since the last read, 0 is sent instead of dividing by zero.
    const int32_t average =
        g_FrameSampleCount > 0 ? int32_t(g_FrameSampleSum / float(g_FrameSampleCount)) : 0;
    DebugOut_U32(reply, uint32_t(average));
    g_FrameSampleSum = 0.0f;
    g_FrameSampleCount = 0;
}

bool Debug_FrameLimiting()
{
    return g_Debugger.frameLimiting;
}
