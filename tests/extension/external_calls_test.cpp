// Native functions defined in a library and called with script values: every call shape,
// the count rules, the engine signature, freeing, "-ext" and the callback registration.
#include "extension/external_calls.h"

#include "extension_fixture.h"
#include "runtime/command_line.h"
#include "runtime/event_builtins.h"
#include "value/ref_string.h"
#include "vm/vm_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These are the values of the argument flags themselves: true marks a string. They show as 0 and 1
// in the message about a missing function.
constexpr bool kNum = false; // a number argument
constexpr bool kStr = true;  // a string argument

class ExternalCallsTest : public ExtensionTest
{
  protected:
    // The base SetUp empties the function table, so builtins registered before it would be lost.
    void SetUp() override
    {
        ExtensionTest::SetUp();
        Event_RegisterEventBuiltins();
    }

    void TearDown() override
    {
        // Put back here too, in case a test ends early while the switch is on.
        g_CommandLine.extensionCallsOff = false;
        ExtensionTest::TearDown();
    }

    // Gives the index for DLL_Call, or -1 when the definition is refused. The flags are copied
    // because vector<bool> is packed and has no bool array to pass. The copy stops at
    // kDllFlagCount but the count is passed uncut, so the limit check still sees 17.
    static int32_t Define(const char* function, std::vector<bool> kinds, bool stringResult = false)
    {
        bool flags[kDllFlagCount] = {};
        for (size_t i = 0; i < kinds.size() && i < size_t(kDllFlagCount); ++i)
            flags[i] = kinds[i];
        return DLL_DefineByName(LUMENO_TEST_EXTENSION, function, 0, int32_t(kinds.size()), flags,
                                stringResult);
    }

    // Calls with the values (taken over) and gives the result, its text "<no text>" when it
    // is a string without text.
    static RValue Invoke(int32_t index, std::vector<RValue> args)
    {
        RValue result = RValue_MakeUndefined();
        DLL_Call(nullptr, nullptr, index, int32_t(args.size()), args.data(), &result);
        for (RValue& a : args)
            RValue_Free(&a);
        return result;
    }

    // Takes the value over: the text is copied out before the value is freed.
    static std::string TextOf(RValue value)
    {
        std::string text = RValue_Kind(value) != VALUE_STRING                     ? "<not a string>"
                           : value.str == nullptr || value.str->Text() == nullptr ? "<no text>"
                                                                                  : value.str->Text();
        RValue_Free(&value);
        return text;
    }

    // Defining again on each reading is harmless, since a known function keeps its index. Reading
    // the counter does not raise it.
    static double Calls() { return Real(Invoke(Define("ext_calls", {}), {})); }
};

} // namespace

TEST_F(ExternalCallsTest, ValuesReachEveryShapeInTheirRegisters)
{
    EXPECT_EQ(Real(Invoke(Define("ext_add", {kNum, kNum}), {N(2), N(3)})), 5.0);
    EXPECT_EQ(TextOf(Invoke(Define("ext_concat", {kStr, kStr}, true), {Str("ab"), Str("cd")})), "abcd");
    // The parameters weigh 1, 10, 100 and 1000, with a text counting by its length: 1 + 2 * 10 + 3
    // * 100 + 4 * 1000 = 4321. A swapped or lost argument would change a digit.
    EXPECT_EQ(
        Real(Invoke(Define("ext_mixed", {kNum, kStr, kNum, kStr}), {N(1), Str("xy"), N(3), Str("abcd")})),
        4321.0);
    EXPECT_EQ(TextOf(Invoke(Define("ext_text_of", {kNum}, true), {N(42)})), "42");
    EXPECT_EQ(
        Real(Invoke(Define("ext_weigh5", {kNum, kNum, kNum, kNum, kNum}), {N(1), N(2), N(3), N(4), N(5)})),
        54321.0);
    std::vector<RValue> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(N(1));
    // Each argument is 1 and weighs its position, so the sum is 1 + 2 + ... + 16 = 136.
    EXPECT_EQ(Real(Invoke(Define("ext_weigh16", std::vector<bool>(16, kNum)), sixteen)), 136.0);
    EXPECT_EQ(TextOf(Invoke(Define("ext_no_text", {}, true), {})), "<no text>");
}

TEST_F(ExternalCallsTest, ArgumentsOfTheOtherKindPassZeroOrNoText)
{
    // A string where a number is declared is 0; a number where a text is declared is null.
    EXPECT_EQ(Real(Invoke(Define("ext_add", {kNum, kNum}), {Str("7"), N(3)})), 3.0);
    // The number given for the first text arrives as null, which ext_mixed counts as -1 in the
    // tens place; the empty string counts as 0. Null and empty are thus told apart.
    EXPECT_EQ(Real(Invoke(Define("ext_mixed", {kNum, kStr, kNum, kStr}), {N(0), N(5), N(0), Str("")})),
              -10.0);
    RValue boolean = RValue_MakeBool(true);
    // Bools and int32 values do count as numbers: 1 + 2 = 3.
    EXPECT_EQ(Real(Invoke(Define("ext_add", {kNum, kNum}), {boolean, RValue_MakeInt32(2)})), 3.0);
}

TEST_F(ExternalCallsTest, TheWrongArgumentCountAnswersZeroWithoutCalling)
{
    const int32_t add = Define("ext_add", {kNum, kNum});
    // A result of 0 alone would not show that the function was left out; the unchanged call
    // counter does.
    const double before = Calls();
    EXPECT_EQ(Real(Invoke(add, {N(1), N(2), N(3)})), 0.0);
    EXPECT_EQ(Real(Invoke(add, {N(1)})), 0.0);
    EXPECT_EQ(Calls(), before);
    // -1 is what a failed definition returns, so using it must be harmless, as must an index far
    // past the table.
    EXPECT_EQ(Real(Invoke(-1, {})), 0.0);
    EXPECT_EQ(Real(Invoke(1 << 20, {})), 0.0);
}

TEST_F(ExternalCallsTest, CountRulesRefusePlainFunctionsButNotTheEngineSignature)
{
    CCaptureConsole debug(g_DebugConsole);
    EXPECT_EQ(Define("ext_weigh16", std::vector<bool>(17, kNum)), -1);
    // Five parameters are fine when all are numbers; the one string among them makes the
    // definition fail.
    EXPECT_EQ(Define("ext_weigh5", {kNum, kNum, kStr, kNum, kNum}), -1);
    EXPECT_EQ(debug.m_lines,
              (std::vector<std::string>{
                  "ERROR :: Extension function ext_weigh16 has too many parameters (limit 16) - has 17\n",
                  "ERROR :: Extension function ext_weigh5 has more than 4 parameters and they are not all "
                  "numbers\n"}));
    const int32_t engine = Define("ext_engine", std::vector<bool>(17, kNum));
    ASSERT_GE(engine, 0);
    EXPECT_EQ(DLL_GetFunction(engine)->callKind, kDllCallEngine);
    // ext_engine answers 1000 times the argument count plus the first argument: 3 * 1000 + 5.
    // Three values pass although 17 were declared, so the count is not enforced for this
    // signature.
    EXPECT_EQ(Real(Invoke(engine, {N(5), Str("x"), N(1)})), 3005.0);
}

TEST_F(ExternalCallsTest, AMissingFunctionIsReportedWithItsArgumentKinds)
{
    CCaptureConsole output(g_OutputConsole);
    EXPECT_EQ(Define("ext_missing", {kStr, kNum}), -1);
    EXPECT_EQ(output.m_text, std::string("Could not find function \"ext_missing\" in \"") +
                                 LUMENO_TEST_EXTENSION + "\" with argument types [1, 0].\n");
}

TEST_F(ExternalCallsTest, RedefiningKeepsTheIndexAndTakesTheNewKinds)
{
    const int32_t first = Define("ext_text_of", {kNum}, false);
    const int32_t second = Define("ext_text_of", {kNum}, true);
    EXPECT_EQ(first, second);
    // The first definition gave a number result and the second a text, so "7" shows that the later
    // kinds are in force under the old index.
    EXPECT_EQ(TextOf(Invoke(second, {N(7)})), "7");
}

TEST_F(ExternalCallsTest, FreedLibrariesAndTheExtSwitchStopCalls)
{
    const int32_t add = Define("ext_add", {kNum, kNum});
    const int32_t engine = Define("ext_engine", {kNum});
    // Switched on after both definitions: it is looked at on each call, not when defining.
    g_CommandLine.extensionCallsOff = true;
    EXPECT_EQ(Real(Invoke(add, {N(1), N(2)})), 0.0);
    EXPECT_EQ(Real(Invoke(engine, {N(4)})), 1004.0) << "the engine signature is not stopped";
    // Off again, so that the zeros below come from freeing the library and not from the switch.
    g_CommandLine.extensionCallsOff = false;

    DLL_Free(LUMENO_TEST_EXTENSION);
    EXPECT_EQ(Real(Invoke(add, {N(1), N(2)})), 0.0);
    EXPECT_EQ(Real(Invoke(engine, {N(4)})), 0.0);
    // Defined again, the entry takes the library anew.
    EXPECT_EQ(Define("ext_add", {kNum, kNum}), add);
    EXPECT_EQ(Real(Invoke(add, {N(1), N(2)})), 3.0);
}

TEST_F(ExternalCallsTest, RegisterCallbacksHandsOverTheMapServices)
{
    // Nothing calls RegisterCallbacks here; defining it is enough for the library to receive the
    // services and build its map.
    ASSERT_GE(Define("RegisterCallbacks", {kNum, kNum, kNum, kNum}), 0);
    const int32_t map = int32_t(Real(Invoke(Define("ext_callback_map", {}), {})));
    CDS_Map* built = DsMap_Get(map);
    ASSERT_NE(built, nullptr);
    RValue key = Str("registered");
    CDS_MapPair* pair = built->Find(key);
    // Freed before the ASSERT, which would leave the test on failure. The pair belongs to the map
    // and is not freed.
    RValue_Free(&key);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(Real(pair->value), 7.0);
}

TEST_F(ExternalCallsTest, ExternalBuiltinsDefineCallAndFree)
{
    // The 2 is the argument count, and one kind for each argument follows it.
    RValue id =
        Call("external_define", {Str(LUMENO_TEST_EXTENSION), Str("ext_add"), N(0), N(0), N(2), N(0), N(0)});
    ASSERT_EQ(RValue_Kind(id), VALUE_REAL);
    EXPECT_EQ(Real(Call("external_call", {id, N(20), N(22)})), 42.0);
    // Freeing goes by library name, not by id, so the id stays usable and answers 0.
    RValue none = Call("external_free", {Str(LUMENO_TEST_EXTENSION)});
    RValue_Free(&none);
    EXPECT_EQ(Real(Call("external_call", {id, N(20), N(22)})), 0.0);
    // The builtin raises an error where DLL_DefineByName would return -1.
    EXPECT_EQ(ErrorOf("external_define", {Str("no_such_library.so"), Str("f"), N(0), N(0), N(0)}),
              "Error defining an external function.");
}
