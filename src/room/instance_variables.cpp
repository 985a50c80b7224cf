// instance_variables.cpp: see instance_variables.h. Floats are stored as the single of the
// written number; writes that other state depends on go through the instance's setters.
#include "room/instance_variables.h"

#include "draw/sprite.h"
#include "room/bounding_box.h"
#include "room/instance.h"
#include "runtime/game_step.h"
#include "sequence/sequence_instance.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/variable_builtin.h"

namespace {

// Works the box out only when it has been marked stale, so a run of reads costs one computation.
// The reference is to the instance's own box and shows later changes to it.
const SBoundingBox& CurrentBox(CInstance* self)
{
    if ((self->m_instanceFlags & INSTF_BBOX_STALE) != 0) Compute_BoundingBox(self, true);
    return self->m_bbox;
}

// A sprite measure times a scale, in 32-bit floats; 0 without a sprite.
float SpriteMeasure(const CInstance* self, int32_t CSprite::*measure, float scale)
{
    // The member pointer picks which sprite field is measured. The scale keeps its sign, so a
    // width of 32 at scale -2 gives -64.
    const CSprite* sprite = Sprite_Get(self->m_spriteIndex);
    return sprite != nullptr ? float(sprite->*measure) * scale : 0.0f;
}

} // namespace

// Shared by the readers below, which differ only in the bit they pass. The return value is that of
// Variable_ReturnReal.
bool InstanceVariable_ReturnFlag(RValue* result, const CInstance* self, uint32_t flag)
{
    return Variable_ReturnReal(result, (self->m_instanceFlags & flag) != 0 ? 1 : 0);
}

// Changes the bit and nothing else. A flag with further state behind it needs a setter on the
// instance instead, as SV_Solid has.
void InstanceVariable_SetFlag(CInstance* self, uint32_t flag, bool on)
{
    if (on)
        self->m_instanceFlags |= flag;
    else
        self->m_instanceFlags &= ~flag;
}

// ---------------------------------------------------------------------------------------------
// Position and motion

bool GV_X(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_x);
}

// Position is set as a pair, so the present y is passed along unchanged. The value is narrowed to
// a single first: writing 0.1 and reading it back gives about 0.100000001.
bool SV_X(CInstance* self, int32_t, const RValue* value)
{
    self->SetPosition(Variable_ToSingle(value), self->m_y);
    return true;
}

bool GV_Y(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_y);
}

bool SV_Y(CInstance* self, int32_t, const RValue* value)
{
    self->SetPosition(self->m_x, Variable_ToSingle(value));
    return true;
}

bool GV_XPrevious(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_xPrevious);
}

// A plain store, unlike SV_X: the previous position can be changed without going through
// SetPosition.
bool SV_XPrevious(CInstance* self, int32_t, const RValue* value)
{
    self->m_xPrevious = Variable_ToSingle(value);
    return true;
}

bool GV_YPrevious(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_yPrevious);
}

bool SV_YPrevious(CInstance* self, int32_t, const RValue* value)
{
    self->m_yPrevious = Variable_ToSingle(value);
    return true;
}

bool GV_XStart(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_xStart);
}

// Changes the stored start only; the instance stays where it is.
bool SV_XStart(CInstance* self, int32_t, const RValue* value)
{
    self->m_xStart = Variable_ToSingle(value);
    return true;
}

bool GV_YStart(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_yStart);
}

bool SV_YStart(CInstance* self, int32_t, const RValue* value)
{
    self->m_yStart = Variable_ToSingle(value);
    return true;
}

bool GV_HSpeed(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_hspeed);
}

// The horizontal and vertical speeds, the direction and the speed are four stored fields for one
// motion. All four writers therefore go through setters, and storing into m_hspeed directly would
// bypass that.
bool SV_HSpeed(CInstance* self, int32_t, const RValue* value)
{
    self->SetHSpeed(Variable_ToSingle(value));
    return true;
}

bool GV_VSpeed(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_vspeed);
}

bool SV_VSpeed(CInstance* self, int32_t, const RValue* value)
{
    self->SetVSpeed(Variable_ToSingle(value));
    return true;
}

bool GV_Direction(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_direction);
}

// Takes the same route as SV_HSpeed, since a new direction concerns the stored horizontal and
// vertical speeds too.
bool SV_Direction(CInstance* self, int32_t, const RValue* value)
{
    self->SetDirection(Variable_ToSingle(value));
    return true;
}

bool GV_Speed(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_speed);
}

bool SV_Speed(CInstance* self, int32_t, const RValue* value)
{
    self->SetSpeed(Variable_ToSingle(value));
    return true;
}

bool GV_Friction(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_friction);
}

// Friction and the two gravity values are plain stores, with no other field brought up to date at
// the time of the write.
bool SV_Friction(CInstance* self, int32_t, const RValue* value)
{
    self->m_friction = Variable_ToSingle(value);
    return true;
}

bool GV_Gravity(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_gravity);
}

bool SV_Gravity(CInstance* self, int32_t, const RValue* value)
{
    self->m_gravity = Variable_ToSingle(value);
    return true;
}

bool GV_GravityDirection(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_gravityDirection);
}

// The angle is kept as written and not brought into one turn here, so writing 450 reads back as
// 450.
bool SV_GravityDirection(CInstance* self, int32_t, const RValue* value)
{
    self->m_gravityDirection = Variable_ToSingle(value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Identity and state

bool GV_InCollisionTree(CInstance* self, int32_t, RValue* result)
{
    return InstanceVariable_ReturnFlag(result, self, INSTF_IN_COLLISION_TREE);
}

bool GV_ObjectIndex(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_objectIndex);
}

// The check comes first, so m_id is read only from a real instance.
bool GV_Id(CInstance* self, int32_t, RValue* result)
{
    if (!Instance_IsInstance(self)) return Variable_ReturnReal(result, -1);
    *result = RValue_MakeRef(self->m_id, kInstanceRefTag);
    return true;
}

// Alarm is the one row here that uses the array index; the others leave that parameter unnamed.
// Variable_ElementIndex receives the alarm count along with the index, and the writer does the
// same, so both address an element alike.
bool GV_Alarm(CInstance* self, int32_t arrayIndex, RValue* result)
{
    return Variable_ReturnReal(result, self->GetAlarm(Variable_ElementIndex(arrayIndex, kAlarmCount)));
}

bool SV_Alarm(CInstance* self, int32_t arrayIndex, const RValue* value)
{
    self->SetAlarm(Variable_ElementIndex(arrayIndex, kAlarmCount), Variable_ToTruncated(value));
    return true;
}

bool GV_Solid(CInstance* self, int32_t, RValue* result)
{
    return InstanceVariable_ReturnFlag(result, self, INSTF_SOLID);
}

// Goes through the instance's setter, while the visible and persistent flags are changed as bare
// bits.
bool SV_Solid(CInstance* self, int32_t, const RValue* value)
{
    self->SetSolid(Variable_ToNonZeroFlag(value));
    return true;
}

bool GV_Visible(CInstance* self, int32_t, RValue* result)
{
    return InstanceVariable_ReturnFlag(result, self, INSTF_VISIBLE);
}

bool SV_Visible(CInstance* self, int32_t, const RValue* value)
{
    InstanceVariable_SetFlag(self, INSTF_VISIBLE, Variable_ToNonZeroFlag(value));
    return true;
}

bool GV_Managed(CInstance* self, int32_t, RValue* result)
{
    return InstanceVariable_ReturnFlag(result, self, INSTF_MANAGED);
}

bool GV_Persistent(CInstance* self, int32_t, RValue* result)
{
    return InstanceVariable_ReturnFlag(result, self, INSTF_PERSISTENT);
}

// Sets only the bit. This is the same bit that CInstance::Serialise writes out a second time as a
// flag of its own.
bool SV_Persistent(CInstance* self, int32_t, const RValue* value)
{
    InstanceVariable_SetFlag(self, INSTF_PERSISTENT, Variable_ToNonZeroFlag(value));
    return true;
}

bool GV_Depth(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_depth);
}

// The room files the instance again by its new depth when it applies the pending changes.
bool SV_Depth(CInstance* self, int32_t, const RValue* value)
{
    // The comparison is made after narrowing, so rewriting 0.1 over a stored 0.1 counts as no
    // change and queues nothing.
    const float depth = Variable_ToSingle(value);
    if (depth == self->m_depth) return true;
    self->m_depth = depth;
    // m_depth already holds the new value while the instance waits on this list. Adding it
    // uniquely means several depth changes before the room applies them still leave one entry.
    PtrList_AddUnique(&g_DepthChangeList, self);
    return true;
}

// Each of the four edge readers goes through CurrentBox, so whichever is read first after the box
// goes stale does the computation.
bool GV_BBoxLeft(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, CurrentBox(self).left);
}

bool GV_BBoxRight(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, CurrentBox(self).right);
}

bool GV_BBoxTop(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, CurrentBox(self).top);
}

bool GV_BBoxBottom(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, CurrentBox(self).bottom);
}

bool GV_InSequence(CInstance* self, int32_t, RValue* result)
{
    return InstanceVariable_ReturnFlag(result, self, INSTF_IN_SEQUENCE);
}

// The link is looked at only when self is an instance; any other self gives undefined, just like
// an instance with no sequence.
bool GV_SequenceInstance(CInstance* self, int32_t, RValue* result)
{
    KVObjectBase* owner = Instance_IsInstance(self) ? self->m_pSequenceInstance : nullptr;
    *result = owner != nullptr ? RValue_MakeObject(owner) : RValue_MakeUndefined();
    return true;
}

bool GV_DrawnBySequence(CInstance* self, int32_t, RValue* result)
{
    return InstanceVariable_ReturnFlag(result, self, INSTF_DRAWN_BY_SEQUENCE);
}

bool SV_DrawnBySequence(CInstance* self, int32_t, const RValue* value)
{
    // KVGetBool is handed a local copy because the value passed in is const.
    RValue copy = *value;
    InstanceVariable_SetFlag(self, INSTF_DRAWN_BY_SEQUENCE, KVGetBool(&copy, 0));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sprite and image

bool GV_SpriteIndex(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_spriteIndex);
}

// The sprite goes through a setter because the image count, the measures and the box all hang on
// which sprite is set.
bool SV_SpriteIndex(CInstance* self, int32_t, const RValue* value)
{
    self->SetSpriteIndex(RValue_ToInt32(value));
    return true;
}

// Reads through GetImageIndex, while SV_ImageIndex stores the raw number. What is read need not be
// the stored m_imageIndex, so code that needs the raw value must take the member.
bool GV_ImageIndex(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->GetImageIndex());
}

bool SV_ImageIndex(CInstance* self, int32_t, const RValue* value)
{
    self->m_imageIndex = Variable_ToSingle(value);
    return true;
}

// Folds two fields into one value: -1 while the image speed is not zero, otherwise the current
// image. With speed 0 and image 3 it gives 3; with speed 0.5 it gives -1.
bool GV_ImageSingle(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_imageSpeed != 0.0f ? -1.0f : self->GetImageIndex());
}

// A negative number starts the animation and leaves the image index alone; any other number picks
// that image and stops it. The old speed is not remembered: from speed 0.5, writing 3 and then -1
// ends with image 3 at speed 1.
bool SV_ImageSingle(CInstance* self, int32_t, const RValue* value)
{
    const double number = Variable_ToNumber(value);
    if (number < 0) {
        self->m_imageSpeed = 1.0f;
        return true;
    }
    self->m_imageIndex = float(number);
    self->m_imageSpeed = 0.0f;
    return true;
}

bool GV_ImageNumber(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->GetImageNumber());
}

// The width follows the scale but not the angle: 32 at scale 1.5 gives 48, whatever the rotation.
bool GV_SpriteWidth(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, SpriteMeasure(self, &CSprite::m_width, self->m_imageXScale));
}

bool GV_SpriteHeight(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, SpriteMeasure(self, &CSprite::m_height, self->m_imageYScale));
}

// The origin is scaled like the size, so an origin of 16 on a sprite mirrored with scale -1 reads
// as -16.
bool GV_SpriteXOffset(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, SpriteMeasure(self, &CSprite::m_xOrigin, self->m_imageXScale));
}

bool GV_SpriteYOffset(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, SpriteMeasure(self, &CSprite::m_yOrigin, self->m_imageYScale));
}

bool GV_ImageXScale(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_imageXScale);
}

// Scales and angle go through setters because the bounding box depends on them.
bool SV_ImageXScale(CInstance* self, int32_t, const RValue* value)
{
    self->SetImageXScale(Variable_ToSingle(value));
    return true;
}

bool GV_ImageYScale(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_imageYScale);
}

bool SV_ImageYScale(CInstance* self, int32_t, const RValue* value)
{
    self->SetImageYScale(Variable_ToSingle(value));
    return true;
}

bool GV_ImageAngle(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_imageAngle);
}

bool SV_ImageAngle(CInstance* self, int32_t, const RValue* value)
{
    self->SetImageAngle(Variable_ToSingle(value));
    return true;
}

bool GV_ImageAlpha(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_imageAlpha);
}

// The flag is refreshed after the store, since it has to be worked out from the new alpha.
// SV_ImageBlend keeps the same order.
bool SV_ImageAlpha(CInstance* self, int32_t, const RValue* value)
{
    self->m_imageAlpha = Variable_ToSingle(value);
    self->UpdateDefaultDrawFlag();
    return true;
}

bool GV_ImageBlend(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_imageBlend);
}

bool SV_ImageBlend(CInstance* self, int32_t, const RValue* value)
{
    // As in SV_DrawnBySequence, the conversion gets a copy because the value is const.
    RValue copy = *value;
    self->m_imageBlend = KVGetUint32(&copy, 0);
    self->UpdateDefaultDrawFlag();
    return true;
}

bool GV_ImageSpeed(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_imageSpeed);
}

// Also decides what GV_ImageSingle returns, which is the image only while this is exactly 0.
bool SV_ImageSpeed(CInstance* self, int32_t, const RValue* value)
{
    self->m_imageSpeed = Variable_ToSingle(value);
    return true;
}

bool GV_MaskIndex(CInstance* self, int32_t, RValue* result)
{
    return Variable_ReturnReal(result, self->m_maskIndex);
}

// The number is rounded to a whole index, where SV_Alarm truncates, and the setter is used because
// the mask affects the bounding box.
bool SV_MaskIndex(CInstance* self, int32_t, const RValue* value)
{
    self->SetMaskIndex(Variable_ToSingleRounded(value));
    return true;
}
