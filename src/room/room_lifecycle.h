// room_lifecycle.h: Rooms, paths, instances and layers:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// The room table (room_table.cpp) answers the room calls and the id counters, the path
// module (path.cpp) the path calls and the motion grids (mp_grid.cpp) MPGrid_FreeAll; a
// reader never fails a valid file.
#pragma once

#include <cstdint>

void Path_Init();
bool PATH_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
void Room_Init();
bool ROOM_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
// The sequence lists of old-format room records name sequences, which come later in the file:
// the chunk pass converts them into layers once every chunk is read.
void Room_AddDataSequences();
void Room_ReadOrder(const uint8_t* headerRecord, uint8_t bytecodeVersion);
void Instance_SetNextId(int32_t id);
void Tile_SetNextId(int32_t id);
void Path_ClearTable();
void Game_RegisterBuiltins();
void Layer_RegisterBuiltins();
bool Room_Prepare();
void MPGrid_FreeAll();
void Room_FreeAll();
void Path_FreeAll();
