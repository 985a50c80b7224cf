// gesture_events.h: the queue of gesture events the recognisers post during a gesture pass,
// and their delivery at its end: the local event (type 13, numbers 0 to 12) on the instances
// a gesture collected, then the global one (64 to 76) on every instance that has it, with
// "event_data" holding the event's ds_map meanwhile.
// Invariants: the queue owns the maps of its events until the next pass clears it, and it
// destroys only maps that are still its own (game code may have destroyed one and made
// another at the same index); an event keeps its own copy of the instance list it was
// posted with.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kEventGesture = 13;
constexpr int32_t kGestureGlobalBase = 64;

// Gesture kinds, also the local event numbers.
enum EGestureKind : int32_t
{
    kGestureTap = 0,
    kGestureDoubleTap = 1,
    kGestureDragStart = 2,
    kGestureDragging = 3,
    kGestureDragEnd = 4,
    kGestureFlick = 5,
    kGesturePinchStart = 6,
    kGesturePinchIn = 7,
    kGesturePinchOut = 8,
    kGesturePinchEnd = 9,
    kGestureRotateStart = 10,
    kGestureRotating = 11,
    kGestureRotateEnd = 12,
};

// The kind's local event number, or 64 plus it for the global event; -1 above 12.
int32_t Gesture_EventNumber(int32_t kind, bool global);

// Queues an event with its map (which the queue takes) and the instances it goes to.
void Gesture_PostEvent(int32_t kind, int32_t map, const std::vector<int32_t>& instances);
// The ids of the live instances, made before this call, of the objects that have event
// (type, number) and whose collision shape holds the window point; appended to the list
// (skipping ids already in it) or replacing it.
void Gesture_FindInstancesAtPoint(int32_t type, int32_t number, int32_t x, int32_t y, std::vector<int32_t>* list,
                                  bool append);
void Gesture_DispatchEvents();
void Gesture_ClearEventQueue();

// The number of objects that have any gesture event: looked up at first use and kept until
// Gesture_ForgetEventObjects.
int32_t Gesture_CountEventObjects();
void Gesture_ForgetEventObjects();

// The events of the last pass, in posting order (kind, map).
struct SGestureQueued
{
    int32_t kind;
    int32_t map;
};
std::vector<SGestureQueued> Gesture_QueuedEvents();
