// instance.cpp: see instance.h. The setters here only mark derived state stale (the box,
// the collision entry, the queued list moves); whoever needs it next brings it up to date.
#include "room/instance.h"

#include <algorithm>
#include <cmath>

#include "draw/sprite.h"
#include "physics/physics_world.h"
#include "room/collision_tree.h"
#include "room/instance_list.h"
#include "room/instance_commands.h"
#include "room/room.h"
#include "runtime/game_step.h"
#include "runtime/gen8.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "sequence/sequence_instance.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_sprite.h"
#include "value/gc.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"

namespace {

// Carries an instance from construction through object changes, copying and property changes to
// its removal. A property setter compares, stores, flags the bounding box stale and queues the
// instance on the collision dirty list. Changes of object or activation also queue it on global
// lists, because the lists it sits in are moved later; ResortByDepth does that for an object
// change. The destructor, ReleaseWeakRefs and Unlink share the same detaching steps, which
// therefore have to tolerate being repeated. One prototype struct, made on first use, serves the
// instances built here.
KVObjectBase* g_InstancePrototype = nullptr;

// Run as a collector shutdown hook: it clears the cached pointer, so that Instance_GetPrototype
// cannot hand out a prototype that has gone with the collector's heap.
void ForgetPrototype()
{
    g_InstancePrototype = nullptr;
}

// The object of an instance's object pointer while the object table still holds it, or
// keeps it deleted: at shutdown the table may be gone before the collector frees the last
// instances.
CObjectResource* LiveObject(const CInstance* instance)
{
    CObjectResource* object = instance->m_pObject;
    // The pointer is not followed here, since it may dangle; it is only passed on with the index.
    // A null answer makes LeaveObjectLists skip the removal from the object's list.
    return Object_IsRecord(instance->m_objectIndex, object) ? object : nullptr;
}

// A copy of a method with the same code, function, statics and hooks, bound to `self`.
CScriptRef* RebindMethod(const CScriptRef* method, KVObjectBase* self)
{
    auto* copy = new CScriptRef();
    copy->m_code = method->m_code;
    copy->m_builtin = method->m_builtin;
    copy->m_native = method->m_native;
    copy->m_staticStruct = method->m_staticStruct;
    copy->m_hasInstance = method->m_hasInstance;
    copy->m_construct = method->m_construct;
    copy->m_name = method->m_name;
    copy->m_className = method->m_className;
    copy->m_prototype = method->m_prototype;
    copy->m_flags = method->m_flags;
    // The copy now refers to other collected objects, and the collector has to be told of each
    // such store; the bound self gets its own barrier below.
    GC_WriteBarrier(copy, copy->m_prototype);
    GC_WriteBarrier(copy, copy->m_staticStruct);
    // The one field not taken from the original: the method's old self is replaced by the new one.
    copy->m_boundSelf = RValue_MakeObject(self);
    GC_WriteBarrier(copy, self);
    return copy;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and the object model

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool link)
    : KVObjectBase(0, VALUE_UNSET), m_passStamp(g_EventPassCounter), m_x(x), m_y(y), m_xPrevious(x), m_yPrevious(y),
      m_id(id), m_xStart(x), m_yStart(y)
{
    JoinCollector();
    // An alarm at -1 is not running; GetAlarm gives the same number for an index out of range.
    std::fill(std::begin(m_alarms), std::end(m_alarms), -1);
    // Takes sprite, mask, depth and flags from the object and marks the instance dirty for
    // collision. With link false it is not entered in the object's instance list.
    SetObjectIndex(objectIndex, link);
    m_objectKind = OBJECT_KIND_INSTANCE;
    m_prototype = Instance_GetPrototype();
    GC_WriteBarrier(this, m_prototype);
}

// Destruction, in this order: the pending lists, the physics body, the collision tree, the
// object lists, the id map (a collector free of an instance still in it would leave the map
// pointing at it), the slot.
CInstance::~CInstance()
{
    Run_RemovePendingInstance(this);
    DeletePhysicsObject();
    DropSkeletonAnimation();
    RemoveFromCollision();
    LeaveObjectLists();
    // Only the pointer is dropped: the sequence instance is kept alive through MarkForGC and is
    // not deleted here.
    m_pSequenceInstance = nullptr;
    // CopyFrom takes over the source's id, so the map entry under this id may belong to another
    // instance. Without the comparison, freeing one would remove the other from the map.
    if (Instance_Find(m_id) == this) InstanceMap_Remove(this);
    if (m_objectSlot >= 0) {
        g_ObjectSlots.Free(m_objectSlot);
        m_objectSlot = -1;
    }
}

// Ends in delete this, so neither the caller nor any line after it may touch the instance again.
void CInstance::Free(bool keepSmallMap)
{
    KVObjectBase::Free(keepSmallMap);
    delete this;
}

// Detaches the instance ahead of its destructor, which repeats these steps and finds the physics
// and object pointers already null. Skeleton state, id map entry and slot stay until then.
void CInstance::ReleaseWeakRefs()
{
    Run_RemovePendingInstance(this);
    DeletePhysicsObject();
    RemoveFromCollision();
    LeaveObjectLists();
    KVObjectBase::ReleaseWeakRefs();
}

bool CInstance::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    // A false from the base ends the marking here; otherwise the sequence instance is pushed too,
    // since this pointer is what keeps it alive for the instance.
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    if (m_pSequenceInstance != nullptr) m_pSequenceInstance->PushToMarkStack(false);
    return true;
}

// Takes the instance out of the lists and the collision tree but leaves its physics body, skeleton
// state, id map entry and slot in place.
void CInstance::Unlink()
{
    Run_RemovePendingInstance(this);
    RemoveFromCollision();
    LeaveObjectLists();
}

void CInstance::DeletePhysicsObject()
{
    if (m_pPhysicsObject != nullptr) PhysicsObject_Delete(m_pPhysicsObject);
    // Cleared so that a second call, as from ReleaseWeakRefs and then the destructor, does not
    // delete the body twice.
    m_pPhysicsObject = nullptr;
}

void CInstance::LeaveObjectLists()
{
    if (CObjectResource* object = LiveObject(this)) object->RemoveInstance(this);
    // Cleared even when the object's record is gone, so that the pointer cannot be followed later.
    m_pObject = nullptr;
    // A queued object change keeps the instance in its old object's lists until it is
    // applied, which will not happen now that the instance left the pending lists.
    if (m_pOldObject != nullptr) m_pOldObject->RemoveInstance(this);
    m_pOldObject = nullptr;
}

// Built on the first call and shared afterwards, so a change to the prototype shows on the
// instances that use it.
KVObjectBase* Instance_GetPrototype()
{
    if (g_InstancePrototype != nullptr) return g_InstancePrototype;
    KVObjectBase* prototype = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    prototype->m_className = "[[Instance]]";
    // The static pointer alone does not keep the struct alive; as a root it survives even while no
    // instance refers to it.
    GC_AddRoot(prototype);
    GC_AddShutdownHook(ForgetPrototype);
    g_InstancePrototype = prototype;
    return prototype;
}

// ---------------------------------------------------------------------------------------------
// Activation

void CInstance::Activate()
{
    const uint32_t before = m_instanceFlags;
    // Only an instance still sitting in the deactivated list needs a move, and it is queued once.
    // The move itself and INSTF_IN_DEACTIVATED_LIST are left to whoever works through
    // g_ActivationChangeList.
    if ((m_instanceFlags & INSTF_IN_DEACTIVATED_LIST) != 0) PtrList_AddUnique(&g_ActivationChangeList, this);
    // Has to come before the flag is cleared below, or the test would never hold and a returning
    // instance would not get back to the collision sweep.
    if ((m_instanceFlags & INSTF_DEACTIVATED) != 0) MarkCollisionDirty();
    m_instanceFlags &= ~INSTF_DEACTIVATED;
    if (m_instanceFlags != before) g_ActiveCandidatesStale = g_DeactivatedCandidatesStale = true;
}

void CInstance::Deactivate()
{
    const uint32_t before = m_instanceFlags;
    // The reverse test of Activate: an instance already in the deactivated list is where it
    // belongs. No collision work is queued on this side.
    if ((m_instanceFlags & INSTF_IN_DEACTIVATED_LIST) == 0) PtrList_AddUnique(&g_ActivationChangeList, this);
    m_instanceFlags |= INSTF_DEACTIVATED;
    if (m_instanceFlags != before) g_ActiveCandidatesStale = g_DeactivatedCandidatesStale = true;
}

// Changes the flag without queueing the instance on g_ActivationChangeList, so unlike Activate and
// Deactivate it asks for no move between the room's lists.
void CInstance::SetDeactivated(bool deactivated)
{
    const uint32_t before = m_instanceFlags;
    if (!deactivated && (m_instanceFlags & INSTF_DEACTIVATED) != 0) MarkCollisionDirty();
    SetFlag(INSTF_DEACTIVATED, deactivated);
    if (m_instanceFlags != before) g_ActiveCandidatesStale = g_DeactivatedCandidatesStale = true;
}

// ---------------------------------------------------------------------------------------------
// The object

void CInstance::SetFlag(uint32_t flag, bool on)
{
    if (on)
        m_instanceFlags |= flag;
    else
        m_instanceFlags &= ~flag;
}

void CInstance::TakeSolidFrom(const CObjectResource* object)
{
    SetSolid((object->m_flags & OBJRF_SOLID) != 0);
}

void CInstance::SetSolid(bool solid)
{
    if (solid) {
        // A solid instance has to be in the tree, so it is queued for the next sweep even if it
        // was solid before.
        m_instanceFlags |= INSTF_SOLID | INSTF_BBOX_STALE;
        MarkCollisionDirty();
        return;
    }
    m_instanceFlags &= ~INSTF_SOLID;
    // Losing solidity takes the instance out of the tree only if nothing else keeps it there. An
    // object with OBJRF_COLLIDES set, or g_CollisionAllInTree, leaves the entry alone; an instance
    // without an object has no such reason.
    const uint32_t keep = m_pObject != nullptr ? m_pObject->m_flags & (OBJRF_COLLIDES | OBJRF_KEEP_IN_TREE) : 0;
    if (!g_CollisionAllInTree && keep == 0) RemoveFromCollision();
}

// Switches the object at once, list membership included, unlike ChangeObject, which defers it.
void CInstance::SetObjectIndex(int32_t objectIndex, bool link)
{
    m_objectIndex = objectIndex;
    if (m_pObject != nullptr) m_pObject->RemoveInstance(this);
    m_pObject = nullptr;
    // An index of -1 is stored as 0, while the lookup below still uses the argument as given. If
    // no object is found, the instance stays without one and keeps its other properties.
    if (m_objectIndex == -1) m_objectIndex = 0;
    CObjectResource* object = Object_Get(objectIndex);
    if (object == nullptr) return;
    m_pObject = object;
    if (link) object->AddInstance(this);
    m_maskIndex = object->m_maskIndex;
    m_depth = float(object->m_depth);
    TakeSolidFrom(object);
    SetFlag(INSTF_VISIBLE, (object->m_flags & OBJRF_VISIBLE) != 0);
    SetFlag(INSTF_PERSISTENT, (object->m_flags & OBJRF_PERSISTENT) != 0);
    SetSpriteIndex(object->m_spriteIndex);
    SetFlag(INSTF_MANAGED, (object->m_flags & OBJRF_MANAGED) != 0);
    m_instanceFlags |= INSTF_BBOX_STALE;
    // Needed after everything above: TakeSolidFrom may have called RemoveFromCollision, which also
    // takes the instance off the dirty list, and SetSpriteIndex returns early when the sprite is
    // the same.
    MarkCollisionDirty();
}

// Gives the instance the new object's properties now but leaves it in the old object's lists;
// ResortByDepth moves it later. An unknown index still records the change, with a null object and
// the properties as they were.
void CInstance::ChangeObject(int32_t objectIndex)
{
    PtrList_AddUnique(&g_ChangedObjectList, this);
    m_instanceFlags |= INSTF_OBJECT_CHANGED;
    // Only the first of several changes is remembered. Going from A to B to C before the move
    // leaves A here, because A's lists are the ones still holding the instance.
    if (m_pOldObject == nullptr) m_pOldObject = m_pObject;
    m_objectIndex = objectIndex;
    CObjectResource* object = Object_Get(objectIndex);
    m_pObject = object;
    if (object == nullptr) return;
    const bool layerMode = g_GameHeader.majorVersion2;
    m_maskIndex = object->m_maskIndex;
    // With layers the instance keeps its depth, so it also needs no place on g_DepthChangeList
    // below.
    if (!layerMode) m_depth = float(object->m_depth);
    TakeSolidFrom(object);
    SetFlag(INSTF_VISIBLE, (object->m_flags & OBJRF_VISIBLE) != 0);
    SetFlag(INSTF_PERSISTENT, (object->m_flags & OBJRF_PERSISTENT) != 0);
    SetSpriteIndex(object->m_spriteIndex);
    if (!layerMode) PtrList_AddUnique(&g_DepthChangeList, this);
    // The old body goes even if the new object has no physics. The new one is made only after the
    // sprite and mask have been set.
    DeletePhysicsObject();
    if (object->m_physicsEnabled) CreatePhysicsBody(g_Run.currentRoom);
    m_instanceFlags |= INSTF_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::ResortByDepth()
{
    // The instance leaves the object it had before the first queued change, and the cleared
    // pointer marks that change as applied.
    if (m_pOldObject != nullptr) {
        m_pOldObject->RemoveInstance(this);
        m_pOldObject = nullptr;
    }
    // An instance that had no object before the change joins its new object here too.
    if (m_pObject != nullptr) m_pObject->AddInstance(this);
    CRoom* room = g_Run.currentRoom;
    // The object lists are up to date by now; a deactivated instance has no place in the active
    // order to correct.
    if ((m_instanceFlags & INSTF_DEACTIVATED) != 0 || room == nullptr) return;
    // Only a member of this room's active list may be unlinked from it; one held by another list
    // or by none is left alone.
    if (m_pRoomList != &room->m_active) return;
    RoomList_Unlink(&room->m_active, this);
    RoomList_InsertByDepth(&room->m_active, this);
}

void CInstance::CopyPropertiesFrom(const CInstance* source)
{
    if (source->m_properties == nullptr) return;
    CGCOwnerScope owner(this);
    CPropertyMap& map = *source->m_properties;
    // The map has gaps, so the walk covers its whole capacity and skips unused slots. Equal names
    // are overwritten, while variables that only this instance has are kept.
    for (int32_t i = 0; i < map.Capacity(); ++i) {
        if (!map.IsUsed(i)) continue;
        RValue_Copy(GetOrAddMapSlot(map.Slot(i).key), map.Slot(i).value);
    }
}

void CInstance::CopyFrom(const CInstance* source, bool link)
{
    if (m_pObject != nullptr) m_pObject->RemoveInstance(this);
    m_pObject = nullptr;
    // Forgets the old frame count, so that RescaleSkeletonImageIndex does not scale the copied
    // image index against it.
    m_lastImageNumber = -1.0f;
    m_id = source->m_id;
    // Written directly: SetSpriteIndex could reset the image index, which is copied as it stands.
    m_spriteIndex = source->m_spriteIndex;
    m_sequencePos = source->m_sequencePos;
    m_lastSequencePos = source->m_lastSequencePos;
    m_sequenceDir = source->m_sequenceDir;
    m_imageIndex = source->m_imageIndex;
    m_imageSpeed = source->m_imageSpeed;
    m_imageXScale = source->m_imageXScale;
    m_imageYScale = source->m_imageYScale;
    m_imageAngle = source->m_imageAngle;
    m_imageAlpha = source->m_imageAlpha;
    m_imageBlend = source->m_imageBlend;
    m_maskIndex = source->m_maskIndex;
    m_depth = source->m_depth;
    m_x = source->m_x;
    m_y = source->m_y;
    m_xStart = source->m_xStart;
    m_yStart = source->m_yStart;
    m_xPrevious = source->m_xPrevious;
    m_yPrevious = source->m_yPrevious;
    m_direction = source->m_direction;
    m_speed = source->m_speed;
    m_friction = source->m_friction;
    m_gravityDirection = source->m_gravityDirection;
    m_gravity = source->m_gravity;
    m_hspeed = source->m_hspeed;
    m_vspeed = source->m_vspeed;
    // The stale flag travels with the box copied below: a current box is taken as valid, an
    // outdated one is queued to be computed again.
    if ((source->m_instanceFlags & INSTF_BBOX_STALE) != 0) {
        m_instanceFlags |= INSTF_BBOX_STALE;
        MarkCollisionDirty();
    } else {
        m_instanceFlags &= ~INSTF_BBOX_STALE;
    }
    m_bbox = source->m_bbox;
    m_objectIndex = source->m_objectIndex;
    m_pObject = source->m_pObject;
    if (link && m_pObject != nullptr) m_pObject->AddInstance(this);
    std::copy(std::begin(source->m_alarms), std::end(source->m_alarms), std::begin(m_alarms));
    CopyPropertiesFrom(source);
    m_instanceFlags = source->m_instanceFlags;
    // Goes through the setters so that m_pPath comes to point at this instance's own m_path, not
    // at the source's. A source without path state leaves this one's untouched.
    if (const SPathTimelineState* path = source->m_pPath) {
        SetPathIndex(path->m_pathIndex);
        SetPathPosition(path->m_pathPosition);
        SetPathSpeed(path->m_pathSpeed);
        SetPathScale(path->m_pathScale);
        SetPathOrientation(path->m_pathOrientation);
        SetPathEndAction(path->m_pathEndAction);
        SetPathPositionPrevious(path->m_pathPositionPrevious);
        SetTimelineIndex(path->m_timelineIndex);
        SetTimelinePositionPrevious(path->m_timelinePositionPrevious);
        SetTimelinePosition(path->m_timelinePosition);
        SetTimelineSpeed(path->m_timelineSpeed);
    }
    m_pCreationCode = source->m_pCreationCode;
    m_pPreCreateCode = source->m_pPreCreateCode;
    // The sprite index came over as it is, so a state of the old sprite would be stale.
    DropSkeletonAnimation();
    // The skeleton state is duplicated, because each instance releases its own in
    // DropSkeletonAnimation.
    if (source->m_pSkeletonAnim != nullptr)
        m_pSkeletonAnim = (new CSkeletonInstance(nullptr))->CopyFrom(source->m_pSkeletonAnim);
    m_nLayerID = source->m_nLayerID;
}

// ---------------------------------------------------------------------------------------------
// Properties

void CInstance::SetSpriteIndex(int32_t sprite)
{
    // Setting the same sprite keeps the current frame and the skeleton state.
    if (sprite == m_spriteIndex) return;
    m_lastImageNumber = -1.0f;
    m_spriteIndex = sprite;
    DropSkeletonAnimation();
    // The frame is kept if the new sprite has it. At 5.7 the frame is 5: a sprite of six frames
    // keeps 5.7, one of five frames starts again at 0.
    if (std::trunc(m_imageIndex) >= float(Sprite_GetFrameCount(sprite))) {
        m_imageIndex = 0.0f;
        float frame = 0.0f, length = 0.0f;
        // For a sprite whose frames come from a sequence, the sequence position has to follow to
        // where the first frame's key lies.
        if (Sprite_FramesFromSequence(sprite) && Sprite_GetFrameKey(sprite, 0, &frame, &length)) m_sequencePos = frame;
    }
    // Builds the state for the new sprite right away; this only works after the old state is
    // dropped and the new index is stored.
    GetSkeletonAnimation();
    m_instanceFlags |= INSTF_BBOX_STALE;
    MarkCollisionDirty();
}

// No draw flag update, unlike the angle and scale setters: the mask is not among the values that
// flag depends on.
void CInstance::SetMaskIndex(int32_t mask)
{
    if (mask == m_maskIndex) return;
    m_instanceFlags |= INSTF_BBOX_STALE;
    m_maskIndex = mask;
    MarkCollisionDirty();
}

void CInstance::SetImageAngle(float angle)
{
    if (angle == m_imageAngle) return; // a NaN never equals: always a change
    m_imageAngle = angle;
    UpdateDefaultDrawFlag();
    m_instanceFlags |= INSTF_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::SetImageXScale(float scale)
{
    if (scale == m_imageXScale) return;
    m_imageXScale = scale;
    UpdateDefaultDrawFlag();
    m_instanceFlags |= INSTF_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::SetImageYScale(float scale)
{
    if (scale == m_imageYScale) return;
    m_imageYScale = scale;
    UpdateDefaultDrawFlag();
    m_instanceFlags |= INSTF_BBOX_STALE;
    MarkCollisionDirty();
}

float CInstance::GetImageNumber()
{
    const CSprite* sprite = Sprite_Get(m_spriteIndex);
    // Skeleton sprites take their count from the instance's current animation, so two instances of
    // one sprite can differ. If no state can be made, the count is 0.
    if (sprite == nullptr || sprite->m_type != kSpriteSkeleton) return float(Sprite_GetFrameCount(m_spriteIndex));
    const CSkeletonInstance* skeleton = GetSkeletonAnimation();
    return skeleton != nullptr ? skeleton->GetAnimationFrames(0, sprite) : 0.0f;
}

// Makes the state on first need. The result is null for other sprite types and for a skeleton
// sprite without skeleton data, so callers have to test it.
CSkeletonInstance* CInstance::GetSkeletonAnimation()
{
    if (m_pSkeletonAnim != nullptr) return m_pSkeletonAnim;
    const CSprite* sprite = Sprite_Get(m_spriteIndex);
    if (sprite != nullptr && sprite->m_type == kSpriteSkeleton && sprite->m_skeleton != nullptr)
        m_pSkeletonAnim = new CSkeletonInstance(sprite->m_skeleton);
    return m_pSkeletonAnim;
}

// The state goes now, or, while a skeleton call of its own is running (event code of a
// pose changing the sprite), when that call returns.
void CInstance::DropSkeletonAnimation()
{
    CSkeletonInstance::Release(m_pSkeletonAnim);
    // Cleared even if the release is put off, so that GetSkeletonAnimation can already build a
    // state for the next sprite.
    m_pSkeletonAnim = nullptr;
}

// Keeps the relative place in the animation when its frame count changes. For a skeleton sprite
// m_pSkeletonAnim has to exist already, as it is not created here.
void CInstance::RescaleSkeletonImageIndex()
{
    const CSprite* sprite = Sprite_Get(m_spriteIndex);
    if (sprite == nullptr) return;
    const float n = sprite->m_type == kSpriteSkeleton ? m_pSkeletonAnim->GetAnimationFrames(0, sprite)
                                                       : float(sprite->m_numFrames);
    // Written as a negation so that a NaN is turned away along with zero and negative counts; none
    // of them may become the next divisor.
    if (!(n > 0.0f)) return;
    // The first call after a sprite change finds -1 and only records the count. Later, going from
    // 10 to 20 frames gives a factor of 2: image index 5 becomes 10 and last frame 4 becomes 8.
    if (m_lastImageNumber > 0.0f && m_lastImageNumber != n) {
        const float factor = n / m_lastImageNumber;
        m_imageIndex *= factor;
        m_pSkeletonAnim->m_lastFrame = std::trunc(m_pSkeletonAnim->m_lastFrame * factor);
    }
    m_lastImageNumber = n;
}

void CInstance::UpdateDefaultDrawFlag()
{
    // Exact comparisons: an angle of 360 does not count as 0. Code that writes one of these five
    // values has to bring the flag up to date as well.
    SetFlag(INSTF_DEFAULT_DRAW, m_imageXScale == 1.0f && m_imageYScale == 1.0f && m_imageAngle == 0.0f &&
                                    m_imageBlend == 0xFFFFFF && m_imageAlpha == 1.0f);
}

int32_t CInstance::GetAlarm(int32_t index) const
{
    // The unsigned cast covers both ends with one comparison, since -1 becomes 4294967295.
    // SetAlarm uses the same test and ignores a bad index.
    return uint32_t(index) < uint32_t(kAlarmCount) ? m_alarms[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t value)
{
    if (uint32_t(index) < uint32_t(kAlarmCount)) m_alarms[index] = value;
}

// ---------------------------------------------------------------------------------------------
// Path and timeline state

SPathTimelineState& CInstance::PathState()
{
    // m_pPath stays null until the first path or timeline setter runs, and from then on points at
    // the storage inside the instance. CopyFrom relies on this to see whether there is any state
    // to copy.
    m_pPath = &m_path;
    return m_path;
}

void CInstance::SetPathIndex(int32_t index)
{
    PathState().m_pathIndex = index;
}

void CInstance::SetPathPosition(float position)
{
    // Kept within 0 and 1, so 1.25 is stored as 1; the previous position is limited the same way.
    PathState().m_pathPosition = std::clamp(position, 0.0f, 1.0f);
}

void CInstance::SetPathPositionPrevious(float position)
{
    PathState().m_pathPositionPrevious = std::clamp(position, 0.0f, 1.0f);
}

void CInstance::SetPathSpeed(float speed)
{
    PathState().m_pathSpeed = speed;
    // Reset by a change of speed or scale; the other path setters leave it as it is.
    m_path.m_pathSpeedVersion = 0;
}

void CInstance::SetPathScale(float scale)
{
    PathState().m_pathScale = scale;
    m_path.m_pathSpeedVersion = 0;
}

void CInstance::SetPathOrientation(float degrees)
{
    PathState().m_pathOrientation = degrees;
}

void CInstance::SetPathEndAction(int32_t action)
{
    PathState().m_pathEndAction = action;
}

void CInstance::SetPathXStart(float x)
{
    PathState().m_pathXStart = x;
}

void CInstance::SetPathYStart(float y)
{
    PathState().m_pathYStart = y;
}

void CInstance::SetTimelineIndex(int32_t index)
{
    PathState().m_timelineIndex = index;
}

void CInstance::SetTimelinePosition(float position)
{
    // Stored as given, without the limits a path position has.
    PathState().m_timelinePosition = position;
}

void CInstance::SetTimelinePositionPrevious(float position)
{
    PathState().m_timelinePositionPrevious = position;
}

void CInstance::SetTimelineSpeed(float speed)
{
    PathState().m_timelineSpeed = speed;
}

// ---------------------------------------------------------------------------------------------
// Variables from a struct

void Instance_ApplyVariables(CInstance* instance, KVObjectBase* values)
{
    if (values == nullptr || values->m_properties == nullptr) return;
    CPropertyMap& map = *values->m_properties;
    for (int32_t i = 0; i < map.Capacity(); ++i) {
        if (!map.IsUsed(i)) continue;
        const int32_t id = map.Slot(i).key;
        RValue* held = map.Slot(i).value;
        // Set through the variable access code, not written straight into the map; a refused
        // variable is skipped and the rest still go on.
        if (!Variable_SetValue(instance, id, kWholeValueIndex, held)) continue;
        // Looks at what the instance really holds now. A variable kept outside its map has no slot
        // here, and there is nothing to rebind.
        RValue* slot = instance->FindMapSlot(id);
        if (slot == nullptr || RValue_Kind(*slot) != VALUE_OBJECT || slot->obj == nullptr ||
            slot->obj->m_objectKind != OBJECT_KIND_METHOD)
            continue;
        auto* method = static_cast<CScriptRef*>(slot->obj);
        // Only methods bound to the struct itself are moved to the instance. From a struct with hp
        // = 5 and its own method hit, hp is just copied and hit is rebound; a method bound to some
        // third object keeps its self.
        if (RValue_Kind(method->m_boundSelf) != VALUE_OBJECT || method->m_boundSelf.obj != values) continue;
        CScriptRef* rebound = RebindMethod(method, instance);
        // The instance gets its own method object, so its variable and the struct's no longer
        // share one.
        slot->obj = rebound;
        GC_WriteBarrier(instance, rebound);
        // The struct's own method now runs on the instance as well.
        method->m_boundSelf.obj = instance;
        GC_WriteBarrier(method, instance);
    }
}
