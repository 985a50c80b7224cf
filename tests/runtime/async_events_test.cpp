// The async pass over games from the writer: finished contexts become async events with
// their own maps, progress events for requests in flight, kind 65, and producers that post
// through the built-ins (event_perform_async, buffer_save_async).
#include "runtime/async_events.h"

#include "../platform/file_area_fixture.h"
#include "ds/ds_async_map.h"
#include "ds/ds_lifecycle.h"
#include "game_fixture.h"
#include "net/async_event.h"
#include "net/request_context.h"
#include "platform/buffer_table.h"
#include "runtime/event.h"
#include "runtime/game_step.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Code that keeps async_load in global.last and adds a map value to global.<into>:
// global.<into> = global.<into> * 10 + async_load[? key].
std::string Collect(const std::string& key, const std::string& into)
{
    return "push.v global." + into + "\npush.i 10\nmul.i.v\npush.s \"" + key +
           "\"\nconv.s.v\npush.v builtin.async_load\ncall.i ds_map_find_value 2\nadd.v.v\npop.v.v global." +
           into + "\npush.v builtin.async_load\npop.v.v global.last\n";
}

int32_t MapOf(double n)
{
    return DsMap_CreateFromPairs(1, "n", n, static_cast<const char*>(nullptr));
}

int32_t NoEvent(HTTP_REQ_CONTEXT*, void*, int32_t*)
{
    return 0;
}

class AsyncEventsTest : public FileAreaTest
{
  protected:
    void TearDown() override
    {
        m_instances.Clear();
        TestGame_Free();
        DS_FreeAll();
        Buffer_DeleteAll();
        FileAreaTest::TearDown();
    }

    // Loads the game, builds the event lists, enters a room and makes one probe instance of
    // object 0; the globals start at 0.
    CInstance* Load(const TestGame& game, std::initializer_list<const char*> globals)
    {
        std::string log;
        EXPECT_TRUE(TestGame_Load(game.Build(), &log)) << log;
        CCaptureConsole output(g_OutputConsole);
        Object_BuildEventLists();
        m_room.Enter();
        for (const char* g : globals)
            TestGame_SetGlobal(g, 0);
        return m_instances.Make(0);
    }

    static int32_t PendingCount()
    {
        int32_t count = 0;
        for (HTTP_REQ_CONTEXT* c = g_HttpPendingList; c != nullptr; c = c->m_pNext)
            ++count;
        return count;
    }

    CTestRoom m_room;
    CTestInstances m_instances;
};

TEST_F(AsyncEventsTest, ContextsCompletingTogetherEachDeliverTheirOwnMap)
{
    Load(TestGame().Object("o_probe", {{EEvent::Other, 72, Collect("n", "seen")}}), {"seen", "last"});
    Async_CreateEventWithMap(MapOf(1), 72);
    Async_CreateEventWithMap(MapOf(2), 72);
    Run_HandleAsyncEvents();
    EXPECT_EQ(TestGame_GlobalReal("seen"), 12.0); // in list order, each with its own map
    EXPECT_EQ(g_EventState.asyncMap, -1);
    EXPECT_EQ(DsMap_Get(int32_t(TestGame_GlobalReal("last"))), nullptr); // gone after the event
    EXPECT_EQ(PendingCount(), 0);
    Run_HandleAsyncEvents();
    EXPECT_EQ(TestGame_GlobalReal("seen"), 12.0);
}

TEST_F(AsyncEventsTest, RequestInFlightReportsProgressOnEveryPass)
{
    Load(TestGame().Object("o_probe", {{EEvent::Other, 62,
                                        Collect("sizeDownloaded", "size") + Collect("status", "status") +
                                            Collect("contentLength", "length")}}),
         {"size", "status", "length", "last"});
    auto* request = new HTTP_REQ_CONTEXT("http://127.0.0.1/x", 0, NoEvent, nullptr, nullptr, true);
    request->m_status = kHttpStatusInProgress;
    request->m_contentLength = 9;
    request->m_dataSize = 4;
    auto* waiting = new HTTP_REQ_CONTEXT("http://127.0.0.1/y", 0, nullptr, nullptr, nullptr, true);
    waiting->m_status = kHttpStatusInProgress; // no result callback: no progress events
    Run_HandleAsyncEvents();
    EXPECT_EQ(TestGame_GlobalReal("size"), 4.0);
    EXPECT_EQ(TestGame_GlobalReal("status"), 1.0);
    EXPECT_EQ(TestGame_GlobalReal("length"), 9.0);
    EXPECT_EQ(DsMap_Get(int32_t(TestGame_GlobalReal("last"))), nullptr);
    request->m_dataSize = 7;
    Run_HandleAsyncEvents();
    EXPECT_EQ(TestGame_GlobalReal("size"), 47.0);
    EXPECT_EQ(PendingCount(), 2); // both stay listed

    // Completion: the result callback answers no event kind, and the context goes.
    request->m_status = kHttpStatusComplete;
    waiting->m_status = kHttpStatusComplete;
    Run_HandleAsyncEvents();
    EXPECT_EQ(TestGame_GlobalReal("size"), 47.0);
    EXPECT_EQ(PendingCount(), 0);
}

TEST_F(AsyncEventsTest, KindSixtyFiveRaisesNothingAndItsMapGoes)
{
    CInstance* probe = Load(TestGame().Object("o_probe", {{EEvent::Other, 65, Collect("n", "seen")},
                                                          {EEvent::Other, 70, Collect("n", "seen")}}),
                            {"seen", "last"});
    const int32_t direct = MapOf(5);
    Async_CreateEventWithMap(direct, 65);
    const int32_t posted = MapOf(6);
    RValue r =
        TestGame_CallBuiltin("event_perform_async", probe, {RValue_MakeReal(65), RValue_MakeReal(posted)});
    RValue_Free(&r);
    r = TestGame_CallBuiltin("event_perform_async", probe, {RValue_MakeReal(70), RValue_MakeReal(MapOf(7))});
    RValue_Free(&r);
    Run_HandleAsyncEvents();
    EXPECT_EQ(TestGame_GlobalReal("seen"), 7.0); // only the kind-70 event ran
    EXPECT_EQ(DsMap_Get(direct), nullptr);
    EXPECT_EQ(DsMap_Get(posted), nullptr);
}

TEST_F(AsyncEventsTest, OnlyLiveInstancesMadeBeforeThePassGetTheEvent)
{
    CInstance* probe =
        Load(TestGame().Object("o_probe", {{EEvent::Other, 70, Collect("n", "seen")}}).Object("o_deaf"),
             {"seen", "last"});
    m_instances.Make(0, INSTF_DEACTIVATED);
    m_instances.Make(0, INSTF_DELETED);
    m_instances.Make(1);
    CInstance* later = m_instances.Make(0);
    later->m_passStamp = g_EventPassCounter + 1; // as if made while the pass runs
    Async_CreateEventWithMap(MapOf(3), 70);
    Run_HandleAsyncEvents();
    EXPECT_EQ(TestGame_GlobalReal("seen"), 3.0);
    (void)probe;
}

// A buffer save posts its Save-Load event once the save is done; the step calls the pass
// every frame, here the test does.
TEST_F(AsyncEventsTest, BufferSaveAsyncDeliversItsSaveLoadEvent)
{
    CInstance* probe = Load(TestGame().Object("o_probe", {{EEvent::Other, 72, Collect("status", "status")}}),
                            {"status", "last"});
    RValue buffer = TestGame_CallBuiltin("buffer_create", probe,
                                         {RValue_MakeReal(8), RValue_MakeReal(0), RValue_MakeReal(1)});
    RValue id =
        TestGame_CallBuiltin("buffer_save_async", probe,
                             {buffer, TestGame_String("a.dat"), RValue_MakeReal(0), RValue_MakeReal(4)});
    RValue_Free(&id);
    EXPECT_EQ(TestGame_GlobalReal("status"), 0.0);
    Run_HandleAsyncEvents();
    EXPECT_EQ(TestGame_GlobalReal("status"), 1.0);
}

} // namespace
