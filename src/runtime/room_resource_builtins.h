// room_resource_builtins.h: the built-ins that inspect and edit room assets by index: size,
// caption, persistence, background colour, views and their cameras, new and copied rooms,
// and instance records added to a room's stored list. They change the asset, so a change
// shows the next time the room is entered; the running room's instances are not touched.
#pragma once

// The viewport and camera rows exist only for games whose header major version is 2 or more.
void RoomResource_RegisterBuiltins(bool majorVersion2);
