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

#include <gtest/gtest.h>

#include <string>

namespace {

BuiltinHandler Handler(const char* name)
{
    static bool registered = false;
    if (!registered) {
        Debug_RegisterBuiltins();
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

RValue Call(const char* name, std::vector<RValue> args)
{
    RValue result = RValue_MakeUndefined();
    Handler(name)(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
}

TEST(DebugBuiltins, LongMessageGoesOutIn1023ByteSlices)
{
    CCaptureConsole capture(g_OutputConsole);
    std::string text(3000, 'a');
    text[1022] = 'B';
    text[2999] = 'Z';
    RValue arg;
    arg.str = RefString_Create(text.c_str());
    arg.flags = 0;
    arg.kind = VALUE_STRING;
    Call("show_debug_message", {arg});
    RValue_Free(&arg);
    ASSERT_EQ(capture.m_lines.size(), 3u);
    EXPECT_EQ(capture.m_lines[0].size(), 1023u);
    EXPECT_EQ(capture.m_lines[0].back(), 'B');
    EXPECT_EQ(capture.m_lines[1].size(), 1023u);
    EXPECT_EQ(capture.m_lines[2].size(), 955u); // 954 bytes and the line end
    EXPECT_EQ(capture.m_lines[2], std::string(953, 'a') + "Z\n");
    EXPECT_EQ(capture.m_text.substr(0, 3000), text);
}

TEST(DebugBuiltins, ShortMessageAndNumbersAreOneLine)
{
    CCaptureConsole capture(g_OutputConsole);
    Debug_OutputText(std::string(1024, 'x').c_str());
    Call("show_debug_message", {RValue_MakeReal(42)});
    ASSERT_EQ(capture.m_lines.size(), 2u);
    EXPECT_EQ(capture.m_lines[0], std::string(1024, 'x') + "\n");
    EXPECT_EQ(capture.m_lines[1], "42\n");
}

TEST(DebugBuiltins, GameSpeedInFramesOrMicroseconds)
{
    const double saved = g_GameTimer.m_fixedRate;
    Call("game_set_speed", {RValue_MakeReal(16667), RValue_MakeReal(1)});
    EXPECT_NEAR(Call("game_get_speed", {RValue_MakeReal(0)}).real, 60.0, 0.01);
    EXPECT_NEAR(Call("game_get_speed", {RValue_MakeReal(1)}).real, 16667.0, 0.01);
    Call("game_set_speed", {RValue_MakeReal(30), RValue_MakeReal(0)});
    EXPECT_DOUBLE_EQ(Call("game_get_speed", {RValue_MakeReal(0)}).real, 30.0);
    Call("game_set_speed", {RValue_MakeReal(20), RValue_MakeReal(7)}); // unknown type: no change
    EXPECT_DOUBLE_EQ(Call("game_get_speed", {RValue_MakeReal(0)}).real, 30.0);
    EXPECT_THROW(Call("game_set_speed", {RValue_MakeReal(-1), RValue_MakeReal(0)}), KVVXLException);
    EXPECT_DOUBLE_EQ(Call("game_get_speed", {RValue_MakeReal(0)}).real, 30.0);
    g_GameTimer.SetFPS(saved);
}

TEST(DebugBuiltins, OverlaySwitchesItsBitOnly)
{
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
    auto event = [](const char* text, bool quiet) {
        RValue arg;
        arg.str = RefString_Create(text);
        arg.flags = 0;
        arg.kind = VALUE_STRING;
        RValue result = Call("debug_event", {arg, RValue_MakeBool(quiet)});
        RValue_Free(&arg);
        return result;
    };
    RValue memory = event("DumpMe", true);
    ASSERT_EQ(RValue_Kind(memory), VALUE_OBJECT);
    const RValue* total = memory.obj->FindValue("totalUsed");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(RValue_Kind(*total), VALUE_INT64);
    EXPECT_GT(total->v64, 0);
    EXPECT_TRUE(capture.m_text.empty()) << capture.m_text; // quiet

    const bool saved = g_OutputDebugString;
    RValue on = event("OutputDebugOn and more", false);
    EXPECT_TRUE(g_OutputDebugString);
    g_OutputDebugString = saved;

    RValue nothing = event("NoSuchWord", false);
    ASSERT_EQ(RValue_Kind(nothing), VALUE_OBJECT);
    EXPECT_FALSE(nothing.obj->HasValue("totalUsed"));

    // The VM's bad-reference switch: "Ignore" sets it, "Crash" clears it.
    RValue ignore = event("VMBadRefsIgnore", false);
    EXPECT_TRUE(g_VMIgnoreBadRefs);
    RValue crash = event("VMBadRefsCrash", false);
    EXPECT_FALSE(g_VMIgnoreBadRefs);
    for (RValue* v : {&memory, &on, &nothing, &ignore, &crash})
        v->obj->Collect();
}

} // namespace
