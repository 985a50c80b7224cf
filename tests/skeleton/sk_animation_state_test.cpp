// Playback on the hero data: keys interpolate, mixes blend from the replaced entry, tracks
// grow on demand, keyed events fire as track time passes them forwards (across the loop
// point too), and the listener may change the tracks it is told about.
#include "skeleton/sk_animation_state.h"

#include "skeleton/sk_skeleton.h"
#include "skeleton_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

struct SHeard
{
    std::vector<float> times;
    std::vector<int32_t> tracks;
    std::function<void(SkAnimationState*)> then; // runs inside the listener
};

void Listen(SkAnimationState* state, int32_t kind, SkTrackEntry* entry, const SkEvent* event)
{
    auto* heard = static_cast<SHeard*>(state->rendererObject);
    ASSERT_EQ(kind, SK_LISTENER_EVENT);
    heard->times.push_back(event->time);
    heard->tracks.push_back(entry->trackIndex);
    if (heard->then) heard->then(state);
}

class SkAnimationStateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m_data.m_data, nullptr);
        m_skeleton = SkSkeleton_Create(m_data.m_data);
        m_stateData = SkAnimationStateData_Create(m_data.m_data);
        m_state = SkAnimationState_Create(m_stateData);
        m_state->rendererObject = &m_heard;
        m_state->listener = Listen;
    }
    void TearDown() override
    {
        SkAnimationState_Dispose(m_state);
        SkAnimationStateData_Dispose(m_stateData);
        SkSkeleton_Dispose(m_skeleton);
    }

    SkAnimation* Animation(const char* name) { return SkSkeletonData_FindAnimation(m_data.m_data, name); }
    float ArmRotation()
    {
        SkSkeleton_SetBonesToSetupPose(m_skeleton);
        SkAnimationState_Apply(m_state, m_skeleton);
        return m_skeleton->bones[1].rotation;
    }

    CSkeletonDataFixture m_data;
    SkSkeleton* m_skeleton = nullptr;
    SkAnimationStateData* m_stateData = nullptr;
    SkAnimationState* m_state = nullptr;
    SHeard m_heard;
};

TEST_F(SkAnimationStateTest, KeysInterpolateAndLoopingWraps)
{
    struct SCase
    {
        bool loop;
        float time, rotation;
    };
    const SCase cases[] = {
        {true, 0.25f, 22.5f}, {true, 1.5f, 45.0f}, {false, 1.5f, 90.0f}, {false, -1.0f, 0.0f}};
    for (const SCase& c : cases) {
        SkTrackEntry* entry = SkAnimationState_SetAnimation(m_state, 0, Animation("walk"), c.loop);
        entry->trackTime = c.time;
        EXPECT_NEAR(ArmRotation(), c.rotation, 1e-4) << c.loop << " " << c.time;
    }
}

TEST_F(SkAnimationStateTest, AMixBlendsFromTheReplacedEntryUntilItsDurationHasPassed)
{
    SkAnimationStateData_SetMixByName(m_stateData, "walk", "idle", 0.5f);
    SkAnimationStateData_SetMixByName(m_stateData, "walk", "nope", 9.0f); // names no animation
    EXPECT_EQ(m_stateData->mixes.size(), 1u);
    SkTrackEntry* walk = SkAnimationState_SetAnimation(m_state, 0, Animation("walk"), true);
    walk->trackTime = 0.5f; // arm at 45
    SkTrackEntry* idle = SkAnimationState_SetAnimation(m_state, 0, Animation("idle"), true);
    EXPECT_EQ(idle->mixDuration, 0.5f);
    ASSERT_EQ(idle->mixingFrom, walk);
    EXPECT_NEAR(ArmRotation(), 45.0f, 1e-4); // idle keys nothing: walk's pose stays
    SkAnimationState_Update(m_state, 0.25f);
    EXPECT_EQ(walk->trackTime, 0.75f);
    EXPECT_EQ(idle->mixTime, 0.25f);
    SkAnimationState_Update(m_state, 0.25f);
    EXPECT_EQ(idle->mixingFrom, nullptr);
    // Back to walk: no mix is set that way, so idle goes at once.
    SkTrackEntry* again = SkAnimationState_SetAnimation(m_state, 0, Animation("walk"), false);
    EXPECT_EQ(again->mixDuration, 0.0f);
    EXPECT_EQ(again->mixingFrom, nullptr);
}

TEST_F(SkAnimationStateTest, TracksGrowOnDemandAndHigherOnesApplyLast)
{
    EXPECT_EQ(SkAnimationState_SetAnimation(m_state, -1, Animation("walk"), true), nullptr);
    SkAnimationState_SetAnimation(m_state, 2000000000, Animation("walk"), true)->trackTime = 1.0f;
    SkAnimationState_SetAnimation(m_state, 3, Animation("walk"), true)->trackTime = 0.5f;
    EXPECT_EQ(m_state->trackCount, 2000000001);
    EXPECT_EQ(SkAnimationState_GetCurrent(m_state, 4), nullptr);
    EXPECT_NEAR(ArmRotation(), 0.0f, 1e-4); // track 2000000000, looped back to its start, last
    SkAnimationState_ClearTrack(m_state, 2000000000);
    EXPECT_NEAR(ArmRotation(), 45.0f, 1e-4);
    EXPECT_EQ(m_state->trackCount, 2000000001);
}

TEST_F(SkAnimationStateTest, KeyedEventsFireWhenTrackTimePassesThemForwards)
{
    struct SCase
    {
        bool loop;
        float from, step;
        std::vector<float> heard;
    };
    const SCase cases[] = {
        {true, 0.0f, 0.1f, {0.0f}},                                   // a key at the start time fires
        {true, 0.1f, 0.4f, {}},                                       // [0.1, 0.5) misses 0.5
        {true, 0.1f, 0.45f, {0.5f}},      {true, 0.9f, 0.2f, {0.0f}}, // across the loop point
        {true, 0.9f, 1.7f, {0.0f, 0.5f}}, // the rest of the loop and one more at most
        {false, 0.9f, 0.2f, {}},          // no loop: nothing after the end
        {true, 0.5f, 0.0f, {}},
    };
    for (const SCase& c : cases) {
        SkAnimationState_SetAnimation(m_state, 0, Animation("walk"), c.loop)->trackTime = c.from;
        m_heard.times.clear();
        SkAnimationState_Update(m_state, c.step);
        EXPECT_EQ(m_heard.times, c.heard) << c.loop << " " << c.from << " + " << c.step;
    }
    // Track time set directly fires nothing.
    m_heard.times.clear();
    SkAnimationState_GetCurrent(m_state, 0)->trackTime = 0.75f;
    SkAnimationState_Apply(m_state, m_skeleton);
    EXPECT_TRUE(m_heard.times.empty());
    // A step that is not a number changes nothing.
    SkAnimationState_Update(m_state, NAN);
    EXPECT_EQ(SkAnimationState_GetCurrent(m_state, 0)->trackTime, 0.75f);
}

TEST_F(SkAnimationStateTest, TheListenerMayChangeTheTracksItHearsAbout)
{
    SkAnimationState_SetAnimation(m_state, 0, Animation("walk"), true)->trackTime = 0.9f;
    SkAnimationState_SetAnimation(m_state, 1, Animation("walk"), true)->trackTime = 0.9f;
    int calls = 0;
    m_heard.then = [&](SkAnimationState* state) {
        // Both entries go while both of their events wait; the second still reads its entry.
        if (calls++ == 0) {
            SkAnimationState_ClearTrack(state, 1);
            SkAnimationState_SetAnimation(state, 0, Animation("idle"), true);
            SkAnimationState_Update(state, 0.0f);
        }
    };
    SkAnimationState_Update(m_state, 0.2f);
    EXPECT_EQ(m_heard.tracks, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(SkAnimationState_GetCurrent(m_state, 1), nullptr);
    EXPECT_EQ(SkAnimationState_GetCurrent(m_state, 0)->animation, Animation("idle"));
}

} // namespace
