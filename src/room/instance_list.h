// instance_list.h: the two instance lists of a room (active by depth, deactivated by
// deactivation order), the instance-id map over every instance entered in a room, and the
// destruction counters. The room's own operations on its lists are CRoom members (room.h,
// defined in instance_list.cpp).
// Invariants: an instance is in at most one list, and m_pRoomList names it; the active list
// is sorted by m_currentDepth with later filings after earlier ones of equal depth; nothing
// is freed while a list is walked: destruction marks, and the removal pass at the end of
// the step takes marked instances out.
#pragma once

#include <cstdint>

class CInstance;
class CObjectResource;
struct SRoomInstanceList;

// Instances marked deleted since the last removal pass; deferred (rollback) destructions
// waiting for their frame.
extern int32_t g_InstancesMarkedDeleted;
extern int32_t g_DeferredDestructions;

// Files the instance by its depth: after the last instance whose filed depth is at or below
// it. Its filed depth becomes its depth.
void RoomList_InsertByDepth(SRoomInstanceList* list, CInstance* instance);
void RoomList_Append(SRoomInstanceList* list, CInstance* instance);
// False, and nothing changes, when the list does not hold the instance.
bool RoomList_Unlink(SRoomInstanceList* list, CInstance* instance);

// The instance-id map (a 512-bucket chained hash): Add appends the instance under its id;
// Remove takes out its own entry.
void InstanceMap_Add(CInstance* instance);
void InstanceMap_Remove(CInstance* instance);
// Every entry goes; the instances are the collector's.
void InstanceMap_Clear();

// An object whose instances would leave the collision tree keeps them there when an
// ancestor does (OBJRF_KEEP_IN_TREE).
void Object_InheritKeepInTree(CObjectResource* object);
