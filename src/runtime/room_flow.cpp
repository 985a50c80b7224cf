// room_flow.cpp: see room_flow.h. The steps of a room's end and start run in a fixed order
// that games can observe through their events; each step that belongs to another module
// (cameras, layers, effects, particles, physics, input) is one call into it.
#include "runtime/room_flow.h"

#include <string>
#include <vector>

#include "audio/audio_lifecycle.h"
#include "draw/camera.h"
#include "draw/draw_lifecycle.h"
#include "draw/draw_state.h"
#include "extension/extension_lifecycle.h"
#include "gfx/gfx_lifecycle.h"
#include "gfx/render_state_manager.h"
#include "input/input_lifecycle.h"
#include "input/io_clear.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"
#include "room/collision_tree.h"
#include "room/instance.h"
#include "room/instance_commands.h"
#include "room/instance_list.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_lists.h"
#include "runtime/event_state.h"
#include "runtime/game_save.h"
#include "runtime/game_step.h"
#include "runtime/gen8.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"
#include "runtime/startup.h"
#include "runtime/window_services.h"
#include "value/gc.h"
#include "vm/code.h"
#include "vm/vm_error.h"
#include "vm/debug_network_interface.h"

int32_t g_NewRoom = kRoomNone;
int32_t g_RunRoomIndex = 0;
SPtrList g_PersistentInstances;

namespace {

constexpr int32_t kOtherGameStart = 2;
constexpr int32_t kOtherGameEnd = 3;
constexpr int32_t kOtherRoomStart = 4;
constexpr int32_t kOtherRoomEnd = 5;
constexpr int32_t kRoomCodeEvent = -2; // event type of a room's creation code

// The layer name of each carried instance, parallel to g_PersistentInstances; empty when
// the instance was on no layer it could take along.
std::vector<std::string> g_PersistentLayerNames;

// A room switch that an event of a room start asked for, held until the start is over.
int32_t g_HeldRoomSwitch = kRoomNone;

bool LayerMode()
{
    return g_GameHeader.majorVersion2;
}

CInstance* Carried(int32_t i)
{
    return static_cast<CInstance*>(g_PersistentInstances.items[i]);
}

// Empties the carried lists; `release` unpins the instances, which then go to the collector.
void ForgetCarried(bool release)
{
    if (release) {
        for (int32_t i = 0; i < g_PersistentInstances.count; ++i)
            GC_RemoveRoot(Carried(i));
    }
    g_PersistentInstances.count = 0;
    g_PersistentLayerNames.clear();
}

void ApplyAndRemove(CRoom* room, bool upToCurrentFrame)
{
    UpdateActiveLists();
    room->RemoveMarkedInstances(upToCurrentFrame);
}

// Runs creation code of an instance or a room; an error that leaves it is reported and the
// room start goes on.
void RunCode(CInstance* self, CCode* code)
{
    RValue result = RValue_MakeUndefined();
    try {
        Code_ExecuteOrReport(self, self, code, &result, 0);
    } catch (const KVVXLException& e) {
        VM_ReportUnhandledException(e.m_value);
    }
    RValue_Free(&result);
}

// A room start runs to its end even when one of its instances asks for another room: the
// request waits until the room has started (a later request replaces it). Ending,
// restarting and loading are never held back.
void HoldRoomSwitch()
{
    if (g_NewRoom < 0) return;
    g_HeldRoomSwitch = g_NewRoom;
    g_NewRoom = kRoomNone;
}

void ReleaseHeldRoomSwitch()
{
    if (g_NewRoom == kRoomNone) g_NewRoom = g_HeldRoomSwitch;
    g_HeldRoomSwitch = kRoomNone;
}

// ---------------------------------------------------------------------------------------------
// Room end

// The persistent live instances of the active list, each with its layer's name.
void CollectCarried(CRoom* room)
{
    constexpr uint32_t kCarryMask = INSTF_PERSISTENT | INSTF_DELETED | INSTF_DEACTIVATED | INSTF_PENDING_DESTROY;
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr; instance = instance->m_pRoomNext) {
        instance->DeletePhysicsObject();
        if ((instance->m_instanceFlags & kCarryMask) != INSTF_PERSISTENT) continue;
        const CLayer* layer = (instance->m_instanceFlags & INSTF_ON_LAYER) != 0
                                  ? Layer_FindById(room, instance->m_nLayerID)
                                  : nullptr;
        PtrList_AddUnique(&g_PersistentInstances, instance);
        g_PersistentLayerNames.emplace_back(layer != nullptr && !layer->m_dynamic && layer->m_pName != nullptr
                                                ? layer->m_pName
                                                : "");
    }
}

// A persistent room that is left keeps its instances, out of every global lookup.
void PutAwayKeptRoom(CRoom* room)
{
    constexpr uint32_t kStays = INSTF_PERSISTENT | INSTF_DELETED | INSTF_DEACTIVATED | INSTF_PENDING_DESTROY;
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr; instance = instance->m_pRoomNext) {
        if ((instance->m_instanceFlags & kStays) != 0) continue;
        if (instance->m_pObject != nullptr) instance->m_pObject->RemoveInstance(instance);
        const int32_t layerId = instance->m_nLayerID; // kept for the room's return
        room->RemoveInstanceFromLayer(instance);
        instance->m_nLayerID = layerId;
        InstanceMap_Remove(instance);
    }
    Layer_CleanUpElements(room);
    CollisionTree_Reset();
}

void DeleteRoom(CRoom* room)
{
    Layer_CleanUpElements(room);
    if (Room_GetPersistentCopy(g_RunRoomIndex) == room)
        Room_SetPersistentCopy(g_RunRoomIndex, nullptr);
    else
        delete room;
}

// ---------------------------------------------------------------------------------------------
// Room start

// A kept room's instances come back into the global lookups and the collision tree.
void BringBackKeptRoom(CRoom* room)
{
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr; instance = instance->m_pRoomNext) {
        if (instance->m_pObject != nullptr) instance->m_pObject->AddInstance(instance);
        instance->RecreatePhysicsBody(room);
        InstanceMap_Add(instance);
        instance->m_instanceFlags &= ~INSTF_IN_COLLISION_TREE;
        CollisionTree_AddInstance(instance);
    }
    for (CInstance* instance = room->m_deactivated.m_pFirst; instance != nullptr; instance = instance->m_pRoomNext) {
        instance->RecreatePhysicsBody(room);
        instance->m_instanceFlags &= ~INSTF_IN_COLLISION_TREE;
    }
    CollisionTree_Rebuild(true);
}

// The instance of the room (not `carried` itself) with the carried instance's id.
CInstance* FindSameId(CRoom* room, const CInstance* carried)
{
    for (const SRoomInstanceList* list : {&room->m_active, &room->m_deactivated}) {
        for (CInstance* instance = list->m_pFirst; instance != nullptr; instance = instance->m_pRoomNext)
            if (instance->m_id == carried->m_id && instance != carried) return instance;
    }
    return nullptr;
}

// The carried instance goes on its layer (by depth when it has none) and is known as
// created already.
void PlaceOnLayer(CRoom* room, CInstance* instance, CLayer* layer)
{
    instance->m_instanceFlags &= ~INSTF_ON_LAYER;
    instance->m_nLayerID = layer != nullptr ? layer->m_id : -1;
    Layer_AddInstanceByDepth(room, instance);
    if (layer != nullptr) instance->m_depth = float(layer->m_depth);
    instance->m_instanceFlags &= ~INSTF_IN_COLLISION_TREE;
    instance->m_instanceFlags |= INSTF_SKIP_CREATION;
}

// A kept room that still holds the carried instance's id: its instance takes the carried
// state, and the carried copy goes to the collector.
void MergeCarried(CRoom* room, CInstance* existing, CInstance* carried, CLayer* layer)
{
    if (LayerMode()) {
        existing->m_depth = carried->m_depth;
        room->RemoveInstanceFromLayer(existing);
    }
    existing->CopyFrom(carried, true);
    existing->RecreatePhysicsBody(room);
    PlaceOnLayer(room, existing, layer);
    GC_RemoveRoot(carried);
}

void EnterCarried(CRoom* room, CInstance* carried, CLayer* layer)
{
    if (carried->m_pObject != nullptr) carried->m_pObject->AddInstance(carried);
    carried->m_instanceFlags |= INSTF_BBOX_STALE;
    carried->MarkCollisionDirty();
    // The room's data may place an element for this id: the carried instance replaces it.
    if (CLayerInstanceElement** element = room->m_instanceElementMap.Find(carried->m_id))
        Layer_RemoveElement(room, (*element)->m_pLayer, *element, false);
    carried->RecreatePhysicsBody(room);
    RoomList_InsertByDepth(&room->m_active, carried);
    InstanceMap_Add(carried);
    PlaceOnLayer(room, carried, layer);
    Object_InheritKeepInTree(carried->m_pObject);
}

void BringInCarried(CRoom* room)
{
    for (int32_t i = 0; i < g_PersistentInstances.count; ++i) {
        CInstance* carried = Carried(i);
        const std::string& name = g_PersistentLayerNames[size_t(i)];
        CLayer* layer = nullptr;
        if (!name.empty()) {
            layer = Layer_FindByName(room, name.c_str());
            if (layer == nullptr) layer = Layer_Create(room, int32_t(carried->m_depth), name.c_str());
        }
        if (CInstance* existing = FindSameId(room, carried))
            MergeCarried(room, existing, carried, layer);
        else
            EnterCarried(room, carried, layer);
    }
    ForgetCarried(false);
}

// Pre-create, create and creation code of each instance the room's definitions made, one
// instance after the other.
void RunCreationEvents(CRoom* room)
{
    const std::vector<int32_t> ids = std::move(room->m_createdIds);
    room->m_createdIds.clear();
    for (const int32_t id : ids) {
        CInstance* instance = Instance_Find(id);
        if (instance == nullptr) continue;
        if ((instance->m_instanceFlags & INSTF_SKIP_CREATION) != 0) {
            instance->m_instanceFlags &= ~INSTF_SKIP_CREATION;
            continue;
        }
        if ((instance->m_instanceFlags & (INSTF_DELETED | INSTF_PENDING_DESTROY)) != 0) continue;
        Event_Perform(instance, instance, EVENT_PRECREATE, 0);
        if (instance->m_pPreCreateCode != nullptr) RunCode(instance, instance->m_pPreCreateCode);
        Event_Perform(instance, instance, EVENT_CREATE, 0);
        if (instance->m_pCreationCode != nullptr) RunCode(instance, instance->m_pCreationCode);
        instance->m_instanceFlags |= INSTF_CREATED;
        HoldRoomSwitch();
    }
}

// The room's creation code runs on a stand-in instance of no object.
void RunRoomCode(CRoom* room)
{
    const SEventState saved = g_EventState;
    g_EventState.eventObject = -1;
    g_EventState.eventType = kRoomCodeEvent;
    g_EventState.eventNumber = -1;
    auto* standIn = new CInstance(0.0f, 0.0f, 0, Object_Count(), false);
    GC_AddRoot(standIn);
    RunCode(standIn, room->m_pCreationCode.get());
    GC_RemoveRoot(standIn);
    g_EventState.eventObject = saved.eventObject;
    g_EventState.eventType = saved.eventType;
    g_EventState.eventNumber = saved.eventNumber;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The pending room change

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
        Gamepad_AnnounceConnected();
        Debug_RefreshBreakpoints();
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
    // Checked before the room ends, so that the game stays where it is.
    if (!Room_Exists(index)) {
        g_DebugConsole->Output("Unable to switch to room %d: no such room\n", index);
        g_NewRoom = kRoomNone;
        return;
    }
    if (Debug_EventsWanted() && g_Run.currentRoom != nullptr)
        Debug_LogEvent(kDebugEventGame, "Room switch from %s to %s", g_Run.currentRoom->m_name.c_str(),
                       Room_GetName(index));
    Run_RoomEnd(false);
    Run_RoomStart(index, false);
}

void Run_RoomEnd(bool gameEnding)
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    for (const SRoomViewRecord& view : room->m_views) {
        CCamera* camera = view.cameraId != -1 ? g_CameraManager.GetCamera(view.cameraId) : nullptr;
        if (camera != nullptr) camera->SetKeep(room->m_persistent);
    }
    if (LayerMode()) g_CameraManager.ClearRoomCameras();
    ApplyAndRemove(room, true);

    // The events below run whatever room change is pending.
    const int32_t pending = g_NewRoom;
    g_NewRoom = kRoomNone;
    Effect_CallMethodOnAllLayers("room_end");
    Event_PerformAll(EVENT_OTHER, kOtherRoomEnd);
    ApplyAndRemove(room, true);
    if (gameEnding) {
        Event_PerformAll(EVENT_OTHER, kOtherGameEnd);
        room->CleanUpPersistentInstances();
        ApplyAndRemove(room, true);
    }
    g_NewRoom = pending;

    ParticleSystem_RoomEnd();
    IO_HideVirtualKeys();
    Run_ClearActivationChanges();
    ForgetCarried(false);
    CollectCarried(room);
    if (room->m_persistent) {
        for (int32_t i = 0; i < g_PersistentInstances.count; ++i)
            room->DetachInstance(Carried(i));
    }
    ApplyAndRemove(room, true);
    g_ActiveCandidatesStale = g_DeactivatedCandidatesStale = true;
    if (room->m_persistent)
        PutAwayKeptRoom(room);
    else
        DeleteRoom(room); // its destruction detaches the carried instances
    g_ActivationChangeList.count = 0;
}

void Run_RoomStart(int32_t index, bool firstRoom)
{
    g_NewRoom = kRoomNone;
    if (firstRoom) IO_Clear();
    if (!Room_Exists(index)) {
        g_DebugConsole->Output("Unable to start room %d: no such room\n", index);
        return;
    }
    Effect_Clear();
    g_RunRoomIndex = index;
    CRoom* room = Room_GetPersistentCopy(index);
    const bool newRoom = room == nullptr;
    if (newRoom) {
        room = new CRoom();
        Room_SetPersistentCopy(index, room);
        Run_SetCurrentRoom(room);
        room->CopyFrom(Room_Find(index), false, true);
    } else {
        Run_SetCurrentRoom(room);
        BringBackKeptRoom(room);
    }
    if (LayerMode()) g_CameraManager.StartRoom();
    room->StartLayerElements();
    ParticleSystem_RoomStart();
    Room_ApplyRenderSize();
    BringInCarried(room);

    g_HeldRoomSwitch = kRoomNone;
    if (newRoom) RunCreationEvents(room);
    ApplyAndRemove(room, false);
    if (firstRoom) {
        Event_PerformAll(EVENT_OTHER, kOtherGameStart);
        ApplyAndRemove(room, false);
        HoldRoomSwitch();
    }
    if (newRoom && room->m_pCreationCode) {
        RunRoomCode(room);
        HoldRoomSwitch();
    }
    Event_PerformAll(EVENT_OTHER, kOtherRoomStart);
    Effect_CallMethodOnAllLayers("room_start");
    ApplyAndRemove(room, false);
    ReleaseHeldRoomSwitch();
}

// ---------------------------------------------------------------------------------------------
// The game

void Run_GameStart()
{
    EffectsManager_CreateRoomEffects();
    Object_BuildEventLists();
    if (!Extension_RunInitFunctions()) return;
    Room_SetPersistentCount(Room_Count());
    ForgetCarried(true);
    int32_t code = g_NewRoom;
    if (code == kRoomNone || code == kRoomRestartGame) code = Room_First();
    // A game ended before its first room (global code called game_end) starts none.
    if (code == kRoomEndGame || code == kRoomEndGameWithCode) return;
    if (code >= 0) {
        Run_RoomStart(code, true);
        if (g_NewRoom >= 0) Run_SwitchRoom(g_NewRoom);
    } else {
        g_NewRoom = kRoomNone; // nothing to start: the game has no rooms
    }
    MemoryManager::DumpMemory(nullptr, nullptr, false);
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
    try {
        Run_RoomEnd(true);
        Room_DeletePersistentCopies();
        Run_SetCurrentRoom(nullptr);
        if (Extension_RunFinalFunctions()) {
            Audio_StopAll(true);
            GR_Draw_ResetState();
            g_RenderStateManager.SetDefaults();
            CollisionTree_Reset();
            EffectsManager_ReleaseLayerEffects();
        }
        Buffer_DeleteAll();
        Game_ForgetQueuedLoad();
        Dialog_FreeAll();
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
    ForgetCarried(true);
    PtrList_Free(&g_PersistentInstances);
    g_PersistentLayerNames.shrink_to_fit();
}
