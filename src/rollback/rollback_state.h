// rollback_state.h: the rollback session's flags that lower layers obey. The rollback
// built-ins and the frame driver set them (rollback_builtins.cpp, rollback_frame.cpp).
#pragma once
#include <cstdint>

// 1 from creating or joining a rollback game to the end of the next session frame, and
// while a session frame simulates: random_set_seed and randomize must not change the seed.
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
