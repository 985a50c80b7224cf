// instance_saved.h: an instance in a saved game, field by field in record order. A load reads
// every record into an SSavedInstance first, checking it against the object and variable
// tables; CInstance::Deserialise (instance.h) makes the instance from it afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "room/instance.h"
#include "vm/save_record.h"

struct SSavedVariable
{
    int32_t id;
    SSavedValue value;
};

struct SSavedInstance
{
    int32_t id;
    uint32_t flags;
    int32_t objectIndex;
    int32_t spriteIndex;
    float imageIndex, imageSpeed, xscale, yscale, angle, alpha;
    uint32_t blend;
    int32_t maskIndex;
    float depth;
    float x, y, xstart, ystart, xprevious, yprevious, direction, speed, friction, gravityDirection, gravity,
        hspeed, vspeed;
    SBoundingBox bbox;
    bool persistent;
    int32_t alarms[kAlarmCount];
    bool hasPath;
    SPathTimelineState path; // the thirteen saved fields, when hasPath
    int32_t layerId;
    // Its variables: a run of the room's list, which holds those of every instance (one
    // allocation for the room rather than one an instance).
    uint32_t firstVariable;
    uint32_t variableCount;
};

// Smallest record: the fields without path and timeline state and no variables.
constexpr int32_t kSavedInstanceMinBytes = 46 * 4;

// Reads one record, its variables appended to `variables`: the object must exist and every
// variable id name a variable of the game. False, with the reader failed, when it does not
// or runs short.
bool Instance_ReadSaved(CSaveReader& in, SSavedInstance* out, std::vector<SSavedVariable>* variables);
