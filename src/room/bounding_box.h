// bounding_box.h: an instance's axis-aligned bounding box, from its mask sprite (the mask,
// else its sprite), scales, angle and position; its turned frame rectangle is
// CInstance::GetOrientedBox (instance.h), defined in bounding_box.cpp. Setters only mark the
// box stale (INSTF_BBOX_STALE); whoever needs the box brings it up to date here.
#pragma once

class CInstance;
class CSkeletonInstance;
struct SSkeletonPose;

// Recomputes the box and the precise-mask flag; an instance without a mask sprite has the
// point of its position. With the game's integer collision option the edges are whole
// numbers and the far edges one pixel in. With `updateTree` the instance's collision-tree
// entry follows the new box.
void Compute_BoundingBox(CInstance* instance, bool updateTree);

// Skeleton sprites collide through the polygons of their posed skeleton. The skeleton state
// of an instance whose sprite is a skeleton sprite (made on first use); null otherwise.
CSkeletonInstance* Instance_SkeletonState(CInstance* instance);
// How the instance poses its skeleton: at image_index, its place, in its sprite's frames.
SSkeletonPose Instance_SkeletonPose(const CInstance* instance);
// Poses the skeleton, the instance its context, into the instance's box: true, with the box
// fresh and asking for precise tests, when the pose leaves polygons. A state never posed
// with one has no box yet (false, without posing).
bool Instance_TakeSkeletonBox(CInstance* instance, CSkeletonInstance* state);
