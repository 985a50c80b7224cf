// ds_native.h: list and map services for native extensions, which call them through the
// engine's service table, often from threads of their own. They take handles and texts,
// hold "DsMutex" (all but DsList_AddInt64) and never throw: a bad handle or a failure is
// a false (or -1) result and a line on g_DebugConsole.
#pragma once

#include <cstdint>

// Add key = value unless the key exists; true when added.
bool DsMap_AddReal(int32_t map, const char* key, double value) noexcept;
bool DsMap_AddString(int32_t map, const char* key, const char* value) noexcept;
bool DsMap_AddInt64(int32_t map, const char* key, int64_t value) noexcept;
// A new list, as ds_list_create; -1 on failure.
int32_t DsList_Create() noexcept;
// key = the list handle marked as a nested list (nothing changes when the key exists).
bool DsMap_AddList(int32_t map, const char* key, int32_t list) noexcept;
// Appends the map handle marked as a nested map (the map handle is not tested).
bool DsList_AddMap(int32_t list, int32_t map) noexcept;
bool DsMap_Clear(int32_t map) noexcept;
bool DsList_Clear(int32_t list) noexcept;
// Takes no lock: only for a list no other thread uses meanwhile.
bool DsList_AddInt64(int32_t list, int64_t value) noexcept;
