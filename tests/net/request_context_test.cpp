// The delivery walk over the pending request contexts: progress for requests in flight,
// one visit per context per walk even when the sinks change the list, and clean-up of a
// context whose event raises; the headers map every context carries.
#include "net/request_context.h"

#include "ds/ds_async_map.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_map.h"
#include "net/async_event.h"
#include "value/ref_string.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A global, as the clean-up is a plain function that gets the context and nothing of the test's.
int32_t g_Cleanups = 0;

// Returns 70 as the event's number, and -1 where a map handle would go, so these events bring no
// map.
int32_t Answer70(HTTP_REQ_CONTEXT*, void*, int32_t* map)
{
    *map = -1;
    return 70;
}

void CountCleanup(HTTP_REQ_CONTEXT*)
{
    ++g_Cleanups;
}

// The constructor itself links the context into the pending list, so there is nothing more to do
// here. The list keeps it until a walk finds it complete and releases it; a test may hold the
// pointer only that long.
HTTP_REQ_CONTEXT* Post(int32_t status, bool withResult = true)
{
    auto* context =
        new HTTP_REQ_CONTEXT(nullptr, 0, withResult ? Answer70 : nullptr, CountCleanup, nullptr, true);
    context->m_status = status;
    return context;
}

// Passed to both sinks as their user pointer: it records what a walk reported and tells the sinks
// whether to post or to throw.
struct SWalk
{
    std::vector<HTTP_REQ_CONTEXT*> progress;
    int32_t completed = 0;
    bool postDuringEvent = false;
    bool raise = false;
};

void OnComplete(int32_t, int32_t, void* user)
{
    auto* walk = static_cast<SWalk*>(user);
    // Counted before the throw, so an event that raises is counted too.
    ++walk->completed;
    if (walk->postDuringEvent) Post(kHttpStatusComplete);
    if (walk->raise) throw std::runtime_error("event failed");
}

void OnProgress(HTTP_REQ_CONTEXT* context, void* user)
{
    auto* walk = static_cast<SWalk*>(user);
    walk->progress.push_back(context);
    if (walk->postDuringEvent) Post(kHttpStatusComplete);
}

int32_t Listed()
{
    int32_t count = 0;
    for (HTTP_REQ_CONTEXT* c = g_HttpPendingList; c != nullptr; c = c->m_pNext)
        ++count;
    return count;
}

class RequestContextTest : public ::testing::Test
{
  protected:
    void SetUp() override { g_Cleanups = 0; }
    void TearDown() override
    {
        // Requests still in flight would stay listed for good, so they are marked complete and one
        // last walk releases them. That walk runs without sinks.
        for (HTTP_REQ_CONTEXT* c = g_HttpPendingList; c != nullptr; c = c->m_pNext)
            c->m_status = kHttpStatusComplete;
        HttpReq_ProcessPending(nullptr, nullptr);
        EXPECT_EQ(g_HttpPendingList, nullptr);
        // Comes after the walk, because releasing a context also destroys its headers map.
        DS_FreeAll();
    }
};

TEST_F(RequestContextTest, RequestsInFlightReportProgressOncePerWalk)
{
    HTTP_REQ_CONTEXT* a = Post(kHttpStatusInProgress);
    Post(kHttpStatusInProgress, false); // nothing to report with
    HTTP_REQ_CONTEXT* b = Post(kHttpStatusInProgress);
    Post(kHttpStatusRunning);
    for (int walkNumber = 0; walkNumber < 2; ++walkNumber) {
        SWalk walk;
        HttpReq_ProcessPending(OnComplete, &walk, OnProgress);
        // The context without a result function and the one that is merely running are passed
        // over, and the others come in the order they were posted.
        EXPECT_EQ(walk.progress, (std::vector<HTTP_REQ_CONTEXT*>{a, b})) << "walk " << walkNumber;
        EXPECT_EQ(walk.completed, 0);
    }
    // Reporting progress releases nothing, so all four are still listed.
    EXPECT_EQ(Listed(), 4);
}

// Events may post new contexts: those wait for the next walk, and every context that was
// there is still visited exactly once.
TEST_F(RequestContextTest, ContextsPostedDuringAWalkWaitForTheNext)
{
    HTTP_REQ_CONTEXT* slow = Post(kHttpStatusInProgress);
    Post(kHttpStatusComplete);
    Post(kHttpStatusComplete);
    SWalk walk;
    walk.postDuringEvent = true;
    HttpReq_ProcessPending(OnComplete, &walk, OnProgress);
    EXPECT_EQ(walk.progress, (std::vector<HTTP_REQ_CONTEXT*>{slow}));
    // The two that were complete from the start. The contexts posted by the sinks are complete as
    // well, so a walk that reached them would count more, and would go on posting without end.
    EXPECT_EQ(walk.completed, 2);
    EXPECT_EQ(Listed(), 4); // the slow one and the three posted during the walk

    SWalk next;
    HttpReq_ProcessPending(OnComplete, &next, OnProgress);
    // This walk posts nothing: the three posted earlier finish, and the slow one is left.
    EXPECT_EQ(next.completed, 3);
    EXPECT_EQ(Listed(), 1);
}

TEST_F(RequestContextTest, AnEventThatRaisesStillReleasesItsContext)
{
    Post(kHttpStatusComplete);
    Post(kHttpStatusComplete);
    SWalk walk;
    walk.raise = true;
    EXPECT_THROW(HttpReq_ProcessPending(OnComplete, &walk, OnProgress), std::runtime_error);
    // The context is cleaned up although its event threw; the second was not reached.
    EXPECT_EQ(g_Cleanups, 1);
    EXPECT_EQ(Listed(), 1); // the walk stopped with the error; the other waits
}

// Reads keys and values as strings without looking at their kind, so it suits maps of strings such
// as the headers. A handle with no map gives an empty result.
std::map<std::string, std::string> Contents(int32_t handle)
{
    std::map<std::string, std::string> pairs;
    if (CDS_Map* m = DsMap_Get(handle))
        for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n))
            pairs[n->pair.key.str->Text()] = n->pair.value.str->Text();
    return pairs;
}

TEST_F(RequestContextTest, ResponseHeadersKeepTheFirstOfEachKeyAndNeedABlank)
{
    auto* context = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
    ASSERT_NE(DsMap_Get(context->m_headersMap), nullptr) << "every context has its headers map";
    // "A: 2" comes second and is dropped, and "C:y" has no blank after its colon, so it is not
    // taken as a header. The status line adds nothing either.
    HTTP_ParseResponseHeaders(context, "HTTP/1.1 200 OK\r\nA: 1\r\nA: 2\r\nB: x\r\nC:y\r\n\r\n");
    const std::map<std::string, std::string> want = {{"A", "1"}, {"B", "x"}};
    EXPECT_EQ(Contents(context->m_headersMap), want);
    // Saved first, because the next call releases the context.
    const int32_t headers = context->m_headersMap;
    LoadSave_RemoveHttpRequest(context);
    EXPECT_EQ(DsMap_Get(headers), nullptr) << "the headers map goes with its context";
}

TEST_F(RequestContextTest, InactiveContextsAreNeitherPolledNorDelivered)
{
    // Static, since the poll is a plain function pointer and its lambda cannot capture a local.
    static int polls = 0;
    HTTP_REQ_CONTEXT* context = Async_CreateContext(Answer70, nullptr);
    context->m_pPoll = [](HTTP_REQ_CONTEXT*) { ++polls; };
    context->m_active = 0;
    SWalk walk;
    HttpReq_ProcessPending(OnComplete, &walk, OnProgress);
    EXPECT_EQ(walk.completed, 0);
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(g_HttpPendingList, context);
    context->m_active = 1;
    HttpReq_ProcessPending(OnComplete, &walk, OnProgress);
    EXPECT_EQ(walk.completed, 1);
    // Once active, the context is polled and delivered in the same walk.
    EXPECT_EQ(polls, 1);
}

TEST_F(RequestContextTest, APostedMapTheEventDestroyedIsLeftAlone)
{
    const int32_t kept = DsMap_CreateFromPairs(0);
    const int32_t posted = DsMap_CreateFromPairs(1, "k", 1.0, static_cast<const char*>(nullptr));
    Async_CreateEventWithMap(posted, 70);
    // The sink destroys the map during its own event, so after it the walk is left with a handle
    // that names nothing.
    HttpReq_ProcessPending([](int32_t, int32_t map, void*) { DsMap_Destroy(map); }, nullptr);
    EXPECT_EQ(DsMap_Get(posted), nullptr);
    EXPECT_NE(DsMap_Get(kept), nullptr) << "no other map is touched";
}

} // namespace
