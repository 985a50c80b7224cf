// A room's layer store: its id maps, depth order and name lookup of layers, moving,
// removing and destroying elements, instances on the wrong layer, and the room that the
// layer built-ins act on.
#include "room/layer_store.h"

#include "../platform/capture_console.h"
#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "room_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class LayerStoreTest : public RoomGameTest
{
  protected:
    void SetUp() override
    {
        g_GameHeader.majorVersion2 = true;
        m_room = NewRoom();
    }

    CLayer* AddLayer(int32_t id, int32_t depth, const char* name = nullptr, bool dynamic = false)
    {
        CLayer* layer = Layer_TakeLayer();
        layer->m_id = id;
        layer->m_depth = depth;
        layer->m_dynamic = dynamic;
        if (name != nullptr) layer->m_pName = MemoryManager_Strdup(name);
        Layer_InsertByDepth(m_room, layer);
        return layer;
    }
    CLayerSpriteElement* AddSprite(CLayer* layer, int32_t id)
    {
        CLayerSpriteElement* element = Layer_TakeSpriteElement();
        element->m_id = id;
        Layer_LinkElement(m_room, layer, element, false);
        return element;
    }
    // An instance element of a started instance: the instance is on the layer.
    CLayerInstanceElement* AddInstance(CLayer* layer, int32_t id, CInstance* instance)
    {
        CLayerInstanceElement* element = Layer_TakeInstanceElement();
        element->m_id = id;
        element->m_instanceID = instance->m_id;
        element->m_pInstance = instance;
        element->m_runtimeDataInitialised = true;
        instance->m_instanceFlags |= INSTF_ON_LAYER;
        instance->m_nLayerID = layer->m_id;
        Layer_LinkElement(m_room, layer, element, false);
        return element;
    }
    CInstance* NewInstance()
    {
        m_instances.push_back(new CInstance(0, 0, kInstanceIdBase + int32_t(m_instances.size()), -1, false));
        InstanceMap_Add(m_instances.back());
        return m_instances.back();
    }
    static std::vector<int32_t> Ids(const CLayer* layer)
    {
        std::vector<int32_t> ids;
        for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
            ids.push_back(e->m_id);
        return ids;
    }
    std::vector<int32_t> LayerIds() const
    {
        std::vector<int32_t> ids;
        for (const CLayer* l = m_room->m_layers.m_pFirst; l != nullptr; l = l->m_pNext)
            ids.push_back(l->m_id);
        return ids;
    }
    void TearDown() override
    {
        m_rooms.clear();
        for (CInstance* instance : m_instances) {
            InstanceMap_Remove(instance);
            instance->Collect();
        }
        RoomGameTest::TearDown();
    }

    CRoom* m_room = nullptr;
    std::vector<CInstance*> m_instances;
};

// The room's maps start at 8 slots and double once the count passes 4, 9, 19; an entry
// taken out of a probe run leaves the others findable.
TEST_F(LayerStoreTest, IdMapsGrowPastTheirThresholdsAndKeepKeysFindable)
{
    struct SCase
    {
        int32_t count;
        int capacity;
    };
    const SCase cases[] = {{5, 8}, {6, 16}, {10, 16}, {11, 32}, {20, 32}, {21, 64}};
    for (const SCase& c : cases) {
        CElementIdMap map{kRoomMapCapacity};
        for (int32_t id = 0; id < c.count; ++id)
            map.Insert(id * 8, nullptr); // keys whose home slot is 1 in a map of 8
        EXPECT_EQ(map.Capacity(), c.capacity) << c.count;
        EXPECT_EQ(map.Count(), c.count);
    }
    CLayerIdMap map{kRoomMapCapacity};
    std::vector<CLayer*> layers;
    for (int32_t id = 0; id < 5; ++id) {
        layers.push_back(Layer_TakeLayer());
        map.Insert(id * 8, layers.back());
    }
    map.Remove(8);
    map.Remove(24);
    for (int32_t id : {0, 16, 32})
        EXPECT_EQ(*map.Find(id), layers[size_t(id / 8)]) << id;
    EXPECT_EQ(map.Find(8), nullptr);
    for (CLayer* layer : layers)
        Layer_ReturnLayer(layer);
}

TEST_F(LayerStoreTest, LayersStandInDepthOrderAndAreFoundByIdAndName)
{
    AddLayer(1, 100, "Back");
    AddLayer(2, 0, "front");
    AddLayer(3, 0, "FRONT");
    AddLayer(4, -50);
    AddLayer(5, 100, "back");
    EXPECT_EQ(LayerIds(), (std::vector<int32_t>{4, 2, 3, 1, 5}));
    EXPECT_EQ(m_room->m_layers.m_count, 5);
    EXPECT_EQ(Layer_FindByName(m_room, "Front")->m_id, 2); // any case, the front-most
    EXPECT_EQ(Layer_FindByName(m_room, "BACK")->m_id, 1);
    EXPECT_EQ(Layer_FindByName(m_room, "missing"), nullptr);
    EXPECT_EQ(Layer_FindByName(nullptr, "front"), nullptr);
    EXPECT_EQ(Layer_FindById(m_room, 3)->m_depth, 0);
    EXPECT_EQ(Layer_FindById(m_room, 9), nullptr);
    EXPECT_EQ(Layer_GetDepthById(m_room, 4), -50);
    EXPECT_EQ(Layer_GetDepthById(m_room, 9), -1);
    m_room->DestroyLayer(3);
    EXPECT_EQ(LayerIds(), (std::vector<int32_t>{4, 2, 1, 5}));
    EXPECT_EQ(Layer_FindById(m_room, 3), nullptr);
}

// Non-instance elements go after the leading active instances, newest first; a moved
// instance element goes to the front of its new layer and the instance follows it.
TEST_F(LayerStoreTest, ElementsKeepTheOrderRuleAndMoveBetweenLayers)
{
    CLayer* a = AddLayer(1, 0);
    CLayer* b = AddLayer(2, 10);
    CInstance* awake = NewInstance();
    CInstance* asleep = NewInstance();
    asleep->m_instanceFlags |= INSTF_DEACTIVATED;
    AddInstance(a, 10, awake);
    AddSprite(a, 11);                                            // after the awake instance
    AddInstance(a, 12, asleep);                                  // instance elements: the front
    Layer_LinkElement(m_room, a, Layer_TakeTileElement(), true); // appended, id -1
    AddSprite(a, 13); // no awake instance leads now: the front
    EXPECT_EQ(Ids(a), (std::vector<int32_t>{13, 12, 10, 11, -1}));
    Layer_RefileInstanceElement(m_room, asleep); // deactivated: to the end
    EXPECT_EQ(Ids(a), (std::vector<int32_t>{13, 10, 11, -1, 12}));

    CLayer* found = nullptr;
    EXPECT_EQ(Layer_FindElement(m_room, 11, &found)->m_id, 11);
    EXPECT_EQ(found, a);
    EXPECT_EQ(Layer_GetInstanceLayerId(m_room, awake->m_id), 1);

    Layer_MoveElement(m_room, Layer_FindElement(m_room, 10, nullptr), b);
    EXPECT_EQ(Ids(b), (std::vector<int32_t>{10}));
    EXPECT_EQ(awake->m_nLayerID, 2);
    EXPECT_EQ(Layer_GetInstanceLayerId(m_room, awake->m_id), 2);
    Layer_MoveElement(m_room, Layer_FindElement(m_room, 13, nullptr), b);
    EXPECT_EQ(Ids(b), (std::vector<int32_t>{10, 13}));
    EXPECT_EQ(Ids(a), (std::vector<int32_t>{11, -1, 12}));
    EXPECT_EQ(a->m_elements.m_count, 3);
}

// An element found on another layer than the one named is reported and left alone;
// removing it from its own layer clears the instance's layer and ends an emptied dynamic
// layer.
TEST_F(LayerStoreTest, InstanceElementsLeaveOnlyTheirOwnLayer)
{
    CLayer* own = AddLayer(1, 0, nullptr, true);
    CLayer* other = AddLayer(2, 5);
    CInstance* instance = NewInstance();
    AddInstance(own, 20, instance);
    CCaptureConsole debug(g_DebugConsole);
    Layer_RemoveInstanceElement(m_room, other, instance);
    EXPECT_EQ(debug.m_text, "Layer system integrity compromised, instance 100000 not on layer 2\n");
    EXPECT_EQ(Ids(own), (std::vector<int32_t>{20}));
    EXPECT_NE(instance->m_instanceFlags & INSTF_ON_LAYER, 0u);
    EXPECT_NE(Layer_FindElement(m_room, 20, nullptr), nullptr);

    m_room->RemoveInstanceFromLayer(instance);
    EXPECT_EQ(instance->m_instanceFlags & INSTF_ON_LAYER, 0u);
    EXPECT_EQ(instance->m_nLayerID, -1);
    EXPECT_EQ(Layer_FindElement(m_room, 20, nullptr), nullptr);
    EXPECT_EQ(Layer_GetInstanceLayerId(m_room, instance->m_id), -1);
    EXPECT_EQ(Layer_FindById(m_room, 1), nullptr); // dynamic and empty: gone
    EXPECT_EQ(LayerIds(), (std::vector<int32_t>{2}));

    // A layer id that names no layer: the instance just forgets it.
    instance->m_instanceFlags |= INSTF_ON_LAYER;
    instance->m_nLayerID = 77;
    m_room->RemoveInstanceFromLayer(instance);
    EXPECT_EQ(instance->m_instanceFlags & INSTF_ON_LAYER, 0u);
    EXPECT_EQ(instance->m_nLayerID, -1);
}

TEST_F(LayerStoreTest, DestroyingTheLastElementEndsADynamicLayerWhenAsked)
{
    struct SCase
    {
        bool dynamic;
        bool destroyEmpty;
        bool layerGone;
    };
    const SCase cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    int32_t id = 1;
    for (const SCase& c : cases) {
        CLayer* layer = AddLayer(id, 0, nullptr, c.dynamic);
        AddSprite(layer, 100 + id);
        AddSprite(layer, 200 + id);
        Layer_DestroyElement(m_room, 100 + id, c.destroyEmpty, false);
        EXPECT_NE(Layer_FindById(m_room, id), nullptr); // one element left
        Layer_DestroyElement(m_room, 200 + id, c.destroyEmpty, false);
        EXPECT_EQ(Layer_FindById(m_room, id) == nullptr, c.layerGone) << c.dynamic << c.destroyEmpty;
        EXPECT_EQ(Layer_FindElement(m_room, 200 + id, nullptr), nullptr);
        ++id;
    }
    Layer_DestroyElement(m_room, 999, true, true); // no such element: nothing
}

TEST_F(LayerStoreTest, TargetRoomIsTheVisitedCopyTheAssetOrTheCurrentRoom)
{
    ASSERT_EQ(Room_Add(), 0);
    ASSERT_EQ(Room_Add(), 1);
    ASSERT_EQ(Room_Add(), 2);
    auto* copy = new CRoom();
    copy->m_persistent = true;
    Room_SetPersistentCopy(0, copy);
    auto* forgotten = new CRoom(); // stored, but the room is no longer persistent
    Room_SetPersistentCopy(2, forgotten);
    Run_SetCurrentRoom(m_room);
    struct SCase
    {
        int32_t target;
        CRoom* room;
    };
    const SCase cases[] = {{-1, m_room}, {0, copy}, {1, Room_Find(1)}, {2, Room_Find(2)}, {3, m_room}, {-7, m_room}};
    for (const SCase& c : cases) {
        g_LayerTargetRoom = c.target;
        EXPECT_EQ(Layer_GetTargetRoom(), c.room) << c.target;
    }
}

} // namespace
