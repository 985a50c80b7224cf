// gesture.h: touch gesture recognition. Once per step the mouse pass runs the gesture pass:
// devices 0 (the mouse) to 9 (touch contacts) are followed while their button 1 is held;
// each finger's short history of positions feeds a single-finger recogniser (tap, double
// tap, drag, flick) and each pair of fingers a pinch and a rotate detector. Recognisers
// post gesture events (event type 13), delivered in the same pass (gesture_events.h).
// The pass does anything only in games of header major version 2 or later whose objects
// have any gesture event. Distances are inches at the display's DPI; times microseconds.
// Main thread only.
#pragma once

#include <cstdint>

// The recognisers' parameters, which the gesture built-ins set and read.
struct SGestureParameters
{
    int64_t dragTime = 160000;      // a held finger becomes a drag after this
    float dragDistance = 0.1f;      // a finger moving more than this in one step drags
    float flickSpeed = 2.0f;        // inches per second: a drag ending faster is a flick
    int64_t doubleTapTime = 100000; // the longest pause before the next touch of a multi-tap
    float doubleTapDistance = 0.1f; // how close that touch must land
    float pinchDistance = 0.1f;     // the movement before a pinch is considered
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    float rotateAngle = 5.0f;      // degrees the pair must turn within the rotate time
    int64_t rotateTime = 160000;
    bool tapCount = true;
};
extern SGestureParameters g_GestureParameters;

// The pass, at the clock's time.
void Gesture_Update();
// The pass at `now` (microseconds); the clock stays out of it.
void Gesture_UpdateAt(int64_t now);
// The 22 gesture built-ins (registered by the interaction group in games of major version 2).
void Gesture_RegisterBuiltins();
