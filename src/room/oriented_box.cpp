// oriented_box.cpp: see oriented_box.h.
#include "room/oriented_box.h"

#include <algorithm>
#include <cmath>

namespace {

struct SAxis
{
    // Of unit length where EdgeNormal gets an edge with length, so the dot products taken along it
    // are plain distances and can be compared with a radius.
    float x, y;
};

struct SInterval
{
    float min, max;
};

// The unit normal of the edge a -> b.
SAxis EdgeNormal(float ax, float ay, float bx, float by)
{
    // The edge turned a quarter: (0, 0) to (4, 0) gives (0, 4), scaled to (0, 1). An edge of no
    // length gives NaN, which fails the comparisons below, so that axis never separates.
    const float nx = -(by - ay), ny = bx - ax;
    const float length = std::sqrt(nx * nx + ny * ny);
    return {nx / length, ny / length};
}

SAxis BoxAxis(const SOrientedBox& box, int edge)
{
    // Callers pass edge 0 or 1, so edge + 1 needs no wrap back to corner 0.
    return EdgeNormal(box.x[edge], box.y[edge], box.x[edge + 1], box.y[edge + 1]);
}

SInterval Project(const SOrientedBox& box, SAxis axis)
{
    SInterval span{box.x[0] * axis.x + box.y[0] * axis.y, box.x[0] * axis.x + box.y[0] * axis.y};
    for (int i = 1; i < 4; i++) {
        const float p = box.x[i] * axis.x + box.y[i] * axis.y;
        span.min = std::min(span.min, p);
        span.max = std::max(span.max, p);
    }
    return span;
}

bool Apart(SInterval a, SInterval b)
{
    // [0, 4] and [4, 8] are apart, as 4 <= 4.
    return a.max <= b.min || a.min >= b.max;
}

} // namespace

bool OrientedBox_IntersectsBox(const SOrientedBox& a, const SOrientedBox& b)
{
    // Opposite edges are parallel, so two axes from each box are enough; one axis with a gap
    // settles it.
    const SAxis axes[4] = {BoxAxis(a, 0), BoxAxis(a, 1), BoxAxis(b, 0), BoxAxis(b, 1)};
    for (const SAxis& axis : axes)
        if (Apart(Project(a, axis), Project(b, axis))) return false;
    return true;
}

bool OrientedBox_IntersectsEllipse(const SOrientedBox& box, float cx, float cy, float rx, float ry)
{
    // Radii 4 and 2 give k = 0.5, and x shrinks until the ellipse is a circle of radius 2.
    const float k = std::fabs(ry / rx);
    SOrientedBox scaled = box;
    for (float& x : scaled.x)
        x *= k;
    cx *= k;
    const float r = std::fabs(ry);
    for (int edge = 0; edge < 2; edge++) {
        // Taken from the scaled corners, since unequal scaling changes which direction is normal
        // to an edge.
        const SAxis axis = BoxAxis(scaled, edge);
        const SInterval span = Project(scaled, axis);
        const float p = cx * axis.x + cy * axis.y;
        if (p - r >= span.max || p + r <= span.min) return false;
    }
    return true;
}

bool OrientedBox_IntersectsLine(const SOrientedBox& box, float x1, float y1, float x2, float y2)
{
    // Both ends of the segment project to one value on the third axis, which finds a box wholly on
    // one side of its line.
    const SAxis axes[3] = {BoxAxis(box, 0), BoxAxis(box, 1), EdgeNormal(x1, y1, x2, y2)};
    for (const SAxis& axis : axes) {
        const SInterval boxSpan = Project(box, axis);
        const float p1 = x1 * axis.x + y1 * axis.y, p2 = x2 * axis.x + y2 * axis.y;
        const SInterval lineSpan{std::min(p1, p2), std::max(p1, p2)};
        if (boxSpan.max <= lineSpan.min || lineSpan.max <= boxSpan.min) return false;
    }
    return true;
}

bool OrientedBox_ContainsPoint(const SOrientedBox& box, float px, float py)
{
    for (int edge = 0; edge < 2; edge++) {
        const SAxis axis = BoxAxis(box, edge);
        const SInterval span = Project(box, axis);
        const float p = px * axis.x + py * axis.y;
        if (p >= span.max || p <= span.min) return false;
    }
    return true;
}
