// collision_pass.cpp: HandleCollision, the step's collision-event pass. It brings the tree up
// to date, searches it once for each instance that moved or changed (the check list),
// collects the overlapping pairs whose objects have a collision event with each other, and
// then, pair by pair, runs both collision events, putting solid instances back where they
// were. While a rollback game runs, managed instances (kept out of the tree) are paired by
// walking the object pairs joined by collision events.
// Invariants: a pair is collected once per pass (each searching instance is stamped with
// the pass number and its place in the check list, and what a search met is sorted out
// without the searching instances before it); pairs come out in check-list order, whatever order the searches
// run in; the arrays and the tree are reused between steps, so a step allocates nothing
// once they have grown. Events may create, move, deactivate or destroy instances: nothing
// is freed during the step, a pair whose side is gone or deactivated is skipped, and moved
// instances queue themselves for the next pass.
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

bool HasCollisionEvent(const CObjectResource* object, int32_t otherObject)
{
    return object != nullptr && object->GetEvent(EVENT_COLLISION, otherObject) != nullptr;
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

bool JoinedByEvent(const CObjectResource* selfObject, int32_t selfIndex, const CInstance* other)
{
    SPairAnswer& last = g_LastPairAnswer;
    if (last.valid && last.selfObject == selfObject && last.otherObject == other->m_pObject &&
        last.selfIndex == selfIndex && last.otherIndex == other->m_objectIndex)
        return last.joined;
    const bool joined = HasCollisionEvent(selfObject, other->m_objectIndex) ||
                        HasCollisionEvent(other->m_pObject, selfIndex);
    last = {selfObject, other->m_pObject, selfIndex, other->m_objectIndex, joined, true};
    return joined;
}

// An instance searching the tree in this pass, in check-list order; the instances its search
// met are g_Partners[first, end), in the order the tree gave them.
struct SSearcher
{
    CInstance* self;
    SRTreeRect rect;
    const CObjectResource* object;
    int32_t objectIndex;
    uint32_t order; // its place in the check list, as its m_collisionOrder
    uint32_t first, end;
    const RTreeNode* leaf; // its entry's, or null when it has none
};

std::vector<SSearcher> g_Searchers;
std::vector<CInstance*> g_Partners;
std::vector<uint64_t> g_SearchOrder, g_SortScratch;

// The tree visitor: every instance met but the searcher. They are sorted out afterwards,
// when their records can be asked for ahead.
bool CollisionPass_PairCallback(CInstance* other, void* user)
{
    if (other != static_cast<const SSearcher*>(user)->self) g_Partners.push_back(other);
    return true;
}

// A pair is collected by whichever of the two comes first in the check list, so another
// searching instance is left to its own search when it comes later.
bool Collects(const SSearcher& searcher, const CInstance* other)
{
    if (other->m_collisionStamp == g_PassNumber && other->m_collisionOrder < searcher.order) return false;
    return JoinedByEvent(searcher.object, searcher.objectIndex, other);
}

// The fields Collects reads.
void PrefetchForCollects(const CInstance* other)
{
    __builtin_prefetch(&other->m_pObject);
    __builtin_prefetch(&other->m_collisionOrder);
}

// Spreads the low 16 bits to the even bit positions.
uint32_t SpreadBits(uint32_t v)
{
    v &= 0xFFFF;
    v = (v | (v << 8)) & 0x00FF00FF;
    v = (v | (v << 4)) & 0x0F0F0F0F;
    v = (v | (v << 2)) & 0x33333333;
    return (v | (v << 1)) & 0x55555555;
}

// A coordinate scaled onto 0..65535; NaN and values outside go to the nearer end.
uint32_t Quantise(float c, float lo, float scale)
{
    const float t = (c - lo) * scale;
    return t >= 0.0f ? (t <= 65535.0f ? uint32_t(t) : 65535u) : 0u;
}

// The searchers' indices ordered along a Z curve through their boxes' centres, so searches
// one after the other walk nearby branches of the tree, and the nodes they share are still
// in the cache. Which pairs are found and in what order does not depend on it.
void OrderSearches()
{
    const size_t n = g_Searchers.size();
    float lo[2] = {__builtin_inff(), __builtin_inff()}, hi[2] = {-__builtin_inff(), -__builtin_inff()};
    for (const SSearcher& s : g_Searchers) {
        const float c[2] = {(s.rect.minX + s.rect.maxX) * 0.5f, (s.rect.minY + s.rect.maxY) * 0.5f};
        for (int a = 0; a < 2; a++) {
            if (c[a] < lo[a]) lo[a] = c[a];
            if (c[a] > hi[a]) hi[a] = c[a];
        }
    }
    float scale[2];
    for (int a = 0; a < 2; a++)
        scale[a] = hi[a] > lo[a] ? 65535.0f / (hi[a] - lo[a]) : 0.0f;
    g_SearchOrder.resize(n);
    for (size_t i = 0; i < n; i++) {
        const SRTreeRect& r = g_Searchers[i].rect;
        const uint32_t x = Quantise((r.minX + r.maxX) * 0.5f, lo[0], scale[0]);
        const uint32_t y = Quantise((r.minY + r.maxY) * 0.5f, lo[1], scale[1]);
        g_SearchOrder[i] = uint64_t(SpreadBits(x) | (SpreadBits(y) << 1)) << 32 | i;
    }
    // Radix sort, a byte at a time, on the key's top two bytes: cells of 256 x 256 across the
    // boxes are as near as the searches need to be, and each keeps its check-list order.
    g_SortScratch.resize(n);
    for (int shift = 48; shift < 64; shift += 8) {
        size_t start[257] = {};
        for (uint64_t v : g_SearchOrder)
            start[((v >> shift) & 0xFF) + 1]++;
        for (int b = 0; b < 256; b++)
            start[b + 1] += start[b];
        for (uint64_t v : g_SearchOrder)
            g_SortScratch[start[(v >> shift) & 0xFF]++] = v;
        g_SearchOrder.swap(g_SortScratch);
    }
}

void MoveBack(CInstance* instance)
{
    instance->SetPosition(instance->m_xPrevious, instance->m_yPrevious);
    if (SPathTimelineState* path = instance->m_pPath)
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

// The fields the first test of a pair reads, flags to box.
void PrefetchForTest(const CInstance* instance)
{
    __builtin_prefetch(&instance->m_instanceFlags);
    __builtin_prefetch(&instance->m_bbox.bottom);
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
// masks stay queued, since their shape changes without moving. The searches run in an order
// that keeps the tree warm, the pairs come out in check-list order.
void CollectPairs(SCollisionList* keep)
{
    CollisionTree_RefreshDirty();
    g_LastPairAnswer.valid = false; // events since the last pass may have changed objects
    g_Searchers.clear();
    // The list runs all over memory: the instances a few places on are asked for ahead.
    constexpr int kAhead = 8;
    CCollisionLookahead ahead(&g_CollisionCheckList);
    for (int i = 0; i < kAhead; i++)
        if (const CInstance* instance = ahead.Next()) Instance_PrefetchCollisionFields(instance);
    for (CInstance* self = g_CollisionCheckList.m_pFirst; self != nullptr;) {
        if (const CInstance* later = ahead.Next()) Instance_PrefetchCollisionFields(later);
        CInstance* next = self->m_collisionCheckNode.m_pNext;
        CollisionList_Unlink(self, &CInstance::m_collisionCheckNode);
        if (Searches(self)) {
            if ((self->m_instanceFlags & INSTF_PRECISE_MASK) != 0) {
                const CSprite* mask = self->GetMaskSprite();
                if (mask != nullptr && mask->m_numFrames > 1)
                    CollisionList_PushFront(keep, self, &CInstance::m_collisionCheckNode);
            }
            const auto order = uint32_t(g_Searchers.size());
            self->m_collisionStamp = g_PassNumber;
            self->m_collisionOrder = order;
            g_Searchers.push_back({self, NormalisedBox(self), self->m_pObject, self->m_objectIndex, order, 0, 0,
                                   g_CollisionTree->LeafOf(self)});
        }
        self = next;
    }
    OrderSearches();
    g_Partners.clear();
    // In this order the searchers are all over their array: each one's record is asked for
    // a few searches ahead, then its leaf, then the node above, where its search will end.
    const size_t n = g_SearchOrder.size();
    auto at = [](size_t i) -> SSearcher& { return g_Searchers[uint32_t(g_SearchOrder[i])]; };
    for (size_t i = 0; i < n; i++) {
        if (i + 8 < n) {
            __builtin_prefetch(&at(i + 8));
            __builtin_prefetch(&at(i + 8).leaf);
        }
        if (i + 4 < n && at(i + 4).leaf != nullptr) RTree_Prefetch(at(i + 4).leaf);
        if (i + 2 < n && at(i + 2).leaf != nullptr && at(i + 2).leaf->parent != nullptr)
            RTree_Prefetch(at(i + 2).leaf->parent);
        SSearcher& searcher = at(i);
        searcher.first = uint32_t(g_Partners.size());
        g_CollisionTree->Search(searcher.rect, CollisionPass_PairCallback, &searcher);
        searcher.end = uint32_t(g_Partners.size());
    }
    // Back in check-list order, the instances met a few searchers on are asked for ahead.
    constexpr size_t kPartnersAhead = 4;
    for (size_t s = 0; s < g_Searchers.size(); s++) {
        if (s + kPartnersAhead < g_Searchers.size()) {
            const SSearcher& later = g_Searchers[s + kPartnersAhead];
            for (uint32_t i = later.first; i < later.end; i++)
                PrefetchForCollects(g_Partners[i]);
        }
        const SSearcher& searcher = g_Searchers[s];
        for (uint32_t i = searcher.first; i < searcher.end; i++)
            if (Collects(searcher, g_Partners[i])) g_Pairs.push_back({searcher.self, g_Partners[i]});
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
    // still while it is walked. The pairs go in check-list order, all over memory: the
    // instances of a pair a few places on are asked for ahead (nothing is freed in a step).
    constexpr size_t kAhead = 4;
    for (size_t i = 0; i < g_Pairs.size(); i++) {
        if (i + kAhead < g_Pairs.size()) {
            PrefetchForTest(g_Pairs[i + kAhead].self);
            PrefetchForTest(g_Pairs[i + kAhead].other);
        }
        CollisionPass_HandlePair(g_Pairs[i].self, g_Pairs[i].other);
    }
    if (g_RollbackGameSetUp) HandleManagedPairs();
}
