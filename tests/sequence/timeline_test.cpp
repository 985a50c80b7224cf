// Timelines: the searches and edits of one timeline's moments, the TMLN records of written
// games (and broken ones that must fail the load), the table with its names, the timeline
// built-ins as scripts call them, and moments running in games that play timelines.
#include "sequence/timeline.h"

#include "../runtime/running_game.h"
#include "../runtime/variable_probe.h"
#include "runtime/event.h"
#include "runtime/resource_builtins.h"
#include "sequence/sequence_lifecycle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Three layers are covered: a bare CTimeLine edited directly, games built in memory and loaded so
// that built-ins can be called on their timelines, and games run frame by frame whose printed
// lines are compared. A moment's action is one integer throughout: odd for a script, even for a
// pointer to an event, 0 for nothing. A loaded game is global state and has to be freed before the
// next load. The two numbers below are stored but not run, so no such scripts need exist.
constexpr int32_t kScriptA = 7, kScriptB = 9;

// The set low bit tells a script from an event pointer, which is even because of its alignment:
// script 7 becomes 15.
uintptr_t Tagged(int32_t script)
{
    return uintptr_t(script) * 2 + 1;
}

// Overwrites four bytes in place, in the byte order of the machine. Nothing checks the range, so
// at + 4 must not pass the end. memcpy allows offsets that are not aligned.
void Put(std::vector<uint8_t>& bytes, uint32_t at, uint32_t v)
{
    std::memcpy(bytes.data() + at, &v, 4);
}

uint32_t Read(const std::vector<uint8_t>& bytes, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Lists the moments by index, including any that have lost their action, so it shows the stored
// list and not just what would run.
std::vector<int32_t> Steps(const CTimeLine& t)
{
    std::vector<int32_t> steps;
    for (int32_t i = 0; i < t.GetMomentCount(); ++i)
        steps.push_back(t.GetMomentTime(i));
    return steps;
}

TEST(TimelineTest, SearchesAndEdits)
{
    CTimeLine t;
    // The step doubles as the script number, so an action reveals which moment it came from:
    // Tagged(10) belongs to step 10.
    for (int32_t step : {20, 0, 10}) // inserted in step order whatever the order of the calls
        t.AddMomentScript(step, step);
    ASSERT_EQ(Steps(t), (std::vector<int32_t>{0, 10, 20}));

    // The first search gives the count when nothing lies at or after the time (25 gives 3), the
    // second -1 when nothing lies at or before it. Between two moments they differ by one: 10.5
    // gives 2 and 1.
    struct SSearch
    {
        double time;
        int32_t atOrAfter, atOrBefore;
    };
    const SSearch searches[] = {
        {-1, 0, -1}, {0, 0, 0}, {10, 1, 1}, {10.5, 2, 1}, {9.999, 1, 0}, {20, 2, 2}, {25, 3, 2},
    };
    for (const SSearch& s : searches) {
        EXPECT_EQ(t.FindMomentIndex(s.time), s.atOrAfter) << s.time;
        EXPECT_EQ(t.FindLastMomentAtOrBefore(s.time), s.atOrBefore) << s.time;
    }
    EXPECT_EQ(t.FindMoment(10), 1);
    EXPECT_EQ(t.FindMoment(11), -1);
    CTimeLine none;
    EXPECT_EQ(none.FindMomentIndex(5), 0);
    EXPECT_EQ(none.FindLastMomentAtOrBefore(5), -1);
    // An index outside the list gives 0 and no action rather than an error.
    EXPECT_EQ(none.GetMomentTime(-1), 0);
    EXPECT_EQ(none.GetMomentEvent(0), 0u);
    // Steps beyond a float's 24 bits keep every step.
    none.AddMomentScript(16777217, 1);
    EXPECT_EQ(none.GetMomentTime(0), 16777217);
    // As a float, 16777217 would become 16777216, which lies before the time searched for, and the
    // answer would be 1.
    EXPECT_EQ(none.FindMomentIndex(16777216.5), 0);

    struct SEdit
    {
        const char* what;
        void (*edit)(CTimeLine&);
        std::vector<int32_t> steps;
        int32_t changed; // the moment whose action the edit set, -1 for none
        uintptr_t action;
    };
    // Rows that change nothing name a moment a near miss would hit. Setting step 12 must not fall
    // through to the next moment, 20 at index 2, and clearing 12 must leave 10 alone. Adding at an
    // existing step keeps the old action, while setting replaces it.
    const SEdit edits[] = {
        {"a script moment at 15 lands at index 2",
         [](CTimeLine& l) { l.AddMomentScript(15, kScriptA); },
         {0, 10, 15, 20},
         2,
         Tagged(kScriptA)},
        {"one at 10 again changes nothing",
         [](CTimeLine& l) { l.AddMomentScript(10, kScriptA); },
         {0, 10, 20},
         1,
         Tagged(10)},
        {"setting the script at 10 replaces its action",
         [](CTimeLine& l) { l.SetMomentScript(10, kScriptB); },
         {0, 10, 20},
         1,
         Tagged(kScriptB)},
        {"setting one at 12 changes nothing",
         [](CTimeLine& l) { l.SetMomentScript(12, kScriptB); },
         {0, 10, 20},
         2,
         Tagged(20)},
        {"clearing 12 changes nothing", [](CTimeLine& l) { l.ClearMoment(12); }, {0, 10, 20}, 1, Tagged(10)},
        {"clearing 25 changes nothing", [](CTimeLine& l) { l.ClearMoment(25); }, {0, 10, 20}, 2, Tagged(20)},
        {"clearing every moment", [](CTimeLine& l) { l.Clear(); }, {}, -1, 0},
    };
    for (const SEdit& e : edits) {
        // A new timeline per row keeps one edit from affecting the next.
        CTimeLine l;
        for (int32_t step : {0, 10, 20})
            l.AddMomentScript(step, step);
        e.edit(l);
        EXPECT_EQ(Steps(l), e.steps) << e.what;
        if (e.changed >= 0) {
            EXPECT_EQ(l.GetMomentEvent(e.changed), e.action) << e.what;
        }
    }

    // Clearing 10 from 0, 10, 20, 30 moves the later moments down; the last keeps its step
    // without an action, so the count and the maximum moment stay.
    CTimeLine cleared;
    for (int32_t step : {0, 10, 20, 30})
        cleared.AddMomentScript(step, step);
    cleared.ClearMoment(10);
    // Step 30 stands twice: once moved down with its action, and once as the emptied last entry.
    EXPECT_EQ(Steps(cleared), (std::vector<int32_t>{0, 20, 30, 30}));
    EXPECT_EQ(cleared.GetMomentEvent(1), Tagged(20));
    EXPECT_EQ(cleared.GetMomentEvent(2), Tagged(30));
    EXPECT_EQ(cleared.GetMomentEvent(3), 0u);
    EXPECT_EQ(cleared.GetMomentCount(), 4);
    EXPECT_EQ(cleared.GetMomentTime(cleared.GetMomentCount() - 1), 30);
}

// ---------------------------------------------------------------------------------------------
// Written games

class TimelineGameTest : public ::testing::Test
{
  protected:
    // Runs after a failed assertion too, so a loaded game does not leak into the next test.
    void TearDown() override { TestGame_Free(); }

    // ASSERT_TRUE returns from this helper, not from the test that called it. The load log becomes
    // part of the failure message.
    void Load(const TestGame& game) { ASSERT_TRUE(TestGame_Load(game.Build(), &m_log)) << m_log; }

    static RValue N(double d) { return RValue_MakeReal(d); }
    static double Real(const char* name, std::vector<RValue> args = {})
    {
        return TestGame_CallReal(name, nullptr, std::move(args));
    }
    static std::string Text(const char* name, std::vector<RValue> args)
    {
        return TestGame_CallText(name, nullptr, std::move(args));
    }
    // Gives the message of the error the built-in raises. The result is released for the case
    // where the call returns normally.
    static std::string Raised(const char* name, std::vector<RValue> args)
    {
        return ErrorOf([&] {
            RValue v = TestGame_CallBuiltin(name, nullptr, std::move(args));
            RValue_Free(&v);
        });
    }
    // "tl_a" (moments 0, 10 and 20, the last without code), an empty slot, "tl_b".
    static TestGame Game()
    {
        TestGame game;
        game.Timeline({"tl_a", {{0, "exit.i"}, {10, TestPrint("ten")}, {20}}});
        game.EmptyTimelineSlot();
        game.Timeline({"tl_b", {{5, "exit.i"}}});
        game.Script("scr_a", "exit.i").Script("scr_b", "exit.i");
        game.Room("r0");
        return game;
    }
    // Gives null for a script moment, whose action is odd, and for a moment without an action. The
    // timeline must exist, since the result of TimeLine_Get is used unchecked.
    static const CEvent* EventAt(int32_t timeline, int32_t moment)
    {
        const uintptr_t action = TimeLine_Get(timeline)->GetMomentEvent(moment);
        return (action & 1) == 0 ? reinterpret_cast<const CEvent*>(action) : nullptr;
    }

    std::string m_log;
};

TEST_F(TimelineGameTest, RecordsLoadAsStored)
{
    Load(Game());
    // The empty slot takes up an index, so there are three slots but two live timelines, and tl_b
    // is number 2.
    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_EQ(TimeLine_CountLive(), 2);
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
    EXPECT_STREQ(TimeLine_GetName(-1), "<undefined>");
    EXPECT_STREQ(TimeLine_GetName(2), "tl_b");
    EXPECT_EQ(TimeLine_Find("tl_b"), 2);
    // Names are matched with their case.
    EXPECT_EQ(TimeLine_Find("TL_B"), -1);
    const CTimeLine* a = TimeLine_Get(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Steps(*a), (std::vector<int32_t>{0, 10, 20}));
    // Every moment holds an event; the one without an event record runs nothing.
    ASSERT_NE(EventAt(0, 1), nullptr);
    ASSERT_NE(EventAt(0, 1)->m_pCode, nullptr);
    // The code's name contains the timeline and the step, which shows that the event was attached
    // to the right moment.
    EXPECT_STREQ(EventAt(0, 1)->m_pCode->m_name, "vxl_Timeline_tl_a_10");
    ASSERT_NE(EventAt(0, 2), nullptr);
    EXPECT_EQ(EventAt(0, 2)->m_pCode, nullptr);
    EXPECT_TRUE(TimeLine_Prepare());

    int32_t type = -1;
    EXPECT_EQ(Asset_FindByName("tl_b", &type), 2);
    EXPECT_EQ(type, kAssetTimeline);
    EXPECT_STREQ(Asset_GetNameByType(0, kAssetTimeline), "tl_a");
    // The asset lookup answers null for the empty slot, where TimeLine_GetName gives the text
    // <undefined>.
    EXPECT_EQ(Asset_GetNameByType(1, kAssetTimeline), nullptr);
    EXPECT_EQ(Real("asset_get_index", {TestGame_String("tl_b")}), 2);
    EXPECT_EQ(Real("asset_get_type", {TestGame_String("tl_b")}), 8);
    EXPECT_EQ(Real("timeline_exists", {N(1)}), 0);
    EXPECT_EQ(Text("timeline_get_name", {N(1)}), "<undefined>");
    // The moment without code counts towards the size and supplies the largest step.
    EXPECT_EQ(Real("timeline_size", {N(0)}), 3);
    EXPECT_EQ(Real("timeline_max_moment", {N(0)}), 20);

    // A game without a TMLN chunk has no timelines, also after one that had them.
    TestGame_Free();
    Load(TestGame().Room("r0"));
    EXPECT_EQ(TimeLine_Count(), 0);
}

TEST_F(TimelineGameTest, BrokenChunksFailTheLoad)
{
    const std::vector<uint8_t> good = Game().Build();
    // The chunk's offset is that of its header; the payload starts 8 bytes later, with the slot
    // count followed by the record offsets.
    const uint32_t payload = CDataFileReader(good).FindChunk("TMLN")->offset + 8;
    // From here the offsets are followed down one level at a time, from record to event to action,
    // so that the table below can damage one field at each level.
    const uint32_t record = Read(good, payload + 4);
    const uint32_t event = Read(good, record + 12); // tl_a's moment 0
    const uint32_t action = Read(good, event + 4);
    struct SCase
    {
        const char* what;
        uint32_t at, value;
        const char* message;
    };
    // The large values also probe the arithmetic. 0xFFFFFFF0 plus 16 wraps to 0 in 32 bits, and so
    // does 0x40000000 times 4, so a check that adds or multiplies in 32 bits would accept them.
    // The code index is signed: 0xFFFFFFFF is reported as -1, not as a huge number.
    const SCase cases[] = {
        {"slot count", payload, 1000000, "the timeline list runs past the chunk"},
        {"record offset", payload + 4, 0xFFFFFFF0u,
         "timeline 0: the record at 4294967280 lies outside the file"},
        {"name", record, 0xFFFFFFF0u, "timeline 0: the name lies outside the file"},
        {"moment count", record + 4, 0x20000000u, "timeline 0: 536870912 moments run past the file"},
        {"event record", record + 12, 0xFFFFFFF0u,
         "timeline 0: the event record of moment 0 runs past the file"},
        {"action count", event, 0x40000000u, "timeline 0: the event record of moment 0 runs past the file"},
        {"action", event + 4, 0xFFFFFFF0u, "timeline 0: the action of moment 0 lies outside the file"},
        {"code index", action + 32, 99, "timeline 0: moment 0 names code entry 99 of"},
        {"negative code index", action + 32, 0xFFFFFFFFu, "timeline 0: moment 0 names code entry -1 of"},
    };
    for (const SCase& c : cases) {
        // Each case damages a fresh copy, so one field at a time is wrong.
        std::vector<uint8_t> bytes = good;
        Put(bytes, c.at, c.value);
        EXPECT_FALSE(TestGame_Load(bytes, &m_log)) << c.what;
        EXPECT_NE(m_log.find(std::string("Malformed TMLN chunk: ") + c.message), std::string::npos)
            << c.what << "\n"
            << m_log;
        // A refused load must leave no half-read table behind.
        EXPECT_EQ(TimeLine_Count(), 0) << c.what;
        TestGame_Free();
    }
    // The writer's own ways of lying: a count past the file and a code entry past CODE.
    std::string log;
    // The third value is the moment count written into the record, in place of the one moment
    // really there.
    EXPECT_FALSE(TestGame_Load(TestGame().Timeline({"tl", {{0}}, 9999}).Room("r0").Build(), &log));
    EXPECT_NE(log.find("Malformed TMLN chunk: timeline 0: 9999 moments run past the file"), std::string::npos)
        << log;
    TestGame_Free();
    EXPECT_FALSE(TestGame_Load(TestGame().Timeline({"tl", {{0, "", 500}}}).Room("r0").Build(), &log));
    EXPECT_NE(log.find("Malformed TMLN chunk: timeline 0: moment 0 names code entry 500 of"),
              std::string::npos)
        << log;
}

TEST_F(TimelineGameTest, TableAddsAndDeletes)
{
    Load(TestGame().Room("r0"));
    EXPECT_EQ(Real("timeline_add"), 0);
    // The generated name carries the index the timeline had when it was added.
    EXPECT_EQ(Text("timeline_get_name", {N(0)}), "__newtimeline0");
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(Real("timeline_add"), i);
    // The differing sizes identify a timeline after it has moved: two moments mean it was number
    // 2. The game has no scripts, and adding script 7 works all the same.
    for (int i = 0; i < 4; ++i) // timeline i gets i moments
        for (int m = 0; m < i; ++m)
            Real("timeline_moment_add_script", {N(i), N(m), N(kScriptA)});

    // Deleting 1 moves the later timelines down with their names and moments, so a script's stored
    // index for 2 or 3 now points at something else.
    EXPECT_EQ(Real("timeline_delete", {N(1)}), 1);
    EXPECT_EQ(Text("timeline_get_name", {N(1)}), "__newtimeline2");
    EXPECT_EQ(Real("timeline_size", {N(1)}), 2);
    EXPECT_EQ(Text("timeline_get_name", {N(2)}), "__newtimeline3");
    EXPECT_EQ(Real("timeline_size", {N(2)}), 3);
    // Index 3 became free when the last timeline moved down. It counts as missing, and deleting it
    // below raises the same error as deleting -1.
    EXPECT_EQ(Real("timeline_exists", {N(3)}), 0);
    EXPECT_EQ(TimeLine_Count(), 4) << "the table keeps its length";
    EXPECT_EQ(TimeLine_Find("__newtimeline1"), -1);
    EXPECT_EQ(Real("timeline_add"), 4) << "the emptied last slot is not reused";
    EXPECT_EQ(Raised("timeline_delete", {N(3)}), "Trying to delete non-existing timeline.");
    EXPECT_EQ(Raised("timeline_delete", {N(-1)}), "Trying to delete non-existing timeline.");
}

TEST_F(TimelineGameTest, BuiltinsAnswerAndEdit)
{
    Load(Game());
    // The loaded table has three slots, and the empty one at 1 is not filled: the new timeline
    // goes to the end, at 3.
    const int32_t made = int32_t(Real("timeline_add"));
    EXPECT_EQ(made, 3);
    struct SCase
    {
        const char* name;
        int32_t timeline;
        double want;
    };
    // A timeline without moments answers 0, a missing one -1, so scripts can tell them apart. Slot
    // 1 is the empty slot and 99 lies past the table.
    const SCase cases[] = {
        {"timeline_exists", 0, 1},      {"timeline_exists", 3, 1},        {"timeline_exists", 4, 0},
        {"timeline_size", made, 0},     {"timeline_max_moment", made, 0}, {"timeline_size", 1, -1},
        {"timeline_max_moment", 1, -1}, {"timeline_size", 99, -1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Real(c.name, {N(c.timeline)}), c.want) << c.name << "(" << c.timeline << ")";

    // Twice at one step: one moment, running the second script. A method gives its script id.
    const int32_t scriptB = 100000 + Script_Find("scr_b");
    Real("timeline_moment_add_script", {N(made), N(4), N(Script_Find("scr_a"))});
    // Unlike AddMomentScript on its own, the built-in replaces the action of an existing step.
    Real("timeline_moment_add_script", {N(made), N(4), N(scriptB)});
    Real("timeline_moment_add_script",
         {N(made), N(2), TestGame_CallBuiltin("method", nullptr, {RValue_MakeUndefined(), N(scriptB)})});
    EXPECT_EQ(Steps(*TimeLine_Get(made)), (std::vector<int32_t>{2, 4}));
    // The number is stored as it was passed, with the 100000 still in it.
    EXPECT_EQ(TimeLine_Get(made)->GetMomentEvent(0), Tagged(scriptB));
    EXPECT_EQ(TimeLine_Get(made)->GetMomentEvent(1), Tagged(scriptB));
    EXPECT_EQ(Real("timeline_max_moment", {N(made)}), 4);

    // A script replaces a loaded moment's event, and clearing one frees it (the leak check
    // of the sanitizer build sees both).
    Real("timeline_moment_add_script", {N(0), N(10), N(scriptB)});
    EXPECT_EQ(TimeLine_Get(0)->GetMomentEvent(1), Tagged(scriptB));
    Real("timeline_moment_clear", {N(0), N(0)});
    // Step 0 is gone, 10 and 20 have moved down, and the last entry keeps its 20 without an
    // action, so the size is still 3.
    EXPECT_EQ(Steps(*TimeLine_Get(0)), (std::vector<int32_t>{10, 20, 20}));
    Real("timeline_clear", {N(2)});
    // Clearing removes all moments at once, with no emptied entry left over as after
    // timeline_moment_clear.
    EXPECT_EQ(Real("timeline_size", {N(2)}), 0);
    // Edits of a missing timeline do nothing.
    Real("timeline_clear", {N(1)});
    Real("timeline_moment_add_script", {N(1), N(0), N(scriptB)});
    // Adding a moment must not bring the empty slot to life.
    EXPECT_FALSE(TimeLine_Exists(1));

    CCaptureConsole debug(g_DebugConsole);
    Real("timeline_moment_add", {N(made), N(8), N(scriptB)});
    EXPECT_EQ(debug.m_text, "timeline_moment_add :: deprecated function\n");
    // The deprecated call prints its notice and adds nothing: the moments are still those at 2 and
    // 4.
    EXPECT_EQ(Real("timeline_size", {N(made)}), 2);
}

TEST_F(TimelineGameTest, ResourceCountsCountLiveTimelines)
{
    Load(Game());
    Real("timeline_add");
    CCaptureConsole debug(g_DebugConsole);
    RValue counts = TestGame_CallBuiltin("debug_event", nullptr, {TestGame_String("ResourceCounts")});
    ASSERT_EQ(RValue_Kind(counts), VALUE_OBJECT);
    const RValue* live = counts.obj->FindValue("timelineCount");
    ASSERT_NE(live, nullptr);
    // Two loaded timelines and the added one; the empty slot is left out although the table has
    // four entries.
    EXPECT_EQ(live->real, 3.0);
    EXPECT_NE(debug.m_text.find("Timelines: 3\n"), std::string::npos) << debug.m_text;
    // Released last, because live points into this object.
    RValue_Free(&counts);
}

// ---------------------------------------------------------------------------------------------
// Playing timelines

constexpr const char* kCountFrame = "push.v global.frame\npush.e 1\nadd.i.v\npop.v.v global.frame\n";

// A moment's line: "<step> <event_type> <event_number> <frame>" in four prints.
std::string Moment(int32_t step)
{
    return TestPrint("m" + std::to_string(step)) + AsmPrint("builtin.event_type") +
           AsmPrint("builtin.event_number") + AsmPrint("global.frame");
}

// The prints that Moment(step) makes when it runs in the given frame. In a moment, event_type is
// 100000 and event_number repeats the step.
std::vector<std::string> MomentLine(int32_t step, int32_t frame)
{
    return {"m" + std::to_string(step), "100000", std::to_string(step), std::to_string(frame)};
}

// The instance of o_player starts timeline 0 at `position` with `speed` in its create event;
// with `afterStep`, an instance of o_after placed after it runs that in its step event.
TestGame PlayGame(double position, double speed, bool loop, std::vector<STimelineMoment> moments,
                  const std::string& afterStep = "")
{
    TestGame game;
    game.Timeline({"tl_a", std::move(moments)});
    // When timeline 0 is deleted, this one moves down into its index. Its line would then show
    // that the instance had carried on with the wrong timeline.
    game.Timeline({"tl_next", {{0, TestPrint("next")}}});
    game.Script("scr_say", TestPrint("script moment"));
    // The counter is set to 0 before the first step reads it. It goes up ahead of the moments in a
    // frame, which is why a moment in the first frame prints 1.
    game.Object("o_player", {{EEvent::Create,
                              AsmWrite("global.frame", 0) + SetSelf("timeline_index", 0) +
                                  SetSelf("timeline_position", position) + SetSelf("timeline_speed", speed) +
                                  SetSelf("timeline_loop", loop ? 1 : 0) + SetSelf("timeline_running", 1)},
                             {EEvent::Step, 1, kCountFrame}});
    // Instances follow the order of the room, so o_after has its step event after the player's
    // turn.
    if (afterStep.empty()) {
        game.Room("r0", {{"o_player"}});
    } else {
        game.Object("o_after", {{EEvent::Step, 0, afterStep}});
        game.Room("r0", {{"o_player"}, {"o_after"}});
    }
    return game;
}

std::vector<STimelineMoment> Moments0To20()
{
    return {{0, Moment(0)}, {10, Moment(10)}, {20, Moment(20)}};
}

// Flattens the expected lines of several moments into the one list that running.Lines() is
// compared with.
std::vector<std::string> Joined(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(TimelinePlayTest, MomentsRunOnceAsThePositionPasses)
{
    struct SCase
    {
        const char* what;
        double position, speed;
        bool loop;
        int frames;
        std::vector<std::string> lines;
    };
    // A step runs the moments from the position it starts at up to, but not including, the one it
    // reaches. At speed 1, frame 11 goes from 10 to 11 and runs moment 10. At 15, frame 1 covers 0
    // to 15 with moments 0 and 10, and frame 2 reaches 20. At -2.5 from 21, frame 5 goes from 11
    // to 8.5 and runs 10.
    const SCase cases[] = {
        {"forwards, 10 steps apart", 0, 1, false, 40,
         Joined({MomentLine(0, 1), MomentLine(10, 11), MomentLine(20, 21)})},
        {"looping: the step after moment 20 runs moment 0", 0, 1, true, 23,
         Joined({MomentLine(0, 1), MomentLine(10, 11), MomentLine(20, 21), MomentLine(0, 22)})},
        {"backwards from 25", 25, -1, false, 40,
         Joined({MomentLine(20, 6), MomentLine(10, 16), MomentLine(0, 26)})},
        {"backwards at -2.5 from 21", 21, -2.5, false, 40,
         Joined({MomentLine(20, 1), MomentLine(10, 5), MomentLine(0, 9)})},
        {"fast: several moments in one step, in order", 0, 15, false, 3,
         Joined({MomentLine(0, 1), MomentLine(10, 1), MomentLine(20, 2)})},
        {"still at 5: what lies between the previous position and 5 runs once", 5, 0, false, 5,
         MomentLine(0, 1)},
    };
    for (const SCase& c : cases) {
        CRunningGame running(PlayGame(c.position, c.speed, c.loop, Moments0To20()));
        running.Frames(c.frames);
        // The whole output is compared, so a moment that ran twice or too many would fail the
        // case.
        EXPECT_EQ(running.Lines(), c.lines) << c.what;
    }
}

TEST(TimelinePlayTest, ScriptMomentsRunTheirScript)
{
    TestGame game = PlayGame(0, 1, false, {});
    // 100000 is the first script of the game, scr_say, which PlayGame adds before this one.
    game.Script("scr_add", TestCall("timeline_moment_add_script", {0, 2, 100000}) + TestPrint("added"));
    CRunningGame running(game);
    // The timeline starts without moments and gets one while an instance is already set to play
    // it.
    TestGame_RunScript("scr_add", g_Run.currentRoom->m_active.m_pFirst);
    // The moment at step 2 is passed in the third frame, from 2 to 3, so four frames are enough.
    running.Frames(4);
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"added", "script moment"}));
}

// A moment that deletes, clears or re-scripts its own timeline: what it removes (its own
// running code among it) lives until the instance's moments are done, the moments still due
// in that step no longer run, and the game goes on.
TEST(TimelinePlayTest, MomentsMayRemoveTheirOwnTimeline)
{
    struct SCase
    {
        const char* what;
        std::string code;
        std::vector<std::string> lines;
    };
    // In the first three rows m5 must be missing although it was due. Re-scripting keeps the list
    // as it is, so m5 still runs, while the new script at index 0 does not, as that moment has
    // already had its turn.
    const SCase cases[] = {
        {"delete", TestCall("timeline_delete", {0}) + TestPrint("deleted"), {"deleted", "still here"}},
        {"clear", TestCall("timeline_clear", {0}) + TestPrint("cleared"), {"cleared", "still here"}},
        // m5 moves down to index 0, which has run: the index after it is the emptied last one.
        {"clear its moment",
         TestCall("timeline_moment_clear", {0, 0}) + TestPrint("cleared 0"),
         {"cleared 0", "still here"}},
        {"re-script its moment",
         TestCall("timeline_moment_add_script", {0, 0, 100000}) + TestPrint("re-scripted"),
         {"re-scripted", "m5", "still here"}},
    };
    for (const SCase& c : cases) {
        // Speed 10 from 0: moments 0 and 5 are due in the first step.
        CRunningGame running(
            PlayGame(0, 10, false, {{0, c.code}, {5, TestPrint("m5")}}, TestPrint("still here")));
        running.Frames(1);
        // "still here" comes from the other instance, which shows that the frame was finished
        // after the removal.
        EXPECT_EQ(running.Lines(), c.lines) << c.what;
    }
}

} // namespace
