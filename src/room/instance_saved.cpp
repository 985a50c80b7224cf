// instance_saved.cpp: see instance_saved.h. The record has no version or size field: writer
// and reader follow the same field order, and the reader checks what it can (the object, the
// variable ids, counts against the bytes left) before anything is made.
#include "room/instance_saved.h"

#include <algorithm>
#include <iterator>

#include "room/bounding_box.h"
#include "room/room.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "vm/variable_ids.h"

namespace {

// Flag bits that say what the instance is a member of. They come from the load as it enters
// each instance, never from the record: the new instance is in none of those yet.
constexpr uint32_t kMembershipFlags = INSTF_ON_LAYER | INSTF_IN_COLLISION_TREE | INSTF_IN_SEQUENCE |
                                      INSTF_OBJECT_CHANGED | INSTF_IN_DEACTIVATED_LIST;
// What the object decides, whatever the record says.
constexpr uint32_t kObjectFlags = INSTF_MANAGED;

// A variable id takes four bytes and its value at least its kind word.
constexpr int32_t kSavedVariableMinBytes = 8;

// An id is its base plus a slot number, so it must lie between the base and the base plus the slot
// count. With 5 name slots the base plus 4 passes and the base plus 5 does not. The subtraction is
// done in 64 bits, where no 32-bit id can overflow it.
bool IsVariableId(int32_t id)
{
    return id >= kVariableIdBase && int64_t(id) - kVariableIdBase < Variable_NameSlotCount();
}

// Writes thirteen fields in the order ReadPath takes them back. Nothing in the record marks a
// field, so a change here needs the same change there.
void WritePath(CSaveWriter& out, const SPathTimelineState& p)
{
    out.S32(p.m_pathIndex);
    out.F32(p.m_pathPosition);
    out.F32(p.m_pathPositionPrevious);
    out.F32(p.m_pathSpeed);
    out.F32(p.m_pathScale);
    out.F32(p.m_pathOrientation);
    out.S32(p.m_pathEndAction);
    out.F32(p.m_pathXStart);
    out.F32(p.m_pathYStart);
    out.S32(p.m_timelineIndex);
    // The previous timeline position goes before the current one, the reverse of the path pair
    // above. ReadPath has the same turn.
    out.F32(p.m_timelinePositionPrevious);
    out.F32(p.m_timelinePosition);
    out.F32(p.m_timelineSpeed);
}

void ReadPath(CSaveReader& in, SPathTimelineState& p)
{
    p.m_pathIndex = in.S32();
    p.m_pathPosition = in.F32();
    p.m_pathPositionPrevious = in.F32();
    p.m_pathSpeed = in.F32();
    p.m_pathScale = in.F32();
    p.m_pathOrientation = in.F32();
    p.m_pathEndAction = in.S32();
    p.m_pathXStart = in.F32();
    p.m_pathYStart = in.F32();
    p.m_timelineIndex = in.S32();
    p.m_timelinePositionPrevious = in.F32();
    p.m_timelinePosition = in.F32();
    p.m_timelineSpeed = in.F32();
}

} // namespace

// Field order here is the record's format, and Instance_ReadSaved must mirror it exactly.
void CInstance::Serialise(IBuffer* buffer)
{
    // Done before the flags and the box are written, so that the record carries the box as brought
    // up to date here.
    if ((m_instanceFlags & INSTF_BBOX_STALE) != 0) {
        // Only the running room's instances may enter the collision tree.
        const CRoom* room = g_Run.currentRoom;
        Compute_BoundingBox(this, room != nullptr && m_pRoomList == &room->m_active);
    }
    CSaveWriter out(buffer);
    out.S32(m_id);
    out.U32(m_instanceFlags);
    out.S32(m_objectIndex);
    out.S32(m_spriteIndex);
    for (float v : {m_imageIndex, m_imageSpeed, m_imageXScale, m_imageYScale, m_imageAngle, m_imageAlpha})
        out.F32(v);
    out.U32(m_imageBlend);
    out.S32(m_maskIndex);
    out.F32(m_depth);
    // The direction is converted because a braced list needs one type for all its values. The
    // reader takes it as a plain float.
    for (float v : {m_x, m_y, m_xStart, m_yStart, m_xPrevious, m_yPrevious, float(m_direction), m_speed, m_friction,
                    m_gravityDirection, m_gravity, m_hspeed, m_vspeed})
        out.F32(v);
    for (float v : {m_bbox.left, m_bbox.right, m_bbox.top, m_bbox.bottom})
        out.F32(v);
    out.Flag((m_instanceFlags & INSTF_PERSISTENT) != 0);
    for (int32_t alarm : m_alarms)
        out.S32(alarm);
    // The path and timeline block is present only after a true flag, and the reader uses the same
    // flag to decide whether to expect it.
    out.Flag(m_pPath != nullptr);
    if (m_pPath != nullptr) WritePath(out, *m_pPath);
    out.S32(m_nLayerID);
    // The count must match the used slots written below, because the reader takes exactly that
    // many pairs. Without a map it is 0 and the record ends here.
    out.S32(m_properties != nullptr ? m_properties->Count() : 0);
    if (m_properties == nullptr) return;
    CPropertyMap& map = *m_properties;
    for (int32_t i = 0; i < map.Capacity(); ++i) {
        if (!map.IsUsed(i)) continue;
        out.S32(map.Slot(i).key);
        out.Value(*map.Slot(i).value);
    }
}

// Fills `out` without touching any instance, so a bad record is refused before Deserialise has
// changed anything.
bool Instance_ReadSaved(CSaveReader& in, SSavedInstance* out, std::vector<SSavedVariable>* variables)
{
    SSavedInstance& s = *out;
    s.id = in.S32();
    s.flags = in.U32();
    s.objectIndex = in.S32();
    if (!in.Check(Object_Exists(s.objectIndex), "object index", s.objectIndex, "names no object")) return false;
    s.spriteIndex = in.S32();
    for (float* v : {&s.imageIndex, &s.imageSpeed, &s.xscale, &s.yscale, &s.angle, &s.alpha})
        *v = in.F32();
    s.blend = in.U32();
    s.maskIndex = in.S32();
    s.depth = in.F32();
    for (float* v : {&s.x, &s.y, &s.xstart, &s.ystart, &s.xprevious, &s.yprevious, &s.direction, &s.speed,
                     &s.friction, &s.gravityDirection, &s.gravity, &s.hspeed, &s.vspeed})
        *v = in.F32();
    for (float* v : {&s.bbox.left, &s.bbox.right, &s.bbox.top, &s.bbox.bottom})
        *v = in.F32();
    s.persistent = in.Flag();
    for (int32_t& alarm : s.alarms)
        alarm = in.S32();
    s.hasPath = in.Flag();
    // Without the flag s.path is not filled in, and Deserialise looks at it only when hasPath is
    // set.
    if (s.hasPath) ReadPath(in, s.path);
    s.layerId = in.S32();
    s.variableCount = uint32_t(in.Count(kSavedVariableMinBytes, "variable count"));
    // The run is kept as an index, not a pointer, since the resize may move the vector. With 3
    // entries present and a count of 2, firstVariable is 3, the size becomes 5 and entries 3 and 4
    // are filled.
    s.firstVariable = uint32_t(variables->size());
    variables->resize(variables->size() + s.variableCount);
    for (uint32_t i = 0; i < s.variableCount; ++i) {
        SSavedVariable& v = (*variables)[s.firstVariable + i];
        v.id = in.S32();
        if (!in.Check(IsVariableId(v.id), "variable id", v.id, "names no variable")) return false;
        if (!in.Value(&v.value.value)) return false;
    }
    // The plain fields above are not checked one by one, so a record that ran short shows up here.
    return in.Ok();
}

// `variables` must already point at this instance's first entry, as it is indexed from 0 and
// firstVariable is not applied here.
void CInstance::Deserialise(const SSavedInstance& s, SSavedVariable* variables, bool link)
{
    m_id = s.id;
    // Comes before the field copies, which then overwrite the object's defaults. A deactivated
    // instance is not linked, even when the caller asks for it.
    SetObjectIndex(s.objectIndex, link && (s.flags & INSTF_DEACTIVATED) == 0);
    m_lastImageNumber = -1.0f;
    // The object's defaults went in first; the record's visible and solid flags win.
    const uint32_t kept = kMembershipFlags | kObjectFlags;
    // Kept bits come from the instance and the rest from the record. A layer bit set only in the
    // record is dropped, while one set only in the instance survives.
    m_instanceFlags = (s.flags & ~kept) | (m_instanceFlags & kept);
    m_spriteIndex = s.spriteIndex;
    m_imageIndex = s.imageIndex;
    m_imageSpeed = s.imageSpeed;
    m_imageXScale = s.xscale;
    m_imageYScale = s.yscale;
    m_imageAngle = s.angle;
    m_imageAlpha = s.alpha;
    m_imageBlend = s.blend;
    m_maskIndex = s.maskIndex;
    m_depth = s.depth;
    m_x = s.x;
    m_y = s.y;
    m_xStart = s.xstart;
    m_yStart = s.ystart;
    m_xPrevious = s.xprevious;
    m_yPrevious = s.yprevious;
    // The record holds direction and speed as well as hspeed and vspeed, so each is copied and
    // none is worked out from the others.
    m_direction = s.direction;
    m_speed = s.speed;
    m_friction = s.friction;
    m_gravityDirection = s.gravityDirection;
    m_gravity = s.gravity;
    m_hspeed = s.hspeed;
    m_vspeed = s.vspeed;
    m_bbox = s.bbox;
    // The separate flag has the last word over the same bit in the saved flags.
    if (s.persistent)
        m_instanceFlags |= INSTF_PERSISTENT;
    else
        m_instanceFlags &= ~INSTF_PERSISTENT;
    std::copy(std::begin(s.alarms), std::end(s.alarms), std::begin(m_alarms));
    if (s.hasPath) {
        const SPathTimelineState& p = s.path;
        SetPathIndex(p.m_pathIndex);
        SetPathPosition(p.m_pathPosition);
        SetPathPositionPrevious(p.m_pathPositionPrevious);
        SetPathSpeed(p.m_pathSpeed);
        SetPathScale(p.m_pathScale);
        SetPathOrientation(p.m_pathOrientation);
        SetPathEndAction(p.m_pathEndAction);
        SetPathXStart(p.m_pathXStart);
        SetPathYStart(p.m_pathYStart);
        SetTimelineIndex(p.m_timelineIndex);
        SetTimelinePositionPrevious(p.m_timelinePositionPrevious);
        SetTimelinePosition(p.m_timelinePosition);
        SetTimelineSpeed(p.m_timelineSpeed);
    }
    m_nLayerID = s.layerId;
    // The values are moved out of the entries, so a record's variables can be used for one
    // instance only.
    for (uint32_t i = 0; i < s.variableCount; ++i)
        variables[i].value.MoveInto(GetOrAddMapSlot(variables[i].id), this);
}
