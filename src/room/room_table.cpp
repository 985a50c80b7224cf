// room_table.cpp: see room_table.h. The ROOM reader checks every list and entry against
// the chunk and every text against the image before it follows them, and every code index
// against the CODE chunk, so a broken file fails the load ("Malformed ROOM chunk: ...")
// instead of reading outside its data.
#include "room/room_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "draw/background.h"
#include "draw/camera.h"
#include "physics/physics_world.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_lifecycle.h"
#include "runtime/code_chunks.h"
#include "runtime/game_file.h"
#include "runtime/gen8.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"
#include "sequence/sequence_lifecycle.h"
#include "value/real_to_integer.h"
#include "vm/code.h"

namespace {

constexpr uint32_t kRecordSize = 88;          // up to the layer list offset
constexpr uint32_t kBackgroundEntrySize = 40; // 10 int32
constexpr uint32_t kViewEntrySize = 56;       // 14 int32

std::vector<CRoom*> g_Rooms; // owned; null for an empty slot
std::vector<std::string> g_RoomNames;
std::vector<CRoom*> g_DroppedRooms;    // owned: rooms that room_assign replaced
std::vector<CRoom*> g_PersistentRooms; // owned; by room index
std::vector<int32_t> g_RoomOrder;
int32_t g_LastInstanceId = 0;
int32_t g_LastTileId = 0;

// The ROOM payload while it is read: lists and entries must lie inside it.
// The rooms whose records hold a sequence list, with the list (inside the image).
std::vector<std::pair<uint32_t, const uint8_t*>> g_DataSequenceLists;
uint64_t g_ChunkStart = 0;
uint64_t g_ChunkEnd = 0;

void DeleteRooms(std::vector<CRoom*>& rooms)
{
    // A room's destruction may run events; take each out of the table first.
    for (CRoom*& room : rooms) {
        CRoom* gone = room;
        room = nullptr;
        delete gone;
    }
    rooms.clear();
}

bool InChunk(uint64_t offset, uint64_t length)
{
    return offset >= g_ChunkStart && offset <= g_ChunkEnd && length <= g_ChunkEnd - offset;
}

uint8_t* At(uint64_t offset)
{
    return GameFile_Start() + offset;
}

float F32(const uint8_t* p)
{
    return std::bit_cast<float>(GameFile_U32(p));
}

// A list of the record (a count, then that many offsets) inside the chunk; its entries must
// each hold entrySize bytes inside the chunk (0: the entries are another reader's to check).
// The list offset 0 is an empty list. Sets *list to the list, null for offset 0.
bool CheckList(uint32_t roomIndex, const char* what, uint32_t offset, uint32_t entrySize, uint8_t** list)
{
    *list = nullptr;
    if (offset == 0) return true;
    if (!InChunk(offset, 4) || !InChunk(uint64_t(offset) + 4, uint64_t(GameFile_U32(At(offset))) * 4)) {
        GameFile_Malformed("ROOM", "room %u: %s list at %u runs past the chunk", roomIndex, what, offset);
        return false;
    }
    const uint32_t count = GameFile_U32(At(offset));
    for (uint32_t i = 0; i < count && entrySize > 0; ++i) {
        const uint32_t entry = GameFile_U32(At(uint64_t(offset) + 4 + 4 * uint64_t(i)));
        if (entry == 0 || !InChunk(entry, entrySize)) {
            GameFile_Malformed("ROOM", "room %u: %s %u at %u lies outside the chunk", roomIndex, what, i, entry);
            return false;
        }
    }
    *list = At(offset);
    return true;
}

uint32_t ListCount(const uint8_t* list)
{
    return list != nullptr ? GameFile_U32(list) : 0;
}

uint8_t* ListEntry(const uint8_t* list, uint32_t i)
{
    return At(GameFile_U32(list + 4 + 4 * i));
}

// A code index of the record: -1 or an entry of the CODE chunk (any value without one).
bool CheckCodeIndex(uint32_t roomIndex, const char* what, int32_t index)
{
    if (index == -1 || !CodeChunk_Present() || uint32_t(index) < CodeChunk_Count()) return true;
    GameFile_Malformed("ROOM", "room %u: %s names code entry %d of %u", roomIndex, what, index, CodeChunk_Count());
    return false;
}

// The physics settings of a room that runs a world: a scale the world can divide by and a
// finite gravity.
bool CheckPhysics(uint32_t roomIndex, float gravityX, float gravityY, float scale)
{
    if (scale == 0.0f || !std::isfinite(scale)) {
        GameFile_Malformed("ROOM", "room %u: the physics scale %g is 0 or not finite", roomIndex, double(scale));
        return false;
    }
    if (!std::isfinite(gravityX) || !std::isfinite(gravityY)) {
        GameFile_Malformed("ROOM", "room %u: the physics gravity (%g, %g) is not finite", roomIndex, double(gravityX),
                           double(gravityY));
        return false;
    }
    return true;
}

void ReadBackground(CRoom& room, SRoomBackgroundRecord& background, const uint8_t* e)
{
    background.visible = GameFile_I32(e) != 0;
    background.foreground = GameFile_I32(e + 4) != 0;
    background.index = GameFile_I32(e + 8);
    background.x = float(GameFile_I32(e + 12));
    background.y = float(GameFile_I32(e + 16));
    background.tileHorizontally = GameFile_I32(e + 20) != 0;
    background.tileVertically = GameFile_I32(e + 24) != 0;
    background.hspeed = float(GameFile_I32(e + 28));
    background.vspeed = float(GameFile_I32(e + 32));
    background.blend = 0xFFFFFF;
    background.alpha = 1.0f;
    int32_t width = 0, height = 0;
    if (GameFile_I32(e + 36) != 0 && Background_GetSize(background.index, &width, &height)) {
        if (width > 0) background.xscale = float(room.m_width) / float(width);
        if (height > 0) background.yscale = float(room.m_height) / float(height);
    }
}

void ReadView(SRoomViewRecord& view, const uint8_t* e)
{
    view.visible = GameFile_I32(e) != 0;
    view.viewX = float(GameFile_I32(e + 4));
    view.viewY = float(GameFile_I32(e + 8));
    view.viewWidth = float(GameFile_I32(e + 12));
    view.viewHeight = float(GameFile_I32(e + 16));
    view.portX = GameFile_I32(e + 20);
    view.portY = GameFile_I32(e + 24);
    view.portWidth = GameFile_I32(e + 28);
    view.portHeight = GameFile_I32(e + 32);
    view.angle = 0.0f;
    view.borderHorizontal = GameFile_I32(e + 36);
    view.borderVertical = GameFile_I32(e + 40);
    view.speedHorizontal = GameFile_I32(e + 44);
    view.speedVertical = GameFile_I32(e + 48);
    view.objectIndex = GameFile_I32(e + 52);
    if (g_GameHeader.majorVersion2) g_CameraManager.CreateCameraFromView(&view);
}

// The instance definitions: each code index becomes an index of the instance code list,
// written back into the image.
bool ReadInstanceDefinitions(uint32_t roomIndex, const uint8_t* list, SRoomRecord& record)
{
    for (uint32_t i = 0; i < ListCount(list); ++i) {
        uint8_t* entry = ListEntry(list, i);
        const int32_t creation = GameFile_I32(entry + 16);
        const int32_t preCreate = GameFile_I32(entry + 44);
        if (!CheckCodeIndex(roomIndex, "instance creation code", creation) ||
            !CheckCodeIndex(roomIndex, "instance pre-create code", preCreate))
            return false;
        GameFile_PutU32(entry + 16, uint32_t(Code_Add(creation, 0)));
        GameFile_PutU32(entry + 44, uint32_t(Code_Add(preCreate, 0)));
        record.instances.push_back(entry);
    }
    return true;
}

// The first room index of the room order that equals r, searched between [from, to] in the
// given direction; -1 when none.
int32_t FindInOrder(int32_t room, int32_t from, int32_t to, int32_t step)
{
    for (int32_t p = from; step > 0 ? p <= to : p >= to; p += step) {
        if (g_RoomOrder[size_t(p)] == room) return p;
    }
    return -1;
}

std::string NewRoomName(size_t index)
{
    char name[128];
    std::snprintf(name, sizeof name, "__newroom%d", int32_t(index));
    return name;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CRoom::ReadFromData

bool CRoom::ReadFromData(uint8_t* record, uint32_t roomIndex)
{
    Clear();
    m_layerMap.Init(kRoomMapCapacity);
    m_elementMap.Init(kRoomMapCapacity);
    m_instanceElementMap.Init(kRoomMapCapacity);
    const int16_t version = int16_t(record[38] | record[39] << 8);
    const uint64_t offset = uint64_t(record - GameFile_Start());
    if ((version > 1 && !InChunk(offset + kRecordSize, 4)) || (version > 2 && !InChunk(offset + kRecordSize + 4, 4))) {
        GameFile_Malformed("ROOM", "room %u: record of version %d runs past the chunk", roomIndex, version);
        return false;
    }
    const char* name = nullptr;
    const char* caption = nullptr;
    if (!GameFile_String(GameFile_U32(record), &name) || !GameFile_String(GameFile_U32(record + 4), &caption)) {
        GameFile_Malformed("ROOM", "room %u: name or caption lies outside the file", roomIndex);
        return false;
    }
    m_pRecord = std::make_shared<SRoomRecord>();
    m_pRecord->speed = GameFile_I32(record + 16);
    m_name = name != nullptr ? name : "";
    m_caption = caption != nullptr ? caption : "";
    m_width = GameFile_I32(record + 8);
    m_height = GameFile_I32(record + 12);
    m_speed = GameFile_I32(record + 16);
    m_persistent = GameFile_I32(record + 20) != 0;
    m_colour = GameFile_U32(record + 24);
    m_showColour = GameFile_I32(record + 28) != 0;
    if (CodeChunk_Present()) {
        const int32_t code = GameFile_I32(record + 32);
        if (!CheckCodeIndex(roomIndex, "creation code", code)) return false;
        m_pCreationCode = code != -1 ? std::make_shared<CCode>(code, 0) : nullptr;
    }
    const uint16_t flags = uint16_t(record[36] | record[37] << 8);
    m_viewsEnabled = (flags & 1) != 0;
    m_clearWindow = (flags & 2) != 0;
    m_clearDisplayBuffer = (flags & 4) == 0;
    m_physicsWorldEnabled = false;
    if (g_GameHeader.bytecodeVersion >= 6) {
        m_physicsWorldEnabled = GameFile_I32(record + 56) != 0;
        const float gravityX = F32(record + 76);
        const float gravityY = F32(record + 80);
        m_physicsGravityX = Real_ToInt32Saturated(gravityX);
        m_physicsGravityY = Real_ToInt32Saturated(gravityY);
        m_physicsPixelsToMetres = F32(record + 84);
        if (m_physicsWorldEnabled && !CheckPhysics(roomIndex, gravityX, gravityY, m_physicsPixelsToMetres))
            return false;
        if (m_physicsWorldEnabled) {
            const int32_t rate = g_GameHeader.majorVersion2 ? Real_ToInt32Saturated(g_GameHeader.gameSpeed) : m_speed;
            PhysicsWorld_Delete(m_pPhysicsWorld);
            m_pPhysicsWorld = PhysicsWorld_Create(m_physicsPixelsToMetres, rate, float(m_physicsGravityX),
                                                  float(m_physicsGravityY));
        }
    }

    uint8_t *backgrounds, *views, *instances, *tiles;
    if (!CheckList(roomIndex, "background", GameFile_U32(record + 40), kBackgroundEntrySize, &backgrounds) ||
        !CheckList(roomIndex, "view", GameFile_U32(record + 44), kViewEntrySize, &views) ||
        !CheckList(roomIndex, "instance", GameFile_U32(record + 48), kRoomDefinitionSize, &instances) ||
        !CheckList(roomIndex, "tile", GameFile_U32(record + 52), kRoomDefinitionSize, &tiles))
        return false;
    // A room has eight backgrounds and eight views; more entries are ignored.
    for (uint32_t i = 0; i < ListCount(backgrounds) && i < uint32_t(kRoomBackgroundCount); ++i)
        ReadBackground(*this, m_backgrounds[i], ListEntry(backgrounds, i));
    for (uint32_t i = 0; i < ListCount(views) && i < uint32_t(kRoomViewCount); ++i)
        ReadView(m_views[i], ListEntry(views, i));
    if (!ReadInstanceDefinitions(roomIndex, instances, *m_pRecord)) return false;
    for (uint32_t i = 0; i < ListCount(tiles); ++i)
        m_pRecord->tiles.push_back(ListEntry(tiles, i));

    if (version >= 2) {
        uint8_t* layers;
        if (!CheckList(roomIndex, "layer", GameFile_U32(record + 88), 0, &layers)) return false;
        if (!Layer_LoadRoomLayers(this, layers, g_ChunkStart, g_ChunkEnd)) return false;
    }
    if (version >= 3) {
        uint8_t* sequences;
        if (!CheckList(roomIndex, "sequence", GameFile_U32(record + 92), 0, &sequences)) return false;
        if (sequences != nullptr) g_DataSequenceLists.emplace_back(roomIndex, sequences);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void Room_Init()
{
    g_DataSequenceLists.clear();
    DeleteRooms(g_Rooms);
    g_RoomNames.clear();
    g_RoomOrder.clear();
}

bool ROOM_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    const uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    if (length < 4 || count > (length - 4) / 4) {
        GameFile_Malformed("ROOM", "list of %u rooms does not fit in %u bytes", count, length);
        return false;
    }
    DeleteRooms(g_Rooms); // a second ROOM chunk replaces the first: indices are positions in one
    g_DataSequenceLists.clear();
    g_RoomNames.assign(count, std::string());
    g_Rooms.assign(count, nullptr);
    g_ChunkStart = uint64_t(payload - fileStart);
    g_ChunkEnd = g_ChunkStart + length;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GameFile_U32(payload + 4 + 4 * uint64_t(i));
        if (offset == 0) continue;
        if (!InChunk(offset, kRecordSize)) {
            GameFile_Malformed("ROOM", "room %u: record at %u runs past the chunk", i, offset);
            return false;
        }
        auto room = std::make_unique<CRoom>();
        if (!room->ReadFromData(At(offset), i)) return false;
        g_RoomNames[i] = room->m_name;
        g_Rooms[i] = room.release();
    }
    return true;
}

void Room_AddDataSequences()
{
    for (const auto& [index, list] : g_DataSequenceLists)
        if (index < g_Rooms.size()) SequenceManager_AddRoomSequences(g_Rooms[index], list);
    g_DataSequenceLists.clear();
}

void Room_ReadOrder(const uint8_t* headerRecord, uint8_t bytecodeVersion)
{
    // The header reader checked that the whole order lies inside its chunk.
    const uint32_t at = Header_RoomOrderOffset(bytecodeVersion);
    const uint32_t count = GameFile_U32(headerRecord + at);
    g_RoomOrder.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        g_RoomOrder[i] = GameFile_I32(headerRecord + at + 4 + 4 * uint64_t(i));
}

bool Room_Prepare()
{
    return true;
}

void Room_FreeAll()
{
    Run_SetCurrentRoom(nullptr);
    DeleteRooms(g_PersistentRooms);
    DeleteRooms(g_Rooms);
    DeleteRooms(g_DroppedRooms);
    g_RoomOrder.clear();
    g_RoomNames.clear();
    g_FrameCounter = 0;
}

void Instance_SetNextId(int32_t id)
{
    g_LastInstanceId = id;
}

void Tile_SetNextId(int32_t id)
{
    g_LastTileId = id;
}

int32_t Instance_GetNextId()
{
    return g_LastInstanceId;
}

int32_t Tile_GetNextId()
{
    return g_LastTileId;
}

int32_t Instance_TakeNextId()
{
    return ++g_LastInstanceId;
}

bool Wad_Contains(const void* pointer)
{
    return pointer != nullptr && GameFile_ContainsPtr(pointer, 1);
}

// ---------------------------------------------------------------------------------------------
// Lookups

CRoom* Room_Find(int32_t index)
{
    return uint32_t(index) < g_Rooms.size() ? g_Rooms[size_t(index)] : nullptr;
}

bool Room_Exists(int32_t index)
{
    return Room_Find(index) != nullptr;
}

int32_t Room_Count()
{
    return int32_t(g_Rooms.size());
}

int32_t Room_CountExisting()
{
    int32_t count = 0;
    for (const CRoom* room : g_Rooms)
        count += room != nullptr ? 1 : 0;
    return count;
}

const char* Room_GetName(int32_t index)
{
    return Room_Exists(index) ? g_RoomNames[size_t(index)].c_str() : "<undefined>";
}

int32_t Room_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_Rooms.size(); ++i) {
        if (g_Rooms[i] != nullptr && g_RoomNames[i] == name) return int32_t(i);
    }
    return -1;
}

int32_t Room_First()
{
    return g_RoomOrder.empty() ? -1 : g_RoomOrder.front();
}

int32_t Room_Last()
{
    return g_RoomOrder.empty() ? -1 : g_RoomOrder.back();
}

int32_t Room_Next(int32_t room)
{
    const int32_t count = int32_t(g_RoomOrder.size());
    if (count < 2) return -1;
    const int32_t p = FindInOrder(room, count - 2, 0, -1);
    return p < 0 ? -1 : g_RoomOrder[size_t(p) + 1];
}

int32_t Room_Previous(int32_t room)
{
    const int32_t count = int32_t(g_RoomOrder.size());
    if (count < 2) return -1;
    const int32_t p = FindInOrder(room, 1, count - 1, 1);
    return p < 0 ? -1 : g_RoomOrder[size_t(p) - 1];
}

// ---------------------------------------------------------------------------------------------
// Rooms made at run time

int32_t Room_Add()
{
    const size_t index = g_RoomNames.size();
    g_RoomNames.push_back(NewRoomName(index));
    auto* room = new CRoom();
    room->m_pRecord = std::make_shared<SRoomRecord>();
    g_Rooms.push_back(room);
    return int32_t(index);
}

int32_t Room_Duplicate(int32_t index)
{
    CRoom* source = Room_Find(index);
    if (source == nullptr) return -1;
    const size_t copy = g_Rooms.size();
    g_RoomNames.push_back(NewRoomName(copy));
    auto* room = new CRoom();
    room->m_duplicate = true;
    g_Rooms.push_back(room);
    room->CopyFrom(source, false, false);
    // The copy's cameras belong to the new room asset, not to a running room.
    for (const SRoomViewRecord& view : room->m_views)
        if (CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) camera->SetClone(false);
    return int32_t(copy);
}

bool Room_Assign(int32_t destination, int32_t source)
{
    if (!Room_Exists(destination) || !Room_Exists(source)) return false;
    // Copying a room onto itself would copy from the new, empty room.
    if (destination == source) return true;
    // Rooms copied from the replaced one may still share its record: it lives on.
    g_DroppedRooms.push_back(g_Rooms[size_t(destination)]);
    auto* room = new CRoom();
    g_Rooms[size_t(destination)] = room;
    // Without instantiation: an asset holds definitions, never live instances; the room
    // start makes them.
    room->CopyFrom(g_Rooms[size_t(source)], false, false);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Persistent copies

CRoom* Room_GetPersistentCopy(int32_t index)
{
    return uint32_t(index) < g_PersistentRooms.size() ? g_PersistentRooms[size_t(index)] : nullptr;
}

void Room_SetPersistentCopy(int32_t index, CRoom* room)
{
    if (index < 0) return;
    if (size_t(index) >= g_PersistentRooms.size()) g_PersistentRooms.resize(size_t(index) + 1, nullptr);
    CRoom* old = g_PersistentRooms[size_t(index)];
    g_PersistentRooms[size_t(index)] = room;
    if (old != room) delete old;
}

void Room_SetPersistentCount(int32_t count)
{
    const size_t size = size_t(std::max(count, 0));
    if (size < g_PersistentRooms.size()) {
        std::vector<CRoom*> beyond(g_PersistentRooms.begin() + std::ptrdiff_t(size), g_PersistentRooms.end());
        g_PersistentRooms.resize(size);
        DeleteRooms(beyond);
    }
    g_PersistentRooms.resize(size, nullptr);
}

int32_t Room_GetPersistentCount()
{
    return int32_t(g_PersistentRooms.size());
}

void Room_DeletePersistentCopies()
{
    DeleteRooms(g_PersistentRooms);
}
