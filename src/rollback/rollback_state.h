// rollback_state.h: the rollback session's flags that lower layers obey.
// The rollback layer sets them; until it exists they keep their starting values.
#pragma once
#include <cstdint>

// 1 while a rollback game is created, joined or restoring a saved state: random_set_seed
// and randomize must not change the seed then.
extern uint8_t g_RandomSeedReadOnly;
