// The delivery walk over the pending request contexts: progress for requests in flight,
// one visit per context per walk even when the sinks change the list, and clean-up of a
// context whose event raises.
#include "net/request_context.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

int32_t g_Cleanups = 0;

int32_t Answer70(HTTP_REQ_CONTEXT*, void*, int32_t* map)
{
    *map = -1;
    return 70;
}

void CountCleanup(HTTP_REQ_CONTEXT*)
{
    ++g_Cleanups;
}

HTTP_REQ_CONTEXT* Post(int32_t status, bool withResult = true)
{
    auto* context =
        new HTTP_REQ_CONTEXT(nullptr, 0, withResult ? Answer70 : nullptr, CountCleanup, nullptr, true);
    context->m_status = status;
    return context;
}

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
        for (HTTP_REQ_CONTEXT* c = g_HttpPendingList; c != nullptr; c = c->m_pNext)
            c->m_status = kHttpStatusComplete;
        HttpReq_ProcessPending(nullptr, nullptr);
        EXPECT_EQ(g_HttpPendingList, nullptr);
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
        EXPECT_EQ(walk.progress, (std::vector<HTTP_REQ_CONTEXT*>{a, b})) << "walk " << walkNumber;
        EXPECT_EQ(walk.completed, 0);
    }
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
    EXPECT_EQ(walk.completed, 2);
    EXPECT_EQ(Listed(), 4); // the slow one and the three posted during the walk

    SWalk next;
    HttpReq_ProcessPending(OnComplete, &next, OnProgress);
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
    EXPECT_EQ(g_Cleanups, 1);
    EXPECT_EQ(Listed(), 1); // the walk stopped with the error; the other waits
}

} // namespace
