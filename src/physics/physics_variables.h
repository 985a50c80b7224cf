// physics_variables.h: the instance block's rows of the physics body (phy_*), in room
// pixels, degrees and steps where the body keeps metres, radians and seconds. Reads are
// undefined for an instance without a physics object (and, where pixels are involved,
// without a room or world); writes there raise their runtime errors. The built-in
// variable table registers these rows in its own order.
#pragma once

#include <cstdint>

#include "vm/variable_builtin.h"

struct RValue;
class CInstance;

LUMENO_BUILTIN_VARIABLE(PhyRotation)
LUMENO_BUILTIN_VARIABLE(PhyPositionX)
LUMENO_BUILTIN_VARIABLE(PhyPositionY)
LUMENO_BUILTIN_VARIABLE(PhyAngularVelocity)
LUMENO_BUILTIN_VARIABLE(PhyLinearVelocityX)
LUMENO_BUILTIN_VARIABLE(PhyLinearVelocityY)
LUMENO_BUILTIN_VARIABLE(PhySpeedX)
LUMENO_BUILTIN_VARIABLE(PhySpeedY)
LUMENO_BUILTIN_VARIABLE(PhyAngularDamping)
LUMENO_BUILTIN_VARIABLE(PhyLinearDamping)
LUMENO_BUILTIN_VARIABLE(PhyBullet)
LUMENO_BUILTIN_VARIABLE(PhyFixedRotation)
LUMENO_BUILTIN_VARIABLE(PhyActive)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyMass)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyInertia)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyComX)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyComY)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhySpeed)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyDynamic)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyKinematic)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhySleeping)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyPositionXPrevious)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyPositionYPrevious)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyCollisionPoints)
// Indexed by contact point; a negative index or none raises "Invalid index passed to ...".
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyCollisionX)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyCollisionY)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyColNormalX)
LUMENO_BUILTIN_VARIABLE_READ_ONLY(PhyColNormalY)

// The debugger's instance fields 57 to 74 (phy_active to phy_sleeping) as 32-bit words:
// flags as 0 or 1, the rest as float bits, each the value its variable reads; all 0 without
// a physics object, and those the variables give in pixels 0 without a world.
constexpr int32_t kPhysicsDebugFields = 18;
void PhysicsVariables_DebugFields(CInstance* instance, uint32_t words[kPhysicsDebugFields]);
