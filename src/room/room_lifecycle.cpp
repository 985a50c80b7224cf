// room_lifecycle.cpp: the seams of room_lifecycle.h that no module has taken over yet
// (paths, motion grids); the rooms' own calls live in room_table.cpp
// and the game built-ins in game_builtins.cpp.
#include "room/room_lifecycle.h"

void Path_Init()
{
}

bool PATH_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Path_ClearTable()
{
}

void MPGrid_FreeAll()
{
}

void Path_FreeAll()
{
}
