// collision_tree.cpp: see collision_tree.h.
#include "room/collision_tree.h"
#include "room/bounding_box.h"

#include "physics/physics_fixture.h"
#include "physics/physics_world.h"
#include "platform/console.h"
#include "draw/sprite.h"
#include "rollback/rollback_state.h"
#include "room/instance.h"
#include "room/room.h"
#include "room/rtree.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cmath>

RTree* g_CollisionTree = nullptr;
SCollisionList g_CollisionDirtyList;
SCollisionList g_CollisionCheckList;
uint32_t g_CollisionExcludeMask = kCollisionExcludeDefault;
bool g_CollisionAllInTree = false;

namespace {

SRTreeRect Normalised(const SBoundingBox& box)
{
    return {std::min(box.left, box.right), std::min(box.top, box.bottom), std::max(box.left, box.right),
            std::max(box.top, box.bottom)};
}

RTree* Tree()
{
    if (g_CollisionTree == nullptr) g_CollisionTree = new RTree(kCollisionTreeNodesPerBlock);
    return g_CollisionTree;
}

void NewTree()
{
    delete g_CollisionTree;
    g_CollisionTree = new RTree(kCollisionTreeNodesPerBlock);
}

void UnlinkAll(SCollisionList* list, CollisionLinkField field)
{
    while (list->m_pFirst != nullptr)
        CollisionList_Unlink(list->m_pFirst, field);
}

// Objects that keep their instances in the tree: they collide, or a query asked for them.
bool Tracked(const CInstance* instance)
{
    return (instance->m_pObject->m_flags & (OBJRF_COLLIDES | OBJRF_KEEP_IN_TREE)) != 0 ||
           (instance->m_instanceFlags & INSTF_SOLID) != 0;
}

// Enters an instance that a query needs in the tree as it is, without the dirty sweep.
void EnterForQuery(CInstance* instance)
{
    RTree* tree = Tree();
    if ((instance->m_instanceFlags & INSTF_BBOX_STALE) != 0) Compute_BoundingBox(instance, false);
    tree->Insert(Normalised(instance->m_bbox), instance);
    instance->m_instanceFlags |= INSTF_IN_COLLISION_TREE;
}

bool Excluded(const CInstance* instance)
{
    return (instance->m_instanceFlags & g_CollisionExcludeMask) != 0;
}

// -3: every object's own instances join the tree once.
void EnterAllObjects()
{
    g_CollisionAllInTree = true;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        CObjectResource* object = Object_Get(i);
        if (object == nullptr || (object->m_flags & (OBJRF_COLLIDES | OBJRF_KEEP_IN_TREE)) != 0) continue;
        object->m_flags |= OBJRF_KEEP_IN_TREE;
        for (auto* node = object->m_instances.m_pFirst; node != nullptr; node = node->m_pNext) {
            CInstance* instance = node->m_pObj;
            if (!Excluded(instance) && instance->GetMaskSprite() != nullptr) EnterForQuery(instance);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The lists

namespace {

// Instances that join and leave again and again while the list never empties would fill its
// joining-order array with holes: they go once they outnumber the members. Kept apart, so
// the joining itself stays a few instructions.
[[gnu::noinline]] void DropLeavers(SCollisionList* list, CollisionLinkField field)
{
    size_t kept = 0;
    for (CInstance* member : list->m_joined) {
        if (member == nullptr) continue;
        (member->*field).m_joinedIndex = uint32_t(kept);
        list->m_joined[kept++] = member;
    }
    list->m_joined.resize(kept);
}

} // namespace

void CollisionList_PushFront(SCollisionList* list, CInstance* instance, CollisionLinkField field)
{
    SCollisionLink& link = instance->*field;
    link.m_pPrev = nullptr;
    link.m_pNext = list->m_pFirst;
    if (list->m_pFirst != nullptr) (list->m_pFirst->*field).m_pPrev = instance;
    list->m_pFirst = instance;
    link.m_pList = list;
    std::vector<CInstance*>& joined = list->m_joined;
    if (joined.size() >= 2 * list->m_count + 64) DropLeavers(list, field);
    link.m_joinedIndex = uint32_t(joined.size());
    joined.push_back(instance);
    list->m_count++;
}

void CollisionList_Unlink(CInstance* instance, CollisionLinkField field)
{
    SCollisionLink& link = instance->*field;
    if (link.m_pList == nullptr) return;
    (link.m_pPrev != nullptr ? (link.m_pPrev->*field).m_pNext : link.m_pList->m_pFirst) = link.m_pNext;
    if (link.m_pNext != nullptr) (link.m_pNext->*field).m_pPrev = link.m_pPrev;
    SCollisionList* list = link.m_pList;
    if (--list->m_count == 0)
        list->m_joined.clear();
    else
        list->m_joined[link.m_joinedIndex] = nullptr;
    link = SCollisionLink{};
}

// ---------------------------------------------------------------------------------------------
// Instances

void CInstance::MarkCollisionDirty()
{
    if (m_pObject == nullptr || !Tracked(this)) return;
    if (g_CollisionDirtyList.m_pFirst != this) {
        CollisionList_Unlink(this, &CInstance::m_collisionDirtyNode);
        CollisionList_PushFront(&g_CollisionDirtyList, this, &CInstance::m_collisionDirtyNode);
    }
    QueueCollisionCheck();
}

void CInstance::QueueCollisionCheck()
{
    if (m_pObject == nullptr || (m_pObject->m_flags & OBJRF_COLLIDES) == 0) return;
    if (g_CollisionCheckList.m_pFirst == this) return;
    CollisionList_Unlink(this, &CInstance::m_collisionCheckNode);
    CollisionList_PushFront(&g_CollisionCheckList, this, &CInstance::m_collisionCheckNode);
}

void CInstance::RemoveFromCollision()
{
    if (g_CollisionTree != nullptr && (m_instanceFlags & INSTF_IN_COLLISION_TREE) != 0) {
        g_CollisionTree->Remove(this);
        m_instanceFlags &= ~INSTF_IN_COLLISION_TREE;
    }
    CollisionList_Unlink(this, &CInstance::m_collisionDirtyNode);
    CollisionList_Unlink(this, &CInstance::m_collisionCheckNode);
}

void CInstance::UpdateCollisionTree()
{
    const bool inTree = (m_instanceFlags & INSTF_IN_COLLISION_TREE) != 0;
    if (!inTree && !IsLive()) return;
    if (m_pObject == nullptr || (m_pObject->m_flags & OBJRF_TREE_ALLOWED) == 0) return;
    if (!g_CollisionAllInTree && !Tracked(this)) return;
    if (g_RollbackGameSetUp && (m_instanceFlags & INSTF_MANAGED) != 0) return;
    RTree* tree = Tree();
    if (inTree) tree->Remove(this);
    tree->Insert(Normalised(m_bbox), this);
    m_instanceFlags |= INSTF_IN_COLLISION_TREE;
}

// ---------------------------------------------------------------------------------------------
// Physics bodies from the object's physics shape

namespace {

constexpr float kCircleScaleTolerance = 1e-4f;

// The fixture definition of one body, deleted when the body is made or its making fails.
struct SBodyFixture
{
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    ~SBodyFixture() { PhysicsFixture_Delete(fixture->m_id); }
};

// The circle's radius is the x of its second point; the first point is where the circle's
// centre lies from the instance. False with the runtime error raised.
bool SetCircle(CPhysicsFixture* fixture, const CInstance* instance, float scale, float* xOffset, float* yOffset)
{
    const CObjectResource* object = instance->m_pObject;
    const float* points = object->m_pPhysicsVertices;
    const char* name = Object_GetName(instance->m_objectIndex);
    if (object->m_physicsVertexCount < 2) {
        KVError("Corrupt shape data for %s\n", name);
        return false;
    }
    const float xscale = instance->m_imageXScale;
    if (std::fabs(xscale - instance->m_imageYScale) >= kCircleScaleTolerance) {
        KVError("Image scale for physics object using circle collision should not vary across axes: %s\n", name);
        return false;
    }
    fixture->SetCircleShape(scale * points[2] * xscale);
    *xOffset = -points[0] * xscale;
    *yOffset = -points[1] * xscale;
    return true;
}

// A mirrored image (one scale negative) takes the points the other way round, so the
// winding stays clockwise.
void SetPolygon(CPhysicsFixture* fixture, const CInstance* instance, float scale)
{
    const CObjectResource* object = instance->m_pObject;
    const float xscale = instance->m_imageXScale;
    const float yscale = instance->m_imageYScale;
    const int32_t count = object->m_physicsVertexCount;
    const bool reversed = xscale * yscale < 0.0f;
    fixture->SetPolygonShape();
    for (int32_t n = 0; n < count; ++n) {
        const float* point = object->m_pPhysicsVertices + 2 * (reversed ? count - 1 - n : n);
        fixture->AddPoint(scale * point[0] * xscale, scale * point[1] * yscale);
    }
}

} // namespace

void CInstance::CreatePhysicsBody(CRoom* room)
{
    const CObjectResource* object = m_pObject;
    if (object == nullptr || !object->m_physicsEnabled || !Sprite_Exists(m_spriteIndex) || room == nullptr ||
        room->m_pPhysicsWorld == nullptr)
        return;
    CPhysicsWorld* world = room->m_pPhysicsWorld;
    if (object->m_physicsVertexCount == 0) {
        g_DebugConsole->Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    SBodyFixture made;
    CPhysicsFixture* fixture = made.fixture;
    float xOffset = 0.0f, yOffset = 0.0f;
    if (object->m_physicsShape == 0) {
        if (!SetCircle(fixture, this, world->m_scale, &xOffset, &yOffset)) return;
    } else if (object->m_physicsShape == 1 || object->m_physicsShape == 2) {
        SetPolygon(fixture, this, world->m_scale);
    }
    fixture->m_linearDamping = object->m_physicsLinearDamping;
    fixture->m_angularDamping = object->m_physicsAngularDamping;
    fixture->m_awake = object->m_physicsAwake;
    if (object->m_physicsKinematic) fixture->m_kinematic = true;
    fixture->SetSensor(object->m_physicsSensor);
    fixture->SetCollisionGroup(object->m_physicsGroup);
    fixture->SetDensity(object->m_physicsDensity);
    fixture->SetRestitution(object->m_physicsRestitution);
    fixture->SetFriction(object->m_physicsFriction);
    world->BindFixture(fixture, this, xOffset, yOffset, true);
}

// ---------------------------------------------------------------------------------------------
// The tree

namespace {

// The leaf of an instance entered in the tree; null when it is not (its pointer is stale).
const RTreeNode* EnteredLeaf(const CInstance* instance)
{
    return g_CollisionTree != nullptr ? g_CollisionTree->LeafOf(instance) : nullptr;
}

CInstance* NextDirty(const CInstance* instance)
{
    return instance->m_collisionDirtyNode.m_pNext;
}

} // namespace

void CollisionTree_RefreshDirty()
{
    // The instances of a big room, their leaves and the nodes above them lie all over memory.
    // While one box is refreshed, what the next ones need is already on its way: the
    // instances a few places ahead, and the path above each next instance's leaf a level at
    // a time (the fourth next's leaf, the third next's leaf parent, and so on up to three
    // levels above the next one's leaf). Refreshing changes no list but by taking its first
    // instance, so the instances ahead stay in it.
    constexpr int kAhead = 6;
    constexpr int kLevelsAhead = 4;
    CCollisionLookahead ahead(&g_CollisionDirtyList);
    for (int i = 0; i < kAhead; i++)
        if (const CInstance* instance = ahead.Next()) Instance_PrefetchCollisionFields(instance);
    while (CInstance* instance = g_CollisionDirtyList.m_pFirst) {
        if (const CInstance* later = ahead.Next()) Instance_PrefetchCollisionFields(later);
        const CInstance* next = instance;
        for (int distance = 1; distance <= kLevelsAhead && (next = NextDirty(next)) != nullptr; distance++) {
            const RTreeNode* node = EnteredLeaf(next);
            for (int up = distance; up < kLevelsAhead && node != nullptr; up++)
                node = node->parent;
            if (node != nullptr) RTree_Prefetch(node);
        }
        CollisionList_Unlink(instance, &CInstance::m_collisionDirtyNode);
        if (!instance->IsLive()) continue;
        // A skeleton posed into its box; before its first pose with polygons it has the
        // box of its sprite.
        CSkeletonInstance* skeleton = Instance_SkeletonState(instance);
        if (skeleton != nullptr && Instance_TakeSkeletonBox(instance, skeleton))
            instance->UpdateCollisionTree();
        else
            Compute_BoundingBox(instance, true);
    }
}

void CollisionTree_AddInstance(CInstance* instance)
{
    Tree();
    Compute_BoundingBox(instance, true);
    instance->QueueCollisionCheck();
}

void CollisionTree_Destroy()
{
    delete g_CollisionTree;
    g_CollisionTree = nullptr;
}

void CollisionTree_Rebuild(bool clearObjectFlags)
{
    NewTree();
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    if (clearObjectFlags) {
        for (int32_t i = 0; i < Object_Count(); ++i)
            if (CObjectResource* object = Object_Get(i)) object->m_flags &= ~OBJRF_KEEP_IN_TREE;
    }
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr;
         instance = instance->m_pRoomNext) {
        instance->m_instanceFlags = (instance->m_instanceFlags & ~INSTF_IN_COLLISION_TREE) | INSTF_BBOX_STALE;
        CObjectResource* object = instance->m_pObject;
        if (object == nullptr) continue;
        if (Tracked(instance)) {
            CollisionList_Unlink(instance, &CInstance::m_collisionDirtyNode);
            CollisionList_PushFront(&g_CollisionDirtyList, instance, &CInstance::m_collisionDirtyNode);
            instance->QueueCollisionCheck();
        }
        if (!Excluded(instance) && (object->m_flags & OBJRF_TREE_ALLOWED) != 0)
            Compute_BoundingBox(instance, true);
    }
    for (CInstance* instance = room->m_deactivated.m_pFirst; instance != nullptr;
         instance = instance->m_pRoomNext)
        instance->m_instanceFlags &= ~INSTF_IN_COLLISION_TREE;
}

void CollisionTree_Reset()
{
    NewTree();
    UnlinkAll(&g_CollisionDirtyList, &CInstance::m_collisionDirtyNode);
    UnlinkAll(&g_CollisionCheckList, &CInstance::m_collisionCheckNode);
}

void CollisionTree_ExcludeManaged()
{
    g_CollisionExcludeMask |= INSTF_MANAGED;
    CollisionTree_Rebuild(true);
}

void CollisionTree_IncludeManaged()
{
    g_CollisionExcludeMask &= ~INSTF_MANAGED;
    CollisionTree_Rebuild(true);
}

int32_t CollisionTree_PrepareTarget(int32_t target, CObjectResource** out)
{
    CObjectResource* object = target >= 0 && target < kInstanceIdBase ? Object_Get(target) : nullptr;
    *out = object;
    if (target >= kInstanceIdBase ||
        (g_RollbackGameSetUp && object != nullptr && (object->m_flags & OBJRF_MANAGED)))
        return kQueryWalk;
    if (target == -3) {
        if (!g_CollisionAllInTree) EnterAllObjects();
        return kQueryTree;
    }
    if (object == nullptr || object->m_instancesRecursive.m_count == 0) return kQueryNothing;
    if (object->m_instancesRecursive.m_count < Tree()->RootLevel()) return kQueryWalk;
    if ((object->m_flags & (OBJRF_COLLIDES | OBJRF_KEEP_IN_TREE)) != 0 || g_CollisionAllInTree)
        return kQueryTree;
    object->FlagWithDescendants();
    for (auto* node = object->m_instancesRecursive.m_pFirst; node != nullptr; node = node->m_pNext)
        if (!Excluded(node->m_pObj)) EnterForQuery(node->m_pObj);
    return kQueryTree;
}

void CInstance::RecreatePhysicsBody(CRoom* room)
{
    DeletePhysicsObject();
    if (m_pObject != nullptr && m_pObject->m_physicsEnabled) CreatePhysicsBody(room);
}
