// rollback_game_fixture.h: rollback games from the game writer, started in this process on
// a real window (on the program's own X server) as the player starts them, driven frame by frame through the main loop's
// tick (whose frame hook is the rollback frame driver once a game is created), with the
// debug console and the game's output kept; and the code pieces their events are made of.
#pragma once

#include "../gfx/game_fixture.h"
#include "../input/private_display.h"
#include "rollback/rollback_context.h"
#include "rollback/rollback_frame.h"
#include "rollback/rollback_listener.h"
#include "rollback/rollback_session.h"
#include "rollback/rollback_state.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/main_loop.h"
#include "runtime/object_resource.h"
#include "runtime/run_timing.h"
#include "vm/variable_ids.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Code that prints a value the code before it pushed.
inline std::string PrintTop()
{
    return "call.i show_debug_message 1\npopz.v\n";
}
inline std::string PrintText(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\n" + PrintTop();
}
// Prints a variable ("self.player_id", "builtin.rollback_event_id").
inline std::string PrintVar(const std::string& variable)
{
    return "push.v " + variable + "\n" + PrintTop();
}
// Prints a member of the struct in a variable.
inline std::string PrintMember(const std::string& variable, const std::string& member)
{
    return "push.v " + variable + "\npush.v stacktop." + member + "\n" + PrintTop();
}
// Calls a built-in with integer arguments, dropping the result.
inline std::string CallWith(const std::string& name, std::vector<int> args = {})
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        code += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return code + "call.i " + name + " " + std::to_string(args.size()) + "\npopz.v\n";
}
// Pushes the struct that json_parse makes of the text (written without double quotes:
// single quotes stand for them).
inline std::string PushJson(std::string json)
{
    for (char& ch : json)
        if (ch == '\'') ch = '"';
    std::string escaped;
    for (char ch : json)
        escaped += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    return "push.s \"" + escaped + "\"\nconv.s.v\ncall.i json_parse 1\n";
}

// Ends the test's game and puts back what a game kept across sessions, so that the next
// test starts from the program's own starting values.
inline void EndRollbackGame()
{
    if (g_RollbackContext.session != nullptr || g_RollbackContext.created) Rollback_ResetGame();
    Rollback_SetRollbackMode(false);
    g_RandomSeedReadOnly = 0;
    g_RollbackReadOnlyDepth = 0;
    g_RollbackContext.playerObject = -1;
    g_RollbackContext.playerLayerName.clear();
    g_RollbackContext.manualStart = false;
    g_RollbackContext.displayEvents = true;
    g_RollbackContext.randomInput = true;
    g_RollbackContext.timeSyncDeadline = 0;
    g_RollbackContext.frameDelay = -1;
    g_RollbackContext.extraNetworkLatency = 0;
}

class RollbackGameTest : public GameTest
{
  protected:
    void StartRollbackGame(TestGame game)
    {
        // One X server for the whole program: its keyboard tests need one of their own.
        ASSERT_TRUE(CPrivateDisplay::Start()) << "no X server of this program's own";
        g_FramePacing = false; // frames come as fast as the test asks for them
        m_debug = std::make_unique<CCaptureConsole>(g_DebugConsole);
        m_output = std::make_unique<CCaptureConsole>(g_OutputConsole);
        Start(game);
    }

    void TearDown() override
    {
        EndRollbackGame();
        GameTest::TearDown();
        m_output.reset();
        m_debug.reset();
        g_FramePacing = true;
    }

    static void Frames(int count)
    {
        for (int i = 0; i < count && g_RunState == 1; ++i)
            Run_Tick();
    }

    // Everything written since the last call, and forgotten.
    std::string TakeDebug()
    {
        std::string text = m_debug->m_text;
        m_debug->m_text.clear();
        m_debug->m_lines.clear();
        return text;
    }
    std::vector<std::string> TakeOutput()
    {
        std::vector<std::string> lines = m_output->m_lines;
        for (std::string& line : lines)
            if (!line.empty() && line.back() == '\n') line.pop_back();
        m_output->m_lines.clear();
        m_output->m_text.clear();
        return lines;
    }

    // The room's live instances of the object, in list order.
    static std::vector<CInstance*> InstancesOf(const char* object)
    {
        std::vector<CInstance*> found;
        const int32_t index = Object_FindByName(object);
        for (CInstance* i = g_Run.currentRoom->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            if (i->m_objectIndex == index && i->IsLive()) found.push_back(i);
        return found;
    }

    static const RValue* Variable(KVObjectBase* object, const char* name)
    {
        return object->GetOrAddSlot(Variable_FindOrAdd(name));
    }
    static double Number(KVObjectBase* object, const char* name)
    {
        const RValue* v = Variable(object, name);
        return RValue_Kind(*v) == VALUE_REAL || RValue_Kind(*v) == VALUE_BOOL ? v->real : -999;
    }
    static std::string String(KVObjectBase* object, const char* name)
    {
        const RValue* v = Variable(object, name);
        return RValue_Kind(*v) == VALUE_STRING && v->str != nullptr ? v->str->Text() : "<not a string>";
    }

    // Calls the built-in as the instance's code would.
    static RValue CallAs(CInstance* self, const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result = RValue_MakeUndefined();
        try {
            Function_GetRow(id)->handler(result, self, self, int(args.size()), args.data());
        } catch (...) {
            for (RValue& a : args)
                RValue_Free(&a);
            throw;
        }
        for (RValue& a : args)
            RValue_Free(&a);
        return result;
    }
    static std::string ErrorAs(CInstance* self, const char* name, std::vector<RValue> args)
    {
        try {
            RValue r = CallAs(self, name, std::move(args));
            RValue_Free(&r);
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "<no error>";
    }

    std::unique_ptr<CCaptureConsole> m_debug;
    std::unique_ptr<CCaptureConsole> m_output;
};
