// ds_lifecycle.h: Data structures: the calls that start-up, the chunk dispatch and shutdown make
// into this subsystem. Each body is a seam that reads and does nothing until the
// subsystem's own module takes the function over; a reader never fails a valid file.
#pragma once

#include <cstdint>

void DS_RegisterBuiltins();
void Action_RegisterBuiltins();
void DS_FreeAll();
// Binds ds_grid_get and ds_grid_set to their validating handlers (true) or fast ones.
void DS_RegisterGridAccessors(bool validating);
