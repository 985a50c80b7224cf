// Keyframe stores: insertion by frame, refusal of a frame already there, change stamps
// propagated from keys (and, for real keyframes, from the curves they name) to the store.
#include "sequence/keyframe.h"

#include "sequence_fixture.h"

#include <vector>

namespace {

using RealStore = CKeyFrameStore<CRealTrackKey*>;

class KeyframeTest : public SequenceObjectTest
{
  protected:
    // Wraps the key in a new channel map and offers it to the store. A successful AddKeyframe
    // leaves the map with the store; after a refusal it still belongs to this helper, which
    // deletes it. The key goes in under its own m_channel, so that must be set before the call.
    // Without a key the keyframe has an empty map.
    static bool Add(RealStore* store, float frame, CRealTrackKey* key = nullptr)
    {
        auto* map = new Keyframe<CRealTrackKey*>::ChannelMap(1);
        if (key != nullptr) map->Insert(key->m_channel, key);
        if (store->AddKeyframe(frame, 1, false, false, map)) return true;
        delete map;
        return false;
    }
    static std::vector<float> Frames(const RealStore* store)
    {
        std::vector<float> frames;
        for (int32_t i = 0; i < store->m_count; ++i)
            frames.push_back(store->m_keyframes[i]->m_frame);
        return frames;
    }
};

TEST_F(KeyframeTest, KeyframesStayInFrameOrderAndFramesAreUnique)
{
    RealStore* store = Pin(new RealStore());
    for (float frame : {10.0f, 0.0f, 5.0f})
        EXPECT_TRUE(Add(store, frame));
    EXPECT_EQ(Frames(store), (std::vector<float>{0, 5, 10}));
    // Frame 5 is taken, so the store refuses the keyframe and its count stays at 3.
    EXPECT_FALSE(Add(store, 5.0f));
    EXPECT_EQ(store->GetNumKeyframes(), 3);
    EXPECT_TRUE(Add(store, 12.5f));
    EXPECT_TRUE(Add(store, 7.5f));
    EXPECT_EQ(Frames(store), (std::vector<float>{0, 5, 7.5f, 10, 12.5f}));
    // At(2) is frame 7.5, the last one added. It took its stamp when it was made and the store
    // took the next one on accepting it, hence the difference of 1.
    EXPECT_EQ(store->At(2)->m_changeStamp + 1, store->m_changeStamp);
    Collect(); // the store keeps its keyframes
    EXPECT_EQ(store->At(4)->m_objectKind, OBJECT_KIND_KEYFRAME);
}

TEST_F(KeyframeTest, ChangesOfKeysReachTheStore)
{
    auto* store = Pin(new CKeyFrameStore<CBoolTrackKey*>());
    auto* key = new CBoolTrackKey();
    key->m_channel = 0;
    auto* map = new Keyframe<CBoolTrackKey*>::ChannelMap(1);
    map->Insert(0, key);
    ASSERT_TRUE(store->AddKeyframe(0, 1, false, false, map));
    // Taken after the insertion, which itself moves the store's stamp; an earlier value would make
    // the next check true.
    const int32_t since = store->m_changeStamp;
    EXPECT_FALSE(store->ChangedSince(since));
    key->MarkChanged();
    EXPECT_TRUE(store->ChangedSince(since));
    // The store takes over the key's stamp instead of drawing a new one from the counter.
    EXPECT_EQ(store->m_changeStamp, key->m_changeStamp);
}

TEST_F(KeyframeTest, RealKeyframesFollowTheCurvesTheirKeysName)
{
    // Ids are handed out from 0, so three curves are needed before the key's m_curve of 2 names
    // one.
    for (int i = 0; i < 3; ++i)
        g_AnimCurveManager.CreateCurve();
    RealStore* store = Pin(new RealStore());
    auto* key = new CRealTrackKey();
    key->m_channel = 0;
    key->m_curve = 2;
    ASSERT_TRUE(Add(store, 0, key));
    const int32_t since = store->m_changeStamp;
    EXPECT_FALSE(store->ChangedSince(since));
    key->MarkChanged(); // the key itself is not asked
    EXPECT_FALSE(store->ChangedSince(since));
    g_AnimCurveManager.GetCurve(2)->MarkChanged();
    EXPECT_TRUE(store->ChangedSince(since));
}

TEST_F(KeyframeTest, KeyDefaultsAndClasses)
{
    auto* text = new CTextTrackKey();
    EXPECT_EQ(text->m_fontIndex, -1);
    EXPECT_EQ(text->AlignmentH(), 0);
    // The low byte is the horizontal alignment and the byte above it the vertical one: 0x0201
    // gives 1 and 2.
    text->m_alignment = 0x0201;
    EXPECT_EQ(text->AlignmentH(), 1);
    EXPECT_EQ(text->AlignmentV(), 2);
    EXPECT_STREQ(text->m_className, "SequenceTextKeyframeData");
    auto* colour = new CColorTrackKey();
    EXPECT_EQ(colour->m_colour, 0xFFFFFFFFu);
    EXPECT_EQ(colour->m_channel, -1);
    colour->m_curve = 3; // names an empty slot: no curve
    EXPECT_EQ(colour->UsedCurve(), nullptr);
    auto* moment = new CMomentEventKey();
    EXPECT_STREQ(moment->m_className, "SequenceKeyframeData");
    EXPECT_EQ(moment->m_objectKind, OBJECT_KIND_TRACK_KEY);
    EXPECT_TRUE(moment->HasValue("event"));
}

} // namespace
