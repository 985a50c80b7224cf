// room_writer.h: the ROOM chunk of a written game: the slot list (0 for an empty slot) and
// each room record in the layout of its record version (1: no layer list; 2: the layer
// list; 3: also the list of sequence indices), with its legacy background, view, instance and
// tile lists and its layers, the instances on the instance layer that names them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gamewriter/data_file_image.h"
#include "gamewriter/game_writer.h"

struct SRoomPlacement
{
    const SRoomInstance* def;
    int32_t id;
    int32_t objectIndex; // resolved from the name, or the entry's own index
    int32_t creationCode;
    int32_t preCreateCode;
};

struct SRoomRecordData
{
    bool empty = false; // written as offset 0: the index has no room
    std::string name;
    SRoomOptions options;
    int32_t creationCode = -1;
    std::vector<SRoomPlacement> instances;
};

// Layer ids are unique across rooms: they come from *nextLayerId.
void RoomWriter_WriteROOM(CDataFileImage& image, const std::vector<SRoomRecordData>& rooms, int32_t* nextLayerId,
                          const StringRefFn& stringRef);
