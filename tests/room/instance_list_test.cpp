// The room's instance lists: depth order of created instances, the activation pass, the
// end-of-step removal with deferred destructions, the managed-object guard and taking
// instances out of the room.
#include "room/instance_list.h"

#include "../vm/raised_message.h"
#include "room/instance.h"
#include "room_fixture.h"
#include "runtime/main_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class InstanceListTest : public RoomGameTest
{
  protected:
    void SetUp() override
    {
        Load(TestGame()
                 .Object("o", {{EEvent::CleanUp, kCountHit}})
                 .Object("o_managed", {}, {.managed = true})
                 .Room("r"));
        TestGame_SetGlobal("hits", 0);
        m_room = NewRoom();
        Run_SetCurrentRoom(m_room);
    }
    void TearDown() override
    {
        Run_SetCurrentFrame(0);
        Run_SetConfirmedFrame(0);
        RoomGameTest::TearDown();
    }

    CInstance* Create(float depth, const char* object = "o")
    {
        return m_room->CreateInstanceAtDepth(0, 0, depth, Object_FindByName(object));
    }

    CRoom* m_room = nullptr;
};

TEST_F(InstanceListTest, CreatedInstancesAreFiledByDepthAfterEqualOnes)
{
    const int32_t firstId = Instance_GetNextId() + 1;
    CInstance* a = Create(10);
    CInstance* b = Create(10);
    CInstance* c = Create(5);
    CInstance* d = Create(20);
    CInstance* e = Create(10);
    CInstance* f = Create(-1000);
    EXPECT_EQ(Active(m_room), (std::vector<CInstance*>{f, c, a, b, e, d}));
    EXPECT_EQ(m_room->m_active.m_count, 6);
    EXPECT_EQ(a->m_id, firstId);
    EXPECT_EQ(f->m_id, firstId + 5);
    EXPECT_EQ(Instance_Find(firstId + 2), c);
    EXPECT_EQ(e->m_currentDepth, 10.0f);
    EXPECT_TRUE(InObjectList("o", d));
}

// Deactivated instances leave the active list and their object's lists at the activation
// pass; a reactivated one comes back under the depth it has then.
TEST_F(InstanceListTest, ActivationPassMovesInstancesBetweenTheLists)
{
    CInstance* a = Create(0);
    CInstance* b = Create(10);
    CInstance* c = Create(20);
    b->Deactivate();
    EXPECT_EQ(Active(m_room).size(), 3u); // not before the pass
    m_room->UpdateActiveLists();
    EXPECT_EQ(Active(m_room), (std::vector<CInstance*>{a, c}));
    EXPECT_EQ(Deactivated(m_room), (std::vector<CInstance*>{b}));
    EXPECT_NE(b->m_instanceFlags & INSTF_IN_DEACTIVATED_LIST, 0u);
    EXPECT_FALSE(InObjectList("o", b));
    EXPECT_EQ(m_room->m_deactivated.m_count, 1);

    b->m_depth = 25.0f;
    b->Activate();
    m_room->UpdateActiveLists();
    EXPECT_EQ(Active(m_room), (std::vector<CInstance*>{a, c, b}));
    EXPECT_TRUE(Deactivated(m_room).empty());
    EXPECT_EQ(b->m_instanceFlags & INSTF_IN_DEACTIVATED_LIST, 0u);
    EXPECT_TRUE(InObjectList("o", b));
}

TEST_F(InstanceListTest, RemovalPassTakesMarkedInstancesOutOfTheRoom)
{
    CInstance* a = Create(0);
    CInstance* b = Create(1);
    CInstance* c = Create(2);
    CInstance* d = Create(3);
    c->Deactivate();
    m_room->UpdateActiveLists();
    for (CInstance* marked : {a, c, d}) {
        marked->m_instanceFlags |= INSTF_DELETED;
        ++g_InstancesMarkedDeleted;
    }
    PtrList_AddUnique(&g_DepthChangeList, d);
    const int32_t ids[] = {a->m_id, c->m_id, d->m_id};

    m_room->RemoveMarkedInstances(false);
    EXPECT_EQ(Active(m_room), (std::vector<CInstance*>{b}));
    EXPECT_TRUE(Deactivated(m_room).empty());
    EXPECT_EQ(m_room->m_active.m_count + m_room->m_deactivated.m_count, 1);
    for (int32_t id : ids)
        EXPECT_EQ(Instance_Find(id), nullptr) << id;
    EXPECT_FALSE(InObjectList("o", a));
    EXPECT_EQ(g_DepthChangeList.count, 0);
    EXPECT_EQ(g_InstancesMarkedDeleted, 0);
    GC_Collect(kGCGenerationCount - 1); // unpinned: the collector may free them now
    EXPECT_EQ(Instance_Find(b->m_id), b);
}

// A deferred destruction is carried out once its frame lies below the bound: the current
// frame + 1, or the confirmed frame. Without its destroy event it runs the clean-up event
// and is removed in the same pass.
TEST_F(InstanceListTest, DeferredDestructionWaitsForFramesBelowTheBound)
{
    struct SCase
    {
        int64_t destroyFrame;
        int64_t currentFrame;
        int64_t confirmedFrame;
        bool upToCurrent;
        bool destroyed;
    };
    const SCase cases[] = {
        {4, 4, 0, true, true},  {5, 4, 0, true, false}, // bound 5: equal stays pending
        {2, 9, 3, false, true}, {3, 9, 3, false, false},
    };
    for (const SCase& c : cases) {
        TestGame_SetGlobal("hits", 0);
        Run_SetCurrentFrame(c.currentFrame);
        Run_SetConfirmedFrame(c.confirmedFrame);
        CInstance* i = Create(0);
        const int32_t id = i->m_id;
        i->m_instanceFlags |= INSTF_PENDING_DESTROY;
        i->m_destroyFrame = c.destroyFrame;
        g_DeferredDestructions = 1;
        m_room->RemoveMarkedInstances(c.upToCurrent);
        EXPECT_EQ(Instance_Find(id) == nullptr, c.destroyed) << c.destroyFrame;
        EXPECT_EQ(TestGame_GlobalReal("hits"), c.destroyed ? 1.0 : 0.0) << c.destroyFrame;
        EXPECT_EQ(g_DeferredDestructions, c.destroyed ? 0 : 1) << c.destroyFrame;
        if (!c.destroyed) m_room->UnlinkInstance(i, true);
    }
}

TEST_F(InstanceListTest, ManagedInstancesAreRefusedWhileChangesAreForbidden)
{
    g_RollbackReadOnlyDepth = 1;
    const int32_t managed = Object_FindByName("o_managed");
    EXPECT_EQ(ErrorOf([&] { m_room->CreateInstanceAtDepth(0, 0, 0, managed); }),
              "Unable to create managed object during draw or destroy event and before the rollback start event. "
              "No error");
    EXPECT_EQ(ErrorOf([&] { Create(0, "o"); }), "");
    EXPECT_EQ(m_room->m_active.m_count, 1);
    EXPECT_EQ(Object_Get(managed)->m_instances.m_count, 0);
    g_RollbackReadOnlyDepth = 0;
    EXPECT_NE(m_room->CreateInstanceAtDepth(0, 0, 0, managed), nullptr);
}

// An instance whose activation is queued still stands in its old list: leaving the room
// takes it out of that list, whatever its flag says.
TEST_F(InstanceListTest, UnlinkingTakesAnInstanceOutOfTheListThatHoldsIt)
{
    CInstance* a = Create(0);
    CInstance* b = Create(1);
    b->Deactivate(); // the pass has not run: b is still active-listed
    m_room->UnlinkInstance(b, true);
    EXPECT_EQ(Active(m_room), (std::vector<CInstance*>{a}));
    EXPECT_EQ(m_room->m_active.m_count, 1);
    EXPECT_EQ(m_room->m_deactivated.m_count, 0);
    EXPECT_EQ(g_ActivationChangeList.count, 0);
    EXPECT_EQ(Instance_Find(b->m_id), nullptr);

    // Detaching (carried persistent instances) keeps the object but leaves its lists.
    m_room->DetachInstance(a);
    EXPECT_EQ(a->m_pObject, Object_Get(Object_FindByName("o")));
    EXPECT_FALSE(InObjectList("o", a));
    EXPECT_TRUE(Active(m_room).empty());
    GC_RemoveRoot(a);
}

} // namespace
