// instance_list.cpp: see instance_list.h. Walks read each successor before acting on an
// instance, so the instance may leave its list (or events may add instances) meanwhile.
#include "room/instance_list.h"

#include "platform/hash.h"
#include "rollback/rollback_state.h"
#include "room/collision_tree.h"
#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/game_step.h"
#include "runtime/gen8.h"
#include "runtime/main_loop.h"
#include "runtime/object_resource.h"
#include "value/gc.h"
#include "vm/vm_error.h"

// Files the instances of a room in linked lists threaded through the instances themselves, and
// keeps an id map shared by all rooms. Creation and AddInstance both end in EnterRoom, which pins
// the instance for the collector, files it by depth, and enters it in the map, a layer and the
// collision tree. UpdateActiveLists later moves instances between the active and deactivated lists
// to match their flags. Destruction comes in two stages: an instance is first marked and counted,
// and RemoveMarkedInstances then undoes what EnterRoom did. The two counters let that pass skip
// its walks when nothing waits.
int32_t g_InstancesMarkedDeleted = 0;
// DestroyDueInstances lowers this once for each destruction it carries out; at 0 the removal pass
// does not look for due instances at all.
int32_t g_DeferredDestructions = 0;

namespace {

constexpr int kInstanceMapBuckets = 512;
// More removals than this in one pass replace the collision tree instead of updating it.
constexpr int32_t kTreeRebuildRemovals = 250;

CHash<CInstance>& InstanceMap()
{
    // Built on first use, so initializers in other files may call in at any time, and never
    // deleted, so it outlives static destruction at exit.
    static auto* map = new CHash<CInstance>(kInstanceMapBuckets);
    return *map;
}

void LinkAfter(SRoomInstanceList* list, CInstance* after, CInstance* instance)
{
    instance->m_pRoomPrev = after;
    // Read before the statements below overwrite these links. A null `after` means the front, so
    // the old first instance becomes the successor.
    instance->m_pRoomNext = after != nullptr ? after->m_pRoomNext : list->m_pFirst;
    (instance->m_pRoomNext != nullptr ? instance->m_pRoomNext->m_pRoomPrev : list->m_pLast) = instance;
    (after != nullptr ? after->m_pRoomNext : list->m_pFirst) = instance;
    instance->m_pRoomList = list;
    ++list->m_count;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lists and the id map

void RoomList_InsertByDepth(SRoomInstanceList* list, CInstance* instance)
{
    CInstance* after = list->m_pLast;
    // Compares the new depth with the depths the others were filed under, since their m_depth may
    // have changed since. For filed depths 0, 100, 100, 200 and a new 100, the walk passes 200 and
    // stops at the second 100, so the newcomer lands right behind it.
    while (after != nullptr && instance->m_depth < after->m_currentDepth)
        after = after->m_pRoomPrev;
    LinkAfter(list, after, instance);
    instance->m_currentDepth = instance->m_depth;
}

void RoomList_Append(SRoomInstanceList* list, CInstance* instance)
{
    // m_currentDepth is left alone, so this suits a list that is not sorted by depth.
    LinkAfter(list, list->m_pLast, instance);
}

bool RoomList_Unlink(SRoomInstanceList* list, CInstance* instance)
{
    // This test lets callers try one list and then the other without knowing which holds the
    // instance.
    if (instance->m_pRoomList != list) return false;
    (instance->m_pRoomPrev != nullptr ? instance->m_pRoomPrev->m_pRoomNext : list->m_pFirst) = instance->m_pRoomNext;
    (instance->m_pRoomNext != nullptr ? instance->m_pRoomNext->m_pRoomPrev : list->m_pLast) = instance->m_pRoomPrev;
    instance->m_pRoomNext = instance->m_pRoomPrev = nullptr;
    // With the owner cleared, a second unlink returns false and cannot lower the count twice.
    instance->m_pRoomList = nullptr;
    --list->m_count;
    return true;
}

// Renewed by every add, remove and clear, even a remove that finds no entry of its own, so an
// unchanged stamp means an unchanged map.
uint64_t g_InstanceMapStamp = 0;

void InstanceMap_Add(CInstance* instance)
{
    InstanceMap().Insert(instance->m_id, instance);
    g_InstanceMapStamp = KVObject_NewStamp();
}

void InstanceMap_Remove(CInstance* instance)
{
    // Delete goes by id alone, so without the comparison it could take out the entry of another
    // instance filed under the same id.
    if (InstanceMap().Find(instance->m_id) == instance) InstanceMap().Delete(instance->m_id);
    g_InstanceMapStamp = KVObject_NewStamp();
}

void InstanceMap_Clear()
{
    CHash<CInstance>& map = InstanceMap();
    // Each Delete changes the head of the bucket, so the head is read afresh until the bucket is
    // empty.
    for (int i = 0; i < map.BucketCount(); ++i)
        while (map.Bucket(i).first != nullptr)
            map.Delete(map.Bucket(i).first->key);
    g_InstanceMapStamp = KVObject_NewStamp();
}

CInstance* Instance_Find(int32_t id)
{
    return id < 0 ? nullptr : InstanceMap().Find(id);
}

// Objects whose instances stay in the collision tree: an ancestor that keeps them makes its
// descendant keep them too. The walk is bounded in case a parent change made a loop.
void Object_InheritKeepInTree(CObjectResource* object)
{
    constexpr uint32_t keeps = OBJRF_COLLIDES | OBJRF_KEEP_IN_TREE;
    if (object == nullptr || (object->m_flags & keeps) != 0) return;
    int32_t steps = 0;
    // Visits at most Object_Count() + 1 ancestors: with 3 objects, steps runs from 0 to 3. A chain
    // without a loop has fewer than that, so the bound does not cut it short.
    for (CObjectResource* p = object->m_pParent; p != nullptr && steps <= Object_Count(); p = p->m_pParent, ++steps) {
        if ((p->m_flags & keeps) != 0) {
            object->m_flags |= OBJRF_KEEP_IN_TREE;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Instances entering the room

namespace {

// Everything but construction: pinned, filed, mapped, on a layer, in the collision tree.
void EnterRoom(CRoom* room, CInstance* instance, CLayer* layer)
{
    GC_AddRoot(instance);
    // m_depth must be final by now, because the filing reads it and copies it to m_currentDepth.
    RoomList_InsertByDepth(&room->m_active, instance);
    InstanceMap_Add(instance);
    if (layer != nullptr)
        Layer_AddInstance(room, layer, instance);
    else if (g_GameHeader.majorVersion2)
        Layer_AddInstanceByDepth(room, instance);
    // Comes before the tree insertion, so the object's flags are settled when the tree receives
    // the instance.
    Object_InheritKeepInTree(instance->m_pObject);
    CollisionTree_AddInstance(instance);
}

// A managed object's instance may not be made while the rollback layer forbids changes:
// the instance leaves its object's lists again and the error is raised.
bool RefuseManaged(CInstance* instance)
{
    if ((instance->m_instanceFlags & INSTF_MANAGED) == 0 || g_RollbackReadOnlyDepth <= 0) return false;
    instance->Unlink();
    KVError("Unable to create managed object during draw or destroy event and before the rollback start event. %s",
            g_RollbackReadOnlyReason);
    return true;
}

} // namespace

CInstance* CRoom::CreateInstance(float x, float y, int32_t objectIndex)
{
    auto* instance = new CInstance(x, y, Instance_TakeNextId(), objectIndex, true);
    instance->CreatePhysicsBody(this);
    EnterRoom(this, instance, nullptr);
    return instance;
}

CInstance* CRoom::CreateInstanceAtDepth(float x, float y, float depth, int32_t objectIndex)
{
    auto* instance = new CInstance(x, y, Instance_TakeNextId(), objectIndex, true);
    // Refused before the physics body and EnterRoom, so there is no root, map entry or layer
    // element to undo.
    if (RefuseManaged(instance)) return nullptr;
    instance->m_depth = depth;
    instance->CreatePhysicsBody(this);
    EnterRoom(this, instance, nullptr);
    return instance;
}

CInstance* CRoom::CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex)
{
    if (layer == nullptr) return nullptr;
    auto* instance = new CInstance(x, y, Instance_TakeNextId(), objectIndex, true);
    if (RefuseManaged(instance)) return nullptr;
    // Takes the layer's depth before filing, so the instance's place in the active list agrees
    // with its layer.
    instance->m_depth = float(layer->m_depth);
    instance->CreatePhysicsBody(this);
    EnterRoom(this, instance, layer);
    return instance;
}

void CRoom::AddInstance(CInstance* instance)
{
    // The instance must not be in a room list already: LinkAfter overwrites its links without
    // checking.
    EnterRoom(this, instance, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Instances leaving the room

void CRoom::RemoveInstance(CInstance* instance)
{
    // Touches only the list and the root; the id map, layer and object lists keep the instance.
    // The root goes only if one of this room's lists held it, so a repeated call does not unpin
    // again.
    if (RoomList_Unlink(&m_deactivated, instance) || RoomList_Unlink(&m_active, instance)) GC_RemoveRoot(instance);
}

void CRoom::UnlinkInstance(CInstance* instance, bool unpin)
{
    RemoveInstanceFromLayer(instance);
    InstanceMap_Remove(instance);
    instance->Unlink();
    if (unpin) GC_RemoveRoot(instance);
    // The list that holds it; its flag may already say otherwise while an activation waits.
    if (!RoomList_Unlink(&m_deactivated, instance)) RoomList_Unlink(&m_active, instance);
}

void CRoom::DetachInstance(CInstance* instance)
{
    // Saved across the unlink and put back, so the detached instance still names its object. It
    // also stays a collector root, since unpin is false.
    CObjectResource* object = instance->m_pObject;
    UnlinkInstance(instance, false);
    instance->m_pObject = object;
}

namespace {

// Takes every instance of the list out of the room; the active list's also leave the
// pending lists.
void FreeInstances(CRoom* room, SRoomInstanceList* list, bool leavePendingLists)
{
    for (CInstance* instance = list->m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        room->RemoveInstanceFromLayer(instance);
        InstanceMap_Remove(instance);
        instance->Unlink();
        GC_RemoveRoot(instance);
        RoomList_Unlink(list, instance);
        // Otherwise a pending list could still point at an instance that has left the room and is
        // no longer pinned.
        if (leavePendingLists) {
            PendingList_Remove(&g_DepthChangeList, instance);
            PendingList_Remove(&g_ActivationChangeList, instance);
            PendingList_Remove(&g_ChangedObjectList, instance);
        }
        instance = next;
    }
}

} // namespace

void CRoom::FreeActiveInstances()
{
    FreeInstances(this, &m_active, true);
}

void CRoom::FreeDeactivatedInstances()
{
    FreeInstances(this, &m_deactivated, false);
}

void CRoom::CleanUpPersistentInstances()
{
    for (CInstance* instance = m_active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        // Only the event runs here; the instance stays in its list, in the map and pinned.
        if ((instance->m_instanceFlags & INSTF_PERSISTENT) != 0) Event_Perform(instance, instance, EVENT_CLEANUP, 0);
        instance = next;
    }
}

// ---------------------------------------------------------------------------------------------
// The activation pass

void CRoom::UpdateActiveLists()
{
    for (CInstance* instance = m_deactivated.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        // INSTF_DEACTIVATED is the state asked for, while INSTF_IN_DEACTIVATED_LIST records the
        // list the instance is in. The two may differ until this pass brings them together.
        if ((instance->m_instanceFlags & INSTF_DEACTIVATED) == 0) {
            RoomList_Unlink(&m_deactivated, instance);
            // Files by the present m_depth, so a depth changed while deactivated takes effect
            // here.
            RoomList_InsertByDepth(&m_active, instance);
            instance->m_instanceFlags &= ~INSTF_IN_DEACTIVATED_LIST;
            if (instance->m_pObject != nullptr) instance->m_pObject->AddInstance(instance);
            Layer_RefileInstanceElement(this, instance);
        }
        instance = next;
    }
    // Instances the first loop has just activated are met again here, but their flag is clear, so
    // they stay.
    for (CInstance* instance = m_active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        if ((instance->m_instanceFlags & INSTF_DEACTIVATED) != 0) {
            RoomList_Unlink(&m_active, instance);
            // Instances deactivated in the same pass are appended in the order of the active list,
            // that is, by filed depth.
            RoomList_Append(&m_deactivated, instance);
            if (instance->m_pObject != nullptr) instance->m_pObject->RemoveInstance(instance);
            instance->m_instanceFlags |= INSTF_IN_DEACTIVATED_LIST;
            Layer_RefileInstanceElement(this, instance);
        }
        instance = next;
    }
}

// ---------------------------------------------------------------------------------------------
// End-of-step removal

namespace {

// Carries out the deferred destructions whose frame lies below the bound.
void DestroyDueInstances(CRoom* room, int64_t bound)
{
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        if ((instance->m_instanceFlags & INSTF_PENDING_DESTROY) != 0 && instance->m_destroyFrame < bound) {
            if ((instance->m_instanceFlags & INSTF_PENDING_DESTROY_EVENT) != 0) {
                instance->PerformDestroy();
            } else {
                // Without the destroy event, only the clean-up event runs, and the mark and its
                // count are set here so that the removal walks find the instance.
                Event_Perform(instance, instance, EVENT_CLEANUP, 0);
                instance->m_instanceFlags |= INSTF_DELETED;
                ++g_InstancesMarkedDeleted;
            }
            --g_DeferredDestructions;
        }
        instance = next;
    }
}

void RemoveMarked(CRoom* room, CInstance* instance)
{
    PendingList_Remove(&g_DepthChangeList, instance);
    room->RemoveInstanceFromLayer(instance);
    InstanceMap_Remove(instance);
    instance->Unlink();
    GC_RemoveRoot(instance);
    // The deactivated list is tried first; when it does not hold the instance, the call changes
    // nothing and the active list is tried.
    if (!RoomList_Unlink(&room->m_deactivated, instance)) RoomList_Unlink(&room->m_active, instance);
    --g_InstancesMarkedDeleted;
}

} // namespace

void CRoom::RemoveMarkedInstances(bool upToCurrentFrame)
{
    // The bound is exclusive. At current frame 120 it is 121, so a destruction set for frame 120
    // is due; with confirmed frame 118, only those up to frame 117 are.
    const int64_t bound = upToCurrentFrame ? Run_GetCurrentFrame() + 1 : Run_GetConfirmedFrame();
    // Runs before the count is tested, so instances it marks leave in this same pass.
    if (g_DeferredDestructions > 0) DestroyDueInstances(this, bound);
    // Decided once, before RemoveMarked lowers the count: 251 marks rebuild the tree, 250 do not.
    const bool rebuild = g_InstancesMarkedDeleted > kTreeRebuildRemovals;
    if (rebuild) CollisionTree_Destroy();
    if (g_InstancesMarkedDeleted > 0) {
        for (CInstance* instance = m_active.m_pFirst; instance != nullptr;) {
            CInstance* next = instance->m_pRoomNext;
            if ((instance->m_instanceFlags & INSTF_DELETED) != 0) RemoveMarked(this, instance);
            instance = next;
        }
        // Stops once the count reaches 0, so the deactivated list is not walked when the active
        // list held every marked instance.
        for (CInstance* instance = m_deactivated.m_pFirst; instance != nullptr && g_InstancesMarkedDeleted > 0;) {
            CInstance* next = instance->m_pRoomNext;
            if ((instance->m_instanceFlags & INSTF_DELETED) != 0) RemoveMarked(this, instance);
            instance = next;
        }
    }
    // Drops whatever is left of the count, such as marks on instances in neither list, so the next
    // step starts from 0.
    g_InstancesMarkedDeleted = 0;
    // Waits until the marked instances have left the lists, so the new tree is built without them.
    if (rebuild) CollisionTree_Rebuild(false);
}
