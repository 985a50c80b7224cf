// collision_tree.h: the collision tree of the running room (an RTree of instance boxes) and
// its upkeep. Setters only mark an instance dirty; boxes and tree entries are recomputed in
// one sweep (CollisionTree_RefreshDirty) just before the tree is used. The per-instance calls
// (MarkCollisionDirty, QueueCollisionCheck, RemoveFromCollision, UpdateCollisionTree and the
// physics body) are CInstance members (instance.h) defined in collision_tree.cpp.
// Invariants (main thread only):
// - an instance is in the tree exactly while INSTF_IN_COLLISION_TREE is set, once;
// - the dirty list holds the instances whose box or entry may be out of date, the check
//   list those the next collision pass tests as the moving side; both are intrusive, so an
//   instance leaves them in constant time, and RemoveFromCollision takes it off both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
class CObjectResource;
class RTree;
struct SCollisionLink;

// An intrusive list of instances through one of their SCollisionLink fields, newest first.
// Its members are also kept in the order they joined (null where one left), so a walk of the
// list can ask for the instances ahead of it without waiting on their links one by one.
struct SCollisionList
{
    CInstance* m_pFirst = nullptr;
    std::vector<CInstance*> m_joined;
    size_t m_count = 0;
};
using CollisionLinkField = SCollisionLink CInstance::*;

void CollisionList_PushFront(SCollisionList* list, CInstance* instance, CollisionLinkField field);
void CollisionList_Unlink(CInstance* instance, CollisionLinkField field);

// The members of a list from the newest on, as a walk from its front meets them while the
// list only loses the instances walked; anything else makes it a mere guess, which is all
// asking for memory ahead needs.
class CCollisionLookahead
{
  public:
    explicit CCollisionLookahead(const SCollisionList* list) : m_list(list), m_next(list->m_joined.size()) {}
    CInstance* Next()
    {
        const std::vector<CInstance*>& joined = m_list->m_joined;
        if (m_next > joined.size()) m_next = joined.size();
        while (m_next > 0)
            if (CInstance* instance = joined[--m_next]) return instance;
        return nullptr;
    }

  private:
    const SCollisionList* m_list;
    size_t m_next;
};

constexpr int32_t kCollisionTreeNodesPerBlock = 1024;
// Instance flags that keep an instance out of the walks that fill the tree.
constexpr uint32_t kCollisionExcludeDefault = 0x108003; // deleted, deactivated, in the tree, pending

extern RTree* g_CollisionTree; // null until something needs it
extern SCollisionList g_CollisionDirtyList;
extern SCollisionList g_CollisionCheckList;
extern uint32_t g_CollisionExcludeMask; // plus INSTF_MANAGED while managed ones stay out
// Set when every object's instances are kept in the tree.
extern bool g_CollisionAllInTree;

// Boxes and entries of every dirty live instance, newest first; the list ends empty.
void CollisionTree_RefreshDirty();
// A new instance of the room: box, entry, and a place in the next collision pass.
void CollisionTree_AddInstance(CInstance* instance);
// Drops the whole tree at once, before a removal pass takes out many instances; a rebuild
// follows.
void CollisionTree_Destroy();
// Replaces the tree by an empty one (with clearObjectFlags, every object forgets that its
// instances are kept in it) and queues every active instance of the current room.
void CollisionTree_Rebuild(bool clearObjectFlags);
// An empty tree and empty lists (the room that owned them has ended).
void CollisionTree_Reset();
// A rollback game keeps managed instances out of the tree, or lets them in again.
void CollisionTree_ExcludeManaged();
void CollisionTree_IncludeManaged();

// How to answer a query on a target (-3 all, an object with its descendants, an instance
// id): -1 nothing can be found, 1 search the tree (whose entries it completes first), 2 walk
// the instances. *object is the target's object, null when none.
constexpr int32_t kQueryNothing = -1, kQueryTree = 1, kQueryWalk = 2;
int32_t CollisionTree_PrepareTarget(int32_t target, CObjectResource** object);

// The step's collision-event pass (collision_pass.cpp).
void HandleCollision();
