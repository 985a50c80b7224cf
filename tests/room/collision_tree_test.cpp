// Upkeep of the collision tree in a started room: which instances it keeps, entries that
// follow moves through the dirty sweep, removal, rebuilding, and how a query's target is
// answered (nothing, the tree, or a walk), entering instances the tree did not keep yet.
#include "room/collision_tree.h"

#include "collision_fixture.h"
#include "room/rtree.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

bool Collect(CInstance* data, void* user)
{
    static_cast<std::set<CInstance*>*>(user)->insert(data);
    return true;
}

std::set<CInstance*> InTree(const SRTreeRect& rect)
{
    std::set<CInstance*> found;
    if (g_CollisionTree != nullptr) g_CollisionTree->Search(rect, Collect, &found);
    return found;
}

bool Entered(const CInstance* instance)
{
    return (instance->m_instanceFlags & INSTF_IN_COLLISION_TREE) != 0;
}

class CollisionTreeTest : public CollisionTest
{
  protected:
    // o_hit has a collision event, o_solid is solid, o_plain and its child o_kid neither;
    // o_shapeless has no sprite.
    void StartRoom(std::vector<SRoomInstance> instances)
    {
        LoadGame(TestGame()
                     .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                     .Object("o_hit", {SEventCode::Collision("o_hit", "")}, {.sprite = 0})
                     .Object("o_solid", {}, {.sprite = 0, .solid = true})
                     .Object("o_plain", {}, {.sprite = 0})
                     .Object("o_kid", {}, {.parent = "o_plain", .sprite = 0})
                     .Object("o_shapeless")
                     .Room("r0", std::move(instances), {.width = 4096, .height = 4096}));
        m_placed = Placed(Start(0));
    }
    std::vector<CInstance*> m_placed;
};

// The joining-order array behind a list, which walks use to ask for instances ahead: after
// any run of instances joining again (to the front) and leaving, its members newest first
// are the list from its front, and its holes stay few while the list never empties.
TEST_F(CollisionTreeTest, AListsJoiningOrderFollowsItsMembers)
{
    std::vector<SRoomInstance> placed;
    for (int i = 0; i < 40; i++)
        placed.emplace_back("o_hit", i * 20, 0);
    StartRoom(placed);
    std::mt19937 random(4);
    for (int round = 0; round < 3000; round++) {
        CInstance* instance = m_placed[random() % m_placed.size()];
        if (random() % 4 == 0)
            instance->RemoveFromCollision();
        else
            instance->MarkCollisionDirty();
        for (const SCollisionList* list : {&g_CollisionDirtyList, &g_CollisionCheckList}) {
            const CollisionLinkField field = list == &g_CollisionDirtyList ? &CInstance::m_collisionDirtyNode
                                                                           : &CInstance::m_collisionCheckNode;
            std::vector<CInstance*> walked, ahead;
            for (CInstance* i = list->m_pFirst; i != nullptr; i = (i->*field).m_pNext)
                walked.push_back(i);
            CCollisionLookahead lookahead(list);
            while (CInstance* i = lookahead.Next())
                ahead.push_back(i);
            ASSERT_EQ(ahead, walked) << "round " << round;
            ASSERT_EQ(list->m_count, walked.size());
            ASSERT_LE(list->m_joined.size(), 2 * m_placed.size() + 65);
        }
    }
    CollisionTree_RefreshDirty();
    EXPECT_TRUE(g_CollisionDirtyList.m_joined.empty());
}

TEST_F(CollisionTreeTest, OnlyInstancesThatCanCollideAreKept)
{
    StartRoom({{"o_hit", 0, 0}, {"o_solid", 0, 0}, {"o_plain", 0, 0}, {"o_kid", 0, 0}});
    CollisionTree_RefreshDirty();
    EXPECT_EQ(InTree({0, 0, 16, 16}), (std::set<CInstance*>{m_placed[0], m_placed[1]}));
    EXPECT_FALSE(Entered(m_placed[2]));
    EXPECT_EQ(g_CollisionDirtyList.m_pFirst, nullptr) << "the sweep empties the dirty list";
}

TEST_F(CollisionTreeTest, EntriesFollowMovesAtTheNextSweep)
{
    StartRoom({{"o_hit", 0, 0}});
    CInstance* i = m_placed[0];
    i->SetPosition(200, 300);
    EXPECT_EQ(InTree({0, 0, 10, 10}), (std::set<CInstance*>{i})) << "not before the sweep";
    CollisionTree_RefreshDirty();
    EXPECT_EQ(InTree({0, 0, 10, 10}), (std::set<CInstance*>{}));
    EXPECT_EQ(InTree({210, 310, 211, 311}), (std::set<CInstance*>{i}));
    i->RemoveFromCollision();
    EXPECT_FALSE(Entered(i));
    EXPECT_EQ(InTree({0, 0, 4096, 4096}), (std::set<CInstance*>{}));
    EXPECT_EQ(i->m_collisionCheckNode.m_pList, nullptr);
}

TEST_F(CollisionTreeTest, ARebuildEntersTheActiveInstancesAgain)
{
    StartRoom({{"o_hit", 0, 0}, {"o_solid", 40, 0}, {"o_hit", 80, 0}});
    m_placed[2]->m_instanceFlags |= INSTF_DEACTIVATED;
    CollisionTree_Destroy();
    m_placed[0]->RemoveFromCollision();
    CollisionTree_Rebuild(false);
    EXPECT_TRUE(Entered(m_placed[0]));
    EXPECT_TRUE(Entered(m_placed[1]));
    EXPECT_FALSE(Entered(m_placed[2])) << "deactivated instances stay out";
    EXPECT_EQ(InTree({0, 0, 4096, 4096}), (std::set<CInstance*>{m_placed[0], m_placed[1]}));
    EXPECT_EQ(m_placed[0]->m_collisionCheckNode.m_pList, &g_CollisionCheckList);
}

// The sweep looks a few instances ahead into the tree; after the tree was dropped, the
// entries it held are gone with it, and the moved instances enter a new tree.
TEST_F(CollisionTreeTest, MovesAfterTheTreeWasDroppedEnterANewOne)
{
    std::vector<SRoomInstance> placed;
    for (int i = 0; i < 12; i++)
        placed.emplace_back("o_hit", 20 * i, 0);
    StartRoom(placed);
    CollisionTree_RefreshDirty();
    CollisionTree_Destroy();
    for (size_t i = 0; i < m_placed.size(); i++)
        m_placed[i]->SetPosition(1000.0f + 20.0f * float(i), 500.0f);
    CollisionTree_RefreshDirty();
    const std::set<CInstance*> all(m_placed.begin(), m_placed.end());
    EXPECT_EQ(InTree({1000, 500, 1300, 510}), all);
    EXPECT_EQ(InTree({0, 0, 999, 499}), (std::set<CInstance*>{}));
}

TEST_F(CollisionTreeTest, TargetsChooseBetweenTheTreeAndAWalk)
{
    StartRoom({{"o_plain", 0, 0}, {"o_kid", 30, 0}, {"o_shapeless", 60, 0}});
    CObjectResource* object = nullptr;
    EXPECT_EQ(CollisionTree_PrepareTarget(m_placed[0]->m_id, &object), kQueryWalk);
    EXPECT_EQ(CollisionTree_PrepareTarget(Object_FindByName("o_solid"), &object), kQueryNothing)
        << "no instances";
    EXPECT_EQ(CollisionTree_PrepareTarget(99, &object), kQueryNothing) << "no object";
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(Entered(m_placed[0]));
    // An object the tree does not keep joins it with its descendants' instances.
    EXPECT_EQ(CollisionTree_PrepareTarget(Object_FindByName("o_plain"), &object), kQueryTree);
    EXPECT_EQ(object, Object_Get(Object_FindByName("o_plain")));
    EXPECT_TRUE(Entered(m_placed[0]));
    EXPECT_TRUE(Entered(m_placed[1]));
    EXPECT_NE(Object_Get(Object_FindByName("o_kid"))->m_flags & OBJRF_KEEP_IN_TREE, 0u);
    // All objects: every instance with a mask sprite, once.
    EXPECT_FALSE(Entered(m_placed[2]));
    EXPECT_EQ(CollisionTree_PrepareTarget(-3, &object), kQueryTree);
    EXPECT_TRUE(g_CollisionAllInTree);
    EXPECT_FALSE(Entered(m_placed[2])) << "no mask sprite";
    // Kept from now on: a move re-enters it.
    m_placed[0]->SetPosition(500, 500);
    CollisionTree_RefreshDirty();
    EXPECT_EQ(InTree({505, 505, 506, 506}), (std::set<CInstance*>{m_placed[0]}));
}

TEST_F(CollisionTreeTest, AnObjectWithFewerInstancesThanTheTreeIsDeepIsWalked)
{
    std::vector<SRoomInstance> many;
    for (int i = 0; i < 80; i++)
        many.push_back({"o_hit", 40 * (i % 10), 40 * (i / 10)});
    many.push_back({"o_solid", 1000, 1000});
    StartRoom(many);
    CollisionTree_RefreshDirty();
    ASSERT_GE(g_CollisionTree->RootLevel(), 2);
    CObjectResource* object = nullptr;
    EXPECT_EQ(CollisionTree_PrepareTarget(Object_FindByName("o_solid"), &object), kQueryWalk);
    EXPECT_EQ(CollisionTree_PrepareTarget(Object_FindByName("o_hit"), &object), kQueryTree);
}

} // namespace
