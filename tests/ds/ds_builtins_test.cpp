// Shared rules of the ds_ built-ins: registration, the handle check, ds_exists,
// ds_set_precision and the release-mode switch of the grid accessors.
#include "ds/ds_builtins.h"

#include "builtin_fixture.h"
#include "value/ref_array.h"

namespace {

using DsBuiltinsTest = DsBuiltinTest;

// Built-ins are reached by name through the function table, which the fixture empties and fills
// before each test. A row's index is its id, so this test pins the order and the total: 136 rows
// have ids 0 to 135.
TEST_F(DsBuiltinsTest, RegistersEveryNameInOrder)
{
    EXPECT_STREQ(Function_GetRow(0)->name, "ds_set_precision");
    EXPECT_STREQ(Function_GetRow(1)->name, "ds_exists");
    EXPECT_STREQ(Function_GetRow(2)->name, "ds_stack_create");
    EXPECT_EQ(Function_Count(), 136);
    EXPECT_STREQ(Function_GetRow(135)->name, "ds_grid_sort");
    int32_t id;
    // The neighbours are checked relative to the id that was found, which ties the three rows
    // together wherever the group sits in the table.
    ASSERT_TRUE(Function_Find("ds_map_secure_load", &id));
    EXPECT_STREQ(Function_GetRow(id - 1)->name, "ds_map_secure_save");
    EXPECT_STREQ(Function_GetRow(id - 2)->name, "ds_map_read");
    EXPECT_EQ(Function_GetRow(id)->argc, 1);
}

TEST_F(DsBuiltinsTest, ExistsAnswersWithoutRaising)
{
    // Four lists take handles 0 to 3, so 3 exists and 5 does not. An unknown kind such as 7 and a
    // negative handle also answer 0 rather than raise.
    for (int i = 0; i < 4; ++i)
        Call("ds_list_create", {});
    EXPECT_EQ(Real("ds_exists", {R(5), R(DS_KIND_LIST)}), 0);
    EXPECT_EQ(Real("ds_exists", {R(3), R(DS_KIND_LIST)}), 1);
    EXPECT_EQ(Real("ds_exists", {R(0), R(7)}), 0);
    EXPECT_EQ(Real("ds_exists", {R(-1), R(DS_KIND_MAP)}), 0);
}

TEST_F(DsBuiltinsTest, SetPrecisionTakesTheAbsoluteValue)
{
    // The precision is a global; the fixture sets it back to 1e-08 so that later tests do not
    // compare with 0.5.
    RValue r = Call("ds_set_precision", {R(-0.5)});
    EXPECT_EQ(r.kind, VALUE_UNDEFINED);
    EXPECT_EQ(g_DsPrecision, 0.5);
}

TEST_F(DsBuiltinsTest, HandleCheckRaisesTheFamilyErrorOrTheReadersOwn)
{
    EXPECT_EQ(ErrorOf("ds_stack_size", {R(0)}), "Data structure with index does not exist.");
    EXPECT_EQ(ErrorOf("ds_grid_width", {R(-1)}), "Data structure with index does not exist.");
    // An array is no number, so the argument reader raises its own error before any handle is
    // looked up. The test keeps ownership of the array and frees it.
    RValue arr = RValue_MakeArray(new RefDynamicArrayOfRValue());
    EXPECT_NE(ErrorOf("ds_list_size", {arr}).find("expecting a Number"), std::string::npos);
    RValue_Free(&arr);
}

TEST_F(DsBuiltinsTest, ReleaseModeGridAccessorsNeverReachOutsideTheGrid)
{
    // Valid cells run from 0 to 9 across and 0 to 4 down, so 10 and 5 are the first positions
    // outside.
    double g = Real("ds_grid_create", {R(10), R(5)});
    RValue got = Call("ds_grid_get", {R(g), R(10), R(0)});
    EXPECT_EQ(got.kind, VALUE_UNDEFINED);
    EXPECT_EQ(m_console.m_text, "Grid 0, index out of bounds reading [10,0] - size is [10,5]\n");
    Call("ds_grid_set", {R(g), R(0), R(5), R(1)});
    EXPECT_NE(m_console.m_text.find("writing [0,5]"), std::string::npos);

    // Calls by name from here on reach the release accessors. The console text is cleared after
    // the switch, so the empty text checked below covers release mode alone.
    DS_RegisterGridAccessors(false);
    m_console.m_text.clear();
    Call("ds_grid_set", {R(g), R(3), R(2), R(7)});
    EXPECT_EQ(Real("ds_grid_get", {R(g), R(3), R(2)}), 7);
    Call("ds_grid_set", {R(g), R(10), R(4), R(1)});
    Call("ds_grid_set", {R(g), R(-1), R(0), R(1)});
    // Grid 99 does not exist. Release mode ignores the write, whereas the same handle raises once
    // the reporting accessors are back.
    Call("ds_grid_set", {R(99), R(0), R(0), R(1)});
    EXPECT_EQ(Call("ds_grid_get", {R(g), R(0), R(1000000)}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(m_console.m_text, "") << "release mode reports nothing";
    // The sum covers the whole grid, so a stray write of 1 into any cell would make it more than
    // 7.
    EXPECT_EQ(Real("ds_grid_get_sum", {R(g), R(0), R(0), R(9), R(4)}), 7) << "only the one cell was written";

    DS_RegisterGridAccessors(true);
    EXPECT_EQ(ErrorOf("ds_grid_get", {R(99), R(0), R(0)}), "Data structure with index does not exist.");
}

TEST_F(DsBuiltinsTest, FreeAllRestartsHandles)
{
    // One list and one map are made so that more than one kind is in use when everything is freed.
    // The next list must get handle 0 again.
    Call("ds_list_create", {});
    Call("ds_map_create", {});
    DS_FreeAll();
    EXPECT_EQ(Real("ds_exists", {R(0), R(DS_KIND_LIST)}), 0);
    EXPECT_EQ(Real("ds_list_create", {}), 0);
}

} // namespace
