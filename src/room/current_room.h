// current_room.h: what the graphics core asks of the running room. Seam: the room module
// answers from the running room once it exists; until then there is no room.
#pragma once

// Width and height in pixels of the running room; false when no room runs.
bool Room_GetCurrentSize(int* width, int* height);
