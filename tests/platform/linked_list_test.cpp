#include "platform/linked_list.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(g_destroyed, 4);
}

TEST(List, DoublesItsRoomFrom32)
{
    CList<int> list;
    EXPECT_EQ(list.Capacity(), 32);
    for (int i = 0; i < 33; ++i)
        ASSERT_TRUE(list.Add(i * 3));
    EXPECT_EQ(list.Capacity(), 64);
    EXPECT_EQ(list.Count(), 33);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(list[i], i * 3);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 64);
}

} // namespace
