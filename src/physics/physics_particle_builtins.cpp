// physics_particle_builtins.cpp: the "Physics.." rows of the particles. Each needs the
// room's world and, without one, raises its label followed by "() The current room does not
// have a physics world representation". Indexes and group ids that name nothing do nothing
// and read as 0.
#include "physics/physics_builtins.h"

#include <algorithm>

#include "draw/sprite.h"
#include "ds/ds_builtins.h"
#include "ds/ds_list.h"
#include "physics/physics_checks.h"
#include "physics/physics_world.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

constexpr float kPi = 3.1415927f;
// Sizes the stack array for the polygon's numbers.
constexpr int32_t kMaxPolygonNumbers = 16; // 8 points

void SetReal(RValue& result, double value)
{
    RValue_SetReal(&result, value);
}

// Returns null after raising, so callers must still test the result before using it. The label is
// passed in because some built-ins raise under a name other than their registered one.
CPhysicsWorld* WorldFor(const char* label)
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) KVError("%s() The current room does not have a physics world representation", label);
    return world;
}

// Like WorldFor, it raises and then returns null, and callers skip the write in that case.
IBuffer* BufferArg(RValue* args, int32_t index)
{
    IBuffer* buffer = Buffer_Get(KVGetInt32(args, index));
    if (buffer == nullptr) KVError("Illegal Buffer Index");
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Particles

void F_PhysicsParticleCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first, so a short argument list or a missing world leaves -1 for the script; a
    // successful call replaces it with the world's answer.
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 8)) return;
    const uint32_t flags = KVGetUint32(args, 0);
    const float x = KVGetFloat(args, 1), y = KVGetFloat(args, 2), vx = KVGetFloat(args, 3), vy = KVGetFloat(args, 4);
    const uint32_t colour = KVGetUint32(args, 5);
    const float alpha = KVGetFloat(args, 6);
    const int32_t category = KVGetInt32(args, 7);
    // Position and velocity are passed on exactly as the script gave them; this layer does no
    // scaling for them.
    if (CPhysicsWorld* world = WorldFor("physics_particle_create"))
        SetReal(result, world->CreateParticle(flags, x, y, vx, vy, colour, alpha, category));
}

void F_PhysicsParticleDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const int32_t index = KVGetInt32(args, 0);
    // The index is not tested here; it goes to the world as read.
    if (CPhysicsWorld* world = WorldFor("physics_particle_delete")) world->DeleteParticle(index);
}

void F_PhysicsParticleDeleteRegionCircle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 3)) return;
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1), radius = KVGetFloat(args, 2);
    // Centre and radius stay in the script's units on the way to the world.
    if (CPhysicsWorld* world = WorldFor("physics_particle_delete_region_circle"))
        world->DeleteParticlesInCircle(x, y, radius);
}

void F_PhysicsParticleDeleteRegionBox(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 4)) return;
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    // The last two arguments are half extents, so 10 and 5 describe a box 20 wide and 10 high
    // around the point.
    const float halfWidth = KVGetFloat(args, 2), halfHeight = KVGetFloat(args, 3);
    if (CPhysicsWorld* world = WorldFor("physics_particle_delete_region_box"))
        world->DeleteParticlesInBox(x, y, halfWidth, halfHeight);
}

// A list of numbers x1, y1, x2, y2 ...; its size / 2 points (at most 8 are used).
void F_PhysicsParticleDeleteRegionPoly(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    // Here the world is looked up before the argument is read, so a missing world is raised before
    // the list is looked at.
    CPhysicsWorld* world = WorldFor("physics_particle_delete_region_poly");
    if (world == nullptr) return;
    CDS_List* list = DsArg_List(args, 0);
    // A missing or empty list ends the call with nothing deleted.
    if (list == nullptr || list->Empty()) return;
    // Integer division drops an unpaired last number: 7 numbers make 3 points.
    const int32_t points = list->Size() / 2;
    float numbers[kMaxPolygonNumbers];
    // Keeps the copy inside the array: a list of 20 numbers has 16 of them read, one of 7 has 6.
    const int32_t read = std::min(2 * points, kMaxPolygonNumbers);
    for (int32_t i = 0; i < read; ++i)
        numbers[i] = float(RValue_ToReal(list->Get(i)));
    world->DeleteParticlesInPolygon(numbers, points);
}

void F_PhysicsParticleSetFlags(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const int32_t index = KVGetInt32(args, 0);
    const uint32_t flags = KVGetUint32(args, 1);
    // Goes directly to the particle system, since flags need no unit conversion from the world.
    if (CPhysicsWorld* world = WorldFor("physics_particle_set_flags")) world->m_particles.SetFlags(index, flags);
}

void F_PhysicsParticleSetCategoryFlags(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const int32_t category = KVGetInt32(args, 0);
    const uint32_t flags = KVGetUint32(args, 1);
    // The category comes first and selects the particles; the flags follow.
    if (CPhysicsWorld* world = WorldFor("physics_particle_set_category_flags"))
        world->m_particles.SetCategoryFlags(category, flags);
}

void F_PhysicsParticleDraw(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 4)) return;
    const uint32_t mask = KVGetUint32(args, 0);
    const int32_t category = KVGetInt32(args, 1), sprite = KVGetInt32(args, 2), frame = KVGetInt32(args, 3);
    // Both draw built-ins raise under this shared label when there is no world.
    const CPhysicsWorld* world = WorldFor("physics_particles_draw");
    if (world == nullptr) return;
    // An index that names no sprite draws nothing and raises nothing here.
    if (CSprite* s = Sprite_Get(sprite)) world->DrawParticles(mask, category, s, frame);
}

void F_PhysicsParticleDrawExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 9)) return;
    const uint32_t mask = KVGetUint32(args, 0);
    const int32_t category = KVGetInt32(args, 1), sprite = KVGetInt32(args, 2), frame = KVGetInt32(args, 3);
    const float xScale = KVGetFloat(args, 4), yScale = KVGetFloat(args, 5), angle = KVGetFloat(args, 6);
    const uint32_t colour = KVGetUint32(args, 7);
    const float alpha = KVGetFloat(args, 8);
    const CPhysicsWorld* world = WorldFor("physics_particles_draw");
    if (world == nullptr) return;
    if (CSprite* s = Sprite_Get(sprite))
        world->DrawParticlesExt(mask, category, s, frame, xScale, yScale, angle * kPi / 180.0f, colour, alpha);
}

void F_PhysicsParticleCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Without a world the result is -1, which a script can tell from an empty world's 0.
    SetReal(result, -1);
    if (const CPhysicsWorld* world = WorldFor("physics_particle_count")) SetReal(result, world->m_particles.Count());
}

void F_PhysicsParticleGetData(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The result stays -1 even when the write succeeds; the data reaches the script through the
    // buffer alone.
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const uint32_t fields = KVGetUint32(args, 1);
    const CPhysicsWorld* world = WorldFor("physics_particle_data");
    if (world == nullptr) return;
    // The range is half-open, so 0 and the count cover all particles. The buffer is looked up
    // after the world, so a missing world is raised first.
    if (IBuffer* buffer = BufferArg(args, 0)) world->WriteParticleData(buffer, fields, 0, world->m_particles.Count());
}

void F_PhysicsParticleGetDataParticle(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 3)) return;
    const int32_t index = KVGetInt32(args, 0);
    const uint32_t fields = KVGetUint32(args, 2);
    const CPhysicsWorld* world = WorldFor("physics_particle_get_data_particle");
    if (world == nullptr) return;
    // One particle is written as the half-open range from its index to the next, through the same
    // writer as the full dump.
    if (IBuffer* buffer = BufferArg(args, 1)) world->WriteParticleData(buffer, fields, index, index + 1);
}

// ---------------------------------------------------------------------------------------------
// Groups

void F_PhysicsParticleGroupBegin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Starts a group that the following calls shape and EndParticleGroup completes. No id is
    // passed between those calls: the group being built belongs to the world.
    if (!KVCheckArgCountAtLeast(argc, 12)) return;
    const uint32_t flags = KVGetUint32(args, 0), groupFlags = KVGetUint32(args, 1);
    const float x = KVGetFloat(args, 2), y = KVGetFloat(args, 3), angle = KVGetFloat(args, 4);
    const float vx = KVGetFloat(args, 5), vy = KVGetFloat(args, 6), angularVelocity = KVGetFloat(args, 7);
    const uint32_t colour = KVGetUint32(args, 8);
    const float alpha = KVGetFloat(args, 9), strength = KVGetFloat(args, 10);
    const int32_t category = KVGetInt32(args, 11);
    // The angle is handed over as the script gave it, unlike the sprite angle in the extended
    // draw, which is converted in this layer.
    if (CPhysicsWorld* world = WorldFor("physics_particle_group_begin"))
        world->BeginParticleGroup(flags, groupFlags, x, y, angle, vx, vy, angularVelocity, colour, alpha, strength,
                                  category);
}

void F_PhysicsParticleGroupCircle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const float radius = KVGetFloat(args, 0);
    // Gives the group under construction its shape, so it belongs between begin and end.
    if (CPhysicsWorld* world = WorldFor("physics_particle_group_circle")) world->SetParticleGroupCircle(radius);
}

void F_PhysicsParticleGroupBox(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    // Half extents again, as for the delete region.
    const float halfWidth = KVGetFloat(args, 0), halfHeight = KVGetFloat(args, 1);
    if (CPhysicsWorld* world = WorldFor("physics_particle_group_box"))
        world->SetParticleGroupBox(halfWidth, halfHeight);
}

void F_PhysicsParticleGroupPolygon(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Takes no coordinates: the corners arrive one at a time through the add-point built-in.
    if (CPhysicsWorld* world = WorldFor("physics_particle_group_polygon")) world->SetParticleGroupPolygon();
}

void F_PhysicsParticleGroupAddPoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    // Adds one corner per call, in the order the script makes the calls.
    if (CPhysicsWorld* world = WorldFor("physics_particle_group_add_point")) world->AddParticleGroupPoint(x, y);
}

void F_PhysicsParticleGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, -1);
    // Returns the value from ending the group; the -1 set above remains when there is no world.
    if (CPhysicsWorld* world = WorldFor("physics_particle_group_end")) SetReal(result, world->EndParticleGroup());
}

void F_PhysicsParticleGroupJoin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const int32_t to = KVGetInt32(args, 0), from = KVGetInt32(args, 1);
    // The receiving group is the first argument and the group joined to it the second, so swapping
    // them changes which one is named as the target.
    if (CPhysicsWorld* world = WorldFor("physics_particle_group_join")) world->JoinParticleGroups(to, from);
}

void F_PhysicsParticleGroupDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const int32_t group = KVGetInt32(args, 0);
    // The id goes to the world unchecked by this function.
    if (CPhysicsWorld* world = WorldFor("physics_particle_group_delete")) world->DeleteParticleGroup(group);
}

void F_PhysicsParticleGroupGetData(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 3)) return;
    const int32_t id = KVGetInt32(args, 0);
    const uint32_t fields = KVGetUint32(args, 2);
    const CPhysicsWorld* world = WorldFor("physics_particle_group_get_data");
    if (world == nullptr) return;
    // The buffer is resolved before the group, so a bad buffer index raises even when the group id
    // names nothing.
    IBuffer* buffer = BufferArg(args, 1);
    const SParticleGroup* group = world->m_particles.Group(id);
    // A group's particles lie in one run from first up to but not including last, so it can use
    // the same writer as the whole system.
    if (buffer != nullptr && group != nullptr) world->WriteParticleData(buffer, fields, group->first, group->last);
}

// A group's value by id, 0 for an id that names no group; the built-in's name is its label.
using GroupRead = double (*)(const CPhysicsWorld&, const SParticleGroup&);
// One body serves all the group queries. The label and the reader are template arguments, so each
// pairing becomes a plain function that the table can hold without extra data.
template <const char* TName, GroupRead TRead>
void F_PhysicsParticleGroupQuery(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Leaves the result untouched on a short argument list or a missing world, unlike the
    // built-ins that start from -1.
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const int32_t id = KVGetInt32(args, 0);
    const CPhysicsWorld* world = WorldFor(TName);
    if (world == nullptr) return;
    const SParticleGroup* group = world->m_particles.Group(id);
    // The reader runs only for an existing group, so the readers below need no null test.
    SetReal(result, group != nullptr ? TRead(*world, *group) : 0.0);
}

double GroupCount(const CPhysicsWorld&, const SParticleGroup& g)
{
    // The end is exclusive: first 10 and last 25 make 15 particles.
    return g.last - g.first;
}
double GroupMass(const CPhysicsWorld& w, const SParticleGroup& g)
{
    // Mass is returned without conversion, in the units the particle system keeps.
    return w.m_particles.GroupStats(g).mass;
}
double GroupInertia(const CPhysicsWorld& w, const SParticleGroup& g)
{
    // Inertia also skips the scale, so it stays in terms of metres and not pixels.
    return w.m_particles.GroupStats(g).inertia;
}
double GroupCentreX(const CPhysicsWorld& w, const SParticleGroup& g)
{
    // Dividing by the scale undoes the conversion to metres: at a scale of 0.1, 2 metres read as
    // 20 pixels.
    return w.m_particles.GroupStats(g).centre.x / w.m_scale;
}
double GroupCentreY(const CPhysicsWorld& w, const SParticleGroup& g)
{
    return w.m_particles.GroupStats(g).centre.y / w.m_scale;
}
double GroupVelX(const CPhysicsWorld& w, const SParticleGroup& g)
{
    // A velocity is a length per second, so it converts like a position.
    return w.m_particles.GroupStats(g).linearVelocity.x / w.m_scale;
}
double GroupVelY(const CPhysicsWorld& w, const SParticleGroup& g)
{
    return w.m_particles.GroupStats(g).linearVelocity.y / w.m_scale;
}
double GroupAngVel(const CPhysicsWorld& w, const SParticleGroup& g)
{
    // Turns radians per second into degrees per second, so about 1.5708 reads as 90.
    return w.m_particles.GroupStats(g).angularVelocity * 180.0f / kPi;
}
double GroupX(const CPhysicsWorld& w, const SParticleGroup& g)
{
    // This is the position stored on the group itself, not the centre that GroupStats reports.
    return g.position.x / w.m_scale;
}
double GroupY(const CPhysicsWorld& w, const SParticleGroup& g)
{
    return g.position.y / w.m_scale;
}
double GroupAngle(const CPhysicsWorld&, const SParticleGroup& g)
{
    // The stored angle is in radians and is returned in degrees.
    return g.angle * 180.0f / kPi;
}
double GroupFlags(const CPhysicsWorld&, const SParticleGroup& g)
{
    // The bits are returned as a number; a double holds 32-bit flags exactly.
    return g.groupFlags;
}

// The labels are named arrays because a string literal cannot be a template argument. Each is
// passed together with its reader in the registration below, and the two must agree.
constexpr char kGroupCount[] = "physics_particle_group_count";
constexpr char kGroupMass[] = "physics_particle_group_get_mass";
constexpr char kGroupInertia[] = "physics_particle_group_get_inertia";
constexpr char kGroupCentreX[] = "physics_particle_group_get_centre_x";
constexpr char kGroupCentreY[] = "physics_particle_group_get_centre_y";
constexpr char kGroupVelX[] = "physics_particle_group_get_vel_x";
constexpr char kGroupVelY[] = "physics_particle_group_get_vel_y";
constexpr char kGroupAngVel[] = "physics_particle_group_get_ang_vel";
constexpr char kGroupX[] = "physics_particle_group_get_x";
constexpr char kGroupY[] = "physics_particle_group_get_y";
constexpr char kGroupAngle[] = "physics_particle_group_get_angle";
constexpr char kGroupFlags[] = "physics_particle_get_group_flags";

void F_PhysicsParticleSetGroupFlags(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const int32_t id = KVGetInt32(args, 0);
    const uint32_t flags = KVGetUint32(args, 1);
    CPhysicsWorld* world = WorldFor("physics_particle_set_group_flags");
    if (world == nullptr) return;
    // Replaces the whole set of flags, so a script that wants to add one has to read the present
    // value first.
    if (SParticleGroup* group = world->m_particles.Group(id)) group->groupFlags = flags;
}

// ---------------------------------------------------------------------------------------------
// Settings

template <class TRead> void Setting(RValue& result, const char* label, TRead read)
{
    // Runs the reader on the current world; without one, the error is raised and the result is not
    // written.
    if (const CPhysicsWorld* world = WorldFor(label)) SetReal(result, read(*world));
}

void F_PhysicsParticleGetMaxCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Setting(result, "physics_particle_max_count", [](const CPhysicsWorld& w) { return w.m_particles.m_maxCount; });
}

void F_PhysicsParticleGetRadius(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Stored in metres and returned in pixels, the reverse of what the radius setter does.
    Setting(result, "physics_particle_radius", [](const CPhysicsWorld& w) { return w.m_particles.m_radius / w.m_scale; });
}

void F_PhysicsParticleGetDensity(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Setting(result, "physics_particle_density", [](const CPhysicsWorld& w) { return w.m_particles.m_density; });
}

void F_PhysicsParticleGetDamping(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Setting(result, "physics_particle_damping", [](const CPhysicsWorld& w) { return w.m_particles.m_damping; });
}

void F_PhysicsParticleGetGravityScale(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Setting(result, "physics_particle_gravity_scale",
            [](const CPhysicsWorld& w) { return w.m_particles.m_gravityScale; });
}

void F_PhysicsParticleSetMaxCount(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const int32_t count = KVGetInt32(args, 0);
    // The count is stored as given, with no range test here.
    if (CPhysicsWorld* world = WorldFor("physics_particle_set_max_count")) world->m_particles.m_maxCount = count;
}

void F_PhysicsParticleSetRadius(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const float radius = KVGetFloat(args, 0);
    CPhysicsWorld* world = WorldFor("physics_particle_set_radius");
    if (world == nullptr) return;
    // Needs the world's scale, so the value cannot be tested before the world is known. A radius
    // of 8 at a scale of 0.1 is 0.8 metres.
    const float metres = radius * world->m_scale;
    // Written as a negated range so that NaN fails as well: its comparisons are false. Zero and
    // negative radii are refused, and so is infinity through the upper bound.
    if (!(metres > 0.0f && metres <= kPhysicsMaxCoordinate)) {
        Physics_AssertHandler(false, L"b2IsValid(radius) && radius > 0.0f");
        return;
    }
    world->m_particles.m_radius = metres;
}

// Density, damping and gravity scale: finite values of a size the particle sums take.
template <const char* TName, float CPhysicsParticleSystem::*TField>
void F_PhysicsParticleSetValue(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const float value = KVGetFloat(args, 0);
    CPhysicsWorld* world = WorldFor(TName);
    // The test on the world comes first, so a missing world raises its own error and the value
    // check does not run. A refused value leaves the field as it was.
    if (world != nullptr && PhysicsCheck_Value(value, kPhysicsMaxMaterial, L"b2IsValid(value)"))
        world->m_particles.*TField = value;
}

// Labels for the setter template, which needs named arrays just as the group queries do.
constexpr char kSetDensity[] = "physics_particle_set_density";
constexpr char kSetDamping[] = "physics_particle_set_damping";
constexpr char kSetGravityScale[] = "physics_particle_set_gravity_scale";

} // namespace

// Ties the script names to the functions above. A label used in an error is separate from the name
// registered here, so renaming a built-in means changing both.
void PhysicsBuiltins_RegisterParticles()
{
    Function_Add("physics_particle_create", F_PhysicsParticleCreate, 8);
    Function_Add("physics_particle_delete", F_PhysicsParticleDelete, 1);
    Function_Add("physics_particle_delete_region_circle", F_PhysicsParticleDeleteRegionCircle, 3);
    Function_Add("physics_particle_delete_region_box", F_PhysicsParticleDeleteRegionBox, 4);
    Function_Add("physics_particle_delete_region_poly", F_PhysicsParticleDeleteRegionPoly, 1);
    Function_Add("physics_particle_set_flags", F_PhysicsParticleSetFlags, 2);
    Function_Add("physics_particle_set_category_flags", F_PhysicsParticleSetCategoryFlags, 2);
    Function_Add("physics_particle_draw", F_PhysicsParticleDraw, 4);
    Function_Add("physics_particle_draw_ext", F_PhysicsParticleDrawExt, 9);
    Function_Add("physics_particle_count", F_PhysicsParticleCount, 0);
    Function_Add("physics_particle_get_data", F_PhysicsParticleGetData, 2);
    Function_Add("physics_particle_get_data_particle", F_PhysicsParticleGetDataParticle, 2);
    Function_Add("physics_particle_group_begin", F_PhysicsParticleGroupBegin, 12);
    Function_Add("physics_particle_group_circle", F_PhysicsParticleGroupCircle, 2);
    Function_Add("physics_particle_group_box", F_PhysicsParticleGroupBox, 3);
    Function_Add("physics_particle_group_polygon", F_PhysicsParticleGroupPolygon, 1);
    Function_Add("physics_particle_group_add_point", F_PhysicsParticleGroupAddPoint, 3);
    Function_Add("physics_particle_group_end", F_PhysicsParticleGroupEnd, 0);
    Function_Add("physics_particle_group_join", F_PhysicsParticleGroupJoin, 2);
    Function_Add("physics_particle_group_delete", F_PhysicsParticleGroupDelete, 1);
    // The reader chosen in each query row decides what the script gets, so the name, the label and
    // the reader have to be changed together.
    Function_Add("physics_particle_group_count", F_PhysicsParticleGroupQuery<kGroupCount, GroupCount>, 1);
    Function_Add("physics_particle_group_get_data", F_PhysicsParticleGroupGetData, 3);
    Function_Add("physics_particle_group_get_mass", F_PhysicsParticleGroupQuery<kGroupMass, GroupMass>, 1);
    Function_Add("physics_particle_group_get_inertia", F_PhysicsParticleGroupQuery<kGroupInertia, GroupInertia>, 1);
    Function_Add("physics_particle_group_get_centre_x", F_PhysicsParticleGroupQuery<kGroupCentreX, GroupCentreX>, 1);
    Function_Add("physics_particle_group_get_centre_y", F_PhysicsParticleGroupQuery<kGroupCentreY, GroupCentreY>, 1);
    Function_Add("physics_particle_group_get_vel_x", F_PhysicsParticleGroupQuery<kGroupVelX, GroupVelX>, 1);
    Function_Add("physics_particle_group_get_vel_y", F_PhysicsParticleGroupQuery<kGroupVelY, GroupVelY>, 1);
    Function_Add("physics_particle_group_get_ang_vel", F_PhysicsParticleGroupQuery<kGroupAngVel, GroupAngVel>, 1);
    Function_Add("physics_particle_group_get_x", F_PhysicsParticleGroupQuery<kGroupX, GroupX>, 1);
    Function_Add("physics_particle_group_get_y", F_PhysicsParticleGroupQuery<kGroupY, GroupY>, 1);
    Function_Add("physics_particle_group_get_angle", F_PhysicsParticleGroupQuery<kGroupAngle, GroupAngle>, 1);
    Function_Add("physics_particle_set_group_flags", F_PhysicsParticleSetGroupFlags, 2);
    Function_Add("physics_particle_get_group_flags", F_PhysicsParticleGroupQuery<kGroupFlags, GroupFlags>, 1);
    Function_Add("physics_particle_get_max_count", F_PhysicsParticleGetMaxCount, 0);
    Function_Add("physics_particle_get_radius", F_PhysicsParticleGetRadius, 0);
    Function_Add("physics_particle_get_density", F_PhysicsParticleGetDensity, 0);
    Function_Add("physics_particle_get_damping", F_PhysicsParticleGetDamping, 0);
    Function_Add("physics_particle_get_gravity_scale", F_PhysicsParticleGetGravityScale, 0);
    Function_Add("physics_particle_set_max_count", F_PhysicsParticleSetMaxCount, 1);
    Function_Add("physics_particle_set_radius", F_PhysicsParticleSetRadius, 1);
    // The member pointer selects the field that the shared setter writes; a further plain float
    // setting needs just a label and a row like this one.
    Function_Add("physics_particle_set_density", F_PhysicsParticleSetValue<kSetDensity, &CPhysicsParticleSystem::m_density>, 1);
    Function_Add("physics_particle_set_damping", F_PhysicsParticleSetValue<kSetDamping, &CPhysicsParticleSystem::m_damping>, 1);
    Function_Add("physics_particle_set_gravity_scale",
                 F_PhysicsParticleSetValue<kSetGravityScale, &CPhysicsParticleSystem::m_gravityScale>, 1);
}
