// ds_async_map.h: the map builders that other subsystems call, often from their own
// threads: an async event's map from key/value triples, single adds by handle, lookup and
// destruction by handle. Only publication into the pool and the adds take "DsMutex".
#pragma once

#include <cstdint>

class CDS_Map;
class KVObjectBase;

// (count, then count triples: const char* key, double real, const char* text or null)
// -> the handle of a new map with key -> text when given, else key -> real. The first
// value given for a key wins. Safe from any thread.
int32_t DsMap_CreateFromPairs(int32_t count, ...);

// Add key = value to the map at handle unless the key exists; false for a null key or a
// handle that names no map, true otherwise (also when the key existed).
bool DsMap_TryAddReal(int32_t handle, const char* key, double value);
bool DsMap_TryAddBool(int32_t handle, const char* key, bool value);
bool DsMap_TryAddString(int32_t handle, const char* key, const char* value);
bool DsMap_TryAddObject(int32_t handle, const char* key, KVObjectBase* value);

// The map at handle, null when none.
CDS_Map* DsMap_Get(int32_t handle);

// As ds_map_destroy: raises "Data structure with index does not exist." for a handle
// outside the pool; an emptied slot does nothing.
void DsMap_Destroy(int32_t handle);
