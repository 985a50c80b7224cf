// ds_lifecycle.cpp: game-end release of the data structures. Registration is in
// ds_builtins.cpp and the grid accessor switch in ds_grid_builtins.cpp.
#include "ds/ds_lifecycle.h"

#include "ds/ds_pool.h"

// The "Action.." group of the start-up registration has nothing to register.
void Action_RegisterBuiltins()
{
}

void DS_FreeAll()
{
    DS_FreeAllPools();
}
