// movement_builtins.cpp: the rows of the "Game.." group that move self or ask where it could
// be: move_*, motion_set and motion_add, place_* and distance_to_*. Self must be an instance:
// the rows whose commands say so raise "current self is not an instance", the others the
// table's instance-context error.
#include "room/movement_builtins.h"

#include "room/collision_queries.h"
#include "room/bounding_box.h"
#include "room/collision_tree.h"
#include "room/instance.h"
#include "room/movement.h"
#include "room/with_iterator.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The rows here turn script arguments into calls on one instance: they read values with the KVGet
// readers, resolve self, then hand over to a Command_ function or to a method of the instance.
// Self comes through Mover or InstanceContext, which differ in the error raised and may both come
// back null, so their callers test the pointer. Rows that answer a yes/no or a distance write it
// to result, while the pure movement rows leave result alone. Game_RegisterMotionRows binds the
// script names to these functions.
constexpr double kNoDistance = 1000000.0;

RValue Truth(bool value)
{
    return RValue_MakeReal(value ? 1.0 : 0.0);
}

// Self as an instance, or null after raising the commands' own error.
CInstance* Mover(CInstance* self)
{
    // A null return still has to be handled by the caller, because the code goes on if KVError
    // comes back.
    if (Instance_IsInstance(self)) return self;
    KVError("current self is not an instance");
    return nullptr;
}

// Self as an instance, or null after raising the table's instance-context error.
CInstance* InstanceContext(CInstance* self)
{
    Function_CheckInstanceContext(self);
    // Tested again after the check, so a caller gets null rather than a non-instance if the check
    // returns.
    return Instance_IsInstance(self) ? self : nullptr;
}

// Lets a script skip an optional argument in the middle of a list: undefined at position 3 of
// move_and_collide leaves iterations at 4 while later arguments still count.
bool Defined(const RValue& value)
{
    return RValue_Kind(value) != VALUE_UNDEFINED;
}

void F_MoveRandom(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // The arguments are read only once self has passed, unlike in the other rows, which read them
    // first.
    if (CInstance* mover = InstanceContext(self)) Command_MoveRandom(mover, KVGetInt32(args, 0), KVGetInt32(args, 1));
}

// Without an instance the two yes/no forms answer free.
void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    CInstance* mover = Mover(self);
    // The null test comes first and short-circuits, so PlaceFree is not reached without an
    // instance.
    result = Truth(mover == nullptr || mover->PlaceFree(x, y));
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    const int32_t target = argc >= 3 ? KVGetInt32(args, 2) : -3;
    CInstance* mover = Mover(self);
    result = Truth(mover == nullptr || mover->PlaceEmpty(x, y, target));
}

void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    int32_t target = KVGetInt32(args, 2);
    // Set before the early exits below, so each of them answers 0.
    result = Truth(false);
    if (target == -4) return;
    // -1 and -2 are replaced by the id of self or other, which narrows the search to that one
    // instance. If that is not an instance, nothing can be met and the answer stays 0.
    if (target == -1 || target == -2) {
        CInstance* named = target == -1 ? self : other;
        if (!Instance_IsInstance(named)) return;
        target = named->m_id;
    }
    result = Truth(Command_InstancePlace(self, x, y, target, nullptr) != nullptr);
}

void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const double hsnap = KVGetReal(args, 0), vsnap = KVGetReal(args, 1);
    CInstance* mover = InstanceContext(self);
    if (mover == nullptr) return;
    // Compares v with its nearest multiple of snap and allows 0.001 for rounding. With snap 16,
    // 47.9995 rounds to 3 * 16 = 48 and passes, while 40 rounds to 32 and fails. A snap of 0 or
    // less accepts any position on that axis.
    auto onGrid = [](double v, double snap) { return snap <= 0.0 || std::fabs(v - std::nearbyint(v / snap) * snap) < 0.001; };
    result = Truth(onGrid(double(mover->m_x), hsnap) && onGrid(double(mover->m_y), vsnap));
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float hsnap = KVGetFloat(args, 0), vsnap = KVGetFloat(args, 1);
    if (CInstance* mover = Mover(self)) Command_MoveSnap(mover, hsnap, vsnap);
}

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1), speed = KVGetFloat(args, 2);
    if (CInstance* mover = InstanceContext(self)) Command_MoveTowardsPoint(mover, x, y, speed);
}

// All is a template parameter because a table row holds a plain function of fixed signature. Each
// value gives its own function, so one body serves both the solid and the all row.
template <bool All> void F_MoveContact(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float direction = KVGetFloat(args, 0), maximum = KVGetFloat(args, 1);
    if (CInstance* mover = Mover(self)) Command_MoveContact(mover, direction, maximum, All);
}

template <bool All> void F_MoveOutside(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float direction = KVGetFloat(args, 0), maximum = KVGetFloat(args, 1);
    if (CInstance* mover = Mover(self)) Command_MoveOutside(mover, direction, maximum, All);
}

template <bool All> void F_MoveBounce(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const bool advanced = KVGetBool(args, 0);
    if (CInstance* mover = Mover(self)) Command_MoveBounce(mover, advanced, All);
}

// dx, dy, target [, iterations [, xoff, yoff [, max x move, max y move]]]; undefined
// arguments keep their defaults. Answers the instances that blocked the way.
void F_MoveAndCollide(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Checked before the array is made, so on this error result keeps what it held.
    if (!Instance_IsInstance(self)) {
        KVError("Error:: move_and_collide::current self is not an instance");
        return;
    }
    auto* array = new RefDynamicArrayOfRValue();
    // The old value is released before it is overwritten. The new array goes into result before
    // any argument is read, and the local pointer fills it at the end.
    RValue_Free(&result);
    result = RValue_MakeArray(array);
    const float dx = KVGetFloat(args, 0), dy = KVGetFloat(args, 1);
    const int32_t target = KVGetInt32(args, 2);
    SMoveAndCollide settings;
    if (argc >= 4 && Defined(args[3])) settings.iterations = KVGetInt32(args, 3);
    // The offsets count only as a pair: with five arguments args[4] is ignored and both stay 0.
    // The move limits below follow the same rule, so a seventh argument alone leaves both at -1,
    // meaning no limit.
    if (argc >= 6) {
        if (Defined(args[4])) settings.xOff = KVGetFloat(args, 4);
        if (Defined(args[5])) settings.yOff = KVGetFloat(args, 5);
    }
    if (argc >= 8) {
        if (Defined(args[6])) settings.maxXMove = KVGetFloat(args, 6);
        if (Defined(args[7])) settings.maxYMove = KVGetFloat(args, 7);
    }
    std::vector<CInstance*> met;
    Command_MoveAndCollide(self, other, dx, dy, target, settings, &met);
    // Sized once from the finished list, so an unobstructed move answers an empty array. The
    // elements are references by id, not pointers.
    array->Resize(int32_t(met.size()));
    for (size_t i = 0; i < met.size(); i++)
        *array->Element(int32_t(i)) = RValue_MakeRef(met[i]->m_id, kInstanceRefTag);
}

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const bool horizontal = KVGetBool(args, 0), vertical = KVGetBool(args, 1);
    const float margin = KVGetFloat(args, 2);
    if (CInstance* mover = InstanceContext(self)) Command_MoveWrap(mover, horizontal, vertical, margin);
}

void F_MotionSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float direction = KVGetFloat(args, 0), speed = KVGetFloat(args, 1);
    CInstance* mover = InstanceContext(self);
    if (mover == nullptr) return;
    // Both go through setters rather than fields, so the values derived from direction and speed
    // follow.
    mover->SetDirection(direction);
    mover->SetSpeed(speed);
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float direction = KVGetFloat(args, 0), speed = KVGetFloat(args, 1);
    if (CInstance* mover = InstanceContext(self)) mover->AddMotion(direction, speed);
}

// From the point to the nearest edge of self's box; 0 inside it.
void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const double x = KVGetReal(args, 0), y = KVGetReal(args, 1);
    CInstance* mover = InstanceContext(self);
    if (mover == nullptr) return;
    // The box is computed lazily, so a stale one must be refreshed before m_bbox is read, or the
    // distance would be measured from an outdated box.
    if ((mover->m_instanceFlags & INSTF_BBOX_STALE) != 0) Compute_BoundingBox(mover, true);
    const SBoundingBox& b = mover->m_bbox;
    // Gives the signed gap on one axis, 0 within the box; squaring drops the sign. For a box from
    // 10 to 20 on both axes, the point (23, 6) gives dx = 3 and dy = -4, so the distance is 5.
    auto outside = [](double v, double low, double high) { return v < low ? v - low : (v > high ? v - high : 0.0); };
    const double dx = outside(x, b.left, b.right), dy = outside(y, b.top, b.bottom);
    result = RValue_MakeReal(std::sqrt(dx * dx + dy * dy));
}

// The smallest box gap to a live instance of the target; 1000000 when there is none.
void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t target = KVGetInt32(args, 0);
    CInstance* mover = InstanceContext(self);
    if (mover == nullptr) return;
    // The starting value doubles as the answer for no match, and also caps the result: a larger
    // gap is reported as 1000000.
    float best = float(kNoDistance);
    WithIterator it;
    WithIterator::Begin(&it, target, self, other, false);
    while (CInstance* instance = WithIterator::Current(&it)) {
        WithIterator::Next(&it);
        // Self is left out because its gap to its own box would otherwise win whenever the target
        // includes it.
        if (Instance_IsInstance(instance) && instance != mover && instance->IsLive())
            best = std::min(best, Instance_BoxDistance(instance, mover));
    }
    result = RValue_MakeReal(double(best));
}

} // namespace

// The _solid and _all names bind the same template with All false or true, so an edit to one body
// changes both rows.
void Game_RegisterMotionRows()
{
    Function_Add("move_random", F_MoveRandom, 2);
    Function_Add("place_free", F_PlaceFree, 2);
    Function_Add("place_empty", F_PlaceEmpty, 2);
    Function_Add("place_meeting", F_PlaceMeeting, 3);
    Function_Add("place_snapped", F_PlaceSnapped, 2);
    Function_Add("move_snap", F_MoveSnap, 2);
    Function_Add("move_towards_point", F_MoveTowardsPoint, 3);
    Function_Add("move_contact_solid", F_MoveContact<false>, 2);
    Function_Add("move_contact_all", F_MoveContact<true>, 2);
    Function_Add("move_outside_solid", F_MoveOutside<false>, 2);
    Function_Add("move_outside_all", F_MoveOutside<true>, 2);
    Function_Add("move_and_collide", F_MoveAndCollide, 5);
    Function_Add("move_bounce_solid", F_MoveBounce<false>, 1);
    Function_Add("move_bounce_all", F_MoveBounce<true>, 1);
    Function_Add("move_wrap", F_MoveWrap, 3);
    Function_Add("motion_set", F_MotionSet, 2);
    Function_Add("motion_add", F_MotionAdd, 2);
    Function_Add("distance_to_point", F_DistanceToPoint, 2);
    Function_Add("distance_to_object", F_DistanceToObject, 1);
}
