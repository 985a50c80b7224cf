// Sample tables of real and colour tracks: constant and curve keyframes turned into rows of
// samples, evaluation with and without interpolation, rebuilding after a change of the
// store, colour packing and the integral over a span.
#include "sequence/parameter_track.h"

#include "sequence_fixture.h"

#include <vector>

namespace {

// One constant keyframe of a test track. The stretch flag comes last with a default, so most cases
// can leave it out.
struct SConstant
{
    float frame, length, value;
    bool stretch = false;
};

class ParameterTrackTest : public SequenceObjectTest
{
  protected:
    // Builds a track whose keys name no curve (-1) and so hold plain values. With interpolation 1
    // the track blends between samples, with 0 it keeps the last one. The track comes back
    // unpinned, so the caller has to pin it.
    static CSequenceRealTrack* RealTrack(std::vector<SConstant> keyframes, int32_t interpolation)
    {
        auto* track = static_cast<CSequenceRealTrack*>(SequenceTrack_New(TRACK_REAL, true));
        track->m_interpolation = interpolation;
        for (const SConstant& k : keyframes)
            AddReal(track, k.frame, k.length, k.stretch, k.value, -1, nullptr);
        return track;
    }
    // Adds one keyframe with a single key on channel 0. A curve of -1 and a null embedded curve
    // make it a constant; m_hasEmbeddedCurve has to agree with the pointer. The ASSERT leaves only
    // this helper, so a test goes on after a refused keyframe, though it is marked as failed.
    static void AddReal(CSequenceParameterTrack* track, float frame, float length, bool stretch, float value,
                        int32_t curve, CAnimCurve* embedded)
    {
        auto* key = new CRealTrackKey();
        key->m_channel = 0;
        key->m_value = value;
        key->m_curve = curve;
        key->m_hasEmbeddedCurve = embedded != nullptr;
        key->m_embeddedCurve = embedded;
        auto* map = new Keyframe<CRealTrackKey*>::ChannelMap(1);
        map->Insert(0, key);
        ASSERT_TRUE(KeyframeStore_As<CRealTrackKey>(track->m_keyframeStore)->AddKeyframe(frame, length, stretch,
                                                                                        false, map));
    }
    // Evaluates channel 0 and fails the test when there is no value. The start value of -1000 is
    // expected by no case, so an unwritten result shows up. Evaluating also builds the sample
    // tables, which Row and the integration rely on.
    static float At(CSequenceParameterTrack* track, double position, double length = 60)
    {
        float value = -1000;
        EXPECT_TRUE(track->Evaluate(0, position, length, &value)) << position;
        return value;
    }
    // Copies the samples of a row as they stand without building them, so At has to run first.
    static std::vector<std::pair<float, float>> Row(const CSequenceParameterTrack* track, int32_t row)
    {
        std::vector<std::pair<float, float>> samples;
        for (int32_t i = 0; i < track->SampleCount(row); ++i)
            samples.emplace_back(track->Samples(row)[i].position, track->Samples(row)[i].value);
        return samples;
    }
};

using Samples = std::vector<std::pair<float, float>>;

TEST_F(ParameterTrackTest, ConstantKeyframesMakeSamplesAtTheirFramesAndEnds)
{
    CSequenceRealTrack* lerp = Pin(RealTrack({{0, 1, 10}, {10, 1, 20}}, 1));
    // Position 5 lies halfway between 10 and 20 and gives 15. Positions before the first sample or
    // after the last take the value of that end.
    const std::pair<double, float> cases[] = {{5, 15}, {-3, 10}, {50, 20}, {0, 10}, {10, 20}};
    for (auto [x, y] : cases)
        EXPECT_FLOAT_EQ(At(lerp, x), y) << x;
    EXPECT_EQ(Row(lerp, 0), (Samples{{0, 10}, {10, 20}}));
    CSequenceRealTrack* steps = Pin(RealTrack({{0, 1, 10}, {10, 1, 20}}, 0));
    EXPECT_FLOAT_EQ(At(steps, 5), 10);
    CSequenceRealTrack* held = Pin(RealTrack({{0, 4, 10}, {10, 1, 20}}, 1));
    // The first keyframe holds 10 up to its end at frame 4 and the blend runs from there to frame
    // 10. Position 7 is 3 of 6 frames along, so 15. A length of 1, as in the track above, adds no
    // end sample.
    EXPECT_FLOAT_EQ(At(held, 7), 15);
    EXPECT_EQ(Row(held, 0), (Samples{{0, 10}, {4, 10}, {10, 20}}));
    CSequenceRealTrack* stretched = Pin(RealTrack({{0, 1, 10, true}, {10, 1, 20, true}}, 1));
    At(stretched, 0, 59);
    // A stretched keyframe reaches to the next one, and the last to the end of the sequence: a
    // length of 59 puts the final sample at 60. Two samples share position 10, so the value jumps
    // there even with interpolation on.
    EXPECT_EQ(Row(stretched, 0), (Samples{{0, 10}, {10, 10}, {10, 20}, {60, 20}}));
}

TEST_F(ParameterTrackTest, TablesFollowTheStoreAndTheDisableTag)
{
    CSequenceRealTrack* track = Pin(RealTrack({{0, 1, 10}}, 1));
    EXPECT_FLOAT_EQ(At(track, 3), 10);
    AddReal(track, 10, 1, false, 30, -1, nullptr);
    EXPECT_FLOAT_EQ(At(track, 5), 20); // the new keyframe changed the store: rebuilt
    track->SetEnabled(false);
    float value = -1;
    // A disabled track gives no value and leaves the output alone, which the untouched -1 shows.
    EXPECT_FALSE(track->Evaluate(0, 5, 60, &value));
    EXPECT_EQ(value, -1);
    CSequenceRealTrack* empty = Pin(RealTrack({}, 1));
    EXPECT_FALSE(empty->Evaluate(0, 5, 60, &value));
}

TEST_F(ParameterTrackTest, CurveKeysStretchTheirCurveOverTheKeyframe)
{
    CAnimCurve* curve = g_AnimCurveManager.CreateCurve();
    CAnimCurveChannel* channel = NewChannel(ANIMCURVE_LINEAR, {{0, 0}, {1, 100}});
    curve->SetChannels(&channel, 1);
    auto* track = Pin(static_cast<CSequenceRealTrack*>(SequenceTrack_New(TRACK_REAL, true)));
    track->m_interpolation = 1;
    AddReal(track, 10, 20, false, 0, curve->m_id, nullptr);
    // The curve runs from 0 to 1 and is laid over frames 10 to 30, so position 20 is its middle
    // and gives 50. The key's own value is 0 and plays no part in the result.
    EXPECT_FLOAT_EQ(At(track, 20), 50);
    EXPECT_EQ(Row(track, 0), (Samples{{10, 0}, {30, 100}}));
    channel->m_points[1]->m_value = 200;
    channel->m_points[1]->MarkChanged(); // the curve changed: the track's table follows
    EXPECT_FLOAT_EQ(At(track, 20), 100);

    auto* missing = Pin(static_cast<CSequenceRealTrack*>(SequenceTrack_New(TRACK_REAL, true)));
    AddReal(missing, 0, 5, false, 0, 7, nullptr); // names an empty slot: logged, no samples
    float value = 0;
    EXPECT_FALSE(missing->Evaluate(0, 1, 60, &value));
}

TEST_F(ParameterTrackTest, ColourChannelsPackIntoOneColour)
{
    auto* track = Pin(static_cast<CSequenceColorTrack*>(SequenceTrack_New(TRACK_COLOUR, true)));
    auto* key = new CColorTrackKey();
    key->m_channel = 0;
    key->m_colour = 0xFF007FFF; // a 1, b 0, g 0.5, r 1
    auto* map = new Keyframe<CColorTrackKey*>::ChannelMap(1);
    map->Insert(0, key);
    ASSERT_TRUE(KeyframeStore_As<CColorTrackKey>(track->m_keyframeStore)->AddKeyframe(0, 1, false, false, map));
    uint32_t colour = 0;
    ASSERT_TRUE(track->Evaluate(0, 0, 60, &colour));
    EXPECT_EQ(colour, 0xFF007FFFu);
    // Half of 255 is 127.5 and the fraction is dropped, giving 127. Values below zero give 255,
    // just as those above one do, and not 0.
    const std::pair<float, uint32_t> bytes[] = {{1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {-0.1f, 255}, {-0.2f, 255}, {2.0f, 255}};
    for (auto [v, b] : bytes)
        EXPECT_EQ(SequenceColour_Byte(v), b) << v;
}

TEST_F(ParameterTrackTest, IntegralOverASpan)
{
    CSequenceRealTrack* track = Pin(RealTrack({{0, 1, 0}, {10, 1, 10}}, 1));
    At(track, 0); // builds the tables, which integration does not
    float area = 0;
    ASSERT_TRUE(track->IntegrateChannel(0, 0, 10, &area));
    // The value climbs from 0 to 10 over 10 frames: a triangle of 10 * 10 / 2 = 50.
    EXPECT_FLOAT_EQ(area, 50);
    ASSERT_TRUE(track->IntegrateChannel(0, 5, 15, &area));
    // From 5 to 10 the mean is 7.5 over 5 frames, 37.5; after the last sample its value 10 is held
    // for 5 more frames, which adds 50.
    EXPECT_FLOAT_EQ(area, 37.5f + 50);
    // An empty span succeeds and overwrites the area with 0, while a channel without a row is a
    // failure.
    ASSERT_TRUE(track->IntegrateChannel(0, 4, 4, &area));
    EXPECT_EQ(area, 0);
    EXPECT_FALSE(track->IntegrateChannel(1, 0, 10, &area));
}

} // namespace
