// rollback_lifecycle.h: Rollback multiplayer: the calls that start-up makes into this
// subsystem. Each body is a seam until the subsystem's own module takes it over.
#pragma once

void Rollback_RegisterBuiltins();
// Appends the rollback_* rows to the built-in variable table.
void Rollback_RegisterVariables();
