// with_iterator.cpp: see with_iterator.h.
#include "room/with_iterator.h"

#include "room/instance.h"

std::vector<CInstance*> g_RoomActiveInstances;
std::vector<CInstance*> g_RoomInactiveInstances;
std::vector<CInstance*> g_PendingInstances[2];
std::vector<int32_t> g_ObjectParents;

namespace {

enum EPhase : int32_t
{
    PHASE_SINGLE,
    PHASE_ACTIVE,
    PHASE_PENDING0,
    PHASE_PENDING1,
    PHASE_INACTIVE,
    PHASE_DONE
};

const std::vector<CInstance*>* ListOf(int32_t phase)
{
    switch (phase) {
    case PHASE_ACTIVE:
        return &g_RoomActiveInstances;
    case PHASE_PENDING0:
        return &g_PendingInstances[0];
    case PHASE_PENDING1:
        return &g_PendingInstances[1];
    case PHASE_INACTIVE:
        return &g_RoomInactiveInstances;
    default:
        return nullptr;
    }
}

} // namespace

bool Object_Exists(int32_t objectIndex)
{
    return uint32_t(objectIndex) < g_ObjectParents.size();
}

bool Object_IsA(int32_t instanceObject, int32_t objectIndex)
{
    // The depth bound stops a broken tree with a cycle.
    for (size_t depth = 0; depth <= g_ObjectParents.size() && Object_Exists(instanceObject); ++depth) {
        if (instanceObject == objectIndex) return true;
        instanceObject = g_ObjectParents[size_t(instanceObject)];
    }
    return false;
}

void WithIterator::Begin(WithIterator* it, int32_t target, CInstance* self, CInstance* other,
                         bool includeInactive)
{
    *it = WithIterator();
    it->m_target = target;
    it->m_includeInactive = includeInactive;
    if (target == -1 || target == -2 || target >= kInstanceIdBase) {
        it->m_single = target == -1 ? self : target == -2 ? other : Instance_Find(target);
        it->m_phase = it->m_single ? PHASE_SINGLE : PHASE_DONE;
        return;
    }
    if (target == -3 || Object_Exists(target)) {
        it->m_phase = PHASE_ACTIVE;
        it->Settle();
        return;
    }
    it->m_phase = PHASE_DONE;
}

CInstance* WithIterator::Current(WithIterator* it)
{
    if (it->m_phase == PHASE_SINGLE) return it->m_single;
    const std::vector<CInstance*>* list = ListOf(it->m_phase);
    return list ? (*list)[it->m_position] : nullptr;
}

void WithIterator::Next(WithIterator* it)
{
    if (it->m_phase == PHASE_SINGLE) {
        it->m_phase = PHASE_DONE;
        return;
    }
    if (it->m_phase == PHASE_DONE) return;
    ++it->m_position;
    it->Settle();
}

// Moves to the first instance at or after the position that the target takes, crossing
// into the next list when one runs out.
void WithIterator::Settle()
{
    while (m_phase != PHASE_DONE) {
        const std::vector<CInstance*>& list = *ListOf(m_phase);
        for (; m_position < list.size(); ++m_position) {
            CInstance* inst = list[m_position];
            if (inst && (m_target == -3 || Object_IsA(inst->m_objectIndex, m_target))) return;
        }
        m_position = 0;
        if (m_target == -3 || m_phase == PHASE_INACTIVE)
            m_phase = PHASE_DONE;
        else if (m_phase == PHASE_PENDING1)
            m_phase = m_includeInactive ? PHASE_INACTIVE : PHASE_DONE;
        else
            ++m_phase;
    }
}
