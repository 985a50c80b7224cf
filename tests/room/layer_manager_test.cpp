// Instances on layers in running games: placement by depth, following depth changes,
// the instance variable `layer`, carried persistent instances, the order of started
// elements, and layers moved with and without merging.
#include "layer_fixture.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "runtime/game_step.h"
#include "vm/variable_builtin.h"

namespace {

class LayerManagerTest : public LayerGameTest
{
  protected:
    // A game whose first room has a named instance layer at depth 10 and no instances.
    void RunEmptyRoom()
    {
        TestGame game;
        game.Object("o");
        game.Room("r0", {}, {.layers = {{"Named", 10}}});
        Run(game);
    }
    static CInstance* Make(float depth) { return Room()->CreateInstanceAtDepth(0, 0, depth, 0); }
    static void ChangeDepth(CInstance* instance, float depth)
    {
        instance->m_depth = depth;
        PtrList_AddUnique(&g_DepthChangeList, instance);
        Run_ApplyPendingDepthChanges();
    }
};

TEST_F(LayerManagerTest, NewInstancesTakeADynamicLayerOfTheirTruncatedDepth)
{
    RunEmptyRoom();
    CInstance* a = Make(7.9f);
    CInstance* b = Make(-7.9f);
    CInstance* c = Make(10.0f); // the named layer of depth 10 is not for it
    CInstance* d = Make(7.2f);  // shares the dynamic layer of 7
    EXPECT_EQ(Depths(), (std::vector<std::string>{"-7*", "7*", "10", "10*"}));
    EXPECT_EQ(LayerOf(a)->m_depth, 7);
    EXPECT_EQ(LayerOf(b)->m_depth, -7);
    EXPECT_TRUE(LayerOf(c)->m_dynamic);
    EXPECT_EQ(LayerOf(d), LayerOf(a));
    // Putting it on the layer gave it the layer's depth.
    EXPECT_EQ(a->m_depth, 7.0f);
    EXPECT_EQ(b->m_depth, -7.0f);
    for (CInstance* instance : {a, b, c, d})
        EXPECT_NE(instance->m_instanceFlags & INSTF_ON_LAYER, 0u);
}

// A depth no integer holds (a saved state's NaN, a huge real) saturates, as conversions do.
TEST_F(LayerManagerTest, DepthsNoIntegerHoldsTakeTheNearestLayerDepth)
{
    RunEmptyRoom();
    EXPECT_EQ(LayerOf(Make(std::nanf("")))->m_depth, 0);
    EXPECT_EQ(LayerOf(Make(1e20f))->m_depth, INT32_MAX);
    CInstance* moved = Make(3);
    ChangeDepth(moved, -1e20f);
    EXPECT_EQ(LayerOf(moved)->m_depth, INT32_MIN);
}

TEST_F(LayerManagerTest, DepthChangesMoveALoneLayerOrTheInstance)
{
    RunEmptyRoom();
    // Alone on its dynamic layer and less than 20 away: the layer itself moves.
    CInstance* alone = Make(0);
    const int32_t aloneLayer = alone->m_nLayerID;
    ChangeDepth(alone, 15);
    EXPECT_EQ(alone->m_nLayerID, aloneLayer);
    EXPECT_EQ(Depths(), (std::vector<std::string>{"10", "15*"}));

    // Onto the depth of another dynamic layer: the two merge and the moved one goes.
    CInstance* other = Make(18);
    const int32_t otherLayer = other->m_nLayerID;
    ChangeDepth(alone, 18);
    EXPECT_EQ(alone->m_nLayerID, otherLayer);
    EXPECT_EQ(Layer_FindById(Room(), aloneLayer), nullptr);
    EXPECT_EQ(Depths(), (std::vector<std::string>{"10", "18*"}));

    // Sharing a layer, even a small change moves the instance to a layer of its own.
    ChangeDepth(alone, 18.5f);
    EXPECT_EQ(alone->m_nLayerID, otherLayer) << "the truncated depth did not change";
    ChangeDepth(alone, 19);
    EXPECT_NE(alone->m_nLayerID, otherLayer);
    EXPECT_EQ(Depths(), (std::vector<std::string>{"10", "18*", "19*"}));

    // 20 or more away: it leaves, its emptied layer goes, a new dynamic layer takes it.
    const int32_t before = alone->m_nLayerID;
    ChangeDepth(alone, 45);
    EXPECT_NE(alone->m_nLayerID, before);
    EXPECT_EQ(Layer_FindById(Room(), before), nullptr);
    EXPECT_EQ(Depths(), (std::vector<std::string>{"10", "18*", "45*"}));

    // On a named layer any change takes it to a dynamic layer; the named layer stays.
    CInstance* onNamed = Room()->CreateInstanceOnLayer(0, 0, Named("Named"), 0);
    ASSERT_EQ(LayerOf(onNamed), Named("Named"));
    ChangeDepth(onNamed, 11);
    EXPECT_TRUE(LayerOf(onNamed)->m_dynamic);
    EXPECT_EQ(Depths(), (std::vector<std::string>{"10", "11*", "18*", "45*"}));
}

// The instance variable `layer`: reading names only layers that are not dynamic; writing
// moves the instance onto that layer at its depth, or onto none for an unknown id.
TEST_F(LayerManagerTest, TheLayerVariableReadsAndMovesTheInstance)
{
    RunEmptyRoom();
    const BuiltinVariable* row = Variable_BuiltIn_Get(Variable_BuiltIn_Find("layer"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->setter, nullptr);
    auto read = [&](CInstance* instance) {
        RValue value;
        row->getter(instance, 0, &value);
        return RValue_ToReal(&value);
    };
    CInstance* instance = Make(4);
    const int32_t dynamicLayer = instance->m_nLayerID;
    EXPECT_EQ(read(instance), -1) << "a dynamic layer is not reported";

    const CLayer* named = Named("Named");
    const RValue id = RValue_MakeReal(named->m_id);
    ASSERT_TRUE(row->setter(instance, 0, &id));
    EXPECT_EQ(LayerOf(instance), named);
    EXPECT_EQ(instance->m_depth, 10.0f);
    EXPECT_EQ(read(instance), named->m_id);
    EXPECT_EQ(Layer_FindById(Room(), dynamicLayer), nullptr) << "the emptied dynamic layer went";
    EXPECT_EQ(ElementIds(named).size(), 1u);

    const RValue unknown = RValue_MakeReal(987654);
    ASSERT_TRUE(row->setter(instance, 0, &unknown));
    EXPECT_EQ(instance->m_instanceFlags & INSTF_ON_LAYER, 0u);
    EXPECT_EQ(instance->m_nLayerID, 987654);
    EXPECT_EQ(read(instance), -1);
    EXPECT_TRUE(ElementIds(named).empty());
}

// A persistent instance on a named layer goes into a room without that layer: the room
// gets a layer of that name at the instance's depth.
TEST_F(LayerManagerTest, ACarriedInstanceBringsItsLayerName)
{
    TestGame game;
    SRoomInstance keep("o_keep");
    keep.layer = "Keep";
    game.Object("o_keep", {}, {.persistent = true});
    game.Room("r0", {keep}, {.layers = {{"Keep", 30}}});
    game.Room("r1", {}, {.layers = {{"Other", 5}}});
    Run(game);
    g_NewRoom = 1;
    m_game->Frame();
    ASSERT_NE(Named("Keep"), nullptr);
    EXPECT_EQ(Named("Keep")->m_depth, 30);
    EXPECT_EQ(LayerOf(Placed(0)), Named("Keep"));
    EXPECT_EQ(Depths(), (std::vector<std::string>{"5", "30"}));
}

// Room data binds each placed instance to its layer's element; at room start the elements
// of deactivated instances are moved behind everything else, the one met last in a
// backward walk last.
TEST_F(LayerManagerTest, StartedLayersListDeactivatedInstancesLast)
{
    TestGame game;
    game.Object("o_a");
    game.Object("o_b");
    game.Room("r0", {{"o_a"}, {"o_b"}, {"o_a"}, {"o_b"}}, {.layers = {{"Things", 0}}});
    Run(game);
    CLayer* things = Named("Things");
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(LayerOf(Placed(n)), things);
    RValue none = Call("instance_deactivate_object", {N(0)});
    RValue_Free(&none);
    UpdateActiveLists();

    // Unbound again and with the deactivated instances in front, as a kept room might be.
    Layer_CleanUpElements(Room());
    auto elementOf = [&](int n) {
        return *Room()->m_instanceElementMap.Find(TestGame::kFirstInstanceId + n);
    };
    SLayerElementList* list = &things->m_elements;
    for (int n : {2, 0}) {
        LayerElementList_Unlink(list, elementOf(n));
        LayerElementList_InsertAfter(list, nullptr, elementOf(n));
    }
    Room()->StartLayerElements();
    std::vector<int32_t> order;
    for (const CLayerElementBase* e = list->m_pFirst; e != nullptr; e = e->m_pNext)
        order.push_back(static_cast<const CLayerInstanceElement*>(e)->m_instanceID -
                        TestGame::kFirstInstanceId);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 2, 0}));
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(LayerOf(Placed(n)), things) << n;
}

// Elements other than instances go after the active instances, newest first; the copy of
// a room keeps ids, makes every layer non-dynamic and reverses nothing twice.
TEST_F(LayerManagerTest, ElementsKeepTheirOrderAndCopiesKeepIds)
{
    TestGame game;
    game.Object("o");
    game.Room("r0", {{"o"}, {"o"}, {"o"}}, {.layers = {{"Things", 0}}});
    Run(game);
    CLayer* things = Named("Things");
    Placed(2)->m_instanceFlags |= INSTF_DEACTIVATED;
    Layer_RefileInstanceElement(Room(), Placed(2));
    const int32_t first = Layer_AddElement(Room(), things, Layer_TakeSpriteElement(), true);
    const int32_t second = Layer_AddElement(Room(), things, Layer_TakeSpriteElement(), true);
    const std::vector<int32_t> ids = ElementIds(things);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[2], second);
    EXPECT_EQ(ids[3], first);
    EXPECT_EQ(ids[4], (*Room()->m_instanceElementMap.Find(Placed(2)->m_id))->m_id);
    Placed(2)->m_instanceFlags &= ~INSTF_DEACTIVATED;

    CInstance* deep = Room()->CreateInstanceAtDepth(0, 0, 55, 0);
    const CLayer* dynamic = LayerOf(deep);
    CRoom copy;
    Layer_CopyRoomLayers(&copy, Room());
    ASSERT_EQ(LayerIds(&copy), LayerIds());
    const CLayer* copied = Layer_FindById(&copy, dynamic->m_id);
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->m_dynamic);
    EXPECT_EQ(copied->m_pName, nullptr);
    const CLayer* copiedThings = Layer_FindById(&copy, things->m_id);
    std::vector<int32_t> reversed = ElementIds(things);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(ElementIds(copiedThings), reversed) << "copied one by one to the front, nothing started";
    for (const CLayerElementBase* e = copiedThings->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
        EXPECT_FALSE(e->m_runtimeDataInitialised);
}

TEST_F(LayerManagerTest, ALayerMovedWithoutMergingLandsBeforeOrAfterItsNewDepth)
{
    RunEmptyRoom();
    CRoom* room = Room();
    CLayer* a = Layer_Create(room, 100, "a");
    CLayer* b = Layer_Create(room, 100, "b");
    CLayer* c = Layer_Create(room, 100, "c");
    CLayer* up = Layer_Create(room, 200, "up");
    CLayer* down = Layer_Create(room, 0, "down");
    Layer_SetDepth(room, up, 100, false);
    Layer_SetDepth(room, down, 100, false);
    const CLayer* named = Named("Named");
    EXPECT_EQ(LayerIds(),
              (std::vector<int32_t>{named->m_id, up->m_id, a->m_id, b->m_id, c->m_id, down->m_id}));

    // A dynamic layer moved with merging onto another dynamic layer's depth hands its
    // instances over and goes.
    CInstance* moving = Make(50);
    CInstance* staying = Make(60);
    CLayer* from = Layer_FindById(room, moving->m_nLayerID);
    const int32_t fromId = from->m_id;
    Layer_SetDepth(room, from, 60, true);
    EXPECT_EQ(Layer_FindById(room, fromId), nullptr);
    EXPECT_EQ(moving->m_nLayerID, staying->m_nLayerID);
    EXPECT_EQ(ElementIds(LayerOf(staying)).size(), 2u);
}

} // namespace
