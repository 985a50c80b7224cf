// with_iterator.cpp: see with_iterator.h.
// Phases: single (self, other, global or an instance id), all (the room's active list),
// then for an object target: its descendant-inclusive instance list, the changed-object
// list, the activation-change list (instances still in the room's deactivated list only),
// and with include-deactivated the room's deactivated list.
#include "room/with_iterator.h"

#include "room/instance.h"
#include "room/room.h"
#include "runtime/game_step.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "vm/variable_access.h"

namespace {

enum EWithPhase : int32_t
{
    PHASE_SINGLE = -1,
    PHASE_ALL = -2,
    PHASE_OBJECT_LIST = 0,
    PHASE_CHANGED_OBJECT = 1,
    PHASE_ACTIVATION = 2,
    PHASE_DEACTIVATED = 3,
    PHASE_END = 4,
};

constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetOther = -2;
constexpr int32_t kTargetAll = -3;
constexpr int32_t kTargetGlobal = -5;

const SPtrList& ListOf(int32_t phase)
{
    return phase == PHASE_CHANGED_OBJECT ? g_ChangedObjectList : g_ActivationChangeList;
}

} // namespace

void WithIterator::Begin(WithIterator* it, int32_t target, CInstance* self, CInstance* other,
                         bool includeDeactivated)
{
    *it = WithIterator();
    it->m_target = target;
    it->m_phase = PHASE_SINGLE;
    it->m_includeDeactivated = includeDeactivated;
    switch (target) {
    case kTargetSelf:
        it->m_pSingle = self;
        return;
    case kTargetOther:
        it->m_pSingle = other;
        return;
    case kTargetAll:
        if (g_Run.currentRoom != nullptr) {
            it->m_pAll = g_Run.currentRoom->m_active.m_pFirst;
            it->m_phase = PHASE_ALL;
        }
        return;
    case kTargetGlobal:
        // The global object stands where an instance would; its kind tells it apart.
        it->m_pSingle = reinterpret_cast<CInstance*>(Variable_GetGlobalObject());
        return;
    default:
        break;
    }
    if (target >= kInstanceIdBase) {
        it->m_pSingle = Instance_Find(target);
        return;
    }
    it->m_phase = PHASE_OBJECT_LIST;
    it->m_pObject = Object_Get(target);
    if (it->m_pObject == nullptr) {
        it->m_phase = PHASE_END;
        return;
    }
    it->m_pNode = it->m_pObject->m_instancesRecursive.m_pFirst;
    if (it->m_pNode == nullptr || it->m_pNode->m_pObj == nullptr) it->m_phase = PHASE_CHANGED_OBJECT;
}

CInstance* WithIterator::Current(WithIterator* it)
{
    switch (it->m_phase) {
    case PHASE_SINGLE:
        return it->m_pSingle;
    case PHASE_ALL:
        return it->m_pAll;
    case PHASE_OBJECT_LIST:
        return it->m_pNode != nullptr ? it->m_pNode->m_pObj : nullptr;
    case PHASE_CHANGED_OBJECT:
    case PHASE_ACTIVATION:
        for (; it->m_phase <= PHASE_ACTIVATION; it->EnterNextPhase()) {
            if (CInstance* found = it->CurrentOfList(it->m_phase)) return found;
        }
        return it->m_phase == PHASE_DEACTIVATED ? Current(it) : nullptr;
    case PHASE_DEACTIVATED:
        while (it->m_pInactive != nullptr && !it->Matches(it->m_pInactive))
            it->m_pInactive = it->m_pInactive->m_pRoomNext;
        return it->m_pInactive;
    default:
        return nullptr;
    }
}

void WithIterator::Next(WithIterator* it)
{
    switch (it->m_phase) {
    case PHASE_SINGLE:
        it->m_pSingle = nullptr;
        break;
    case PHASE_ALL:
        if (it->m_pAll != nullptr) it->m_pAll = it->m_pAll->m_pRoomNext;
        break;
    case PHASE_OBJECT_LIST:
        if (it->m_pNode != nullptr) it->m_pNode = it->m_pNode->m_pNext;
        if (it->m_pNode == nullptr || it->m_pNode->m_pObj == nullptr) {
            it->m_phase = PHASE_CHANGED_OBJECT;
            it->m_position = 0;
        }
        break;
    case PHASE_CHANGED_OBJECT:
    case PHASE_ACTIVATION:
        if (it->m_position < ListOf(it->m_phase).count)
            ++it->m_position;
        else
            it->EnterNextPhase();
        break;
    case PHASE_DEACTIVATED:
        if (it->m_pInactive != nullptr) it->m_pInactive = it->m_pInactive->m_pRoomNext;
        break;
    default:
        break;
    }
}

// From the changed-object list to the activation-change list, and from there to the room's
// deactivated list when asked for (else to the end).
void WithIterator::EnterNextPhase()
{
    ++m_phase;
    m_position = 0;
    if (m_phase != PHASE_DEACTIVATED) return;
    if (!m_includeDeactivated || g_Run.currentRoom == nullptr) {
        m_phase = PHASE_END;
        return;
    }
    m_pInactive = g_Run.currentRoom->m_deactivated.m_pFirst;
}

bool WithIterator::Matches(const CInstance* instance) const
{
    return instance != nullptr && Object_IsA(instance->m_objectIndex, m_target);
}

// The first instance of the phase's list from the position on that the target takes (for
// the activation list: only those still in the room's deactivated list); the position
// stays on it. Null when the list runs out.
CInstance* WithIterator::CurrentOfList(int32_t phase)
{
    const SPtrList& list = ListOf(phase);
    for (; m_position < list.count; ++m_position) {
        auto* instance = static_cast<CInstance*>(list.items[m_position]);
        if (!Matches(instance)) continue;
        if (phase == PHASE_ACTIVATION && (instance->m_instanceFlags & INSTF_IN_DEACTIVATED_LIST) == 0)
            continue;
        return instance;
    }
    return nullptr;
}
