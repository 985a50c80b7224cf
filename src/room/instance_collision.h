// instance_collision.h: whether two instances touch. The shape tests of one instance are
// CInstance members (instance.h) defined in instance_collision.cpp; its box is
// Compute_BoundingBox (bounding_box.h).
// Every test goes from cheap to dear: the axis-aligned boxes, then the turned rectangles of
// sprites that ask for them, then the precise masks. Skeleton sprites collide through the
// skeleton module's tests once that exists; until then no instance has skeleton state.
#pragma once

class CInstance;

// Whether self touches other; with refreshBoxes, stale boxes are recomputed first (the
// collision pass and the tree queries have just refreshed them and pass false).
bool Collision_Instance(CInstance* self, CInstance* other, bool refreshBoxes);
