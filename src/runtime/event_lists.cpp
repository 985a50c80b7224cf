// event_lists.cpp: see event_lists.h. List storage is kept between rebuilds and grows by
// five entries at a time.
#include "runtime/event_lists.h"

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"
#include "runtime/event.h"
#include "runtime/gen8.h"
#include "runtime/object_resource.h"

#include <unordered_set>

namespace {

// Storage grows in a straight line: an empty list gets room for 5 objects, the sixth raises it to
// 10, the eleventh to 15. Rebuilds reset only the counts, so a list that stays the same size
// allocates nothing again.
constexpr int32_t kListGrowth = 5;
constexpr uint64_t kPairsWantedBit = uint64_t(1) << 57; // of the header's function-group mask

struct SEventList
{
    int32_t capacity = 0;
    int32_t* items = nullptr;
};

// The valid length of each list. Entries of `items` at or past this count are leftovers from an
// earlier build and must not be read.
int32_t g_Counts[kEventListTypes][kEventListNumbers];
SEventList g_Lists[kEventListTypes][kEventListNumbers];
std::unordered_set<uint64_t> g_CollisionPairs;

// The numbers each type lists; types 4 (collision), 11 and 12 get no lists.
struct SListedRange
{
    int32_t type;
    int32_t first;
    int32_t last;
};
constexpr SListedRange kListed[] = {
    {EVENT_CREATE, 0, 0},     {EVENT_DESTROY, 0, 0},      {EVENT_ALARM, 0, 12},    {EVENT_STEP, 0, 16},
    {EVENT_KEYBOARD, 0, 128}, {EVENT_MOUSE, 0, 128},      {EVENT_OTHER, 0, 128},   {EVENT_DRAW, 0, 77},
    {EVENT_KEYPRESS, 0, 128}, {EVENT_KEYRELEASE, 0, 128}, {EVENT_GESTURE, 0, 128}, {EVENT_PRECREATE, 0, 0},
};

// Checks neither the indices nor duplicates: callers must keep type and number inside the tables
// and add objects in ascending order, as the loops of Object_BuildEventLists do.
void Append(int32_t type, int32_t number, int32_t object)
{
    int32_t& count = g_Counts[type][number];
    SEventList& list = g_Lists[type][number];
    if (count == list.capacity) {
        const int32_t capacity = list.capacity + kListGrowth;
        auto* items = static_cast<int32_t*>(
            MemoryManager::Realloc(list.items, size_t(capacity) * sizeof(int32_t), __FILE__, __LINE__));
        // When no memory comes back, the old block, capacity and count stay as they were, so the
        // list is still consistent but lacks this object.
        if (items == nullptr) return;
        list.items = items;
        list.capacity = capacity;
    }
    list.items[count++] = object;
}

void ClearCounts(int32_t type)
{
    for (int32_t& count : g_Counts[type])
        count = 0;
}

// Puts the larger index in the high half so that both directions of a pair share one key: (3, 7)
// and (7, 3) both give 7 * 2^32 + 3 = 30064771075.
uint64_t PairKey(int32_t a, int32_t b)
{
    const uint32_t larger = uint32_t(a > b ? a : b);
    const uint32_t smaller = uint32_t(a > b ? b : a);
    return (uint64_t(larger) << 32) | smaller;
}

// Calls fn(object, other index) for each collision event of each object, in index order.
template <class TFn> void ForEachCollisionEvent(TFn fn)
{
    for (int32_t i = 0; i < Object_Count(); ++i) {
        CObjectResource* object = Object_Get(i);
        if (object == nullptr) continue;
        for (int slot = 0; slot < object->m_events.Capacity(); ++slot) {
            if (!object->m_events.IsUsed(slot)) continue;
            // The event map's key holds the type in its high 32 bits and the number in its low 32;
            // for a collision event the number is the other object's index.
            const uint64_t key = uint64_t(object->m_events.Slot(slot).key);
            if (int32_t(key >> 32) == EVENT_COLLISION) fn(object, int32_t(uint32_t(key)));
        }
    }
}

void MarkColliding(int32_t index)
{
    if (CObjectResource* object = Object_Get(index)) object->m_flags |= OBJRF_COLLIDES;
}

bool AnyObjectUsesPhysics()
{
    for (int32_t i = 0; i < Object_Count(); ++i) {
        const CObjectResource* object = Object_Get(i);
        if (object != nullptr && object->m_physicsEnabled) return true;
    }
    return false;
}

} // namespace

void Object_BuildEventLists()
{
    // Collision has no row in kListed, so its counts are zeroed here and nothing fills them
    // afterwards.
    ClearCounts(EVENT_COLLISION);
    for (const SListedRange& range : kListed) {
        // Clears the whole type, not just the row's range, so each type may have only one row in
        // kListed; a second row would wipe what the first had built.
        ClearCounts(range.type);
        for (int32_t number = range.first; number <= range.last; ++number) {
            for (int32_t i = 0; i < Object_Count(); ++i) {
                const CObjectResource* object = Object_Get(i);
                if (object != nullptr && object->GetEvent(range.type, number) != nullptr)
                    Append(range.type, number, i);
            }
        }
    }
    CreateColPairs();
}

void CreateColPairs()
{
    const int64_t start = Timing_GetTime();
    // Nothing here sets the flag back, so once an object with physics was seen, later rebuilds
    // keep filling the pair set.
    if (!g_ObjectManagedPresent && AnyObjectUsesPhysics()) g_ObjectManagedPresent = true;
    g_CollisionPairs.clear();
    int32_t collidingObjects = 0;
    // In this branch only the flags are set. The pair set stays empty, and Object_HasCollisionPair
    // then answers false for every pair.
    if ((g_GameHeader.functionGroupMask & kPairsWantedBit) == 0 && !g_ObjectManagedPresent) {
        ForEachCollisionEvent([](CObjectResource* object, int32_t other) {
            object->m_flags |= OBJRF_COLLIDES;
            MarkColliding(other);
        });
    } else {
        const CObjectResource* counted = nullptr;
        ForEachCollisionEvent([&](CObjectResource* object, int32_t other) {
            object->m_flags |= OBJRF_COLLIDES;
            // The walk gives all events of one object in a row, so comparing with the previous
            // object is enough to count each object once.
            if (object != counted) {
                counted = object;
                ++collidingObjects;
            }
            if (Object_Exists(other)) {
                MarkColliding(other);
                g_CollisionPairs.insert(PairKey(object->m_index, other));
            }
        });
    }
    // Time is in microseconds. The first division drops the part below a millisecond: 1234567
    // becomes 1234, printed as 1.234 seconds.
    const int64_t elapsed = Timing_GetTime() - start;
    g_OutputConsole->Output(
        "CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d resizes %d "
        "final size %d\n",
        double(elapsed / 1000) / 1000.0, static_cast<long long>(elapsed), Object_Count(), 0, collidingObjects,
        0, int32_t(g_CollisionPairs.size()));
}

void Object_FreeEventLists()
{
    for (auto& lists : g_Lists) {
        for (SEventList& list : lists) {
            MemoryManager::Free(list.items);
            list = SEventList{};
        }
    }
    // The counts must go with the storage, or Object_GetEventList would report entries behind a
    // null pointer.
    for (auto& counts : g_Counts)
        for (int32_t& count : counts)
            count = 0;
    g_CollisionPairs.clear();
}

// The pointer goes straight into the list's storage, so it must not be kept across a rebuild or
// Object_FreeEventLists: growth may move the block.
const int32_t* Object_GetEventList(int32_t type, int32_t number, int32_t* count)
{
    // The unsigned casts let one comparison catch both ends: -1 becomes 4294967295 and fails like
    // any number that is too large.
    if (uint32_t(type) >= uint32_t(kEventListTypes) || uint32_t(number) >= uint32_t(kEventListNumbers)) {
        *count = 0;
        return nullptr;
    }
    *count = g_Counts[type][number];
    return g_Lists[type][number].items;
}

bool Object_HasCollisionPair(int32_t a, int32_t b)
{
    return g_CollisionPairs.count(PairKey(a, b)) != 0;
}

// The callback must not rebuild the lists, because clearing or filling the set during this walk
// invalidates its iterator.
void Object_ForEachCollisionPair(void (*fn)(int32_t a, int32_t b))
{
    for (uint64_t key : g_CollisionPairs)
        fn(int32_t(uint32_t(key)), int32_t(key >> 32));
}
