// room.cpp: see room.h. Construction, reset, destruction and deep copy of a room, its
// instance definitions, the per-step layer update, background scrolling, the legacy tile
// order and the room's lists of effect layers and sequence elements.
#include "room/room.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "draw/background.h"
#include "draw/camera.h"
#include "draw/sprite.h"
#include "physics/physics_world.h"
#include "platform/timing.h"
#include "room/collision_tree.h"
#include "room/instance.h"
#include "room/instance_list.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "room/room_table.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_state.h"
#include "runtime/gen8.h"
#include "runtime/game_file.h"
#include "runtime/room_flow.h"
#include "runtime/run_state.h"
#include "sequence/sprite_sequence.h"
#include "value/gc.h"
#include "value/real_to_integer.h"
#include "vm/code.h"

namespace {

// Selects between layered rooms and the older kind. It governs whether cameras are cloned or kept,
// whether clean-up events run in the destructor and whether layers are updated.
bool LayerMode()
{
    return g_GameHeader.majorVersion2;
}

// Reinterprets the stored bits instead of converting the number: 0x3F800000 becomes 1.0f, where a
// plain cast would give 1065353216.
float F32(const uint8_t* p)
{
    return std::bit_cast<float>(GameFile_U32(p));
}

// Inverse of F32, so a value written here reads back bit for bit.
void PutF32(uint8_t* p, float value)
{
    GameFile_PutU32(p, std::bit_cast<uint32_t>(value));
}

// Compares ids and not pointers, because a room definition knows its instance by id alone. The
// scan is linear in the number of carried instances.
bool IsCarriedPersistent(int32_t id)
{
    for (int32_t i = 0; i < g_PersistentInstances.count; ++i) {
        if (static_cast<CInstance*>(g_PersistentInstances.items[i])->m_id == id) return true;
    }
    return false;
}

// One wrap into [0, n): a value at or above n loses n, a value below 0 gains n.
float WrapOnce(float value, float n)
{
    // With n = 4, 4.5 becomes 0.5 and -0.25 becomes 3.75, but 9 becomes 5, so the result is in
    // range only if the step was smaller than n. With n = 0 the value comes back unchanged.
    if (value >= n) return value - n;
    if (value < 0.0f) return value + n;
    return value;
}

// Background and sprite animation of one layer; stops at the first instance element of a
// deactivated instance, where the deactivated ones begin.
void AnimateElements(CLayer* layer, double fps)
{
    for (CLayerElementBase* element = layer->m_elements.m_pFirst; element != nullptr; element = element->m_pNext) {
        switch (element->m_type) {
        case LAYER_ELEMENT_BACKGROUND: {
            CLayerBackgroundData* data = static_cast<CLayerBackgroundElement*>(element)->m_pBackground.get();
            if (data == nullptr) break;
            // Type 1 adds the speed once per update; other types treat it as frames per second. A
            // speed of 15 at 60 fps adds 0.25, and an fps of 0 adds nothing, which avoids the
            // division.
            if (data->speedType == 1)
                data->imageIndex += data->imageSpeed;
            else if (fps != 0.0)
                data->imageIndex += float(data->imageSpeed / fps);
            data->imageIndex = WrapOnce(data->imageIndex, float(Sprite_GetFrameCount(data->spriteIndex)));
            break;
        }
        case LAYER_ELEMENT_SPRITE: {
            auto* sprite = static_cast<CLayerSpriteElement*>(element);
            // Sprites whose frames come from a sequence are advanced by the sequence code, and the
            // index arithmetic below is skipped for them.
            if (Sprite_FramesFromSequence(sprite->m_spriteIndex)) {
                SpriteSequence_AdvanceElement(sprite, fps);
                break;
            }
            float speed = 0.0f;
            int32_t speedType = 0;
            // Type 0 is a rate per second, other types a rate per update, and the element's own
            // speed scales either. A speed of 15 at 60 fps with an m_imageSpeed of 2 adds 0.5.
            // Unlike backgrounds, an fps of 0 halts both types.
            if (fps != 0.0 && Sprite_GetPlaybackSpeed(sprite->m_spriteIndex, &speed, &speedType))
                sprite->m_imageIndex += float(speed / (speedType == 0 ? fps : 1.0)) * sprite->m_imageSpeed;
            sprite->m_imageIndex = WrapOnce(sprite->m_imageIndex, float(Sprite_GetFrameCount(sprite->m_spriteIndex)));
            break;
        }
        case LAYER_ELEMENT_TILEMAP: {
            auto* tilemap = static_cast<CLayerTilemapElement*>(element);
            int64_t frameTime = 0;
            int32_t frames = 0;
            // A tileset without frame time or frames has no animation to advance.
            if (fps != 0.0 && Tileset_GetAnimation(tilemap->m_backgroundIndex, &frameTime, &frames) && frameTime > 0 &&
                frames > 0) {
                // The frame time is in microseconds: 100000 means 10 frames per second, which at
                // 50 fps advances 0.2 frame per update.
                tilemap->m_animationFrame += float(1000000.0 / double(frameTime) / fps);
                // fmod brings back an advance of several tileset lengths at once, which WrapOnce
                // could not. The frames > 0 test above keeps the divisor from being zero.
                tilemap->m_animationFrame = std::fmod(tilemap->m_animationFrame, float(frames));
            }
            break;
        }
        case LAYER_ELEMENT_INSTANCE: {
            const CInstance* instance = static_cast<CLayerInstanceElement*>(element)->m_pInstance;
            // Leaves the whole walk, not just the switch, so whatever follows in the element list
            // is not animated. Code that reorders elements has to keep deactivated instances last.
            if (instance != nullptr && (instance->m_instanceFlags & INSTF_DEACTIVATED) != 0) return;
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life

CRoom::CRoom()
{
    // Clear must come before the Init calls, since it frees the three maps.
    Clear();
    m_layerMap.Init(kRoomMapCapacity);
    m_elementMap.Init(kRoomMapCapacity);
    m_instanceElementMap.Init(kRoomMapCapacity);
}

void CRoom::ResetSettings()
{
    // Drops this room's reference only; the record lives on while another room shares it.
    m_pRecord.reset();
    m_caption.clear();
    m_width = 640;
    m_height = 480;
    m_speed = 30;
    m_persistent = false;
    m_colour = 0xC0C0C0;
    m_showColour = true;
    m_physicsWorldEnabled = false;
    for (SRoomBackgroundRecord& background : m_backgrounds)
        background = SRoomBackgroundRecord{};
    for (SRoomViewRecord& view : m_views) {
        // The surface id survives a reset in both modes. The camera id survives only in rooms
        // without layers; in layer mode it falls back to the record's default.
        const int32_t surface = view.surfaceId;
        const int32_t camera = view.cameraId;
        view = SRoomViewRecord{};
        view.surfaceId = surface;
        if (!LayerMode()) view.cameraId = camera;
    }
    m_viewsEnabled = false;
    m_clearWindow = false;
    m_clearDisplayBuffer = false;
}

void CRoom::Clear()
{
    ResetSettings();
    // Instances go before the layers and maps, and the collision tree is rebuilt last, once they
    // are all gone.
    FreeActiveInstances();
    FreeDeactivatedInstances();
    m_createdIds.clear();
    m_tiles.clear();
    m_lastTile = -1;
    Layer_FreeRoomLayers(this);
    m_layerMap.Free();
    m_elementMap.Free();
    m_instanceElementMap.Free();
    // The cached pointer must not outlive the elements freed with the layers above.
    m_pElementCache = nullptr;
    m_sequenceElementIds.clear();
    // The tree and its flag are global, so clearing any room, even one that is not current,
    // affects collision state for the whole game.
    CollisionTree_Rebuild(true);
    g_CollisionAllInTree = false;
}

CRoom::~CRoom()
{
    // Clean-up code run by the events below should see this room as the current one, so it is
    // swapped in and the earlier room is put back at the end.
    CRoom* previous = g_Run.currentRoom;
    Run_SetCurrentRoom(this);
    if (LayerMode()) {
        for (CInstance* instance = m_active.m_pFirst; instance != nullptr;) {
            // The successor is fetched before the event runs, as the event's code may unlink this
            // instance.
            CInstance* next = instance->m_pRoomNext;
            // Persistent instances are not ending with the room, so they get no clean-up event;
            // deleted ones are left out too.
            if ((instance->m_instanceFlags & (INSTF_DELETED | INSTF_DEACTIVATED | INSTF_PERSISTENT)) == 0)
                Event_Perform(instance, instance, EVENT_CLEANUP, 0);
            instance = next;
        }
        for (CInstance* instance = m_deactivated.m_pFirst; instance != nullptr;) {
            CInstance* next = instance->m_pRoomNext;
            if ((instance->m_instanceFlags & (INSTF_DELETED | INSTF_PERSISTENT)) == 0) {
                // Marked destroyed before the event, so code running inside it already finds the
                // flag set. The loop over active instances does not do this.
                instance->m_instanceFlags |= INSTF_DESTROYED;
                Event_Perform(instance, instance, EVENT_CLEANUP, 0);
            }
            instance = next;
        }
    }
    // Carried persistent instances live on in the next room, whatever the mode.
    for (int32_t i = 0; i < g_PersistentInstances.count; ++i)
        DetachInstance(static_cast<CInstance*>(g_PersistentInstances.items[i]));
    // Has to follow the detaching above, otherwise freeing the active list would take the carried
    // persistent instances with it.
    Clear();
    PhysicsWorld_Delete(m_pPhysicsWorld);
    // The room that was current before, unless it was this one, which is gone now.
    Run_SetCurrentRoom(previous != this ? previous : nullptr);
}

// ---------------------------------------------------------------------------------------------
// Deep copy

void CRoom::CopyFrom(const CRoom* source, bool clearFirst, bool instantiate)
{
    if (clearFirst) Clear();
    m_caption = source->m_caption;
    m_width = source->m_width;
    m_height = source->m_height;
    m_speed = source->m_speed;
    m_persistent = source->m_persistent;
    m_colour = source->m_colour;
    m_showColour = source->m_showColour;
    // The creation code is shared by pointer, not duplicated.
    m_pCreationCode = source->m_pCreationCode;
    m_physicsWorldEnabled = source->m_physicsWorldEnabled;
    m_physicsGravityX = source->m_physicsGravityX;
    m_physicsGravityY = source->m_physicsGravityY;
    m_physicsPixelsToMetres = source->m_physicsPixelsToMetres;
    std::copy(std::begin(source->m_backgrounds), std::end(source->m_backgrounds), std::begin(m_backgrounds));
    m_viewsEnabled = source->m_viewsEnabled;
    m_clearWindow = source->m_clearWindow;
    m_clearDisplayBuffer = source->m_clearDisplayBuffer;
    for (int32_t i = 0; i < kRoomViewCount; ++i) {
        // The assignment below overwrites the whole view, so this room's own surface and camera
        // ids are saved first. In layer mode the view gets a clone of the source's camera, so
        // moving one room's camera leaves the other's alone; a failed clone gives -1.
        const int32_t surface = m_views[i].surfaceId;
        const int32_t camera = m_views[i].cameraId;
        m_views[i] = source->m_views[i];
        m_views[i].surfaceId = surface;
        const CCamera* clone = LayerMode() ? g_CameraManager.CloneCamera(source->m_views[i].cameraId) : nullptr;
        m_views[i].cameraId = LayerMode() ? (clone != nullptr ? clone->GetID() : -1) : camera;
    }
    // If the source has no physics world, the one this room already holds stays in place.
    if (source->m_pPhysicsWorld != nullptr) {
        PhysicsWorld_Delete(m_pPhysicsWorld);
        m_pPhysicsWorld = PhysicsWorld_Clone(source->m_pPhysicsWorld);
    }
    // Layers must be copied before instances are made, because InstantiateDefinitions looks up
    // each instance's layer element by id.
    Layer_CopyRoomLayers(this, source);
    if (m_duplicate) {
        // A private record: its own copies of the definitions, sharing nothing.
        auto record = std::make_shared<SRoomRecord>();
        if (const SRoomRecord* from = source->m_pRecord.get()) {
            record->speed = from->speed;
            for (const uint8_t* definition : from->instances) {
                // The pointer lists refer to buffers held in `owned`, so those buffers must stay
                // put while it grows.
                std::memcpy(record->owned.emplace_back().data(), definition, kRoomDefinitionSize);
                record->instances.push_back(record->owned.back().data());
            }
            for (const uint8_t* definition : from->tiles) {
                std::memcpy(record->owned.emplace_back().data(), definition, kRoomDefinitionSize);
                record->tiles.push_back(record->owned.back().data());
            }
        }
        m_pRecord = std::move(record);
    } else {
        // Both rooms now hold the same record: a definition added through either one is seen by
        // the other.
        m_pRecord = source->m_pRecord;
    }
    // With definitions to instantiate, the tiles are built from them. Otherwise the source's
    // current tiles are copied, except into a duplicate, which has the tile definitions in its
    // private record.
    if (instantiate && source->m_pRecord)
        InstantiateDefinitions(source);
    else if (!m_duplicate)
        m_tiles = source->m_tiles;
    // Runs in either case, so live instances of the source are added to those just made from
    // definitions.
    CopyInstancesFrom(source);
}

// The instances and tiles of the source's definitions.
void CRoom::InstantiateDefinitions(const CRoom* source)
{
    // The source must have a record; CopyFrom tests this before calling.
    const SRoomRecord& record = *source->m_pRecord;
    for (const uint8_t* definition : record.instances) {
        const int32_t object = GameFile_I32(definition + 8);
        const int32_t id = GameFile_I32(definition + 12);
        // A carried persistent instance already holds its id. Making it again on re-entry would
        // put two instances with one id into the room.
        if (object < 0 || IsCarriedPersistent(id)) continue;
        // Positions are stored as whole numbers, while scales, speed and angle below are stored as
        // float bits.
        auto* instance = new CInstance(float(GameFile_I32(definition)), float(GameFile_I32(definition + 4)), id,
                                       object, true);
        instance->m_pCreationCode = Code_Get(GameFile_I32(definition + 16));
        instance->m_pPreCreateCode = Code_Get(GameFile_I32(definition + 44));
        instance->SetImageXScale(F32(definition + 20));
        instance->SetImageYScale(F32(definition + 24));
        instance->m_imageSpeed = F32(definition + 28);
        instance->m_imageIndex = float(GameFile_I32(definition + 32));
        // The sequence position and its previous value both start at the initial frame, so the
        // first update sees no jump between them.
        instance->m_sequencePos = instance->m_lastSequencePos = instance->m_imageIndex;
        // The low 24 bits are the blend colour and the top 8 the alpha: 0x80FF0000 gives blend
        // 0xFF0000 and alpha 128 / 255, about 0.5.
        const uint32_t colour = GameFile_U32(definition + 36);
        instance->m_imageBlend = colour & 0xFFFFFF;
        instance->m_imageAlpha = float(colour >> 24) / 255.0f;
        instance->SetImageAngle(F32(definition + 40));
        g_EventState.eventObject = object; // error reports while the instance is made
        // Made after scale and angle are set, so the body is created from an instance in its final
        // pose.
        instance->CreatePhysicsBody(this);
        // An id without a layer element, or with an element outside any layer, leaves the instance
        // off the layers; it still joins the lists below.
        if (CLayerInstanceElement** element = m_instanceElementMap.Find(id); element != nullptr && (*element)->m_pLayer)
            Layer_AddInstance(this, (*element)->m_pLayer, instance);
        GC_AddRoot(instance);
        RoomList_InsertByDepth(&m_active, instance);
        InstanceMap_Add(instance);
        CollisionTree_AddInstance(instance);
        // Only instances made from definitions are noted here; those from CopyInstancesFrom are
        // not.
        m_createdIds.push_back(id);
    }
    // Emptied first so that a repeated instantiation replaces the tiles instead of doubling them.
    // They stay in definition order, as sorting is left to SortTiles.
    m_tiles.clear();
    for (const uint8_t* definition : record.tiles) {
        SRoomTile tile{};
        tile.x = float(GameFile_I32(definition));
        tile.y = float(GameFile_I32(definition + 4));
        tile.backgroundIndex = GameFile_I32(definition + 8);
        tile.sourceLeft = GameFile_I32(definition + 12);
        tile.sourceTop = GameFile_I32(definition + 16);
        tile.width = GameFile_I32(definition + 20);
        tile.height = GameFile_I32(definition + 24);
        tile.depth = float(GameFile_I32(definition + 28));
        tile.id = GameFile_I32(definition + 32);
        tile.xscale = F32(definition + 36);
        tile.yscale = F32(definition + 40);
        const uint32_t colour = GameFile_U32(definition + 44);
        tile.blend = colour & 0xFFFFFF;
        tile.alpha = float(colour >> 24) / 255.0f;
        tile.visible = true;
        m_tiles.push_back(tile);
    }
}

// Copies of the source's instances, keeping their ids: active ones by depth, deactivated
// ones at the end of the deactivated list and in no object list.
void CRoom::CopyInstancesFrom(const CRoom* source)
{
    for (const CInstance* from = source->m_active.m_pFirst; from != nullptr; from = from->m_pRoomNext) {
        // Position 0, 0 and object -1 are placeholders that the CopyFrom below replaces; the id
        // alone is fixed at construction.
        auto* instance = new CInstance(0.0f, 0.0f, from->m_id, -1, false);
        instance->CopyFrom(from, true);
        GC_AddRoot(instance);
        RoomList_InsertByDepth(&m_active, instance);
        InstanceMap_Add(instance);
    }
    for (const CInstance* from = source->m_deactivated.m_pFirst; from != nullptr; from = from->m_pRoomNext) {
        auto* instance = new CInstance(0.0f, 0.0f, from->m_id, -1, false);
        instance->CopyFrom(from, false);
        // The flag has to agree with the list the instance is appended to two steps later.
        instance->m_instanceFlags |= INSTF_IN_DEACTIVATED_LIST;
        GC_AddRoot(instance);
        RoomList_Append(&m_deactivated, instance);
        InstanceMap_Add(instance);
    }
}

// ---------------------------------------------------------------------------------------------
// Instance definitions

int32_t CRoom::AddInstanceDefinition(float x, float y, int32_t objectIndex)
{
    if (!m_pRecord) m_pRecord = std::make_shared<SRoomRecord>();
    // The fields written below must keep the offsets that InstantiateDefinitions reads: position
    // at 0 and 4, object at 8, id at 12, code at 16 and 44.
    uint8_t* definition = m_pRecord->owned.emplace_back().data();
    const int32_t id = Instance_TakeNextId();
    // Fractions are lost here, and coordinates beyond the 32-bit range are held at its limits
    // instead of overflowing. The cast to unsigned keeps the bits, so negative positions read back
    // intact.
    GameFile_PutU32(definition, uint32_t(Real_ToInt32Saturated(x)));
    GameFile_PutU32(definition + 4, uint32_t(Real_ToInt32Saturated(y)));
    GameFile_PutU32(definition + 8, uint32_t(objectIndex));
    GameFile_PutU32(definition + 12, uint32_t(id));
    // No creation code: an index of the instance code list would name another instance's.
    GameFile_PutU32(definition + 16, uint32_t(-1));
    PutF32(definition + 20, 1.0f);
    PutF32(definition + 24, 1.0f);
    PutF32(definition + 28, 1.0f);
    GameFile_PutU32(definition + 32, 0);
    // All bits set means blend 0xFFFFFF and alpha 255 / 255, that is, untinted and opaque.
    GameFile_PutU32(definition + 36, 0xFFFFFFFF);
    PutF32(definition + 40, 0.0f);
    GameFile_PutU32(definition + 44, uint32_t(-1));
    // Adds the definition only. The instance appears, under the id returned here, when the
    // definitions are instantiated.
    m_pRecord->instances.push_back(definition);
    return id;
}

// ---------------------------------------------------------------------------------------------
// Per step and frame

void CRoom::ScrollBackgrounds()
{
    // Speeds are in units per call, independent of the frame rate, and positions are not wrapped
    // here.
    for (SRoomBackgroundRecord& background : m_backgrounds) {
        background.x += background.hspeed;
        background.y += background.vspeed;
    }
}

void CRoom::UpdateLayers()
{
    if (!LayerMode()) return;
    for (CLayer* layer = m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
        const double fps = g_GameTimer.GetFPS();
        // Layer offsets move by a fixed amount per update; fps affects just the animation of the
        // elements.
        layer->m_xoffset += layer->m_hspeed;
        layer->m_yoffset += layer->m_vspeed;
        // A layer of instances alone has nothing to animate: its walk is skipped.
        if (layer->m_elements.m_animatedCount > 0) AnimateElements(layer, fps);
    }
}

void CRoom::SortTiles()
{
    // Greater depths come first, and the stable sort keeps tiles of equal depth in their existing
    // order: depths 10, 1000, 10 become 1000, 10, 10 with the first 10 still ahead of the second.
    std::stable_sort(m_tiles.begin(), m_tiles.end(),
                     [](const SRoomTile& a, const SRoomTile& b) { return a.depth > b.depth; });
}

// ---------------------------------------------------------------------------------------------
// Lists of ids

void CRoom::AddEffectLayer(int32_t layerId)
{
    // Each layer id is kept once, so the single removal in RemoveEffectLayer is enough to take it
    // out.
    if (std::find(m_effectLayerIds.begin(), m_effectLayerIds.end(), layerId) == m_effectLayerIds.end())
        m_effectLayerIds.push_back(layerId);
}

namespace {

// Removes the first equal id; the last id takes its place.
void RemoveMovingLast(std::vector<int32_t>& ids, int32_t id)
{
    // Removing 5 from 5, 7, 9 leaves 9, 7: no elements are shifted, but the order changes, so
    // callers must not depend on it. An id that is absent, or an empty list, changes nothing.
    auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) return;
    *found = ids.back();
    ids.pop_back();
}

} // namespace

void CRoom::RemoveEffectLayer(int32_t layerId)
{
    RemoveMovingLast(m_effectLayerIds, layerId);
}

void CRoom::ClearEffectLayers()
{
    m_effectLayerIds.clear();
}

void CRoom::AddSequenceElementId(int32_t elementId)
{
    // No check for duplicates, unlike AddEffectLayer: an id added twice needs two removals.
    m_sequenceElementIds.push_back(elementId);
}

void CRoom::RemoveSequenceElementId(int32_t elementId)
{
    RemoveMovingLast(m_sequenceElementIds, elementId);
}
