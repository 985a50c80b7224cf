/*
 * Checks how maps posted as async events reach the event sink and what is freed afterwards. A test
 * makes a map and posts it with an event number, which puts it on the pending list shared with
 * HTTP requests. HttpReq_ProcessPending then calls Record for each entry on the calling thread,
 * and Record copies what it needs.
 */
#include "net/async_event.h"

#include "ds/ds_async_map.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_map.h"
#include "net/request_context.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "value/ref_string.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct SSeen
{
    int32_t event;
    int32_t map;
    std::string type; // the map's "type" text while the event runs
};

// The map is gone once the pass returns, so its text must be copied here. A "type" value is read
// as a string without a check.
void Record(int32_t event, int32_t map, void* user)
{
    SSeen seen{event, map, ""};
    if (CDS_Map* m = DsMap_Get(map)) {
        for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n))
            if (std::string(n->pair.key.str->Text()) == "type") seen.type = n->pair.value.str->Text();
    }
    static_cast<std::vector<SSeen>*>(user)->push_back(seen);
}

class AsyncEvent : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        Buffer_DeleteAll();
        DS_FreeAll();
    }
};

} // namespace

TEST_F(AsyncEvent, PostedMapsArriveInPostingOrderAndAreFreedAfterTheirEvent)
{
    const int32_t first = DsMap_CreateFromPairs(1, "type", 0.0, "audiogroup_load");
    const int32_t second = DsMap_CreateFromPairs(1, "type", 0.0, "video_end");
    // Posted from another thread, as the audio loader and the video callbacks do.
    std::thread([&] {
        Async_CreateEventWithMap(first, 72);
        Async_CreateEventWithMap(second, 70);
    }).join();

    std::vector<SSeen> seen;
    HttpReq_ProcessPending(Record, &seen);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].event, 72);
    EXPECT_EQ(seen[0].type, "audiogroup_load");
    EXPECT_EQ(seen[1].event, 70);
    EXPECT_EQ(seen[1].type, "video_end");
    EXPECT_EQ(DsMap_Get(first), nullptr);
    EXPECT_EQ(DsMap_Get(second), nullptr);
    EXPECT_EQ(g_HttpPendingList, nullptr);
}

TEST_F(AsyncEvent, CarriedBufferIsDeletedAfterTheEvent)
{
    const int32_t buffer = Buffer_Create(16, eBuffer_Fixed, 1);
    ASSERT_GE(buffer, 0);
    const int32_t map = DsMap_CreateFromPairs(1, "buffer_id", double(buffer), static_cast<const char*>(nullptr));
    Async_CreateEventWithMapAndBuffer(map, buffer, 73);

    std::vector<SSeen> seen;
    HttpReq_ProcessPending(Record, &seen);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, 73);
    // The map carries only the buffer's number; the buffer is deleted because it was also handed
    // over when posting.
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
}
