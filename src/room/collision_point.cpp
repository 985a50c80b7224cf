// collision_point.cpp: seam for the point test of an instance's collision shape. Instances
// have no collision shapes yet (no bounding boxes or masks), so no point hits one.
#include "room/instance.h"

bool CInstance::CollisionPoint(float, float, bool) const
{
    return false;
}
