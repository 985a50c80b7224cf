// rollback_state.cpp: starting values of the rollback session flags.
#include "rollback/rollback_state.h"

uint8_t g_RandomSeedReadOnly = 0;
bool g_RollbackManaged = false;
int32_t g_RollbackReadOnlyDepth = 0;
const char* g_RollbackReadOnlyReason = "No error";
bool g_RollbackGameSetUp = false;
