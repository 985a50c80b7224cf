// Runtime errors: the report and its location, the exception struct, the shown path with its
// log line and abort, the dialog text, and the end of an exception nothing caught.
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "code_chunks.h"
#include "gamewriter/game_writer.h"
#include "platform/memory_manager.h"
#include "runtime/optn.h"
#include "runtime/run_settings.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/interpreter.h"
#include "vm/vm_services.h"

namespace {

// Writes console lines to standard error, where death tests can match them.
class StderrConsole : public tagIConsole
{
  public:
    void Output(const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
    }
};

// Counts the host's end-game callbacks. SetUp zeroes it, so a test can tell "not asked to end" (0)
// from "asked once" (1).
int g_endGameCalls = 0;
// The place an error is said to come from. Tests fill it before raising, and ReportLocation copies
// the whole struct out when the error code asks for it.
SErrorLocation g_location;

void ReportLocation(SErrorLocation* out) { *out = g_location; }
void CountEndGame() { ++g_endGameCalls; }

// Built-in 0: raises with its first argument as the message ("failed" for a non-string).
void F_Fail(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The text goes through "%s" so that a percent sign in a script's message is printed rather
    // than read as a format directive.
    KVError("%s", argc > 0 && RValue_Kind(args[0]) == VALUE_STRING ? args[0].str->Text() : "failed");
}

// Built-in 1: gives 7.
void F_Seven(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(&result, 7); }

// Fixture that swaps the console, the host callbacks and the built-in table for its own. Built-ins
// are called by number, in the order they are added: scripts write #0 for "fail" and #1 for
// "seven", and the exit handlers below are the same numbers held in a real.
class ErrorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // m_log is a member of the fixture, so the global must point back to the old console
        // before the fixture dies; TearDown does that.
        m_savedOutput = g_OutputConsole;
        g_OutputConsole = &m_log;
        m_savedHeadless = g_Headless;
        g_Headless = true;
        g_location = SErrorLocation{};
        g_endGameCalls = 0;
        SErrorHost host;
        host.getLocation = ReportLocation;
        host.endGame = CountEndGame;
        Error_SetHost(host);
        // The table is emptied first so that "fail" gets number 0 and "seven" number 1 in each
        // test.
        Function_FreeTable();
        Function_Add("fail", F_Fail, 1);
        Function_Add("seven", F_Seven, 0);
    }
    void TearDown() override
    {
        g_OutputConsole = m_savedOutput;
        g_Headless = m_savedHeadless;
        // These flags change how later errors behave: while g_ErrorAborting is set, nothing more
        // is shown, and while g_ErrorsSuppressed is set, KVError returns without throwing. A flag
        // left on would make the next test fail for no reason of its own.
        g_ErrorAborting = false;
        g_ErrorsSuppressed = false;
        g_ErrorRaised = false;
        g_ErrorOccurred = false;
        g_Options.abortOnError = false;
        // One test turns this off, which makes errors shown instead of thrown; Raise needs it on.
        Error_SetVariableTablesLoaded(true);
        Error_SetHost(SErrorHost{});
        Code_SetDebugInfo(nullptr, nullptr);
        Function_FreeTable();
    }

    // The thrown exception's value (a copy the test owns).
    static RValue Raise(const char* message)
    {
        // The value is copied inside the catch block because the exception object ends with it.
        try {
            KVError("%s", message);
        } catch (const KVVXLException& e) {
            RValue copy = RValue_MakeUndefined();
            RValue_Copy(&copy, &e.m_value);
            return copy;
        }
        // Reached when KVError shows or swallows the error instead of throwing. ADD_FAILURE is
        // used because FAIL returns without a value and cannot stand in a function that gives one.
        ADD_FAILURE() << "KVError returned";
        return RValue_MakeUndefined();
    }
    static const char* Text(const RValue& exception, const char* member)
    {
        // A missing or non-string member gives null, which EXPECT_STREQ reports as a mismatch. The
        // pointer looks into the struct's own string, so it holds only while the exception value
        // is alive.
        RValue* v = exception.obj->FindValue(member);
        return v && RValue_Kind(*v) == VALUE_STRING ? v->str->Text() : nullptr;
    }

    TErrStreamConsole m_log;
    tagIConsole* m_savedOutput = nullptr;
    bool m_savedHeadless = false;
    SLoadedCode m_game;
};

} // namespace

TEST_F(ErrorTest, MessageIsCutAt1023Bytes)
{
    // Of 3000 bytes, 1023 are kept, which with the terminator makes 1024.
    std::string longText(3000, 'x');
    try {
        KVError("%s", longText.c_str());
        FAIL() << "no throw";
    } catch (const KVVXLException& e) {
        EXPECT_EQ(std::strlen(e.Message()), 1023u);
    }
}

TEST_F(ErrorTest, ExceptionStructOutsideAnyScript)
{
    g_location.eventName = "Step Event";
    g_location.ownerName = "o_player";
    // The index counts from zero and the report from one, so 2 is printed as "action number 3".
    g_location.actionIndex = 2;
    RValue e = Raise("boom");
    ASSERT_EQ(RValue_Kind(e), VALUE_OBJECT);
    EXPECT_STREQ(e.obj->m_className, "KVVXLException");
    ASSERT_NE(e.obj->m_prototype, nullptr);
    EXPECT_STREQ(e.obj->m_prototype->m_className, "[[KVVXLException]]");
    EXPECT_STREQ(Text(e, "message"), "boom");
    EXPECT_STREQ(Text(e, "longMessage"), "ERROR in\naction number 3\nof Step Event\nfor object o_player:\n\n\nboom");
    EXPECT_STREQ(Text(e, "script"), "unknown");
    EXPECT_EQ(e.obj->FindValue("line")->real, 0.0);
    RValue* stack = e.obj->FindValue("stacktrace");
    ASSERT_EQ(RValue_Kind(*stack), VALUE_ARRAY);
    EXPECT_EQ(stack->arr->m_length, 0);
    // Nothing is shown or logged for a thrown error.
    EXPECT_STREQ(m_log.Text(), "");
}

TEST_F(ErrorTest, HeaderByEventType)
{
    struct SCase
    {
        int32_t type;
        bool fragment;
        const char* want;
    };
    // The event type picks the header: -2 names the room, -1 the shader (with fragmentStage
    // choosing the stage's name), 100000 a time line with eventNumber as its time step, and 3
    // stands for an ordinary object event. The two FATAL forms end with a line feed after the
    // message; the others do not.
    const SCase cases[] = {
        {-2, false, "FATAL ERROR in Room Creation Code for room r_start\n\n\nm\n"},
        {-1, false, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\nm\n"},
        {-1, true, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nm\n"},
        {100000, false, "ERROR in\naction number 1\nat time step12\nof time line tl_intro:\n\n\nm"},
        {3, false, "ERROR in\naction number 1\nof Step Event\nfor object tl_intro:\n\n\nm"},
    };
    for (const SCase& c : cases) {
        // Each case fills in all the names, so a header that picked the wrong field would show the
        // wrong text instead of a blank.
        g_location = SErrorLocation{};
        g_location.eventType = c.type;
        g_location.eventNumber = 12;
        g_location.fragmentStage = c.fragment;
        g_location.roomName = "r_start";
        g_location.shaderName = "sh_glow";
        g_location.ownerName = "tl_intro";
        g_location.eventName = "Step Event";
        RValue e = Raise("m");
        EXPECT_STREQ(Text(e, "longMessage"), c.want) << "event type " << c.type;
        RValue_Free(&e);
    }
}

TEST_F(ErrorTest, ErrorInsideScriptsReportsWhereAndTheStack)
{
    // Scripts are numbered from 100000 in the order added, while Script_Get counts from 0.
    // Script_Get(1) is therefore "outer", whose call to #100000 enters "inner", which calls
    // built-in 0 and raises.
    m_game.Load(TestGame()
                    .Script("inner", " call.i #0 0\n ret.v\n")
                    .Script("outer", " call.i #100000 0\n ret.v\n")
                    .Script("ok", " call.i #1 0\n ret.v\n")
                    .Build());
    RValue result = RValue_MakeUndefined();
    RValue e = RValue_MakeUndefined();
    try {
        VM_ExecuteCode(Script_Get(1)->GetCode(), nullptr, nullptr, &result, nullptr, 0, nullptr);
        FAIL() << "no throw";
    } catch (const KVVXLException& ex) {
        RValue_Copy(&e, &ex.m_value);
    }
    EXPECT_STREQ(Text(e, "message"), "failed");
    EXPECT_STREQ(Text(e, "script"), "vxl_Script_inner");
    std::string longMessage = Text(e, "longMessage");
    EXPECT_NE(longMessage.find("\n\n\nfailed\nat vxl_Script_inner\n"), std::string::npos) << longMessage;
    RValue* stack = e.obj->FindValue("stacktrace");
    ASSERT_EQ(stack->arr->m_length, 2);
    // The innermost script comes first. It alone carries a line, 0 here because no debug
    // information is set; its caller is listed by bare name.
    EXPECT_STREQ(stack->arr->Element(0)->str->Text(), "vxl_Script_inner (line 0)");
    EXPECT_STREQ(stack->arr->Element(1)->str->Text(), "vxl_Script_outer");

    // Nothing caught it: the VM is left clean and the next call runs.
    EXPECT_EQ(g_VMCurrentContext, nullptr);
    // The throw left two script frames at once. A context or try handler left behind would mislead
    // the next call, so "ok" is then run and must bring back 7 from built-in 1.
    EXPECT_FALSE(VM_HasTryHandler());
    VM_ExecuteCode(Script_Get(2)->GetCode(), nullptr, nullptr, &result, nullptr, 0, nullptr);
    EXPECT_EQ(result.real, 7.0);
    RValue_Free(&e);
}

TEST_F(ErrorTest, LineFileAndActionNumberFromDebugInformation)
{
    // One pair: pc 0 lies on the line after the "#line" directive.
    static const char kSource[] = "a\n #line vxl_Object_o_probe_Step_3 10\nfail(\"x\");\n";
    // The last number is an offset into kSource: the line after the directive starts at byte 38,
    // so 40 falls inside the word "fail". The directive says 10, and the line below it is reported
    // as 11.
    static const uint32_t kRecord[] = {2, 0, 40};
    Code_SetDebugInfo([](int32_t) { return kRecord; }, [](int32_t) { return kSource; });
    m_game.Load(TestGame().Script("s", " call.i #0 0\n ret.v\n").Build());
    g_location.actionIndex = 6;  // overridden by the file name's digits
    g_location.ownerName = "o_probe";
    RValue result = RValue_MakeUndefined();
    try {
        VM_ExecuteCode(Script_Get(0)->GetCode(), nullptr, nullptr, &result, nullptr, 0, nullptr);
        FAIL() << "no throw";
    } catch (const KVVXLException& ex) {
        RValue e = ex.m_value;
        EXPECT_STREQ(Text(e, "script"), "vxl_Object_o_probe_Step_3");
        EXPECT_EQ(e.obj->FindValue("line")->real, 11.0);
        std::string longMessage = Text(e, "longMessage");
        // The 3 comes from the end of "Step_3"; an actionIndex of 6 would have printed 7.
        // Searching backwards from position 0 can match only at the start, so this checks a
        // prefix.
        EXPECT_EQ(longMessage.rfind("ERROR in\naction number 3\n", 0), 0u) << longMessage;
        EXPECT_NE(longMessage.find(" at vxl_Object_o_probe_Step_3 (line 11) - fail(\"x\");\n"), std::string::npos)
            << longMessage;
    }
}

TEST_F(ErrorTest, ShownErrorIsLoggedKeptAndEndsTheGameOnAbort)
{
    // Neither the argument nor the option asks for an abort here, so the text is logged and kept
    // but the host is not told to end the game.
    Error_Show("first", false);
    EXPECT_STREQ(m_log.Text(), "ERROR!!! :: first\n");
    EXPECT_STREQ(Error_GetLastText(), "first");
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_EQ(g_endGameCalls, 0);

    // The option alone is enough: the call still passes false, yet endGame runs and
    // g_ErrorAborting is set.
    g_Options.abortOnError = true;  // the game asks every error to end it
    Error_Show("second", false);
    EXPECT_EQ(g_endGameCalls, 1);
    EXPECT_TRUE(g_ErrorAborting);

    // The dropped error leaves no trace: the log, the last text and the end-game count all stay as
    // "second" left them.
    Error_Show("third", true);  // after an aborting error nothing more is shown
    EXPECT_STREQ(m_log.Text(), "ERROR!!! :: first\nERROR!!! :: second\n");
    EXPECT_STREQ(Error_GetLastText(), "second");
    EXPECT_EQ(g_endGameCalls, 1);
}

TEST_F(ErrorTest, BeforeTheVariableTablesErrorsAreShownNotThrown)
{
    Error_SetVariableTablesLoaded(false);
    // KVError returns here, after logging the full report. The blank location gives "<undefined>"
    // for the event and the object, and index 0 prints as action 1.
    EXPECT_NO_THROW(KVError("early %d", 1));
    EXPECT_STREQ(m_log.Text(), "ERROR!!! :: ERROR in\naction number 1\nof <undefined>\nfor object <undefined>:\n\n\nearly 1\n");
}

TEST_F(ErrorTest, SuppressedErrorsOnlyRaiseTheFlag)
{
    g_ErrorsSuppressed = true;
    EXPECT_NO_THROW(KVError("quiet"));
    // With neither a throw nor a log line, this flag is how a caller can learn that something went
    // wrong.
    EXPECT_TRUE(g_ErrorRaised);
    EXPECT_STREQ(m_log.Text(), "");
}

TEST_F(ErrorTest, DialogTextIsSizedFromTheText)
{
    struct SCase
    {
        const char* in;
        const char* body;
    };
    // A tab becomes seven spaces and each line end becomes "\r\n". A "\r\n" or "\n\r" pair counts
    // as one line end, while "\n\n" is two.
    const SCase cases[] = {
        {"a\tb", "a       b"},
        {"one\ntwo", "one\r\ntwo"},
        {"one\r\ntwo\n\rthree", "one\r\ntwo\r\nthree"},
        {"\n\n", "\r\n\r\n"},
        {"", ""},
    };
    // The ruled line stands before the body even when the text is empty.
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    for (const SCase& c : cases) {
        char* text = Error_FormatDialogText(c.in);
        EXPECT_EQ(text, rule + c.body) << c.in;
        // The caller owns the returned buffer and gives it back to MemoryManager.
        MemoryManager::Free(text);
    }
    // Only tabs and line ends: far more than twice the length plus 256 bytes.
    std::string heavy(2000, '\t');
    // 4000 bytes come in and 47 + 14000 + 4000 = 18047 go out, where twice the length plus 256
    // would be only 8256.
    heavy += std::string(2000, '\n');
    char* text = Error_FormatDialogText(heavy.c_str());
    EXPECT_EQ(std::strlen(text), rule.size() + 2000 * 7 + 2000 * 2);
    MemoryManager::Free(text);
}

TEST_F(ErrorTest, ErrStreamConsoleGrowsPastItsFirstCapacity)
{
    TErrStreamConsole console;
    std::string piece(10000, 'p');
    const char* last = nullptr;
    for (int i = 0; i < 15; ++i)
        last = console.Printf("%s", piece.c_str());
    // Printf returns the start of the piece it has just added, so the last result is 10000 long
    // while the whole text holds 15 times that.
    EXPECT_EQ(std::strlen(console.Text()), 150000u);
    EXPECT_EQ(std::strlen(last), 10000u);
}

TEST_F(ErrorTest, UnhandledNumberPrintsItAndExitsWithOne)
{
    // EXPECT_EXIT runs the block in a child process and matches its standard error, so the console
    // set here does not reach the other tests. The fixture's own log would stay in the child's
    // memory, out of the matcher's sight.
    EXPECT_EXIT(
        {
            static StderrConsole console;
            g_OutputConsole = &console;
            VM_ReportUnhandledException(RValue_MakeReal(3));
        },
        ::testing::ExitedWithCode(1), "ERROR!!! :: 3\n");
}

TEST_F(ErrorTest, UnhandledExceptionStructPrintsReportAndStack)
{
    EXPECT_EXIT(
        {
            static StderrConsole console;
            g_OutputConsole = &console;
            try {
                KVError("gone wrong");
            } catch (const KVVXLException& e) {
                // The report ends the process inside this call, while the exception that holds the
                // value is still alive.
                VM_ReportUnhandledException(e.m_value);
            }
        },
        ::testing::ExitedWithCode(1), "ERROR!!! :: #{92}\nERROR in\n.*gone wrong\n#{92}\n");
}

TEST_F(ErrorTest, GameHandlerGivesTheExitCode)
{
    // The handler is the number of built-in 1, which returns 7; errors are suppressed after.
    EXPECT_EXIT(
        {
            g_UnhandledExceptionHandler = RValue_MakeReal(1);
            VM_ReportUnhandledException(RValue_MakeReal(3));
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(ErrorTest, HandlerReturningNothingExitsWithZero)
{
    EXPECT_EXIT(
        {
            g_UnhandledExceptionHandler = RValue_MakeReal(0);  // "fail" raises: swallowed
            VM_ReportUnhandledException(RValue_MakeReal(3));
        },
        ::testing::ExitedWithCode(0), "");
}

// A harness that runs many games in one process gets the exit code the report would end the
// process with, after the same report, and the process goes on.
TEST_F(ErrorTest, ReportExitHookGetsTheCodeInsteadOfTheProcessEnding)
{
    // Thrown by the exit hook to get out of the report, carrying the code the process would have
    // ended with.
    struct SLeft {
        int code;
    };
    struct SCase {
        const char* what;
        RValue handler;
        int code;
        const char* logged;
    };
    const SCase cases[] = {
        {"no handler: the report is shown", RValue_MakeUndefined(), 1, "ERROR!!! :: 3\n\n"},
        {"the game's handler gives the code", RValue_MakeReal(1), 7, ""},
    };
    VM_SetReportExit([](int code) { throw SLeft{code}; });
    for (const SCase& c : cases) {
        // The log is not emptied between cases, so its length is noted and only the text after
        // that point is compared.
        const size_t before = std::strlen(m_log.Text());
        // The report itself can leave these set, and either would change what the next case shows.
        g_ErrorsSuppressed = false;
        g_ErrorAborting = false;
        g_UnhandledExceptionHandler = c.handler;
        try {
            VM_ReportUnhandledException(RValue_MakeReal(3));
            ADD_FAILURE() << c.what << ": the report returned";
        } catch (const SLeft& left) {
            EXPECT_EQ(left.code, c.code) << c.what;
        }
        EXPECT_STREQ(m_log.Text() + before, c.logged) << c.what;
    }
    // TearDown does not reset the handler or the hook. A hook left in place would throw in later
    // exit tests instead of letting the process end.
    g_UnhandledExceptionHandler = RValue_MakeUndefined();
    VM_SetReportExit(nullptr);
}
