// running_game.h: a game from the writer run in this process the way the main loop runs
// it, without a window: the game start, then frames (a queued game load, the step, the
// end-of-step removal, the room change), then the game's end. What the game prints with show_debug_message is kept
// line by line; tests give their events code that prints or counts.
#pragma once

#include "game_fixture.h"
#include "room/instance_commands.h"
#include "room/room_table.h"
#include "runtime/game_save.h"
#include "runtime/game_step.h"
#include "runtime/time_source.h"
#include "sequence/sequence_lifecycle.h"

#include <sstream>
#include <string>
#include <vector>

class CRunningGame
{
  public:
    explicit CRunningGame(const TestGame& game) : m_output(g_OutputConsole), m_debug(g_DebugConsole)
    {
        m_loaded = TestGame_Load(game.Build(), &m_log);
        EXPECT_TRUE(m_loaded) << m_log;
        if (m_loaded) {
            Sequence_Prepare(); // as the game preparation does: event scripts and moments bound
            Run_GameStart();
        }
    }
    ~CRunningGame()
    {
        if (m_loaded && !m_ended) Run_GameEnd();
        Run_FreePersistentList();
        TimeSource_FreeAll();
        TestGame_ClearStepLists();
        g_RunRoomIndex = 0;
        TestGame_Free();
    }
    CRunningGame(const CRunningGame&) = delete;
    CRunningGame& operator=(const CRunningGame&) = delete;

    // One frame; false once the game has ended.
    bool Frame()
    {
        Game_ProcessQueuedLoad();
        Run_Update();
        if (g_NewRoom == kRoomNone && g_Run.currentRoom != nullptr) g_Run.currentRoom->RemoveMarkedInstances(false);
        m_ended = Run_HandleRoomChange();
        if (m_ended) Run_GameEnd();
        return !m_ended;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count && Frame(); ++i) {
        }
    }

    // The lines the game printed so far, each without its line end; the engine's own lines
    // of the game start (event lists, memory in use) are left out.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(m_output.m_text);
        for (std::string line; std::getline(in, line);)
            if (line.find("CreateColPairs took ") == std::string::npos &&
                line.find(" memory used = ") == std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // Forgets what was printed so far.
    void ClearOutput()
    {
        m_output.m_text.clear();
        m_debug.m_text.clear();
    }

    CCaptureConsole m_output;
    CCaptureConsole m_debug;
    std::string m_log;
    bool m_loaded = false;
    bool m_ended = false;
};

// Code that prints a text.
inline std::string TestPrint(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
}

// A call of a built-in with integer arguments (pushed last first, as compiled code does);
// the result is dropped.
inline std::string TestCall(const std::string& name, std::vector<int> args = {})
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        code += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return code + "call.i " + name + " " + std::to_string(args.size()) + "\npopz.v\n";
}
