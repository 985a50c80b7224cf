// gesture_events.cpp: see gesture_events.h; also the gesture built-ins.
#include "input/gesture_events.h"

#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "ds/ds_value.h"
#include "input/gesture.h"
#include "room/instance.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_listeners.h"
#include "runtime/event_lists.h"
#include "runtime/event_state.h"
#include "runtime/game_step.h"
#include "runtime/object_resource.h"
#include "runtime/window_services.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_services.h"

#include <algorithm>
#include <cmath>

// Holds gesture events from the moment a recogniser posts them until their maps are destroyed, and
// gives games access to the recognisers' parameters. Gesture_PostEvent only appends to g_Queue;
// Gesture_DispatchEvents then hands each entry to Deliver and leaves it in place, so
// Gesture_QueuedEvents can still list it afterwards. Gesture_ClearEventQueue must therefore run
// before the next pass posts anything, or old events would be delivered again. The built-ins read
// and write g_GestureParameters directly, with no range checks.
SGestureParameters g_GestureParameters;

namespace {

// Bounds both Gesture_EventNumber and the loop in Gesture_CountEventObjects, so a kind added after
// this one is rejected and not counted until this moves.
constexpr int32_t kLastGestureKind = kGestureRotateEnd;
constexpr double kMicrosPerSecond = 1000000.0;

struct SGestureEvent
{
    int32_t kind;
    int32_t map;
    // What the map's index named when it was posted, and its "gesture" value: a map the game
    // made after destroying this one may sit at the same index and even the same address.
    CDS_Map* mapObject;
    // NaN is unequal even to itself, so a map posted without a real "gesture" value never passes
    // the ownership test in Gesture_ClearEventQueue and is not destroyed there.
    double gesture;
    std::vector<int32_t> instances;
};

std::vector<SGestureEvent> g_Queue;
int32_t g_EventObjects = -1; // -1: not looked up yet

// The map's "gesture" value; NaN when it has none.
double GestureOf(CDS_Map* map)
{
    if (map == nullptr) return NAN;
    RValue key = RValue_MakeUndefined();
    RValue_SetString(&key, "gesture");
    const CDS_MapPair* pair = map->Find(key);
    RValue_Free(&key);
    return pair != nullptr && RValue_Kind(pair->value) == VALUE_REAL ? pair->value.real : NAN;
}

// Stamps come from the event-pass counter: with a stamp of 41, an instance marked 42 was made
// after the delivery began and is passed over.
bool Deliverable(const CInstance* instance, int64_t stamp)
{
    return instance != nullptr && instance->IsLive() && instance->m_passStamp <= stamp;
}

void Deliver(const SGestureEvent& e)
{
    const int32_t local = Gesture_EventNumber(e.kind, false);
    // One stamp serves both the local and the global half, so an instance created by a local
    // handler does not get the global event of the same gesture either.
    const int64_t stamp = Run_TakePassValue();
    g_EventState.eventDataMap = e.map;
    for (int32_t id : e.instances) {
        if (id < 0) continue;
        // Looked up by id on each turn, because the handler of an earlier instance may have
        // destroyed this one.
        CInstance* instance = Instance_Find(id);
        // The list was collected before delivery and may have been gathered for another event
        // number, so the object is asked again whether it has this event.
        if (!Deliverable(instance, stamp) || instance->m_pObject == nullptr ||
            !instance->m_pObject->HasEvent(kEventGesture, local))
            continue;
        Event_Perform(instance, instance, kEventGesture, local);
    }
    const int32_t global = Gesture_EventNumber(e.kind, true);
    Event_ForEachListener(kEventGesture, global, stamp, [&](CObjectResource*, CInstance* instance) {
        Event_Perform(instance, instance, kEventGesture, global);
    });
    // Handlers run later must not see this event's map as their own; the map itself lives on until
    // the queue is cleared.
    g_EventState.eventDataMap = -1;
}

// --- built-ins: setters take one argument and return nothing, getters return a real

int64_t Micros(RValue* args)
{
    // The cast drops any fraction of a microsecond: 0.25 seconds becomes 250000.
    return int64_t(KVGetReal(args, 0) * kMicrosPerSecond);
}

void SetReal(RValue& result, double value)
{
    RValue_SetReal(&result, value);
}

void F_GestureDragTime(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureParameters.dragTime = Micros(args);
}
void F_GestureDragDistance(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureParameters.dragDistance = KVGetFloat(args, 0);
}
void F_GestureFlickSpeed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureParameters.flickSpeed = KVGetFloat(args, 0);
}
void F_GestureDoubleTapTime(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureParameters.doubleTapTime = Micros(args);
}
void F_GestureDoubleTapDistance(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureParameters.doubleTapDistance = KVGetFloat(args, 0);
}
void F_GesturePinchDistance(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureParameters.pinchDistance = KVGetFloat(args, 0);
}
void F_GesturePinchAngleTowards(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureParameters.pinchAngleTowards = KVGetFloat(args, 0);
}
void F_GesturePinchAngleAway(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureParameters.pinchAngleAway = KVGetFloat(args, 0);
}
void F_GestureRotateTime(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureParameters.rotateTime = Micros(args);
}
void F_GestureRotateAngle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureParameters.rotateAngle = KVGetFloat(args, 0);
}
void F_GestureTapCount(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureParameters.tapCount = KVGetBool(args, 0);
}
void F_GestureGetDragTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, double(g_GestureParameters.dragTime) / kMicrosPerSecond);
}
void F_GestureGetDragDistance(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The float is widened, not rounded: the default 0.1f reads back as about 0.1000000015, so a
    // game comparing it with 0.1 finds them different.
    SetReal(result, g_GestureParameters.dragDistance);
}
void F_GestureGetFlickSpeed(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_GestureParameters.flickSpeed);
}
void F_GestureGetDoubleTapTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, double(g_GestureParameters.doubleTapTime) / kMicrosPerSecond);
}
void F_GestureGetDoubleTapDistance(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_GestureParameters.doubleTapDistance);
}
void F_GestureGetPinchDistance(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_GestureParameters.pinchDistance);
}
void F_GestureGetPinchAngleTowards(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_GestureParameters.pinchAngleTowards);
}
void F_GestureGetPinchAngleAway(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_GestureParameters.pinchAngleAway);
}
void F_GestureGetRotateTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, double(g_GestureParameters.rotateTime) / kMicrosPerSecond);
}
void F_GestureGetRotateAngle(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_GestureParameters.rotateAngle);
}
void F_GestureGetTapCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_GestureParameters.tapCount ? 1.0 : 0.0);
}

} // namespace

int32_t Gesture_EventNumber(int32_t kind, bool global)
{
    // The unsigned comparison catches negative kinds too, since -1 becomes 4294967295. Kind 5
    // gives 5 locally and 69 globally.
    if (uint32_t(kind) > uint32_t(kLastGestureKind)) return -1;
    return global ? kGestureGlobalBase + kind : kind;
}

void Gesture_PostEvent(int32_t kind, int32_t map, const std::vector<int32_t>& instances)
{
    // The address and "gesture" value are taken now, while the index surely still means the
    // poster's map; the clearing compares against both.
    CDS_Map* object = DsMap_Get(map);
    g_Queue.push_back({kind, map, object, GestureOf(object), instances});
}

void Gesture_FindInstancesAtPoint(int32_t type, int32_t number, int32_t x, int32_t y, std::vector<int32_t>* list,
                                  bool append)
{
    if (!append) list->clear();
    // Marks where the ids of earlier calls end. Appending to {7, 9} when 9 and 12 are hit gives
    // {7, 9, 12}.
    const size_t before = list->size();
    int roomX = 0, roomY = 0;
    Window_ToRoomCoords(x, y, &roomX, &roomY);
    Event_ForEachListener(type, number, Run_TakePassValue(), [&](CObjectResource*, CInstance* instance) {
        if (!instance->CollisionPoint(float(roomX), float(roomY), true)) return;
        // Worked out afresh for each instance, because a push_back may reallocate the list and
        // invalidate older iterators.
        const auto end = list->begin() + long(before);
        if (append && std::find(list->begin(), end, instance->m_id) != end) return;
        list->push_back(instance->m_id);
    });
}

// Handlers run inside this walk over g_Queue, so nothing they reach may post to the queue or clear
// it: either would invalidate the loop and the entry being delivered.
void Gesture_DispatchEvents()
{
    for (const SGestureEvent& e : g_Queue)
        Deliver(e);
}

void Gesture_ClearEventQueue()
{
    // Held over the whole loop, so that looking a map up, comparing it and destroying it count as
    // one step.
    DsMutexHold hold;
    for (const SGestureEvent& e : g_Queue) {
        CDS_Map* now = DsMap_Get(e.map);
        // The stored address is only compared, never followed, since its map may be gone. If the
        // index and address match but the posted value was 17 and the map there now has no
        // "gesture", NaN differs from 17 and the game's map is kept.
        if (now != nullptr && now == e.mapObject && GestureOf(now) == e.gesture) DsMap_DestroyHandle(e.map);
    }
    g_Queue.clear();
}

// Adds up the lists of all 26 event numbers, so an object with both a tap and a flick event counts
// twice; only zero against non-zero says whether the game uses gestures.
int32_t Gesture_CountEventObjects()
{
    if (g_EventObjects >= 0) return g_EventObjects;
    int32_t total = 0;
    for (int32_t kind = 0; kind <= kLastGestureKind; ++kind) {
        for (bool global : {false, true}) {
            int32_t count = 0;
            Object_GetEventList(kEventGesture, Gesture_EventNumber(kind, global), &count);
            total += count;
        }
    }
    // Zero is kept as an answer too, so a game without gesture events is not searched again on
    // each call.
    g_EventObjects = total;
    return total;
}

// Needed whenever the set of objects or their events changes, as the kept total would otherwise go
// on describing the old set.
void Gesture_ForgetEventObjects()
{
    g_EventObjects = -1;
}

// Returns copies of the index alone, so a map the game has destroyed since is still listed.
std::vector<SGestureQueued> Gesture_QueuedEvents()
{
    std::vector<SGestureQueued> out;
    for (const SGestureEvent& e : g_Queue)
        out.push_back({e.kind, e.map});
    return out;
}

// The last number is the argument count: setters read args[0] without checking the count they are
// passed, so they must stay registered with 1.
void Gesture_RegisterBuiltins()
{
    Function_Add("gesture_drag_time", F_GestureDragTime, 1);
    Function_Add("gesture_drag_distance", F_GestureDragDistance, 1);
    Function_Add("gesture_flick_speed", F_GestureFlickSpeed, 1);
    Function_Add("gesture_double_tap_time", F_GestureDoubleTapTime, 1);
    Function_Add("gesture_double_tap_distance", F_GestureDoubleTapDistance, 1);
    Function_Add("gesture_pinch_distance", F_GesturePinchDistance, 1);
    Function_Add("gesture_pinch_angle_towards", F_GesturePinchAngleTowards, 1);
    Function_Add("gesture_pinch_angle_away", F_GesturePinchAngleAway, 1);
    Function_Add("gesture_rotate_time", F_GestureRotateTime, 1);
    Function_Add("gesture_rotate_angle", F_GestureRotateAngle, 1);
    Function_Add("gesture_tap_count", F_GestureTapCount, 1);
    Function_Add("gesture_get_drag_time", F_GestureGetDragTime, 0);
    Function_Add("gesture_get_drag_distance", F_GestureGetDragDistance, 0);
    Function_Add("gesture_get_flick_speed", F_GestureGetFlickSpeed, 0);
    Function_Add("gesture_get_double_tap_time", F_GestureGetDoubleTapTime, 0);
    Function_Add("gesture_get_double_tap_distance", F_GestureGetDoubleTapDistance, 0);
    Function_Add("gesture_get_pinch_distance", F_GestureGetPinchDistance, 0);
    Function_Add("gesture_get_pinch_angle_towards", F_GestureGetPinchAngleTowards, 0);
    Function_Add("gesture_get_pinch_angle_away", F_GestureGetPinchAngleAway, 0);
    Function_Add("gesture_get_rotate_time", F_GestureGetRotateTime, 0);
    Function_Add("gesture_get_rotate_angle", F_GestureGetRotateAngle, 0);
    Function_Add("gesture_get_tap_count", F_GestureGetTapCount, 0);
}
