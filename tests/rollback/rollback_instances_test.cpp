// Loading a saved frame into the room: which instances go, which come back and under what
// id, where a resurrected instance stands, what a load leaves alone, and detached instances
// for comparisons.
#include "rollback_state_fixture.h"

#include "room/instance_list.h"
#include "room/layer.h"
#include "room/layer_store.h"

namespace {

class RollbackInstancesTest : public RollbackStateTest
{
  protected:
    // Loads at the given current frame, as the listener sets it from the state.
    bool LoadAt(const SSavedState& state, int64_t frame)
    {
        Run_SetCurrentFrame(frame);
        return LoadState(state);
    }
    // Takes the instance out of the room for good, as the end-of-step removal does.
    void RemoveForGood(CInstance* instance)
    {
        Instance_Destroy(instance, instance, -1, false, true);
        m_room->RemoveMarkedInstances(true);
    }
    bool Active(CInstance* instance) const
    {
        for (CInstance* i = m_room->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            if (i == instance) return true;
        return false;
    }
    bool FiledByDepth() const
    {
        for (CInstance* i = m_room->m_active.m_pFirst; i != nullptr && i->m_pRoomNext != nullptr;
             i = i->m_pRoomNext)
            if (i->m_currentDepth > i->m_pRoomNext->m_currentDepth) return false;
        return true;
    }
};

TEST_F(RollbackInstancesTest, AStateWithoutInstancesDestroysWhatWasMadeSince)
{
    const std::vector<CInstance*> managed = Of("o_managed");
    CInstance* plain = Of("o_plain")[0];
    CInstance* pendingBefore = Create("o_other");
    CInstance* pendingAfter = Create("o_managed");
    DeferDestroy(pendingBefore, 5);
    DeferDestroy(pendingAfter, 6);
    const SSavedState empty{CBytes().U64(5).I32(0).Get(), {0}};
    m_game->ClearOutput();
    ASSERT_TRUE(LoadAt(empty, 5));
    EXPECT_EQ(m_game->Lines(),
              (std::vector<std::string>{"cleanup", "cleanup", "cleanup"})); // no destroy event
    struct SCase
    {
        const char* label;
        CInstance* instance;
        bool deleted;
    };
    const SCase cases[] = {
        {"managed", managed[0], true},
        {"managed too", managed[1], true},
        {"unmanaged", plain, false},
        {"pending since the saved frame", pendingBefore, false},
        {"pending since a later frame", pendingAfter, true},
    };
    for (const SCase& c : cases)
        EXPECT_EQ((c.instance->m_instanceFlags & INSTF_DELETED) != 0, c.deleted) << c.label;
    EXPECT_NE(pendingBefore->m_instanceFlags & INSTF_PENDING_DESTROY, 0u);
    // The later one's deferred destruction went with it: the removal, once both frames are
    // due, runs no second clean-up event.
    m_game->ClearOutput();
    Run_SetCurrentFrame(7);
    m_room->RemoveMarkedInstances(true);
    EXPECT_TRUE(m_game->Lines().empty());
    EXPECT_EQ(g_DeferredDestructions, 0);
}

TEST_F(RollbackInstancesTest, DestroyedSinceTheSavedFrameComesBackMadeSinceGoes)
{
    CInstance* a = Of("o_managed")[0];
    SetReal(a, "rb_score", 3);
    const SSavedState state = SaveState(3);
    DeferDestroy(a, 4);
    CInstance* made = Create("o_managed");
    DeferDestroy(made, 4);
    ASSERT_TRUE(LoadAt(state, 3));
    EXPECT_EQ(Instance_Find(state.ids[1]), a);
    EXPECT_EQ(a->m_instanceFlags & (INSTF_PENDING_DESTROY | INSTF_DELETED), 0u);
    EXPECT_EQ(Var(a, "rb_score")->real, 3.0);
    EXPECT_NE(made->m_instanceFlags & INSTF_DELETED, 0u);
    EXPECT_EQ(g_DeferredDestructions, 0);
}

TEST_F(RollbackInstancesTest, AGoneInstanceIsResurrectedUnderItsId)
{
    CInstance* a = Of("o_managed")[0];
    CInstance* b = Of("o_managed")[1];
    SetObject(a, "rb_other", b); // read before b is back: filled at the end
    b->m_x = 77;
    SetReal(b, "rb_hp", 12);
    const int32_t bId = b->m_id;
    const int32_t layer = b->m_nLayerID;
    const SSavedState state = SaveState();
    RemoveForGood(b);
    ASSERT_EQ(Instance_Find(bId), nullptr);
    const int32_t before = m_room->m_active.m_count;

    // A raised error ends the load there; nothing is half made.
    EXPECT_EQ(ErrorOf([&] { LoadState(state); }), "Trying to resurrect an instance which has been deleted!");
    EXPECT_EQ(Instance_Find(bId), nullptr);
    EXPECT_EQ(m_room->m_active.m_count, before);

    CSuppressErrors quiet;
    ASSERT_TRUE(LoadState(state));
    EXPECT_TRUE(g_ErrorRaised);
    CInstance* back = Instance_Find(bId);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, b);
    EXPECT_TRUE(Active(back));
    EXPECT_EQ(m_room->m_active.m_count, before + 1);
    EXPECT_TRUE(FiledByDepth());
    EXPECT_EQ(back->m_objectIndex, Object_FindByName("o_managed"));
    EXPECT_NE(Object_Get(back->m_objectIndex)->m_instances.Find(back), nullptr);
    EXPECT_EQ(back->m_x, 77.0f);
    EXPECT_EQ(Var(back, "rb_hp")->real, 12.0);
    EXPECT_NE(back->m_instanceFlags & INSTF_ON_LAYER, 0u);
    EXPECT_EQ(back->m_nLayerID, layer);
    EXPECT_EQ(Layer_GetInstanceLayerId(m_room, bId), layer);
    EXPECT_EQ(Var(a, "rb_other")->obj, back);
}

TEST_F(RollbackInstancesTest, ARecordNamingNoObjectMakesNoInstance)
{
    CInstance* b = Of("o_managed")[1];
    const int32_t bId = b->m_id;
    SSavedState state = SaveState();
    RemoveForGood(b);
    const int32_t missing = 999;
    std::memcpy(&state.bytes[12 + 188 + 14 + 4], &missing, 4); // the second record's object
    const int32_t before = m_room->m_active.m_count;
    CSuppressErrors quiet;
    EXPECT_FALSE(LoadState(state));
    EXPECT_EQ(Instance_Find(bId), nullptr);
    EXPECT_EQ(m_room->m_active.m_count, before);
}

// A saved instance deactivated since is the same instance: it is woken and filled, never
// made a second time under its id.
TEST_F(RollbackInstancesTest, ADeactivatedInstanceIsFoundByItsId)
{
    CInstance* b = Of("o_managed")[1];
    b->m_y = 5;
    const SSavedState state = SaveState();
    b->m_y = 6;
    b->Deactivate();
    m_room->UpdateActiveLists();
    ASSERT_FALSE(Active(b));
    EXPECT_EQ(ErrorOf([&] { LoadState(state); }), "");
    EXPECT_EQ(Instance_Find(b->m_id), b);
    EXPECT_EQ(b->m_y, 5.0f);
    EXPECT_EQ(b->m_instanceFlags & INSTF_DEACTIVATED, 0u);
    m_room->UpdateActiveLists();
    EXPECT_TRUE(Active(b));
    EXPECT_EQ(m_room->m_active.m_count + m_room->m_deactivated.m_count, 3);
}

TEST_F(RollbackInstancesTest, InstancesGoBackOnTheirLayer)
{
    CInstance* a = Of("o_managed")[0];
    CInstance* b = Of("o_managed")[1];
    const int32_t layer = a->m_nLayerID;
    const SSavedState state = SaveState();
    m_room->RemoveInstanceFromLayer(b); // off every layer: back on its saved one
    ASSERT_EQ(b->m_instanceFlags & INSTF_ON_LAYER, 0u);
    ASSERT_TRUE(LoadState(state));
    EXPECT_EQ(Layer_GetInstanceLayerId(m_room, a->m_id), layer);
    EXPECT_EQ(Layer_GetInstanceLayerId(m_room, b->m_id), layer);
    EXPECT_EQ(b->m_nLayerID, layer);

    // The saved layer is gone: a layer of the instance's depth, never the missing one.
    m_room->RemoveInstanceFromLayer(a);
    m_room->RemoveInstanceFromLayer(b);
    m_room->DestroyLayer(layer);
    ASSERT_EQ(Layer_FindById(m_room, layer), nullptr);
    ASSERT_TRUE(LoadState(state));
    for (CInstance* i : {a, b}) {
        EXPECT_NE(i->m_instanceFlags & INSTF_ON_LAYER, 0u);
        CLayer* now = Layer_FindById(m_room, i->m_nLayerID);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->m_depth, 0);
    }
}

TEST_F(RollbackInstancesTest, DetachedInstancesStandOutsideTheRoomAndGo)
{
    CInstance* a = Of("o_managed")[0];
    a->m_x = 41;
    SetReal(a, "rb_hp", 9);
    const SSavedState state = SaveState();
    const int32_t before = m_room->m_active.m_count;
    m_game->ClearOutput();
    auto* watch = new CWeakRef();
    GC_AddRoot(watch);
    {
        CDetachedInstances detached;
        CStateBuffer buffer(state.bytes, 8);
        ASSERT_TRUE(Rollback_ReadDetachedInstances(buffer.Get(), &detached));
        EXPECT_EQ(buffer->m_position, buffer->m_size);
        ASSERT_EQ(detached.m_instances.size(), 2u);
        CInstance* copy = detached.m_instances[0];
        EXPECT_EQ(copy->m_x, 41.0f);
        EXPECT_EQ(Var(copy, "rb_hp")->real, 9.0);
        EXPECT_EQ(copy->m_objectIndex, a->m_objectIndex);
        EXPECT_EQ(copy->m_pRoomList, nullptr);
        EXPECT_EQ(Instance_Find(copy->m_id), nullptr);
        EXPECT_EQ(Object_Get(copy->m_objectIndex)->m_instances.Find(copy), nullptr);
        EXPECT_EQ(copy->m_collisionDirtyNode.m_pList, nullptr);
        EXPECT_EQ(copy->m_instanceFlags & INSTF_ON_LAYER, 0u);
        watch->SetTarget(copy);
    }
    EXPECT_EQ(watch->m_target, nullptr); // freed with the holder
    EXPECT_EQ(m_room->m_active.m_count, before);
    EXPECT_TRUE(m_game->Lines().empty()); // no event ran
    GC_RemoveRoot(watch);
}

} // namespace
