// Animation curves: evaluation of linear, bezier and smooth channels from their samples,
// resampling only after a change, the curve table's slots, and the script properties of
// curves, channels and points.
#include "sequence/anim_curve.h"

#include "sequence_fixture.h"
#include "value/ref_array.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_ids.h"
#include "vm/vm_services.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using AnimCurveTest = SequenceObjectTest;

TEST_F(AnimCurveTest, LinearChannelInterpolatesBetweenClampedSamples)
{
    CAnimCurveChannel* channel = Pin(NewChannel(ANIMCURVE_LINEAR, {{0, 0}, {1, 10}}));
    const std::pair<float, float> cases[] = {{0.5f, 5}, {-3, 0}, {7, 10}, {0.25f, 2.5f}, {1, 10}};
    for (auto [x, y] : cases)
        EXPECT_FLOAT_EQ(channel->Evaluate(x), y) << x;
    EXPECT_TRUE(std::isnan(channel->Evaluate(NAN)));

    CAnimCurveChannel* inner = Pin(NewChannel(ANIMCURVE_LINEAR, {{0.2f, 2}, {0.4f, 4}}));
    EXPECT_FLOAT_EQ(inner->Evaluate(1.0f), 10.0f); // beyond the outer samples: along the last segment
    CAnimCurveChannel* step = Pin(NewChannel(ANIMCURVE_LINEAR, {{0.5f, 2}, {0.5f, 3}, {1, 4}}));
    EXPECT_FLOAT_EQ(step->Evaluate(0.25f), 2.0f); // equal x: the first one's value
    EXPECT_FLOAT_EQ(Pin(NewChannel(ANIMCURVE_LINEAR, {{0.3f, 7}}))->Evaluate(0.9f), 7.0f);
    EXPECT_FLOAT_EQ(Pin(NewChannel(ANIMCURVE_LINEAR, {}))->Evaluate(0.5f), 0.0f);
}

// The search takes the probes of the plain bisection, so points out of order give the same
// answer as that loop (here the reference) at every position, not just a sorted answer.
TEST_F(AnimCurveTest, SearchMatchesThePlainBisectionOnAnyData)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
    for (int count = 2; count <= 70; ++count) {
        CAnimCurveChannel* channel = Pin(new CAnimCurveChannel());
        std::vector<CCurvePoint*> points;
        for (int i = 0; i < count; ++i) {
            auto* p = new CCurvePoint();
            p->m_posx = i % 5 == 0 ? unit(random) : float(i) / float(count); // mostly rising, some not
            p->m_value = unit(random) * 10.0f;
            points.push_back(p);
        }
        channel->SetPoints(points.data(), count);
        for (int k = 0; k < 50; ++k) {
            const float x = std::clamp(unit(random), 0.0f, 1.0f);
            const float got = channel->Evaluate(x);
            const SCurveSample* s = channel->m_samples;
            int32_t lo = 0, hi = count - 1, mid = hi >> 1;
            while (mid != lo) {
                if (s[mid].x <= x)
                    lo = mid;
                else
                    hi = mid;
                mid = (lo + hi) >> 1;
            }
            const SCurveSample& a = s[mid];
            const SCurveSample& b = s[mid + 1];
            const float want = a.x == b.x ? a.y : (x - a.x) / (b.x - a.x) * (b.y - a.y) + a.y;
            ASSERT_EQ(got, want) << count << " points at " << x;
        }
    }
}

TEST_F(AnimCurveTest, BezierAndSmoothSampleCounts)
{
    CAnimCurveChannel* bezier = Pin(NewChannel(ANIMCURVE_BEZIER, {{0, 0}, {1, 10}}));
    bezier->Evaluate(0);
    ASSERT_EQ(bezier->m_sampleCount, 33);
    EXPECT_EQ(bezier->m_samples[0].x, 0.0f);
    EXPECT_EQ(bezier->m_samples[32].x, 1.0f);
    EXPECT_EQ(bezier->m_samples[32].y, 10.0f);
    EXPECT_NEAR(bezier->Evaluate(0.5f), 5.0f, 1e-5f); // handles 0: a straight line

    CAnimCurveChannel* smooth = Pin(NewChannel(ANIMCURVE_SMOOTH, {{0, 0}, {0.5f, 8}, {1, 2}}));
    smooth->Evaluate(0);
    ASSERT_EQ(smooth->m_sampleCount, 2 * 16 + 1);
    for (int segment = 0; segment < 2; ++segment) {
        const SCurveSample& first = smooth->m_samples[segment * 16];
        EXPECT_NEAR(first.x, segment * 0.5f, 1e-6f);
        EXPECT_NEAR(first.y, segment * 8.0f, 1e-5f);
        for (int j = 1; j < 16; ++j)
            EXPECT_GE(smooth->m_samples[segment * 16 + j].x, smooth->m_samples[segment * 16 + j - 1].x);
    }
    EXPECT_EQ(Pin(NewChannel(ANIMCURVE_SMOOTH, {{0, 0}, {1, 1}}))->Evaluate(0) , 0.0f);

    for (int32_t type : {ANIMCURVE_BEZIER, ANIMCURVE_SMOOTH}) {
        CAnimCurveChannel* lone = Pin(NewChannel(type, {{0, 3}}));
        EXPECT_EQ(lone->Evaluate(0.5f), 0.0f) << type; // logged; no samples
        EXPECT_EQ(lone->m_sampleCount, 0);
    }
}

TEST_F(AnimCurveTest, SmoothValuesScaleIntoARangeOfAtLeastOne)
{
    // A range under 1 is not stretched, values below 0 scale against about 0: either way the
    // curve still passes through its points.
    for (auto points : {std::initializer_list<std::pair<float, float>>{{0, 0.1f}, {0.5f, 0.4f}, {1, 0.2f}},
                        std::initializer_list<std::pair<float, float>>{{0, -5}, {0.5f, -1}, {1, -3}}}) {
        CAnimCurveChannel* channel = Pin(NewChannel(ANIMCURVE_SMOOTH, points));
        for (const auto& [x, y] : points)
            EXPECT_NEAR(channel->Evaluate(x), y, 1e-5f) << x;
    }
}

TEST_F(AnimCurveTest, ResamplesOnlyAfterAPointChanged)
{
    CAnimCurveChannel* channel = Pin(NewChannel(ANIMCURVE_LINEAR, {{0, 0}, {1, 10}}));
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 5.0f);
    channel->m_samples[0].y = 100.0f; // stale data shows while nothing changed
    EXPECT_FLOAT_EQ(channel->Evaluate(0.0f), 100.0f);
    ++g_SequenceChangeCounter;
    EXPECT_FLOAT_EQ(channel->Evaluate(0.0f), 100.0f);
    Set(channel->m_points[1], "value", RValue_MakeReal(20));
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 10.0f);
    // A point changed right after the first use, with nothing moving the counter in between.
    CAnimCurveChannel* fresh = Pin(NewChannel(ANIMCURVE_LINEAR, {{0, 0}, {1, 10}}));
    EXPECT_FLOAT_EQ(fresh->Evaluate(0.5f), 5.0f);
    Set(fresh->m_points[1], "value", RValue_MakeReal(20));
    EXPECT_FLOAT_EQ(fresh->Evaluate(0.5f), 10.0f);
    Set(channel, "type", RValue_MakeReal(ANIMCURVE_BEZIER));
    EXPECT_EQ(channel->m_sampleCount, 0);
    channel->Evaluate(0);
    EXPECT_EQ(channel->m_sampleCount, 33);
}

TEST_F(AnimCurveTest, IterationsPastWhatSamplesHoldFailBeforeCounting)
{
    CAnimCurveChannel* channel = Pin(NewChannel(ANIMCURVE_BEZIER, {{0, 0}, {1, 1}}, 1 << 30));
    channel->Evaluate(0.5f); // 2^31 samples: refused up front, no sample made
    EXPECT_EQ(channel->m_sampleCount, 0);
}

TEST_F(AnimCurveTest, CurveTableSlotsAndNames)
{
    CAnimCurve* curves[3];
    for (CAnimCurve*& curve : curves)
        curve = g_AnimCurveManager.CreateCurve();
    g_AnimCurveManager.DestroyCurve(curves[1]);
    EXPECT_FALSE(g_AnimCurveManager.CurveExists(1));
    CAnimCurve* next = g_AnimCurveManager.CreateCurve();
    EXPECT_EQ(next->m_id, 1);
    curves[0]->SetName("twin");
    curves[2]->SetName("twin");
    EXPECT_EQ(g_AnimCurveManager.FindCurve("twin"), 0);
    EXPECT_EQ(g_AnimCurveManager.FindCurve("Twin"), -1);
    EXPECT_EQ(g_AnimCurveManager.GetCurve(-1), nullptr);
    EXPECT_EQ(g_AnimCurveManager.GetCurve(4), nullptr);
    g_AnimCurveManager.DestroyCurve(curves[1]); // not listed any more: nothing
    EXPECT_EQ(g_AnimCurveManager.m_count, 3);

    // A curve that must take a slot moves the one there past the given first slot.
    auto* placed = new CAnimCurve();
    ASSERT_TRUE(g_AnimCurveManager.PlaceCurve(placed, 0, 5));
    EXPECT_EQ(placed->m_id, 0);
    EXPECT_EQ(curves[0]->m_id, 5);
    EXPECT_EQ(g_AnimCurveManager.GetCurve(5), curves[0]);
    EXPECT_EQ(g_AnimCurveManager.m_count, 4);
    Collect(); // listed curves are pinned
    EXPECT_EQ(g_AnimCurveManager.GetCurve(5)->m_objectKind, OBJECT_KIND_ANIMCURVE);
}

TEST_F(AnimCurveTest, PropertiesOfCurvesChannelsAndPoints)
{
    CAnimCurve* curve = g_AnimCurveManager.CreateCurve();
    CAnimCurveChannel* a = NewChannel(ANIMCURVE_LINEAR, {{0, 0}, {1, 1}});
    CAnimCurveChannel* b = NewChannel(ANIMCURVE_LINEAR, {});
    Set(curve, "channels", Objects({RValue_MakeObject(a), RValue_MakeObject(b)}));
    EXPECT_EQ(curve->m_channelCount, 2);
    Set(curve, "name", Text("fade"));
    EXPECT_STREQ(curve->m_name, "fade");

    RValue channels = Get(curve, "channels");
    ASSERT_EQ(RValue_Kind(channels), VALUE_ARRAY);
    EXPECT_EQ(channels.arr->m_length, 2);
    RValue_Free(&channels);
    RValue second = Get(curve, "channels", 1);
    EXPECT_EQ(second.obj, b);
    RValue_Free(&second);
    EXPECT_EQ(ErrorOf([&] { Get(curve, "channels", 2); }), "Trying to access entry 2 in an array with 2 elements");
    EXPECT_EQ(ErrorOf([&] { Get(curve, "name", 0); }), "trying to index a property which is not an array");
    EXPECT_EQ(ErrorOf([&] { Set(curve, "channels", Objects({}), 0); }),
              "Can't currently set an individual element of the channels property");
    EXPECT_EQ(ErrorOf([&] { Set(curve, "channels", Objects({RValue_MakeObject(a), RValue_MakeReal(1)})); }),
              "Entry 1 in array passed to channels property is not an animation curve channel");
    EXPECT_EQ(curve->m_channelCount, 2);
    Set(curve, "channels", RValue_MakeReal(3)); // no array: nothing changes
    EXPECT_EQ(curve->m_channelCount, 2);

    CCurvePoint* p = a->m_points[0];
    EXPECT_EQ(ErrorOf([&] { Set(a, "points", Objects({RValue_MakeObject(p), RValue_MakeReal(3)})); }),
              "Entry 1 in array passed to points property is not a point");
    EXPECT_EQ(a->m_pointCount, 2);
    Set(a, "points", Objects({RValue_MakeObject(p)}));
    EXPECT_EQ(a->m_pointCount, 1);
    EXPECT_EQ(a->m_sampleCount, 0);
    Set(p, "posx", RValue_MakeInt32(1)); // any number, stored as a float
    EXPECT_FLOAT_EQ(p->m_posx, 1.0f);
    Set(p, "posx", RValue_MakeReal(0.25));
    EXPECT_FLOAT_EQ(p->m_posx, 0.25f);
    RValue posx = Get(p, "posx");
    EXPECT_DOUBLE_EQ(posx.real, 0.25);
    Set(a, "iterations", RValue_MakeReal(4.9));
    EXPECT_EQ(a->m_iterations, 4);
    EXPECT_STREQ(a->m_className, "AnimationCurveChannel");
    EXPECT_STREQ(p->m_prototype->m_className, "CurvePointPrototype");
    Collect(); // the listed curve keeps its channels and their points
    EXPECT_EQ(a->m_points[0], p);
}

} // namespace
