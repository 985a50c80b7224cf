// The keyboard and mouse built-in variables, read and written through the built-in
// variable table as game code does.
#include "input/input_variables.h"

#include "input_fixture.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/variable_builtin.h"
#include "vm/vm_services.h"

#include <string>

namespace {

// Calls the getters and setters of the built-in variable table directly, with input events fed in
// and a step run before their effect is read. Set and Get find the row by name through Row. Real
// and Text turn the answer into a C++ value and give -999 or "<not a string>" for a wrong kind, so
// a comparison fails rather than reading the wrong field. The table is global: SetUp fills it
// after the base fixture's set-up, and TearDown frees it for the next test.
class InputVariablesTest : public InputTest
{
  protected:
    void SetUp() override
    {
        InputTest::SetUp();
        Variable_BuiltIn_Init();
    }
    void TearDown() override { Variable_BuiltIn_Free(); }

    static const BuiltinVariable* Row(const char* name)
    {
        const BuiltinVariable* row = Variable_BuiltIn_Get(Variable_BuiltIn_Find(name));
        EXPECT_NE(row, nullptr) << name;
        return row;
    }
    // Takes over the value and frees it after the setter has seen it, so callers pass a fresh one
    // inline and must not free it again.
    static void Set(const char* name, RValue value)
    {
        Row(name)->setter(nullptr, 0, &value);
        RValue_Free(&value);
    }
    static RValue Get(const char* name)
    {
        RValue value = RValue_MakeUndefined();
        Row(name)->getter(nullptr, 0, &value);
        return value;
    }
    static double Real(const char* name)
    {
        const RValue v = Get(name);
        return RValue_Kind(v) == VALUE_REAL ? v.real : -999;
    }
    static std::string Text(const char* name)
    {
        RValue v = Get(name);
        std::string text =
            RValue_Kind(v) == VALUE_STRING && v.str != nullptr ? v.str->Text() : "<not a string>";
        RValue_Free(&v);
        return text;
    }
    static RValue Str(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }
};

TEST_F(InputVariablesTest, KeyVariablesFollowTheirSetterRules)
{
    IO_OnKeyDown(kVkA + 1, false);
    Step();
    EXPECT_EQ(Real("keyboard_key"), kVkA + 1);
    // A code out of range is dropped, not clamped: the variable keeps its old key.
    Set("keyboard_key", RValue_MakeReal(300));
    EXPECT_EQ(Real("keyboard_key"), kVkA + 1);
    Set("keyboard_key", RValue_MakeReal(64.6)); // rounded
    EXPECT_EQ(Real("keyboard_key"), kVkA);
    Set("keyboard_lastkey", RValue_MakeReal(kVkA));
    Step();
    EXPECT_EQ(Real("keyboard_lastkey"), kVkA);
}

TEST_F(InputVariablesTest, TheLastCharacterIsAOneCharacterString)
{
    // U+00E9 takes two bytes in UTF-8, C3 A9, yet counts as one character.
    IO_OnChar(0xE9);
    Step();
    EXPECT_EQ(Text("keyboard_lastchar"), "\xC3\xA9");
    Set("keyboard_lastchar", Str("Zed"));
    EXPECT_EQ(Text("keyboard_lastchar"), "Z");
    Set("keyboard_lastchar", RValue_MakeReal(66)); // not a string: ignored
    Set("keyboard_lastchar", Str(""));
    EXPECT_EQ(Text("keyboard_lastchar"), "Z");
}

TEST_F(InputVariablesTest, TheTypedTextCanBeReplacedOrEmptied)
{
    Type("hi");
    Step();
    EXPECT_EQ(Text("keyboard_string"), "hi");
    Set("keyboard_string", Str("abc"));
    Type("d");
    Step();
    EXPECT_EQ(Text("keyboard_string"), "abcd");
    // Unlike keyboard_lastchar, which ignores a number, this variable is emptied by one.
    Set("keyboard_string", RValue_MakeReal(5));
    EXPECT_EQ(Text("keyboard_string"), "");
}

TEST_F(InputVariablesTest, MouseButtonVariablesTakeOnlyButtonsOneToFive)
{
    IO_OnMouseButtonDown(2, 0, 0);
    Step();
    EXPECT_EQ(Real("mouse_button"), 2);
    Set("mouse_button", RValue_MakeReal(0));
    EXPECT_EQ(Real("mouse_button"), 2);
    Set("mouse_lastbutton", RValue_MakeReal(4));
    EXPECT_EQ(Real("mouse_lastbutton"), 4);
}

} // namespace
