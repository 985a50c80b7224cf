// current_room.cpp: see current_room.h.
#include "room/current_room.h"

#include "room/room.h"
#include "runtime/run_state.h"

// Copies the running room's size to the caller; without a room both outputs stay untouched.
bool Room_GetCurrentSize(int* width, int* height)
{
    const CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return false;
    *width = room->m_width;
    *height = room->m_height;
    return true;
}
