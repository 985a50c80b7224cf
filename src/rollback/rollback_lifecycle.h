// rollback_lifecycle.h: Rollback multiplayer: the calls that start-up makes into this
// subsystem. Each body is a seam until the subsystem's own module takes it over.
#pragma once

void Rollback_RegisterBuiltins();
