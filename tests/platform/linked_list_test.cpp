/*
 * Exercises a doubly linked list of object pointers and a growing array list. The linked-list
 * tests read the nodes directly and compare their order, ends and count with the expected
 * sequence. Test items count their destructions in one global, which makes it visible whether the
 * list deletes its objects or leaves them to the caller.
 */
#include "platform/linked_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

int g_destroyed = 0;

struct SItem
{
    ~SItem() { ++g_destroyed; }
    int id = 0;
};

std::vector<int> Ids(const SLinkedList<SItem>& list)
{
    std::vector<int> ids;
    for (auto* node = list.m_pFirst; node != nullptr; node = node->m_pNext)
        ids.push_back(node->m_pObj->id);
    return ids;
}

TEST(LinkedList, KeepsOrderThroughRemovals)
{
    SItem items[4];
    for (int i = 0; i < 4; ++i)
        items[i].id = i;
    SLinkedList<SItem> list;
    for (SItem& item : items)
        list.Add(&item);
    EXPECT_EQ(list.m_count, 4);
    EXPECT_TRUE(list.Remove(&items[0]));
    EXPECT_TRUE(list.Remove(&items[3]));
    // The object is no longer held, so a second removal reports false and changes nothing.
    EXPECT_FALSE(list.Remove(&items[3]));
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(list.m_pLast->m_pObj, &items[2]);
    EXPECT_EQ(list.m_pFirst->m_pPrev, nullptr);
    EXPECT_NE(list.Find(&items[2]), nullptr);
    EXPECT_EQ(list.Find(&items[0]), nullptr);
    list.Clear();
    EXPECT_EQ(list.m_count, 0);
    EXPECT_EQ(list.m_pFirst, nullptr);
}

TEST(LinkedList, DeletePolicyDeletesTheObjects)
{
    // Items of other tests add to this count when they go out of scope, so it has to be reset
    // here.
    g_destroyed = 0;
    {
        SLinkedList<SItem> list(ELinkedListPolicy::Delete);
        for (int i = 0; i < 3; ++i)
            list.Add(new SItem);
        SItem* kept = new SItem;
        list.Add(kept);
        list.Remove(kept); // removal leaves the object to the caller
        delete kept;
        EXPECT_EQ(g_destroyed, 1);
    }
    // One deletion was the explicit one, and the other three came from the list's destructor at
    // the end of the scope.
    EXPECT_EQ(g_destroyed, 4);
}

// Removal finds the node through the list's index: random adds (objects held more than once
// among them) and removals in any order leave the same sequence as a plain vector that drops
// the first element holding the object.
TEST(LinkedList, RemovalsAnywhereKeepTheOrderOfAPlainSequence)
{
    std::vector<SItem> items(300);
    for (size_t i = 0; i < items.size(); ++i)
        items[i].id = int(i);
    SLinkedList<SItem> list;
    std::vector<int> model;
    // The fixed seed makes a failing sequence repeatable.
    std::mt19937 random(9);
    for (int round = 0; round < 5000; ++round) {
        SItem& item = items[random() % items.size()];
        // About two rounds in three add, so some 3300 adds fall on 300 objects and duplicates are
        // common.
        if (random() % 3 != 0) {
            list.Add(&item);
            model.push_back(item.id);
        } else {
            // Ids are unique per object, so the first matching id in the model stands for the
            // first node holding the object.
            const auto held = std::find(model.begin(), model.end(), item.id);
            EXPECT_EQ(list.Remove(&item), held != model.end());
            if (held != model.end()) model.erase(held);
        }
        if (round % 50 == 0) {
            ASSERT_EQ(Ids(list), model);
            ASSERT_EQ(list.m_count, int(model.size()));
            // With an empty list both sides give -1; otherwise the tail must match the model's
            // last id.
            ASSERT_EQ(list.m_pLast != nullptr ? list.m_pLast->m_pObj->id : -1, model.empty() ? -1 : model.back());
        }
    }
    // Find gives the first node holding the object.
    const SItem& twice = items[0];
    // Guarantees at least two nodes for this object, so stopping at a later one would give a
    // different position.
    for (int i = 0; i < 2; ++i) {
        list.Add(&items[0]);
        model.push_back(0);
    }
    int position = 0;
    for (auto* node = list.m_pFirst; node != list.Find(&twice); node = node->m_pNext)
        ++position;
    EXPECT_EQ(position, std::find(model.begin(), model.end(), 0) - model.begin());
    list.Clear();
    EXPECT_EQ(list.Find(&twice), nullptr);
    EXPECT_FALSE(list.Remove(&twice));
}

TEST(List, DoublesItsRoomFrom32)
{
    CList<int> list;
    EXPECT_EQ(list.Capacity(), 32);
    // The 33rd add no longer fits into 32 places and forces the doubling to 64.
    for (int i = 0; i < 33; ++i)
        ASSERT_TRUE(list.Add(i * 3));
    EXPECT_EQ(list.Capacity(), 64);
    EXPECT_EQ(list.Count(), 33);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(list[i], i * 3);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Clearing empties the list but keeps the room it has grown to.
    EXPECT_EQ(list.Capacity(), 64);
}

} // namespace
