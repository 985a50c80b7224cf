// ds_pool.cpp: the six structure pools, the slot rule, handle lookups, nested destruction
// and the release of everything at game end.
#include "ds/ds_pool.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "platform/memory_manager.h"
#include "runtime/event_state.h"
#include "vm/vm_error.h"

namespace {

// The empty slots below a pool's slot count, as a bitmap with summary levels: bit i of level 0
// is set when slot i is empty, and a bit of level k + 1 is set when the matching word of level k
// is not zero. The lowest empty slot is found by walking one word per level from the top,
// so handing out the lowest handle costs O(log n) however many structures exist.
class CEmptySlots
{
  public:
    // Room for `slots` slots; the new ones start as not empty.
    void Reserve(int32_t slots)
    {
        size_t words = (size_t(slots) + 63) / 64;
        if (!m_levels.empty() && m_levels[0].size() >= words) return;
        if (m_levels.empty()) m_levels.emplace_back();
        m_levels[0].resize(words, 0);
        // The summaries are rebuilt from level 0; growth is geometric, so this is amortised.
        m_levels.resize(1);
        while (m_levels.back().size() > 1) {
            const std::vector<uint64_t>& below = m_levels.back();
            std::vector<uint64_t> above((below.size() + 63) / 64, 0);
            for (size_t w = 0; w < below.size(); ++w)
                if (below[w] != 0) above[w / 64] |= uint64_t(1) << (w % 64);
            m_levels.push_back(std::move(above));
        }
    }

    void MarkEmpty(int32_t slot)
    {
        size_t at = size_t(slot);
        for (std::vector<uint64_t>& level : m_levels) {
            uint64_t& word = level[at / 64];
            bool wasZero = word == 0;
            word |= uint64_t(1) << (at % 64);
            if (!wasZero) return; // the levels above already know this word holds a bit
            at /= 64;
        }
    }

    void MarkUsed(int32_t slot)
    {
        size_t at = size_t(slot);
        for (std::vector<uint64_t>& level : m_levels) {
            uint64_t& word = level[at / 64];
            word &= ~(uint64_t(1) << (at % 64));
            if (word != 0) return;
            at /= 64;
        }
    }

    // The lowest empty slot, -1 when none.
    int32_t Lowest() const
    {
        if (m_levels.empty() || m_levels.back()[0] == 0) return -1;
        size_t at = 0;
        for (size_t k = m_levels.size(); k-- > 0;)
            at = at * 64 + size_t(std::countr_zero(m_levels[k][at]));
        return int32_t(at);
    }

  private:
    std::vector<std::vector<uint64_t>> m_levels;
};

template <typename T> struct SPool : SDsSlots<T>
{
    using SDsSlots<T>::slots;
    using SDsSlots<T>::count;
    using SDsSlots<T>::Find;
    int32_t capacity = 0; // entries in the slot array
    CEmptySlots empty;    // which slots below count are empty

    // The lowest empty slot, else a new one at the end; the array grows by half again (at
    // least 16 entries), so creating n structures costs O(n log n) in all.
    int32_t NewIndex()
    {
        int32_t lowest = empty.Lowest();
        if (lowest >= 0) {
            empty.MarkUsed(lowest);
            return lowest;
        }
        if (count >= capacity) {
            int32_t grown = count + std::max(16, count / 2);
            auto* array = static_cast<T**>(
                MemoryManager::Realloc(slots, sizeof(T*) * size_t(grown), __FILE__, __LINE__));
            if (array == nullptr) Ds_OutOfMemory(sizeof(T*) * uint64_t(grown));
            for (int32_t i = count; i < grown; ++i)
                array[i] = nullptr;
            slots = array;
            capacity = grown;
            empty.Reserve(grown);
        }
        return count++;
    }

    void Emptied(int32_t handle)
    {
        slots[handle] = nullptr;
        empty.MarkEmpty(handle);
    }

    // The slot empties after the destruction; visit stamps keep nested destruction from
    // reaching the structure again meanwhile.
    void Destroy(int32_t handle)
    {
        T* s = Find(handle);
        if (s == nullptr) return;
        delete s;
        Emptied(handle);
    }

    int32_t Used(int32_t* maxIndex, int32_t* allocated) const
    {
        int32_t used = 0;
        *maxIndex = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (slots[i] != nullptr) {
                ++used;
                *maxIndex = i;
            }
        }
        *allocated = count;
        return used;
    }

    // Every slot ends empty, also one reserved and never filled.
    void FreeAll()
    {
        for (int32_t i = 0; i < count; ++i) {
            Destroy(i);
            Emptied(i);
        }
    }
};

SPool<CDS_Map> g_maps;
SPool<CDS_List> g_lists;
SPool<CDS_Grid> g_grids;
SPool<CDS_Stack> g_stacks;
SPool<CDS_Queue> g_queues;
SPool<CDS_Priority> g_priorities;

uint32_t g_nestedPass = 0; // stamp of the running top-level clear
int32_t g_nestedDepth = 0; // clears running inside it (all under "DsMutex")

// Nested structures found by the running top-level clear and not destroyed yet. They are
// destroyed one after another when that clear ends, never by recursion: a game can nest
// structures far deeper than the native stack goes.
struct SPendingNested
{
    bool isMap;
    int32_t handle;
};
std::vector<SPendingNested> g_pendingNested;

void DestroyPending()
{
    while (!g_pendingNested.empty()) {
        const SPendingNested next = g_pendingNested.back();
        g_pendingNested.pop_back();
        // Each destruction's own clear adds what it holds; a structure met again while it
        // is being destroyed or cleared carries this pass's stamp and is skipped.
        if (next.isMap) {
            CDS_Map* map = g_maps.Find(next.handle);
            if (map == nullptr || map->m_visitStamp == g_nestedPass) continue;
            map->m_visitStamp = g_nestedPass;
            delete map;
            g_maps.Emptied(next.handle);
        } else {
            CDS_List* list = g_lists.Find(next.handle);
            if (list == nullptr || list->m_visitStamp == g_nestedPass) continue;
            list->m_visitStamp = g_nestedPass;
            delete list;
            g_lists.Emptied(next.handle);
        }
    }
}

} // namespace

SDsSlots<CDS_Map>& g_DsMapSlots = g_maps;

CDS_Map** DsMap_GetPool(int32_t* count)
{
    *count = g_maps.count;
    return g_maps.slots;
}
CDS_List** DsList_GetPool(int32_t* count)
{
    *count = g_lists.count;
    return g_lists.slots;
}
CDS_Grid** DsGrid_GetPool(int32_t* count)
{
    *count = g_grids.count;
    return g_grids.slots;
}
CDS_Stack** DsStack_GetPool(int32_t* count)
{
    *count = g_stacks.count;
    return g_stacks.slots;
}
CDS_Queue** DsQueue_GetPool(int32_t* count)
{
    *count = g_queues.count;
    return g_queues.slots;
}
CDS_Priority** DsPriority_GetPool(int32_t* count)
{
    *count = g_priorities.count;
    return g_priorities.slots;
}
int32_t DsMap_PoolCapacity()
{
    return g_maps.capacity;
}

int32_t DsMap_NewIndex()
{
    DsMutexHold hold;
    return g_maps.NewIndex();
}
int32_t DsList_NewIndex()
{
    return g_lists.NewIndex();
}
int32_t DsStack_NewIndex()
{
    return g_stacks.NewIndex();
}
int32_t DsQueue_NewIndex()
{
    return g_queues.NewIndex();
}
int32_t DsPriority_NewIndex()
{
    return g_priorities.NewIndex();
}

int32_t DsGrid_Create(int32_t width, int32_t height)
{
    auto* grid = new CDS_Grid(width, height);
    int32_t handle = g_grids.NewIndex();
    g_grids.slots[handle] = grid;
    return handle;
}

CDS_List* DsList_Find(int32_t handle)
{
    return g_lists.Find(handle);
}
CDS_Grid* DsGrid_Find(int32_t handle)
{
    return g_grids.Find(handle);
}
CDS_Stack* DsStack_Find(int32_t handle)
{
    return g_stacks.Find(handle);
}
CDS_Queue* DsQueue_Find(int32_t handle)
{
    return g_queues.Find(handle);
}
CDS_Priority* DsPriority_Find(int32_t handle)
{
    return g_priorities.Find(handle);
}

CDS_List* DsList_Get(int32_t handle)
{
    CDS_List* list = g_lists.Find(handle);
    if (list == nullptr) KVError("Data structure with index does not exist.");
    return list;
}

void DsMap_DestroyHandle(int32_t handle)
{
    DsMutexHold hold;
    g_maps.Destroy(handle);
}
void DsList_DestroyHandle(int32_t handle)
{
    DsMutexHold hold;
    g_lists.Destroy(handle);
}
void DsGrid_DestroyHandle(int32_t handle)
{
    g_grids.Destroy(handle);
}
void DsStack_DestroyHandle(int32_t handle)
{
    g_stacks.Destroy(handle);
}
void DsQueue_DestroyHandle(int32_t handle)
{
    g_queues.Destroy(handle);
}
void DsPriority_DestroyHandle(int32_t handle)
{
    g_priorities.Destroy(handle);
}

bool DS_Exists(int32_t kind, int32_t handle)
{
    DsMutexHold hold;
    switch (kind) {
    case DS_KIND_MAP:
        return g_maps.Find(handle) != nullptr;
    case DS_KIND_LIST:
        return g_lists.Find(handle) != nullptr;
    case DS_KIND_STACK:
        return g_stacks.Find(handle) != nullptr;
    case DS_KIND_QUEUE:
        return g_queues.Find(handle) != nullptr;
    case DS_KIND_GRID:
        return g_grids.Find(handle) != nullptr;
    case DS_KIND_PRIORITY:
        return g_priorities.Find(handle) != nullptr;
    default:
        return false;
    }
}

int32_t DsList_Count(int32_t* maxIndex, int32_t* allocated)
{
    return g_lists.Used(maxIndex, allocated);
}
int32_t DsMap_Count(int32_t* maxIndex, int32_t* allocated)
{
    return g_maps.Used(maxIndex, allocated);
}
int32_t DsGrid_Count(int32_t* maxIndex, int32_t* allocated)
{
    return g_grids.Used(maxIndex, allocated);
}
int32_t DsQueue_Count(int32_t* maxIndex, int32_t* allocated)
{
    return g_queues.Used(maxIndex, allocated);
}
int32_t DsStack_Count(int32_t* maxIndex, int32_t* allocated)
{
    return g_stacks.Used(maxIndex, allocated);
}
int32_t DsPriority_Count(int32_t* maxIndex, int32_t* allocated)
{
    return g_priorities.Used(maxIndex, allocated);
}

DsNestedPass::DsNestedPass()
{
    if (g_nestedDepth++ == 0) {
        if (++g_nestedPass == 0) g_nestedPass = 1; // 0 is the stamp of a structure never visited
    }
    m_stamp = g_nestedPass;
}

DsNestedPass::~DsNestedPass()
{
    if (g_nestedDepth == 1) DestroyPending(); // still inside the pass, under its stamp
    --g_nestedDepth;
}

void Ds_DestroyNested(const RValue& value)
{
    bool isMap = (value.kind & DS_MARK_MAP) != 0;
    if (!isMap && (value.kind & DS_MARK_LIST) == 0) return;
    int32_t handle;
    if (!DsValue_ToHandle(value, &handle)) return;
    if (isMap ? g_maps.Find(handle) == nullptr : g_lists.Find(handle) == nullptr) return;
    g_pendingNested.push_back({isMap, handle});
}

void DS_FreeAllPools()
{
    DsMutexHold hold;
    g_maps.FreeAll();
    g_lists.FreeAll();
    g_stacks.FreeAll();
    g_queues.FreeAll();
    g_grids.FreeAll();
    g_priorities.FreeAll();
    g_EventState.asyncMap = -1; // the map async_load names is gone
}
