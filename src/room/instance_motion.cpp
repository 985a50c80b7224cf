// instance_motion.cpp: the motion an instance makes in the step's motion pass.
// Seam: friction and gravity, paths and the position setter come with the motion and the
// built-in variables; until then the pass moves nothing and no path ever ends.
#include "room/instance.h"

void CInstance::ApplyFrictionGravity()
{
}

bool CInstance::FollowPath()
{
    return false;
}

void CInstance::SetPosition(float x, float y)
{
}
