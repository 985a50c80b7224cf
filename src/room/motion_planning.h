// motion_planning.h: the linear and potential-field planners. A step moves the instance one
// step towards a goal; a path form walks the whole way, records it in a path and puts the
// instance back where it was, facing as it did.
// A position is free for the instance when, with target -3, no instance at all (checkAll)
// or no solid instance meets it there, and with an object when no instance of it does.
// Self is an instance: the built-ins check that before calling. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

struct SPotentialSettings
{
    float maxRotation = 30.0f;  // degrees one step may turn from the current direction
    float rotationStep = 10.0f; // degrees between the directions tried
    float ahead = 3.0f;         // steps ahead a direction must be free
    bool onSpot = true;         // turn on the spot when no direction is free
};

// Stores the settings, each number raised to at least 1.
void MPPotential_SetSettings(float maxRotation, float rotationStep, float ahead, bool onSpot);
const SPotentialSettings& MPPotential_GetSettings();

// True when the goal was within one step (the instance moved there when it was free).
bool MPLinear_Step(CInstance* self, float x, float y, float stepSize, int32_t target, bool checkAll);
bool MPPotential_Step(CInstance* self, float x, float y, float stepSize, int32_t target, bool checkAll);

// Write the walk into the path (straight, open, from the instance's position); true when
// it reached the goal. False at once, the path untouched, for a step size not above 0, a
// goal or instance position that is not finite and, for the potential walk, a factor not
// at least 1: that walk fails once it is longer than the straight distance times the factor.
bool MPLinear_Path(CInstance* self, CPath* path, float xGoal, float yGoal, float stepSize, int32_t target,
                   bool checkAll);
bool MPPotential_Path(CInstance* self, CPath* path, float xGoal, float yGoal, float stepSize, float factor,
                      int32_t target, bool checkAll);
