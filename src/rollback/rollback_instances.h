// rollback_instances.h: loading a saved frame's instances back into the current room, and
// reading a state's records into detached instances for comparisons and summaries.
// A load brings the room's managed instances back to the saved set under the saved ids:
// those made since are destroyed, saved ones that exist are filled from their records,
// saved ones that are gone are made again (resurrected), and object values that named an
// instance resurrected later in the load are filled at its end.
// Invariants: nothing in a load gives out an id; the room's lists, the id map and the layers
// are consistent when a load returns or a script error leaves it. Detached instances are in
// no room list, object list, id map, layer or collision list and run no event.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class IBuffer;
class RollbackDeserializer;

// Restores the room from the state at the buffer's position (offset 8: the record count)
// with its saved-instance id list (N + 1 int32, `instanceIdsBytes` long). The buffer is left
// after the last record. False when the id list is malformed or a record cannot be read;
// the instances restored by then keep their restored state.
bool Rollback_DeserializeInstances(IBuffer* buffer, const int32_t* instanceIds, int32_t instanceIdsBytes);

// A new instance under the id from its record at the buffer's position, entered in the
// current room (pinned, filed by depth, in the id map, on a layer). False, with nothing
// entered, when the record cannot be read or names no object.
bool Rollback_ResurrectInstance(int32_t id, IBuffer* buffer, RollbackDeserializer* deserializer);

// Instances read outside the room; freed when the holder goes.
class CDetachedInstances
{
  public:
    CDetachedInstances() = default;
    ~CDetachedInstances();
    CDetachedInstances(const CDetachedInstances&) = delete;
    CDetachedInstances& operator=(const CDetachedInstances&) = delete;

    std::vector<CInstance*> m_instances; // in record order
};

// Reads every record of the state at the buffer's position (offset 8) into new detached
// instances, appended to `out`. Ref values keep their ordinals; object values resolve against
// the live room. False when the count does not fit the buffer or a record cannot be read
// (the records after it would be read from the wrong place).
bool Rollback_ReadDetachedInstances(IBuffer* buffer, CDetachedInstances* out);
