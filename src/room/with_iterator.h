// with_iterator.h: the instances that a with-target names, in the order with-blocks and
// instance targets visit them.
// Seam: the room and object modules are not built yet. Until they are, the running room's
// instance lists, the object tree and the two pending instance lists are the plain lists
// below; tests fill them, and the room module takes them over.
// Invariant: a walk reads the lists as they are at each step; nothing here owns instances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;

// The running room's instances in list order: active ones, and those deactivated.
extern std::vector<CInstance*> g_RoomActiveInstances;
extern std::vector<CInstance*> g_RoomInactiveInstances;
// Instances created or moved during the current step, not yet in the room's lists.
extern std::vector<CInstance*> g_PendingInstances[2];
// The object tree: parent index by object index (-1 none); its size is the object count.
extern std::vector<int32_t> g_ObjectParents;

// Whether an object index names an object.
bool Object_Exists(int32_t objectIndex);
// Whether an instance's object is `objectIndex` or has it as an ancestor.
bool Object_IsA(int32_t instanceObject, int32_t objectIndex);

// Walks a with-target: -1 self, -2 other, -3 all (the active list), an instance id
// (100000 and up) that instance, an object index the room's instances of the object or a
// descendant, then those of the two pending lists, then, when asked, the inactive ones.
// Yields instances whatever their flags; callers test liveness.
class WithIterator
{
  public:
    static void Begin(WithIterator* it, int32_t target, CInstance* self, CInstance* other,
                      bool includeInactive);
    // The current instance, null once the walk is over.
    static CInstance* Current(WithIterator* it);
    static void Next(WithIterator* it);

  private:
    void Settle();

    int32_t m_target = 0;
    int32_t m_phase = 0; // which list the walk is in
    size_t m_position = 0;
    bool m_includeInactive = false;
    CInstance* m_single = nullptr; // self, other or the instance of an id
};
