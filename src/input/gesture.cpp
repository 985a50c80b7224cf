// gesture.cpp: seams; see gesture.h.
#include "input/gesture.h"

#include "input/input_lifecycle.h"

void Gesture_Update()
{
}

void Gesture_RegisterBuiltins()
{
}

void Gesture_Free()
{
}
