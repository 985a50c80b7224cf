// event_lists.h: for each event, the ready list of the objects that have it, and the set of
// object pairs between which a collision event exists. The step's passes walk the lists
// instead of asking every object; the collision pass tests only the pairs.
// Built from the objects' event maps at game start, and again whenever a built-in changes
// an object's events or parent.
// Invariant: a list holds ascending object indices; it may name an object that was deleted
// since, so readers look each object up.
#pragma once

#include <cstdint>

constexpr int32_t kEventListTypes = 15;
constexpr int32_t kEventListNumbers = 256;

// Rebuilds every list, then CreateColPairs.
void Object_BuildEventLists();
// Marks the objects that take part in collisions (OBJRF_COLLIDES) and fills the pair set.
void CreateColPairs();
// Frees the lists and empties the pair set (shutdown).
void Object_FreeEventLists();

// The objects (ascending indices) that have event (type, number); *count is 0 outside the
// table.
const int32_t* Object_GetEventList(int32_t type, int32_t number, int32_t* count);
// Whether a collision event exists between the two objects, in either direction.
bool Object_HasCollisionPair(int32_t a, int32_t b);
// Calls fn(smaller index, larger index) once for each pair of the set, in no set order.
void Object_ForEachCollisionPair(void (*fn)(int32_t a, int32_t b));
