// current_room.cpp: seam; see current_room.h.
#include "room/current_room.h"

bool Room_GetCurrentSize(int* width, int* height)
{
    return false;
}
