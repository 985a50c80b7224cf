// sk_bounds.cpp: see sk_bounds.h.
#include "skeleton/sk_bounds.h"

#include "skeleton/sk_skeleton.h"

#include <algorithm>

namespace {

// Places the bounding boxes of a skeleton's slots in the world and answers hit tests on them. An
// update comes first: it fills polygons and boundingBoxes in step, so one index serves both, and
// the point and segment queries return the first match among them. Polygons past the count are
// leftovers kept for their storage, so the loops stop at count. The surrounding box is computed
// only on request; otherwise it keeps the values of an earlier update.
void UpdateBox(SkSkeletonBounds* bounds)
{
    bool any = false;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    for (int32_t p = 0; p < bounds->count; p++) {
        const SkPolygon& polygon = bounds->polygons[size_t(p)];
        for (int32_t i = 0; i + 1 < polygon.count; i += 2) {
            // The first point seeds the box. Starting from the zeros would pull the origin in:
            // points from x = 5 to 8 would give a minX of 0.
            if (!any) {
                minX = maxX = polygon.vertices[size_t(i)];
                minY = maxY = polygon.vertices[size_t(i) + 1];
                any = true;
            }
            minX = std::min(minX, polygon.vertices[size_t(i)]);
            maxX = std::max(maxX, polygon.vertices[size_t(i)]);
            minY = std::min(minY, polygon.vertices[size_t(i) + 1]);
            maxY = std::max(maxY, polygon.vertices[size_t(i) + 1]);
        }
    }
    bounds->minX = minX;
    bounds->minY = minY;
    bounds->maxX = maxX;
    bounds->maxY = maxY;
}

bool PolygonContains(const SkPolygon& polygon, float x, float y)
{
    const float* v = polygon.vertices.data();
    const int32_t n = polygon.count & ~1;
    // Each edge crossed to the left of the point flips this. In a square from 0 to 10, the point
    // (5, 5) passes only the edge at x = 0 and ends inside; (15, 5) passes both sides and ends
    // outside. The division is reached only when the edge's ends differ in y.
    bool inside = false;
    // j trails i by one point and starts at the last, so the closing edge is tested too.
    for (int32_t i = 0, j = n - 2; i < n; j = i, i += 2) {
        const float xi = v[i], yi = v[i + 1], xj = v[j], yj = v[j + 1];
        // The edge spans the point's row (half-open, so a shared corner counts once) and
        // meets it left of the point.
        if ((yi < y) != (yj < y) && x > xi + (y - yi) * (xj - xi) / (yj - yi)) inside = !inside;
    }
    return inside;
}

// The sign of the turn from a to b seen from o: -1, 0 or 1.
int Turn(double ox, double oy, double ax, double ay, double bx, double by)
{
    const double cross = (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
    return cross > 0.0 ? 1 : (cross < 0.0 ? -1 : 0);
}

// Whether q lies within the bounding rectangle of segment p1-p2 (for points on its line).
bool WithinSpan(double x1, double y1, double x2, double y2, double qx, double qy)
{
    return std::min(x1, x2) <= qx && qx <= std::max(x1, x2) && std::min(y1, y2) <= qy && qy <= std::max(y1, y2);
}

bool SegmentsMeet(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy)
{
    // For (0, 0)-(4, 4) and (0, 4)-(4, 0) the turns are 1, -1 and -1, 1: each segment has the
    // other's ends on opposite sides, so they cross.
    const int t1 = Turn(ax, ay, bx, by, cx, cy), t2 = Turn(ax, ay, bx, by, dx, dy);
    const int t3 = Turn(cx, cy, dx, dy, ax, ay), t4 = Turn(cx, cy, dx, dy, bx, by);
    if (t1 * t2 < 0 && t3 * t4 < 0) return true;
    // Touching: an end point lying on the other segment.
    return (t1 == 0 && WithinSpan(ax, ay, bx, by, cx, cy)) || (t2 == 0 && WithinSpan(ax, ay, bx, by, dx, dy)) ||
           (t3 == 0 && WithinSpan(cx, cy, dx, dy, ax, ay)) || (t4 == 0 && WithinSpan(cx, cy, dx, dy, bx, by));
}

// Only edges are tested, so a segment lying wholly inside the polygon does not meet it.
bool PolygonMeetsSegment(const SkPolygon& polygon, float x1, float y1, float x2, float y2)
{
    const float* v = polygon.vertices.data();
    const int32_t n = polygon.count & ~1;
    for (int32_t i = 0, j = n - 2; i < n; j = i, i += 2)
        if (SegmentsMeet(x1, y1, x2, y2, v[j], v[j + 1], v[i], v[i + 1])) return true;
    return false;
}

} // namespace

SkSkeletonBounds* SkSkeletonBounds_Create()
{
    return new SkSkeletonBounds();
}

void SkSkeletonBounds_Dispose(SkSkeletonBounds* bounds)
{
    delete bounds;
}

void SkSkeletonBounds_Update(SkSkeletonBounds* bounds, SkSkeleton* skeleton, bool updateBox)
{
    bounds->count = 0;
    bounds->boundingBoxes.clear();
    for (const SkSlot& slot : skeleton->slots) {
        SkAttachment* attachment = slot.attachment;
        if (attachment == nullptr || attachment->type != SK_ATTACHMENT_BOUNDING_BOX) continue;
        auto* box = static_cast<SkBoundingBoxAttachment*>(attachment);
        // Grows the list only when every stored polygon is in use. This must precede taking the
        // reference below, which growth could leave dangling.
        if (size_t(bounds->count) == bounds->polygons.size()) bounds->polygons.emplace_back();
        SkPolygon& polygon = bounds->polygons[size_t(bounds->count)];
        polygon.count = box->worldVerticesLength;
        // The storage never shrinks, so it may be longer than the polygon; count, not the vector's
        // size, gives the length.
        if (polygon.vertices.size() < size_t(polygon.count)) polygon.vertices.resize(size_t(polygon.count));
        SkVertexAttachment_ComputeWorldVertices(box, &slot, 0, polygon.count, polygon.vertices.data(), 0, 2);
        bounds->boundingBoxes.push_back(box);
        bounds->count++;
    }
    if (updateBox) UpdateBox(bounds);
}

SkBoundingBoxAttachment* SkSkeletonBounds_ContainsPoint(const SkSkeletonBounds* bounds, float x, float y)
{
    for (int32_t p = 0; p < bounds->count; p++)
        if (PolygonContains(bounds->polygons[size_t(p)], x, y)) return bounds->boundingBoxes[size_t(p)];
    return nullptr;
}

SkBoundingBoxAttachment* SkSkeletonBounds_IntersectsSegment(const SkSkeletonBounds* bounds, float x1, float y1,
                                                            float x2, float y2)
{
    for (int32_t p = 0; p < bounds->count; p++)
        if (PolygonMeetsSegment(bounds->polygons[size_t(p)], x1, y1, x2, y2)) return bounds->boundingBoxes[size_t(p)];
    return nullptr;
}
