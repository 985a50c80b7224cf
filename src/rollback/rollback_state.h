// rollback_state.h: the rollback session's flags that lower layers obey.
// The rollback layer sets them; until it exists they keep their starting values.
#pragma once
#include <cstdint>

// 1 while a rollback game is created, joined or restoring a saved state: random_set_seed
// and randomize must not change the seed then.
extern uint8_t g_RandomSeedReadOnly;

// On while the rollback layer manages objects: writes to variables of instances whose
// object is marked managed are checked then.
extern bool g_RollbackManaged;
// Above 0 while writes to managed instances are forbidden (the draw event, before the game
// has started); g_RollbackReadOnlyReason says why.
extern int32_t g_RollbackReadOnlyDepth;
extern const char* g_RollbackReadOnlyReason;

// Set while a rollback game is created or joined: managed instances then stay out of the
// collision tree, and collisions and queries on them walk the instance lists in order.
extern bool g_RollbackGameSetUp;
