// The event, alarm, extension and external-call built-ins, called from game code and
// directly, on games from the writer.
#include "runtime/event_builtins.h"

#include "game_fixture.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds small games whose objects run assembly text in their events, then checks what that code
// left behind. The string helpers write the assembly, the fixture loads the finished game and
// enters a room, and instances are made by object index. Code run by an event reports through
// globals, while direct calls hand back an RValue or an error text. A game has to be loaded before
// its instances are made, and the instances go before the game is freed.
std::string SetGlobal(const std::string& global, int value)
{
    return "push.i " + std::to_string(value) + "\nconv.i.v\npop.v.v global." + global + "\n";
}

// The call's result stays on the stack, so the users of this text append popz.v to drop it.
std::string Call(const std::string& builtin, std::vector<int> args)
{
    std::string code;
    // Arguments are pushed last to first, which leaves the first one on top: {3, 8} pushes 8, then
    // 3. The test comes before the decrement, so the unsigned index stops at 0 instead of
    // wrapping, and an empty list pushes nothing.
    for (size_t i = args.size(); i-- > 0;)
        code += "push.i " + std::to_string(args[i]) + "\nconv.i.v\n";
    return code + "call.i " + builtin + " " + std::to_string(args.size()) + "\n";
}

class EventBuiltinsTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // The instances belong to the loaded game's objects, so they are cleared while that game
        // still exists.
        m_instances.Clear();
        TestGame_Free();
    }

    void Load(const TestGame& game)
    {
        std::string log;
        // A failed assertion returns from this helper only: the room is not entered, but the
        // calling test goes on.
        ASSERT_TRUE(TestGame_Load(game.Build(), &log)) << log;
        m_room.Enter();
    }

    static double Real(const char* builtin, CInstance* self, std::vector<RValue> args)
    {
        RValue r = TestGame_CallBuiltin(builtin, self, std::move(args));
        // A result that is not a real becomes -1000, a value no test here expects, so a wrong kind
        // fails the comparison. The number is taken out before the value is freed.
        const double value = RValue_Kind(r) == VALUE_REAL ? r.real : -1000;
        RValue_Free(&r);
        return value;
    }

    static std::string ErrorOf(const char* builtin, CInstance* self, std::vector<RValue> args)
    {
        // The leading :: picks the fixture helper that runs a callable; the plain name would find
        // this member again. The text is empty when nothing was raised.
        return ::ErrorOf([&] {
            RValue r = TestGame_CallBuiltin(builtin, self, std::move(args));
            RValue_Free(&r);
        });
    }

    CTestRoom m_room;
    CTestInstances m_instances;
};

TEST_F(EventBuiltinsTest, EventsOnDemandFromGameCode)
{
    // Objects are numbered in the order they are added: o_parent is 0, o_child 1 and o_orphan 2.
    // Those numbers are used by Make below and by the event_perform_object call in alarm 1.
    Load(TestGame()
             .Object("o_parent", {{EEvent::Step, SetGlobal("parent_step", 1)}})
             .Object("o_child",
                     {{EEvent::Create, Call("event_user", {3}) + "popz.v\n"},
                      {EEvent::Other, 13, SetGlobal("user3", 1)},
                      {EEvent::Step, "call.i event_inherited 0\npopz.v\n" + SetGlobal("child_step", 1)},
                      {EEvent::Alarm, 0, Call("event_perform", {EVENT_STEP, 0}) + "popz.v\n"},
                      {EEvent::Alarm, 1, Call("event_perform_object", {0, EVENT_STEP, 0}) + "popz.v\n"}},
                     {.parent = "o_parent"})
             .Object("o_orphan",
                     {{EEvent::Step, "call.i event_inherited 0\npopz.v\n" + SetGlobal("orphan", 1)}}));
    CInstance* child = m_instances.Make(1);
    CInstance* orphan = m_instances.Make(2);
    // The globals start at 0, so a 1 found later was written by an event that ran.
    for (const char* g : {"parent_step", "user3", "child_step", "orphan"})
        TestGame_SetGlobal(g, 0);

    Event_Perform(child, child, EVENT_CREATE, 0);
    EXPECT_EQ(TestGame_GlobalReal("user3"), 1.0); // event_user(3) is other event 13

    Event_Perform(child, child, EVENT_ALARM, 0); // event_perform(step): the child's own step...
    EXPECT_EQ(TestGame_GlobalReal("child_step"), 1.0);
    EXPECT_EQ(TestGame_GlobalReal("parent_step"), 1.0); // ...which inherits the parent's

    // Both are cleared again because the previous step left them at 1, which would hide whether
    // the next event sets them.
    TestGame_SetGlobal("child_step", 0);
    TestGame_SetGlobal("parent_step", 0);
    Event_Perform(child, child, EVENT_ALARM, 1); // event_perform_object(o_parent, step)
    EXPECT_EQ(TestGame_GlobalReal("parent_step"), 1.0);
    EXPECT_EQ(TestGame_GlobalReal("child_step"), 0.0);

    Event_Perform(orphan, orphan, EVENT_STEP, 0); // no parent: event_inherited runs nothing
    EXPECT_EQ(TestGame_GlobalReal("orphan"), 1.0);
    EXPECT_EQ(TestGame_GlobalReal("parent_step"), 1.0);
}

TEST_F(EventBuiltinsTest, AlarmsOfTheRunningInstance)
{
    Load(TestGame().Object("o_a"));
    CInstance* a = m_instances.Make(0);
    // An alarm that was not set reads as -1.
    EXPECT_EQ(Real("alarm_get", a, {RValue_MakeReal(3)}), -1.0);
    TestGame_CallBuiltin("alarm_set", a, {RValue_MakeReal(3), RValue_MakeReal(7)});
    EXPECT_EQ(a->GetAlarm(3), 7);
    EXPECT_EQ(Real("alarm_get", a, {RValue_MakeReal(3)}), 7.0);
    // Setting alarm 12 has to change nothing: it still reads -1, and the loop below finds 7 in
    // alarm 3 and -1 in the others.
    TestGame_CallBuiltin("alarm_set", a, {RValue_MakeReal(12), RValue_MakeReal(5)});
    EXPECT_EQ(Real("alarm_get", a, {RValue_MakeReal(12)}), -1.0);
    for (int i = 0; i < kAlarmCount; ++i)
        EXPECT_EQ(a->GetAlarm(i), i == 3 ? 7 : -1) << "alarm " << i;

    // A struct as self has no alarms.
    auto* notInstance = reinterpret_cast<CInstance*>(KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    EXPECT_EQ(Real("alarm_get", notInstance, {RValue_MakeReal(0)}), -1.0);
    // The result is not looked at; the call has to return without using the struct's memory as
    // alarms.
    TestGame_CallBuiltin("alarm_set", notInstance, {RValue_MakeReal(0), RValue_MakeReal(5)});
    EXPECT_EQ(ErrorOf("alarm_get", a, {}), "alarm_get() - wrong number of arguments");
}

TEST_F(EventBuiltinsTest, ExtensionQueriesWithoutPackages)
{
    Load(TestGame());
    // The argument count is checked first, and both too few and too many are refused. These calls
    // have no self, so the built-ins have to work with a null one.
    EXPECT_EQ(ErrorOf("extension_exists", nullptr, {}),
              "extension_exists() - requires one argument to be passed in");
    EXPECT_EQ(ErrorOf("extension_get_option_value", nullptr, {TestGame_String("ext")}),
              "extension_get_option_value() - requires two arguments to be passed in");
    EXPECT_EQ(ErrorOf("extension_get_version", nullptr, {TestGame_String("a"), TestGame_String("b")}),
              "extension_get_version() - requires one argument to be passed in");
    EXPECT_EQ(Real("extension_exists", nullptr, {TestGame_String("ext")}), 0.0);
    // The raw value is kept here because its kind is the answer: an unknown extension has an
    // undefined version, not an empty string.
    RValue version = TestGame_CallBuiltin("extension_get_version", nullptr, {TestGame_String("ext")});
    EXPECT_EQ(RValue_Kind(version), VALUE_UNDEFINED);
    // The direct functions return C strings, and an unknown name gives an empty text rather than
    // null.
    EXPECT_STREQ(Extension_GetVersionString("ext"), "");
    EXPECT_EQ(Extension_GetOptionReal("ext", "opt"), 0.0);
    EXPECT_STREQ(Extension_GetOptionString("ext", "opt"), "");
}

TEST_F(EventBuiltinsTest, ExternalDefineChecksItsArgumentsInOrder)
{
    Load(TestGame());
    // Lays out the arguments as library, function, two zeros and the declared count, then one kind
    // per declared argument. In the cases below a kind of 1 marks a string and 0 a number.
    auto define = [](int declared, std::vector<int> kinds, int extra = 0) {
        std::vector<RValue> args = {TestGame_String("lib.dll"), TestGame_String("fn"), RValue_MakeReal(0),
                                    RValue_MakeReal(0), RValue_MakeReal(declared)};
        for (int kind : kinds)
            args.push_back(RValue_MakeReal(kind));
        for (int i = 0; i < extra; ++i)
            args.push_back(RValue_MakeReal(0));
        return ErrorOf("external_define", nullptr, std::move(args));
    };
    struct SCase
    {
        const char* name;
        std::string error;
        const char* want;
    };
    // Each error is produced while the table is built. A case meets the earlier conditions so that
    // it reaches the one it names: seventeen declared come with seventeen kinds, so the counts
    // agree and the limit of 16 is what refuses them. Six kinds with one string are within 16 but
    // over 4. Four with strings pass all of these and end at the library itself.
    const SCase cases[] = {
        {"four arguments",
         ErrorOf("external_define", nullptr,
                 {TestGame_String("lib.dll"), TestGame_String("fn"), RValue_MakeReal(0), RValue_MakeReal(0)}),
         "Wrong number of arguments to external_define()"},
        {"count and kinds differ", define(2, {0}), "Wrong number of arguments to external_define()"},
        {"seventeen declared", define(17, std::vector<int>(17, 0)),
         "DLL functions can have at most 16 arguments"},
        {"six with a string", define(6, {0, 0, 1, 0, 0, 0}),
         "DLL functions with more than 4 arguments cannot have string arguments"},
        {"four with strings: defined, but no library", define(4, {1, 1, 0, 1}),
         "Error defining an external function."},
        {"no arguments declared", define(0, {}), "Error defining an external function."},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.error, c.want) << c.name;
}

TEST_F(EventBuiltinsTest, ExternalCallOfANegativeIdAnswersMinusOne)
{
    Load(TestGame());
    // The negative id is answered with -1 whatever follows it, while the unused id 0 below gives
    // 0.
    EXPECT_EQ(Real("external_call", nullptr, {RValue_MakeReal(-1), RValue_MakeReal(5)}), -1.0);
    EXPECT_EQ(Real("external_call", nullptr, {RValue_MakeReal(0)}), 0.0); // no function has the id
    EXPECT_EQ(ErrorOf("external_call", nullptr, {}), "external_call() - wrong number of arguments");
    // Freeing a library that was not loaded is no error, hence the empty text.
    EXPECT_EQ(ErrorOf("external_free", nullptr, {TestGame_String("lib.dll")}), "");
}

} // namespace
