// ds_list_ built-ins: argument checks, marks, the three set forms, read and write.
#include "builtin_fixture.h"
#include "ds/ds_list.h"
#include "ds/ds_pool.h"

namespace {

using DsListBuiltinsTest = DsBuiltinTest;

TEST_F(DsListBuiltinsTest, HandlesAreReusedLowestFirst)
{
    // The handles given out are 0, 1 and 2. Destroying 1 opens a gap that the next list fills, and
    // the one after it gets 3.
    for (int i = 0; i < 3; ++i)
        Call("ds_list_create", {});
    Call("ds_list_destroy", {R(1)});
    EXPECT_EQ(Real("ds_list_create", {}), 1);
    EXPECT_EQ(Real("ds_list_create", {}), 3);
}

TEST_F(DsListBuiltinsTest, AddNeedsAValueAndAppendsInOrder)
{
    double l = Real("ds_list_create", {});
    // The list exists, yet a call without a value raises the same text as an unknown handle.
    EXPECT_EQ(ErrorOf("ds_list_add", {R(l)}), "Data structure with index does not exist.");
    Call("ds_list_add", {R(l), R(1), R(2), R(3)});
    EXPECT_EQ(Real("ds_list_size", {R(l)}), 3);
    EXPECT_EQ(Real("ds_list_find_value", {R(l), R(2)}), 3);
    // Position 3 is one past the end: reading it gives undefined, while replacing it raises.
    EXPECT_EQ(Call("ds_list_find_value", {R(l), R(3)}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(ErrorOf("ds_list_replace", {R(l), R(3), R(0)}),
              "ds_list_replace :: Trying to access an out-of-bounds index [| 3]");
}

TEST_F(DsListBuiltinsTest, SetFormsTreatNegativePositionsApart)
{
    double l = Real("ds_list_create", {});
    Call("ds_list_add", {R(l), R(1), R(2)});
    // Plain set reports a negative position on the console, with the list's handle 0, and carries
    // on. The pre form raises instead, and its message ends in a newline.
    Call("ds_list_set", {R(l), R(-1), R(9)});
    EXPECT_EQ(m_console.m_text, "LIST 0 index is negative (-1)\n");
    EXPECT_EQ(Real("ds_list_size", {R(l)}), 2);
    EXPECT_EQ(ErrorOf("ds_list_set_pre", {R(l), R(-1), R(9)}), "DS_LIST index is negative (-1)\n");
    // Writing position 5 of a two-element list makes the size 6, and the skipped positions 2 to 4
    // read as 0.
    Call("ds_list_set", {R(l), R(5), R(9)});
    EXPECT_EQ(Real("ds_list_size", {R(l)}), 6);
    EXPECT_EQ(Real("ds_list_find_value", {R(l), R(3)}), 0);
    // The post form returns the value that was there before, 1, and the pre form returns the new
    // one, 8.
    EXPECT_EQ(Real("ds_list_set_post", {R(l), R(0), R(4)}), 1);
    EXPECT_EQ(Real("ds_list_set_pre", {R(l), R(0), R(8)}), 8);
}

TEST_F(DsListBuiltinsTest, MarksShowInIsMapAndNotInFoundValues)
{
    double l = Real("ds_list_create", {});
    Call("ds_list_add", {R(l), R(1), R(2), R(3)});
    // Position 10 is outside the list and gives -1. A successful mark returns the element itself,
    // 2, as a plain real without the mark.
    EXPECT_EQ(Real("ds_list_mark_as_map", {R(l), R(10)}), -1);
    RValue marked = Call("ds_list_mark_as_map", {R(l), R(1)});
    EXPECT_EQ(marked.kind, VALUE_REAL);
    EXPECT_EQ(marked.real, 2);
    RValue isMap = Call("ds_list_is_map", {R(l), R(1)});
    EXPECT_EQ(isMap.kind, VALUE_BOOL);
    EXPECT_EQ(isMap.real, 1);
    EXPECT_EQ(Real("ds_list_is_list", {R(l), R(1)}), 0);
    // The element is still marked, but the mark is stripped from the value handed out, so scripts
    // see an ordinary number.
    EXPECT_EQ(Call("ds_list_find_value", {R(l), R(1)}).kind, VALUE_REAL);
    EXPECT_EQ(Call("ds_list_is_list", {R(l), R(7)}).kind, VALUE_UNDEFINED);
}

TEST_F(DsListBuiltinsTest, DestroyTwiceIsQuietThenSizeRaises)
{
    double l = Real("ds_list_create", {});
    Call("ds_list_destroy", {R(l)});
    // A handle that was in use once may be destroyed again without an error. Handle 5 was never
    // given out, so it raises.
    Call("ds_list_destroy", {R(l)});
    EXPECT_EQ(ErrorOf("ds_list_size", {R(l)}), "Data structure with index does not exist.");
    EXPECT_EQ(ErrorOf("ds_list_destroy", {R(5)}), "Data structure with index does not exist.");
}

TEST_F(DsListBuiltinsTest, WriteThenReadWithAndWithoutTheLegacyFlag)
{
    double l = Real("ds_list_create", {});
    Call("ds_list_add", {R(l), R(1)});
    RValue text = Call("ds_list_write", {R(l)});
    // The whole text is compared, so a change in field order or width fails here even if reading
    // would still undo it.
    EXPECT_STREQ(DsValue_Text(text), "2F0100000100000000000000000000000000F03F");
    double m = Real("ds_list_create", {});
    Call("ds_list_read", {R(m), text, R(0)});
    ASSERT_EQ(Real("ds_list_size", {R(m)}), 1) << DsValue_Text(text);
    EXPECT_EQ(Real("ds_list_find_value", {R(m), R(0)}), 1);
    // The flag alone changes how the same text is taken apart: the first element now comes back as
    // a string.
    Call("ds_list_read", {R(m), text, R(1)}); // legacy: kind, real, text per value
    EXPECT_EQ(RValue_Kind(*DsList_Find(int32_t(m))->Get(0)), VALUE_STRING);
    RValue_Free(&text);
}

TEST_F(DsListBuiltinsTest, SortAndFindIndex)
{
    double l = Real("ds_list_create", {});
    RValue ten = DsValue_MakeString("10");
    // The text "10" ends up behind both numbers, giving 2, 3, "10", so it is found at index 2.
    Call("ds_list_add", {R(l), R(2), ten, R(3)});
    Call("ds_list_sort", {R(l), R(1)});
    EXPECT_EQ(Real("ds_list_find_index", {R(l), ten}), 2);
    EXPECT_EQ(Real("ds_list_find_value", {R(l), R(0)}), 2);
    RValue_Free(&ten);
}

} // namespace
