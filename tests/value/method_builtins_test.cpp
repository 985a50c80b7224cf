// Method and weak-reference built-ins: the unbound-method cache, bound methods, built-in
// function objects, index and self read-back, the shared prototype's toString, and weak
// references before and after their target is collected.
#include "value/method_builtins.h"

#include <cstring>

#include "builtin_fixture.h"
#include "room/instance.h"
#include "room/instance_list.h"
#include "value/method_call.h"
#include "value/object.h"
#include "vm/code.h"
#include "vm/script.h"

namespace {

// Registered under two names, so a first-match search by handler could not tell function 1 from
// function 0. The index read back must come from the method itself.
void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

// A script table of two scripts ("scr_first", "scr_second", code indices 5 and 6, each with
// an empty code object), read once from a small SCPT image: cached methods outlive a test.
class MethodTest : public BuiltinTest
{
  protected:
    // The function table is rebuilt for every test, while the script table is loaded only when
    // empty. Reloading it would pull the scripts out from under methods cached by an earlier test.
    void SetUp() override
    {
        Function_FreeTable();
        Function_Add("nothing", F_Nothing, 0);
        Function_Add("nothing_else", F_Nothing, 0);
        const char first[] = "scr_first", second[] = "scr_second";
        // Copying the bytes avoids any alignment demand on the byte array.
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&m_image[at], &v, 4); };
        put(0, 2);  // count
        // Offsets count from the start of the image. The count and two offsets take 12 bytes, and
        // each entry takes 8, so the entries start at 12 and 20 and the names can begin at 28.
        put(4, 12); // entry offsets
        put(8, 20);
        put(12, 28); // entry 0: name offset, code index 5
        put(16, 5);
        put(20, 40); // entry 1: name offset, code index 6
        put(24, 6);
        // The copy includes the terminator: 10 bytes from 28 end before 40, and 11 bytes from 40
        // end at 51, inside the 64-byte image.
        std::memcpy(&m_image[28], first, sizeof first);
        std::memcpy(&m_image[40], second, sizeof second);
        if (Script_Count() != 0) return;
        // The chunk length of 28 covers the count, offsets and entries but not the names, which
        // are reached through the image base and its full size.
        SCPT_Load(m_image, 28, m_image, uint32_t(sizeof m_image));
        for (int32_t i = 0; i < Script_Count(); ++i)
            Script_Get(i)->m_code = new CCode(Script_Get(i)->m_codeIndex, 0);
    }
    // Cached methods go first, while the scripts they were made from still exist.
    static void TearDownTestSuite()
    {
        Method_Free();
        Script_Free();
    }
    void TearDown() override
    {
        Function_FreeTable();
        BuiltinTest::TearDown();
    }
    RValue NewStruct()
    {
        RValue v = RValue_MakeUndefined();
        Struct_Create(&v);
        return Keep(v);
    }

    // Static, because the test framework builds a new fixture object for every test while the
    // loaded script table lives on. Later SetUp calls write the same bytes again.
    static inline uint8_t m_image[64] = {};
};

} // namespace

// Script numbers start at 100000, so 100001 is the second script. Asking twice without a self
// returns one shared object, while a bound method is new each time, since each may carry a
// different self.
TEST_F(MethodTest, UnboundScriptMethodsAreCachedBoundOnesAreNot)
{
    RValue a = Call(F_Method, {RValue_MakeUndefined(), Real(100001)});
    RValue b = Call(F_Method, {RValue_MakeUndefined(), Real(100001)});
    ASSERT_EQ(RValue_Kind(a), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(a.obj, b.obj);
    EXPECT_EQ(Num(Call(F_MethodGetIndex, {a})), 100001);
    EXPECT_TRUE(IsUndefined(Call(F_MethodGetSelf, {a})));
    EXPECT_EQ(a.obj->m_prototype, Method_GetPrototype());

    RValue s = NewStruct();
    RValue c = Call(F_Method, {s, Real(100001)});
    RValue d = Call(F_Method, {s, Real(100001)});
    EXPECT_NE(c.obj, d.obj);
    EXPECT_NE(c.obj, a.obj);
    EXPECT_EQ(Call(F_MethodGetSelf, {c}).obj, s.obj);
    EXPECT_EQ(RValue_Kind(Call(F_MethodGetSelf, {Real(1)})), uint32_t(VALUE_UNDEFINED));
}

// The fixture keeps the number ranges apart: 0 and 1 are built-in functions, 5 and 6 are code
// indices, 100000 and 100001 are scripts. Code index 6 belongs to the second script and so reads
// back as 100001. Numbers that match nothing give undefined, not an error.
TEST_F(MethodTest, FunctionNumbersResolve)
{
    RValue builtin = Call(F_Method, {RValue_MakeUndefined(), Real(1)});
    ASSERT_TRUE(Method_IsCallable(builtin.obj));
    EXPECT_EQ(Num(Call(F_MethodGetIndex, {builtin})), 1);
    EXPECT_TRUE(IsUndefined(Call(F_MethodGetSelf, {builtin})));
    EXPECT_EQ(Num(Call(F_MethodGetIndex, {Call(F_Method, {RValue_MakeUndefined(), Real(6)})})), 100001)
        << "below 100000 a number is a code index";
    EXPECT_TRUE(IsUndefined(Call(F_Method, {RValue_MakeUndefined(), Real(-1)})));
    // The extra high bit is not masked off, otherwise this would resolve to the first script.
    EXPECT_TRUE(IsUndefined(Call(F_Method, {RValue_MakeUndefined(), Real(0x1000000 | 100000)})));
    EXPECT_TRUE(IsUndefined(Call(F_Method, {RValue_MakeUndefined(), Real(100005)})));
    EXPECT_TRUE(IsUndefined(Call(F_Method, {RValue_MakeUndefined(), Real(99)})));
    EXPECT_TRUE(IsUndefined(Call(F_MethodGetIndex, {Real(3)})));
}

TEST_F(MethodTest, InstanceIdsThatNameNothing)
{
    EXPECT_EQ(ErrorOf(F_Method, {Real(123456), Real(100000)}), "Unable to find instance for id 123456");
    // Unlike an unknown positive id, -16 raises no error and gives a method without a self.
    RValue unbound = Call(F_Method, {Real(-16), Real(100000)});
    ASSERT_EQ(RValue_Kind(unbound), uint32_t(VALUE_OBJECT));
    EXPECT_TRUE(IsUndefined(Call(F_MethodGetSelf, {unbound})));
}

TEST_F(MethodTest, BoundToAnInstanceAnswersItsId)
{
    auto* instance = new CInstance(0, 0, 100123, 0, false);
    InstanceMap_Add(instance);
    RValue m = Call(F_Method, {Real(100123), Real(100000)});
    // The self is answered as the instance's id number, not as an object like a bound struct.
    EXPECT_EQ(Num(Call(F_MethodGetSelf, {m})), 100123);
    RValue own = Call(F_Method, {Real(-1), Real(100000)}, instance); // self
    EXPECT_EQ(Num(Call(F_MethodGetSelf, {own})), 100123);
    // The instance is still in the map, so the flag alone makes the lookup fail.
    instance->m_instanceFlags |= INSTF_DELETED;
    EXPECT_EQ(ErrorOf(F_Method, {Real(100123), Real(100000)}), "Unable to find instance for id 100123");
}

TEST_F(MethodTest, PrototypeToStringNamesTheScript)
{
    RValue m = Call(F_Method, {RValue_MakeUndefined(), Real(100000)});
    KVObjectBase* prototype = Method_GetPrototype();
    EXPECT_STREQ(prototype->m_className, "[[Method]]");
    RValue* toString = prototype->FindValue("toString");
    ASSERT_NE(toString, nullptr);
    // The comparison is exact, so no other flag, such as one for enumeration, may be set.
    EXPECT_EQ(toString->flags, RVF_CONFIGURABLE | RVF_WRITABLE);
    RValue text = RValue_MakeUndefined();
    ASSERT_EQ(Method_Call(m.obj, &text, *toString, 0, nullptr), CALL_DONE);
    EXPECT_EQ(Text(Keep(text)), "function scr_first");
}

TEST_F(MethodTest, WeakReferences)
{
    RValue gone = NewStruct();
    RValue kept = NewStruct();
    RValue deadRef = Call(F_WeakRefCreate, {gone});
    RValue liveRef = Call(F_WeakRefCreate, {kept});
    EXPECT_EQ(Num(Call(F_WeakRefAlive, {deadRef})), 1);
    // Collecting directly makes the target's end predictable. The reference itself stays usable
    // and changes its answer from 1 to 0.
    gone.obj->Collect();
    EXPECT_EQ(RValue_Kind(Call(F_WeakRefAlive, {deadRef})), uint32_t(VALUE_BOOL));
    EXPECT_EQ(Num(Call(F_WeakRefAlive, {deadRef})), 0);
    EXPECT_TRUE(IsUndefined(Call(F_WeakRefAlive, {Real(5)})));

    RValue refs = Arr({deadRef, liveRef});
    EXPECT_EQ(Num(Call(F_WeakRefAnyAlive, {refs})), 1);
    // A start of -1 with length 2 covers positions -1 and 0, and only 0 exists. It holds the dead
    // reference, so the live one at 1 is never reached.
    EXPECT_EQ(Num(Call(F_WeakRefAnyAlive, {refs, Real(-1), Real(2)})), 0) << "only element 0 is examined";
    EXPECT_TRUE(IsUndefined(Call(F_WeakRefAnyAlive, {refs, Real(10)})));
    // A live first element does not settle the answer: the number after it still makes the result
    // undefined.
    EXPECT_TRUE(IsUndefined(Call(F_WeakRefAnyAlive, {Arr({liveRef, Real(5)})})));

    EXPECT_EQ(ErrorOf(F_WeakRefCreate, {Real(1)}), "invalid argument passed to weak_ref_create");
    EXPECT_EQ(ErrorOf(F_WeakRefCreate, {}), "incorrect number of arguments to weak_ref_create");
    EXPECT_EQ(ErrorOf(F_WeakRefAlive, {}), "incorrect number of arguments to weak_ref_alive");
    EXPECT_EQ(ErrorOf(F_WeakRefAnyAlive, {Real(1)}), "first argument to weak_ref_any_alive is not an array");
    EXPECT_EQ(ErrorOf(F_WeakRefAnyAlive, {}), "incorrect number of arguments to weak_ref_any_alive");
}
