// ds_lifecycle.h: Data structures: the calls that start-up, release mode, game change and
// shutdown make into this subsystem.
#pragma once

#include <cstdint>

// Registers every ds_ built-in (start-up's "DS.." group).
void DS_RegisterBuiltins();
void Action_RegisterBuiltins();
// Destroys every structure of every kind; handles start again from 0.
void DS_FreeAll();
// Binds ds_grid_get and ds_grid_set to their validating handlers (true) or fast ones.
void DS_RegisterGridAccessors(bool validating);
