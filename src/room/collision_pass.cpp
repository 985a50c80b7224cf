// collision_pass.cpp: HandleCollision, the step's collision-event pass. It brings the tree up
// to date, searches it once for each instance that moved or changed (the check list),
// collects the overlapping pairs whose objects have a collision event with each other, and
// then, pair by pair, runs both collision events, putting solid instances back where they
// were. While a rollback game runs, managed instances (kept out of the tree) are paired by
// walking the object pairs joined by collision events.
// Invariants: a pair is collected once per pass (the instance processed first is stamped
// with the pass number, and the second skips it); the pair array and the tree are reused
// between steps, so a step allocates nothing once they have grown. Events may create, move,
// deactivate or destroy instances: nothing is freed during the step, a pair whose side is
// gone or deactivated is skipped, and moved instances queue themselves for the next pass.
#include "room/collision_tree.h"

#include "draw/sprite.h"
#include "rollback/rollback_state.h"
#include "room/instance.h"
#include "room/instance_collision.h"
#include "room/rtree.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_lists.h"
#include "runtime/object_resource.h"
#include "vm/profiler.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct SCollisionPair
{
    CInstance* self;
    CInstance* other;
};

std::vector<SCollisionPair> g_Pairs;
int32_t g_PassNumber = 0; // one more after every pass; m_collisionStamp holds the last one

SRTreeRect NormalisedBox(const CInstance* instance)
{
    const SBoundingBox& b = instance->m_bbox;
    return {std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right),
            std::max(b.top, b.bottom)};
}

bool HasCollisionEvent(const CInstance* instance, int32_t otherObject)
{
    return instance->m_pObject != nullptr &&
           instance->m_pObject->GetEvent(EVENT_COLLISION, otherObject) != nullptr;
}

// Whether two instances' objects have a collision event with each other, in either
// direction. Neighbours mostly share their objects, so the last answer is kept; no event
// runs while pairs are collected, so it holds for the whole collection.
struct SPairAnswer
{
    const CObjectResource* selfObject = nullptr;
    const CObjectResource* otherObject = nullptr;
    int32_t selfIndex = -1, otherIndex = -1;
    bool joined = false;
    bool valid = false;
};
SPairAnswer g_LastPairAnswer;

bool JoinedByEvent(const CInstance* self, const CInstance* other)
{
    SPairAnswer& last = g_LastPairAnswer;
    if (last.valid && last.selfObject == self->m_pObject && last.otherObject == other->m_pObject &&
        last.selfIndex == self->m_objectIndex && last.otherIndex == other->m_objectIndex)
        return last.joined;
    const bool joined =
        HasCollisionEvent(self, other->m_objectIndex) || HasCollisionEvent(other, self->m_objectIndex);
    last = {self->m_pObject, other->m_pObject, self->m_objectIndex, other->m_objectIndex, joined, true};
    return joined;
}

// The tree visitor: self is the moving instance of the search.
bool CollisionPass_PairCallback(CInstance* other, void* user)
{
    auto* self = static_cast<CInstance*>(user);
    if (other == self || other->m_collisionStamp == g_PassNumber) return true;
    if (JoinedByEvent(self, other)) g_Pairs.push_back({self, other});
    return true;
}

void MoveBack(CInstance* instance)
{
    instance->SetPosition(instance->m_xPrevious, instance->m_yPrevious);
    if (SPathTimelineState* path = instance->m_pPath.get())
        instance->SetPathPosition(path->m_pathPositionPrevious);
}

void MoveOn(CInstance* instance)
{
    instance->FollowPath();
    instance->SetPosition(instance->m_x + instance->m_hspeed, instance->m_y + instance->m_vspeed);
}

bool EitherSolid(const CInstance* a, const CInstance* b)
{
    return ((a->m_instanceFlags | b->m_instanceFlags) & INSTF_SOLID) != 0;
}

// Both events of a colliding pair, self's first; solid instances are put back before them,
// and after them move on and are put back again while the two still touch. That last test
// takes the boxes where the two now are: the boxes the pass found them with are stale once
// they moved, and the events may have changed their speeds or boxes.
void RunPairEvents(CInstance* self, CInstance* other)
{
    if (EitherSolid(self, other)) {
        MoveBack(self);
        MoveBack(other);
    }
    Event_Perform(self, other, EVENT_COLLISION, other->m_objectIndex);
    Event_Perform(other, self, EVENT_COLLISION, self->m_objectIndex);
    if (!EitherSolid(self, other)) return;
    MoveOn(self);
    MoveOn(other);
    if (Collision_Instance(self, other, true)) {
        MoveBack(self);
        MoveBack(other);
    }
}

void CollisionPass_HandlePair(CInstance* self, CInstance* other)
{
    if (!Collision_Instance(self, other, false)) return;
    if (((self->m_instanceFlags | other->m_instanceFlags) & INSTF_DEACTIVATED) != 0) return;
    other->QueueCollisionCheck();
    RunPairEvents(self, other);
}

// Whether a queued instance searches the tree as the moving side. While a rollback game runs,
// managed instances are paired by the object walk alone (HandleManagedPairs); searching for
// them too would run their events twice.
bool Searches(const CInstance* self)
{
    return self->IsLive() && !(g_RollbackGameSetUp && (self->m_instanceFlags & INSTF_MANAGED) != 0);
}

// Collects the pairs of every instance of the check list, newest first; animated precise
// masks stay queued, since their shape changes without moving.
void CollectPairs(SCollisionList* keep)
{
    CollisionTree_RefreshDirty();
    g_LastPairAnswer.valid = false; // events since the last pass may have changed objects
    for (CInstance* self = g_CollisionCheckList.m_pFirst; self != nullptr;) {
        CInstance* next = self->m_collisionCheckNode.m_pNext;
        CollisionList_Unlink(self, &CInstance::m_collisionCheckNode);
        if (Searches(self)) {
            g_CollisionTree->Search(NormalisedBox(self), CollisionPass_PairCallback, self);
            if ((self->m_instanceFlags & INSTF_PRECISE_MASK) != 0) {
                const CSprite* mask = self->GetMaskSprite();
                if (mask != nullptr && mask->m_numFrames > 1)
                    CollisionList_PushFront(keep, self, &CInstance::m_collisionCheckNode);
            }
            self->m_collisionStamp = g_PassNumber;
        }
        self = next;
    }
}

std::vector<std::pair<int32_t, int32_t>> g_ObjectPairs;

// Managed instances of two objects joined by a collision event, tested pair by pair in list
// order while a rollback game runs. The set is copied first: an event may change objects'
// events, which builds the set again.
void HandleManagedPairs()
{
    g_ObjectPairs.clear();
    Object_ForEachCollisionPair([](int32_t a, int32_t b) { g_ObjectPairs.emplace_back(a, b); });
    for (const auto& [a, b] : g_ObjectPairs) {
        CObjectResource* objectA = Object_Get(a);
        CObjectResource* objectB = Object_Get(b);
        if (objectA == nullptr || objectB == nullptr ||
            ((objectA->m_flags | objectB->m_flags) & OBJRF_MANAGED) == 0)
            continue;
        for (auto* na = objectA->m_instances.m_pFirst; na != nullptr; na = na->m_pNext) {
            for (auto* nb = objectB->m_instances.m_pFirst; nb != nullptr; nb = nb->m_pNext) {
                CInstance* self = na->m_pObj;
                CInstance* other = nb->m_pObj;
                if (self->IsLive() && other->IsLive() && Collision_Instance(self, other, true))
                    RunPairEvents(self, other);
            }
        }
    }
}

} // namespace

void HandleCollision()
{
    CProfilerStage stage(kProfileSectionHandleCollision);
    g_Pairs.clear();
    SCollisionList keep;
    if (g_CollisionTree != nullptr) CollectPairs(&keep);
    ++g_PassNumber;
    while (g_CollisionCheckList.m_pFirst != nullptr)
        CollisionList_Unlink(g_CollisionCheckList.m_pFirst, &CInstance::m_collisionCheckNode);
    while (CInstance* kept = keep.m_pFirst) {
        CollisionList_Unlink(kept, &CInstance::m_collisionCheckNode);
        CollisionList_PushFront(&g_CollisionCheckList, kept, &CInstance::m_collisionCheckNode);
    }
    // Events may queue instances and search the tree, but never add pairs: the array holds
    // still while it is walked.
    for (const SCollisionPair& pair : g_Pairs)
        CollisionPass_HandlePair(pair.self, pair.other);
    if (g_RollbackGameSetUp) HandleManagedPairs();
}
