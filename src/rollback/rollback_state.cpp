// rollback_state.cpp: starting values of the rollback session flags.
#include "rollback/rollback_state.h"

uint8_t g_RandomSeedReadOnly = 0;
