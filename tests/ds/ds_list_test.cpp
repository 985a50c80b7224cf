// Lists: growth, insertion and deletion rules, Set past the end, search, sort, shuffle, copy.
#include "ds/ds_list.h"

#include <gtest/gtest.h>

#include "ds/ds_lifecycle.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "platform/random.h"
#include "vm/vm_error.h"

namespace {

class DsListTest : public ::testing::Test
{
  protected:
    void TearDown() override { DS_FreeAll(); }

    static void AddReals(CDS_List& list, std::initializer_list<double> values)
    {
        for (double d : values)
            list.Add(RValue_MakeReal(d));
    }
    // Reads real without checking the kind, so it is meant for lists of reals.
    static std::vector<double> Reals(CDS_List& list)
    {
        std::vector<double> out;
        for (int32_t i = 0; i < list.Size(); ++i)
            out.push_back(list.Get(i)->real);
        return out;
    }
};

TEST_F(DsListTest, AddGrowsBySixteenThenByAnEighth)
{
    CDS_List list;
    // The first 128 elements fill the array exactly. The 129th makes it grow by an eighth of 128,
    // which is 16, to 144.
    for (int i = 0; i < 129; ++i)
        list.Add(RValue_MakeReal(i));
    EXPECT_EQ(list.m_capacity, 144);
    EXPECT_EQ(list.Size(), 129);
    EXPECT_EQ(list.Get(128)->real, 128);
}

TEST_F(DsListTest, InsertAndDeleteIgnorePositionsOutsideTheList)
{
    CDS_List list;
    AddReals(list, {1, 2, 3});
    // A position equal to the size is allowed and appends. After that the size is 4, so 5 and -1
    // are both outside and change nothing.
    list.Insert(3, RValue_MakeReal(4));
    list.Insert(5, RValue_MakeReal(9));
    list.Insert(-1, RValue_MakeReal(9));
    EXPECT_EQ(Reals(list), (std::vector<double>{1, 2, 3, 4}));
    // Position 4 is one past the last of four elements and is ignored like -1, so only the delete
    // at 0 removes something.
    list.Delete(4);
    list.Delete(-1);
    list.Delete(0);
    EXPECT_EQ(Reals(list), (std::vector<double>{2, 3, 4}));
    list.Insert(1, RValue_MakeReal(7));
    EXPECT_EQ(Reals(list), (std::vector<double>{2, 7, 3, 4}));
}

TEST_F(DsListTest, SetPastTheEndExposesWhatTheSlotsHeld)
{
    // Slots that were never written are exposed as reals when the size jumps from 0 to 6.
    CDS_List fresh;
    fresh.Set(5, RValue_MakeReal(1));
    ASSERT_EQ(fresh.Size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fresh.Get(i)->kind, VALUE_REAL) << i;

    // Clear leaves the slots it empties as undefined, so the same jump over positions 0 to 2 now
    // exposes undefined values.
    CDS_List cleared;
    AddReals(cleared, {1, 2, 3, 4, 5});
    cleared.Clear();
    cleared.Set(3, RValue_MakeReal(8));
    ASSERT_EQ(cleared.Size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cleared.Get(i)->kind, VALUE_UNDEFINED) << i;

    CDS_List three;
    AddReals(three, {1, 2, 3});
    RValue old = RValue_MakeUndefined();
    // The optional third argument receives the value being overwritten, here 3.
    three.Set(2, RValue_MakeReal(9), &old);
    EXPECT_EQ(old.real, 3);
    EXPECT_EQ(Reals(three), (std::vector<double>{1, 2, 9}));
}

TEST_F(DsListTest, ReplaceAndNegativeSetRaiseWithThePosition)
{
    CDS_List list;
    AddReals(list, {1, 2});
    // The error is caught by hand because its text is checked as well as its type. FAIL is reached
    // only when Replace returns normally.
    try {
        list.Replace(2, RValue_MakeReal(0));
        FAIL() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "ds_list_replace :: Trying to access an out-of-bounds index [| 2]");
    }
    // Set grows the list for positions past the end but has no slot for a negative one, so it
    // raises and leaves the elements alone.
    EXPECT_THROW(list.Set(-1, RValue_MakeReal(0)), KVVXLException);
    EXPECT_EQ(Reals(list), (std::vector<double>{1, 2}));
}

TEST_F(DsListTest, FindIndexUsesTheTolerance)
{
    CDS_List list;
    AddReals(list, {5, 1});
    // The difference of 1e-9 is within the tolerance, so the search finds the 1 at index 1.
    EXPECT_EQ(list.FindIndex(RValue_MakeReal(1.000000001)), 1);
    // A numeric text matches the number it spells: "5" finds the real 5 at index 0.
    RValue five = DsValue_MakeString("5");
    EXPECT_EQ(list.FindIndex(five), 0);
    RValue_Free(&five);
    EXPECT_EQ(list.FindIndex(RValue_MakeReal(2)), -1);
}

TEST_F(DsListTest, SortOrdersNumbersBeforeNumericTexts)
{
    CDS_List list;
    AddReals(list, {1, 3, 2});
    list.Sort(false);
    EXPECT_EQ(Reals(list), (std::vector<double>{3, 2, 1}));

    CDS_List mixed;
    RValue ten = DsValue_MakeString("10");
    mixed.Add(RValue_MakeReal(2));
    mixed.Add(ten);
    mixed.Add(RValue_MakeReal(3));
    // The test gives up its own hold on the text before sorting, so the list's element has to stay
    // valid by itself.
    RValue_Free(&ten);
    mixed.Sort(true);
    EXPECT_EQ(mixed.Get(0)->real, 2);
    EXPECT_EQ(mixed.Get(1)->real, 3);
    EXPECT_EQ(RValue_Kind(*mixed.Get(2)), VALUE_STRING);
}

TEST_F(DsListTest, SortSurvivesValuesWithoutAConsistentOrder)
{
    CDS_List list;
    // The text "x" and the numbers have no consistent order among them, and a comparison like that
    // can send std::sort outside its range. Every third element is the text, 67 of 200, and only
    // the size is checked because the resulting order is not fixed.
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0) {
            RValue s = DsValue_MakeString("x");
            list.Add(s);
            RValue_Free(&s);
        } else {
            list.Add(RValue_MakeReal(i % 7));
        }
    }
    list.Sort(true);
    list.Sort(false);
    EXPECT_EQ(list.Size(), 200);
}

TEST_F(DsListTest, ShuffleRepeatsUnderTheSameSeed)
{
    CDS_List a, b;
    AddReals(a, {1, 2, 3, 4, 5, 6, 7, 8});
    AddReals(b, {1, 2, 3, 4, 5, 6, 7, 8});
    Random_SetSeed(42);
    a.Shuffle();
    // Without this second call b would be shuffled with the numbers that follow those used for a.
    Random_SetSeed(42);
    b.Shuffle();
    EXPECT_EQ(Reals(a), Reals(b));
}

TEST_F(DsListTest, CopyKeepsCapacityAndNestingMarks)
{
    CDS_List source;
    // The 17th element raises the capacity from 16 to 32, and deleting 14 of them does not lower
    // it. The copy therefore has 3 elements but 32 slots, where three plain adds would give 16.
    for (int i = 0; i < 17; ++i)
        source.Add(RValue_MakeReal(i));
    for (int i = 0; i < 14; ++i)
        source.Delete(source.Size() - 1);
    // The mark is an extra bit in the kind word, so it is added with OR and the value stays a real
    // underneath.
    source.Get(0)->kind |= DS_MARK_MAP;
    CDS_List copy;
    copy.Copy(&source);
    EXPECT_EQ(copy.Size(), 3);
    EXPECT_EQ(copy.m_capacity, 32);
    EXPECT_EQ(copy.Get(0)->kind, VALUE_REAL | DS_MARK_MAP);
}

TEST_F(DsListTest, ClearDestroysMarkedStructuresOnce)
{
    // Taking an index only reserves a handle. The caller must put the object into that pool slot,
    // or DsMap_Find has nothing to return.
    int32_t mapHandle = DsMap_NewIndex();
    int32_t n;
    DsMap_GetPool(&n)[mapHandle] = new CDS_Map();
    // The element is the map's handle as a real, with the mark telling Clear that a map has to be
    // destroyed with it. Both lists carry the same handle, so the second Clear meets a map that is
    // already gone.
    RValue marked = RValue_MakeReal(mapHandle);
    marked.kind |= DS_MARK_MAP;
    CDS_List first, second;
    first.Add(marked);
    second.Add(marked);
    first.Clear();
    EXPECT_EQ(DsMap_Find(mapHandle), nullptr);
    second.Clear(); // the slot is empty: skipped
    EXPECT_EQ(second.Size(), 0);
}

TEST_F(DsListTest, ListHoldingItsOwnHandleIsNotDestroyedWhileClearing)
{
    int32_t handle = DsList_NewIndex();
    int32_t n;
    auto* list = new CDS_List();
    DsList_GetPool(&n)[handle] = list;
    RValue self = RValue_MakeReal(handle);
    self.kind |= DS_MARK_LIST;
    list->Add(self);
    // Destroying every marked handle would delete this list while its own Clear is still running.
    // The list must therefore leave itself out, stay in its pool slot and still end up empty.
    list->Clear();
    EXPECT_EQ(DsList_Find(handle), list);
    EXPECT_EQ(list->Size(), 0);
}

} // namespace
