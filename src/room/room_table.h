// room_table.h: the room table (every room asset by room index, with its name), the room
// order of the game header, the stored copies of persistent rooms, the next-instance-id
// and next-tile-id counters, and the ROOM chunk that fills the table.
// Invariants: the table and the names are parallel; an empty slot has no room and reads
// "<undefined>"; a room dropped by room_assign stays alive until Room_FreeAll, because
// rooms copied from it may share its record. The start-up calls (Room_Init, ROOM_Load,
// Room_ReadOrder, Room_Prepare, Room_FreeAll, the counters' setters) are declared in
// room_lifecycle.h.
#pragma once

#include <cstdint>

class CRoom;

// Null when the index is outside the table or the slot is empty.
CRoom* Room_Find(int32_t index);
bool Room_Exists(int32_t index);
// Slots, empty ones included.
int32_t Room_Count();
int32_t Room_CountExisting();
// "<undefined>" when the slot does not exist.
const char* Room_GetName(int32_t index);
// The first existing room whose name equals the text exactly; -1 when none.
int32_t Room_FindByName(const char* name);

// The room order; -1 when it is empty or has no such neighbour.
int32_t Room_First();
int32_t Room_Last();
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);

// room_add: a new empty room named "__newroom<index>"; its index.
int32_t Room_Add();
// room_duplicate: a copy with its own record, named "__newroom<index>"; -1 when the room
// does not exist.
int32_t Room_Duplicate(int32_t index);
// room_assign: the destination slot gets a new copy of the source; false unless both exist.
bool Room_Assign(int32_t destination, int32_t source);

// The running rooms by index: the current room and the rooms kept because they are
// persistent; null when none. Storing replaces (and destroys) the room stored before.
CRoom* Room_GetPersistentCopy(int32_t index);
void Room_SetPersistentCopy(int32_t index, CRoom* room);
// Sizes the table to `count` slots; rooms beyond it are destroyed.
void Room_SetPersistentCount(int32_t count);
int32_t Room_GetPersistentCount();
// Destroys every running room and empties the table.
void Room_DeletePersistentCopies();

// The last instance id and legacy tile id given out; a new one is the counter + 1.
int32_t Instance_GetNextId();
int32_t Tile_GetNextId();
// Advances the instance id counter and returns the new id.
int32_t Instance_TakeNextId();

// Whether the pointer lies inside the loaded data file image; such memory is never freed.
bool Wad_Contains(const void* pointer);
