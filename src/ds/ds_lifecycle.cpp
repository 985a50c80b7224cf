// ds_lifecycle.cpp: start-up registration and game-end release of the data structures.
#include "ds/ds_lifecycle.h"

#include "ds/ds_builtins.h"
#include "ds/ds_pool.h"

void DS_RegisterBuiltins()
{
    DsBuiltins_Register();
}

// The "Action.." group of the start-up registration has nothing to register.
void Action_RegisterBuiltins() {}

void DS_FreeAll()
{
    DS_FreeAllPools();
}
