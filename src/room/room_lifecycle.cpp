// room_lifecycle.cpp: the seams of room_lifecycle.h that no module has taken over yet
// (motion grids); the rooms' own calls live in room_table.cpp
// and the game built-ins in game_builtins.cpp.
#include "room/room_lifecycle.h"

void MPGrid_FreeAll()
{
}
