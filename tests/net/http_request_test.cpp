/*
 * Exercises the asynchronous HTTP GET path against a local test server. Each test passes Keep as
 * the callback and an SFinished as its user pointer. Keep copies the result out of the request
 * context and builds the map for the event that Await looks for. The SFinished must therefore
 * outlive the request, and its fields mean something only once Await has returned.
 */
#include "net/http_request.h"

#include "http_fixture.h"

namespace {

struct SFinished
{
    int32_t capacity = 0;
    int32_t size = 0;
    int32_t contentLength = 0;
    std::string body;
};

// Keeps what the finished request held and raises an event carrying its id.
int32_t Keep(HTTP_REQ_CONTEXT* context, void* user, int32_t* map)
{
    auto* out = static_cast<SFinished*>(user);
    out->capacity = context->m_dataCapacity;
    out->size = context->m_dataSize;
    out->contentLength = context->m_contentLength;
    // The length is passed explicitly because the body is raw bytes and the buffer's capacity can
    // exceed what was received.
    out->body.assign(reinterpret_cast<char*>(context->m_pData), size_t(out->size));
    *map = DsMap_CreateFromPairs(2, "id", double(context->m_id), static_cast<const char*>(nullptr), "result",
                                 0.0, "");
    return kEventAsyncHttp;
}

} // namespace

TEST_F(HttpTest, AnUnannouncedBodyGrowsDataByHalves)
{
    SFinished finished;
    int32_t id = -1;
    ASSERT_TRUE(HTTP_Get(Url("/big?n=300000").c_str(), Keep, nullptr, &finished, &id));
    ASSERT_NE(Await(id), nullptr);
    EXPECT_EQ(finished.size, 300000);
    // Each growth adds half the current capacity. At 294912 the buffer is still 5088 bytes short
    // of 300000, so a third growth is needed.
    EXPECT_EQ(finished.capacity, 442368) << "131072 -> 196608 -> 294912 -> 442368";
    EXPECT_EQ(finished.contentLength, -1);
    EXPECT_EQ(finished.body, std::string(300000, 'x'));
}

TEST_F(HttpTest, ProgressEventsFollowASlowBody)
{
    SFinished finished;
    int32_t id = -1;
    ASSERT_TRUE(HTTP_Get(Url("/slow").c_str(), Keep, nullptr, &finished, &id));
    ASSERT_NE(Await(id), nullptr);
    std::vector<double> sizes;
    for (const SHttpEvent& e : m_http) {
        if (e.Final()) continue;
        EXPECT_EQ(e.numbers.at("contentLength"), -1);
        EXPECT_EQ(e.numbers.at("status"), 1);
        EXPECT_EQ(e.texts.at("url"), Url("/slow"));
        sizes.push_back(e.numbers.at("sizeDownloaded"));
    }
    // The server sends five pieces of 1000 bytes with 0.15 s after each, which leaves time for
    // several progress events before the end.
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    EXPECT_LT(sizes.front(), 5000);
    EXPECT_EQ(finished.size, 5000);
}

TEST_F(HttpTest, ANinthRequestWaitsForTheFirstWorkerToBeReaped)
{
    SFinished finished[9];
    int32_t ids[9];
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(HTTP_Get(Url("/wait").c_str(), Keep, nullptr, &finished[i], &ids[i]), i < 8) << i;
    auto statusOf = [](int32_t id) {
        for (HTTP_REQ_CONTEXT* c = g_HttpPendingList; c != nullptr; c = c->m_pNext)
            if (c->m_id == id) return int32_t(c->m_status);
        return int32_t(-1);
    };
    // The server holds each /wait reply for 0.8 s, so the eight running requests are still busy
    // here and the ninth has to queue.
    EXPECT_EQ(statusOf(ids[8]), kHttpStatusWaitingGet);
    // The pass that delivers the first finished request has already started the ninth.
    int32_t ninthAtFirstDelivery = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto anyFinished = [&] {
        return std::any_of(m_http.begin(), m_http.end(), [](auto& e) { return e.Final(); });
    };
    while (!anyFinished() && std::chrono::steady_clock::now() < deadline) {
        Pass(Record);
        // Read straight after the delivering pass, since a later pass could start the ninth and
        // hide a late start. It stays -1 if nothing finishes before the deadline.
        if (anyFinished()) ninthAtFirstDelivery = statusOf(ids[8]);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NE(ninthAtFirstDelivery, kHttpStatusWaitingGet);
    EXPECT_GE(ninthAtFirstDelivery, kHttpStatusRunning);
    ASSERT_NE(Await(ids[8]), nullptr);
    EXPECT_EQ(finished[8].body, "done");
}
