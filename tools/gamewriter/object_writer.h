// object_writer.h: the OBJT chunk of a written game: the entry list (0 for an empty slot),
// each entry's fields, the physics block in the layout of the bytecode version (none before
// 6; friction, awake and kinematic from 9) and the event lists, one per event type, whose
// records carry one action naming the event's CODE entry at the action's offset 32.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gamewriter/data_file_image.h"
#include "gamewriter/game_writer.h"

struct SObjectRecord
{
    bool empty = false; // written as offset 0: the index has no object
    std::string name;
    SObjectOptions options;
    int32_t parentIndex = -100;                              // negative: none
    std::map<std::pair<int32_t, int32_t>, int32_t> events{}; // (type, number) -> code index
};

// Writes a string reference to the text at the current end of the image.
using StringRefWriter = std::function<void(const std::string&)>;

void ObjectWriter_WriteOBJT(CDataFileImage& image, const std::vector<SObjectRecord>& objects,
                            uint8_t bytecodeVersion, const StringRefWriter& stringRef);
