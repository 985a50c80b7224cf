// rollback_lifecycle.h: Rollback multiplayer: the calls that start-up makes into this
// subsystem (rollback_builtins.cpp).
#pragma once

// The "Multiplayer.." group, the last of the start-up registration.
void Rollback_RegisterBuiltins();
// Appends the rollback_* rows to the built-in variable table.
void Rollback_RegisterVariables();
