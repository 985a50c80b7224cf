// The completion of a sprite's download, delivered by the async pass: the image decoded
// into the sprite with the options of its record, the event's map, and the downloads that
// leave the sprite empty.
#include "draw/sprite_url_load.h"

#include "draw/sprite.h"
#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "ds/ds_value.h"
#include "net/request_context.h"
#include "platform/mutex.h"
#include "sprite_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Plays a finished sprite download through the async pass without any network and records the
// event that comes out. A test creates an empty sprite with its record, Deliver wraps that record
// and a body in a completed request and runs the pass, and Keep, called by the pass, copies the
// event's map into this struct. The tests then compare both the copied map and the sprite itself.
// Reading the maps with at() makes a missing key fail the test.
struct SDelivered
{
    int32_t event = 0;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> numbers;
};

class SpriteUrlLoadTest : public SpriteDrawTest
{
  protected:
    void SetUp() override { Start(SpriteGame()); }

    // A finished download of `body` with `status` for the record, delivered as the async
    // pass delivers it.
    SDelivered Deliver(void* record, int32_t status, const std::vector<uint8_t>& body)
    {
        // The pass below is not handed this context but finds it among the pending requests. The
        // body's size given here is the room that the copy below fills.
        auto* context = new HTTP_REQ_CONTEXT("http://127.0.0.1/pic.png", int32_t(body.size()), Sprite_OnUrlLoaded,
                                             Sprite_FreeUrlRecord, record, true);
        // An empty vector may have a null data pointer, which memcpy must not get even for zero
        // bytes.
        if (!body.empty()) std::memcpy(context->m_pData, body.data(), body.size());
        context->m_dataSize = int32_t(body.size());
        context->m_httpStatus = status;
        context->m_status = kHttpStatusComplete;
        SDelivered delivered;
        // Both locks are held for the whole pass, HTTP before data structures, and are released in
        // reverse order on return.
        MutexLock http(HttpMutex_Get());
        DsMutexHold ds;
        HttpReq_ProcessPending(Keep, &delivered);
        return delivered;
    }

    static void Keep(int32_t event, int32_t map, void* user)
    {
        auto* delivered = static_cast<SDelivered*>(user);
        delivered->event = event;
        CDS_Map* m = DsMap_Get(map);
        for (CDS_Map::SNode* n = m != nullptr ? m->FirstNode() : nullptr; n != nullptr; n = m->NextNode(n)) {
            const std::string key = n->pair.key.str->Text();
            if (RValue_Kind(n->pair.value) == VALUE_STRING)
                delivered->texts[key] = n->pair.value.str->Text();
            else
                delivered->numbers[key] = n->pair.value.real;
        }
        // Keep has to dispose of the map it is given, and does so after the texts were copied out.
        // A negative handle means there is no map, in which case the loop above did not run
        // either.
        if (map >= 0) DsMap_DestroyHandle(map);
    }

    static std::vector<uint8_t> Picture()
    {
        // Green in columns 0 to 3 and blue in 4 to 7: split into two frames, the picture gives one
        // colour per frame, 4 pixels wide.
        return Image_EncodePNG(RgbaImage(8, 4, [](int x, int) { return x < 4 ? kGreen : kBlue; }), 8, 4);
    }
};

TEST_F(SpriteUrlLoadTest, TheImageArrivesWithTheOptionsOfItsRecord)
{
    int32_t index = -1;
    // After the index come the origin (1, 2), the frame count 2 and the collision kind, which the
    // checks below look for once the image has arrived.
    void* record = Sprite_AddEmptyForExtension(&index, 1, 2, 2, 1); // precise
    ASSERT_GE(index, 0);
    EXPECT_EQ(Sprite_Get(index)->m_numFrames, 0);
    const SDelivered delivered = Deliver(record, 200, Picture());
    EXPECT_EQ(delivered.event, kEventAsyncImageLoaded);
    EXPECT_EQ(delivered.texts.at("filename"), "http://127.0.0.1/pic.png");
    EXPECT_EQ(delivered.numbers.at("id"), index);
    EXPECT_EQ(delivered.numbers.at("http_status"), 200);
    EXPECT_EQ(delivered.numbers.at("status"), 0);
    const CSprite* sprite = Sprite_Get(index);
    EXPECT_EQ(sprite->m_numFrames, 2);
    EXPECT_EQ(sprite->m_width, 4);
    EXPECT_EQ(sprite->m_xOrigin, 1);
    EXPECT_EQ(sprite->m_yOrigin, 2);
    EXPECT_TRUE(sprite->m_useMask);
    EXPECT_EQ(Sprite_Find(Sprite_GetName(index)), index);
    VertexBuilder_Flush();
    GR_D3D_Clear(kBlack, 1.0f, 3);
    // Frame 1 with its origin at (11, 12) covers (10, 10) to (13, 13), so the pixel read next lies
    // inside it and shows the blue half.
    Sprite_Get(index)->DrawSimple(1, 11, 12);
    EXPECT_EQ(Pixel(12, 11), kBlue);
}

TEST_F(SpriteUrlLoadTest, FailedDownloadsLeaveTheSpriteEmpty)
{
    struct SCase
    {
        int32_t status;
        std::vector<uint8_t> body;
        double eventStatus;
        const char* log;
    };
    // The event's "status" is not the HTTP status: a 404 and an undecodable body both report 0,
    // and just the empty body gives -1. The 404 carries a valid picture, so the code alone must
    // keep it out of the sprite.
    const SCase cases[] = {
        {404, Picture(), 0, ""},
        {200, {}, -1, ""},
        {200, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, 0,
         "Failed to decode data in Sprite_Add http://127.0.0.1/pic.png\n"},
    };
    for (const SCase& c : cases) {
        int32_t index = -1;
        void* record = Sprite_AddEmptyForExtension(&index, 0, 0, 1, 0);
        CCaptureConsole console(g_DebugConsole);
        const SDelivered delivered = Deliver(record, c.status, c.body);
        EXPECT_EQ(delivered.event, kEventAsyncImageLoaded) << c.status;
        EXPECT_EQ(delivered.numbers.at("http_status"), c.status);
        EXPECT_EQ(delivered.numbers.at("status"), c.eventStatus);
        EXPECT_EQ(Sprite_Get(index)->m_numFrames, 0);
        EXPECT_EQ(console.m_text, c.log);
    }
    // A sprite deleted while it downloads is left alone.
    int32_t index = -1;
    void* record = Sprite_AddEmptyForExtension(&index, 0, 0, 1, 0);
    Sprite_Delete(index);
    // The event still goes out with the old index, but the sprite is not brought back.
    EXPECT_EQ(Deliver(record, 200, Picture()).numbers.at("id"), index);
    EXPECT_EQ(Sprite_Get(index), nullptr);
}

} // namespace
