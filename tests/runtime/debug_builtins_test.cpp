// Tests of the debug and game-speed built-ins.
#include "runtime/debug_builtins.h"

#include "../platform/capture_console.h"
#include "chunk_image.h"
#include "platform/timing.h"
#include "runtime/run_settings.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/function_table.h"
#include "vm/variable_instructions.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include "../vm/code_chunks.h"
#include "../vm/script_run.h"
#include "ds/ds_pool.h"
#include "gamewriter/game_writer.h"
#include "platform/buffer_table.h"
#include "room/room.h"
#include "runtime/run_state.h"
#include "vm/interpreter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// Registers both groups of built-ins on the first call only, then looks the name up in the
// function table. An unknown name gives null, which Call does not check, so a misspelt name in a
// test crashes there.
BuiltinHandler Handler(const char* name)
{
    static bool registered = false;
    if (!registered) {
        Debug_RegisterBuiltins();
        Debug_RegisterSpeedBuiltins();
        registered = true;
    }
    int32_t id = -1;
    if (!Function_Find(name, &id)) return nullptr;
    const char* rowName = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t argc = 0;
    Function_GetInfo(id, &rowName, &handler, &argc);
    return handler;
}

// Runs the handler directly, without the interpreter and with no self or other instance. The
// arguments are not freed here: a caller that made a string frees it after the call.
RValue Call(const char* name, std::vector<RValue> args)
{
    RValue result = RValue_MakeUndefined();
    Handler(name)(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
}

// debug_event with a text and the quiet flag; the result struct is the caller's to forget.
RValue Event(const char* text, bool quiet)
{
    RValue arg = RValue_MakeUndefined();
    RValue_SetString(&arg, text);
    RValue result = Call("debug_event", {arg, RValue_MakeBool(quiet)});
    RValue_Free(&arg);
    return result;
}

// Collects the struct that debug_event returned. It reads obj without looking at the kind, so it
// may only get a value that holds an object.
void Forget(RValue& v)
{
    v.obj->Collect();
}

// 3000 bytes split into 1023 + 1023 + 954. The markers sit on the edges: 'B' at index 1022 is the
// last byte of the first slice and 'Z' the last byte of the text.
TEST(DebugBuiltins, LongMessageGoesOutIn1023ByteSlices)
{
    CCaptureConsole capture(g_OutputConsole);
    std::string text(3000, 'a');
    text[1022] = 'B';
    text[2999] = 'Z';
    RValue arg;
    // The string value is put together by hand and owns the new RefString, so it is freed after
    // the call.
    arg.str = RefString_Create(text.c_str());
    arg.flags = 0;
    arg.kind = VALUE_STRING;
    Call("show_debug_message", {arg});
    RValue_Free(&arg);
    ASSERT_EQ(capture.m_lines.size(), 3u);
    // Exactly 1023 with 'B' at the back means that a full slice carries no line end; only the last
    // one does.
    EXPECT_EQ(capture.m_lines[0].size(), 1023u);
    EXPECT_EQ(capture.m_lines[0].back(), 'B');
    EXPECT_EQ(capture.m_lines[1].size(), 1023u);
    EXPECT_EQ(capture.m_lines[2].size(), 955u); // 954 bytes and the line end
    EXPECT_EQ(capture.m_lines[2], std::string(953, 'a') + "Z\n");
    // Joined again, the slices give the text with no byte lost or doubled at the cuts.
    EXPECT_EQ(capture.m_text.substr(0, 3000), text);
}

TEST(DebugBuiltins, ShortMessageAndNumbersAreOneLine)
{
    CCaptureConsole capture(g_OutputConsole);
    // 1024 bytes are one more than a slice holds and still go out whole, so splitting depends on a
    // larger limit than the slice size.
    Debug_OutputText(std::string(1024, 'x').c_str());
    Call("show_debug_message", {RValue_MakeReal(42)});
    ASSERT_EQ(capture.m_lines.size(), 2u);
    EXPECT_EQ(capture.m_lines[0], std::string(1024, 'x') + "\n");
    // A real without a fraction prints without a decimal point.
    EXPECT_EQ(capture.m_lines[1], "42\n");
}

TEST(DebugBuiltins, GameSpeedInFramesOrMicroseconds)
{
    // The timer is global, so its rate is kept and put back at the end for the tests that follow.
    const double saved = g_GameTimer.m_fixedRate;
    // Type 1 gives the microseconds of a frame, type 0 the frames of a second: 1000000 / 16667 is
    // about 59.9988, hence the tolerance of 0.01 around 60.
    Call("game_set_speed", {RValue_MakeReal(16667), RValue_MakeReal(1)});
    EXPECT_NEAR(Call("game_get_speed", {RValue_MakeReal(0)}).real, 60.0, 0.01);
    EXPECT_NEAR(Call("game_get_speed", {RValue_MakeReal(1)}).real, 16667.0, 0.01);
    Call("game_set_speed", {RValue_MakeReal(30), RValue_MakeReal(0)});
    EXPECT_DOUBLE_EQ(Call("game_get_speed", {RValue_MakeReal(0)}).real, 30.0);
    Call("game_set_speed", {RValue_MakeReal(20), RValue_MakeReal(7)}); // unknown type: no change
    EXPECT_DOUBLE_EQ(Call("game_get_speed", {RValue_MakeReal(0)}).real, 30.0);
    // A negative speed raises an error, and the rate of 30 set before has to survive it.
    EXPECT_THROW(Call("game_set_speed", {RValue_MakeReal(-1), RValue_MakeReal(0)}), KVVXLException);
    EXPECT_DOUBLE_EQ(Call("game_get_speed", {RValue_MakeReal(0)}).real, 30.0);
    g_GameTimer.SetFPS(saved);
}

TEST(DebugBuiltins, OverlaySwitchesItsBitOnly)
{
    // Another bit is set beforehand to show that it is left alone: 0x10 becomes 0x12 with the
    // overlay on and 0x10 again with it off.
    g_DebugDisplayFlags = 0x10;
    Call("show_debug_overlay", {RValue_MakeBool(true)});
    EXPECT_EQ(g_DebugDisplayFlags, 0x12u);
    Call("show_debug_overlay", {RValue_MakeBool(false)});
    EXPECT_EQ(g_DebugDisplayFlags, 0x10u);
    g_DebugDisplayFlags = 0;
}

} // namespace

namespace {

TEST(DebugBuiltins, DebugEventMatchesWordPrefixes)
{
    CCaptureConsole capture(g_OutputConsole);
    RValue memory = Event("DumpMe", true);
    ASSERT_EQ(RValue_Kind(memory), VALUE_OBJECT);
    const RValue* total = memory.obj->FindValue("totalUsed");
    ASSERT_NE(total, nullptr);
    // The total is a 64-bit integer, unlike the counts of "ResourceCounts", which are reals.
    EXPECT_EQ(RValue_Kind(*total), VALUE_INT64);
    EXPECT_GT(total->v64, 0);
    EXPECT_TRUE(capture.m_text.empty()) << capture.m_text; // quiet

    // The switch is global and the event changes it, so the value from before is put back right
    // after the check.
    const bool saved = g_OutputDebugString;
    RValue on = Event("OutputDebugOn and more", false);
    EXPECT_TRUE(g_OutputDebugString);
    g_OutputDebugString = saved;

    // An unknown word still gives a struct, only without the fields of a known one, so callers can
    // read the result either way.
    RValue nothing = Event("NoSuchWord", false);
    ASSERT_EQ(RValue_Kind(nothing), VALUE_OBJECT);
    EXPECT_FALSE(nothing.obj->HasValue("totalUsed"));

    // The VM's bad-reference switch: "Ignore" sets it, "Crash" clears it.
    RValue ignore = Event("VMBadRefsIgnore", false);
    // Setting comes before clearing, so the test shows both changes and leaves the switch off.
    EXPECT_TRUE(g_VMIgnoreBadRefs);
    RValue crash = Event("VMBadRefsCrash", false);
    EXPECT_FALSE(g_VMIgnoreBadRefs);
    for (RValue* v : {&memory, &on, &nothing, &ignore, &crash})
        v->obj->Collect();
}

} // namespace

namespace {

// The trace words switch the interpreter's lines for each code object it starts and each
// script it calls; a text that goes on after the word still matches.
TEST(DebugBuiltins, TraceWordsSwitchTheInterpreterTrace)
{
    // scr_outer calls function 100001 with no arguments. That is the second script, scr_inner, as
    // the second traced line shows. RunScript(0) starts the first one.
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("scr_outer", "call.i #100001 0\n popz.v\n exit.i\n")
                  .Script("scr_inner", "exit.i\n")
                  .Build());
    const std::string traced = "script = vxl_Script_scr_outer\nscript call = vxl_Script_scr_inner\n";
    struct SCase
    {
        const char* text;
        std::string lines;
    };
    // On and off alternate, so each row has to change what the row before left; an "off" that did
    // nothing would still print the lines.
    const SCase cases[] = {
        {"VMTraceOn", traced},
        {"VMTraceOff", ""},
        {"VMTraceOn please", traced},
        {"VMTraceOffNow", ""},
    };
    for (const SCase& c : cases) {
        RValue result = Event(c.text, false);
        // Capturing starts after the event, so only what the run itself prints is compared.
        CCaptureConsole capture(g_DebugConsole);
        RValue ran = RunScript(0);
        EXPECT_EQ(capture.m_text, c.lines) << c.text;
        RValue_Free(&ran);
        Forget(result);
    }
    // Global state: a trace left on would add lines to the output of later tests.
    g_VMTrace = false;
}

// With a native debugger attached, showing an error first stops on a breakpoint trap;
// without one the error is shown as before.
TEST(DebugBuiltins, BreakOnErrorStopsAnAttachedDebuggerBeforeTheErrorShows)
{
    // The dialog is turned off before any error is shown, since a dialog would wait for someone to
    // close it.
    const bool savedHeadless = g_Headless;
    g_Headless = true; // no dialog
    RValue result = Event("BreakOnError", false);
    Forget(result);
    ASSERT_TRUE(g_BreakOnError);
    {
        // This process has no tracer, so the error goes straight to the output console and
        // execution continues.
        CCaptureConsole output(g_OutputConsole);
        Error_Show("shown without a debugger", false);
        EXPECT_EQ(output.m_text, "ERROR!!! :: shown without a debugger\n");
    }

    // The child plays the debugged program and this process the debugger. Once traced, the child
    // stops at the trap and waitpid reports the stop here. Without a trap it would run on to
    // _exit(0), which the last check rejects.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 2 tells the parent that tracing was refused. _exit skips the exit handlers and
        // the buffered output that the child copied from the test process.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
        Error_Show("shown under a debugger", false);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const bool refused = WIFEXITED(status) && WEXITSTATUS(status) == 2;
    // A stopped child never ends by itself, so it is killed and then waited for once more. The
    // second wait does not store its status, because the first one is still needed below.
    if (WIFSTOPPED(status)) kill(child, SIGKILL);
    if (!WIFEXITED(status)) waitpid(child, nullptr, 0);
    // The globals are put back before the skip and the check, as GTEST_SKIP leaves the function at
    // once.
    g_BreakOnError = false;
    g_ErrorOccurred = false;
    g_Headless = savedHeadless;
    if (refused) GTEST_SKIP() << "this system does not let a process be traced";
    EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP) << "status " << status;
}

// "ResourceCounts" reports every table in its order, the ones this player does not keep
// yet as empty, and prints the first count of each unless quiet.
TEST(DebugBuiltins, ResourceCountsReportsEveryTable)
{
    // Grids left by other tests may still exist, so the expected number is relative to this one.
    int32_t gridsBefore = 0, unused = 0, gridSlots = 0;
    gridsBefore = DsGrid_Count(&unused, &gridSlots);
    const int32_t a = DsGrid_Create(2, 2), b = DsGrid_Create(2, 2), c = DsGrid_Create(2, 2);
    // Destroying the middle grid leaves a gap, so that the count and the highest index cannot be
    // mixed up: with handles 0, 1 and 2 the count is 2 and the highest index is still 2.
    DsGrid_DestroyHandle(b);
    // The number of slots is read again, because creating grids may have enlarged the table.
    DsGrid_Count(&unused, &gridSlots);
    int32_t highestBuffer = 0, bufferSlots = 0;
    const int buffer = Buffer_Create(16, 1, 1);
    const int buffers = Buffer_CountUsed(&highestBuffer, &bufferSlots);

    CCaptureConsole capture(g_DebugConsole);
    RValue quiet = Event("ResourceCounts", true);
    // The quiet call prints nothing, so all the text compared further down comes from the loud
    // one.
    EXPECT_EQ(capture.m_text, "");
    RValue loud = Event("ResourceCountsAndMore", false);

    struct SMember
    {
        const char* name;
        int32_t want;
    };
    // No game is loaded here, so the tables that a game fills are empty: count 0, size 0 and
    // highest index -1, since 0 would name a real entry.
    const SMember members[] = {
        {"gridCount", gridsBefore + 2},
        {"gridMaxIndex", c},
        {"gridArrayAllocatedSize", gridSlots},
        {"bufferCount", buffers},
        {"bufferMaxIndex", highestBuffer},
        {"bufferArrayAllocatedSize", bufferSlots},
        {"mpGridCount", 0},
        {"mpGridMaxIndex", -1},
        {"mpGridArrayAllocatedSize", 0},
        {"surfaceCount", 0},
        {"audioEmitterCount", 0},
        {"audioEmitterMaxIndex", -1},
        {"audioEmitterArrayAllocatedSize", 0},
        {"partSystemCount", 0},
        {"partSystemMaxIndex", -1},
        {"partSystemArrayAllocatedSize", 0},
        {"partEmitterCount", 0},
        {"partTypeCount", 0},
        {"partTypeMaxIndex", -1},
        {"partTypeArrayAllocatedSize", 0},
        {"timeSourceCount", 0},
        {"spriteCount", 0},
        {"pathCount", 0},
        {"fontCount", 0},
        {"roomCount", 0},
        {"timelineCount", 0},
    };
    // Quiet only silences the printing; both structs must hold the same members.
    for (RValue* result : {&quiet, &loud}) {
        for (const SMember& m : members) {
            const RValue* v = result->obj->FindValue(m.name);
            ASSERT_NE(v, nullptr) << m.name;
            EXPECT_EQ(RValue_Kind(*v), VALUE_REAL) << m.name;
            EXPECT_EQ(v->real, double(m.want)) << m.name;
        }
        // Only the presence of these members is checked, since other tests may have left lists or
        // maps behind. Their numbers are taken from the struct when the printed lines are built.
        for (const char* pool : {"list", "map", "queue", "priority", "stack"})
            for (const char* field : {"Count", "MaxIndex", "ArrayAllocatedSize"})
                EXPECT_TRUE(result->obj->HasValue((std::string(pool) + field).c_str())) << pool << field;
        EXPECT_FALSE(result->obj->HasValue("instanceCount")); // no room runs
    }
    auto count = [&](const char* name) { return int(loud.obj->FindValue(name)->real); };
    const std::pair<const char*, int> lines[] = {
        {"DS Lists", count("listCount")},
        {"DS Maps", count("mapCount")},
        {"DS Queues", count("queueCount")},
        {"DS Grids", gridsBefore + 2},
        {"DS Priority", count("priorityCount")},
        {"DS Stacks", count("stackCount")},
        {"MP Grids", 0},
        {"Buffers", buffers},
        {"Surfaces", 0},
        {"Audio Emitters", 0},
        {"Particle Systems", 0},
        {"Particle Emitters", 0},
        {"Particle Types", 0},
        {"Time Sources", 0},
        {"Sprites", 0},
        {"Paths", 0},
        {"Fonts", 0},
        {"Rooms", 0},
        {"Timelines", 0},
    };
    // The whole text is compared at once, which also fixes the header and the order of the tables.
    std::string want = "Resource Counts\n";
    for (const auto& [label, n] : lines)
        want += std::string(label) + ": " + std::to_string(n) + "\n";
    EXPECT_EQ(capture.m_text, want);

    // While a room runs, its active instances are counted too.
    CRoom* const savedRoom = g_Run.currentRoom;
    CRoom room;
    room.m_active.m_count = 3; // only the count is read
    // g_Run now points at a local object. It is put back straight after the event, before an
    // ASSERT can leave the function and the room goes out of scope.
    g_Run.currentRoom = &room;
    capture.m_text.clear();
    RValue inRoom = Event("ResourceCounts", false);
    g_Run.currentRoom = savedRoom;
    const RValue* instances = inRoom.obj->FindValue("instanceCount");
    ASSERT_NE(instances, nullptr);
    EXPECT_EQ(instances->real, 3.0);
    // Each of the two lines is 13 bytes with its line end, 26 together, so instances come last,
    // after the timelines.
    EXPECT_EQ(capture.m_text.substr(capture.m_text.size() - 26), "Timelines: 0\nInstances: 3\n");

    for (RValue* v : {&quiet, &loud, &inRoom})
        Forget(*v);
    // The grid b is already gone; the other two and the buffer are released so that they do not
    // add to the counts of later tests.
    DsGrid_DestroyHandle(a);
    DsGrid_DestroyHandle(c);
    Buffer_Delete(buffer);
}

} // namespace
