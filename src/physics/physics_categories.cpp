// physics_categories.cpp: CPhysicsWorld::AssignCollisionCategory. Fixtures collide only with
// fixtures of objects they have collision events with: each object with collision partners
// gets one of the world's 32 slots, a single category bit, and a mask of its partners' bits.
// An object that inherits all its collision events from its parent shares the parent's slot.
// Slots are claimed for good; the masks only widen, as partners claim slots later.
#include "physics/physics_world.h"

#include <vector>

#include "runtime/event_lists.h"
#include "runtime/object_resource.h"
#include "vm/vm_error.h"

namespace {

// The pair set, read into a list for one assignment.
std::vector<std::pair<int32_t, int32_t>>* g_pPairs = nullptr;

std::vector<std::pair<int32_t, int32_t>> CollisionPairs()
{
    std::vector<std::pair<int32_t, int32_t>> pairs;
    g_pPairs = &pairs;
    Object_ForEachCollisionPair([](int32_t a, int32_t b) { g_pPairs->emplace_back(a, b); });
    g_pPairs = nullptr;
    return pairs;
}

// The other member of each pair that holds the object and names one.
std::vector<int32_t> Partners(const std::vector<std::pair<int32_t, int32_t>>& pairs, int32_t object)
{
    std::vector<int32_t> partners;
    for (const auto& [a, b] : pairs) {
        const int32_t other = a == object ? b : b == object ? a : -1;
        if (other >= 0) partners.push_back(other);
    }
    return partners;
}

} // namespace

int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex)
{
    const std::vector<std::pair<int32_t, int32_t>> pairs = CollisionPairs();
    const std::vector<int32_t> partners = Partners(pairs, objectIndex);
    if (partners.empty()) return -1;

    // At most one climb per object, in case a parent change made the chain circular.
    int32_t key = objectIndex;
    const CObjectResource* object = Object_Get(key);
    for (int32_t climbs = 0; object != nullptr && climbs < Object_Count(); ++climbs) {
        const int32_t parent = object->m_parentIndex;
        if (!Object_Exists(parent) || Partners(pairs, parent).size() != partners.size()) break;
        key = parent;
        object = Object_Get(key);
    }

    int32_t slot = -1;
    for (int32_t i = 0; i < kCollisionCategorySlots && slot < 0; ++i)
        if (m_categories[i].objectIndex == key) slot = i;
    for (int32_t i = 0; i < kCollisionCategorySlots && slot < 0; ++i) {
        if (m_categories[i].objectIndex != -1) continue;
        m_categories[i] = {key, 1u << i, 0};
        m_categoriesChanged = true;
        slot = i;
    }
    if (slot < 0) {
        KVError("Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
                "overheads where possible.",
                Object_GetName(key));
        return -1;
    }

    SCollisionCategory& own = m_categories[slot];
    for (int32_t partner : partners) {
        for (SCollisionCategory& other : m_categories) {
            if (other.objectIndex != partner) continue;
            const uint32_t ownMask = own.mask | other.category;
            const uint32_t otherMask = other.mask | own.category;
            m_categoriesChanged = m_categoriesChanged || ownMask != own.mask || otherMask != other.mask;
            own.mask = ownMask;
            other.mask = otherMask;
        }
    }
    return slot;
}
