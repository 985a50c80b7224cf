// ds_native.cpp: the data structure services of the native extension interface.
// Everything here is called from C: exceptions stop at this edge.
#include "ds/ds_native.h"

#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "platform/console.h"
#include "vm/vm_error.h"

namespace {

// Gives C callers list and map operations that report failure through the result instead of an
// exception. Apart from DsList_AddInt64, a service passes a lambda to Guarded, directly or through
// AddToMap, and the lambda resolves the handle, tests its arguments and changes the structure
// while the lock is held. The lookup belongs inside that hold, because another thread could
// destroy the structure between finding it and using it.
CDS_Map* MapOrReport(int32_t handle, const char* service)
{
    CDS_Map* map = DsMap_Find(handle);
    if (map == nullptr) g_DebugConsole->Output("%s: no ds_map with index %d\n", service, handle);
    return map;
}

CDS_List* ListOrReport(int32_t handle, const char* service)
{
    CDS_List* list = DsList_Find(handle);
    if (list == nullptr) g_DebugConsole->Output("%s: no ds_list with index %d\n", service, handle);
    return list;
}

// Runs body under "DsMutex"; a script error or allocation failure inside becomes failure.
template <typename F> bool Guarded(const char* service, F body) noexcept
{
    try {
        // Declared inside the try block, so unwinding releases the lock before a handler below
        // writes to the console.
        DsMutexHold hold;
        return body();
    } catch (const KVVXLException& e) {
        g_DebugConsole->Output("%s: %s\n", service, e.Message());
    } catch (...) {
        g_DebugConsole->Output("%s: failed\n", service);
    }
    return false;
}

// make runs inside the guarded body and after the tests, so a bad handle or null key builds no
// value, and an exception while building one ends as false.
template <typename MakeValue>
bool AddToMap(int32_t handle, const char* key, const char* service, MakeValue make) noexcept
{
    return Guarded(service, [&] {
        CDS_Map* map = MapOrReport(handle, service);
        if (map == nullptr || key == nullptr) return false;
        return map->AddNamed(key, make());
    });
}

} // namespace

bool DsMap_AddReal(int32_t map, const char* key, double value) noexcept
{
    return AddToMap(map, key, "DsMap_AddReal", [&] { return RValue_MakeReal(value); });
}

bool DsMap_AddString(int32_t map, const char* key, const char* value) noexcept
{
    return AddToMap(map, key, "DsMap_AddString", [&] { return DsValue_MakeString(value); });
}

bool DsMap_AddInt64(int32_t map, const char* key, int64_t value) noexcept
{
    return AddToMap(map, key, "DsMap_AddInt64", [&] { return RValue_MakeInt64(value); });
}

int32_t DsList_Create() noexcept
{
    int32_t handle = -1;
    Guarded("DsList_Create", [&] {
        int32_t index = DsList_NewIndex();
        int32_t slots;
        // The array is fetched after DsList_NewIndex, because growing the pool can move it. handle
        // is set last, so an earlier exception leaves -1.
        DsList_GetPool(&slots)[index] = new CDS_List();
        handle = index;
        return true;
    });
    return handle;
}

bool DsMap_AddList(int32_t map, const char* key, int32_t list) noexcept
{
    return Guarded("DsMap_AddList", [&] {
        CDS_Map* target = MapOrReport(map, "DsMap_AddList");
        if (target == nullptr || key == nullptr) return false;
        if (DsList_Find(list) == nullptr) {
            g_DebugConsole->Output("DsMap_AddList: Invalid list index for value\n");
            return false;
        }
        RValue v = RValue_MakeReal(list);
        // Ds_DestroyNested looks for this mark before it reads the number as a handle; an unmarked
        // value is ignored there as a plain number.
        v.kind |= DS_MARK_LIST;
        return target->AddNamed(key, v);
    });
}

bool DsList_AddMap(int32_t list, int32_t map) noexcept
{
    return Guarded("DsList_AddMap", [&] {
        CDS_List* target = ListOrReport(list, "DsList_AddMap");
        if (target == nullptr) return false;
        target->Add(RValue_MakeReal(map));
        // Add appends, so the new entry is at Size() - 1. Ds_DestroyNested skips a marked handle
        // that names no map.
        target->Get(target->Size() - 1)->kind |= DS_MARK_MAP;
        return true;
    });
}

bool DsMap_Clear(int32_t map) noexcept
{
    return Guarded("DsMap_Clear", [&] {
        CDS_Map* target = MapOrReport(map, "DsMap_Clear");
        if (target == nullptr) return false;
        target->Clear();
        return true;
    });
}

bool DsList_Clear(int32_t list) noexcept
{
    return Guarded("DsList_Clear", [&] {
        CDS_List* target = ListOrReport(list, "DsList_Clear");
        if (target == nullptr) return false;
        target->Clear();
        return true;
    });
}

bool DsList_AddInt64(int32_t list, int64_t value) noexcept
{
    // Guarded would take the lock, so this service needs handlers of its own to keep exceptions
    // from the C caller.
    try {
        CDS_List* target = ListOrReport(list, "DsList_AddInt64");
        if (target == nullptr) return false;
        target->Add(RValue_MakeInt64(value));
        return true;
    } catch (...) {
        g_DebugConsole->Output("DsList_AddInt64: failed\n");
    }
    return false;
}
