// physics_checks.h: the library's preconditions, tested before every call that relies on
// them. The installed Box2D stops the process when one of its own checks fails, so the
// layer never makes such a call: it raises the failure as a script runtime error through
// Physics_AssertHandler instead, and the caller then makes no call at all.
// Every check returns true when the library may be called; a false has raised already (or
// noted the error, while errors are suppressed), and the caller leaves the library alone.
// Besides the library's own checks, values are kept inside the range its float sums stay
// finite in: beyond it they overflow to infinities, whose NaNs then fail its checks in a
// later step, where nothing can test for them.
#pragma once

#include <cstdint>

struct b2Vec2;
class b2Body;
class b2Fixture;
class b2Shape;

// The widest values passed on: coordinates in metres, densities, friction and restitution
// keep masses, inertias and impulses finite; speeds, gravity, forces and angles keep the
// velocity sums finite.
constexpr float kPhysicsMaxCoordinate = 1e6f;
constexpr float kPhysicsMaxMaterial = 1e6f;
constexpr float kPhysicsMaxMotion = 1e10f;

// The assertion hook: with a false condition, "%ls %s" (the expression, a blank, the
// context text) is raised as a runtime error; a true condition does nothing.
void Physics_AssertHandler(bool condition, const wchar_t* expression);

// A finite value of at most `limit` in size.
bool PhysicsCheck_Value(float value, float limit, const wchar_t* expression);
// A finite value from 0 to `limit`.
bool PhysicsCheck_NonNegative(float value, float limit, const wchar_t* expression);
bool PhysicsCheck_Point(const b2Vec2& point, float limit, const wchar_t* expression);

// b2PolygonShape::Set: 3 to 8 points in range that still span an area after the library
// welds points closer than half the linear slop.
bool PhysicsCheck_Polygon(const b2Vec2* points, int32_t count);
// b2ChainShape::CreateChain (2 points or more) and CreateLoop (3 or more): neighbours
// (for a loop also the last and the first) more than the linear slop apart.
bool PhysicsCheck_Chain(const b2Vec2* points, int32_t count, bool loop);
// Every coordinate and radius of the shape in range, and a shape that will carry a
// density other than 0 with an area the library's mass sums accept.
bool PhysicsCheck_Shape(const b2Shape& shape, float density);
// The body's mass data recomputed (b2Body::ResetMassData) with `added` (of `addedDensity`)
// prepended to its fixtures, `changed` taken at `changedDensity` (0 as the library skips a
// fixture without density, so also for one about to go), and rotation fixed or not: its
// rotational inertia about the centre must stay above 0 where the library needs it to.
bool PhysicsCheck_MassReset(const b2Body* body, const b2Shape* added, float addedDensity, const b2Fixture* changed,
                            float changedDensity, bool fixedRotation);
// b2Body::SetMassData: a mass in range, and an inertia above mass x |centre|^2.
bool PhysicsCheck_MassData(float mass, const b2Vec2& centre, float inertia);
