// room_saved.h: a room in a saved game: its settings, legacy backgrounds, views and tiles,
// its layers and its active and deactivated instances. A load reads every room into an
// SSavedRoom first; CRoom::Deserialise (room.h) makes the room from it afterwards.
#pragma once

#include <string>
#include <vector>

#include "room/instance_saved.h"
#include "room/layer_saved.h"
#include "room/room.h"

struct SSavedRoom
{
    std::string caption;
    int32_t width, height, speed;
    bool persistent;
    uint32_t colour;
    bool showColour;
    SRoomBackgroundRecord backgrounds[kRoomBackgroundCount];
    bool viewsEnabled;
    SRoomViewRecord views[kRoomViewCount];
    std::vector<SRoomTile> tiles;
    std::vector<SSavedLayer> layers;
    std::vector<SSavedInstance> active;
    std::vector<SSavedInstance> deactivated;
    std::vector<SSavedVariable> variables; // of every instance, in record order
};

// Reads one room record: counts bounded by the bytes left, layer ids unique in the room,
// every layer and instance checked by its own reader. False, with the reader failed, when
// anything does not hold.
bool Room_ReadSaved(CSaveReader& in, SSavedRoom* out);
