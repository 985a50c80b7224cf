// other_events.cpp: see other_events.h. An instance with a sprite or a mask is tested with
// its bounding box, any other with its position. A view's area is an integer rectangle
// around a quadrilateral; only a rotated view (or a camera's area) needs the quadrilateral.
#include "runtime/other_events.h"

#include <algorithm>
#include <cmath>

#include "draw/camera.h"
#include "draw/sprite.h"
#include "room/bounding_box.h"
#include "room/collision_tree.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_listeners.h"
#include "runtime/game_step.h"
#include "runtime/gen8.h"
#include "runtime/run_state.h"
#include "vm/profiler.h"

namespace {

constexpr int32_t kOtherOutsideRoom = 0;
constexpr int32_t kOtherIntersectBoundary = 1;
// Base numbers for the view events: the view's index is added, so view 3 uses 43 and 53. The two
// ranges stay apart only for indices below 10.
constexpr int32_t kOtherOutsideView = 40;
constexpr int32_t kOtherViewBoundary = 50;
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

struct SPoint
{
    float x, y;
};

// A view's area: the quadrilateral (corners in order around it), the integer rectangle
// around it, and the marker: 0 for an unrotated view (the rectangle says everything).
struct SViewArea
{
    bool used = false;
    SPoint corners[4] = {};
    float left = 0, top = 0, right = 0, bottom = 0;
    // Only compared with zero: it holds the view's angle for a rotated view and -1 for a camera's
    // area.
    float marker = 0;
};

// Filled by HandleViews before any view event runs, so an event that moves a view does not change
// the areas the rest of that pass tests against.
SViewArea g_ViewAreas[kRoomViewCount];

bool HasShape(const CInstance* instance)
{
    return Sprite_Exists(instance->m_spriteIndex) || Sprite_Exists(instance->m_maskIndex);
}

// Recomputes a stale box on demand, so an instance moved by an earlier event is tested where it is
// now.
const SBoundingBox& Box(CInstance* instance)
{
    if ((instance->m_instanceFlags & INSTF_BBOX_STALE) != 0) Compute_BoundingBox(instance, true);
    return instance->m_bbox;
}

void BoxCorners(const SBoundingBox& box, SPoint out[4])
{
    out[0] = {box.left, box.top};
    out[1] = {box.right, box.top};
    out[2] = {box.right, box.bottom};
    out[3] = {box.left, box.bottom};
}

// The sign tells on which side of the line from a to b the point lies. For a = (0, 0) and b = (10,
// 0), p = (5, 5) gives 50 and p = (5, -5) gives -50; a point on the line gives 0.
float Cross(SPoint a, SPoint b, SPoint p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Whether p lies strictly on the outer side of edge i of the quadrilateral.
bool OutsideEdge(const SViewArea& area, int32_t i, SPoint p)
{
    const SPoint a = area.corners[i];
    const SPoint b = area.corners[(i + 1) % 4];
    // The mean of the corners lies inside the quadrilateral, so its side of the edge is the inner
    // one. Comparing with it makes the test work whichever way round the corners run, and a
    // camera's matrix may reverse them.
    SPoint centre{0, 0};
    for (const SPoint& c : area.corners) {
        centre.x += c.x / 4;
        centre.y += c.y / 4;
    }
    const float inner = Cross(a, b, centre);
    const float side = Cross(a, b, p);
    // Both comparisons are strict, so a point on the edge is not outside.
    return inner > 0 ? side < 0 : side > 0;
}

bool PointInQuad(const SViewArea& area, SPoint p)
{
    for (int32_t i = 0; i < 4; ++i)
        if (OutsideEdge(area, i, p)) return false;
    return true;
}

// All four points on the outer side of one edge.
bool PointsOutsideQuad(const SViewArea& area, const SPoint points[4])
{
    // One edge with all the points beyond it proves that the shapes are apart. The reverse needs
    // the box's own sides tested too, which is why callers run BoxTouchesRect first.
    for (int32_t i = 0; i < 4; ++i) {
        if (std::all_of(points, points + 4, [&](SPoint p) { return OutsideEdge(area, i, p); })) return true;
    }
    return false;
}

bool PointsInsideQuad(const SViewArea& area, const SPoint points[4])
{
    return std::all_of(points, points + 4, [&](SPoint p) { return PointInQuad(area, p); });
}

// Shared edges count as touching: a box ending at x = 100 touches an area starting at x = 100.
bool BoxTouchesRect(const SBoundingBox& box, const SViewArea& area)
{
    return !(box.right < area.left || box.left > area.right || box.bottom < area.top || box.top > area.bottom);
}

void RectAroundCorners(SViewArea* area)
{
    float minX = area->corners[0].x, maxX = minX, minY = area->corners[0].y, maxY = minY;
    for (const SPoint& c : area->corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    // Truncation goes towards zero, so 10.7 becomes 10 and -3.6 becomes -3; the rectangle can lie
    // up to a pixel inside the true corners.
    area->left = std::trunc(minX);
    area->right = std::trunc(maxX);
    area->top = std::trunc(minY);
    area->bottom = std::trunc(maxY);
}

void LegacyViewArea(const SRoomViewRecord& view, SViewArea* area)
{
    const float x = view.viewX, y = view.viewY, w = view.viewWidth, h = view.viewHeight;
    const SPoint rect[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    // A rotation either way counts; only a view that is (nearly) upright is a rectangle.
    if (std::fabs(view.angle) <= 0.0001f) {
        std::copy(rect, rect + 4, area->corners);
        // Rounds to the nearest integer, unlike the truncation used for quadrilaterals; in the
        // default rounding mode halves go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes
        // 4.
        area->left = std::nearbyint(x);
        area->top = std::nearbyint(y);
        area->right = std::nearbyint(x + w);
        area->bottom = std::nearbyint(y + h);
        area->marker = 0;
        return;
    }
    // Negated because y grows downwards, so a positive angle turns the corners anticlockwise on
    // screen. A 200 by 100 view at (0, 0) turned by 90 degrees keeps its centre (100, 50), and its
    // first corner moves to about (50, 150).
    const float a = -view.angle * kDegreesToRadians;
    const float c = std::cos(a), s = std::sin(a);
    const SPoint centre{x + w / 2, y + h / 2};
    for (int32_t i = 0; i < 4; ++i) {
        const float dx = rect[i].x - centre.x, dy = rect[i].y - centre.y;
        area->corners[i] = {centre.x + dx * c - dy * s, centre.y + dx * s + dy * c};
    }
    RectAroundCorners(area);
    area->marker = view.angle;
}

// The corners of clip space taken back into the room by the camera's inverse
// view-projection; without a camera the area is empty.
void CameraViewArea(const SRoomViewRecord& view, SViewArea* area)
{
    CCamera* camera = view.cameraId != -1 ? g_CameraManager.GetCamera(view.cameraId) : nullptr;
    // The marker stays 0, so only the rectangle is tested, and that is the single point (0, 0).
    // HandleViews still marks the area as used, so instances away from that point count as outside
    // the view.
    if (camera == nullptr) {
        *area = SViewArea{};
        return;
    }
    if (camera->IsViewFromPosition()) camera->RebuildIfNeeded();
    const float* m = camera->GetInvViewProjMat().m;
    // Listed in order around the square, as OutsideEdge takes neighbouring entries for the ends of
    // an edge.
    const SPoint clip[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t i = 0; i < 4; ++i) {
        const float u = clip[i].x, v = clip[i].y;
        // The corner is multiplied as a row vector with z = 0 and w = 1, so m[8] to m[11] drop out
        // and m[12] and m[13] are the translation.
        float x = u * m[0] + v * m[4] + m[12];
        float y = u * m[1] + v * m[5] + m[13];
        const float w = u * m[3] + v * m[7] + m[15];
        // The perspective divide, skipped for 1, where it changes nothing, and for 0, where it is
        // impossible.
        if (w != 0.0f && w != 1.0f) {
            x /= w;
            y /= w;
        }
        area->corners[i] = {x, y};
    }
    RectAroundCorners(area);
    // Non-zero whatever the camera's rotation, so the quadrilateral is tested even for an upright
    // camera.
    area->marker = -1;
}

// Fires once per departure: INSTF_OUTSIDE_ROOM remembers that the instance was already outside,
// and finding it inside again clears the flag. A box is inside as long as any part of it touches
// the room, edges included.
void OutsideRoom(CInstance* instance)
{
    const CRoom* room = g_Run.currentRoom;
    const float width = float(room->m_width), height = float(room->m_height);
    bool inside;
    if (HasShape(instance)) {
        const SBoundingBox& box = Box(instance);
        inside = box.right >= 0 && box.left <= width && box.bottom >= 0 && box.top <= height;
    } else {
        inside = instance->m_x >= 0 && instance->m_x <= width && instance->m_y >= 0 && instance->m_y <= height;
    }
    if (inside) {
        instance->m_instanceFlags &= ~INSTF_OUTSIDE_ROOM;
        return;
    }
    if ((instance->m_instanceFlags & INSTF_OUTSIDE_ROOM) == 0)
        Event_Perform(instance, instance, EVENT_OTHER, kOtherOutsideRoom);
    // Set after the event, so an event that puts the instance back in the room still leaves the
    // flag on until the next pass clears it.
    instance->m_instanceFlags |= INSTF_OUTSIDE_ROOM;
}

// Keeps no memory, so the event repeats every pass while any side is beyond the room, also when
// the whole box is. In a room 640 wide, a right side at 640 does not count and 641 does.
void IntersectBoundary(CInstance* instance)
{
    const CRoom* room = g_Run.currentRoom;
    const float width = float(room->m_width), height = float(room->m_height);
    bool crossing;
    if (HasShape(instance)) {
        const SBoundingBox& box = Box(instance);
        crossing = box.left < 0 || box.right > width || box.top < 0 || box.bottom > height;
    } else {
        crossing = instance->m_x < 0 || instance->m_x > width || instance->m_y < 0 || instance->m_y > height;
    }
    if (crossing) Event_Perform(instance, instance, EVENT_OTHER, kOtherIntersectBoundary);
}

// Fires on every pass while the instance is outside, with no flag like the one in OutsideRoom. The
// cheap rectangle test comes first; the quadrilateral is consulted only for what the rectangle
// lets through.
void OutsideView(CInstance* instance, int32_t view)
{
    const SViewArea& area = g_ViewAreas[view];
    bool outside;
    if (HasShape(instance)) {
        const SBoundingBox& box = Box(instance);
        if (!BoxTouchesRect(box, area)) {
            outside = true;
        } else if (area.marker == 0) {
            outside = false;
        } else {
            SPoint corners[4];
            BoxCorners(box, corners);
            outside = PointsOutsideQuad(area, corners);
        }
    } else {
        const SPoint p{instance->m_x, instance->m_y};
        if (p.x < area.left || p.x > area.right || p.y < area.top || p.y > area.bottom)
            outside = true;
        else
            outside = area.marker != 0 && !PointInQuad(area, p);
    }
    if (outside) Event_Perform(instance, instance, EVENT_OTHER, kOtherOutsideView + view);
}

void ViewBoundary(CInstance* instance, int32_t view)
{
    // A bare position has no extent that could lie across an edge.
    if (!HasShape(instance)) return;
    const SViewArea& area = g_ViewAreas[view];
    const SBoundingBox& box = Box(instance);
    if (!BoxTouchesRect(box, area)) return;
    bool crossing;
    if (area.marker == 0) {
        // Strict comparisons make a box that just reaches the edge count as crossing: with a view
        // from 0 to 640, a right side at 640 fires the event.
        crossing = !(box.right < area.right && box.left > area.left && box.bottom < area.bottom && box.top > area.top);
    } else {
        SPoint corners[4];
        BoxCorners(box, corners);
        // What is neither wholly beyond one edge nor wholly within all four must lie across the
        // outline.
        crossing = !PointsOutsideQuad(area, corners) && !PointsInsideQuad(area, corners);
    }
    if (crossing) Event_Perform(instance, instance, EVENT_OTHER, kOtherViewBoundary + view);
}

void HandleViews(CRoom* room)
{
    for (int32_t v = 0; v < kRoomViewCount; ++v) {
        SViewArea& area = g_ViewAreas[v];
        // Reset before the visibility test, so a view hidden since the last pass does not keep its
        // old area in use.
        area = SViewArea{};
        if (!room->m_views[v].visible) continue;
        if (g_GameHeader.majorVersion2)
            CameraViewArea(room->m_views[v], &area);
        else
            LegacyViewArea(room->m_views[v], &area);
        area.used = true;
    }
    // One pass value covers the outside events of all views and a second one the boundary events,
    // so every view's outside events run before the first boundary event.
    const int64_t outsidePass = Run_TakePassValue();
    for (int32_t v = 0; v < kRoomViewCount; ++v) {
        if (!g_ViewAreas[v].used) continue;
        Event_ForEachListener(EVENT_OTHER, kOtherOutsideView + v, outsidePass,
                              [v](CObjectResource*, CInstance* instance) { OutsideView(instance, v); });
    }
    const int64_t boundaryPass = Run_TakePassValue();
    for (int32_t v = 0; v < kRoomViewCount; ++v) {
        if (!g_ViewAreas[v].used) continue;
        Event_ForEachListener(EVENT_OTHER, kOtherViewBoundary + v, boundaryPass,
                              [v](CObjectResource*, CInstance* instance) { ViewBoundary(instance, v); });
    }
}

} // namespace

// Each kind of event goes through all its listeners before the next kind starts, so later tests
// see what earlier events changed. The room is read once at the start: without one nothing runs,
// and the view step uses that same room.
void HandleOther()
{
    CProfilerStage stage(kProfileSectionHandleOther);
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    Event_ForEachListener(EVENT_OTHER, kOtherOutsideRoom, Run_TakePassValue(),
                          [](CObjectResource*, CInstance* instance) { OutsideRoom(instance); });
    Event_ForEachListener(EVENT_OTHER, kOtherIntersectBoundary, Run_TakePassValue(),
                          [](CObjectResource*, CInstance* instance) { IntersectBoundary(instance); });
    if (room->m_viewsEnabled) HandleViews(room);
}
