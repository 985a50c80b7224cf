// object_info.cpp: seam; see object_info.h.
#include "runtime/object_info.h"

#include <cstddef>

// Answers name and managed queries from a plain list, with a fallback for unknown indices.
std::vector<SObjectInfo> g_ObjectInfo;

const char* Object_GetName(int32_t objectIndex)
{
    // The unsigned cast turns -1 into 4294967295, so one comparison rejects negatives too.
    if (uint32_t(objectIndex) >= g_ObjectInfo.size() || !g_ObjectInfo[std::size_t(objectIndex)].name)
        return "<undefined>";
    return g_ObjectInfo[std::size_t(objectIndex)].name;
}

bool Object_IsManaged(int32_t objectIndex)
{
    return uint32_t(objectIndex) < g_ObjectInfo.size() && g_ObjectInfo[std::size_t(objectIndex)].managed;
}
