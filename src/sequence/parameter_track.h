// parameter_track.h: real and colour tracks, the tracks that give a value at any head
// position. For each channel the track keeps a table of (position, value) samples built from
// its keyframes (constants and animation curves), rebuilt when its keyframe store changed,
// and answers a request with a binary search and an optional linear interpolation.
// Invariant: the track's change stamp is the age of its tables (a row built from the store
// as it was at that stamp); its update stamp the counter value of the latest check, so the
// store is asked at most once per counter value.
#pragma once

#include <cstdint>

#include "sequence/sequence_track.h"

struct SequenceSample
{
    float position; // frames
    float value;
};

class CSequenceParameterTrack : public CSequenceBaseTrack
{
  public:
    ~CSequenceParameterTrack() override;
    IKeyframeStore** GetKeyframeStoreSlot() override { return &m_keyframeStore; }

    // The value at a head position (`length`: the sequence's length): a float for real
    // tracks, a 32-bit colour (red in the low byte) for colour tracks, written to *out.
    // False for a disabled track, or without keyframes, or when no sample answers.
    virtual bool Evaluate(int32_t channel, double position, double length, void* out) = 0;
    virtual void RebuildChannel(int32_t channel, double length) = 0;
    // The store's ChangedSince; false without a store.
    bool StoreChangedSince(int32_t stamp);
    // The store's change stamp; -1 without a store.
    int32_t StoreStamp();

    // Channel c at position x from its samples, rebuilding the tables first when the store
    // changed (or the channel was never built).
    bool EvaluateChannel(int32_t channel, double position, double length, float* out);
    // The integral of channel c's piecewise function over [from, to]; the tables are not
    // rebuilt here.
    bool IntegrateChannel(int32_t channel, double from, double to, float* out);
    // A zeroed sample at the end of a row that exists; null when the row cannot grow.
    SequenceSample* AddSample(int32_t row);
    int32_t SampleCount(int32_t row) const { return uint32_t(row) < uint32_t(m_channelCount) ? m_sampleCounts[row] : -1; }
    const SequenceSample* Samples(int32_t row) const { return m_samples[row]; }

    int32_t m_interpolation = 0; // 0 steps between samples, anything else lerps
    int32_t m_channelCount = 0;
    int32_t* m_sampleCounts = nullptr;     // per row; -1 for a row never asked for
    int32_t* m_sampleCapacities = nullptr; // per row
    SequenceSample** m_samples = nullptr;  // per row, a contiguous array
    IKeyframeStore* m_keyframeStore = nullptr;

  protected:
    // Grows the rows to hold `rows` channels (new rows never built) and empties row `row`.
    bool StartRow(int32_t row);
    bool HasKeyframes();

  private:
    void RebuildIfChanged(int32_t channel, double length);
};

class CSequenceRealTrack final : public CSequenceParameterTrack
{
  public:
    void InitScriptObject() override;
    bool Evaluate(int32_t channel, double position, double length, void* out) override;
    void RebuildChannel(int32_t channel, double length) override;
};

class CSequenceColorTrack final : public CSequenceParameterTrack
{
  public:
    void InitScriptObject() override;
    bool Evaluate(int32_t channel, double position, double length, void* out) override;
    void RebuildChannel(int32_t channel, double length) override;
};

// One colour component (a channel value 0..1) as the byte it packs to: the value times 255
// truncated, and 255 for anything not below 255 compared unsigned (negatives too).
uint32_t SequenceColour_Byte(float value);
