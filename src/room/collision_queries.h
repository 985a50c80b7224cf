// collision_queries.h: where instances are: which instance of a target a point, rectangle,
// ellipse or segment touches, which one self would meet at another position, the nearest
// and furthest, how many, how far apart. The placement tests themselves are CInstance
// members (PlaceEmpty, PlaceFree, PlaceMeeting) defined in collision_queries.cpp.
// Targets: -3 every instance of the current room, an object index (the object and its
// descendants), an instance id (100000 and up). Only live instances are found. A query on
// the rectangle, segment, place or point-meeting forms searches the collision tree when
// the target has enough instances (collision_tree.h) and walks the instances otherwise;
// the rest always walk. Main thread; the shape tests run no script code.
#pragma once

#include <cstdint>
#include <vector>

class CDS_List;
class CInstance;

// The shape queries: the first instance hit, or, with `hits`, none and every instance hit
// appended to it. With `notMe` self is left out.
CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  std::vector<CInstance*>* hits);
CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe, std::vector<CInstance*>* hits);
CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, std::vector<CInstance*>* hits);
CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe, std::vector<CInstance*>* hits);
// The instances of the target that self meets when placed at (x, y); self stays where it
// is. Raises "current self is not an instance" for a self of another kind.
CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target, std::vector<CInstance*>* hits);
// The instances of the target whose precise shape holds the point.
CInstance* Command_InstancePosition(float x, float y, int32_t target, std::vector<CInstance*>* hits);
// position_meeting: -1 and -2 stand for self and other.
bool Command_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int32_t target);
// By the instances' positions; the first of equal candidates wins; self counts. Instance
// ids find nothing.
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);
// Live instances of the target, counting those whose object change or activation waits.
int32_t Command_InstanceNumber(int32_t target);
// The whole-pixel gap between two boxes; 1000000 for a missing, dead or the same instance.
float Instance_BoxDistance(CInstance* instance, CInstance* self);
// Appends the hits to a ds_list as instance references, in the order found or, ordered,
// by ascending distance of their positions from (x, y).
void Collision_ListToDsList(const std::vector<CInstance*>& hits, CDS_List* list, float x, float y, bool ordered);

// Geometry of the point_in_ and rectangle_in_ built-ins: 0 outside, 1 inside, 2 overlapping.
bool Math_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
int32_t Math_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2);
int32_t Math_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float radius);
int32_t Math_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                                 float x3, float y3);
