// physics_variables.h: the instance block's rows of the physics body (phy_*), in room
// pixels, degrees and steps where the body keeps metres, radians and seconds. Reads are
// undefined for an instance without a physics object (and, where pixels are involved,
// without a room or world); writes there raise their runtime errors. The built-in
// variable table registers these rows in its own order.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

#define LUMENO_PHYSICS_ROW(Name)                                                                             \
    bool GV_##Name(CInstance* self, int32_t arrayIndex, RValue* result);                                     \
    bool SV_##Name(CInstance* self, int32_t arrayIndex, const RValue* value);
#define LUMENO_PHYSICS_READ_ONLY_ROW(Name)                                                                   \
    bool GV_##Name(CInstance* self, int32_t arrayIndex, RValue* result);

LUMENO_PHYSICS_ROW(PhyRotation)
LUMENO_PHYSICS_ROW(PhyPositionX)
LUMENO_PHYSICS_ROW(PhyPositionY)
LUMENO_PHYSICS_ROW(PhyAngularVelocity)
LUMENO_PHYSICS_ROW(PhyLinearVelocityX)
LUMENO_PHYSICS_ROW(PhyLinearVelocityY)
LUMENO_PHYSICS_ROW(PhySpeedX)
LUMENO_PHYSICS_ROW(PhySpeedY)
LUMENO_PHYSICS_ROW(PhyAngularDamping)
LUMENO_PHYSICS_ROW(PhyLinearDamping)
LUMENO_PHYSICS_ROW(PhyBullet)
LUMENO_PHYSICS_ROW(PhyFixedRotation)
LUMENO_PHYSICS_ROW(PhyActive)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyMass)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyInertia)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyComX)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyComY)
LUMENO_PHYSICS_READ_ONLY_ROW(PhySpeed)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyDynamic)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyKinematic)
LUMENO_PHYSICS_READ_ONLY_ROW(PhySleeping)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyPositionXPrevious)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyPositionYPrevious)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyCollisionPoints)
// Indexed by contact point; a negative index or none raises "Invalid index passed to ...".
LUMENO_PHYSICS_READ_ONLY_ROW(PhyCollisionX)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyCollisionY)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyColNormalX)
LUMENO_PHYSICS_READ_ONLY_ROW(PhyColNormalY)

#undef LUMENO_PHYSICS_ROW
#undef LUMENO_PHYSICS_READ_ONLY_ROW
