// startup.cpp: the process's outer loop, module initialisation, the start-up sequence and
// the shutdown in fixed order. Each step that belongs to another module is one call into
// it; the order is the contract, so steps are not merged or moved.
#include "runtime/startup.h"

#include "audio/audio_lifecycle.h"
#include "draw/background.h"
#include "draw/camera.h"
#include "draw/draw_lifecycle.h"
#include "draw/draw_state.h"
#include "draw/font.h"
#include "draw/sprite.h"
#include "draw/text_layout.h"
#include "ds/ds_lifecycle.h"
#include "extension/extension_lifecycle.h"
#include "gfx/buffer_host.h"
#include "gfx/effects_manager.h"
#include "gfx/embedded_image_table.h"
#include "gfx/frame.h"
#include "gfx/gpu_builtins.h"
#include "gfx/graphics_device.h"
#include "gfx/shader.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_group.h"
#include "gfx/texture_load_manager.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "input/input_lifecycle.h"
#include "net/net_lifecycle.h"
#include "os/os_file.h"
#include "os/os_process.h"
#include "os/os_signal.h"
#include "physics/physics_lifecycle.h"
#include "platform/buffer_builtins.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/crc32.h"
#include "platform/embedded_images.h"
#include "platform/file_builtins.h"
#include "platform/job_manager.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "platform/platform_services.h"
#include "platform/thread.h"
#include "platform/timing.h"
#include "rollback/rollback_lifecycle.h"
#include "room/background_element_builtins.h"
#include "room/layer_activation_builtins.h"
#include "room/room_lifecycle.h"
#include "room/sequence_element_builtins.h"
#include "room/sprite_element_builtins.h"
#include "runtime/at_file_move.h"
#include "runtime/code_chunks.h"
#include "runtime/command_line.h"
#include "runtime/debug_builtins.h"
#include "runtime/event.h"
#include "runtime/event_lists.h"
#include "runtime/event_names.h"
#include "runtime/event_state.h"
#include "runtime/game_file.h"
#include "runtime/game_locate.h"
#include "runtime/game_paths.h"
#include "runtime/game_step.h"
#include "runtime/gen8.h"
#include "runtime/gif_builtins.h"
#include "runtime/high_score.h"
#include "runtime/language.h"
#include "runtime/launch_block.h"
#include "runtime/main_loop.h"
#include "runtime/main_window.h"
#include "runtime/misc_builtins.h"
#include "runtime/object_resource.h"
#include "runtime/optn.h"
#include "runtime/resource_builtins.h"
#include "runtime/room_flow.h"
#include "runtime/run_settings.h"
#include "runtime/run_state.h"
#include "runtime/tags.h"
#include "runtime/time_source.h"
#include "runtime/time_source_builtins.h"
#include "runtime/window_services.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/timeline.h"
#include "value/gc.h"
#include "value/method_builtins.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "value/type_builtins.h"
#include "vm/code.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "vm/variable_builtin.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"
#include "vm/debug_network_interface.h"
#include "vm/profiler.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

int32_t g_ExitCode = 0;
uint8_t g_RunState = 0;
bool g_RestartRequested = false;
bool g_ReleaseValidating = true;
namespace {
DummyConsole g_DiscardConsole;
}
tagIConsole* g_StartupConsole = &g_DiscardConsole;

namespace {

std::string g_CommandLineText;
bool g_StartupFailed = false;
int g_MainThreadSlot = -1;

// The system sleeps to the millisecond, so the finest timer period is 1 ms.
constexpr int kTimerPeriodMin = 1;
constexpr int kTimerPeriodMax = 1000000;
bool g_SchedulerSet = false;
int g_SchedulerPeriod = -1;
int g_SleepMarginBeforeScheduler = 0;

void UnsetSchedulerResolution()
{
    if (!g_SchedulerSet) return;
    g_SchedulerSet = false;
    g_DebugConsole->Output("Unsetting previous scheduler resolution of %d\n", g_SchedulerPeriod);
    g_SleepMargin = g_SleepMarginBeforeScheduler;
    g_SchedulerPeriod = -1;
}

// The process command line as one text: arguments that hold spaces (or nothing) are quoted
// so that the tokenizer gives them back whole.
std::string JoinArguments(int argc, char** argv)
{
    std::string text;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        bool quote = arg.empty();
        for (unsigned char c : arg)
            quote = quote || c < '!';
        if (i > 0) text += ' ';
        text += quote ? "\"" + arg + "\"" : arg;
    }
    return text;
}

// data.win beside the program, when it can be read.
std::string DefaultGameFile()
{
    std::string exe = OsProcess_ExePath();
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string path = exe.substr(0, slash + 1) + "data.win";
    return OsFile_Exists(path.c_str()) && !OsFile_IsFolder(path.c_str()) ? path : "";
}

// "-debugoutput" makes the start-up log visible (it then goes where g_DebugConsole goes).
void SelectStartupConsole()
{
    g_StartupConsole = g_CommandLine.debugOutputGiven ? g_DebugConsole : &g_DiscardConsole;
}

// A group whose module has not landed yet is logged and registers nothing (null).
struct SBuiltinGroup
{
    const char* label;
    void (*registerGroup)();
};

void RegisterHighScores()
{
    HighScore_Load();
}
void RegisterBuffers()
{
    Buffer_RegisterBuiltins();
    VertexBuffer_RegisterBuiltins();
    BufferHost_Install();
}
void RegisterShaders()
{
    Shader_RegisterBuiltins();
    VertexFormat_RegisterBuiltins();
}
void RegisterKivo()
{
    KivoFunctions_RegisterBuiltins();
    Win8_RegisterBuiltins();
    Layer_RegisterBuiltins();
    BackgroundElement_RegisterBuiltins();
    SpriteElement_RegisterBuiltins();
    LayerActivation_RegisterBuiltins();
    SequenceElement_RegisterBuiltins();
}

const SBuiltinGroup kBuiltinGroups[] = {
    {"HighScore..", RegisterHighScores},
    {"Game..", Game_RegisterBuiltins},
    {"Math..", Math_RegisterBuiltins},
    {"Graphic..", Graphics_RegisterBuiltins},
    {"Action..", Action_RegisterBuiltins},
    {"File..", File_RegisterBuiltins},
    {"Resource..", Resource_RegisterBuiltins},
    {"Interaction..", Interaction_RegisterBuiltins},
    {"3D..", GPU_RegisterBuiltins},
    {"Particle..", Particle_RegisterBuiltins},
    {"Misc..", Misc_RegisterBuiltins},
    {"Time..", Time_RegisterBuiltins},
    {"DS..", DS_RegisterBuiltins},
    {"Sound..", Audio_RegisterBuiltins},
    {"Physics..", Physics_RegisterBuiltins},
    {"Gamepad..", Gamepad_RegisterBuiltins},
    {"Buffers..", RegisterBuffers},
    {"Networking..", Network_RegisterBuiltins},
    {"Shaders..", RegisterShaders},
    {"Kivo..", RegisterKivo},
    {"Multiplayer..", Rollback_RegisterBuiltins},
};

// Allocation failures are script runtime errors, so a game can see where they happened.
// Only the main thread runs scripts: elsewhere a raised script error would have nobody to
// catch it, so the allocation just fails there and its caller sees null.
void ReportMemoryFailure(const char* message, bool always)
{
    if (g_MainThreadSlot < 0 || Tls_GetValue(g_MainThreadSlot) == nullptr) return;
    KVError("%s", message);
}

// Where a runtime error happened, for its report: the event being dispatched.
void ErrorLocation(SErrorLocation* location)
{
    location->eventType = g_EventState.eventType;
    location->eventNumber = g_EventState.eventNumber;
    location->actionIndex = g_EventState.actionIndex;
    location->eventName = Event_GetName(g_EventState.eventType, g_EventState.eventNumber);
    // A moment's event object is its timeline's index, not an object's.
    const char* owner = g_EventState.eventType == kTimelineMomentEvent
                            ? TimeLine_GetName(g_EventState.eventObject)
                            : Object_GetName(g_EventState.eventObject);
    location->ownerName = owner != nullptr ? owner : "<undefined>";
}

// An aborting error ends the game at the end of the frame and stops the message loop.
void ErrorEndGame()
{
    g_NewRoom = kRoomEndGameWithCode;
    Window_PostQuit();
}

void InstallErrorHost()
{
    SErrorHost host;
    host.getLocation = ErrorLocation;
    host.endGame = ErrorEndGame;
    host.globalObject = Variable_GetGlobalObject;
    Error_SetHost(host);
}

void StartupLog(const char* line)
{
    g_StartupConsole->Output("%s", line);
}

bool StartGraphics()
{
    StartupLog("Create Window\n");
    Window_Create(g_GameHeader.windowWidth, g_GameHeader.windowHeight);
    StartupLog("Init Graphics\n");
    if (Lumeno_InitGraphics()) return true;
    Startup_Fail(1);
    return false;
}

void LoadAndPrepare()
{
    StartupLog("Create Load Form\n");
    StartupLog("Do The Work\n");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    CRC32_InitTable();
    if (!LoadGameData()) {
        g_DebugConsole->Output("Failed to load the game\n");
        Startup_Fail(1);
        return;
    }
    Variable_ResetGlobalDefined();
    StartupLog("PrepareGame()\n");
    if (!PrepareGame()) {
        Startup_Fail(1);
        return;
    }
    StartupLog("Run_Start\n");
    Run_Start();
    Audio_PostSystemStatusEvent();
}

void StartUpSteps()
{
    StartupLog("Create Error Form\n");
    Error_InitForm();
    g_JobManager = new JobManager();
    g_JobManager->Init();
    g_JobManager->StartThreads();
    TextureLoadManager_Create();
    StartupLog("\n***************************************\n");
    g_StartupConsole->Output("*     Kivo Works Lumeno v%d.%d(%d)[r%d]    *\n", 2022, 0, 3, 115);
    StartupLog("***************************************\t \n");
    MemoryManagerMutex_Init();
    LumenoLoadGame();
    if (g_StartupFailed) return;
    StartupLog("Get Resolution\n");
    Code_Load(GameFile_Start(), GameFile_Size());
    if (!GameFile_LoadFailed() && !GameFile_HeaderFound())
        GameFile_Fail("Error attempting to load wad file without a header chunk\n");
    if (GameFile_LoadFailed()) {
        Startup_Fail(1);
        return;
    }
    if (!StartGraphics()) return;
    StartupLog("IO Init\n");
    IO_Init();
    StartupLog("Process Messages\n");
    Platform_ProcessMessages();
    StartupLog("Splash!\n");
    StartupLog("Start Frame\n");
    Start_Frame();
    StartupLog("Part Create Textures\n");
    Particle_CreateDefaultShapes();
    StartupLog("Debug Init Remote Interface\n");
    StartupLog("VM Init\n");
    VM_Init();
    Debug_StartServer();
    LoadAndPrepare();
}

void InitModules()
{
    MemoryManager::SetFailureHook(ReportMemoryFailure);
    EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
    Timing_Init();
    CRC32_InitTable();
    MemoryManager::Init();
    SharedLumenoBlock_Init();
    Platform_InitTempDirectory();
    GR_Draw_InitCircleTable();
    Error_Init();
    InstallErrorHost();
    Asset_SetLookup(Asset_FindByName);
    Particle_Init();
    Run_InitState();
    // Before the variable chunk is read: a loaded name that names a built-in variable
    // takes the built-in's id.
    Variable_BuiltIn_Init();
    Path_ClearTable();
    HighScore_Init();
    Run_ClearPendingLists();
    Camera_RegisterBuiltins();
    Platform_ProcessMessages();
}

} // namespace

void Startup_Fail(int32_t code)
{
    g_StartupFailed = true;
    g_ExitCode = code;
}

bool Startup_Failed()
{
    return g_StartupFailed;
}

void Lumeno_RegisterBuiltins()
{
    for (const SBuiltinGroup& group : kBuiltinGroups) {
        g_StartupConsole->Output("%s", group.label);
        if (group.registerGroup != nullptr) group.registerGroup();
    }
    StartupLog("Fini\n");
}

bool Lumeno_Init()
{
    try {
        InitModules();
    } catch (const KVVXLException& e) {
        VM_ReportUnhandledException(e.m_value);
    }
    return true;
}

void Lumeno_MarkMainThread()
{
    g_MainThreadSlot = Tls_Alloc();
    if (g_MainThreadSlot >= 0) Tls_SetValue(g_MainThreadSlot, reinterpret_cast<void*>(1));
}

void Lumeno_StartUp()
{
    SelectStartupConsole();
    Lumeno_MarkMainThread();
    // Until the variable chunk is read, errors are shown instead of thrown.
    Error_SetVariableTablesLoaded(false);
    try {
        StartUpSteps();
    } catch (const KVVXLException& e) {
        VM_ReportUnhandledException(e.m_value);
    } catch (const SVMAbandon&) {
        // Asked to stop while start-up ran game code (a global initialiser, a room's start):
        // the game ends, with or without a main loop to see it.
        Run_TakeStopRequest();
    }
}

void Lumeno_EndRun()
{
    IO_Shutdown();
}

void Lumeno_Shutdown()
{
    try {
        Gesture_Shutdown();
        Platform_Free();
        CProfiler::DumpIfRequested();
        CProfiler::Free();
        Debug_Shutdown();
        Network_Shutdown();
        Audio_Shutdown();
        Sequence_FreeAll();
        HighScore_Save();
        Error_Shutdown();
        Function_FreeTable();
        Code_FreeTable();
        MPGrid_FreeAll();
        Room_FreeAll();
        Run_FreePersistentList();
        // Time sources outlive rooms and restarts, not the game: their callbacks are its code.
        TimeSource_FreeAll();
        Object_FreeEventLists();
        Object_FreeAll();
        Particle_FreeAll();
        Sprite_FreeAll();
        GR_D3D_PreShutdown();
        Background_FreeAll();
        Script_Free();
        // Cached methods point at the script table's code, which is gone now.
        Method_Free();
        Variable_BuiltIn_Free();
        Font_FreeAll();
        Font_FreeDefault();
        FileFunctions_CloseAll();
        TimeLine_FreeAll();
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        // Shader texts and pages may lie inside the data file, so they go before it;
        // surfaces go before the pages, as their textures may still be render targets.
        Shader_FreeAll();
        EffectsManager_Shutdown();
        Surface_FreeAll();
        Texture_FreeAll();
        TextureGroup_FreeAll();
        EmbeddedImage_FreeTable();
        // Languages and tags point into the game data image.
        Language_Free();
        Tags_Free();
        Lumeno_FreeGameData();
        GR_D3D_Shutdown();
        Window_Destroy();
        VM_Shutdown();
        // Open GIFs write into buffers of the table.
        Gif_FreeAll();
        Buffer_DeleteAll();
        DS_FreeAll();
        // Collect while the pins still hold, then let go of the global object and the roots.
        GC_CollectAll();
        GC_Shutdown();
        Variable_SetGlobalObject(nullptr);
        GC_ResetGenerations();
    } catch (const KVVXLException& e) {
        VM_ReportUnhandledException(e.m_value);
    }
    if (g_JobManager != nullptr) {
        delete g_JobManager;
        g_JobManager = nullptr;
    }
    if (g_MainThreadSlot >= 0) {
        Tls_Free(g_MainThreadSlot);
        g_MainThreadSlot = -1;
    }
}

void Platform_SetSchedulerResolution(int milliseconds)
{
    UnsetSchedulerResolution();
    if (milliseconds <= 0) return;
    g_SchedulerPeriod = std::clamp(milliseconds, kTimerPeriodMin, kTimerPeriodMax);
    g_SchedulerSet = true;
    g_DebugConsole->Output("Setting scheduler resolution to %d\n", g_SchedulerPeriod);
    g_SleepMarginBeforeScheduler = g_SleepMargin;
    if (g_SleepMargin > g_SchedulerPeriod) g_SleepMargin = g_SchedulerPeriod;
}

int Platform_GetSchedulerResolution()
{
    return g_SchedulerSet ? g_SchedulerPeriod : -1;
}

void Lumeno_SetReleaseMode(bool validating)
{
    g_ReleaseValidating = validating;
    DS_RegisterGridAccessors(validating);
    VertexBuffer_SelectHandlers(validating);
}

void Run_InitState()
{
    g_RunState = 0;
    g_StartupFailed = false;
    g_Run = SRunState{};
    g_Run.scoreCaption = RefString_Create("Score: '");
    g_Run.livesCaption = RefString_Create("Lives: ");
    g_Run.healthCaption = RefString_Create("Health: ");
}

void Run_FreeState()
{
    for (RefString* caption : {g_Run.scoreCaption, g_Run.livesCaption, g_Run.healthCaption})
        if (caption != nullptr) caption->DecRef();
    g_Run = SRunState{};
    g_RunState = 0;
    GamePaths_SetWorkingDirectory(nullptr);
    // The run is over: every script object goes, pinned or not, so a restart starts clean.
    Variable_SetGlobalObject(nullptr);
    GC_SetGlobalObject(nullptr);
    GC_FreeAll();
}

void Lumeno_PrepareRestart()
{
    if (!g_CommandLine.exitGiven) return;
    const std::string next = g_CommandLine.exitFile;
    g_CommandLine.exitGiven = false;
    g_CommandLine.exitFile.clear();
    g_CommandLineText = "-game \"" + next + "\"";
    g_RestartRequested = true;
    Header_Reset();
    GamePaths_SetGameName("");
}

namespace {

// A step after the game loop: a stop request abandons the script it interrupts there, not the
// rest of the way to shutdown.
template <class TStep> void RunToTheEnd(TStep step)
{
    try {
        step();
    } catch (const SVMAbandon&) {
        Run_TakeStopRequest();
    }
}

} // namespace

int Lumeno_Main(int argc, char** argv)
{
    g_ExitCode = 0;
    OsSignal_WatchStop(&g_VMStopRequested);
    g_CommandLineText = JoinArguments(argc, argv);
    AtFileMove_Run(OsFile_CurrentFolder().c_str());
    do {
        g_RestartRequested = false;
        g_CommandLine.gameFile = DefaultGameFile();
        Lumeno_ParseCommandLine(g_CommandLineText.c_str());
        // Until the options chunk's defaults turn the dialog on again.
        g_Options.showErrorDialog = !g_CommandLine.noErrors;
        g_CodeExecutionEnabled = g_CommandLine.runCode;
        g_DebugDisplayFlags = static_cast<uint32_t>(g_CommandLine.debugOverlayFlags);
        g_VMTrace = g_VMTrace || g_CommandLine.trace;
        if (!g_CommandLine.gameFile.empty())
            g_CommandLine.gameFile = OsFile_FullPath(g_CommandLine.gameFile.c_str());
        if (!Lumeno_Init()) return 0;
        Platform_SetSchedulerResolution(kTimerPeriodMin);
        Lumeno_StartUp();
        if (!g_CommandLine.headless) Run_MainLoop();
        GC_SetGameRunning(false);
        if (g_RunState == 0) RunToTheEnd(Run_GameEnd);
        Lumeno_EndRun();
        Window_PostQuit();
        RunToTheEnd(Lumeno_Shutdown);
        Lumeno_PrepareRestart();
        Run_FreeState();
    } while (g_RestartRequested && !Run_StopTaken());
    UnsetSchedulerResolution();
    return g_ExitCode;
}
