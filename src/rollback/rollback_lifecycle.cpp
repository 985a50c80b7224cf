// rollback_lifecycle.cpp: seams; see rollback_lifecycle.h.
#include "rollback/rollback_lifecycle.h"

void Rollback_RegisterBuiltins() {}

void Rollback_RegisterVariables() {}
