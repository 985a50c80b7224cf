// The step's queued-change lists and the event-pass counter.
#include "runtime/game_step.h"

#include "game_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(GameStep, PendingListRemoveDropsEveryOccurrenceAndKeepsTheOrder)
{
    CTestInstances instances;
    CInstance* a = instances.Make(-1);
    CInstance* b = instances.Make(-1);
    CInstance* c = instances.Make(-1);
    struct SCase
    {
        std::vector<CInstance*> list;
        bool found;
        std::vector<CInstance*> left;
    };
    const SCase cases[] = {
        {{a, b, a, c, a}, true, {b, c}},
        {{b, c}, false, {b, c}},
        {{a}, true, {}},
        {{}, false, {}},
    };
    for (const SCase& k : cases) {
        // Filled by hand: duplicates on purpose, which the adders would refuse.
        SPtrList list;
        list.capacity = int32_t(k.list.size()) + 1;
        list.items = static_cast<void**>(
            MemoryManager::Alloc(sizeof(void*) * size_t(list.capacity), __FILE__, __LINE__, true));
        for (CInstance* i : k.list)
            list.items[list.count++] = i;
        EXPECT_EQ(PendingList_Remove(&list, a), k.found) << k.list.size();
        std::vector<CInstance*> left;
        for (int32_t i = 0; i < list.count; ++i)
            left.push_back(static_cast<CInstance*>(list.items[i]));
        EXPECT_EQ(left, k.left) << k.list.size();
        PtrList_Free(&list);
    }
}

TEST(GameStep, InstancesTakeTheCounterAndPassesAdvanceIt)
{
    const int64_t pass = Run_TakePassValue();
    CTestInstances instances;
    CInstance* made = instances.Make(-1);
    EXPECT_GT(made->m_passStamp, pass); // made after the pass began: skipped by it
    EXPECT_EQ(Run_TakePassValue(), made->m_passStamp);
}

} // namespace
