// collision_queries.cpp: see collision_queries.h.
#include "room/collision_queries.h"

#include "ds/ds_list.h"
#include "rollback/rollback_state.h"
#include "room/bounding_box.h"
#include "room/collision_tree.h"
#include "room/instance.h"
#include "room/instance_collision.h"
#include "room/room.h"
#include "room/rtree.h"
#include "runtime/game_step.h"
#include "runtime/object_resource.h"
#include "runtime/optn.h"
#include "runtime/run_state.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace {

constexpr float kNoDistance = 1000000.0f;

// Sorts each axis on its own, so any two opposite corners give a rectangle whose minimum is not
// above its maximum: (10, 2, 4, 8) becomes {4, 2, 10, 8}.
SRTreeRect Ordered(float x1, float y1, float x2, float y2)
{
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

SRTreeRect BoxRect(const SBoundingBox& b)
{
    return Ordered(b.left, b.top, b.right, b.bottom);
}

// Null for instance ids and for every negative target. WalkTarget handles -3 and ids before it
// looks at the object, so another negative such as -1 visits nothing.
CObjectResource* TargetObject(int32_t target)
{
    return target >= 0 && target < kInstanceIdBase ? Object_Get(target) : nullptr;
}

// Calls visit(instance) for each live instance the target names, in list order, until it
// answers false: the room's active list for -3, the instance of an id, else the object's
// instances with its descendants'.
template <class TVisit> void WalkTarget(int32_t target, const CObjectResource* object, TVisit visit)
{
    if (target == -3) {
        const CRoom* room = g_Run.currentRoom;
        for (CInstance* i = room != nullptr ? room->m_active.m_pFirst : nullptr; i != nullptr;) {
            // The next link is read before the visit, so the walk does not depend on i's own link
            // once visit has run.
            CInstance* next = i->m_pRoomNext;
            if (i->IsLive() && !visit(i)) return;
            i = next;
        }
    } else if (target >= kInstanceIdBase) {
        // An id names at most one instance, so the visitor's answer is not needed here.
        CInstance* i = Instance_Find(target);
        if (i != nullptr && i->IsLive()) visit(i);
    } else if (object != nullptr) {
        for (auto* node = object->m_instancesRecursive.m_pFirst; node != nullptr;) {
            auto* next = node->m_pNext;
            if (node->m_pObj->IsLive() && !visit(node->m_pObj)) return;
            node = next;
        }
    }
}

// The tree hands over whatever lies in the searched area, whichever object it belongs to, so each
// candidate has to be checked against the target. Walks need no such check, because WalkTarget
// starts from the target's own instances.
bool MatchesTarget(const CInstance* candidate, int32_t target)
{
    if (target == -3) return true;
    if (target >= kInstanceIdBase) return candidate->m_id == target;
    return candidate->m_objectIndex == target || Object_IsAncestor(candidate->m_pObject, target);
}

// What a query carries to the tree's visitors and to its walk.
struct SQuery
{
    CInstance* self;
    int32_t target;
    float x1, y1, x2, y2;
    bool precise, notMe;
    // Null asks for the first hit only. Otherwise the hits gather here and first stays null.
    std::vector<CInstance*>* hits;
    CInstance* first = nullptr;
    // The answer of PlaceEmpty and PlaceFree; the first obstacle found clears it.
    bool free = true;

    // A tree candidate the target names, other than self under notMe.
    bool Candidate(const CInstance* c) const
    {
        // The live test belongs here because a query can enter instances in the tree without
        // checking that they are live (EnterForQuery in collision_tree.cpp).
        return c->IsLive() && MatchesTarget(c, target) && !(notMe && c == self);
    }
    // Records a hit; whether the search goes on.
    bool Hit(CInstance* c)
    {
        // With a list the answer is true, so the search runs to its end; without one, false stops
        // it at the first hit.
        if (hits != nullptr) {
            hits->push_back(c);
            return true;
        }
        first = c;
        return false;
    }
};

// Like every tree visitor here, it answers true to go on and false to stop. The cheap Candidate
// test comes before the shape test.
bool CollisionQuery_RectangleCallback(CInstance* c, void* user)
{
    auto* q = static_cast<SQuery*>(user);
    if (!q->Candidate(c) || !c->CollisionRectangle(q->x1, q->y1, q->x2, q->y2, q->precise)) return true;
    return q->Hit(c);
}

bool CollisionQuery_LineCallback(CInstance* c, void* user)
{
    auto* q = static_cast<SQuery*>(user);
    if (!q->Candidate(c) || !c->CollisionLine(q->x1, q->y1, q->x2, q->y2, q->precise)) return true;
    return q->Hit(c);
}

// Self is skipped even though the placement queries leave notMe false, since self stands at the
// trial position and its own tree entry may lie under the search. InstancePlace has already
// computed self's box there when this runs.
bool CollisionQuery_InstanceCallback(CInstance* c, void* user)
{
    auto* q = static_cast<SQuery*>(user);
    if (c == q->self || !q->Candidate(c) || !Collision_Instance(c, q->self, false)) return true;
    return q->Hit(c);
}

bool CollisionQuery_PlaceEmptyCallback(CInstance* c, void* user)
{
    auto* q = static_cast<SQuery*>(user);
    if (c->m_id == q->self->m_id || !q->Candidate(c) || !Collision_Instance(c, q->self, false)) return true;
    q->free = false;
    return false;
}

// Does not use Candidate: the target plays no part, and any live solid instance other than self
// blocks the place.
bool CollisionQuery_PlaceFreeCallback(CInstance* c, void* user)
{
    auto* q = static_cast<SQuery*>(user);
    if (!c->IsLive() || c->m_id == q->self->m_id || (c->m_instanceFlags & INSTF_SOLID) == 0) return true;
    if (!Collision_Instance(c, q->self, false)) return true;
    q->free = false;
    return false;
}

// Writes first directly and ignores hits, because Command_PositionMeeting only needs a yes or no.
bool CollisionQuery_PointCallback(CInstance* c, void* user)
{
    auto* q = static_cast<SQuery*>(user);
    if (!q->Candidate(c) || !c->CollisionPoint(q->x1, q->y1, true)) return true;
    q->first = c;
    return false;
}

// How a shape query finds its candidates: by walking only, or through the tree under the
// rectangle or along the segment.
enum class ESearch
{
    // For shapes without a tree visitor. Such a query skips CollisionTree_PrepareTarget, so it
    // never enters instances in the tree as a side effect.
    Walk,
    Rectangle,
    Line
};

// Walks the target with a shape test, or searches the tree when the target allows it.
template <class TTest> CInstance* ShapeQuery(SQuery& q, ESearch search, TTest test)
{
    if (g_Run.currentRoom == nullptr) return nullptr;
    CObjectResource* object = TargetObject(q.target);
    int32_t mode = kQueryWalk;
    if (search != ESearch::Walk) {
        // May enter the target's instances in the tree and flag its objects to stay there, so even
        // a read-only query can change tree state. It also fills in object for the walk below.
        mode = CollisionTree_PrepareTarget(q.target, &object);
        if (mode == kQueryNothing) return nullptr;
    }
    if (mode == kQueryTree) {
        // Moved instances wait in the dirty list with old boxes in the tree. Without this step the
        // search could miss them or find them where they used to be.
        CollisionTree_RefreshDirty();
        // A segment keeps its end points in the caller's order, since sorting them could turn it
        // into the other diagonal. A rectangle is sorted for the tree, while its visitor still
        // tests with the corners as given.
        if (search == ESearch::Line)
            g_CollisionTree->SearchLine(q.x1, q.y1, q.x2, q.y2, CollisionQuery_LineCallback, &q);
        else
            g_CollisionTree->Search(Ordered(q.x1, q.y1, q.x2, q.y2), CollisionQuery_RectangleCallback, &q);
        return q.first;
    }
    WalkTarget(q.target, object, [&](CInstance* c) {
        if ((q.notMe && c == q.self) || !test(c)) return true;
        return q.Hit(c);
    });
    // Null when hits were collected, so a caller that passes a list must look at the list and not
    // at the result.
    return q.first;
}

// Moves self for a placement test and back again, whatever way the test leaves.
class CPlacedAt
{
  public:
    // The initialisers read the old position before the body moves self.
    CPlacedAt(CInstance* self, float x, float y) : m_self(self), m_x(self->m_x), m_y(self->m_y)
    {
        self->SetPosition(x, y);
    }
    ~CPlacedAt() { m_self->SetPosition(m_x, m_y); }
    // A copy would move self back a second time when it went out of scope.
    CPlacedAt(const CPlacedAt&) = delete;
    CPlacedAt& operator=(const CPlacedAt&) = delete;

  private:
    CInstance* m_self;
    float m_x, m_y;
};

void RefreshBox(CInstance* instance)
{
    if ((instance->m_instanceFlags & INSTF_BBOX_STALE) != 0) Compute_BoundingBox(instance, true);
}

// Compares squared distances, which order the same way as true ones and need no square root. From
// (0, 0), instances at (3, 4) and (6, 8) score 25 and 100. The start value must lose to any real
// candidate under the given comparison.
template <class TPick> CInstance* PickByDistance(float x, float y, int32_t target, float start, TPick better)
{
    if (target >= kInstanceIdBase || g_Run.currentRoom == nullptr) return nullptr;
    CInstance* best = nullptr;
    float bestDistance = start;
    WalkTarget(target, TargetObject(target), [&](CInstance* c) {
        const float dx = c->m_x - x, dy = c->m_y - y;
        const float d = dx * dx + dy * dy;
        if (better(d, bestDistance)) {
            bestDistance = d;
            best = c;
        }
        // Always goes on, because a later instance may still be better.
        return true;
    });
    return best;
}

// The gap between two spans, whole pixels toward zero.
float Gap(float lowA, float highA, float lowB, float highB)
{
    // With A ending at 10 and B starting at 12.75 the gap is -2. The sign does not matter to
    // Instance_BoxDistance, which squares it. Gaps under one pixel come out as zero, as overlaps
    // do.
    if (highA < lowB) return std::trunc(highA - lowB);
    if (lowA > highB) return std::trunc(lowA - highB);
    return 0.0f;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shapes

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  std::vector<CInstance*>* hits)
{
    SQuery q{self, target, x, y, x, y, precise, notMe, hits};
    return ShapeQuery(q, ESearch::Walk, [&](CInstance* c) { return c->CollisionPoint(x, y, precise); });
}

CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe, std::vector<CInstance*>* hits)
{
    SQuery q{self, target, x1, y1, x2, y2, precise, notMe, hits};
    // The tree path tests through CollisionQuery_RectangleCallback and the walk through this
    // lambda. The two must apply the same test, or results would change with the number of
    // instances.
    return ShapeQuery(q, ESearch::Rectangle,
                      [&](CInstance* c) { return c->CollisionRectangle(x1, y1, x2, y2, precise); });
}

CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, std::vector<CInstance*>* hits)
{
    SQuery q{self, target, x1, y1, x2, y2, precise, notMe, hits};
    return ShapeQuery(q, ESearch::Walk,
                      [&](CInstance* c) { return c->CollisionEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe, std::vector<CInstance*>* hits)
{
    SQuery q{self, target, x1, y1, x2, y2, precise, notMe, hits};
    return ShapeQuery(q, ESearch::Line, [&](CInstance* c) { return c->CollisionLine(x1, y1, x2, y2, precise); });
}

CInstance* Command_InstancePosition(float x, float y, int32_t target, std::vector<CInstance*>* hits)
{
    // There is no self to leave out, so it is null and notMe is false. That works because this
    // query only walks and never reaches SQuery::Candidate.
    SQuery q{nullptr, target, x, y, x, y, true, false, hits};
    if (g_Run.currentRoom == nullptr) return nullptr;
    // A miss answers true and the walk goes on; on a hit, SQuery::Hit decides whether to stop.
    WalkTarget(target, TargetObject(target), [&](CInstance* c) { return !c->CollisionPoint(x, y, true) || q.Hit(c); });
    return q.first;
}

bool Command_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int32_t target)
{
    // Self and other become plain instance ids, for which CollisionTree_PrepareTarget chooses the
    // walk, so only that one instance is tested.
    if (target == -1 || target == -2) {
        CInstance* named = target == -1 ? self : other;
        if (!Instance_IsInstance(named)) return false;
        target = named->m_id;
    }
    if (g_Run.currentRoom == nullptr) return false;
    CObjectResource* object = nullptr;
    const int32_t mode = CollisionTree_PrepareTarget(target, &object);
    if (mode == kQueryNothing) return false;
    if (mode == kQueryWalk) return Command_InstancePosition(x, y, target, nullptr) != nullptr;
    CollisionTree_RefreshDirty();
    SQuery q{self, target, x, y, x, y, true, false, nullptr};
    // In compatibility mode only the point used to search the tree is truncated. The visitor still
    // tests the exact one: 10.7 looks up boxes at 10 and then tests the shape at 10.7.
    const bool whole = g_Options.collisionCompatibility;
    const float px = whole ? std::trunc(x) : x, py = whole ? std::trunc(y) : y;
    g_CollisionTree->Search(SRTreeRect{px, py, px, py}, CollisionQuery_PointCallback, &q);
    return q.first != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Placing self elsewhere

CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target, std::vector<CInstance*>* hits)
{
    // Checked before self, so without a room the result is null and no error is raised.
    if (g_Run.currentRoom == nullptr) return nullptr;
    if (!Instance_IsInstance(self)) {
        KVError("current self is not an instance");
        return nullptr;
    }
    CObjectResource* object = nullptr;
    const int32_t mode = CollisionTree_PrepareTarget(target, &object);
    if (mode == kQueryNothing) return nullptr;
    SQuery q{self, target, x, y, x, y, false, false, hits};
    if (mode == kQueryWalk) {
        CPlacedAt placed(self, x, y);
        WalkTarget(target, object, [&](CInstance* c) { return !Collision_Instance(c, self, true) || q.Hit(c); });
        return q.first;
    }
    // Must come before self is moved: if self is dirty itself, its box would otherwise be
    // refreshed from the trial position.
    CollisionTree_RefreshDirty();
    // Brings the box up to date at the real position first, so that the copy saved next is worth
    // restoring.
    RefreshBox(self);
    const SBoundingBox saved = self->m_bbox;
    {
        CPlacedAt placed(self, x, y);
        // Overwrites self's box with the one at the trial position, which both the search area and
        // the visitor's test rely on.
        Compute_BoundingBox(self, false);
        g_CollisionTree->Search(BoxRect(self->m_bbox), CollisionQuery_InstanceCallback, &q);
    }
    // Runs after the inner block has moved self back, so the saved box is the last thing written
    // and matches the real position again.
    self->m_bbox = saved;
    return q.first;
}

// Takes the target first, unlike PlaceEmpty. With no list, the query stops at the first instance
// met.
bool CInstance::PlaceMeeting(int32_t target, float x, float y)
{
    return Command_InstancePlace(this, x, y, target, nullptr) != nullptr;
}

bool CInstance::PlaceEmpty(float x, float y, int32_t target)
{
    // No room means nothing in the way, so the place counts as empty; the same goes for a target
    // without instances below.
    if (g_Run.currentRoom == nullptr) return true;
    CObjectResource* object = nullptr;
    const int32_t mode = CollisionTree_PrepareTarget(target, &object);
    if (mode == kQueryNothing) return true;
    SQuery q{this, target, x, y, x, y, false, false, nullptr};
    // Done before the move, so that a dirty self is refreshed where it really stands. The walk
    // does not read the tree and skips this.
    if (mode == kQueryTree) CollisionTree_RefreshDirty();
    CPlacedAt placed(this, x, y);
    if (mode == kQueryWalk) {
        WalkTarget(target, object, [&](CInstance* c) {
            // Self is among the instances walked when the target covers its own object, and must
            // not block itself.
            if (c->m_id == m_id || !Collision_Instance(c, this, true)) return true;
            q.free = false;
            return false;
        });
        return q.free;
    }
    RefreshBox(this);
    g_CollisionTree->Search(BoxRect(m_bbox), CollisionQuery_PlaceEmptyCallback, &q);
    return q.free;
}

// Never calls CollisionTree_PrepareTarget. Tracked in collision_tree.cpp counts solid instances
// even when their object is not flagged, and only solid ones matter here.
bool CInstance::PlaceFree(float x, float y)
{
    if (g_Run.currentRoom == nullptr) return true;
    SQuery q{this, -3, x, y, x, y, false, false, nullptr};
    if (g_RollbackGameSetUp) {
        // Managed instances stay out of the tree; the list gives them in a fixed order.
        CPlacedAt placed(this, x, y);
        WalkTarget(-3, nullptr, [&](CInstance* c) {
            if (c->m_id == m_id || (c->m_instanceFlags & INSTF_SOLID) == 0 || !Collision_Instance(c, this, true))
                return true;
            q.free = false;
            return false;
        });
        return q.free;
    }
    CollisionTree_RefreshDirty();
    CPlacedAt placed(this, x, y);
    RefreshBox(this);
    // The tree is created on first need, so it may not exist yet; the place is then free.
    if (g_CollisionTree != nullptr) g_CollisionTree->Search(BoxRect(m_bbox), CollisionQuery_PlaceFreeCallback, &q);
    return q.free;
}

// ---------------------------------------------------------------------------------------------
// Finding and counting

CInstance* Command_InstanceNearest(float x, float y, int32_t target)
{
    return PickByDistance(x, y, target, FLT_MAX, [](float d, float best) { return d < best; });
}

CInstance* Command_InstanceFurthest(float x, float y, int32_t target)
{
    // Starts below zero so that an instance exactly at the point, with distance 0, can still win.
    return PickByDistance(x, y, target, -1.0f, [](float d, float best) { return d > best; });
}

// For an object, adds up three sources: its instance list, the instances waiting in
// g_ChangedObjectList, and those in g_ActivationChangeList.
int32_t Command_InstanceNumber(int32_t target)
{
    int32_t n = 0;
    if (target == -3) {
        WalkTarget(-3, nullptr, [&n](CInstance*) {
            ++n;
            return true;
        });
        return n;
    }
    if (target >= kInstanceIdBase) {
        const CInstance* i = Instance_Find(target);
        return i != nullptr && i->IsLive() ? 1 : 0;
    }
    const CObjectResource* object = TargetObject(target);
    if (object == nullptr) return 0;
    // Instances flagged as changed are left out here and counted below by their m_objectIndex, so
    // none counts twice. If one of three listed instances of object 5 is flagged and its index is
    // now an unrelated 9, this loop gives 2 and the changed list adds nothing for 5, but adds one
    // for 9.
    for (auto* node = object->m_instancesRecursive.m_pFirst; node != nullptr; node = node->m_pNext)
        if (node->m_pObj->IsLive() && (node->m_pObj->m_instanceFlags & INSTF_OBJECT_CHANGED) == 0) ++n;
    auto counts = [target](const CInstance* i) { return i->IsLive() && Object_IsA(i->m_objectIndex, target); };
    for (int32_t k = 0; k < g_ChangedObjectList.count; ++k)
        if (counts(static_cast<CInstance*>(g_ChangedObjectList.items[k]))) ++n;
    for (int32_t k = 0; k < g_ActivationChangeList.count; ++k) {
        const auto* i = static_cast<CInstance*>(g_ActivationChangeList.items[k]);
        // An entry waiting for activation counts only while it still carries the deactivated-list
        // flag.
        if ((i->m_instanceFlags & INSTF_IN_DEACTIVATED_LIST) != 0 && counts(i)) ++n;
    }
    return n;
}

// Self must not be null. Each axis gap is a whole number but the result need not be: gaps of 3 and
// 4 give 5, gaps of 1 and 1 give about 1.41.
float Instance_BoxDistance(CInstance* instance, CInstance* self)
{
    if (instance == nullptr || instance == self || !instance->IsLive()) return kNoDistance;
    // Either instance may have moved since its box was computed, so both are refreshed before the
    // edges are read.
    RefreshBox(instance);
    RefreshBox(self);
    const SBoundingBox& a = instance->m_bbox;
    const SBoundingBox& b = self->m_bbox;
    const float gx = Gap(a.left, a.right, b.left, b.right), gy = Gap(a.top, a.bottom, b.top, b.bottom);
    return std::sqrt(gx * gx + gy * gy);
}

void Collision_ListToDsList(const std::vector<CInstance*>& hits, CDS_List* list, float x, float y, bool ordered)
{
    if (!ordered) {
        for (const CInstance* hit : hits)
            list->Add(RValue_MakeRef(hit->m_id, kInstanceRefTag));
        return;
    }
    struct SByDistance
    {
        int32_t id;
        float distance;
        size_t found; // the order found, so equal distances come out the same every time
    };
    std::vector<SByDistance> sorted;
    sorted.reserve(hits.size());
    for (const CInstance* hit : hits) {
        const float dx = hit->m_x - x, dy = hit->m_y - y;
        // The size before the push is this entry's index, which becomes its found number.
        sorted.push_back({hit->m_id, dx * dx + dy * dy, sorted.size()});
    }
    // std::sort does not keep the order of equal elements, so found settles ties.
    std::sort(sorted.begin(), sorted.end(), [](const SByDistance& a, const SByDistance& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.found < b.found);
    });
    for (const SByDistance& entry : sorted)
        list->Add(RValue_MakeRef(entry.id, kInstanceRefTag));
}

// ---------------------------------------------------------------------------------------------
// Geometry

bool Math_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3)
{
    // Edges a and b run from corner 1 to corners 2 and 3, and q runs to the point. The code solves
    // q = v*a + u*b. For (0,0), (4,0), (0,4) and the point (1,1), u and v are both 0.25, so the
    // point is inside.
    const float ax = x2 - x1, ay = y2 - y1, bx = x3 - x1, by = y3 - y1, qx = px - x1, qy = py - y1;
    const float aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
    const float aq = ax * qx + ay * qy, bq = bx * qx + by * qy;
    // Zero for a triangle without area. The infinite inverse then makes u and v infinite or NaN,
    // the comparisons below fail, and the answer is false.
    const float inv = 1.0f / (aa * bb - ab * ab);
    const float u = (aa * bq - ab * aq) * inv, v = (bb * aq - ab * bq) * inv;
    // Points on the two edges through corner 1 count as inside, those on the opposite edge do not:
    // (2,2) in the example above gives u + v = 1.
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

int32_t Math_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2)
{
    const SRTreeRect s = Ordered(sx1, sy1, sx2, sy2), d = Ordered(dx1, dy1, dx2, dy2);
    // Tested first, because a contained rectangle would also pass the overlap test. Only s inside
    // d gives 1; d inside s gives 2.
    if (s.minX >= d.minX && s.maxX <= d.maxX && s.minY >= d.minY && s.maxY <= d.maxY) return 1;
    // Shared edges count as overlap: spans 0 to 10 and 10 to 20 meet.
    if (s.minX <= d.maxX && s.maxX >= d.minX && s.minY <= d.maxY && s.maxY >= d.minY) return 2;
    return 0;
}

int32_t Math_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float radius)
{
    const float r2 = radius * radius;
    auto d2 = [cx, cy](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
    // Clamping the centre to the rectangle gives its nearest point, which needs sx1 <= sx2 and sy1
    // <= sy2, as nothing sorts them here. For a rectangle from (0,0) to (10,10) and a centre at
    // (13,5) that point is (10,5), at squared distance 9: radius 2 gives 0, radius 3 gives 2.
    if (d2(std::min(sx2, std::max(sx1, cx)), std::min(sy2, std::max(sy1, cy))) > r2) return 0;
    // A circle is convex, so four corners inside mean the whole rectangle is inside.
    const bool all = d2(sx1, sy1) <= r2 && d2(sx2, sy1) <= r2 && d2(sx2, sy2) <= r2 && d2(sx1, sy2) <= r2;
    return all ? 1 : 2;
}

int32_t Math_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                                 float x3, float y3)
{
    const float cx[4] = {sx1, sx2, sx2, sx1}, cy[4] = {sy1, sy1, sy2, sy2};
    int32_t inside = 0;
    for (int i = 0; i < 4; i++)
        inside += Math_PointInTriangle(cx[i], cy[i], x1, y1, x2, y2, x3, y3) ? 1 : 0;
    // The triangle is convex too, so four corners inside settle it. A corner on the edge between
    // corners 2 and 3 does not count, as in Math_PointInTriangle.
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    const float tx[3] = {x1, x2, x3}, ty[3] = {y1, y2, y3};
    // With no corner inside, the shapes can still cross, or the rectangle can hold the triangle.
    // These are the rectangle's two axes and the normals of the triangle's three edges, enough to
    // separate any such pair that does not overlap.
    const float axes[5][2] = {{0.0f, 1.0f},
                              {1.0f, 0.0f},
                              {-(y2 - y1), x2 - x1},
                              {-(y3 - y2), x3 - x2},
                              {-(y1 - y3), x1 - x3}};
    for (const auto& axis : axes) {
        // The extents start reversed, so the first projected corner sets both ends.
        float triMin = FLT_MAX, triMax = -FLT_MAX, rectMin = FLT_MAX, rectMax = -FLT_MAX;
        for (int i = 0; i < 3; i++) {
            const float p = tx[i] * axis[0] + ty[i] * axis[1];
            triMin = std::min(triMin, p);
            triMax = std::max(triMax, p);
        }
        for (int i = 0; i < 4; i++) {
            const float p = cx[i] * axis[0] + cy[i] * axis[1];
            rectMin = std::min(rectMin, p);
            rectMax = std::max(rectMax, p);
        }
        // One axis without overlap proves the shapes apart. Mere touching counts as apart here,
        // unlike in Math_RectangleInRectangle: a triangle starting at x = 10 beside a rectangle
        // ending at 10 gives 0.
        if (triMin >= rectMax || rectMin >= triMax) return 0;
    }
    return 2;
}
