// instance_path.cpp: starting and ending an instance's path (path_start, path_end). The
// step itself is CInstance::FollowPath in the motion pass.
#include "room/instance.h"

#include "room/path.h"

void CInstance::StartPath(int32_t index, float speed, float scale, float orientation, bool relative, int32_t endAction)
{
    SetPathIndex(index);
    if (index < 0) return;
    const CPath* path = Path_Find(index);
    if (path == nullptr || !(path->GetLength() > 0.0f)) {
        SetPathIndex(-1);
        return;
    }
    SetPathSpeed(speed);
    const float position = speed >= 0.0f ? 0.0f : 1.0f;
    SetPathPosition(position);
    SetPathPositionPrevious(position);
    SetPathScale(scale);
    // Scale 0 is accepted: the instance then stays on the path's start point.
    if (scale < 0.0f) {
        SetPathIndex(-1);
        return;
    }
    SetPathOrientation(orientation);
    SetPathEndAction(endAction);
    if (relative) {
        SetPathXStart(m_x);
        SetPathYStart(m_y);
        return;
    }
    const SPathPoint at = path->GetPosition(position);
    SetPosition(at.x, at.y);
    const SPathPoint first = path->GetPosition(0.0f);
    SetPathXStart(first.x);
    SetPathYStart(first.y);
}
