// physics_shape.h: an object's physics block for the physics fuzz programs' games.
#pragma once

#include "gamewriter/game_writer.h"

#include <utility>
#include <vector>

// kind 0 circle (point 0 the centre, the x of point 1 the radius), 1 box, 2 polygon.
inline SObjectPhysics PhysicsShape(int32_t kind, float density, std::vector<std::pair<float, float>> points)
{
    SObjectPhysics p;
    p.enabled = true;
    p.shape = kind;
    p.density = density;
    p.vertices = std::move(points);
    return p;
}
