// instance_variables.h: the instance block of the built-in variable table that reads and
// writes the running instance's own record: position, motion, identity, alarms, state
// flags, depth, bounding box, sprite and image, and its link to a sequence. The built-in
// variable table registers these rows in its own order; self is always an instance.
#pragma once

#include <cstdint>

#include "vm/variable_builtin.h"

struct RValue;
class CInstance;

LUMENO_BUILTIN_VARIABLE(X)
LUMENO_BUILTIN_VARIABLE(Y)
LUMENO_BUILTIN_VARIABLE(XPrevious)
LUMENO_BUILTIN_VARIABLE(YPrevious)
LUMENO_BUILTIN_VARIABLE(XStart)
LUMENO_BUILTIN_VARIABLE(YStart)
LUMENO_BUILTIN_VARIABLE(HSpeed)
LUMENO_BUILTIN_VARIABLE(VSpeed)
LUMENO_BUILTIN_VARIABLE(Direction)
LUMENO_BUILTIN_VARIABLE(Speed)
LUMENO_BUILTIN_VARIABLE(Friction)
LUMENO_BUILTIN_VARIABLE(Gravity)
LUMENO_BUILTIN_VARIABLE(GravityDirection)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(InCollisionTree)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(ObjectIndex)
// A reference with the instance tag; the real -1 for a self that is not an instance.
LUMENO_BUILTIN_VARIABLE_READ_ONLY(Id)
LUMENO_BUILTIN_VARIABLE(Alarm)
LUMENO_BUILTIN_VARIABLE(Solid)
LUMENO_BUILTIN_VARIABLE(Visible)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(Managed)
LUMENO_BUILTIN_VARIABLE(Persistent)
LUMENO_BUILTIN_VARIABLE(Depth)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(BBoxLeft)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(BBoxRight)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(BBoxTop)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(BBoxBottom)
LUMENO_BUILTIN_VARIABLE(SpriteIndex)
LUMENO_BUILTIN_VARIABLE(ImageIndex)
LUMENO_BUILTIN_VARIABLE(ImageSingle)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(ImageNumber)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(SpriteWidth)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(SpriteHeight)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(SpriteXOffset)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(SpriteYOffset)
LUMENO_BUILTIN_VARIABLE(ImageXScale)
LUMENO_BUILTIN_VARIABLE(ImageYScale)
LUMENO_BUILTIN_VARIABLE(ImageAngle)
LUMENO_BUILTIN_VARIABLE(ImageAlpha)
LUMENO_BUILTIN_VARIABLE(ImageBlend)
LUMENO_BUILTIN_VARIABLE(ImageSpeed)
LUMENO_BUILTIN_VARIABLE(MaskIndex)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(InSequence)
// The sequence instance driving the instance; undefined when none does.
LUMENO_BUILTIN_VARIABLE_READ_ONLY(SequenceInstance)
LUMENO_BUILTIN_VARIABLE(DrawnBySequence)

// Shared by the rows over instance flag bits: 1 or 0 for the bit; set or clear it.
bool InstanceVariable_ReturnFlag(RValue* result, const CInstance* self, uint32_t flag);
void InstanceVariable_SetFlag(CInstance* self, uint32_t flag, bool on);
