// ds_map_ built-ins: add/replace results, nested add and replace forms, arrays of keys.
#include "builtin_fixture.h"
#include "ds/ds_pool.h"
#include "value/ref_array.h"

namespace {

using DsMapBuiltinsTest = DsBuiltinTest;

struct SText
{
    RValue v;
    explicit SText(const char* t) : v(DsValue_MakeString(t)) {}
    ~SText() { RValue_Free(&v); }
};

TEST_F(DsMapBuiltinsTest, AddAndReplaceReportWhatHappened)
{
    double m = Real("ds_map_create", {});
    SText k("k");
    EXPECT_EQ(Real("ds_map_add", {R(m), k.v, R(1)}), 1);
    EXPECT_EQ(Real("ds_map_add", {R(m), k.v, R(2)}), 0);
    EXPECT_EQ(Real("ds_map_find_value", {R(m), k.v}), 1);
    SText other("other");
    EXPECT_EQ(Real("ds_map_replace", {R(m), other.v, R(3)}), 0);
    EXPECT_EQ(Real("ds_map_replace", {R(m), other.v, R(4)}), 1);
    EXPECT_EQ(Real("ds_map_size", {R(m)}), 2);
    EXPECT_EQ(Real("ds_map_set_post", {R(m), k.v, R(5)}), 1);
    EXPECT_EQ(Real("ds_map_set_pre", {R(m), k.v, R(6)}), 6);
    EXPECT_EQ(Call("ds_map_find_value", {R(m), SText("none").v}).kind, VALUE_UNDEFINED);
}

TEST_F(DsMapBuiltinsTest, AddFormsTakePlainRealsReplaceFormsAnyNumber)
{
    double m = Real("ds_map_create", {});
    for (int i = 0; i < 3; ++i)
        Call("ds_list_create", {});
    SText a("a"), b("b"), c("c");
    EXPECT_EQ(ErrorOf("ds_map_add_list", {R(m), a.v, RValue_MakeInt32(2)}), "Invalid list index for value");
    EXPECT_EQ(Real("ds_map_replace_list", {R(m), a.v, RValue_MakeInt32(2)}), 0);
    EXPECT_EQ(Real("ds_map_add_list", {R(m), b.v, R(2.7)}), 1);
    EXPECT_EQ(Real("ds_map_find_value", {R(m), b.v}), 2.7);
    EXPECT_EQ(Real("ds_map_is_list", {R(m), b.v}), 1);
    EXPECT_EQ(Call("ds_map_is_list", {R(m), c.v}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(ErrorOf("ds_map_replace_map", {R(m), c.v, R(m)}), "Unable to use same map for replace");
    EXPECT_EQ(ErrorOf("ds_map_replace_map", {R(m), c.v, R(9)}), "Invalid map index for value");
    EXPECT_EQ(Real("ds_map_add_map", {R(m), c.v, R(m)}), 1) << "a map may hold itself";
    Call("ds_map_destroy", {R(m)});
    EXPECT_EQ(Real("ds_exists", {R(2), R(DS_KIND_LIST)}), 0) << "marked lists die with the map";
    Call("ds_map_destroy", {R(m)});
}

TEST_F(DsMapBuiltinsTest, KeysGoToTheEndOfAGivenArray)
{
    double m = Real("ds_map_create", {});
    Call("ds_map_add", {R(m), SText("abc").v, R(1)});
    Call("ds_map_add", {R(m), SText("a").v, R(2)});
    EXPECT_EQ(Call("ds_map_keys_to_array", {R(Real("ds_map_create", {}))}).kind, VALUE_UNDEFINED);
    auto* arr = new RefDynamicArrayOfRValue();
    arr->Resize(3);
    RValue given = RValue_MakeArray(arr);
    RValue out = Call("ds_map_keys_to_array", {R(m), given});
    ASSERT_EQ(out.arr, arr);
    ASSERT_EQ(arr->m_length, 5);
    EXPECT_STREQ(DsValue_Text(*arr->Element(3)), "abc");
    EXPECT_STREQ(DsValue_Text(*arr->Element(4)), "a");
    RValue values = Call("ds_map_values_to_array", {R(m)});
    ASSERT_EQ(RValue_Kind(values), VALUE_ARRAY);
    EXPECT_EQ(values.arr->Element(1)->real, 2);
    EXPECT_EQ(ErrorOf("ds_map_keys_to_array", {R(m), R(1)}), "expected array got number\n");
    RValue_Free(&out);
    RValue_Free(&given);
    RValue_Free(&values);
}

TEST_F(DsMapBuiltinsTest, WalksGiveKeysAndUndefinedAtTheEnds)
{
    double m = Real("ds_map_create", {});
    SText abc("abc"), a("a");
    Call("ds_map_add", {R(m), abc.v, R(1)});
    Call("ds_map_add", {R(m), a.v, R(2)});
    RValue first = Call("ds_map_find_first", {R(m)});
    EXPECT_STREQ(DsValue_Text(first), "abc");
    RValue next = Call("ds_map_find_next", {R(m), first});
    EXPECT_STREQ(DsValue_Text(next), "a");
    EXPECT_EQ(Call("ds_map_find_next", {R(m), next}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_map_find_previous", {R(m), first}).kind, VALUE_UNDEFINED);
    RValue last = Call("ds_map_find_last", {R(m)});
    EXPECT_STREQ(DsValue_Text(last), "a");
    RValue_Free(&first);
    RValue_Free(&next);
    RValue_Free(&last);
}

TEST_F(DsMapBuiltinsTest, ReadIgnoresAThirdArgument)
{
    double m = Real("ds_map_create", {});
    SText legacy("1:616263:3FF0000000000000");
    Call("ds_map_read", {R(m), legacy.v, R(1)});
    EXPECT_EQ(Real("ds_map_find_value", {R(m), SText("abc").v}), 1);
    RValue text = Call("ds_map_write", {R(m)});
    double n = Real("ds_map_create", {R(16)});
    Call("ds_map_read", {R(n), text});
    EXPECT_EQ(Real("ds_map_size", {R(n)}), 1);
    RValue_Free(&text);
}

} // namespace
