// bounding_box.h: an instance's axis-aligned bounding box, from its mask sprite (the mask,
// else its sprite), scales, angle and position; its turned frame rectangle is
// CInstance::GetOrientedBox (instance.h), defined in bounding_box.cpp. Setters only mark the
// box stale (INSTF_BBOX_STALE); whoever needs the box brings it up to date here.
#pragma once

class CInstance;

// Recomputes the box and the precise-mask flag; an instance without a mask sprite has the
// point of its position. With the game's integer collision option the edges are whole
// numbers and the far edges one pixel in. With `updateTree` the instance's collision-tree
// entry follows the new box.
void Compute_BoundingBox(CInstance* instance, bool updateTree);
