// Array built-ins: creation, the setters' messages and growth with reals 0, the 2D forms,
// copy within one array, insert/delete/resize bounds, equality within the epsilon, and the
// sort (value order and comparators, including a sort started inside a comparator).
#include "value/array_builtins.h"

#include "builtin_fixture.h"
#include "value/math_builtins.h"

namespace {

// Adds number arrays and function table cleanup to the common fixture. Tests that register
// comparators count on this cleanup, because they pick a comparator by its index.
class ArrayBuiltinTest : public BuiltinTest
{
  protected:
    // The table is emptied first, so comparators registered by one test do not shift the indexes
    // of the next. The base class then frees the kept values.
    void TearDown() override
    {
        Function_FreeTable();
        BuiltinTest::TearDown();
    }
    // Resize comes before the writes because Element addresses slots that must already exist. The
    // returned value shares its array with the copy Keep stored, so a test must not free it
    // itself.
    RValue Nums(std::initializer_list<double> values)
    {
        auto* array = new RefDynamicArrayOfRValue();
        array->Resize(int32_t(values.size()));
        int32_t i = 0;
        for (double d : values)
            *array->Element(i++) = RValue_MakeReal(d);
        return Keep(RValue_MakeArray(array));
    }
};

using V = std::vector<std::string>;

// Comparator built-ins, called through their function index.
void F_ByDescending(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A positive answer puts the second argument first: for 1 and 3 it returns 2, so 3 sorts ahead
    // of 1.
    RValue_SetReal(&result, args[1].real - args[0].real);
}

// Sorts an inner array of its own before answering, as a script comparator may.
RValue* g_inner = nullptr;
void F_SortsInside(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    // The first entry is a bitwise copy of the value behind g_inner, without a reference of its
    // own, so it is not freed here. g_inner must be set before the outer sort starts.
    RValue innerArgs[2] = {*g_inner, RValue_MakeReal(0)}; // sorted by built-in 0, descending
    // The nested sort is handed the same result slot, so the comparator's own answer has to be
    // written after it returns.
    F_ArraySort(result, self, other, 2, innerArgs);
    RValue_SetReal(&result, args[0].real - args[1].real);
}

} // namespace

TEST_F(ArrayBuiltinTest, Creation)
{
    EXPECT_EQ(Items(Call(F_ArrayCreate, {Real(3)})), (V{"0", "0", "0"}));
    EXPECT_EQ(Items(Call(F_ArrayCreate, {Real(0), Real(5)})), V{});
    // A negative size and a missing size both give an empty list instead of raising an error.
    EXPECT_EQ(Items(Call(F_ArrayCreate, {Real(-1)})), V{});
    EXPECT_EQ(Items(Call(F_ArrayCreate, {})), V{});
    RValue inner = Arr({Real(1)});
    RValue two = Call(F_ArrayCreate, {Real(2), inner});
    // The fill value is not cloned: both elements point at the one inner array, so a change
    // through either would show in both.
    EXPECT_EQ(two.arr->Element(0)->arr, inner.arr);
    EXPECT_EQ(two.arr->Element(1)->arr, inner.arr);
    g_CurrentArrayOwner = 0x77;
    EXPECT_EQ(Call(F_ArrayCreate, {Real(1)}).arr->m_owner, 0x77) << "new arrays take the current owner";
}

TEST_F(ArrayBuiltinTest, LengthsAndGets)
{
    // Row 0 is an array, row 1 a plain number and row 10 does not exist, which covers the three
    // cases the 2D readers must tell apart.
    RValue grid = Arr({Arr({Real(1), Real(2)}), Real(5)});
    // On a value that is not an array the plain length is undefined, while the 2D height below
    // answers 0.
    EXPECT_TRUE(IsUndefined(Call(F_ArrayLength, {Real(5)})));
    EXPECT_EQ(Num(Call(F_ArrayLength, {grid})), 2);
    EXPECT_EQ(Num(Call(F_ArrayLength2D, {grid, Real(0)})), 2);
    EXPECT_EQ(Num(Call(F_ArrayLength2D, {grid, Real(1)})), 0);
    EXPECT_EQ(Num(Call(F_ArrayLength2D, {grid, Real(10)})), 0);
    EXPECT_EQ(Num(Call(F_ArrayHeight2D, {Real(1)})), 0);
    EXPECT_EQ(Num(Call(F_ArrayGet, {grid, Real(1)})), 5);
    EXPECT_EQ(Num(Call(F_ArrayGet2D, {grid, Real(0), Real(1)})), 2);
    // The second bracket is the length, not the last valid index: two elements allow indexes 0 and
    // 1, so 2 already fails.
    EXPECT_EQ(ErrorOf(F_ArrayGet, {grid, Real(2)}), "array_get :: Index [2] out of range [2]");
    EXPECT_EQ(ErrorOf(F_ArrayGet, {Real(1), Real(0)}), "array_get :: argument 0 is not an array 0(00000000)");
    EXPECT_EQ(ErrorOf(F_ArrayGet, {grid}), "array_get :: takes 2 arguments");
    // Row 1 holds the number 5, so the row itself is refused before the column matters. The two
    // messages spell the function name differently, and the comparison is exact.
    EXPECT_EQ(ErrorOf(F_ArrayGet2D, {grid, Real(1), Real(0)}),
              "array_get_2D :: first referenced entry is not an array");
    EXPECT_EQ(ErrorOf(F_ArrayGet2D, {grid, Real(0), Real(2)}),
              "array_get_2d :: variable Index [2] out of range [2]");
}

TEST_F(ArrayBuiltinTest, SettersGrowAndReport)
{
    RValue a = Nums({1});
    // Writing index 3 of a one-element array grows it to four; the skipped slots 1 and 2 become 0.
    EXPECT_TRUE(IsUndefined(Call(F_ArraySet, {a, Real(3), Str("x")})));
    EXPECT_EQ(Items(a), (V{"1", "0", "0", "x"}));
    // The pre form returns the value just stored, the post form the one it replaced, here the 0
    // that filled slot 1.
    EXPECT_EQ(Text(Call(F_ArraySetPre, {a, Real(0), Str("p")})), "p");
    EXPECT_EQ(Num(Call(F_ArraySetPost, {a, Real(1), Str("q")})), 0);
    EXPECT_EQ(Items(a), (V{"p", "q", "0", "x"}));
    EXPECT_EQ(ErrorOf(F_ArraySet, {a, Real(-1), Real(0)}),
              "array_set :: variable Index [-1] out of range [4]");
    // Two arguments are also too few, yet the message is about the array, so that check comes
    // before the count.
    EXPECT_EQ(ErrorOf(F_ArraySet, {Real(0), Real(0)}), "array_set :: argument 0 is not an array");
    EXPECT_EQ(ErrorOf(F_ArraySet, {a, Real(0)}), "array_set :: takes 3 arguments");
    // Unlike array_set, the post form does not grow the array: index 9 of four elements is an
    // error.
    EXPECT_EQ(ErrorOf(F_ArraySetPost, {a, Real(9), Real(0)}),
              "array_set_post :: variable Index [9] out of range [4]");
    a.arr->m_arrayFlags |= ARRAYF_IMMUTABLE;
    EXPECT_EQ(ErrorOf(F_ArraySet, {a, Real(0), Real(0)}), "Unable to write to immutable array");
    a.arr->m_arrayFlags = 0;
}

TEST_F(ArrayBuiltinTest, TwoDimensionalSetters)
{
    RValue a = Nums({7});
    // The number 7 in row 0 is dropped. The new row grows to reach column 1, so column 0 is filled
    // with 0.
    Call(F_ArraySet2D, {a, Real(0), Real(1), Str("v")});
    ASSERT_EQ(RValue_Kind(*a.arr->Element(0)), uint32_t(VALUE_ARRAY)) << "a number row becomes a new array";
    EXPECT_EQ(Items(*a.arr->Element(0)), (V{"0", "v"}));
    Call(F_ArraySet2D, {a, Real(2), Real(0), Real(9)});
    EXPECT_EQ(a.arr->m_length, 3) << "a row past the end grows the outer array";
    EXPECT_EQ(Text(Call(F_ArraySet2DPost, {a, Real(0), Real(1), Str("w")})), "v");
    EXPECT_EQ(Text(Call(F_ArraySet2DPre, {a, Real(0), Real(0), Str("u")})), "u");
    EXPECT_EQ(Items(*a.arr->Element(0)), (V{"u", "w"}));
    // A reference to the array value works like the array itself.
    RValue ref;
    // The reference is built by hand and owns nothing, so it is not passed to Keep; the value it
    // points at only has to outlive the call.
    ref.ptr = &a;
    ref.flags = 0;
    ref.kind = VALUE_PTR;
    EXPECT_EQ(Text(Call(F_ArraySet2DPost, {ref, Real(0), Real(0), Str("t")})), "u");
    EXPECT_EQ(ErrorOf(F_ArraySet2D, {a, Real(0), Real(0)}), "array_set_2d :: takes 4 arguments");
    EXPECT_EQ(ErrorOf(F_ArraySet2D, {Real(0), Real(0), Real(0), Real(0)}),
              "array_set_2d :: argument 0 is not an array");
    EXPECT_EQ(ErrorOf(F_ArraySet2DPre, {Real(0), Real(0)}), "array_set_2d_pre :: argument 0 is not an array");
    // Row 0 has two columns by now, and the post form refuses column 5 instead of growing the row.
    EXPECT_EQ(ErrorOf(F_ArraySet2DPost, {a, Real(0), Real(5), Real(0)}),
              "array_set_2d_post :: variable Index [5] out of range [2]");
}

TEST_F(ArrayBuiltinTest, CopyWithinOneArrayAndPastTheSource)
{
    RValue a = Nums({1, 2, 3, 4});
    // Source and target overlap. Copying forward one element at a time would spread the first
    // value and give 1, 1, 1, 1, so the expected 1, 1, 2, 3 shows that the old values are the ones
    // copied.
    Call(F_ArrayCopy, {a, Real(1), a, Real(0), Real(3)});
    EXPECT_EQ(Items(a), (V{"1", "1", "2", "3"}));
    RValue dest = Nums({9, 9});
    // From index 1 the source has one element left, so the count of 10 is cut to 1 and the target
    // keeps its length.
    Call(F_ArrayCopy, {dest, Real(1), Nums({5, 6}), Real(1), Real(10)});
    EXPECT_EQ(Items(dest), (V{"9", "6"}));
    EXPECT_EQ(ErrorOf(F_ArrayCopy, {a, Real(0), Real(0), Real(0), Real(1)}),
              "array_copy :: argument 2 is not an array");
    EXPECT_EQ(ErrorOf(F_ArrayCopy, {a, Real(0), a}), "array_copy :: takes 5 arguments");
}

TEST_F(ArrayBuiltinTest, InsertDeleteResizePushPop)
{
    RValue a = Arr({Str("a0"), Str("a1")});
    // Inserting at 5 into two elements first pads slots 2 to 4 with 0.
    Call(F_ArrayInsert, {a, Real(5), Str("x")});
    EXPECT_EQ(Items(a), (V{"a0", "a1", "0", "0", "0", "x"}));
    // Several values go in as a block in argument order, and the old element 1 moves to index 3.
    Call(F_ArrayInsert, {a, Real(1), Str("i"), Str("j")});
    EXPECT_EQ(Items(a), (V{"a0", "i", "j", "a1", "0", "0", "0", "x"}));
    // The first argument is no array either, so this also fixes the order of the checks: the
    // negative index is reported first.
    EXPECT_EQ(ErrorOf(F_ArrayInsert, {Real(3), Real(-1), Real(1)}),
              "array_insert :: base index cannot be negative");
    EXPECT_EQ(ErrorOf(F_ArrayInsert, {Real(3), Real(0), Real(1)}),
              "array_insert :: argument 0 is not an array");

    RValue b = Nums({1, 2, 3, 4});
    // An index equal to the length is accepted and deletes nothing; only an index beyond it is an
    // error, as with 5 on two elements below.
    Call(F_ArrayDelete, {b, Real(4), Real(1)});
    EXPECT_EQ(Items(b), (V{"1", "2", "3", "4"}));
    // Only two elements follow index 2, so the count of 10 is cut to 2.
    Call(F_ArrayDelete, {b, Real(2), Real(10)});
    EXPECT_EQ(Items(b), (V{"1", "2"}));
    EXPECT_EQ(ErrorOf(F_ArrayDelete, {b, Real(5), Real(1)}),
              "array_delete :: index is not within the array bounds");
    EXPECT_EQ(ErrorOf(F_ArrayDelete, {b, Real(0), Real(-1)}),
              "array_delete :: count delete cannot be negative");

    Call(F_ArrayResize, {b, Real(4)});
    EXPECT_EQ(Items(b), (V{"1", "2", "0", "0"}));
    Call(F_ArrayResize, {b, Real(1)});
    EXPECT_EQ(Items(b), (V{"1"}));
    EXPECT_EQ(ErrorOf(F_ArrayResize, {b, Real(-1)}), "array_resize :: size cannot be negative (-1)");
    EXPECT_EQ(Items(b), (V{"1"})) << "a negative size changes nothing";

    Call(F_ArrayPush, {b, Str("p"), Str("q")});
    EXPECT_EQ(Items(b), (V{"1", "p", "q"}));
    EXPECT_EQ(Text(Call(F_ArrayPop, {b})), "q");
    RValue empty = Nums({});
    EXPECT_TRUE(IsUndefined(Call(F_ArrayPop, {empty})));
    EXPECT_EQ(empty.arr->m_length, 0);

    b.arr->m_arrayFlags |= ARRAYF_IMMUTABLE;
    // Sorting changes no length but shares this message, which differs from the one array_set
    // raises for an immutable array.
    const std::string immutable = "Unable to resize an immutable array";
    EXPECT_EQ(ErrorOf(F_ArrayResize, {b, Real(5)}), immutable);
    EXPECT_EQ(ErrorOf(F_ArrayInsert, {b, Real(0), Real(5)}), immutable);
    EXPECT_EQ(ErrorOf(F_ArrayDelete, {b, Real(0), Real(1)}), immutable);
    EXPECT_EQ(ErrorOf(F_ArraySort, {b, RValue_MakeBool(true)}), immutable);
    b.arr->m_arrayFlags = 0;
}

TEST_F(ArrayBuiltinTest, EqualityIsDeepAndUsesTheEpsilon)
{
    // The inner arrays are separate objects, so a result of 1 means their contents were compared,
    // not their pointers.
    EXPECT_EQ(Num(Call(F_ArrayEquals, {Arr({Real(1), Arr({Real(2)})}), Arr({Real(1), Arr({Real(2)})})})), 1);
    EXPECT_EQ(Num(Call(F_ArrayEquals, {Nums({1}), Nums({1, 2})})), 0);
    // A difference of 0.000001 counts as equal, and the 0.001 on the next line does not.
    EXPECT_EQ(Num(Call(F_ArrayEquals, {Nums({1}), Nums({1.000001})})), 1);
    EXPECT_EQ(Num(Call(F_ArrayEquals, {Nums({1}), Nums({1.001})})), 0);
    EXPECT_EQ(Num(Call(F_ArrayEquals, {Arr({Str("a")}), Arr({Str("a")})})), 1);
    EXPECT_EQ(ErrorOf(F_ArrayEquals, {Nums({1}), Real(1)}), "array_equals :: argument 1 is not an array");
    EXPECT_EQ(ErrorOf(F_ArrayEquals, {Nums({1})}), "array_equals :: takes 2 arguments");
}

TEST_F(ArrayBuiltinTest, SortByValueOrder)
{
    RValue a = Nums({3, 1, 2});
    Call(F_ArraySort, {a, RValue_MakeBool(true)});
    EXPECT_EQ(Items(a), (V{"1", "2", "3"}));
    Call(F_ArraySort, {a, RValue_MakeBool(false)});
    EXPECT_EQ(Items(a), (V{"3", "2", "1"}));
    RValue words = Arr({Str("pear"), Str("apple"), Str("fig")});
    Call(F_ArraySort, {words, Str("1")}); // not a number kind: read as a bool, true
    EXPECT_EQ(Items(words), (V{"apple", "fig", "pear"}));
    EXPECT_NE(ErrorOf(F_ArraySort, {Real(1), RValue_MakeBool(true)}), "");
}

TEST_F(ArrayBuiltinTest, SortWithComparatorsNested)
{
    // The order of registration matters: the first comparator gets index 0, which the nested sort
    // asks for, and the second gets index 1, which the outer sort asks for.
    Function_Add("by_descending", F_ByDescending, 2);
    Function_Add("sorts_inside", F_SortsInside, 2);
    RValue inner = Nums({1, 3, 2});
    g_inner = &inner;
    RValue outer = Nums({5, 9, 1, 7, 3, 8});
    Call(F_ArraySort, {outer, Real(1)}); // ascending, sorting `inner` on every comparison
    EXPECT_EQ(Items(outer), (V{"1", "3", "5", "7", "8", "9"}))
        << "the inner sort leaves the outer order intact";
    // The descending order proves that the nested sorts really ran with their own comparator.
    EXPECT_EQ(Items(inner), (V{"3", "2", "1"}));
    // The pointer refers to a local of this test, so it is cleared before that local goes away.
    g_inner = nullptr;
}
