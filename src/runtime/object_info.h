// object_info.h: what the VM reads of object resources by index: the name and the managed
// mark (the rollback layer protects instances of managed objects).
// Seam: the object module is not built yet; until it is, these answer from the plain list
// below, which tests fill and the object module takes over.
#pragma once

#include <cstdint>
#include <vector>

struct SObjectInfo
{
    const char* name; // not owned
    bool managed;
};
extern std::vector<SObjectInfo> g_ObjectInfo;

// The object's name; "<undefined>" when the index names no object.
const char* Object_GetName(int32_t objectIndex);
bool Object_IsManaged(int32_t objectIndex);
