// room.h: CRoom, both a room asset of the room table and the running room made from it:
// its settings, the eight legacy backgrounds and views, legacy tiles, its instance lists,
// its layers with their three id maps, and what it keeps of its ROOM record.
// Invariants:
// - an instance is in at most one of the two instance lists, linked through m_pRoomNext and
//   m_pRoomPrev, with m_pRoomList naming the list; the active list is sorted by
//   m_currentDepth, later filings after earlier ones of equal depth;
// - the room never deletes an instance: it pins what enters and unpins what leaves;
// - the layer list is sorted by depth, and every layer and element of the room is in its
//   map under its id (layer_store.h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/hash_map.h"

class CCode;
class CInstance;
class CSaveReader;
class IBuffer;
class CLayer;
class CLayerElementBase;
class CLayerInstanceElement;
class CPhysicsWorld;
struct SSavedRoom;

constexpr int32_t kRoomBackgroundCount = 8;
constexpr int32_t kRoomViewCount = 8;

struct SRoomInstanceList
{
    CInstance* m_pFirst = nullptr;
    CInstance* m_pLast = nullptr;
    int32_t m_count = 0;
};

struct SRoomBackgroundRecord
{
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f;
    float y = 0.0f;
    bool tileHorizontally = true;
    bool tileVertically = true;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    int32_t blend = 0xFFFFFF; // 0xBBGGRR
    float alpha = 1.0f;
};

struct SRoomViewRecord
{
    bool visible = false;
    float viewX = 0.0f;
    float viewY = 0.0f;
    float viewWidth = 640.0f;
    float viewHeight = 480.0f;
    int32_t portX = 0;
    int32_t portY = 0;
    int32_t portWidth = 640;
    int32_t portHeight = 480;
    float angle = 0.0f;
    int32_t borderHorizontal = 32;
    int32_t borderVertical = 32;
    int32_t speedHorizontal = -1;
    int32_t speedVertical = -1;
    int32_t objectIndex = -1; // the followed object
    int32_t surfaceId = -1;   // view_surface_id: the surface it draws into, -1 the screen
    int32_t cameraId = -1;
};

// A running legacy tile; 32 of them also fill a block of an old tilemap, which starts zeroed.
struct SRoomTile
{
    float x;
    float y;
    int32_t backgroundIndex;
    int32_t sourceLeft;
    int32_t sourceTop;
    int32_t width;
    int32_t height;
    float depth;
    int32_t id;
    float xscale;
    float yscale;
    uint32_t blend; // 24-bit 0xBBGGRR
    float alpha;
    bool visible;
};

constexpr uint32_t kRoomDefinitionSize = 48; // an instance or tile definition

// What a room keeps of its ROOM record: the speed field and the 48-byte instance and tile
// definitions, each inside the data file image or in `owned` (room_duplicate and
// room_instance_add make private ones). Shared by the rooms copied from it.
struct SRoomRecord
{
    int32_t speed = 30;
    std::vector<uint8_t*> instances;
    std::vector<uint8_t*> tiles;
    std::deque<std::array<uint8_t, kRoomDefinitionSize>> owned; // stable addresses
};

struct SRoomLayerList
{
    CLayer* m_pFirst = nullptr;
    CLayer* m_pLast = nullptr;
    int32_t m_count = 0;
};

using CLayerIdMap = CHashMap<int32_t, CLayer*, SHashInt>;
using CElementIdMap = CHashMap<int32_t, CLayerElementBase*, SHashInt>;
using CInstanceElementMap = CHashMap<int32_t, CLayerInstanceElement*, SHashInt>;

// Capacity of the three id maps when a room starts them.
constexpr int kRoomMapCapacity = 8;

class CRoom
{
  public:
    CRoom();
    // In layer mode runs the clean-up event of the instances that stay in it.
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Back to the defaults: settings, backgrounds and views, no instances, tiles or layers.
    void Clear();
    // A deep copy of `source`; with instantiate, the instances of the source's definitions
    // are made (those of a carried persistent instance excepted) and its tiles laid out.
    void CopyFrom(const CRoom* source, bool clearFirst, bool instantiate);
    // Fills the room from its record while the ROOM chunk loads (room_table.cpp); false,
    // with the load marked failed, for a malformed record.
    bool ReadFromData(uint8_t* record, uint32_t roomIndex);

    // room_instance_add: a definition of an instance of the object, taking effect when the
    // room is next entered; the new instance id.
    int32_t AddInstanceDefinition(float x, float y, int32_t objectIndex);

    void ScrollBackgrounds();
    // Once per step in layer mode: layer scrolling and element animation.
    void UpdateLayers();
    // Legacy tiles deepest first, equal depths in their order.
    void SortTiles();

    void AddEffectLayer(int32_t layerId);
    void RemoveEffectLayer(int32_t layerId);
    void ClearEffectLayers();
    void AddSequenceElementId(int32_t elementId);
    void RemoveSequenceElementId(int32_t elementId);

    // The instance lists (instance_list.cpp).
    CInstance* CreateInstance(float x, float y, int32_t objectIndex);
    // Raises a script error for a managed object while managed objects may not change.
    CInstance* CreateInstanceAtDepth(float x, float y, float depth, int32_t objectIndex);
    // Null (and nothing made) without a layer.
    CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex);
    // Enters a fully made instance (instance_copy).
    void AddInstance(CInstance* instance);
    // Out of whichever of the two lists holds it, unpinned.
    void RemoveInstance(CInstance* instance);
    // Out of the room completely: layer, id map, pending and object lists, its list.
    void UnlinkInstance(CInstance* instance, bool unpin);
    // UnlinkInstance without unpinning, keeping the object pointer (carried instances).
    void DetachInstance(CInstance* instance);
    // The activation pass: moves instances between the lists as their flags say.
    void UpdateActiveLists();
    // End-of-step removal of deleted instances and of deferred destructions that are due.
    void RemoveMarkedInstances(bool upToCurrentFrame);
    void FreeActiveInstances();
    void FreeDeactivatedInstances();
    void CleanUpPersistentInstances();

    // Saved games (room_saved.cpp). Serialise raises "ERROR: game_save unavailable for rooms
    // using physics" for a room with a physics world and writes the record only when that
    // returns. Deserialise makes this new room from a record a load has read and checked;
    // `relink` for the room that becomes current: its instances enter the id map, their
    // object's lists and their layers, and its elements start.
    void Serialise(IBuffer* buffer);
    void Deserialise(SSavedRoom& saved, bool relink);
    static void SaveView(const SRoomViewRecord& view, IBuffer* buffer);
    static void LoadView(SRoomViewRecord* view, CSaveReader& in);
    static void SaveBackground(const SRoomBackgroundRecord& background, IBuffer* buffer);
    static void SaveTile(const SRoomTile& tile, IBuffer* buffer);

    // Layers (layer_store.cpp; the element start in layer_manager.cpp).
    // Room start: every element of every layer starts (instances bound, sequences made).
    void StartLayerElements();
    void DestroyLayer(int32_t layerId);
    void RemoveInstanceFromLayer(CInstance* instance);

    int32_t m_lastTile = -1; // index of the legacy tile found last by id
    std::string m_caption;   // empty: none
    int32_t m_speed = 30;    // steps per second
    int32_t m_width = 640;
    int32_t m_height = 480;
    bool m_persistent = false;
    uint32_t m_colour = 0xC0C0C0; // 0xBBGGRR
    bool m_showColour = true;
    SRoomBackgroundRecord m_backgrounds[kRoomBackgroundCount];
    bool m_viewsEnabled = false;
    bool m_clearWindow = false;
    bool m_clearDisplayBuffer = false;
    SRoomViewRecord m_views[kRoomViewCount];
    std::shared_ptr<CCode> m_pCreationCode; // shared by the rooms copied from this one
    bool m_physicsWorldEnabled = false;
    int32_t m_physicsGravityX = 0;
    int32_t m_physicsGravityY = 0;
    float m_physicsPixelsToMetres = 0.0f;
    SRoomInstanceList m_active;      // in depth order
    SRoomInstanceList m_deactivated; // in the order of deactivation
    // Ids of the instances made from the definitions by the last instantiating copy; the
    // room start runs their creation events from it.
    std::vector<int32_t> m_createdIds;
    std::shared_ptr<SRoomRecord> m_pRecord; // null: no record
    CPhysicsWorld* m_pPhysicsWorld = nullptr; // owned; null without physics
    std::vector<SRoomTile> m_tiles;           // the running legacy tiles
    std::string m_name;
    bool m_duplicate = false; // made by room_duplicate; owns a private record
    SRoomLayerList m_layers;  // by depth
    CLayerIdMap m_layerMap{kRoomMapCapacity};
    CElementIdMap m_elementMap{kRoomMapCapacity};
    CLayerElementBase* m_pElementCache = nullptr; // the element found last by id
    CInstanceElementMap m_instanceElementMap{kRoomMapCapacity};
    std::vector<int32_t> m_sequenceElementIds; // elements whose sequence instance exists
    std::vector<int32_t> m_effectLayerIds;     // layers that carry an effect

  private:
    void ResetSettings();
    void InstantiateDefinitions(const CRoom* source);
    void CopyInstancesFrom(const CRoom* source);
};
