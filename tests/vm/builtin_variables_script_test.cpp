// The arguments, error and game-file rows of the built-in variable table as game code
// reaches them: bytecode reading and writing built-in variables inside a script call.
#include "vm/builtin_variables_script.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "code_chunks.h"
#include "collect_at_exit.h"
#include "gamewriter/game_writer.h"
#include "runtime/gen8.h"
#include "runtime/run_settings.h"
#include "script_run.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/variable_builtin.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Runs bytecode that reads and writes built-in variables and checks what the script returns or
// raises. Setup fills the variable table, and Id looks names up in it while a test assembles its
// script, so scripts have to be built inside the test body. Teardown frees the table and clears
// the last error text, which would otherwise carry over into the next test.
class ScriptVariablesTest : public ::testing::Test
{
  protected:
    void SetUp() override { Variable_BuiltIn_Init(); }
    void TearDown() override
    {
        Variable_BuiltIn_Free();
        Error_SetLastText(nullptr);
        EXPECT_EQ(g_VMCurrentContext, nullptr);
    }

    // "#id" of a built-in variable, for the assembler.
    static std::string Id(const char* name) { return "#" + std::to_string(Variable_BuiltIn_Find(name)); }

    std::string ReadText(int32_t script)
    {
        RValue value = RunScript(script);
        // The text is copied before the value is freed, since the characters belong to the value.
        // A result of another kind, or a string without text, gives a marker that no expected text
        // matches.
        std::string text =
            RValue_Kind(value) == VALUE_STRING && value.str->m_text ? value.str->m_text : "<not text>";
        RValue_Free(&value);
        return text;
    }

    SLoadedCode m_game;
};

} // namespace

// The two forms differ past the end of the arguments: with two passed, argument2 reads as
// undefined, while argument[2] raises an error. An index on argument0 does not select an argument
// but an element of the array passed there.
TEST_F(ScriptVariablesTest, ArgumentsOfATwoArgumentCall)
{
    m_game.Load(TestGame()
                    .Script("arg1", " push.v builtin." + Id("argument1") + "\n ret.v\n")
                    .Script("arg2", " push.v builtin." + Id("argument2") + "\n ret.v\n")
                    .Script("arg_2", " push.i 2\n push.v builtin." + Id("argument") + "[]\n ret.v\n")
                    .Script("count", " push.v builtin." + Id("argument_count") + "\n ret.v\n")
                    .Script("arg0_1", " push.i 1\n push.v builtin." + Id("argument0") + "[]\n ret.v\n")
                    .Build());
    auto* array = new RefDynamicArrayOfRValue();
    array->Resize(2);
    *array->Element(1) = RValue_MakeReal(42);
    // Builds new argument values for every run, all sharing the one array.
    auto args = [&] { return std::vector<RValue>{RValue_MakeArray(array), RValue_MakeReal(7)}; };

    EXPECT_EQ(RunScript(0, args()).real, 7.0);
    EXPECT_EQ(RValue_Kind(RunScript(1, args())), VALUE_UNDEFINED);
    EXPECT_EQ(RunScriptForError(2, args()), "illegal access of argument, argument is not provided to script");
    EXPECT_EQ(RunScript(3, args()).real, 2.0);
    EXPECT_EQ(RunScript(4, args()).real, 42.0); // element 1 of the first argument
    // This fixture keeps no list of arrays, so the test empties and collects its own.
    array->Resize(0);
    array->Collect();
}

TEST_F(ScriptVariablesTest, ErrorLastFollowsShownErrorsAndWrites)
{
    m_game.Load(
        TestGame()
            .Script("read", " push.v builtin." + Id("error_last") + "\n ret.v\n")
            .Script("write", " push.s \"mine\"\n conv.s.v\n pop.v.v builtin." + Id("error_last") + "\n")
            .Script("write_number", " push.d 5\n conv.d.v\n pop.v.v builtin." + Id("error_last") + "\n")
            .Build());
    EXPECT_EQ(ReadText(0), "") << "before any error";

    // Error_Show works through process-wide state, so both flags are saved and put back. Headless
    // mode sends the message to the standard output, which is captured to keep it out of the test
    // log.
    bool headless = g_Headless;
    bool occurred = g_ErrorOccurred;
    g_Headless = true;
    testing::internal::CaptureStdout();
    Error_Show("boom", false);
    testing::internal::GetCapturedStdout();
    g_Headless = headless;
    EXPECT_EQ(ReadText(0), "boom");

    RunScript(1);
    EXPECT_EQ(ReadText(0), "mine");
    EXPECT_STREQ(Error_GetLastText(), "mine");
    RunScript(2); // not a string: ignored
    EXPECT_EQ(ReadText(0), "mine");
    g_ErrorOccurred = occurred;
}

// Bit 0 set means debug mode is off, and the other bits must not matter: 2 is binary 10 and reads
// as 1, while 3 is binary 11 and reads as 0.
TEST_F(ScriptVariablesTest, DebugModeReadsBitZeroOfTheHeader)
{
    m_game.Load(TestGame().Script("read", " push.v builtin." + Id("debug_mode") + "\n ret.v\n").Build());
    // The header is global and outlives the test, so its byte is restored after the loop.
    uint8_t saved = g_GameHeader.debuggerDisabled;
    const std::pair<uint8_t, double> cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}};
    for (const auto& [disabled, want] : cases) {
        g_GameHeader.debuggerDisabled = disabled;
        EXPECT_EQ(RunScript(0).real, want) << "first header byte " << int(disabled);
    }
    g_GameHeader.debuggerDisabled = saved;
}
