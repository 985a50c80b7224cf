// Event dispatch over games from the writer: inherited events and their context, the
// recursion limit, the pending-room and error filters, events on every instance, and the
// names of events in error reports.
#include "runtime/event_dispatch.h"

#include "../vm/label_offsets.h"
#include "game_fixture.h"
#include "runtime/event.h"
#include "runtime/event_names.h"
#include "runtime/run_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Code that adds 1 to a global.
std::string Count(const std::string& global)
{
    // The global is read before it is written, so tests set it to 0 first. Adding instead of
    // storing lets a test tell one run from several.
    return "push.v global." + global + "\npush.e 1\nadd.i.v\npop.v.v global." + global + "\n";
}

// Code that stores a built-in variable in a global.
std::string Keep(const std::string& builtin, const std::string& global)
{
    // The value is copied while the event runs, since the dispatcher puts the old context back
    // before the test can look.
    return "push.v builtin." + builtin + "\npop.v.v global." + global + "\n";
}

// The try hook's names hold '@', which WithOffsets reads as label marks: they are put in
// after the offsets.
std::string WithTry(std::string text)
{
    text = WithOffsets(text);
    // The first pair spells out its type because the braced ones give nothing to deduce it from.
    for (const auto& [mark, name] : {std::pair<std::string, std::string>{"TRY_HOOK", "@@try_hook@@"},
                                     {"TRY_UNHOOK", "@@try_unhook@@"},
                                     {"FINISH_CATCH", "@@finish_catch@@"}}) {
        // Searching again from the start ends because no replacement contains an upper-case mark.
        // TRY_HOOK is not part of TRY_UNHOOK either, so the order of the pairs does not matter.
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), name);
    }
    return text;
}

// A create event that counts its depth and performs itself again while below the limit.
const std::string kRecurse = Count("nest") + "push.v global.nest\npush.v global.limit\nset.v.v lt\nbf done\n"
                                             "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\n"
                                             "call.i event_perform_object 3\npopz.v\n"
                                             "done:\nexit.i\n";

// try { event_perform_object(0, 0, 0) } catch (e) { global.caught = e }
const std::string kStartInTry =
    WithTry("push.i -1\nconv.i.v\npush.i @catch@\nconv.i.v\ncall.i TRY_HOOK 2\npopz.v\n"
            "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\n"
            "call.i event_perform_object 3\npopz.v\n"
            "call.i TRY_UNHOOK 0\npopz.v\nexit.i\n"
            "catch:\ncall.i TRY_UNHOOK 0\npopz.v\npop.v.v global.caught\n"
            "call.i FINISH_CATCH 0\npopz.v\nexit.i\n");

// Loads games without entering a room, so that a test can also dispatch events before there is
// one. Results are read from globals that the event code counts in or stores to.
class EventDispatchTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        m_instances.Clear();
        TestGame_Free();
        // This flag is not part of the game. Left set, it would keep events from running in the
        // tests that follow.
        g_ErrorAborting = false;
    }

    void Load(const TestGame& game)
    {
        std::string log;
        ASSERT_TRUE(TestGame_Load(game.Build(), &log)) << log;
    }

    // The message of the exception struct kept in global.caught; "" when none.
    static std::string CaughtMessage()
    {
        // Starts unset so that it can be freed on every path, including when the global is not
        // found.
        RValue caught = RValue_MakeUnset();
        std::string message;
        // Tests reset the global to the number 0, which is not an object and therefore gives the
        // empty message.
        if (Variable_GetGlobal(Variable_Find("caught"), kWholeValueIndex, &caught, false, false) &&
            RValue_Kind(caught) == VALUE_OBJECT) {
            RValue* m = caught.obj->FindValue("message");
            // The text is copied into the std::string here, before the exception value is freed
            // below.
            if (m != nullptr && RValue_Kind(*m) == VALUE_STRING) message = m->str->Text();
        }
        RValue_Free(&caught);
        return message;
    }

    CTestRoom m_room;
    CTestInstances m_instances;
};

TEST_F(EventDispatchTest, InheritedEventRunsWithItsDefiningObjectAsContext)
{
    Load(TestGame()
             .Object("o_parent", {{EEvent::Step, Keep("event_object", "object") + Keep("event_type", "type") +
                                                     Keep("event_number", "number")}})
             .Object("o_child", {}, {.parent = "o_parent"}));
    m_room.Enter();
    CInstance* child = m_instances.Make(1);
    // These three values differ from what the event sees (0, EVENT_STEP, 0), so the checks at the
    // end can tell a restored context from one that was left over or reset.
    g_EventState.eventObject = 7;
    g_EventState.eventType = 8;
    g_EventState.eventNumber = 9;
    Event_Perform(child, child, EVENT_STEP, 0);
    // Object 0 is o_parent, which defines the handler; the instance itself is of object 1.
    EXPECT_EQ(TestGame_GlobalReal("object"), 0.0);
    EXPECT_EQ(TestGame_GlobalReal("type"), EVENT_STEP);
    EXPECT_EQ(TestGame_GlobalReal("number"), 0.0);
    EXPECT_EQ(g_EventState.eventObject, 7);
    EXPECT_EQ(g_EventState.eventType, 8);
    EXPECT_EQ(g_EventState.eventNumber, 9);
}

// Each caught recursion error leaves the depth as it found it: a 32-deep chain still runs
// after any number of them.
TEST_F(EventDispatchTest, RecursionFailsAtTheThirtyThirdNestingAndTheDepthRecovers)
{
    Load(TestGame().Object("o_rec", {{EEvent::Create, kRecurse}}).Script("scr_start", kStartInTry));
    m_room.Enter();
    CInstance* self = m_instances.Make(0);
    // A depth left too high by one failure would make the next run stop before 32, so the runs are
    // repeated in one game.
    for (int run = 0; run < 3; ++run) {
        TestGame_SetGlobal("nest", 0);
        // The limit lies far beyond the allowed depth, so the recursion is stopped by the
        // dispatcher and not by the event's own test.
        TestGame_SetGlobal("limit", 1000);
        TestGame_SetGlobal("caught", 0);
        TestGame_RunScript("scr_start", self);
        // The script performs the first event and each event counts itself before performing the
        // next. The 32nd makes nest 32 and asks for a 33rd, which is refused before its code can
        // count.
        EXPECT_EQ(TestGame_GlobalReal("nest"), 32.0) << "run " << run;
        EXPECT_EQ(
            CaughtMessage(),
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting")
            << "run " << run;
    }
    TestGame_SetGlobal("nest", 0);
    // With a limit of 32 the 32nd event finds 32 < 32 false and leaves through done, so the 33rd
    // is not asked for and the whole chain returns normally.
    TestGame_SetGlobal("limit", 32);
    TestGame_SetGlobal("caught", 0);
    TestGame_RunScript("scr_start", self);
    EXPECT_EQ(TestGame_GlobalReal("nest"), 32.0);
    EXPECT_EQ(TestGame_GlobalReal("caught"), 0.0); // nothing was raised
}

TEST_F(EventDispatchTest, EventPerformReportsTheRecursionErrorAsUnhandled)
{
    // In this style the child process runs the test again from its beginning, so the loading and
    // the globals below are set up there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_Headless = true; // no error dialog
    Load(TestGame().Object("o_rec", {{EEvent::Create, kRecurse}}));
    m_room.Enter();
    CInstance* self = m_instances.Make(0);
    TestGame_SetGlobal("nest", 0);
    TestGame_SetGlobal("limit", 1000);
    // There is no try around the recursion here, so the error ends the process with code 1. The
    // empty pattern accepts whatever was printed.
    EXPECT_EXIT(Event_Perform(self, self, EVENT_CREATE, 0), ::testing::ExitedWithCode(1), "");
}

// While a room change is pending only these events run, and only on instances that are
// persistent or in a persistent room.
TEST_F(EventDispatchTest, PendingRoomChangeLetsOnlyKeptInstancesRunSomeEvents)
{
    Load(TestGame().Object("o_probe", {{EEvent::Step, Count("step")},
                                       {EEvent::Destroy, Count("destroy")},
                                       {EEvent::Other, 10, Count("user")}}));
    m_room.Enter();
    struct SCase
    {
        const char* name;
        bool persistentInstance;
        bool persistentRoom;
        double step, destroy, user;
    };
    // Step stays 0 in all three cases: being kept is not enough, the event also has to be one that
    // may run during a room change.
    const SCase cases[] = {
        {"ordinary", false, false, 0, 0, 0},
        {"persistent instance", true, false, 0, 1, 1},
        {"persistent room", false, true, 0, 1, 1},
    };
    for (const SCase& c : cases) {
        for (const char* g : {"step", "destroy", "user"})
            TestGame_SetGlobal(g, 0);
        // A new instance is made for each case because the persistent flag is given when it is
        // made.
        CInstance* probe = m_instances.Make(0, c.persistentInstance ? INSTF_PERSISTENT : 0);
        m_room.m_room.m_persistent = c.persistentRoom;
        // Only the request is set; no room change is carried out. It is withdrawn after the three
        // events, so the last step event below runs under normal conditions and shows that the
        // handler itself works.
        g_NewRoom = 2;
        Event_Perform(probe, probe, EVENT_STEP, 0);
        Event_Perform(probe, probe, EVENT_DESTROY, 0);
        Event_Perform(probe, probe, EVENT_OTHER, 10);
        g_NewRoom = kRoomNone;
        EXPECT_EQ(TestGame_GlobalReal("step"), c.step) << c.name;
        EXPECT_EQ(TestGame_GlobalReal("destroy"), c.destroy) << c.name;
        EXPECT_EQ(TestGame_GlobalReal("user"), c.user) << c.name;
        Event_Perform(probe, probe, EVENT_STEP, 0); // and without a pending change it runs
        EXPECT_EQ(TestGame_GlobalReal("step"), 1.0) << c.name;
    }
}

TEST_F(EventDispatchTest, EntryChecksRoomErrorReportAndSelf)
{
    Load(TestGame().Object("o_probe", {{EEvent::CleanUp, Count("cleanup")}, {EEvent::Step, Count("step")}}));
    // The instance is made before the room is entered, so the first step event has a valid self
    // and handler and is held back by the lack of a room alone.
    CInstance* probe = m_instances.Make(0);
    TestGame_SetGlobal("cleanup", 0);
    TestGame_SetGlobal("step", 0);
    Event_Perform(probe, probe, EVENT_STEP, 0); // no room yet
    EXPECT_EQ(TestGame_GlobalReal("step"), 0.0);

    m_room.Enter();
    // The same clean-up event is performed with the flag set and then cleared. The count going
    // from 0 to 1 shows that the flag was what held it back.
    g_ErrorAborting = true;
    Event_Perform(probe, probe, EVENT_CLEANUP, 0);
    EXPECT_EQ(TestGame_GlobalReal("cleanup"), 0.0);
    g_ErrorAborting = false;
    Event_Perform(probe, probe, EVENT_CLEANUP, 0);
    EXPECT_EQ(TestGame_GlobalReal("cleanup"), 1.0);
    Event_Perform(probe, probe, EVENT_DRAW, 0); // an event the object lacks is no error
    // A null self is ignored without an error.
    Event_Perform(nullptr, nullptr, EVENT_STEP, 0);

    // PerformEvent is called directly so that the error reaches ErrorOf. Through Event_Perform the
    // recursion error above ended the process instead.
    KVObjectBase* notInstance = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    EXPECT_EQ(
        ::ErrorOf([&] { PerformEvent(reinterpret_cast<CInstance*>(notInstance), probe, 0, EVENT_STEP, 0); }),
        "Attempt to dispatch event on non-instance object");
    // The count is still 0, so neither the event without a room, the null self nor the struct ran
    // the step code.
    EXPECT_EQ(TestGame_GlobalReal("step"), 0.0);
}

TEST_F(EventDispatchTest, PerformAllWalksTheLiveInstancesOfTheRoom)
{
    Load(TestGame()
             .Object("o_a", {{EEvent::Other, 4, Count("hits")}})
             .Object("o_b", {{EEvent::Other, 4, Count("hits")}}));
    m_room.Enter();
    // The flagged instances are of object 1 and stand between and after the two plain ones of
    // object 0, so the walk has to pass over them without stopping.
    for (uint32_t flags : {0u, INSTF_DELETED, 0u, INSTF_DEACTIVATED, INSTF_PENDING_DESTROY})
        m_room.Append(m_instances.Make(flags == 0 ? 0 : 1, flags));
    // A live instance of the second object at the very end. With the two plain ones above it makes
    // the three hits expected below.
    m_room.Append(m_instances.Make(1));
    TestGame_SetGlobal("hits", 0);
    Event_PerformAll(EVENT_OTHER, 4);
    EXPECT_EQ(TestGame_GlobalReal("hits"), 3.0);
    // With a room change pending none of these instances is kept, so the count stays at 3.
    g_NewRoom = 0;
    Event_PerformAll(EVENT_OTHER, 4);
    g_NewRoom = kRoomNone;
    EXPECT_EQ(TestGame_GlobalReal("hits"), 3.0);
}

TEST(EventNames, NameEveryKindOfEvent)
{
    std::string log;
    // Collision events are named after the other object, so the game needs four objects for number
    // 3 to be o_wall. There is no fixture here, and the game is freed at the end of the test.
    ASSERT_TRUE(
        TestGame_Load(TestGame().Object("o_a").Object("o_b").Object("o_c").Object("o_wall").Build(), &log))
        << log;
    struct SCase
    {
        int32_t type, number;
        const char* name;
    };
    // What the number means depends on the type. For type 7, number 13 is the fourth user event
    // and is named User Defined 3, as these start at 10. An unknown number keeps the text of its
    // type, as in (6, 20), while an unnamed type gives <Unknown Event> as a whole. The leading
    // spaces of the step and collision names are part of the expected text.
    const SCase cases[] = {
        {0, 0, "Create Event"},
        {2, 11, "Alarm Event for alarm 11"},
        {3, 1, " Step Event1"},
        {4, 3, " Step Evento_wall"},
        {5, 112, "Keyboard Event for F1 Key"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 37, "Keyboard Event for <Left> Key"},
        {5, 186, "Keyboard Event for <unknown> Key"},
        {6, 60, "Mouse Event for Mouse Wheel Up"},
        {6, 20, "Mouse Event for <unknown>"},
        {7, 13, "Other Event: User Defined 3"},
        {7, 62, "Async Event: HTTP"},
        {7, 64, "Async Event: <unknown>"},
        {8, 0, "Draw Event"},
        {9, 96, "Key Press Event for Keypad-0 Key"},
        {10, 107, "Key Release Event for Keypad + Key"},
        {11, 0, "<Unknown Event>"},
        {12, 0, "<Unknown Event>"},
        {14, 0, "PreCreate Event"},
    };
    for (const SCase& c : cases)
        EXPECT_STREQ(Event_GetName(c.type, c.number), c.name) << "(" << c.type << ", " << c.number << ")";
    TestGame_Free();
}

} // namespace
