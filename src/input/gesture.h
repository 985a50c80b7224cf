// gesture.h: seam for touch gesture recognition and the gesture events and built-ins. Not
// built yet: no gesture is recognised and the gesture built-ins are not registered.
#pragma once

// The mouse pass runs this first: recognises gestures from the touches and raises their events.
void Gesture_Update();
void Gesture_RegisterBuiltins();
