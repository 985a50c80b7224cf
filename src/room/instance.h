// instance.h: CInstance, one running instance of an object (object kind 1 among script
// objects): its record, flags, construction and destruction, activation, changing and
// copying its object, and the setters whose rules keep the record consistent.
// Invariants:
// - instances belong to the collector: a room pins them while they are in it and unpins
//   them when they leave; nothing deletes an instance but the collector (CInstance::Free);
// - an instance is in its object's lists (and its ancestors'), or, while an object change
//   is queued (INSTF_OBJECT_CHANGED), in its old object's lists until ResortByDepth moves it;
// - m_pRoomList names the room list that holds the instance, null when none does.
#pragma once

#include <cstdint>

#include "value/object.h"

class CObjectResource;
class CPhysicsObject;
class IBuffer;
class CRoom;
class CSequenceInstance;
class CSkeletonInstance;
class CSprite;
struct RTreeNode;
struct SCollisionList;
struct SOrientedBox;
struct SRoomInstanceList;
struct SSavedInstance;
struct SSavedVariable;

// Instance flag bits (games see these numbers through the debugger and saved games).
constexpr uint32_t INSTF_DELETED = 0x1; // removed at the end of the step
constexpr uint32_t INSTF_DEACTIVATED = 0x2;
constexpr uint32_t INSTF_CREATED = 0x4; // the create event has run
constexpr uint32_t INSTF_BBOX_STALE = 0x8;
constexpr uint32_t INSTF_VISIBLE = 0x10;
constexpr uint32_t INSTF_SOLID = 0x20;
constexpr uint32_t INSTF_PERSISTENT = 0x40;
constexpr uint32_t INSTF_DESTROYED = 0x80; // the destroy event has run
constexpr uint32_t INSTF_SKIP_CREATION = 0x100; // carried into the room: no creation events
constexpr uint32_t INSTF_PRECISE_MASK = 0x200;
constexpr uint32_t INSTF_ON_LAYER = 0x400;
constexpr uint32_t INSTF_TIMELINE_RUNNING = 0x800;
constexpr uint32_t INSTF_TIMELINE_LOOP = 0x1000;
constexpr uint32_t INSTF_OUTSIDE_ROOM = 0x2000; // outside at the last outside-room test
constexpr uint32_t INSTF_DEFAULT_DRAW = 0x4000; // scales 1, angle 0, blend white, alpha 1
constexpr uint32_t INSTF_IN_COLLISION_TREE = 0x8000;
constexpr uint32_t INSTF_SEQUENCE_CREATED = 0x10000;
constexpr uint32_t INSTF_IN_SEQUENCE = 0x20000;
constexpr uint32_t INSTF_OBJECT_CHANGED = 0x40000;      // queued on the changed-object list
constexpr uint32_t INSTF_IN_DEACTIVATED_LIST = 0x80000; // still in the room's deactivated list
constexpr uint32_t INSTF_PENDING_DESTROY = 0x100000;    // deferred by the rollback layer
constexpr uint32_t INSTF_MANAGED = 0x200000;            // managed by the rollback layer
constexpr uint32_t INSTF_PENDING_DESTROY_EVENT = 0x400000;
constexpr uint32_t INSTF_SEQUENCE_OWNED = 0x800000;
constexpr uint32_t INSTF_DRAWN_BY_SEQUENCE = 0x1000000;
constexpr uint32_t INSTF_NOT_LIVE = INSTF_DELETED | INSTF_DEACTIVATED | INSTF_PENDING_DESTROY;

constexpr int32_t kInstanceIdBase = 100000;
constexpr int32_t kAlarmCount = 12;

// Path and timeline state. What the path step reads and writes comes first, so that it fills
// as few cache lines as it can.
struct SPathTimelineState
{
    int32_t m_pathIndex = -1;
    float m_pathPosition = 0.0f; // 0 to 1 along the path
    float m_pathSpeed = 0.0f;    // pixels per step at a point speed of 100
    float m_pathScale = 0.0f;
    float m_pathOrientation = 0.0f; // degrees
    float m_pathXStart = 0.0f;      // where the path's first point lies in the room
    float m_pathYStart = 0.0f;
    // Kept by the path step: the piece of the path it was last on (a search hint), and the
    // cosine and sine of the orientation whose bits are in m_pathTurned.
    uint32_t m_pathPiece = 0;
    uint32_t m_pathTurned = 0;
    float m_pathCos = 1.0f;
    float m_pathSin = 0.0f;
    // How far the step from the position m_pathSpeedFor moves it, on a path at version
    // m_pathSpeedVersion: the point speed there, whose bits are m_pathAdvanceFrom,
    // / (scale * 100) * speed / length. A step leaves it for where the next step starts; the
    // speed and scale setters drop it (no path with points has version 0). Compared as a
    // float: 0 and -0 have one point speed, and a NaN matches nothing.
    float m_pathSpeedFor = 0.0f;
    uint64_t m_pathSpeedVersion = 0;
    float m_pathAdvance = 0.0f;
    uint32_t m_pathAdvanceFrom = 0;
    int32_t m_pathEndAction = 0; // 0 stop, 1 restart, 2 continue, 3 reverse
    float m_pathPositionPrevious = 0.0f;
    int32_t m_timelineIndex = -1;
    float m_timelinePositionPrevious = 0.0f;
    float m_timelinePosition = 0.0f;
    float m_timelineSpeed = 1.0f;
};

// The direction as the instance's field: reads give a float. A path step leaves the angle
// owed: it keeps the step it made, and the first read works the angle out with the sums
// UpdateSpeedDirection uses, so every reader sees what deriving it in the step would give.
class CDirection
{
  public:
    operator float() const
    {
        if (m_stepX != 0.0f) Settle();
        return m_value;
    }
    CDirection& operator=(float direction)
    {
        m_value = direction;
        m_stepX = 0.0f;
        return *this;
    }
    // The angle of (h, v), for an h other than 0 and NaN.
    void Owe(float h, float v)
    {
        m_stepX = h;
        m_stepY = v;
    }
    // The same for any h: an h of 0 sets `vertical` (the angle of a step along y) at once.
    void Step(float h, float v, float vertical)
    {
        m_value = vertical;
        m_stepX = h;
        m_stepY = v;
    }

  private:
    void Settle() const;

    mutable float m_value = 0.0f; // degrees in [0, 360) once settled
    mutable float m_stepX = 0.0f; // the step whose angle is owed; 0 when none is
    mutable float m_stepY = 0.0f;
};

struct SBoundingBox
{
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// A link of one of the collision lists (collision_tree.h); unlinked while m_pList is null.
struct SCollisionLink
{
    CInstance* m_pNext = nullptr;
    CInstance* m_pPrev = nullptr;
    SCollisionList* m_pList = nullptr;
    uint32_t m_joinedIndex = 0; // its place in the list's m_joined
};

class CInstance : public KVObjectBase
{
  public:
    // An instance of the object at (x, y); `link` enters it in its object's lists. Object
    // index -1 is stored as 0, with no object.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool link);
    ~CInstance() override;
    // The collector's free: properties, then the instance itself.
    void Free(bool keepSmallMap) override;
    // Unlinks the instance from everything that points at it, then clears weak references.
    void ReleaseWeakRefs() override;
    // The base marking; a marked instance keeps the sequence instance that drives it.
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;

    bool IsLive() const { return (m_instanceFlags & INSTF_NOT_LIVE) == 0; }

    // Out of the pending lists, the collision tree and its object's lists.
    void Unlink();

    // Activation: Activate and Deactivate queue the list move for the activation pass;
    // SetDeactivated only flips the flag.
    void Activate();
    void Deactivate();
    void SetDeactivated(bool deactivated);

    // Gives the instance an object and takes the object's defaults (mask, depth, sprite,
    // solid, visible, persistent, managed).
    void SetObjectIndex(int32_t objectIndex, bool link);
    // instance_change: the object now, the object lists when the change list is applied.
    void ChangeObject(int32_t objectIndex);
    // Applies a queued object change to the object lists and files the instance again by
    // depth in the current room's active list.
    void ResortByDepth();
    // Everything but the path start point; the caller gives the copy its own id.
    void CopyFrom(const CInstance* source, bool link);
    // Saved games (instance_saved.cpp): the instance's record; and the instance made from a
    // record a load has read and checked, taking its variables (the record's run of them
    // starts at `variables`). `link` enters it in its object's lists, unless the record is of
    // a deactivated instance.
    void Serialise(IBuffer* buffer);
    void Deserialise(const SSavedInstance& saved, SSavedVariable* variables, bool link);

    // Setters whose rules keep the box and the collision entry consistent.
    void SetSpriteIndex(int32_t sprite);
    void SetMaskIndex(int32_t mask);
    void SetImageAngle(float angle);
    void SetImageXScale(float scale);
    void SetImageYScale(float scale);
    // Solid, with the box marked stale; not solid takes the instance out of the collision
    // tree unless the tree keeps every instance or its object's instances.
    void SetSolid(bool solid);
    // A skeleton instance first rescales image_index when its animation's length changed.
    float GetImageIndex()
    {
        if (m_pSkeletonAnim != nullptr) RescaleSkeletonImageIndex();
        return m_imageIndex;
    }
    // Frames of the sprite (of its track-0 animation for a skeleton sprite); 0 without one.
    float GetImageNumber();
    // The skeleton state, made on first use for a skeleton sprite; null for other sprites.
    CSkeletonInstance* GetSkeletonAnimation();
    // Flag INSTF_DEFAULT_DRAW from scales, angle, blend and alpha.
    void UpdateDefaultDrawFlag();

    // Alarm `index` (0 to 11); -1 for any other index.
    int32_t GetAlarm(int32_t index) const;
    // Sets alarm `index` (0 to 11); other indices are ignored.
    void SetAlarm(int32_t index, int32_t value);
    // Whether a shape touches the instance's collision shape: the box first, then the turned
    // rectangle of a sprite that asks for it, then (with `precise`) the mask's pixels.
    // Deleted instances and those waiting to be destroyed are never hit. A stale box is
    // recomputed first. The ellipse is the one inscribed in the rectangle.
    bool CollisionPoint(float x, float y, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    // Whether this instance, which has skeleton state and no mask, touches the other: the
    // posed polygons against the other's skeleton or mask (instance_collision.cpp).
    bool CollisionSkeleton(CInstance* other, bool precise);
    // The frame rectangle turned with the instance, shifted by half a pixel.
    void GetOrientedBox(SOrientedBox* box) const;
    // The sprite that gives the instance its collision shape: the mask when it is 0 or more,
    // else the sprite; null when that names no sprite.
    CSprite* GetMaskSprite() const;

    // Whether the instance would meet no instance of the target (-3 all), no solid
    // instance, or some instance of the target, placed at (x, y); it stays where it is.
    // The first two raise "current self is not an instance" for a self of another kind.
    bool PlaceEmpty(float x, float y, int32_t target);
    bool PlaceFree(float x, float y);
    bool PlaceMeeting(int32_t target, float x, float y);

    // Motion (instance_motion.cpp). Speed, direction, hspeed and vspeed stay consistent:
    // each setter derives the others, snapping results within 1e-4 of a whole number.
    // Directions are degrees counter-clockwise, speeds pixels per step.
    void SetPosition(float x, float y);
    void SetHSpeed(float hspeed);
    void SetVSpeed(float vspeed);
    void SetSpeed(float speed);
    void SetDirection(float direction);
    void UpdateSpeedDirection();
    void UpdateHVSpeed();
    // motion_add: adds the motion vector to hspeed and vspeed.
    void AddMotion(float direction, float speed);
    // One step of friction (towards speed 0) and gravity.
    void ApplyFrictionGravity();
    // One step along the path; true when an end of the path was reached.
    bool FollowPath();
    // path_start and path_end: a negative index, a missing or empty path or a negative
    // scale leaves the instance without a path (index -1).
    void StartPath(int32_t index, float speed, float scale, float orientation, bool relative, int32_t endAction);

    // Path and timeline setters; each makes the record when it is missing. The positions
    // are clamped to 0..1.
    void SetPathIndex(int32_t index);
    void SetPathPosition(float position);
    void SetPathPositionPrevious(float position);
    void SetPathSpeed(float speed);
    void SetPathScale(float scale);
    void SetPathOrientation(float degrees);
    void SetPathEndAction(int32_t action);
    void SetPathXStart(float x);
    void SetPathYStart(float y);
    void SetTimelineIndex(int32_t index);
    void SetTimelinePosition(float position);
    void SetTimelinePositionPrevious(float position);
    void SetTimelineSpeed(float speed);

    // Services of the collision code (collision_tree.cpp).
    // Queues the box and tree entry for a refresh (an instance that can collide), and the
    // instance for the next collision pass (one whose object has collision events).
    void MarkCollisionDirty();
    void QueueCollisionCheck();
    // Out of the tree and both collision lists.
    void RemoveFromCollision();
    // Enters the current box in the tree in place of the entry the instance had, when the
    // instance is one the tree keeps.
    void UpdateCollisionTree();
    void CreatePhysicsBody(CRoom* room);
    // Destroys any body and makes it again in the room's world when the object uses physics.
    void RecreatePhysicsBody(CRoom* room);
    void DeletePhysicsObject();
    // The step's animation: the image index moves on by the image speed and wraps, with
    // the animation end event (game_step.cpp).
    void AdvanceAnimation();
    // The destroy command's core (instance_commands.cpp).
    void PerformDestroy();

    int64_t m_passStamp; // the event-pass counter when the instance was made
    // Read by the collector's marking of every instance, beside the base fields it reads.
    CSequenceInstance* m_pSequenceInstance = nullptr; // "sequence_instance": the one driving it; a collector reference
    // What the collision pass reads and writes of every moved instance, side by side: in a
    // big room each cache line of an instance is a miss of its own. It starts with what every
    // pass over the room reads of an instance without a path, skeleton, friction or gravity
    // (the walk, the event dispatch, the previous position, the animation, the motion and the
    // default draw), so that those passes find it in as few lines as they can.
    CObjectResource* m_pObject = nullptr;
    CInstance* m_pRoomNext = nullptr; // the room's active or deactivated list
    uint32_t m_instanceFlags = INSTF_DRAWN_BY_SEQUENCE;
    int32_t m_objectIndex = 0;
    // &m_path once the first path or timeline setter ran; until then the variables read
    // the values of an instance without a path or timeline, and m_path keeps its defaults.
    SPathTimelineState* m_pPath = nullptr;
    float m_x;
    float m_y;
    float m_xPrevious;
    float m_yPrevious;
    float m_hspeed = 0.0f;
    float m_vspeed = 0.0f;
    float m_friction = 0.0f;
    float m_gravity = 0.0f;
    int32_t m_spriteIndex = 0; // -1 none
    float m_imageIndex = 0.0f;
    float m_imageSpeed = 1.0f;
    float m_imageAlpha = 1.0f;
    CSkeletonInstance* m_pSkeletonAnim = nullptr; // owned; made for a skeleton sprite, dropped on a sprite change
    float m_imageXScale = 1.0f;
    float m_imageYScale = 1.0f;
    float m_imageAngle = 0.0f;        // degrees
    uint32_t m_imageBlend = 0xFFFFFF; // 0xBBGGRR
    CInstance* m_pRoomPrev = nullptr;
    SRoomInstanceList* m_pRoomList = nullptr; // which list holds the instance
    int32_t m_maskIndex = 0;                  // below 0 the sprite is the mask
    uint32_t m_treeId = 0;
    SBoundingBox m_bbox;           // room coordinates; stale while INSTF_BBOX_STALE is set
    int32_t m_collisionStamp = -1; // the last collision pass that moved it
    uint32_t m_collisionOrder = 0; // its place among that pass's searching instances
    RTreeNode* m_pTreeLeaf = nullptr; // the leaf holding its entry in the tree of m_treeId
    CDirection m_direction; // degrees in [0, 360)
    float m_speed = 0.0f;
    float m_gravityDirection = 270.0f;
    int32_t m_id;
    SCollisionLink m_collisionCheckNode; // the collision-check list, or a pass's kept list
    SCollisionLink m_collisionDirtyNode; // the collision-dirty list
    // In the instance rather than an allocation of its own: the path step then finds it in
    // the lines right after the motion fields instead of missing the cache once more per
    // instance; after the collision pass's fields, which it keeps together.
    SPathTimelineState m_path;
    float m_xStart;
    float m_yStart;
    CPhysicsObject* m_pPhysicsObject = nullptr; // owned
    float m_sequencePos = 0.0f; // playhead of a sprite whose frames come from a sequence
    float m_lastSequencePos = 0.0f;
    float m_sequenceDir = 1.0f;
    int32_t m_alarms[kAlarmCount]; // steps until the alarm fires; -1 off
    int64_t m_destroyFrame = -1;   // frame stamped on a deferred destruction
    CCode* m_pCreationCode = nullptr; // from the room's instance definition; not owned
    CCode* m_pPreCreateCode = nullptr;
    CObjectResource* m_pOldObject = nullptr; // the object before a queued change
    int32_t m_nLayerID = -1;                 // valid while INSTF_ON_LAYER is set
    // Mouse-hover bits: 0-1 the state at the last pass (1 over, 2 not over), 2-3 the change.
    uint16_t m_nMouseOver = 2;
    // Links of the with-iteration list; all null while the instance is in no such list.
    CInstance* m_withNext = nullptr;
    CInstance* m_withPrev = nullptr;
    void* m_withList = nullptr;
    float m_depth = 0.0f;
    float m_currentDepth = 0.0f;     // the depth it is filed under in the active list
    float m_lastImageNumber = -1.0f; // frame count seen by the last image_index read

  private:
    void LeaveObjectLists();
    SPathTimelineState& PathState();
    void TakeSolidFrom(const CObjectResource* object);
    void SetFlag(uint32_t flag, bool on);
    void CopyPropertiesFrom(const CInstance* source);
    void RescaleSkeletonImageIndex();
    void DropSkeletonAnimation();
};

// Asks for every cache line of the collision pass's fields (m_pObject to m_collisionDirtyNode).
inline void Instance_PrefetchCollisionFields(const CInstance* instance)
{
    const auto* from = reinterpret_cast<const char*>(&instance->m_pObject);
    const auto* last = reinterpret_cast<const char*>(&instance->m_collisionDirtyNode + 1) - 1;
    for (; from < last; from += 64)
        __builtin_prefetch(from);
    __builtin_prefetch(last);
}

// The shared prototype object of every instance (class "[[Instance]]"), made on first use.
KVObjectBase* Instance_GetPrototype();

// The instance with that id in the instance-id map (instance_list.cpp); null for a negative
// id or one that is not there.
CInstance* Instance_Find(int32_t id);
// A new object stamp whenever an instance joins or leaves the id map (0 before the first):
// an instance found by id stays the one its id names while this is unchanged.
extern uint64_t g_InstanceMapStamp;

// Copies a struct's variables onto a new instance through the variable setters; a method
// of the struct bound to the struct is bound to the instance.
void Instance_ApplyVariables(CInstance* instance, KVObjectBase* values);

// Whether the object is an instance. A with-target can yield the global object (target -5)
// where an instance would stand; only instances have instance flags to test.
inline bool Instance_IsInstance(const KVObjectBase* object)
{
    return object != nullptr && object->m_objectKind == OBJECT_KIND_INSTANCE;
}
