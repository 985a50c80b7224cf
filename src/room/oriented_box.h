// oriented_box.h: quadrilaterals for the collision tests of sprites whose rectangle turns
// with the instance, and separating-axis tests of such a box against another box, an
// ellipse, a segment and a point. A box's two axes are the unit normals of its edges from
// corner 0 to 1 and from corner 1 to 2; touching counts as apart.
#pragma once

// Four corners, in order around an instance's turned frame rectangle.
struct SOrientedBox
{
    float x[4], y[4];
};

bool OrientedBox_IntersectsBox(const SOrientedBox& a, const SOrientedBox& b);
// The ellipse of that centre and radii; only the box's axes are tried, after the ellipse is
// scaled into a circle.
bool OrientedBox_IntersectsEllipse(const SOrientedBox& box, float cx, float cy, float rx, float ry);
bool OrientedBox_IntersectsLine(const SOrientedBox& box, float x1, float y1, float x2, float y2);
bool OrientedBox_ContainsPoint(const SOrientedBox& box, float px, float py);
