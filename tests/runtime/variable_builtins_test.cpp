// The variable_* built-ins on the global object, instances and structs of a loaded game.
#include "runtime/variable_builtins.h"

#include "game_fixture.h"
#include "room/instance_variables.h"
#include "value/ref_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The instance block as a test stands it in: x reads 7 + the instance's id and keeps
// nothing written to it.
int32_t g_LastWrittenX = 0;
// Id 0 is the x of these tests; another id, or a call with no instance, reads as 0. Returning true
// reports the read as handled.
bool FakeGet(CInstance* self, int32_t id, int32_t, RValue* result)
{
    *result = RValue_MakeReal(id == 0 && self != nullptr ? 7.0 + self->m_id : 0.0);
    return true;
}
// A write to id 0 is noted in g_LastWrittenX and goes nowhere else, so reading x afterwards still
// gives 7 plus the id. Tests look at that variable to learn whether a write reached the instance
// block.
bool FakeSet(CInstance*, int32_t id, int32_t, const RValue* value)
{
    if (id == 0) g_LastWrittenX = int32_t(value->real);
    return true;
}

// Loads a small game for each test and offers helpers that turn a built-in's result into text, so
// that one string comparison checks both the kind and the value. Call takes its arguments over, so
// a struct used in several calls goes through Again each time.
class VariableBuiltinsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string log;
        // The order of the objects gives their indices: o_enemy is 0 and o_other is 1, the numbers
        // InstancesByIdAndByObject passes as targets.
        const TestGame game = TestGame()
                                  .GlobalInit("push.i 1\nconv.i.v\npop.v.v global.level")
                                  .Object("o_enemy")
                                  .Object("o_other");
        // A failed load stops the test here and shows the loader's log, before anything relies on
        // the game.
        ASSERT_TRUE(TestGame_Load(game.Build(), &log)) << log;
        TestGame_SetGlobal("level", 1);
        m_room.Enter();
        InstanceVariable_SetHandlers(FakeGet, FakeSet);
    }

    void TearDown() override
    {
        // The fakes are taken out first, then the instances are cleared while the game is still
        // loaded, and the game is freed last.
        InstanceVariable_SetHandlers(nullptr, nullptr);
        m_instances.Clear();
        TestGame_Free();
    }

    static RValue Str(const char* text) { return TestGame_String(text); }
    static RValue Num(double value) { return RValue_MakeReal(value); }

    // The caller owns the returned value and must free it, unless it hands it straight to a call,
    // which takes it over.
    RValue NewStruct()
    {
        KVObjectBase* s = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        return RValue_MakeObject(s);
    }

    // The result printed: a real as a number, undefined as "undefined", a bool as
    // "true"/"false", a string quoted, an array as its sorted elements.
    static std::string Call(const char* builtin, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue r = TestGame_CallBuiltin(builtin, self, std::move(args));
        std::string text = Print(r);
        // Freed after printing, since the text of a string or array result is read out of the
        // result itself.
        RValue_Free(&r);
        return text;
    }

    static std::string Print(const RValue& r)
    {
        switch (RValue_Kind(r)) {
        case VALUE_REAL: {
            char text[32];
            // %g keeps six significant digits: 100007 prints in full, but 1234567 would print as
            // 1.23457e+06. Infinity prints as "inf".
            std::snprintf(text, sizeof text, "%g", r.real);
            return text;
        }
        case VALUE_BOOL:
            return r.real != 0 ? "true" : "false";
        case VALUE_UNDEFINED:
            return "undefined";
        case VALUE_STRING:
            // The quotes tell the string "1" from the number 1 in the expected texts.
            return std::string("\"") + r.str->Text() + "\"";
        case VALUE_ARRAY: {
            std::vector<std::string> items;
            for (int32_t i = 0; i < r.arr->m_length; ++i)
                items.push_back(Print(*r.arr->Element(i)));
            // Sorting makes the comparison independent of the order in which names are returned.
            // Items are sorted as text, so 10 would come before 9.
            std::sort(items.begin(), items.end());
            std::string text = "[";
            for (const std::string& item : items)
                text += (text.size() > 1 ? "," : "") + item;
            return text + "]";
        }
        default:
            // A kind not handled above still yields text, so the comparison fails and shows which
            // kind came back.
            return "kind " + std::to_string(RValue_Kind(r));
        }
    }

    // A copy of a value for one more call (the calls take their arguments over).
    static RValue Again(const RValue& value)
    {
        RValue copy = RValue_MakeUndefined();
        // For a struct the copy refers to the same object: a variable set through one copy is seen
        // through the next, which the struct tests depend on.
        RValue_Copy(&copy, &value);
        return copy;
    }

    CTestRoom m_room;
    CTestInstances m_instances;
};

TEST_F(VariableBuiltinsTest, GlobalVariables)
{
    EXPECT_EQ(Call("variable_global_get", {Str("level")}), "1");
    EXPECT_EQ(Call("variable_global_exists", {Str("level")}), "true");
    EXPECT_EQ(Call("variable_global_exists", {Str("never_set")}), "false");
    // Setting a name that did not exist creates the global, and the next checks read it both
    // through the built-in and through the fixture.
    Call("variable_global_set", {Str("lives"), Num(3)});
    EXPECT_EQ(Call("variable_global_get", {Str("lives")}), "3");
    EXPECT_EQ(TestGame_GlobalReal("lives"), 3.0); // the game's own global

    // Internal names are allowed here.
    Call("variable_global_set", {Str("@@hidden"), Num(2)});
    EXPECT_EQ(Call("variable_global_get", {Str("@@hidden")}), "2");

    // Built-in instance variables do not belong to the global object; global built-ins do.
    EXPECT_EQ(Call("variable_global_get", {Str("x")}), "undefined");
    EXPECT_EQ(Call("variable_global_exists", {Str("x")}), "false");
    Call("variable_global_set", {Str("x"), Num(5)});
    // Still 0 means the write to x on the global object was not passed on to FakeSet.
    EXPECT_EQ(g_LastWrittenX, 0);
    EXPECT_EQ(Call("variable_global_get", {Str("infinity")}), "inf");
    EXPECT_EQ(Call("variable_global_exists", {Str("infinity")}), "true");
    // infinity can be read but not set; the message ends with a line break, unlike those for
    // illegal names.
    EXPECT_EQ(ErrorOf([&] { Call("variable_global_set", {Str("infinity"), Num(1)}); }),
              "unable to set built in variable infinity\n");
}

TEST_F(VariableBuiltinsTest, StructAssignmentForms)
{
    RValue s = NewStruct();
    Call("variable_struct_set", {Again(s), Str("hp"), Num(4)});
    // The post form stores 5 and answers the old 4, like hp++; the pre form below stores 6 and
    // answers 6, like ++hp. For a name not set before, the post form has no old value and answers
    // undefined.
    EXPECT_EQ(Call("variable_struct_set_post", {Again(s), Str("hp"), Num(5)}), "4");
    EXPECT_EQ(Call("variable_struct_get", {Again(s), Str("hp")}), "5");
    EXPECT_EQ(Call("variable_struct_set_pre", {Again(s), Str("hp"), Num(6)}), "6");
    EXPECT_EQ(Call("variable_struct_set_post", {Again(s), Str("fresh"), Num(1)}), "undefined");
    EXPECT_EQ(Call("variable_struct_get", {Again(s), Str("missing")}), "undefined");

    struct SCase
    {
        const char* builtin;
        const char* name;
        const char* want;
    };
    // The messages differ by form: for an empty name the post form reports itself as
    // variable_struct_set, while the pre form gives no built-in name at all. The texts are
    // compared exactly.
    const SCase cases[] = {
        {"variable_struct_set", "@@x", "illegal to use internal names (names that start with @@)"},
        {"variable_struct_set_pre", "@@x", "illegal to use internal names (names that start with @@)"},
        {"variable_instance_set", "@@x", "illegal to use internal names (names that start with @@)"},
        {"variable_struct_set", "", "variable_struct_set: illegal to use empty names"},
        {"variable_struct_set_post", "", "variable_struct_set: illegal to use empty names"},
        {"variable_struct_set_pre", "", "illegal to use empty names"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ErrorOf([&] { Call(c.builtin, {Again(s), Str(c.name), Num(1)}); }), c.want) << c.builtin;
    // The name is checked even when there is no target.
    EXPECT_EQ(ErrorOf([&] { Call("variable_struct_set", {Num(-4), Str("@@x"), Num(1)}); }),
              "illegal to use internal names (names that start with @@)");
    RValue_Free(&s);
}

TEST_F(VariableBuiltinsTest, NamesCountsAndRemoval)
{
    RValue s = NewStruct();
    Call("variable_struct_set", {Again(s), Str("a"), Num(1)});
    Call("variable_struct_set", {Again(s), Str("b"), Str("two")});
    EXPECT_EQ(Call("variable_struct_get_names", {Again(s)}), "[\"a\",\"b\"]");
    EXPECT_EQ(Call("variable_struct_names_count", {Again(s)}), "2");
    EXPECT_EQ(Call("variable_struct_exists", {Again(s), Str("a")}), "true");

    Call("variable_struct_remove", {Again(s), Str("a")});
    EXPECT_EQ(Call("variable_struct_exists", {Again(s), Str("a")}), "false");
    EXPECT_EQ(Call("variable_struct_get", {Again(s), Str("a")}), "undefined");
    EXPECT_EQ(Call("variable_struct_names_count", {Again(s)}), "1");
    // After the last variable goes, removing an unknown name raises nothing and the count stays at
    // 0.
    Call("variable_struct_remove", {Again(s), Str("b")});
    Call("variable_struct_remove", {Again(s), Str("never_there")});
    EXPECT_EQ(Call("variable_struct_names_count", {Again(s)}), "0");
    EXPECT_EQ(Call("variable_struct_get_names", {Again(s)}), "[]");

    // A removed variable can come back.
    Call("variable_struct_set", {Again(s), Str("a"), Num(9)});
    EXPECT_EQ(Call("variable_struct_get_names", {Again(s)}), "[\"a\"]");

    // No target: an empty array, -1.
    EXPECT_EQ(Call("variable_struct_get_names", {Num(123456)}), "[]");
    // -1 marks a missing target and is distinct from the 0 of an existing but empty struct,
    // checked next. The name list makes no such distinction: both give an empty array.
    EXPECT_EQ(Call("variable_struct_names_count", {Num(123456)}), "-1");
    EXPECT_EQ(Call("variable_struct_names_count", {NewStruct()}), "0");
    RValue_Free(&s);
}

TEST_F(VariableBuiltinsTest, InheritedVariablesExist)
{
    RValue parent = NewStruct();
    RValue child = NewStruct();
    // The exists check follows the prototype link, while the count covers the struct's own
    // variables, so the child has "shared" and still counts 0.
    child.obj->m_prototype = parent.obj;
    Call("variable_struct_set", {Again(parent), Str("shared"), Num(1)});
    EXPECT_EQ(Call("variable_struct_exists", {Again(child), Str("shared")}), "true");
    EXPECT_EQ(Call("variable_struct_names_count", {Again(child)}), "0"); // not its own
    // The link was made by plain assignment, so it is undone before either value is freed; freeing
    // the child then cannot reach the parent through it.
    child.obj->m_prototype = nullptr;
    RValue_Free(&child);
    RValue_Free(&parent);
}

TEST_F(VariableBuiltinsTest, InstancesByIdAndByObject)
{
    CInstance* first = m_instances.Make(0);
    CInstance* second = m_instances.Make(0);
    CInstance* gone = m_instances.Make(0, INSTF_DELETED);
    // The deleted instance is put in the active list on purpose, so that lookups by object have to
    // skip it. The order matters too: first is the instance that a read through object 0 answers
    // from.
    m_room.SetActive({first, second, gone});
    const double firstId = first->m_id;

    Call("variable_instance_set", {Num(second->m_id), Str("hp"), Num(30)});
    Call("variable_instance_set", {Num(gone->m_id), Str("shield"), Num(1)});
    // The object's first instance lacks hp, but another active instance has it.
    EXPECT_EQ(Call("variable_instance_exists", {Num(0), Str("hp")}), "true");
    // Reading by object takes the first instance alone, while the exists check above looks through
    // the others as well, so the same name can exist and still read as undefined.
    EXPECT_EQ(Call("variable_instance_get", {Num(0), Str("hp")}), "undefined"); // the first instance
    EXPECT_EQ(Call("variable_instance_get", {Num(second->m_id), Str("hp")}), "30");
    EXPECT_EQ(Call("variable_instance_exists", {Num(0), Str("shield")}), "false"); // only a deleted one has it
    EXPECT_EQ(Call("variable_instance_exists", {Num(1), Str("hp")}), "false");     // no instances

    // self (-1) and built-in instance variables through the instance block.
    Call("variable_instance_set", {Num(-1), Str("hp"), Num(12)}, first);
    EXPECT_EQ(Call("variable_instance_get", {Num(firstId), Str("hp")}), "12");
    // The value comes from FakeGet: an instance with id 100000 would print 100007.
    EXPECT_EQ(Call("variable_instance_get", {Num(firstId), Str("x")}), std::to_string(int(7 + firstId)));
    Call("variable_instance_set", {Num(firstId), Str("x"), Num(44)});
    EXPECT_EQ(g_LastWrittenX, 44);
    EXPECT_EQ(Call("variable_instance_names_count", {Num(firstId)}), "1"); // hp; x is no slot
    EXPECT_EQ(Call("variable_instance_get_names", {Num(firstId)}), "[\"hp\"]");

    // On a struct the same name is a plain variable.
    RValue s = NewStruct();
    // A struct keeps x like any other variable and gives back the 3; had the write gone to
    // FakeSet, it would not have been kept.
    Call("variable_struct_set", {Again(s), Str("x"), Num(3)});
    EXPECT_EQ(Call("variable_struct_get", {Again(s), Str("x")}), "3");
    RValue_Free(&s);
}

} // namespace
