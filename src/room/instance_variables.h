// instance_variables.h: the instance block of the built-in variable table that reads and
// writes the running instance's own record: position, motion, identity, alarms, state
// flags, depth, bounding box, sprite and image, and its link to a sequence. The built-in
// variable table registers these rows in its own order; self is always an instance.
// Seam: the layer row goes through InstanceVariable_Get and InstanceVariable_Set, which
// the layers install their handlers behind; until then it reads undefined and refuses
// writes.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// The row functions, named after their variables.
#define LUMENO_INSTANCE_ROW(Name)                                                                            \
    bool GV_##Name(CInstance* self, int32_t arrayIndex, RValue* result);                                     \
    bool SV_##Name(CInstance* self, int32_t arrayIndex, const RValue* value);
#define LUMENO_INSTANCE_READ_ONLY_ROW(Name)                                                                  \
    bool GV_##Name(CInstance* self, int32_t arrayIndex, RValue* result);

LUMENO_INSTANCE_ROW(X)
LUMENO_INSTANCE_ROW(Y)
LUMENO_INSTANCE_ROW(XPrevious)
LUMENO_INSTANCE_ROW(YPrevious)
LUMENO_INSTANCE_ROW(XStart)
LUMENO_INSTANCE_ROW(YStart)
LUMENO_INSTANCE_ROW(HSpeed)
LUMENO_INSTANCE_ROW(VSpeed)
LUMENO_INSTANCE_ROW(Direction)
LUMENO_INSTANCE_ROW(Speed)
LUMENO_INSTANCE_ROW(Friction)
LUMENO_INSTANCE_ROW(Gravity)
LUMENO_INSTANCE_ROW(GravityDirection)
LUMENO_INSTANCE_READ_ONLY_ROW(InCollisionTree)
LUMENO_INSTANCE_READ_ONLY_ROW(ObjectIndex)
// A reference with the instance tag; the real -1 for a self that is not an instance.
LUMENO_INSTANCE_READ_ONLY_ROW(Id)
LUMENO_INSTANCE_ROW(Alarm)
LUMENO_INSTANCE_ROW(Solid)
LUMENO_INSTANCE_ROW(Visible)
LUMENO_INSTANCE_READ_ONLY_ROW(Managed)
LUMENO_INSTANCE_ROW(Persistent)
LUMENO_INSTANCE_ROW(Depth)
LUMENO_INSTANCE_READ_ONLY_ROW(BBoxLeft)
LUMENO_INSTANCE_READ_ONLY_ROW(BBoxRight)
LUMENO_INSTANCE_READ_ONLY_ROW(BBoxTop)
LUMENO_INSTANCE_READ_ONLY_ROW(BBoxBottom)
LUMENO_INSTANCE_ROW(SpriteIndex)
LUMENO_INSTANCE_ROW(ImageIndex)
LUMENO_INSTANCE_ROW(ImageSingle)
LUMENO_INSTANCE_READ_ONLY_ROW(ImageNumber)
LUMENO_INSTANCE_READ_ONLY_ROW(SpriteWidth)
LUMENO_INSTANCE_READ_ONLY_ROW(SpriteHeight)
LUMENO_INSTANCE_READ_ONLY_ROW(SpriteXOffset)
LUMENO_INSTANCE_READ_ONLY_ROW(SpriteYOffset)
LUMENO_INSTANCE_ROW(ImageXScale)
LUMENO_INSTANCE_ROW(ImageYScale)
LUMENO_INSTANCE_ROW(ImageAngle)
LUMENO_INSTANCE_ROW(ImageAlpha)
LUMENO_INSTANCE_ROW(ImageBlend)
LUMENO_INSTANCE_ROW(ImageSpeed)
LUMENO_INSTANCE_ROW(MaskIndex)
LUMENO_INSTANCE_READ_ONLY_ROW(InSequence)
// No sequence keeps the instances it owns yet, so this reads undefined.
LUMENO_INSTANCE_READ_ONLY_ROW(SequenceInstance)
LUMENO_INSTANCE_ROW(DrawnBySequence)

#undef LUMENO_INSTANCE_ROW
#undef LUMENO_INSTANCE_READ_ONLY_ROW

// Shared by the rows over instance flag bits: 1 or 0 for the bit; set or clear it.
bool InstanceVariable_ReturnFlag(RValue* result, const CInstance* self, uint32_t flag);
void InstanceVariable_SetFlag(CInstance* self, uint32_t flag, bool on);

// The layer row's seam. self may be null for rows that ignore the instance.
using InstanceVariableGet = bool (*)(CInstance* self, int32_t id, int32_t arrayIndex, RValue* result);
using InstanceVariableSet = bool (*)(CInstance* self, int32_t id, int32_t arrayIndex, const RValue* value);

void InstanceVariable_SetHandlers(InstanceVariableGet get, InstanceVariableSet set);
bool InstanceVariable_Get(CInstance* self, int32_t id, int32_t arrayIndex, RValue* result);
// False: the write was refused.
bool InstanceVariable_Set(CInstance* self, int32_t id, int32_t arrayIndex, const RValue* value);
