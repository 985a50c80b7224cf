// game_save.cpp: see game_save.h. A save is a grow buffer with alignment 1: the header
// (852, the game id, the room state, score, lives, health and their captions, the cursor and
// the draw counters), the globals, the cameras, the running-room table with the instance and
// tile id counters, then the virtual keys. Loading reads all of it into plain records first
// (the read step, which can fail and changes nothing) and only then replaces the running
// game from them (the apply step, which cannot fail).
#include "runtime/game_save.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "draw/camera.h"
#include "draw/draw_lifecycle.h"
#include "input/virtual_keys.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "room/collision_tree.h"
#include "room/instance_commands.h"
#include "room/instance_list.h"
#include "room/layer_manager.h"
#include "room/room_lifecycle.h"
#include "room/room_saved.h"
#include "room/room_table.h"
#include "runtime/game_step.h"
#include "runtime/gen8.h"
#include "runtime/object_resource.h"
#include "runtime/room_flow.h"
#include "runtime/run_state.h"
#include "value/ref_string.h"
#include "vm/debug_network_interface.h"
#include "vm/save_record.h"
#include "vm/variable_access.h"

namespace {

constexpr int32_t kSaveFormat = 852;
constexpr int kSaveBufferSize = 131072;
constexpr int kMaxSavePath = 1024;

struct SSavedHeader
{
    int32_t gameId;
    int32_t room;
    int32_t pendingRoom;
    int32_t transitionKind;
    int32_t score;
    bool showScore, scoreSet;
    std::string scoreCaption;
    int32_t lives;
    bool showLives;
    std::string livesCaption;
    double health;
    bool showHealth;
    std::string healthCaption;
    int32_t cursorSprite;
    int32_t framesDrawn;
    bool drawEvents;
};

struct SSavedGame
{
    SSavedHeader header;
    SSavedGlobals globals;
    SSavedCameras cameras;
    int32_t nextInstanceId = 0;
    int32_t nextTileId = 0;
    std::vector<std::unique_ptr<SSavedRoom>> rooms; // null for an empty entry
    SSavedVirtualKeys keys;
};

// The queued load: the buffer by index, looked up again when the load runs (game code may
// delete it in between), and the buffer a file load made itself, deleted after loading.
struct SQueuedLoad
{
    int32_t index = -1;           // -1: nothing queued
    const IBuffer* queued = nullptr; // only compared: the slot must still hold this buffer
    int32_t ownIndex = -1;        // -1: a buffer of the game's
    std::string source;           // the file name, or "buffer <index>"
};
SQueuedLoad g_QueuedLoad;

void LogGameEvent(const char* text)
{
    if (g_GameHeader.majorVersion2 && Debug_EventsWanted()) Debug_LogEvent(kDebugEventGame, "%s", text);
}

const char* CaptionText(const RefString* caption)
{
    return caption != nullptr && caption->Text() != nullptr ? caption->Text() : "";
}

void ReplaceCaption(RefString** caption, const std::string& text)
{
    RefString* record = RefString_Create(text.c_str());
    if (*caption != nullptr) (*caption)->DecRef();
    *caption = record;
}

// ---------------------------------------------------------------------------------------------
// Writing

void Game_WriteHeader(CSaveWriter& out)
{
    out.S32(kSaveFormat);
    out.S32(int32_t(g_GameHeader.gameId));
    out.S32(g_RunRoomIndex);
    out.S32(g_NewRoom);
    out.S32(g_TransitionKind);
    out.S32(g_Run.score);
    out.Flag(g_Run.showScore);
    out.Flag(g_Run.scoreFlag);
    out.String(CaptionText(g_Run.scoreCaption));
    out.S32(g_Run.lives);
    out.Flag(g_Run.livesFlag);
    out.String(CaptionText(g_Run.livesCaption));
    out.F64(g_Run.health);
    out.Flag(g_Run.showHealth);
    out.String(CaptionText(g_Run.healthCaption));
    out.S32(g_Run.cursorSprite);
    out.S32(int32_t(g_Run.framesDrawn));
    out.Flag(g_Run.drawEventEnabled);
}

void WriteSave(IBuffer* buffer)
{
    CSaveWriter out(buffer);
    Game_WriteHeader(out);
    Variable_SaveGlobals(buffer);
    g_CameraManager.Serialise(buffer);
    const int32_t rooms = Room_GetPersistentCount();
    out.S32(rooms);
    out.S32(Instance_GetNextId());
    out.S32(Tile_GetNextId());
    for (int32_t i = 0; i < rooms; ++i) {
        CRoom* room = Room_GetPersistentCopy(i);
        out.Flag(room != nullptr);
        if (room != nullptr) room->Serialise(buffer);
    }
    IO_SaveVirtualKeys(buffer);
    LogGameEvent("Save game");
}

// ---------------------------------------------------------------------------------------------
// The read step

bool Game_ReadHeader(CSaveReader& in, SSavedHeader* h)
{
    const int32_t format = in.S32();
    if (!in.Check(format == kSaveFormat, "save format", format, "is not 852")) return false;
    h->gameId = in.S32();
    h->room = in.S32();
    h->pendingRoom = in.S32();
    // Nothing writes the load code: a save holding it asks for a load without a file.
    in.Check(h->pendingRoom != kRoomLoadGame, "pending room change", h->pendingRoom, "is no room change");
    h->transitionKind = in.S32();
    h->score = in.S32();
    h->showScore = in.Flag();
    h->scoreSet = in.Flag();
    h->scoreCaption = in.String();
    h->lives = in.S32();
    h->showLives = in.Flag();
    h->livesCaption = in.String();
    h->health = in.F64();
    h->showHealth = in.Flag();
    h->healthCaption = in.String();
    h->cursorSprite = in.S32();
    h->framesDrawn = in.S32();
    h->drawEvents = in.Flag();
    return in.Ok();
}

// What the rooms name outside themselves: the current room, the cameras of the views, and
// instance ids, which must be unique over the whole save (the id map would keep one of two).
bool CheckRooms(CSaveReader& in, const SSavedGame& game)
{
    const int32_t current = game.header.room;
    const bool present = uint32_t(current) < game.rooms.size() && game.rooms[size_t(current)] != nullptr;
    if (!present || !Room_Exists(current)) {
        in.Fail("current room %d names no saved room of this game", current);
        return false;
    }
    std::vector<bool> cameras(size_t(game.cameras.capacity), false);
    for (const SSavedCamera& camera : game.cameras.cameras)
        cameras[size_t(camera.id)] = true;
    std::vector<int32_t> ids;
    for (size_t i = 0; i < game.rooms.size(); ++i) {
        const SSavedRoom* room = game.rooms[i].get();
        if (room == nullptr) continue;
        for (const SRoomViewRecord& view : room->views) {
            if (view.cameraId == -1 || (uint32_t(view.cameraId) < cameras.size() && cameras[size_t(view.cameraId)]))
                continue;
            in.Fail("a view of room %zu names camera %d, which the save does not hold", i, view.cameraId);
            return false;
        }
        for (const auto* list : {&room->active, &room->deactivated})
            for (const SSavedInstance& instance : *list)
                ids.push_back(instance.id);
    }
    std::sort(ids.begin(), ids.end());
    const auto twice = std::adjacent_find(ids.begin(), ids.end());
    if (twice != ids.end()) in.Fail("instance id %d is saved twice", *twice);
    return in.Ok();
}

bool Game_ReadRooms(CSaveReader& in, SSavedGame* game)
{
    const int32_t count = in.Count(4, "room count");
    game->nextInstanceId = in.S32();
    game->nextTileId = in.S32();
    game->rooms.resize(size_t(count));
    for (std::unique_ptr<SSavedRoom>& room : game->rooms) {
        if (!in.Flag()) continue;
        room = std::make_unique<SSavedRoom>();
        if (!Room_ReadSaved(in, room.get())) return false;
    }
    return in.Ok() && CheckRooms(in, *game);
}

bool ReadSave(CSaveReader& in, bool file, SSavedGame* game)
{
    if (!Game_ReadHeader(in, &game->header) || !Variable_ReadSavedGlobals(in, &game->globals) ||
        !CCameraManager::ReadSaved(in, &game->cameras) || !Game_ReadRooms(in, game) ||
        !IO_ReadVirtualKeys(in, &game->keys))
        return false;
    if (file && in.Left() > 0) in.Fail("the save ends at byte %d, before the file does", in.Position());
    return in.Ok();
}

// ---------------------------------------------------------------------------------------------
// The apply step

void Game_ApplyHeader(const SSavedHeader& h)
{
    g_GameHeader.gameId = uint32_t(h.gameId);
    g_RunRoomIndex = h.room;
    g_NewRoom = h.pendingRoom;
    g_TransitionKind = h.transitionKind;
    g_Run.score = h.score;
    g_Run.showScore = h.showScore;
    g_Run.scoreFlag = h.scoreSet;
    ReplaceCaption(&g_Run.scoreCaption, h.scoreCaption);
    g_Run.lives = h.lives;
    g_Run.livesFlag = h.showLives;
    ReplaceCaption(&g_Run.livesCaption, h.livesCaption);
    g_Run.health = h.health;
    g_Run.showHealth = h.showHealth;
    ReplaceCaption(&g_Run.healthCaption, h.healthCaption);
    g_Run.cursorSprite = h.cursorSprite;
    g_Run.framesDrawn = h.framesDrawn;
    g_Run.drawEventEnabled = h.drawEvents;
}

// The running game lets go of every instance: the current room's are freed without events,
// and no object list or id entry is left.
void ForgetInstances()
{
    // Queued list moves name instances about to go.
    UpdateActiveLists();
    if (CRoom* room = g_Run.currentRoom) {
        Layer_CleanUpElements(room);
        room->FreeActiveInstances();
        room->FreeDeactivatedInstances();
    }
    Run_SetCurrentRoom(nullptr);
    Object_ClearAllInstanceLists();
    InstanceMap_Clear();
}

CRoom* MakeRoom(int32_t index, SSavedRoom& saved, bool current)
{
    auto* room = new CRoom();
    // Neither is in the record: both come from the room asset.
    if (const CRoom* asset = Room_Find(index)) {
        room->m_name = asset->m_name;
        room->m_pRecord = asset->m_pRecord;
    }
    Room_SetPersistentCopy(index, room);
    if (current) Run_SetCurrentRoom(room);
    room->Deserialise(saved, current);
    return room;
}

// The current room's instances (the room made them current: in the id map and on their
// layers already) join the collision tree and the step's bookkeeping: what is marked
// deleted goes at the end of the step, what is deactivated moves to its list. The other
// rooms' instances were queued for collision checks as they were made: the lists start over.
void EnterCurrentInstances(CRoom* room)
{
    CollisionTree_Reset();
    CollisionTree_Rebuild(true);
    for (const SRoomInstanceList* list : {&room->m_active, &room->m_deactivated})
        for (const CInstance* instance = list->m_pFirst; instance != nullptr; instance = instance->m_pRoomNext) {
            g_InstancesMarkedDeleted += (instance->m_instanceFlags & INSTF_DELETED) != 0;
            g_DeferredDestructions += (instance->m_instanceFlags & INSTF_PENDING_DESTROY) != 0;
        }
    room->UpdateActiveLists();
    g_ActiveCandidatesStale = g_DeactivatedCandidatesStale = true;
}

void Game_ApplyRooms(SSavedGame& game)
{
    ForgetInstances();
    const auto count = int32_t(game.rooms.size());
    Room_SetPersistentCount(count);
    Instance_SetNextId(game.nextInstanceId);
    Tile_SetNextId(game.nextTileId);
    const int32_t current = game.header.room;
    for (int32_t i = 0; i < count; ++i) {
        if (CRoom* old = Room_GetPersistentCopy(i)) {
            if (g_GameHeader.majorVersion2)
                for (SRoomViewRecord& view : old->m_views)
                    view.cameraId = -1;
            Room_SetPersistentCopy(i, nullptr);
        }
        if (game.rooms[size_t(i)] != nullptr) MakeRoom(i, *game.rooms[size_t(i)], i == current);
    }
    CRoom* room = Room_GetPersistentCopy(current);
    Run_SetCurrentRoom(room);
    g_RunRoomIndex = current;
    Room_ApplyRenderSize();
    if (g_GameHeader.majorVersion2) g_CameraManager.BindViewCameras();
    EnterCurrentInstances(room);
}

void ApplySave(SSavedGame& game)
{
    Game_ApplyHeader(game.header);
    Variable_LoadGlobals(&game.globals);
    g_CameraManager.Deserialise(game.cameras);
    Game_ApplyRooms(game);
    IO_LoadVirtualKeys(&game.keys);
}

void Queue(int32_t index, int32_t ownIndex, std::string source)
{
    g_QueuedLoad = SQueuedLoad{index, Buffer_Get(index), ownIndex, std::move(source)};
    LogGameEvent("Load game");
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool Game_SaveBuffer(int32_t index)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return false;
    WriteSave(buffer);
    return true;
}

void Game_Save(const char* name)
{
    char path[kMaxSavePath];
    if (LoadSave_MapSavePath(path, sizeof path, name) != 0 || path[0] == '\0') return;
    const int index = Buffer_Create(kSaveBufferSize, eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    // The buffer goes however the save ends, the physics room's error included.
    struct SDelete
    {
        int index;
        ~SDelete() { Buffer_Delete(index); }
    } release{index};
    WriteSave(buffer);
    if (!LoadSave_WriteSaveFile(name, buffer->m_pData, buffer->m_usedSize))
        g_DebugConsole->Output("WARNING: Game save failed, %s could not be written\n", name);
}

void Game_Load(const char* name)
{
    if (name == nullptr) {
        g_DebugConsole->Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    int size = 0;
    uint8_t* data = LoadSave_ReadSaveOrBundleFile(name, &size);
    if (data == nullptr) {
        g_DebugConsole->Output("WARNING: Game load failed, %s not found\n", name);
        return;
    }
    const int index = Buffer_CreateFromMemory(data, size, true, eBuffer_Grow, 1);
    if (g_QueuedLoad.index != -1) {
        g_DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        Buffer_Delete(index);
        return;
    }
    if (Buffer_Get(index) == nullptr) {
        g_DebugConsole->Output("WARNING: No buffer available for %d\n", index);
        return;
    }
    Queue(index, index, name);
}

bool Game_LoadBuffer(int32_t index)
{
    if (g_QueuedLoad.ownIndex != -1) {
        g_DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Get(index) == nullptr) {
        g_DebugConsole->Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    Queue(index, -1, "buffer " + std::to_string(index));
    return true;
}

void Game_ForgetQueuedLoad()
{
    g_QueuedLoad = SQueuedLoad{};
}

bool Game_CheckSave(IBuffer* buffer, bool file, std::string* cause)
{
    CSaveReader in(buffer);
    SSavedGame game;
    const bool ok = ReadSave(in, file, &game);
    if (!ok && cause != nullptr) *cause = in.Cause();
    return ok;
}

bool Game_ProcessQueuedLoad()
{
    if (g_QueuedLoad.index == -1) return false;
    const SQueuedLoad load = std::move(g_QueuedLoad);
    g_QueuedLoad = SQueuedLoad{};
    IBuffer* buffer = Buffer_Get(load.index);
    if (buffer == nullptr || buffer != load.queued) {
        g_DebugConsole->Output("WARNING: No buffer available for %d\n", load.index);
        return false;
    }
    if (buffer->m_position != 0) buffer->Seek(0, 0);
    bool ok;
    {
        CSaveReader in(buffer);
        SSavedGame game;
        ok = ReadSave(in, load.ownIndex != -1, &game);
        if (ok)
            ApplySave(game);
        else
            g_DebugConsole->Output("WARNING: Game load failed, %s: %s\n", load.source.c_str(), in.Cause().c_str());
        in.Finish();
    }
    if (load.ownIndex != -1) Buffer_Delete(load.ownIndex);
    return ok;
}
