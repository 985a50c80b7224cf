// room_lifecycle.cpp: seams; see room_lifecycle.h.
#include "room/room_lifecycle.h"

void Path_Init()
{
}

bool PATH_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Room_Init()
{
}

bool ROOM_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Room_ReadOrder(const uint8_t* headerRecord, uint8_t bytecodeVersion)
{
}

void Instance_SetNextId(int32_t id)
{
}

void Tile_SetNextId(int32_t id)
{
}

void Path_ClearTable()
{
}

void Game_RegisterBuiltins()
{
}

void Layer_RegisterBuiltins()
{
}

bool Room_Prepare()
{
    return true;
}

void MPGrid_FreeAll()
{
}

void Room_FreeAll()
{
}

void Path_FreeAll()
{
}
