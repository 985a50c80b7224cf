#include "net/request_context.h"

#include "ds/ds_async_map.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "net/async_event.h"
#include "value/ref_string.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct SRaised
{
    int32_t event;
    int32_t map;
};

void Record(int32_t event, int32_t map, void* user)
{
    static_cast<std::vector<SRaised>*>(user)->push_back({event, map});
}

std::map<std::string, std::string> Contents(int32_t handle)
{
    std::map<std::string, std::string> pairs;
    if (CDS_Map* m = DsMap_Get(handle))
        for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n))
            pairs[n->pair.key.str->Text()] = n->pair.value.str->Text();
    return pairs;
}

class RequestContext : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        HttpReq_FreeAll();
        DS_FreeAll();
    }
};

} // namespace

TEST_F(RequestContext, ResponseHeadersKeepTheFirstOfEachKeyAndNeedABlank)
{
    auto* context = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
    ASSERT_NE(DsMap_Get(context->m_headersMap), nullptr) << "every context has its headers map";
    HTTP_ParseResponseHeaders(context, "HTTP/1.1 200 OK\r\nA: 1\r\nA: 2\r\nB: x\r\nC:y\r\n\r\n");
    const std::map<std::string, std::string> want = {{"A", "1"}, {"B", "x"}};
    EXPECT_EQ(Contents(context->m_headersMap), want);
    const int32_t headers = context->m_headersMap;
    LoadSave_RemoveHttpRequest(context);
    EXPECT_EQ(DsMap_Get(headers), nullptr) << "the headers map goes with its context";
}

TEST_F(RequestContext, OnlyAsyncEventNumbersReachTheGameAndEveryMapIsFreed)
{
    struct SCase
    {
        int32_t event;
        bool raised;
    };
    constexpr SCase kCases[] = {{59, false}, {60, true}, {62, true}, {65, false}, {75, true}, {76, false}};
    std::vector<int32_t> maps;
    for (const SCase& c : kCases) {
        maps.push_back(DsMap_CreateFromPairs(1, "n", double(c.event), static_cast<const char*>(nullptr)));
        Async_CreateEventWithMap(maps.back(), c.event);
    }
    std::vector<SRaised> raised;
    HttpReq_ProcessPending(Record, &raised);
    std::vector<int32_t> want;
    for (const SCase& c : kCases)
        if (c.raised) want.push_back(c.event);
    std::vector<int32_t> got;
    for (const SRaised& r : raised)
        got.push_back(r.event);
    EXPECT_EQ(got, want) << "posted events arrive in posting order";
    for (int32_t map : maps)
        EXPECT_EQ(DsMap_Get(map), nullptr);
    EXPECT_EQ(g_HttpPendingList, nullptr);
}

TEST_F(RequestContext, InactiveContextsAreNeitherPolledNorDelivered)
{
    static int polls = 0;
    auto* context = Async_CreateContext(
        [](HTTP_REQ_CONTEXT*, void*, int32_t* map) {
            *map = DsMap_CreateFromPairs(0);
            return int32_t(kEventAsyncHttp);
        },
        nullptr);
    context->m_pPoll = [](HTTP_REQ_CONTEXT*) { ++polls; };
    context->m_active = 0;
    std::vector<SRaised> raised;
    HttpReq_ProcessPending(Record, &raised);
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(g_HttpPendingList, context);
    context->m_active = 1;
    HttpReq_ProcessPending(Record, &raised);
    EXPECT_EQ(raised.size(), 1u);
    EXPECT_EQ(polls, 1);
}

TEST_F(RequestContext, ReceivingContextsRaiseProgressEachPass)
{
    auto* context = new HTTP_REQ_CONTEXT(
        "http://127.0.0.1/x", 16, [](HTTP_REQ_CONTEXT*, void*, int32_t*) { return 0; }, nullptr, nullptr,
        false);
    context->m_status = kHttpStatusReceiving;
    context->m_dataSize = 5;
    std::map<std::string, std::string> seen;
    HttpReq_ProcessPending(
        [](int32_t event, int32_t map, void* user) {
            auto& out = *static_cast<std::map<std::string, std::string>*>(user);
            out["event"] = std::to_string(event);
            CDS_Map* m = DsMap_Get(map);
            for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n))
                out[n->pair.key.str->Text()] = RValue_Kind(n->pair.value) == VALUE_STRING
                                                   ? n->pair.value.str->Text()
                                                   : std::to_string(int(n->pair.value.real));
        },
        &seen);
    const std::map<std::string, std::string> want = {
        {"event", "62"},         {"id", std::to_string(context->m_id)},
        {"status", "1"},         {"url", "http://127.0.0.1/x"},
        {"contentLength", "-1"}, {"sizeDownloaded", "5"}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(g_HttpPendingList, context) << "a receiving context stays pending";
}

TEST_F(RequestContext, AnEventMayDestroyItsOwnMap)
{
    const int32_t kept = DsMap_CreateFromPairs(0);
    const int32_t posted = DsMap_CreateFromPairs(1, "k", 1.0, static_cast<const char*>(nullptr));
    Async_CreateEventWithMap(posted, 70);
    std::vector<SRaised> raised;
    HttpReq_ProcessPending(
        [](int32_t event, int32_t map, void* user) {
            DsMap_Destroy(map); // the handler destroys async_load itself
            Record(event, map, user);
        },
        &raised);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(DsMap_Get(posted), nullptr);
    EXPECT_NE(DsMap_Get(kept), nullptr) << "no other map is touched";
}
