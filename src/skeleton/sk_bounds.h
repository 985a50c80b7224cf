// sk_bounds.h: the bounding-box attachments of a posed skeleton as world polygons, in slot
// order, with the box around them all. Polygons keep their storage from update to update.
#pragma once

#include "skeleton/sk_data.h"

#include <vector>

struct SkSkeleton;

struct SkPolygon
{
    std::vector<float> vertices; // x, y pairs; the first `count` floats are the polygon
    int32_t count = 0;
};

struct SkSkeletonBounds
{
    int32_t count = 0;                                        // polygons in use
    std::vector<SkPolygon> polygons;                          // the first `count` are in use
    std::vector<SkBoundingBoxAttachment*> boundingBoxes;      // one per polygon in use
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f; // 0 when there is no polygon
};

SkSkeletonBounds* SkSkeletonBounds_Create();
void SkSkeletonBounds_Dispose(SkSkeletonBounds* bounds);
// The polygons of the slots that show a bounding box, from the current world transform; the
// box too when `updateBox` is set.
void SkSkeletonBounds_Update(SkSkeletonBounds* bounds, SkSkeleton* skeleton, bool updateBox);
// The first polygon in use that holds the point (even-odd rule: a point on an edge may fall
// either way), as its attachment; null when none does.
SkBoundingBoxAttachment* SkSkeletonBounds_ContainsPoint(const SkSkeletonBounds* bounds, float x, float y);
// The first polygon in use with an edge that the segment crosses or touches; null when none.
SkBoundingBoxAttachment* SkSkeletonBounds_IntersectsSegment(const SkSkeletonBounds* bounds, float x1, float y1,
                                                            float x2, float y2);
