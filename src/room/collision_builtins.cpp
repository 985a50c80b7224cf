// collision_builtins.cpp: the collision and placement rows of the "Game.." group: which
// instance a shape touches (collision_*), where instances are (instance_*, position_*), and
// the point_in_ and rectangle_in_ geometry. Each run of rows is registered at its place in
// the group's table by the functions of collision_builtins.h.
// A found instance is answered as an instance reference, nothing found as the real -4; the
// list forms append to the game's ds_list and answer how many they appended.
#include "room/collision_builtins.h"

#include "ds/ds_pool.h"
#include "room/collision_queries.h"
#include "room/instance.h"
#include "room/room.h"
#include "room/with_iterator.h"
#include "runtime/run_state.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"

#include <cmath>
#include <vector>

namespace {

// Script calls come in as an array of arguments, and each handler reads its own by index, asks a
// Command_ query, a Math_ test or a walk over instances, and writes one value to `result`. A plain
// form passes null for the hits and gets one instance back. A list form goes through ListArgs,
// Hits, the query and ListResult in that order, with one vector shared between calls carrying the
// hits. The four functions at the end tie the handlers to their script names and argument counts.
constexpr double kNoInstance = -4.0;

// Takes null as well, so callers can pass a query's answer straight in without testing it first.
RValue InstanceResult(const CInstance* instance)
{
    return instance != nullptr ? RValue_MakeRef(instance->m_id, kInstanceRefTag)
                               : RValue_MakeReal(kNoInstance);
}

// Script truth as a real, 1 or 0. F_PositionMeeting is the exception here: it answers with a bool
// value instead.
RValue Truth(bool value)
{
    return RValue_MakeReal(value ? 1.0 : 0.0);
}

// The hits of a list form before they go to the game's ds_list; no query runs script code,
// so one list serves every call.
std::vector<CInstance*>& Hits()
{
    // Static, so the capacity grown by one call is reused by the next. The reference stays the
    // same vector throughout: a caller must be done with its hits before Hits() is called again,
    // since that empties them.
    static std::vector<CInstance*> hits;
    hits.clear();
    return hits;
}

// The ds_list of a list form and whether its hits go in by distance; looked up before the
// query runs, so a missing list raises and the built-in answers nothing.
struct SListArgs
{
    // Null when the lookup gave no list; each list form tests this before doing any other work.
    CDS_List* list;
    bool ordered;
};

SListArgs ListArgs(RValue* args, int32_t listArg)
{
    // The ordered flag is read from the argument right after the list, so one index places both:
    // with 7, the list is argument 7 and the flag argument 8.
    return {DsList_Get(KVGetInt32(args, listArg)), KVGetBool(args, listArg + 1)};
}

// Appends the hits (by distance from (x, y) when ordered) and answers their number.
void ListResult(RValue& result, const SListArgs& l, const std::vector<CInstance*>& hits, float x, float y)
{
    // The answer counts this query's hits, not the length of the ds_list, which may already have
    // held entries. The point (x, y) matters only when the list is ordered.
    Collision_ListToDsList(hits, l.list, x, y, l.ordered);
    result = RValue_MakeReal(double(hits.size()));
}

// collision_point, collision_rectangle, collision_circle, collision_ellipse, collision_line
// and their list forms share this shape: the shape's numbers, then target, precise, notme.
struct SShapeArgs
{
    int32_t target;
    bool precise, notMe;
};

SShapeArgs ShapeArgs(RValue* args, int32_t first)
{
    // The three follow each other from `first`, which is the number of arguments the shape itself
    // takes: 2 for a point, 3 for a circle, 4 for two corners. For a circle, target is argument 3,
    // precise 4 and notme 5.
    return {KVGetInt32(args, first), KVGetBool(args, first + 1), KVGetBool(args, first + 2)};
}

void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    const SShapeArgs a = ShapeArgs(args, 2);
    result = InstanceResult(Command_CollisionPoint(self, x, y, a.target, a.precise, a.notMe, nullptr));
}

void F_CollisionPointList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const SListArgs l = ListArgs(args, 5);
    // Leaves `result` as the caller set it; the query has not run and the shared hits are
    // untouched.
    if (l.list == nullptr) return;
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    const SShapeArgs a = ShapeArgs(args, 2);
    std::vector<CInstance*>& hits = Hits();
    Command_CollisionPoint(self, x, y, a.target, a.precise, a.notMe, &hits);
    ListResult(result, l, hits, x, y);
}

// The shapes given by two corners (rectangle, ellipse, segment); the list forms order their
// hits from the shape's centre, or from the segment's start.
using BoxShapeCommand = CInstance* (*)(CInstance*, float, float, float, float, int32_t, bool, bool,
                                       std::vector<CInstance*>*);

// The query is a template argument rather than a runtime one, so each shape gets its own plain
// function with the signature Function_Add takes, all from one body.
template <BoxShapeCommand Command>
void F_CollisionBoxShape(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x1 = KVGetFloat(args, 0), y1 = KVGetFloat(args, 1), x2 = KVGetFloat(args, 2),
                y2 = KVGetFloat(args, 3);
    const SShapeArgs a = ShapeArgs(args, 4);
    result = InstanceResult(Command(self, x1, y1, x2, y2, a.target, a.precise, a.notMe, nullptr));
}

template <BoxShapeCommand Command, bool FromStart>
void F_CollisionBoxShapeList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const SListArgs l = ListArgs(args, 7);
    if (l.list == nullptr) return;
    const float x1 = KVGetFloat(args, 0), y1 = KVGetFloat(args, 1), x2 = KVGetFloat(args, 2),
                y2 = KVGetFloat(args, 3);
    const SShapeArgs a = ShapeArgs(args, 4);
    std::vector<CInstance*>& hits = Hits();
    Command(self, x1, y1, x2, y2, a.target, a.precise, a.notMe, &hits);
    // FromStart is fixed at compile time for each shape. Without it the hits are measured from the
    // midpoint: corners (10, 20) and (30, 60) give (20, 40), in whichever order the corners come.
    if (FromStart)
        ListResult(result, l, hits, x1, y1);
    else
        ListResult(result, l, hits, (x1 + x2) / 2.0f, (y1 + y2) / 2.0f);
}

// A circle is the ellipse inscribed in the square around it.
void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // A centre of (100, 50) with radius 10 becomes the corners (90, 40) and (110, 60).
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1), r = KVGetFloat(args, 2);
    const SShapeArgs a = ShapeArgs(args, 3);
    result = InstanceResult(
        Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, a.target, a.precise, a.notMe, nullptr));
}

void F_CollisionCircleList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const SListArgs l = ListArgs(args, 6);
    if (l.list == nullptr) return;
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1), r = KVGetFloat(args, 2);
    const SShapeArgs a = ShapeArgs(args, 3);
    std::vector<CInstance*>& hits = Hits();
    Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, a.target, a.precise, a.notMe, &hits);
    // The centre is passed as the script gave it, so distances are not measured from a midpoint
    // worked out again from the rounded corners.
    ListResult(result, l, hits, x, y);
}

// The n-th live instance (from 0) of the with-target.
void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t target = KVGetInt32(args, 0), n = KVGetInt32(args, 1);
    // Set before the walk, so running out of instances leaves "nothing" as the answer. That covers
    // an n past the end and a negative n, which the count from 0 does not meet.
    result = RValue_MakeReal(kNoInstance);
    WithIterator it;
    WithIterator::Begin(&it, target, self, other, false);
    int32_t count = 0;
    while (CInstance* instance = WithIterator::Current(&it)) {
        // Steps on before the instance is tested, so the `continue` below cannot leave the walk
        // standing on the same one.
        WithIterator::Next(&it);
        if (!Instance_IsInstance(instance) || !instance->IsLive()) continue;
        // Only instances that passed the test above use up a number. With n = 1 and a live, a dead
        // and a live instance, the first compares 0 and the third compares 1, so the third is the
        // answer.
        if (count++ == n) {
            result = InstanceResult(instance);
            return;
        }
    }
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    result = Truth(false);
    // Undefined means no instance, and is settled here before KVGetInt32 has to read it as a
    // number.
    if (RValue_Kind(args[0]) == VALUE_UNDEFINED) return;
    WithIterator it;
    WithIterator::Begin(&it, KVGetInt32(args, 0), self, other, false);
    while (CInstance* instance = WithIterator::Current(&it)) {
        WithIterator::Next(&it);
        // One live match settles it, so the walk ends early. The kind is tested before IsLive is
        // asked, as in F_InstanceFind.
        if (Instance_IsInstance(instance) && instance->IsLive()) {
            result = Truth(true);
            return;
        }
    }
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t target = KVGetInt32(args, 0);
    // -1 is self and -2 is other. Command_InstanceNumber is given only the target and not the two
    // instances, so these are resolved here; each names a single instance, making the count 1 or
    // 0.
    if (target == -1 || target == -2) {
        CInstance* named = target == -1 ? self : other;
        result = Truth(Instance_IsInstance(named) && named->IsLive());
        return;
    }
    result = RValue_MakeReal(double(Command_InstanceNumber(target)));
}

void F_InstancePosition(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = InstanceResult(
        Command_InstancePosition(KVGetFloat(args, 0), KVGetFloat(args, 1), KVGetInt32(args, 2), nullptr));
}

void F_InstancePositionList(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const SListArgs l = ListArgs(args, 3);
    if (l.list == nullptr) return;
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    std::vector<CInstance*>& hits = Hits();
    Command_InstancePosition(x, y, KVGetInt32(args, 2), &hits);
    ListResult(result, l, hits, x, y);
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = InstanceResult(
        Command_InstanceNearest(KVGetFloat(args, 0), KVGetFloat(args, 1), KVGetInt32(args, 2)));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = InstanceResult(
        Command_InstanceFurthest(KVGetFloat(args, 0), KVGetFloat(args, 1), KVGetInt32(args, 2)));
}

void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    const int32_t target = KVGetInt32(args, 2);
    // `self` goes along because the question is about the calling instance placed at (x, y),
    // unlike instance_position, which tests the bare point.
    result = InstanceResult(Command_InstancePlace(self, x, y, target, nullptr));
}

void F_InstancePlaceList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const SListArgs l = ListArgs(args, 3);
    if (l.list == nullptr) return;
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    const int32_t target = KVGetInt32(args, 2);
    std::vector<CInstance*>& hits = Hits();
    Command_InstancePlace(self, x, y, target, &hits);
    ListResult(result, l, hits, x, y);
}

void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // -3 is the target for all instances, so the place is empty when the query finds nobody there.
    result =
        Truth(Command_InstancePosition(KVGetFloat(args, 0), KVGetFloat(args, 1), -3, nullptr) == nullptr);
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    result = RValue_MakeBool(
        Command_PositionMeeting(self, other, KVGetFloat(args, 0), KVGetFloat(args, 1), KVGetInt32(args, 2)));
}

// As the built-in array variable instance_id: the n-th instance of the room's active list.
void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t n = KVGetInt32(args, 0);
    result = RValue_MakeReal(kNoInstance);
    const CRoom* room = g_Run.currentRoom;
    // Without a current room, or with n outside 0 to count - 1, the -4 set above stands.
    if (room == nullptr || n < 0 || n >= room->m_active.m_count) return;
    CInstance* instance = room->m_active.m_pFirst;
    // The active list is linked, so reaching n takes n steps. The null test ends the walk should
    // the chain stop before the count does, and InstanceResult then turns the null into -4.
    for (int32_t i = 0; i < n && instance != nullptr; i++)
        instance = instance->m_pRoomNext;
    result = InstanceResult(instance);
}

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float px = KVGetFloat(args, 0), py = KVGetFloat(args, 1);
    const float x1 = KVGetFloat(args, 2), y1 = KVGetFloat(args, 3), x2 = KVGetFloat(args, 4),
                y2 = KVGetFloat(args, 5);
    // All four edges count as inside: (10, 5) is in the rectangle from (0, 0) to (10, 10). The
    // corners are compared as given, not sorted, so with x1 greater than x2 no point matches.
    result = Truth(x1 <= px && px <= x2 && y1 <= py && py <= y2);
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Filled in script order and handed on in that same order: the point first, then the three
    // corners.
    float v[8];
    for (int32_t i = 0; i < 8; i++)
        v[i] = KVGetFloat(args, i);
    result = Truth(Math_PointInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float px = KVGetFloat(args, 0), py = KVGetFloat(args, 1), cx = KVGetFloat(args, 2),
                cy = KVGetFloat(args, 3);
    const float radius = KVGetFloat(args, 4);
    const float dx = px - cx, dy = py - cy;
    // The rim counts as inside: (3, 4) against a circle of radius 5 at the origin gives a root of
    // 25, 5 <= 5, true. The distance is rounded back to float so that it meets the radius at equal
    // precision. A negative radius holds no point, since the distance is at least 0.
    result = Truth(float(std::sqrt(double(dx * dx + dy * dy))) <= radius);
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float v[8];
    for (int32_t i = 0; i < 8; i++)
        v[i] = KVGetFloat(args, i);
    // The helper's number goes out as it is instead of through Truth, so an answer other than 0 or
    // 1 reaches the script intact. The two handlers below do the same.
    result = RValue_MakeReal(Math_RectangleInRectangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Four numbers for the rectangle, then six for the triangle's corners.
    float v[10];
    for (int32_t i = 0; i < 10; i++)
        v[i] = KVGetFloat(args, i);
    result =
        RValue_MakeReal(Math_RectangleInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Four numbers for the rectangle, then the circle's centre and radius.
    float v[7];
    for (int32_t i = 0; i < 7; i++)
        v[i] = KVGetFloat(args, i);
    result = RValue_MakeReal(Math_RectangleInCircle(v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
}

} // namespace

// The last number is the script argument count. Each collision_ list form takes two more than its
// plain form, for the list and the ordered flag: 5 becomes 7 for a point, 6 becomes 8 for a
// circle.
void Game_RegisterCollisionRows()
{
    Function_Add("collision_point", F_CollisionPoint, 5);
    Function_Add("collision_point_list", F_CollisionPointList, 7);
    Function_Add("collision_rectangle", F_CollisionBoxShape<Command_CollisionRectangle>, 7);
    Function_Add("collision_rectangle_list", F_CollisionBoxShapeList<Command_CollisionRectangle, false>, 9);
    Function_Add("collision_circle", F_CollisionCircle, 6);
    Function_Add("collision_circle_list", F_CollisionCircleList, 8);
    Function_Add("collision_ellipse", F_CollisionBoxShape<Command_CollisionEllipse>, 7);
    Function_Add("collision_ellipse_list", F_CollisionBoxShapeList<Command_CollisionEllipse, false>, 9);
    Function_Add("collision_line", F_CollisionBoxShape<Command_CollisionLine>, 7);
    // The only shape registered with `true`: hits on a segment are ordered from (x1, y1), so
    // swapping its ends can change their order.
    Function_Add("collision_line_list", F_CollisionBoxShapeList<Command_CollisionLine, true>, 9);
    Function_Add("instance_find", F_InstanceFind, 2);
    Function_Add("instance_exists", F_InstanceExists, 1);
    Function_Add("instance_number", F_InstanceNumber, 1);
    Function_Add("instance_position", F_InstancePosition, 3);
    Function_Add("instance_position_list", F_InstancePositionList, 4);
    Function_Add("instance_nearest", F_InstanceNearest, 3);
    Function_Add("instance_furthest", F_InstanceFurthest, 3);
    Function_Add("instance_place", F_InstancePlace, 3);
    Function_Add("instance_place_list", F_InstancePlaceList, 5);
}

void Game_RegisterPositionRows()
{
    Function_Add("position_empty", F_PositionEmpty, 2);
    Function_Add("position_meeting", F_PositionMeeting, 3);
}

void Game_RegisterInstanceIdRow()
{
    Function_Add("instance_id_get", F_InstanceIdGet, 1);
}

// These handlers work from their numbers alone, reading no instance, room or ds_list.
void Game_RegisterGeometryRows()
{
    Function_Add("point_in_rectangle", F_PointInRectangle, 6, 1);
    Function_Add("point_in_triangle", F_PointInTriangle, 8, 1);
    Function_Add("point_in_circle", F_PointInCircle, 5, 1);
    Function_Add("rectangle_in_rectangle", F_RectangleInRectangle, 8, 1);
    Function_Add("rectangle_in_triangle", F_RectangleInTriangle, 10, 1);
    Function_Add("rectangle_in_circle", F_RectangleInCircle, 7, 1);
}
