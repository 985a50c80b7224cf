// Rooms: the defaults of a new room, copies of room assets with and without instantiation,
// private and shared definitions, destruction with clean-up events, the layer update, the
// legacy tile order and the lists of effect layers and sequence elements.
#include "room/room.h"

#include "platform/timing.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using RoomTest = RoomGameTest;

TEST_F(RoomTest, NewRoomHoldsTheDefaults)
{
    const CRoom room;
    EXPECT_EQ(room.m_speed, 30);
    EXPECT_EQ(room.m_width, 640);
    EXPECT_EQ(room.m_height, 480);
    EXPECT_EQ(room.m_colour, 0xC0C0C0u);
    EXPECT_TRUE(room.m_showColour);
    EXPECT_FALSE(room.m_persistent);
    EXPECT_FALSE(room.m_viewsEnabled);
    EXPECT_FALSE(room.m_clearDisplayBuffer);
    EXPECT_EQ(room.m_pRecord, nullptr);
    EXPECT_EQ(room.m_layerMap.Capacity(), kRoomMapCapacity);
    for (const SRoomViewRecord& view : room.m_views) {
        EXPECT_FALSE(view.visible);
        EXPECT_EQ(view.viewX, 0.0f);
        EXPECT_EQ(view.viewWidth, 640.0f);
        EXPECT_EQ(view.viewHeight, 480.0f);
        EXPECT_EQ(view.portWidth, 640);
        EXPECT_EQ(view.portHeight, 480);
        EXPECT_EQ(view.borderHorizontal, 32);
        EXPECT_EQ(view.borderVertical, 32);
        EXPECT_EQ(view.speedHorizontal, -1);
        EXPECT_EQ(view.speedVertical, -1);
        EXPECT_EQ(view.objectIndex, -1);
        EXPECT_EQ(view.surfaceId, -1);
        EXPECT_EQ(view.cameraId, -1);
    }
    for (const SRoomBackgroundRecord& background : room.m_backgrounds) {
        EXPECT_FALSE(background.visible);
        EXPECT_EQ(background.index, -1);
        EXPECT_TRUE(background.tileHorizontally && background.tileVertically);
        EXPECT_EQ(background.xscale, 1.0f);
        EXPECT_EQ(background.blend, 0xFFFFFF);
        EXPECT_EQ(background.alpha, 1.0f);
    }
}

// A room start's copy makes the instances of the definitions in definition order (none for
// a negative object or for the id of a carried persistent instance), with the entry's
// scale, image, colour and angle and its code, and lays out the legacy tiles.
TEST_F(RoomTest, CopyWithInstantiationMakesTheDefinedInstancesAndTiles)
{
    SRoomInstance first("o_a", 10, 20, "exit.i\n");
    first.scaleX = 2.0f;
    first.scaleY = 3.0f;
    first.imageSpeed = 0.5f;
    first.imageIndex = 2;
    first.colour = 0x80112233;
    first.angle = 45.0f;
    SRoomInstance none("", 5, 5);
    SRoomOptions options;
    options.tiles = {{.x = 1, .y = 2, .background = 3, .sourceLeft = 4, .sourceTop = 5, .width = 6, .height = 7,
                      .depth = 8, .id = 9, .xscale = 0.5f, .yscale = 2.0f, .colour = 0x40FF0000}};
    Load(TestGame()
             .Object("o_a", {}, {.depth = 5})
             .Object("o_b", {}, {.depth = -3})
             .Room("r", {first, none, {"o_b", 30, 40}, {"o_a", 50, 60}}, options));
    auto* carried = new CInstance(0, 0, 100003, 0, false); // pinned while carried, as the room end keeps it
    GC_AddRoot(carried);
    PtrList_AddUnique(&g_PersistentInstances, carried);

    CRoom* room = Start(0);
    EXPECT_EQ(room->m_createdIds, (std::vector<int32_t>{100000, 100002}));
    CInstance* a = Instance_Find(100000);
    CInstance* b = Instance_Find(100002);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Instance_Find(100001), nullptr);
    EXPECT_EQ(Instance_Find(100003), nullptr);
    // Each took the depth of its layer, 0, and was filed in creation order.
    EXPECT_EQ(Active(room), (std::vector<CInstance*>{a, b}));
    EXPECT_EQ(b->m_depth, 0.0f);
    EXPECT_EQ(a->m_x, 10.0f);
    EXPECT_EQ(a->m_yStart, 20.0f);
    EXPECT_EQ(a->m_imageXScale, 2.0f);
    EXPECT_EQ(a->m_imageYScale, 3.0f);
    EXPECT_EQ(a->m_imageSpeed, 0.5f);
    EXPECT_EQ(a->m_imageIndex, 2.0f);
    EXPECT_EQ(a->m_sequencePos, 2.0f);
    EXPECT_EQ(a->m_imageBlend, 0x112233u);
    EXPECT_EQ(a->m_imageAlpha, float(0x80) / 255.0f);
    EXPECT_EQ(a->m_imageAngle, 45.0f);
    ASSERT_NE(a->m_pCreationCode, nullptr);
    EXPECT_STREQ(a->m_pCreationCode->m_name, "vxl_RoomCC_r_100000_Create");
    EXPECT_EQ(b->m_pCreationCode, nullptr);
    EXPECT_TRUE(InObjectList("o_a", a));
    ASSERT_EQ(room->m_tiles.size(), 1u);
    const SRoomTile& tile = room->m_tiles[0];
    EXPECT_EQ(tile.x, 1.0f);
    EXPECT_EQ(tile.depth, 8.0f);
    EXPECT_EQ(tile.id, 9);
    EXPECT_EQ(tile.sourceTop, 5);
    EXPECT_EQ(tile.yscale, 2.0f);
    EXPECT_EQ(tile.blend, 0xFF0000u);
    EXPECT_EQ(tile.alpha, float(0x40) / 255.0f);
    EXPECT_TRUE(tile.visible);

    // Pinned: a full collection leaves them; the room's end lets them go.
    GC_Collect(kGCGenerationCount - 1);
    EXPECT_EQ(Instance_Find(100000), a);
    EXPECT_EQ(a->m_x, 10.0f);
    m_rooms.clear();
    EXPECT_EQ(Instance_Find(100000), nullptr);
    EXPECT_FALSE(InObjectList("o_a", a));
    PtrList_Free(&g_PersistentInstances);
    GC_RemoveRoot(carried);
}

// room_duplicate gives the copy its own definitions; a plain copy shares them, so a
// definition added later reaches it; an added definition has no code of its own.
TEST_F(RoomTest, DuplicatesOwnTheirDefinitionsCopiesShareThem)
{
    Load(TestGame().Object("o", {}, {}).Room("r", {{"o", 1, 1, "exit.i\n"}}));
    const int32_t duplicate = Room_Duplicate(0);
    CRoom* shared = NewRoom();
    shared->CopyFrom(Room_Find(0), false, false);
    const int32_t added = Room_Find(0)->AddInstanceDefinition(7.9f, -3.2f, 0);
    EXPECT_EQ(added, Instance_GetNextId());
    EXPECT_EQ(Room_Find(duplicate)->m_pRecord->instances.size(), 1u);
    EXPECT_EQ(shared->m_pRecord->instances.size(), 2u);

    CRoom* running = Start(0);
    CInstance* made = Instance_Find(added);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(running->m_createdIds.back(), added);
    EXPECT_EQ(made->m_x, 7.0f);
    EXPECT_EQ(made->m_y, -3.0f);
    EXPECT_EQ(made->m_pCreationCode, nullptr);
    EXPECT_EQ(made->m_pPreCreateCode, nullptr);
    EXPECT_EQ(made->m_imageXScale, 1.0f);
    EXPECT_EQ(made->m_imageBlend, 0xFFFFFFu);
    EXPECT_EQ(made->m_imageAlpha, 1.0f);
    m_rooms.clear(); // before the duplicate's instances: none, it was never started

    // room_assign copies without making instances: the asset keeps definitions only.
    ASSERT_TRUE(Room_Assign(duplicate, 0));
    EXPECT_EQ(Room_Find(duplicate)->m_active.m_count, 0);
    EXPECT_EQ(Room_Find(duplicate)->m_pRecord, Room_Find(0)->m_pRecord);
}

// In layer mode a room's end runs the clean-up event of the instances that end with it:
// active ones that are neither deleted, deactivated nor persistent, and deactivated ones
// (marked destroyed) that are neither deleted nor persistent.
TEST_F(RoomTest, DestructionCleansUpTheInstancesThatEndWithIt)
{
    Load(TestGame()
             .Object("o", {{EEvent::CleanUp, kCountHit}})
             .Object("o_keep", {{EEvent::CleanUp, kCountHit}}, {.persistent = true})
             .Room("r", {{"o"}, {"o"}, {"o"}, {"o"}, {"o_keep"}}));
    TestGame_SetGlobal("hits", 0);
    CRoom* other = NewRoom();
    CRoom* room = Start(0);
    Run_SetCurrentRoom(other);
    Instance_Find(100001)->m_instanceFlags |= INSTF_DELETED;
    CInstance* asleep = Instance_Find(100002);
    asleep->Deactivate();
    CInstance* deletedAsleep = Instance_Find(100003);
    deletedAsleep->Deactivate();
    deletedAsleep->m_instanceFlags |= INSTF_DELETED;
    room->UpdateActiveLists();
    ASSERT_EQ(Deactivated(room).size(), 2u);

    m_rooms.pop_back();
    EXPECT_EQ(TestGame_GlobalReal("hits"), 2.0);
    EXPECT_NE(asleep->m_instanceFlags & INSTF_DESTROYED, 0u);
    EXPECT_EQ(deletedAsleep->m_instanceFlags & INSTF_DESTROYED, 0u);
    EXPECT_EQ(g_Run.currentRoom, other); // the room current before comes back

    Run_SetCurrentRoom(Start(0));
    m_rooms.pop_back();
    EXPECT_EQ(g_Run.currentRoom, nullptr); // the current room itself is gone
}

TEST_F(RoomTest, LayerUpdateMovesLayersAndAnimatesUpToTheDeactivatedInstances)
{
    g_GameHeader.majorVersion2 = true;
    g_GameTimer.SetFPS(50.0);
    CRoom* room = NewRoom();
    CLayer* layer = Layer_TakeLayer();
    layer->m_id = 1;
    layer->m_hspeed = 2.0f;
    layer->m_vspeed = -1.0f;
    Layer_InsertByDepth(room, layer);
    auto addBackground = [&](int32_t id, int32_t speedType) {
        CLayerBackgroundElement* element = Layer_TakeBackgroundElement();
        element->m_id = id;
        element->m_pBackground = std::make_unique<CLayerBackgroundData>();
        element->m_pBackground->imageSpeed = 0.5f;
        element->m_pBackground->speedType = speedType;
        Layer_LinkElement(room, layer, element, true);
        return element->m_pBackground.get();
    };
    CLayerBackgroundData* perFrame = addBackground(10, 1);
    CLayerBackgroundData* perSecond = addBackground(11, 0);
    auto* asleep = new CInstance(0, 0, 100500, -1, false);
    asleep->m_instanceFlags |= INSTF_DEACTIVATED;
    CLayerInstanceElement* instanceElement = Layer_TakeInstanceElement();
    instanceElement->m_id = 12;
    instanceElement->m_instanceID = asleep->m_id;
    instanceElement->m_pInstance = asleep;
    Layer_LinkElement(room, layer, instanceElement, true);
    CLayerBackgroundData* behind = addBackground(13, 1);

    room->UpdateLayers();
    room->UpdateLayers();
    EXPECT_EQ(layer->m_xoffset, 4.0f);
    EXPECT_EQ(layer->m_yoffset, -2.0f);
    EXPECT_EQ(perFrame->imageIndex, 1.0f);
    EXPECT_FLOAT_EQ(perSecond->imageIndex, 0.02f);
    EXPECT_EQ(behind->imageIndex, 0.0f); // after the first deactivated instance: not walked

    g_GameHeader.majorVersion2 = false; // outside layer mode nothing moves
    room->UpdateLayers();
    EXPECT_EQ(layer->m_xoffset, 4.0f);
    m_rooms.clear();
    asleep->Collect();
}

// A layer of instances alone is skipped by the animation walk: one that gains an animated
// element, by a move from another layer or a new one, animates it again.
TEST_F(RoomTest, LayerUpdateAnimatesElementsMovedOrAddedAmongInstances)
{
    g_GameHeader.majorVersion2 = true;
    CRoom* room = NewRoom();
    CLayer* layers[2];
    for (int32_t i = 0; i < 2; ++i) {
        layers[i] = Layer_TakeLayer();
        layers[i]->m_id = i + 1;
        layers[i]->m_depth = i;
        Layer_InsertByDepth(room, layers[i]);
    }
    auto* awake = new CInstance(0, 0, 100501, -1, false);
    CLayerInstanceElement* instanceElement = Layer_TakeInstanceElement();
    instanceElement->m_id = 20;
    instanceElement->m_instanceID = awake->m_id;
    instanceElement->m_pInstance = awake;
    Layer_LinkElement(room, layers[1], instanceElement, true);
    auto addBackground = [&](CLayer* layer, int32_t id) {
        CLayerBackgroundElement* element = Layer_TakeBackgroundElement();
        element->m_id = id;
        element->m_pBackground = std::make_unique<CLayerBackgroundData>();
        element->m_pBackground->imageSpeed = 0.25f;
        element->m_pBackground->speedType = 1;
        Layer_LinkElement(room, layer, element, true);
        return element;
    };
    CLayerBackgroundElement* moved = addBackground(layers[0], 21);
    Layer_MoveElement(room, moved, layers[1]);
    room->UpdateLayers();
    EXPECT_EQ(moved->m_pBackground->imageIndex, 0.25f);

    Layer_RemoveElement(room, layers[1], moved, false);
    CLayerBackgroundElement* added = addBackground(layers[1], 22);
    room->UpdateLayers();
    room->UpdateLayers();
    EXPECT_EQ(added->m_pBackground->imageIndex, 0.5f);
    m_rooms.clear();
    awake->Collect();
}

TEST_F(RoomTest, TilesSortDeepestFirstKeepingTheOrderOfEqualDepths)
{
    CRoom* room = NewRoom();
    for (const auto& [depth, id] : std::vector<std::pair<float, int32_t>>{{5, 1}, {10, 2}, {5, 3}, {20, 4}, {10, 5}}) {
        SRoomTile tile{};
        tile.depth = depth;
        tile.id = id;
        room->m_tiles.push_back(tile);
    }
    room->SortTiles();
    std::vector<int32_t> order;
    for (const SRoomTile& tile : room->m_tiles)
        order.push_back(tile.id);
    EXPECT_EQ(order, (std::vector<int32_t>{4, 2, 5, 1, 3}));
}

TEST_F(RoomTest, EffectLayersAreListedOnceSequenceElementsAsGiven)
{
    CRoom* room = NewRoom();
    for (int32_t id : {3, 3, 4, 7})
        room->AddEffectLayer(id);
    EXPECT_EQ(room->m_effectLayerIds, (std::vector<int32_t>{3, 4, 7}));
    room->RemoveEffectLayer(3); // the last id takes its place
    room->RemoveEffectLayer(99);
    EXPECT_EQ(room->m_effectLayerIds, (std::vector<int32_t>{7, 4}));
    for (int32_t id : {1, 2, 1, 3})
        room->AddSequenceElementId(id);
    room->RemoveSequenceElementId(1);
    EXPECT_EQ(room->m_sequenceElementIds, (std::vector<int32_t>{3, 2, 1}));
    room->ClearEffectLayers();
    EXPECT_TRUE(room->m_effectLayerIds.empty());
}

} // namespace
