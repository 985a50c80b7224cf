// With-targets walked over objects of a written game, a stand-in room and the step's
// queued-change lists.
#include "room/with_iterator.h"

#include "../runtime/game_fixture.h"
#include "../vm/collect_at_exit.h"
#include "runtime/game_step.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

enum : int32_t
{
    kBase,
    kChild,
    kOther
};

class WithIteratorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestGame_LoadObjects(TestGame()
                                             .Object("o_base")
                                             .Object("o_child", {}, {.parent = "o_base"})
                                             .Object("o_other")
                                             .Build()));
    }
    void TearDown() override
    {
        // Both lists hold pointers to instances, so they are emptied before the instances go.
        PtrList_Free(&g_ChangedObjectList);
        PtrList_Free(&g_ActivationChangeList);
        m_instances.Clear();
        Object_FreeAll();
        GameFile_FreeImage();
        g_GameHeader = SHeaderChunk{};
    }

    static std::vector<CInstance*> Walk(int32_t target, CInstance* self = nullptr, CInstance* other = nullptr,
                                        bool includeDeactivated = false)
    {
        std::vector<CInstance*> seen;
        WithIterator it;
        WithIterator::Begin(&it, target, self, other, includeDeactivated);
        // The limit of 50 turns a walk that never ends into a wrong list instead of a hanging
        // test.
        for (CInstance* q; (q = WithIterator::Current(&it)) != nullptr && seen.size() < 50;) {
            // Steps on before q is used, so the iterator must not need the current instance again.
            WithIterator::Next(&it);
            seen.push_back(q);
        }
        return seen;
    }

    // Becomes the current room only when a test calls Enter; until then walks run without a room.
    CTestRoom m_room;
    CTestInstances m_instances;
};

TEST_F(WithIteratorTest, SpecialTargetsAndInstanceIds)
{
    CInstance* a = m_instances.Make(kBase);
    // Marked as deleted, yet expected below both under target -3 and under its own id.
    CInstance* b = m_instances.Make(kOther, INSTF_DELETED);
    CInstance* c = m_instances.Make(kChild);
    EXPECT_TRUE(Walk(-3).empty()); // no room
    m_room.Append(a);
    m_room.Append(b);
    m_room.Append(c);
    m_room.Enter();
    // A plain struct serves as the global object; the walk hands it out as a CInstance pointer,
    // hence the cast in the -5 row.
    KVObjectBase* global = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    Variable_SetGlobalObject(global);
    struct SCase
    {
        int32_t target;
        std::vector<CInstance*> seen;
    };
    // The walks below pass a as self and c as other, which are what -1 and -2 select. -3 takes the
    // whole room in order, -5 the global object, and -4, -7 and -100 nothing.
    const SCase cases[] = {
        {-1, {a}},       {-2, {c}},
        {-3, {a, b, c}}, // flags are the caller's to test
        {-4, {}},        {-5, {reinterpret_cast<CInstance*>(global)}},
        {-7, {}},        {-100, {}},
        {b->m_id, {b}},  {kInstanceIdBase + 999, {}},
        {7, {}}, // no such object
    };
    for (const SCase& k : cases)
        EXPECT_EQ(Walk(k.target, a, c), k.seen) << "target " << k.target;
    Variable_SetGlobalObject(nullptr);
}

// Object lists in creation order, then the changed-object list, then the activation-change
// list (only instances still in the deactivated list), then the deactivated list when asked.
TEST_F(WithIteratorTest, ObjectTargetVisitsDescendantsThenQueuedThenDeactivated)
{
    m_room.Enter();
    CInstance* base = m_instances.Make(kBase);
    CInstance* child = m_instances.Make(kChild);
    CInstance* other = m_instances.Make(kOther);
    CInstance* changed = m_instances.Make(kChild);
    CInstance* changedOther = m_instances.Make(kOther);
    // The last argument, false, keeps an instance out of the object lists, so woken can be reached
    // through the activation-change list only.
    CInstance* woken = m_instances.Make(kBase, INSTF_IN_DEACTIVATED_LIST, false);
    CInstance* movedAlready = m_instances.Make(kBase);
    CInstance* asleep = m_instances.Make(kChild, INSTF_DEACTIVATED | INSTF_IN_DEACTIVATED_LIST, false);
    CInstance* asleepOther = m_instances.Make(kOther, INSTF_DEACTIVATED | INSTF_IN_DEACTIVATED_LIST, false);
    // changedOther is queued first but is no o_base, so walks for o_base must pass over it.
    for (CInstance* i : {changedOther, changed})
        PtrList_AddUnique(&g_ChangedObjectList, i);
    // movedAlready lacks the in-deactivated-list flag, so this list does not yield it a second
    // time.
    for (CInstance* i : {movedAlready, woken})
        PtrList_AddUnique(&g_ActivationChangeList, i);
    m_room.AppendDeactivated(asleepOther);
    m_room.AppendDeactivated(asleep);

    using V = std::vector<CInstance*>;
    // changed appears twice, once from the object lists and once from the changed-object list: the
    // walk does not remove repeats.
    EXPECT_EQ(Walk(kBase), (V{base, child, changed, movedAlready, changed, woken}));
    EXPECT_EQ(Walk(kBase, nullptr, nullptr, true),
              (V{base, child, changed, movedAlready, changed, woken, asleep}));
    // Descent goes one way: a walk for o_child does not reach base, movedAlready or woken, which
    // are plain o_base instances.
    EXPECT_EQ(Walk(kChild), (V{child, changed, changed}));
    EXPECT_EQ(Walk(kOther, nullptr, nullptr, true), (V{other, changedOther, changedOther, asleepOther}));
    Run_SetCurrentRoom(nullptr);
    EXPECT_EQ(Walk(kChild, nullptr, nullptr, true),
              (V{child, changed, changed})); // no room, no deactivated list
}

TEST_F(WithIteratorTest, ObjectWithoutInstancesFindsOneChangedToItThisStep)
{
    // Made outside m_instances, so the test has to collect it itself at the end.
    auto* moved = new CInstance(0, 0, kInstanceIdBase + 500, kChild, false); // in no object list yet
    PtrList_AddUnique(&g_ChangedObjectList, moved);
    // The queued instance is an o_child, so it is matched through its parent object, not by an
    // equal index.
    EXPECT_EQ(Walk(kBase), (std::vector<CInstance*>{moved}));
    EXPECT_TRUE(Walk(kOther).empty());
    // Emptied before the instance is collected, so the global list is not left pointing at it.
    PtrList_Free(&g_ChangedObjectList);
    moved->Collect();
}

TEST_F(WithIteratorTest, DestroyingTheCurrentInstanceKeepsTheWalkGoing)
{
    m_room.Enter();
    std::vector<CInstance*> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(m_instances.Make(kBase));
        m_room.Append(made.back());
    }
    // The same three instances are walked first through the object list and then through the
    // room's list.
    for (int32_t target : {int32_t(kBase), -3}) {
        std::vector<CInstance*> seen;
        WithIterator it;
        WithIterator::Begin(&it, target, nullptr, nullptr, false);
        // Written out instead of calling Walk, because the mark has to be set between Current and
        // Next.
        for (CInstance* q; (q = WithIterator::Current(&it)) != nullptr;) {
            q->m_instanceFlags |= INSTF_DELETED; // destroyed: marked, taken out after the step
            WithIterator::Next(&it);
            seen.push_back(q);
        }
        EXPECT_EQ(seen, made) << "target " << target;
        // Clears the marks, so the second target also starts with unmarked instances.
        for (CInstance* i : made)
            i->m_instanceFlags = 0;
    }
}

} // namespace
