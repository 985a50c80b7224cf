// ds_async_map.cpp: async event maps and the map services used outside the built-ins.
#include "ds/ds_async_map.h"

#include <cstdarg>

#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "vm/vm_error.h"

namespace {

// Builds maps and changes them by handle for callers outside the script built-ins, on whatever
// thread they run. A new map is filled before it enters the pool, so only its publication needs
// the lock. Typed adds all pass through TryAdd, which checks key and handle under the lock and
// calls make only once a map is found, so a rejected add creates no value.
template <typename MakeValue> bool TryAdd(int32_t handle, const char* key, MakeValue make)
{
    if (key == nullptr) return false;
    DsMutexHold hold;
    if (handle < 0 || handle >= DsMap_PoolCapacity()) return false;
    CDS_Map* map = DsMap_Find(handle);
    if (map == nullptr) return false;
    map->AddNamed(key, make());
    return true;
}

} // namespace

// The arguments are read by type with nothing to check them: the real must be passed as a double
// (1.0, not 1) and an absent text as a const char* null. A count of 0 publishes an empty map.
int32_t DsMap_CreateFromPairs(int32_t count, ...)
{
    // Filled while private; only the publication takes the lock.
    auto* map = new CDS_Map();
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i) {
        const char* key = va_arg(args, const char*);
        double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        map->AddPair(key, real, text);
    }
    va_end(args);
    // The lock covers both choosing the index and filling the slot, so no other holder can be
    // given the same free index. The pool array is fetched after DsMap_NewIndex, since finding an
    // index may grow it.
    DsMutexHold hold;
    int32_t handle = DsMap_NewIndex();
    int32_t slots;
    DsMap_GetPool(&slots)[handle] = map;
    return handle;
}

bool DsMap_TryAddReal(int32_t handle, const char* key, double value)
{
    return TryAdd(handle, key, [&] { return RValue_MakeReal(value); });
}

bool DsMap_TryAddBool(int32_t handle, const char* key, bool value)
{
    return TryAdd(handle, key, [&] { return RValue_MakeBool(value); });
}

bool DsMap_TryAddString(int32_t handle, const char* key, const char* value)
{
    return TryAdd(handle, key, [&] { return DsValue_MakeString(value); });
}

bool DsMap_TryAddObject(int32_t handle, const char* key, KVObjectBase* value)
{
    return TryAdd(handle, key, [&] { return RValue_MakeObject(value); });
}

// The lock ends on return, so the caller must itself make sure the map is not destroyed while it
// uses the pointer.
CDS_Map* DsMap_Get(int32_t handle)
{
    if (handle < 0) return nullptr;
    // The pool array may be growing on another thread: its size is read under the lock too.
    DsMutexHold hold;
    return handle < DsMap_PoolCapacity() ? DsMap_Find(handle) : nullptr;
}

void DsMap_Destroy(int32_t handle)
{
    DsMutexHold hold;
    int32_t slots;
    DsMap_GetPool(&slots);
    if (handle < 0 || handle >= slots) {
        KVError("Data structure with index does not exist.");
        return;
    }
    DsMap_DestroyHandle(handle);
}
