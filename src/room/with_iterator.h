// with_iterator.h: the instances that a with-target names, in the order with-blocks and
// instance targets visit them, including instances whose object or activation changed
// during the current step and that are not yet where the room's lists will put them.
// Calling order of every caller: Begin; then q = Current, stop at null, Next, work on q.
// Because Next comes before the work, the work may destroy q or make instances.
// Invariant: the walk reads the lists as they are at each call; nothing here owns instances.
#pragma once

#include <cstdint>

#include "platform/linked_list.h"

class CInstance;
class CObjectResource;

class WithIterator
{
  public:
    // Targets: -1 self, -2 other, -3 every instance of the current room's active list,
    // -5 the global object (no instance: callers test the object kind), an object index
    // (below 100000) its instances and those of its descendants, 100000 and up the
    // instance of that id. Other values visit nothing. With `includeDeactivated`, an
    // object's deactivated instances follow the rest.
    static void Begin(WithIterator* it, int32_t target, CInstance* self, CInstance* other,
                      bool includeDeactivated);
    // The current instance, null once the walk is over; the same until Next. Instances
    // come whatever their flags; callers skip the ones that are not live.
    static CInstance* Current(WithIterator* it);
    static void Next(WithIterator* it);

  private:
    bool Matches(const CInstance* instance) const;
    void EnterNextPhase();
    CInstance* CurrentOfList(int32_t phase);

    SLinkedListNode<CInstance>* m_pNode = nullptr; // in the object's descendant-inclusive list
    CInstance* m_pAll = nullptr;                   // cursor in the room's active list
    CInstance* m_pInactive = nullptr;              // cursor in the room's deactivated list
    CObjectResource* m_pObject = nullptr;
    CInstance* m_pSingle = nullptr;
    int32_t m_target = 0;
    int32_t m_phase = 0;    // see with_iterator.cpp
    int32_t m_position = 0; // in the changed-object or activation-change list
    bool m_includeDeactivated = false;
};
