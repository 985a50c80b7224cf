// physics_variables.cpp: see physics_variables.h. Conversions are in 32-bit floats with pi
// as 3.1415927: pixels = metres / scale, per step = per second / rate.
#include "physics/physics_variables.h"

#include <box2d/box2d.h>

#include <bit>
#include <cmath>

#include "physics/physics_contact.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/game_variables.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "value/rvalue.h"
#include "vm/variable_builtin.h"
#include "vm/vm_error.h"

namespace {

// A float, so the degree conversion stays in single precision throughout.
constexpr float kPi = 3.1415927f;

// Null both for an instance without a physics object and for an object whose body is missing, so
// callers have one case to test. The instance itself must not be null.
b2Body* Body(const CInstance* self)
{
    return self->m_pPhysicsObject != nullptr ? self->m_pPhysicsObject->m_pBody : nullptr;
}

// The world comes from the current room, not from the instance's body, so the scale used for
// pixels is the current room's.
CPhysicsWorld* CurrentWorld()
{
    return g_Run.currentRoom != nullptr ? g_Run.currentRoom->m_pPhysicsWorld : nullptr;
}

bool ReturnUndefined(RValue* result)
{
    *result = RValue_MakeUndefined();
    // True because reading a property that is not there counts as a successful read of undefined,
    // not as an error.
    return true;
}

// A body value, undefined without a body.
template <typename Read> bool ReturnBodyValue(CInstance* self, RValue* result, Read read)
{
    // Read runs only with a body present, which is why the getters' lambdas use their pointer
    // unchecked.
    const b2Body* body = Body(self);
    return body != nullptr ? Variable_ReturnReal(result, read(body)) : ReturnUndefined(result);
}

// A body value in pixels (read gets the scale), undefined without a body or a world.
template <typename Read> bool ReturnPixelValue(CInstance* self, RValue* result, Read read)
{
    const b2Body* body = Body(self);
    const CPhysicsWorld* world = CurrentWorld();
    // Both are needed: the body holds the value in metres and the world holds the metres per
    // pixel. At a scale of 0.1, a position of 5 metres reads as 50 pixels.
    if (body == nullptr || world == nullptr) return ReturnUndefined(result);
    return Variable_ReturnReal(result, read(body, world->m_scale));
}

float Degrees(float radians)
{
    return radians * 180.0f / kPi;
}

// Steps per second as a float, so that speeds per step divide and multiply without integer
// rounding.
float StepRate()
{
    return float(Run_GetStepRate());
}

void RaiseNoPhysicsObject(const CInstance* self)
{
    KVError("Can not set the physics property for object \"%s\", as physics have not been enabled for this "
            "object.",
            Object_GetName(self->m_objectIndex));
}

// The physics object a setter may change, null (an error raised) without one.
CPhysicsObject* WritableObject(CInstance* self)
{
    // Tests for the body and not merely the object, so a setter that gets a non-null result may
    // use m_pBody directly.
    if (Body(self) == nullptr) {
        RaiseNoPhysicsObject(self);
        return nullptr;
    }
    return self->m_pPhysicsObject;
}

// The same for setters in pixels: nothing happens without a room; without a world or a
// physics object, the error. *scale gets the world's scale.
CPhysicsObject* WritableObjectInWorld(CInstance* self, float* scale)
{
    // The one silent null. Callers tell it from the two error cases by testing currentRoom again,
    // and report success for it.
    if (g_Run.currentRoom == nullptr) return nullptr;
    const CPhysicsWorld* world = CurrentWorld();
    // The world is tested before the body, so an instance without physics in a room without
    // physics raises the room's error.
    if (world == nullptr) {
        KVError("Can not set any physics properties as physics has not been in this room.");
        return nullptr;
    }
    CPhysicsObject* object = WritableObject(self);
    // The scale is written only on success; callers must not use theirs after a null.
    if (object != nullptr) *scale = world->m_scale;
    return object;
}

// Reads a contact point value of the reported contact; the index must not be negative.
bool ReturnContactValue(CInstance* self, int32_t arrayIndex, RValue* result, const char* name, bool normal,
                        bool y)
{
    // Checked before the world, so a negative index is an error even in a room without physics.
    // The name serves only this message.
    if (arrayIndex < 0) {
        KVError("Invalid index passed to %s %d", name, arrayIndex);
        return false;
    }
    CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr) return ReturnUndefined(result);
    float px = 0.0f, py = 0.0f;
    // Both coordinates are fetched and y picks one. They are passed on as the contact code gives
    // them, with no scaling here.
    const bool found = normal ? PhysicsContact_GetNormal(world, self, arrayIndex, &px, &py)
                              : PhysicsContact_GetPoint(world, self, arrayIndex, &px, &py);
    // An index with no contact point leaves the result as the caller set it and still returns
    // true.
    if (found) Variable_ReturnReal(result, y ? py : px);
    return true;
}

} // namespace

bool GV_PhyRotation(CInstance* self, int32_t, RValue* result)
{
    // Box2D keeps the angle in radians and does not wrap it, so a body that has turned twice reads
    // about 720 rather than 0.
    return ReturnBodyValue(self, result, [](const b2Body* b) { return Degrees(b->GetAngle()); });
}

bool SV_PhyRotation(CInstance* self, int32_t, const RValue* value)
{
    CPhysicsObject* object = WritableObject(self);
    // The script's number is handed on as it is; no conversion to radians happens here.
    if (object != nullptr) object->SetRotation(Variable_ToSingle(value));
    return object != nullptr;
}

bool GV_PhyPositionX(CInstance* self, int32_t, RValue* result)
{
    // This is the body's origin, which need not be its centre of mass; that one is read by
    // GV_PhyComX and GV_PhyComY.
    return ReturnPixelValue(self, result, [](const b2Body* b, float s) { return b->GetPosition().x / s; });
}

bool SV_PhyPositionX(CInstance* self, int32_t, const RValue* value)
{
    float scale = 0.0f;
    CPhysicsObject* object = WritableObjectInWorld(self, &scale);
    // Null has two meanings here: without a room the write is ignored and counts as done,
    // otherwise an error has been raised and the setter fails. The other pixel setters follow the
    // same rule.
    if (object == nullptr) return g_Run.currentRoom == nullptr;
    // Only x is converted. The y comes straight from the body in metres and goes back unscaled;
    // scaling it too would shift the body on the other axis. At a scale of 0.1, writing 50 moves
    // the body to x = 5 metres.
    object->SetPosition(Variable_ToSingle(value) * scale, object->m_pBody->GetPosition().y);
    return true;
}

bool GV_PhyPositionY(CInstance* self, int32_t, RValue* result)
{
    return ReturnPixelValue(self, result, [](const b2Body* b, float s) { return b->GetPosition().y / s; });
}

bool SV_PhyPositionY(CInstance* self, int32_t, const RValue* value)
{
    float scale = 0.0f;
    CPhysicsObject* object = WritableObjectInWorld(self, &scale);
    if (object == nullptr) return g_Run.currentRoom == nullptr;
    object->SetPosition(object->m_pBody->GetPosition().x, Variable_ToSingle(value) * scale);
    return true;
}

bool GV_PhyAngularVelocity(CInstance* self, int32_t, RValue* result)
{
    // Degrees per second, not per step: the step rate plays no part in the angular velocity.
    return ReturnBodyValue(self, result, [](const b2Body* b) { return Degrees(b->GetAngularVelocity()); });
}

bool SV_PhyAngularVelocity(CInstance* self, int32_t, const RValue* value)
{
    CPhysicsObject* object = WritableObject(self);
    // Passed on unconverted, as the rotation is; a missing body has already raised the error, so
    // only the return value is left to tell the caller.
    if (object != nullptr) object->SetAngularVelocity(Variable_ToSingle(value));
    return object != nullptr;
}

bool GV_PhyLinearVelocityX(CInstance* self, int32_t, RValue* result)
{
    // Pixels per second. GV_PhySpeedX reads the same Box2D velocity but per step.
    return ReturnPixelValue(self, result,
                            [](const b2Body* b, float s) { return b->GetLinearVelocity().x / s; });
}

bool SV_PhyLinearVelocityX(CInstance* self, int32_t, const RValue* value)
{
    float scale = 0.0f;
    CPhysicsObject* object = WritableObjectInWorld(self, &scale);
    if (object == nullptr) return g_Run.currentRoom == nullptr;
    // The body stores one vector, so the component not being written is read back from it and
    // kept.
    object->SetLinearVelocity(Variable_ToSingle(value) * scale, object->m_pBody->GetLinearVelocity().y);
    return true;
}

bool GV_PhyLinearVelocityY(CInstance* self, int32_t, RValue* result)
{
    return ReturnPixelValue(self, result,
                            [](const b2Body* b, float s) { return b->GetLinearVelocity().y / s; });
}

bool SV_PhyLinearVelocityY(CInstance* self, int32_t, const RValue* value)
{
    float scale = 0.0f;
    CPhysicsObject* object = WritableObjectInWorld(self, &scale);
    if (object == nullptr) return g_Run.currentRoom == nullptr;
    object->SetLinearVelocity(object->m_pBody->GetLinearVelocity().x, Variable_ToSingle(value) * scale);
    return true;
}

bool GV_PhySpeedX(CInstance* self, int32_t, RValue* result)
{
    // Metres per second become pixels per second, then pixels per step: 3 m/s at a scale of 0.1
    // and 60 steps a second is 30, then 0.5.
    return ReturnPixelValue(
        self, result, [](const b2Body* b, float s) { return b->GetLinearVelocity().x / s / StepRate(); });
}

bool SV_PhySpeedX(CInstance* self, int32_t, const RValue* value)
{
    float scale = 0.0f;
    CPhysicsObject* object = WritableObjectInWorld(self, &scale);
    if (object == nullptr) return g_Run.currentRoom == nullptr;
    // The inverse of the getter: 0.5 pixels a step times 0.1 times 60 is 3 m/s. The step rate is
    // read at the moment of writing, so a later change of rate leaves the body's velocity alone
    // but changes what the getter reports.
    object->SetLinearVelocity(Variable_ToSingle(value) * scale * StepRate(),
                              object->m_pBody->GetLinearVelocity().y);
    return true;
}

bool GV_PhySpeedY(CInstance* self, int32_t, RValue* result)
{
    return ReturnPixelValue(
        self, result, [](const b2Body* b, float s) { return b->GetLinearVelocity().y / s / StepRate(); });
}

bool SV_PhySpeedY(CInstance* self, int32_t, const RValue* value)
{
    float scale = 0.0f;
    CPhysicsObject* object = WritableObjectInWorld(self, &scale);
    if (object == nullptr) return g_Run.currentRoom == nullptr;
    object->SetLinearVelocity(object->m_pBody->GetLinearVelocity().x,
                              Variable_ToSingle(value) * scale * StepRate());
    return true;
}

bool GV_PhyAngularDamping(CInstance* self, int32_t, RValue* result)
{
    // Damping has no length in it, so it needs neither the scale nor a world.
    return ReturnBodyValue(self, result, [](const b2Body* b) { return b->GetAngularDamping(); });
}

bool SV_PhyAngularDamping(CInstance* self, int32_t, const RValue* value)
{
    CPhysicsObject* object = WritableObject(self);
    if (object != nullptr) object->SetAngularDamping(Variable_ToSingle(value));
    return object != nullptr;
}

bool GV_PhyLinearDamping(CInstance* self, int32_t, RValue* result)
{
    return ReturnBodyValue(self, result, [](const b2Body* b) { return b->GetLinearDamping(); });
}

bool SV_PhyLinearDamping(CInstance* self, int32_t, const RValue* value)
{
    CPhysicsObject* object = WritableObject(self);
    if (object != nullptr) object->SetLinearDamping(Variable_ToSingle(value));
    return object != nullptr;
}

bool GV_PhyBullet(CInstance* self, int32_t, RValue* result)
{
    return ReturnBodyValue(self, result, [](const b2Body* b) { return b->IsBullet() ? 1 : 0; });
}

bool SV_PhyBullet(CInstance* self, int32_t, const RValue* value)
{
    CPhysicsObject* object = WritableObject(self);
    // Set on the Box2D body directly. A bullet gets continuous collision against other moving
    // bodies as well, at extra cost in the step.
    if (object != nullptr) object->m_pBody->SetBullet(Variable_IsAboveHalf(value));
    return object != nullptr;
}

bool GV_PhyFixedRotation(CInstance* self, int32_t, RValue* result)
{
    return ReturnBodyValue(self, result, [](const b2Body* b) { return b->IsFixedRotation() ? 1 : 0; });
}

bool SV_PhyFixedRotation(CInstance* self, int32_t, const RValue* value)
{
    CPhysicsObject* object = WritableObject(self);
    // Goes through the physics object, unlike the bullet and active setters, which call the body
    // themselves.
    if (object != nullptr) object->SetFixedRotation(Variable_IsAboveHalf(value));
    return object != nullptr;
}

bool GV_PhyActive(CInstance* self, int32_t, RValue* result)
{
    return ReturnBodyValue(self, result, [](const b2Body* b) { return b->IsEnabled() ? 1 : 0; });
}

bool SV_PhyActive(CInstance* self, int32_t, const RValue* value)
{
    CPhysicsObject* object = WritableObject(self);
    // A disabled body leaves simulation and collision but keeps its fixtures. Box2D asserts that
    // the world is not locked here, so this must not run from a callback inside the world's step.
    if (object != nullptr) object->m_pBody->SetEnabled(Variable_IsAboveHalf(value));
    return object != nullptr;
}

bool GV_PhyMass(CInstance* self, int32_t, RValue* result)
{
    // In kilograms as Box2D computed it from the fixtures; a static body has mass 0.
    return ReturnBodyValue(self, result, [](const b2Body* b) { return b->GetMass(); });
}

// Box2D gives the inertia about the body origin already.
bool GV_PhyInertia(CInstance* self, int32_t, RValue* result)
{
    // In kilogram square metres, so the room's scale does not affect what a script reads.
    return ReturnBodyValue(self, result, [](const b2Body* b) { return b->GetInertia(); });
}

bool GV_PhyComX(CInstance* self, int32_t, RValue* result)
{
    return ReturnPixelValue(self, result, [](const b2Body* b, float s) { return b->GetWorldCenter().x / s; });
}

bool GV_PhyComY(CInstance* self, int32_t, RValue* result)
{
    return ReturnPixelValue(self, result, [](const b2Body* b, float s) { return b->GetWorldCenter().y / s; });
}

bool GV_PhySpeed(CInstance* self, int32_t, RValue* result)
{
    return ReturnPixelValue(self, result, [](const b2Body* b, float s) {
        // The rate is read once so that both components are divided by the same value. Components
        // of 3 and 4 pixels a step give 5.
        const float rate = StepRate();
        const float vx = b->GetLinearVelocity().x / s / rate;
        const float vy = b->GetLinearVelocity().y / s / rate;
        return std::sqrt(vx * vx + vy * vy);
    });
}

bool GV_PhyDynamic(CInstance* self, int32_t, RValue* result)
{
    // A static body reads 0 both here and in GV_PhyKinematic, which is how a script can tell it
    // from the other two types.
    return ReturnBodyValue(self, result,
                           [](const b2Body* b) { return b->GetType() == b2_dynamicBody ? 1 : 0; });
}

bool GV_PhyKinematic(CInstance* self, int32_t, RValue* result)
{
    return ReturnBodyValue(self, result,
                           [](const b2Body* b) { return b->GetType() == b2_kinematicBody ? 1 : 0; });
}

bool GV_PhySleeping(CInstance* self, int32_t, RValue* result)
{
    // Box2D keeps the opposite state, awake, hence the swapped 0 and 1.
    return ReturnBodyValue(self, result, [](const b2Body* b) { return b->IsAwake() ? 0 : 1; });
}

bool GV_PhyPositionXPrevious(CInstance* self, int32_t, RValue* result)
{
    // Read before the body is checked, so the missing object has to be handled here. The 0 is only
    // a filler: without an object ReturnPixelValue finds no body and gives undefined.
    const float previous = self->m_pPhysicsObject != nullptr ? self->m_pPhysicsObject->m_previousX : 0.0f;
    return ReturnPixelValue(self, result, [previous](const b2Body*, float s) { return previous / s; });
}

bool GV_PhyPositionYPrevious(CInstance* self, int32_t, RValue* result)
{
    const float previous = self->m_pPhysicsObject != nullptr ? self->m_pPhysicsObject->m_previousY : 0.0f;
    return ReturnPixelValue(self, result, [previous](const b2Body*, float s) { return previous / s; });
}

bool GV_PhyCollisionPoints(CInstance* self, int32_t, RValue* result)
{
    CPhysicsWorld* world = CurrentWorld();
    // Only the world is required; the instance goes to the contact code without a test for a body.
    if (world == nullptr) return ReturnUndefined(result);
    return Variable_ReturnReal(result, PhysicsContact_GetPointCount(world, self));
}

bool GV_PhyCollisionX(CInstance* self, int32_t arrayIndex, RValue* result)
{
    // The two flags choose what is read: first normal or point, then y or x. The four contact
    // getters differ in these and in the name shown in an error.
    return ReturnContactValue(self, arrayIndex, result, "phy_collision_x", false, false);
}

bool GV_PhyCollisionY(CInstance* self, int32_t arrayIndex, RValue* result)
{
    return ReturnContactValue(self, arrayIndex, result, "phy_collision_y", false, true);
}

bool GV_PhyColNormalX(CInstance* self, int32_t arrayIndex, RValue* result)
{
    return ReturnContactValue(self, arrayIndex, result, "phy_col_normal_x", true, false);
}

bool GV_PhyColNormalY(CInstance* self, int32_t arrayIndex, RValue* result)
{
    return ReturnContactValue(self, arrayIndex, result, "phy_col_normal_y", true, true);
}

// Fills one 32-bit word per property through the same getters that scripts use, so the values
// carry the same units. The table's order is the layout of the words, and a change to it changes
// what a reader of the array finds at each place.
void PhysicsVariables_DebugFields(CInstance* instance, uint32_t words[kPhysicsDebugFields])
{
    struct SField
    {
        BuiltinVariableGetter get;
        // True for on or off values, stored as an integer; false for the rest, stored as the bits
        // of a float.
        bool flag;
    };
    // The table must have exactly kPhysicsDebugFields entries: a shorter one would end in null
    // getters, which the loop would call.
    static constexpr SField kFields[kPhysicsDebugFields] = {
        {GV_PhyActive, true},           {GV_PhyFixedRotation, true},    {GV_PhyAngularVelocity, false},
        {GV_PhyLinearVelocityX, false}, {GV_PhyLinearVelocityY, false}, {GV_PhySpeedX, false},
        {GV_PhySpeedY, false},          {GV_PhyPositionX, false},       {GV_PhyPositionY, false},
        {GV_PhyRotation, false},        {GV_PhyBullet, true},           {GV_PhyComX, false},
        {GV_PhyComY, false},            {GV_PhyDynamic, true},          {GV_PhyKinematic, true},
        {GV_PhyInertia, false},         {GV_PhyMass, false},            {GV_PhySleeping, true},
    };
    for (int32_t i = 0; i < kPhysicsDebugFields; ++i) {
        RValue value = RValue_MakeUndefined();
        // The getters in the table ignore the array index. One of the contact getters would raise
        // an error for this negative one.
        kFields[i].get(instance, int32_t(0x80000000u), &value);
        // An undefined property, such as any of them without a body, is written as 0, so a reader
        // cannot tell it from a real zero.
        const double real = RValue_Kind(value) == VALUE_REAL ? value.real : 0.0;
        // The same value 1 becomes the word 1 for a flag and 0x3F800000 for a float, so a reader
        // must know each field's kind.
        words[i] = kFields[i].flag ? uint32_t(int32_t(real)) : std::bit_cast<uint32_t>(float(real));
    }
}
