// anim_curve.h: animation curves. A curve (CAnimCurve) holds named channels; a channel
// (CAnimCurveChannel) holds control points (CCurvePoint) and a curve type (0 linear,
// 1 smooth: centripetal Catmull-Rom, 2 bezier; others linear), turned into a cached list of
// samples that evaluation searches and interpolates. Every curve with an id lives in the one
// curve table, CAnimCurveManager, whose slot index is the id; curves embedded in keys are in
// no table.
// Invariant: a channel's samples are current while its sample count is not 0 and no point
// changed after the channel's change stamp; whatever changes the type, the iterations or the
// point list sets the count to 0. Curves in the table are pinned while they are listed.
#pragma once

#include <cstdint>

#include "sequence/sequence_base.h"

class CSequenceParameterTrack;

struct SCurveSample
{
    float x;
    float y;
};

class CCurvePoint final : public CSequenceBaseClass
{
  public:
    CCurvePoint();

    float m_posx = 0.0f;
    float m_value = 0.0f;
    // Handle offsets relative to the point; bezier channels only. The outgoing handle shapes
    // the segment that starts at the point, the incoming one the segment that ends there.
    float m_inX = 0.0f, m_inY = 0.0f;
    float m_outX = 0.0f, m_outY = 0.0f;
};

enum EAnimCurveType : int32_t
{
    ANIMCURVE_LINEAR = 0,
    ANIMCURVE_SMOOTH = 1,
    ANIMCURVE_BEZIER = 2,
};

class CAnimCurveChannel final : public CSequenceBaseClass
{
  public:
    CAnimCurveChannel();
    ~CAnimCurveChannel() override;
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void Update() override;

    // The value at x (clamped to [0, 1]); resamples first when needed. 0 without samples,
    // the one sample's value with one.
    float Evaluate(float x);
    // True without samples, or when a point changed after the channel (asked once per
    // counter value).
    bool NeedsResample()
    {
        if (m_sampleCount != 0 && m_updateStamp >= g_SequenceChangeCounter) return false;
        return PointsChanged();
    }
    void Resample();
    // A zeroed sample at the end of the list; null when the list cannot grow (reported by
    // the memory manager).
    SCurveSample* AppendSample();
    // After a resample made for a use: the channel is as new as every change so far.
    void TakeSampleStamp();
    // Replaces the points (an owned copy of the references); the samples are dropped.
    void SetPoints(CCurvePoint* const* points, int32_t count);
    void SetName(const char* name);

    char* m_name = nullptr; // owned
    int32_t m_type = ANIMCURVE_LINEAR;
    int32_t m_iterations = 16; // subdivisions of smooth and bezier segments
    int32_t m_pointCount = 0;
    CCurvePoint** m_points = nullptr; // owned array; the points are the collector's
    int32_t m_sampleCount = 0;
    int32_t m_sampleCapacity = 0;
    SCurveSample* m_samples = nullptr; // owned, in the order produced

  private:
    bool PointsChanged();
    // Grows the sample list to hold `count` samples; false (reported) past what it can hold.
    bool ReserveSamples(int64_t count);
    void SampleLinear();
    void SampleBezier();
    void SampleSmooth();
    void TakeNewestPointStamp();
};

class CAnimCurve final : public CSequenceBaseClass
{
  public:
    CAnimCurve();
    ~CAnimCurve() override;
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    // A curve still listed in the table leaves it first.
    void Free(bool keepSmallMap) override;
    void ReleaseWeakRefs() override;
    void Update() override;

    // Channel `channel`'s samples (resampled first when needed) into row `row` of the
    // track's sample table as (xOffset + xScale * x, yScale * y).
    void AppendChannelSamples(CSequenceParameterTrack* track, int32_t channel, int32_t row, float xOffset,
                              float xScale, float yScale);
    // Replaces the channels (an owned copy of the references).
    void SetChannels(CAnimCurveChannel* const* channels, int32_t count);
    void SetName(const char* name);
    CAnimCurveChannel* Channel(int32_t i) const
    {
        return uint32_t(i) < uint32_t(m_channelCount) ? m_channels[i] : nullptr;
    }

    int32_t m_id = -1; // its slot in the curve table, -1 while in none
    char* m_name = nullptr; // owned
    int32_t m_channelCount = 0;
    CAnimCurveChannel** m_channels = nullptr; // owned array; the channels are the collector's
    bool m_fromDataFile = false; // read from the ACRV chunk: scripts may not destroy it
};

class CAnimCurveManager
{
  public:
    // A new empty curve in the first free slot (the table doubling when full); its id is the
    // slot and it is pinned. Null when no slot can be had.
    CAnimCurve* CreateCurve();
    // Enters a curve in slot `slot` exactly (growing the table as far as needed); a curve
    // already there moves to the first free slot at `firstMoveSlot` or above, with that id.
    // False when the table cannot grow.
    bool PlaceCurve(CAnimCurve* curve, int32_t slot, int32_t firstMoveSlot);
    // Takes the curve out of the table and unpins it; nothing for null or a curve not listed.
    void DestroyCurve(KVObjectBase* curve);
    CAnimCurve* GetCurve(int32_t id) const
    {
        return uint32_t(id) < uint32_t(m_capacity) ? m_slots[id] : nullptr;
    }
    bool CurveExists(int32_t id) const { return GetCurve(id) != nullptr; }
    // The lowest id whose curve has exactly this name; -1 when none.
    int32_t FindCurve(const char* name) const;
    const char* GetCurveName(int32_t id) const;
    bool ContainsCurve(const KVObjectBase* object) const;
    // Unpins every listed curve and frees the slots.
    void Clear();
    // The collector let go of every object: the table is forgotten without unpinning.
    void Forget();

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    CAnimCurve** m_slots = nullptr;

  private:
    bool Grow(int64_t capacity);
    // Doubles the capacity (0 becoming 1) until it holds `slots`.
    bool GrowToHold(int64_t slots);
    int32_t FirstFreeSlot(int32_t from) const;
    void Enter(CAnimCurve* curve, int32_t slot);
};

extern CAnimCurveManager g_AnimCurveManager;
