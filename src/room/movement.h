// movement.h: the commands that move an instance directly or change its motion: head for a
// point, snap to a grid, wrap around the room, jump to a random free place, bounce, move into
// contact or out of collision, and move along a vector sliding around obstacles.
// Positions change only through CInstance::SetPosition and motion only through the motion
// setters, so the derived values, the box and the collision entry stay consistent. A
// position is free for the "_solid" forms when no solid instance is met there
// (CInstance::PlaceFree), for the "_all" forms when no instance at all is (PlaceEmpty).
// Self is an instance: the built-ins check that before calling.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
// Each axis whose snap is above 0 goes to the nearest multiple (ties to even).
void Command_MoveSnap(CInstance* self, float hsnap, float vsnap);
// Nothing without a current room.
void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin);
// Up to 100 tries at a random free place that keeps the box inside the room; nothing
// without a current room.
void Command_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap);
void Command_MoveBounce(CInstance* self, bool advanced, bool all);
// At most `maximum` unit steps (1000 when 0 or less) in the direction.
void Command_MoveContact(CInstance* self, float direction, float maximum, bool all);
void Command_MoveOutside(CInstance* self, float direction, float maximum, bool all);

// move_and_collide's settings beyond the vector and the target.
struct SMoveAndCollide
{
    int32_t iterations = 4;
    float xOff = 0.0f, yOff = 0.0f; // the slide direction; (0, 0) for none
    float maxXMove = -1.0f, maxYMove = -1.0f; // 0 or more limits the axis around the start
};
// Moves self by (dx, dy) in steps, sliding around instances of the target; `met` receives,
// once each, every instance that blocked a step (in the order met).
void Command_MoveAndCollide(CInstance* self, CInstance* other, float dx, float dy, int32_t target,
                            const SMoveAndCollide& settings, std::vector<CInstance*>* met);
