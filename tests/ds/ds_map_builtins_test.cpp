// ds_map_ built-ins: add/replace results, nested add and replace forms, arrays of keys, and
// the quick forms against their handlers.
#include <cmath>
#include <cstdio>
#include <functional>

#include "builtin_fixture.h"
#include "ds/ds_pool.h"
#include "value/ref_array.h"

namespace {

using DsMapBuiltinsTest = DsBuiltinTest;

// Owns a text value for as long as the object lives. A temporary such as SText("a").v lasts until
// the end of the full expression, so the text stays valid during the call it is passed to. A copy
// would share v and free it twice, so keep each object where it was made.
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
    // Adding under a key that exists returns 0 and keeps the old value, so the lookup below still
    // finds 1.
    EXPECT_EQ(Real("ds_map_add", {R(m), k.v, R(2)}), 0);
    EXPECT_EQ(Real("ds_map_find_value", {R(m), k.v}), 1);
    SText other("other");
    // Replace stores the value either way. Its result tells whether the key was there before: 0
    // the first time, 1 the second.
    EXPECT_EQ(Real("ds_map_replace", {R(m), other.v, R(3)}), 0);
    EXPECT_EQ(Real("ds_map_replace", {R(m), other.v, R(4)}), 1);
    EXPECT_EQ(Real("ds_map_size", {R(m)}), 2);
    // The post form returns the value it replaced, 1, and the pre form the value it stored, 6.
    EXPECT_EQ(Real("ds_map_set_post", {R(m), k.v, R(5)}), 1);
    EXPECT_EQ(Real("ds_map_set_pre", {R(m), k.v, R(6)}), 6);
    EXPECT_EQ(Call("ds_map_find_value", {R(m), SText("none").v}).kind, VALUE_UNDEFINED);
}

TEST_F(DsMapBuiltinsTest, AddFormsTakePlainRealsReplaceFormsAnyNumber)
{
    double m = Real("ds_map_create", {});
    // Makes lists 0 to 2, so handle 2 is valid in the calls below and a refusal can only come from
    // the kind of the number.
    for (int i = 0; i < 3; ++i)
        Call("ds_list_create", {});
    SText a("a"), b("b"), c("c");
    EXPECT_EQ(ErrorOf("ds_map_add_list", {R(m), a.v, RValue_MakeInt32(2)}), "Invalid list index for value");
    EXPECT_EQ(Real("ds_map_replace_list", {R(m), a.v, RValue_MakeInt32(2)}), 0);
    // 2.7 is accepted as a handle for list 2, but the value is stored as given, fraction included.
    EXPECT_EQ(Real("ds_map_add_list", {R(m), b.v, R(2.7)}), 1);
    EXPECT_EQ(Real("ds_map_find_value", {R(m), b.v}), 2.7);
    EXPECT_EQ(Real("ds_map_is_list", {R(m), b.v}), 1);
    // A missing key gives undefined, which keeps it apart from the 0 for a value that is not a
    // list.
    EXPECT_EQ(Call("ds_map_is_list", {R(m), c.v}).kind, VALUE_UNDEFINED);
    // The replace form refuses the map's own handle, while the add form further down accepts it.
    EXPECT_EQ(ErrorOf("ds_map_replace_map", {R(m), c.v, R(m)}), "Unable to use same map for replace");
    EXPECT_EQ(ErrorOf("ds_map_replace_map", {R(m), c.v, R(9)}), "Invalid map index for value");
    EXPECT_EQ(Real("ds_map_add_map", {R(m), c.v, R(m)}), 1) << "a map may hold itself";
    // The map now holds a marked reference to itself, so destroying it has to end without
    // following that reference round again. The key b refers to list 2, which goes with the map.
    Call("ds_map_destroy", {R(m)});
    EXPECT_EQ(Real("ds_exists", {R(2), R(DS_KIND_LIST)}), 0) << "marked lists die with the map";
    // The handle was in use before, so a second destroy raises nothing.
    Call("ds_map_destroy", {R(m)});
}

TEST_F(DsMapBuiltinsTest, KeysGoToTheEndOfAGivenArray)
{
    double m = Real("ds_map_create", {});
    Call("ds_map_add", {R(m), SText("abc").v, R(1)});
    Call("ds_map_add", {R(m), SText("a").v, R(2)});
    // An empty map gives undefined and not an empty array when no array is passed.
    EXPECT_EQ(Call("ds_map_keys_to_array", {R(Real("ds_map_create", {}))}).kind, VALUE_UNDEFINED);
    // The three slots already present are kept and the two keys go to 3 and 4, for a length of 5.
    // The result is the very array passed in, not a copy.
    auto* arr = new RefDynamicArrayOfRValue();
    arr->Resize(3);
    RValue given = RValue_MakeArray(arr);
    RValue out = Call("ds_map_keys_to_array", {R(m), given});
    ASSERT_EQ(out.arr, arr);
    ASSERT_EQ(arr->m_length, 5);
    EXPECT_STREQ(DsValue_Text(*arr->Element(3)), "abc");
    EXPECT_STREQ(DsValue_Text(*arr->Element(4)), "a");
    // Without an array argument a new one is made. The values follow the order of the keys, so
    // index 1 holds the 2 stored under "a".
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
    // The key returned by one step is the argument for the next, and the test has to release each
    // returned text at the end.
    RValue next = Call("ds_map_find_next", {R(m), first});
    EXPECT_STREQ(DsValue_Text(next), "a");
    EXPECT_EQ(Call("ds_map_find_next", {R(m), next}).kind, VALUE_UNDEFINED);
    // Stepping back from the first key gives undefined, the same as stepping on from the last, so
    // a loop can stop on either side.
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
    // For ds_list_read a third argument of 1 changes how the text is parsed. Here it must make no
    // difference, and "abc" is found with the value 1.
    Call("ds_map_read", {R(m), legacy.v, R(1)});
    EXPECT_EQ(Real("ds_map_find_value", {R(m), SText("abc").v}), 1);
    // Writes the map out again and reads that text without the third argument, so both ways of
    // calling are covered.
    RValue text = Call("ds_map_write", {R(m)});
    double n = Real("ds_map_create", {R(16)});
    Call("ds_map_read", {R(n), text});
    EXPECT_EQ(Real("ds_map_size", {R(n)}), 1);
    RValue_Free(&text);
}

// The whole of a value: kind word, flags and payload.
std::string Exactly(const RValue& v)
{
    char text[96];
    std::snprintf(text, sizeof text, "kind %08x flags %x ", v.kind, v.flags);
    // Texts are compared by content, as two equal strings may sit at different addresses.
    if (RValue_Kind(v) == VALUE_STRING) return text + std::string(DsValue_Text(v));
    char number[48];
    // Seventeen significant digits tell any two different finite doubles apart, and the sign
    // suffix marks -0.0 against 0.0, which compare equal as numbers.
    std::snprintf(number, sizeof number, "%.17g%s", v.real, std::signbit(v.real) ? " (-)" : "");
    return text + std::string(number);
}

// A quick form answers as the handler does on a twin of the map, and leaves the map as the
// handler leaves the twin; where it declines, the handler runs after it, as in the loop.
TEST_F(DsMapBuiltinsTest, QuickFormsAnswerAsTheHandlersOrDecline)
{
    // The position in this array is the setup number used in the cases. Each entry runs twice,
    // once for either map, so it must build the same content both times. The second parameter is a
    // list handle that only setup 4 uses.
    const std::function<void(double, double)> setups[] = {
        // 0: keys 0 .. 9 in rising order (the pairs array), value = ten times the key
        [&](double m, double) {
            for (int k = 0; k < 10; ++k)
                Call("ds_map_add", {R(m), R(k), R(k * 10)});
        },
        // 1: the same with key 4 deleted
        [&](double m, double) {
            for (int k = 0; k < 10; ++k)
                Call("ds_map_add", {R(m), R(k), R(k * 10)});
            // The deleted key leaves a gap. Looking up 4 is still answered quickly as a miss, but
            // adding it back is declined, while adding 10 at the end is answered.
            Call("ds_map_delete", {R(m), R(4)});
        },
        // 2: whole numbers out of order (nodes, every key in the dense array)
        [&](double m, double) {
            // Keys 2, 6 and 100 are absent: looking up 2 or 100 is answered with undefined, and
            // adding 6 goes to the handler.
            for (int k : {5, 3, 1, 7, 0, 4})
                Call("ds_map_add", {R(m), R(k), R(k * 10)});
        },
        // 3: a text key among them
        [&](double m, double) {
            // A single text key is enough to make the quick forms decline whole-number keys too,
            // such as 4 and 1.
            Call("ds_map_add", {R(m), R(1), R(10)});
            Call("ds_map_add", {R(m), SText("a").v, R(20)});
            Call("ds_map_add", {R(m), R(4), R(40)});
        },
        // 4: a marked value (a list both twins hold), a text value and an int32 value in the
        // pairs array
        [&](double m, double list) {
            // Both maps must store the same list handle, or their written texts would differ for a
            // reason that has nothing to do with the quick form.
            Call("ds_map_add", {R(m), R(0), R(0)});
            Call("ds_map_add_list", {R(m), R(1), R(list)});
            Call("ds_map_add", {R(m), R(2), SText("two").v});
            Call("ds_map_add", {R(m), R(3), RValue_MakeInt32(30)});
        },
        // 5: setup 0 walked once (the walk of the pairs array made), key 6 deleted since
        [&](double m, double) {
            for (int k = 0; k < 10; ++k)
                Call("ds_map_add", {R(m), R(k), R(k * 10)});
            // The quick find_next needs this walk: on setup 0, which has none, it declines. The
            // walk also has a price, as adding key 10 is declined here although setup 1, which has
            // a deleted key but no walk, answers it.
            Call("ds_map_find_first", {R(m)});
            Call("ds_map_delete", {R(m), R(6)});
        },
    };
    // The field answers is what the quick form should return: true when it does the whole job,
    // false when it leaves the call to the handler. The value matters only to ds_map_add.
    struct SCase
    {
        int setup;
        const char* name;
        RValue key;
        RValue value;
        bool answers;
    };
    const RValue u = RValue_MakeUndefined();
    // A miss counts as an answer: key 10 in setup 0 is absent, yet the quick form returns true
    // with undefined. Whole numbers of the real, int32, int64 and bool kinds are taken as keys,
    // while -0.0, 1.5 and undefined are declined. For ds_map_add in setup 0 the last key is 9, so
    // 10 follows directly and 12 leaves a small gap, and both are answered; 1e6 is too far off and
    // goes to the handler.
    const SCase cases[] = {
        {0, "ds_map_find_value", R(4), u, true},
        {0, "ds_map_find_value", R(10), u, true},
        {0, "ds_map_find_value", RValue_MakeInt32(3), u, true},
        {0, "ds_map_find_value", RValue_MakeInt64(9), u, true},
        {0, "ds_map_find_value", RValue_MakeBool(true), u, true},
        {0, "ds_map_find_value", R(-0.0), u, false},
        {0, "ds_map_find_value", R(1.5), u, false},
        {0, "ds_map_find_value", u, u, false},
        {0, "ds_map_exists", R(9), u, true},
        {0, "ds_map_exists", R(12), u, true},
        {0, "ds_map_add", R(10), R(7), true},
        {0, "ds_map_add", R(12), R(7), true},
        {0, "ds_map_add", R(3), R(7), true},
        {0, "ds_map_add", RValue_MakeInt32(10), RValue_MakeBool(true), true},
        {0, "ds_map_add", R(2.5), R(7), false},
        {0, "ds_map_add", R(1e6), R(7), false},
        {1, "ds_map_find_value", R(4), u, true},
        {1, "ds_map_exists", R(4), u, true},
        {1, "ds_map_add", R(4), R(7), false},
        {1, "ds_map_add", R(10), R(7), true},
        {2, "ds_map_find_value", R(3), u, true},
        {2, "ds_map_find_value", R(2), u, true},
        {2, "ds_map_find_value", R(100), u, true},
        {2, "ds_map_exists", R(7), u, true},
        {2, "ds_map_add", R(6), R(7), false},
        {3, "ds_map_find_value", R(4), u, false},
        {3, "ds_map_exists", R(1), u, false},
        {3, "ds_map_add", R(5), R(7), false},
        {4, "ds_map_find_value", R(1), u, true},
        {4, "ds_map_find_value", R(2), u, false},
        {4, "ds_map_find_value", R(3), u, true},
        {4, "ds_map_add", R(4), R(7), true},
        {0, "ds_map_find_next", R(3), u, false},
        {5, "ds_map_find_next", R(0), u, true},
        {5, "ds_map_find_next", R(5), u, true},
        {5, "ds_map_find_next", R(9), u, true},
        {5, "ds_map_find_next", R(6), u, true},
        {5, "ds_map_find_next", R(12), u, true},
        {5, "ds_map_find_next", RValue_MakeInt32(2), u, true},
        {5, "ds_map_find_next", R(2.5), u, false},
        {5, "ds_map_find_value", R(7), u, true},
        {5, "ds_map_add", R(10), R(7), false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in setup " + std::to_string(c.setup) + " of " + Exactly(c.key));
        // Every case gets new maps because an add changes its map and would affect the cases after
        // it.
        double quickMap = Real("ds_map_create", {});
        double handlerMap = Real("ds_map_create", {});
        double list = Real("ds_list_create", {});
        setups[c.setup](quickMap, list);
        setups[c.setup](handlerMap, list);
        int32_t id;
        ASSERT_TRUE(Function_Find(c.name, &id));
        const BuiltinFunction* row = Function_GetRow(id);
        // The row is called through this pointer below, so a missing quick form has to stop the
        // test here.
        ASSERT_NE(row->quick, nullptr);
        std::vector<RValue> quickArgs{R(quickMap), c.key, c.value};
        std::vector<RValue> handlerArgs{R(handlerMap), c.key, c.value};
        // Cuts both lists to the built-in's own argument count, so the lookups lose the unused
        // value and ds_map_add keeps it.
        quickArgs.resize(size_t(row->argc));
        handlerArgs.resize(size_t(row->argc));
        // Starts as undefined so that anything written by a form that then declines can be
        // noticed.
        RValue quick = RValue_MakeUndefined();
        bool answered = row->quick(quick, row->argc, quickArgs.data());
        EXPECT_EQ(answered, c.answers);
        if (!answered) {
            EXPECT_EQ(quick.kind, VALUE_UNDEFINED) << "a declining form writes nothing";
            // The declined call is finished with the same arguments, after which both maps should
            // again be alike.
            quick = Call(c.name, quickArgs);
        }
        RValue handler = Call(c.name, handlerArgs);
        EXPECT_EQ(Exactly(quick), Exactly(handler));
        RValue_Free(&quick);
        RValue_Free(&handler);
        // Equal results do not prove equal maps, since an add might return 1 and store something
        // else. The written texts compare the content as well.
        RValue quickText = Call("ds_map_write", {R(quickMap)});
        RValue handlerText = Call("ds_map_write", {R(handlerMap)});
        EXPECT_STREQ(DsValue_Text(quickText), DsValue_Text(handlerText));
        EXPECT_EQ(Real("ds_map_size", {R(quickMap)}), Real("ds_map_size", {R(handlerMap)}));
        RValue_Free(&quickText);
        RValue_Free(&handlerText);
        // In setup 4 the first destroy takes the marked list with it. The second map and the
        // ds_list_destroy then meet a handle that is no longer in use, which raises nothing.
        Call("ds_map_destroy", {R(quickMap)});
        Call("ds_map_destroy", {R(handlerMap)});
        Call("ds_list_destroy", {R(list)});
    }
}

// A handle that names no map, or that the argument reader must convert, goes to the handler
// and its error; a call with another argument count too.
TEST_F(DsMapBuiltinsTest, QuickFormsLeaveBadHandlesAndCountsToTheHandler)
{
    double m = Real("ds_map_create", {});
    Call("ds_map_add", {R(m), R(0), R(1)});
    // Creates map 1 and destroys it at once, so handle 1 was valid before but names no map now.
    Call("ds_map_destroy", {R(Real("ds_map_create", {}))});
    for (const char* name : {"ds_map_find_value", "ds_map_exists", "ds_map_add", "ds_map_find_next"}) {
        // The walk is made only when find_next is reached, so the three forms before it run on a
        // map that has not been walked.
        if (std::string(name) == "ds_map_find_next")
            Call("ds_map_find_first", {R(m)}); // its quick way needs a walk
        int32_t id;
        ASSERT_TRUE(Function_Find(name, &id));
        const BuiltinFunction* row = Function_GetRow(id);
        // The handles are a destroyed map, a negative number, 3e9, which is beyond the int32
        // maximum of 2147483647, and undefined. The int32 handle does name the live map m, yet it
        // is declined as well because the quick forms take the handle only as a plain real.
        for (RValue handle : {R(1), R(-1), R(3e9), RValue_MakeInt32(int32_t(m)), RValue_MakeUndefined()}) {
            std::vector<RValue> args{handle, R(0), R(2)};
            RValue result = RValue_MakeUndefined();
            EXPECT_FALSE(row->quick(result, row->argc, args.data())) << name << " " << Exactly(handle);
        }
        // Four values are supplied so that a count of argc + 1 still stays within the vector even
        // for ds_map_add, which takes three.
        std::vector<RValue> args{R(m), R(0), R(2), R(3)};
        RValue result = RValue_MakeUndefined();
        EXPECT_FALSE(row->quick(result, row->argc + 1, args.data())) << name;
        // The same arguments with the right count are answered, so the refusal just before came
        // from the count alone. This also shows that the failed calls left the map usable.
        EXPECT_TRUE(row->quick(result, row->argc, args.data())) << name;
    }
    // After a quick form declines a dead handle, the handler is the one to raise the error the
    // script sees.
    EXPECT_EQ(ErrorOf("ds_map_find_value", {R(1), R(0)}), "Data structure with index does not exist.");
}

} // namespace
