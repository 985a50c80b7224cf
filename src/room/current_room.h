// current_room.h: what the graphics core asks of the running room.
#pragma once

// Width and height in pixels of the running room; false when no room runs.
bool Room_GetCurrentSize(int* width, int* height);
