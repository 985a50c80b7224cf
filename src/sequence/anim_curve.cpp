// anim_curve.cpp: see anim_curve.h. Sampling: linear channels take their points as they
// are; bezier segments are cubic curves through the points and their handles; smooth ones
// are centripetal Catmull-Rom segments in the Barry-Goldman pyramid form over values scaled
// into [0, 1]. The sums keep the precision the stored samples were made with (noted where
// float and double mix), so resampled data is bit-for-bit what the stored games expect.
#include "sequence/anim_curve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "sequence/anim_curve_properties.h"
#include "sequence/parameter_track.h"

// Turns the control points of animation curves into cached sample lists, answers values from them
// by bisection, and keeps the table that hands out curve ids. Evaluate and AppendChannelSamples go
// the same way: ask NeedsResample, call Resample, which picks a sampler by type, then
// TakeSampleStamp, and read the samples. Freshness runs on change stamps that climb from point to
// channel to curve. A listed curve has to leave the table before it is deleted, or its slot would
// keep a dead pointer.
CAnimCurveManager g_AnimCurveManager;

namespace {

// Keeps the list's size in bytes within a signed 32-bit integer, so a capacity that passed this
// limit also fits m_sampleCapacity.
constexpr int64_t kMaxSamples = INT32_MAX / int64_t(sizeof(SCurveSample));

// The smooth pass's list of normalised points with the ends doubled; kept between calls.
std::vector<SCurveSample> g_smoothScratch;

// Null means either an empty list or a failed allocation; the callers set their count to 0 for
// both, so count and array agree.
template <class T> T** CopyReferences(T* const* items, int32_t count)
{
    if (count <= 0) return nullptr;
    auto* copy = static_cast<T**>(MemoryManager::Alloc(sizeof(T*) * size_t(count), __FILE__, __LINE__, false));
    if (copy != nullptr) std::memcpy(copy, items, sizeof(T*) * size_t(count));
    return copy;
}

// The curve table's own objects are gone once the collector lets go.
void ForgetCurveTable()
{
    g_AnimCurveManager.Forget();
}

// One knot step of the centripetal parameterisation: the square root of the distance.
double KnotStep(const SCurveSample& a, const SCurveSample& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    double d = double(dx * dx + dy * dy);
    if (d == 0.0) d = 0.0001;
    return std::pow(std::sqrt(d), 0.5);
}

// w1 * a + w2 * b, the weights in double, rounded to float as the pyramid does.
SCurveSample Blend(double w1, const SCurveSample& a, double w2, const SCurveSample& b)
{
    return {float(w1 * a.x + w2 * b.x), float(w1 * a.y + w2 * b.y)};
}

} // namespace

// ---- CCurvePoint ----------------------------------------------------------------------------

CCurvePoint::CCurvePoint()
{
    m_objectKind = OBJECT_KIND_ANIMCURVE_POINT;
    CurvePoint_InitScriptObject(this);
}

// ---- CAnimCurveChannel ----------------------------------------------------------------------

CAnimCurveChannel::CAnimCurveChannel()
{
    m_objectKind = OBJECT_KIND_ANIMCURVE_CHANNEL;
    AnimCurveChannel_InitScriptObject(this);
}

// Frees the name and the two arrays but not the points, which belong to the collector.
CAnimCurveChannel::~CAnimCurveChannel()
{
    Sequence_FreeText(m_name);
    MemoryManager::Free(m_points);
    MemoryManager::Free(m_samples);
}

bool CAnimCurveChannel::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    for (int32_t i = 0; i < m_pointCount; ++i)
        if (m_points[i] != nullptr) m_points[i]->PushToMarkStack(false);
    return true;
}

// Unlike Evaluate this leaves out TakeSampleStamp, so the channel ends with its newest point's
// stamp, which CAnimCurve::Update then passes up to the curve.
void CAnimCurveChannel::Update()
{
    for (int32_t i = 0; i < m_pointCount; ++i) {
        if (m_points[i] != nullptr && m_points[i]->ChangedSince(m_changeStamp)) {
            Resample();
            return;
        }
    }
}

bool CAnimCurveChannel::PointsChanged()
{
    if (m_sampleCount == 0) return true;
    bool changed = false;
    for (int32_t i = 0; i < m_pointCount; ++i)
        if (m_points[i] != nullptr && m_points[i]->ChangedSince(m_changeStamp)) changed = true;
    // Remembers that this counter value has been asked about. Until the counter moves on,
    // NeedsResample answers false for a channel with samples, so a caller told true has to
    // resample at once; a second question would not repeat the answer.
    m_updateStamp = g_SequenceChangeCounter;
    return changed;
}

float CAnimCurveChannel::Evaluate(float x)
{
    if (NeedsResample()) {
        Resample();
        TakeSampleStamp();
    }
    const int32_t count = m_sampleCount;
    if (count <= 1) return count == 1 ? m_samples[0].y : 0.0f;
    if (x < 0.0f)
        x = 0.0f;
    else if (x > 1.0f)
        x = 1.0f;
    // The bisection of [0, count - 1] by probe = (lo + hi) >> 1 until lo and hi meet, with
    // its probes in their order, run as a fixed number of levels (the longest path's) of
    // selects: a level past the end of a shorter path changes nothing, so no call takes a
    // mispredicted jump. Two levels at a time: the second level's two possible probes load
    // beside the first's, so a pair costs one load's wait.
    const SCurveSample* s = m_samples;
    const auto width = uint32_t(count - 1);
    // The number of halvings is the base-2 logarithm of width, rounded up: 6 samples give width 5
    // and 3 levels, one pair and one single. Width 1 is kept apart because the count of leading
    // zeros is undefined for 0.
    const int levels = width > 1 ? 32 - __builtin_clz(width - 1) : 0;
    int32_t lo = 0, hi = count - 1;
    int level = 0;
    for (; level + 1 < levels; level += 2) {
        const int32_t probe = (lo + hi) >> 1;
        // Both candidates for the second probe are read before the first comparison is used. They
        // lie between lo and hi, so the read that turns out unneeded is still inside the list.
        const float atProbe = s[probe].x, atLeft = s[(lo + probe) >> 1].x, atRight = s[(probe + hi) >> 1].x;
        // An interval of width 1 is closed and stays as it is. With sample positions 0, 0.25, 0.5,
        // 0.75, 1 and x = 0.6, probe 2 moves lo to 2, then probe 3 moves hi to 3, and the pair 2,
        // 3 is left.
        const bool open = hi - lo >= 2, below = atProbe <= x;
        lo = open && below ? probe : lo;
        hi = open && !below ? probe : hi;
        const int32_t next = (lo + hi) >> 1;
        const bool nextOpen = hi - lo >= 2, nextBelow = (below ? atRight : atLeft) <= x;
        lo = nextOpen && nextBelow ? next : lo;
        hi = nextOpen && !nextBelow ? next : hi;
    }
    // An odd number of levels leaves one over after the pairs.
    if (level < levels) {
        const int32_t probe = (lo + hi) >> 1;
        const bool open = hi - lo >= 2, below = s[probe].x <= x;
        lo = open && below ? probe : lo;
        hi = open && !below ? probe : hi;
    }
    // A probe lies strictly between lo and hi while the interval is open, so hi stays at least lo
    // + 1 and the sample at mid + 1 exists.
    const int32_t mid = lo;
    const SCurveSample& a = s[mid];
    const SCurveSample& b = s[mid + 1];
    // Avoids dividing by 0. Two samples at one position can still be the final pair at the end of
    // the list, because the last sample is not probed.
    if (a.x == b.x) return a.y;
    // An x outside the samples' span follows the line of the nearest pair instead of holding the
    // end value: samples (0.2, 1) and (0.4, 2) give about 0 at x = 0.
    return (x - a.x) / (b.x - a.x) * (b.y - a.y) + a.y;
}

// On failure the old list and its capacity stay as they were.
bool CAnimCurveChannel::ReserveSamples(int64_t count)
{
    if (count <= m_sampleCapacity) return true;
    if (count > kMaxSamples) {
        MemoryManager::ReportFailure(uint64_t(count) * sizeof(SCurveSample));
        return false;
    }
    auto* grown = static_cast<SCurveSample*>(
        MemoryManager::Realloc(m_samples, sizeof(SCurveSample) * size_t(count), __FILE__, __LINE__));
    if (grown == nullptr) return false;
    m_samples = grown;
    m_sampleCapacity = int32_t(count);
    return true;
}

// Doubles the capacity when full. The returned pointer holds until the list next grows, since
// growing may move it.
SCurveSample* CAnimCurveChannel::AppendSample()
{
    if (m_sampleCount == m_sampleCapacity &&
        !ReserveSamples(m_sampleCapacity == 0 ? 1 : int64_t(m_sampleCapacity) * 2))
        return nullptr;
    SCurveSample* sample = &m_samples[m_sampleCount++];
    *sample = {0.0f, 0.0f};
    return sample;
}

void CAnimCurveChannel::Resample()
{
    // The samplers append from 0, so one that gives up early leaves the channel without samples:
    // Evaluate then returns 0 and the next use tries again.
    m_sampleCount = 0;
    switch (m_type) {
    case ANIMCURVE_SMOOTH:
        SampleSmooth();
        break;
    case ANIMCURVE_BEZIER:
        SampleBezier();
        break;
    default:
        SampleLinear();
        break;
    }
    if (m_pointCount > 0) TakeNewestPointStamp();
}

// The samples are as new as every change so far, which all have stamps below the counter;
// the counter's own value is the next change's, so it must stay newer than the channel.
void CAnimCurveChannel::TakeSampleStamp()
{
    m_changeStamp = g_SequenceChangeCounter - 1;
}

// Raises the stamp and does not lower it, so points older than the channel change nothing.
void CAnimCurveChannel::TakeNewestPointStamp()
{
    for (int32_t i = 0; i < m_pointCount; ++i)
        if (m_points[i] != nullptr && m_points[i]->m_changeStamp > m_changeStamp)
            m_changeStamp = m_points[i]->m_changeStamp;
}

// Null points are skipped, and the rest keep their list order without sorting, so the bisection in
// Evaluate relies on points given by ascending position.
void CAnimCurveChannel::SampleLinear()
{
    if (!ReserveSamples(m_pointCount)) return;
    for (int32_t i = 0; i < m_pointCount; ++i) {
        const CCurvePoint* p = m_points[i];
        if (p != nullptr) m_samples[m_sampleCount++] = {p->m_posx, p->m_value};
    }
}

void CAnimCurveChannel::SampleBezier()
{
    if (m_pointCount < 2) {
        g_DebugConsole->Output("Cannot evaluate bezier animation curve, a minimum of 2 points is required\n");
        return;
    }
    // Counted in 64 bits: twice a large iteration count must not wrap into a small one.
    const int64_t k = 2 * int64_t(m_iterations);
    // With no iterations the segments yield nothing, step goes unused, and the last point becomes
    // the one sample.
    const int64_t perSegment = k > 0 ? k : 0;
    // Room for the largest possible result, because the writes below do not check the capacity.
    // Three points with 16 iterations need 2 * 32 + 1 = 65 samples.
    if (!ReserveSamples(int64_t(m_pointCount - 1) * perSegment + 1)) return;
    const float step = 1.0f / float(k);
    for (int32_t i = 0; i + 1 < m_pointCount; ++i) {
        const CCurvePoint* a = m_points[i];
        const CCurvePoint* b = m_points[i + 1];
        // A missing point drops both segments that touch it.
        if (a == nullptr || b == nullptr) continue;
        const float x0 = a->m_posx, y0 = a->m_value;
        const float x1 = a->m_posx + a->m_outX, y1 = a->m_value + a->m_outY;
        const float x2 = b->m_posx + b->m_inX, y2 = b->m_value + b->m_inY;
        const float x3 = b->m_posx, y3 = b->m_value;
        // t stops one step short of 1, since the segment's end is the next one's sample at t = 0;
        // the final point is added after the loop.
        for (int64_t s = 0; s < perSegment; ++s) {
            const float t = float(s) * step;
            const float u = 1.0f - t;
            // The cubic Bernstein weights, which add up to 1: at t = 0.5 they are 0.125, 0.375,
            // 0.375 and 0.125, and at t = 0 the sample is the start point itself.
            const float w0 = u * u * u, w1 = 3.0f * u * u * t, w2 = 3.0f * u * t * t, w3 = t * t * t;
            m_samples[m_sampleCount++] = {w0 * x0 + w1 * x1 + w2 * x2 + w3 * x3, w0 * y0 + w1 * y1 + w2 * y2 + w3 * y3};
        }
    }
    const CCurvePoint* last = m_points[m_pointCount - 1];
    if (last != nullptr) m_samples[m_sampleCount++] = {last->m_posx, last->m_value};
}

void CAnimCurveChannel::SampleSmooth()
{
    if (m_pointCount < 2) {
        g_DebugConsole->Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n");
        return;
    }
    const int32_t n = m_pointCount;
    // One missing point leaves the whole channel without samples, because each segment also reads
    // the neighbours on both sides.
    for (int32_t i = 0; i < n; ++i)
        if (m_points[i] == nullptr) return;
    const int64_t iterations = m_iterations > 0 ? m_iterations : 0;
    if (!ReserveSamples(int64_t(n - 1) * iterations + 1)) return;
    // The maximum starts at the smallest positive float, so values all below zero scale
    // against about 0.
    float minimum = FLT_MAX, maximum = FLT_MIN;
    for (int32_t i = 0; i < n; ++i) {
        minimum = std::min(minimum, m_points[i]->m_value);
        maximum = std::max(maximum, m_points[i]->m_value);
    }
    float range = maximum - minimum;
    // Values spread over 1 or less are shifted but not stretched, which also keeps a flat curve
    // from dividing by 0. Values 2 and 6 give range 4 and become 0 and 1.
    if (!(range > 1.0f)) range = 1.0f;
    const float scale = 1.0f / range;
    // Grows but does not shrink, and entries past n + 1 may be left from a longer channel. All
    // channels share the list, so two smooth passes must not overlap.
    if (g_smoothScratch.size() < size_t(n) + 2) g_smoothScratch.resize(size_t(n) + 2);
    SCurveSample* q = g_smoothScratch.data();
    for (int32_t i = 0; i < n; ++i)
        q[i + 1] = {m_points[i]->m_posx, (m_points[i]->m_value - minimum) * scale};
    // The doubled ends give the first and last segments the outer neighbour they lack; KnotStep
    // turns the zero distance into a step of 0.1.
    q[0] = q[1];
    q[n + 1] = q[n];
    // Segment s runs from q1 to q2, the points s and s + 1; q0 and q3 just bend it.
    for (int32_t s = 0; s + 1 < n; ++s) {
        const SCurveSample& q0 = q[s];
        const SCurveSample& q1 = q[s + 1];
        const SCurveSample& q2 = q[s + 2];
        const SCurveSample& q3 = q[s + 3];
        // The first knot is 0, which is why t1 and t2 stand alone as divisors below.
        const double t1 = KnotStep(q0, q1);
        const double t2 = t1 + KnotStep(q1, q2);
        const double t3 = t2 + KnotStep(q2, q3);
        float previousX = q1.x;
        for (int64_t j = 0; j < iterations; ++j) {
            // t goes from t1 to just short of t2. At j = 0 the pyramid collapses to q1, so the
            // curve passes through its points.
            const double t = double(j) * ((t2 - t1) / double(iterations)) + t1;
            const SCurveSample a1 = Blend((t1 - t) / t1, q0, t / t1, q1);
            const SCurveSample a2 = Blend((t2 - t) / (t2 - t1), q1, (t - t1) / (t2 - t1), q2);
            const SCurveSample a3 = Blend((t3 - t) / (t3 - t2), q2, (t - t2) / (t3 - t2), q3);
            const SCurveSample b1 = Blend((t2 - t) / t2, a1, t / t2, a2);
            const SCurveSample b2 = Blend((t3 - t) / (t3 - t1), a2, (t - t1) / (t3 - t1), a3);
            const SCurveSample r = Blend((t2 - t) / (t2 - t1), b1, (t - t1) / (t2 - t1), b2);
            // Positions are held between the previous sample and the segment's end, so that
            // overshoot does not break the ascending order the bisection needs.
            float x = std::max(r.x, previousX);
            x = std::min(x, q2.x);
            previousX = x;
            // Undoes the scaling of the value; the position was not scaled. The value is not
            // clamped, so it may swing beyond the points' own range.
            m_samples[m_sampleCount++] = {x, r.y * range + minimum};
        }
    }
    const CCurvePoint* last = m_points[n - 1];
    m_samples[m_sampleCount++] = {last->m_posx, last->m_value};
}

void CAnimCurveChannel::SetPoints(CCurvePoint* const* points, int32_t count)
{
    // Copied before the old array is freed, so the caller may pass the channel's own array. If the
    // copy fails the channel ends up with no points.
    CCurvePoint** copy = CopyReferences(points, count);
    MemoryManager::Free(m_points);
    m_points = copy;
    m_pointCount = copy != nullptr ? count : 0;
    for (int32_t i = 0; i < m_pointCount; ++i)
        GC_WriteBarrier(this, m_points[i]);
    // Needed because the new points may carry stamps older than the channel's and would not count
    // as changed.
    m_sampleCount = 0;
}

void CAnimCurveChannel::SetName(const char* name)
{
    // The copy comes first, so the argument may be the current name itself.
    char* copy = Sequence_CopyText(name);
    Sequence_FreeText(m_name);
    m_name = copy;
}

// ---- CAnimCurve -----------------------------------------------------------------------------

CAnimCurve::CAnimCurve()
{
    m_objectKind = OBJECT_KIND_ANIMCURVE;
    AnimCurve_InitScriptObject(this);
}

CAnimCurve::~CAnimCurve()
{
    Sequence_FreeText(m_name);
    MemoryManager::Free(m_channels);
}

bool CAnimCurve::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    for (int32_t i = 0; i < m_channelCount; ++i)
        if (m_channels[i] != nullptr) m_channels[i]->PushToMarkStack(false);
    return true;
}

// The destructor does not touch the table, so plain deletion is just for curves that were not
// entered, as in CreateCurve.
void CAnimCurve::Free(bool keepSmallMap)
{
    g_AnimCurveManager.DestroyCurve(this);
    FreeProperties(keepSmallMap);
    delete this;
}

void CAnimCurve::ReleaseWeakRefs()
{
    g_AnimCurveManager.DestroyCurve(this);
    KVObjectBase::ReleaseWeakRefs();
}

void CAnimCurve::Update()
{
    // Each channel is asked against the stamp from before the loop, while the member rises to the
    // newest: a curve at 5 with channels at 9 and 7 ends at 9.
    const int32_t since = m_changeStamp;
    for (int32_t i = 0; i < m_channelCount; ++i) {
        CAnimCurveChannel* channel = m_channels[i];
        if (channel != nullptr && channel->ChangedSince(since) && channel->m_changeStamp > m_changeStamp)
            m_changeStamp = channel->m_changeStamp;
    }
}

void CAnimCurve::AppendChannelSamples(CSequenceParameterTrack* track, int32_t channel, int32_t row, float xOffset,
                                      float xScale, float yScale)
{
    CAnimCurveChannel* c = Channel(channel);
    if (c == nullptr) return;
    if (c->NeedsResample()) {
        c->Resample();
        c->TakeSampleStamp();
    }
    for (int32_t i = 0; i < c->m_sampleCount; ++i) {
        SequenceSample* sample = track->AddSample(row);
        // Samples already added to the row stay there.
        if (sample == nullptr) return;
        sample->position = xOffset + xScale * c->m_samples[i].x;
        sample->value = yScale * c->m_samples[i].y;
    }
}

void CAnimCurve::SetChannels(CAnimCurveChannel* const* channels, int32_t count)
{
    // Copied before the old array is freed, as in SetPoints; a failed copy leaves the curve
    // without channels.
    CAnimCurveChannel** copy = CopyReferences(channels, count);
    MemoryManager::Free(m_channels);
    m_channels = copy;
    m_channelCount = copy != nullptr ? count : 0;
    for (int32_t i = 0; i < m_channelCount; ++i)
        GC_WriteBarrier(this, m_channels[i]);
}

void CAnimCurve::SetName(const char* name)
{
    char* copy = Sequence_CopyText(name);
    Sequence_FreeText(m_name);
    m_name = copy;
}

// ---- CAnimCurveManager ----------------------------------------------------------------------

bool CAnimCurveManager::GrowToHold(int64_t slots)
{
    // Starts from 1 because doubling 0 would not end; a request for 5 slots in an empty table
    // gives 8.
    int64_t capacity = m_capacity == 0 ? 1 : m_capacity;
    while (capacity < slots)
        capacity *= 2;
    return Grow(capacity);
}

bool CAnimCurveManager::Grow(int64_t capacity)
{
    if (capacity <= m_capacity) return true;
    if (capacity > INT32_MAX / int64_t(sizeof(CAnimCurve*))) {
        MemoryManager::ReportFailure(uint64_t(capacity) * sizeof(CAnimCurve*));
        return false;
    }
    auto* grown = static_cast<CAnimCurve**>(
        MemoryManager::Realloc(m_slots, sizeof(CAnimCurve*) * size_t(capacity), __FILE__, __LINE__));
    if (grown == nullptr) return false;
    // A null slot means free, and the searches run over the whole capacity, so the new part has to
    // be cleared.
    std::memset(grown + m_capacity, 0, sizeof(CAnimCurve*) * size_t(capacity - m_capacity));
    m_slots = grown;
    m_capacity = int32_t(capacity);
    return true;
}

int32_t CAnimCurveManager::FirstFreeSlot(int32_t from) const
{
    for (int32_t i = from < 0 ? 0 : from; i < m_capacity; ++i)
        if (m_slots[i] == nullptr) return i;
    return -1;
}

// The slot must be inside the table and empty; PlaceCurve moves a resident out first so that the
// count stays right.
void CAnimCurveManager::Enter(CAnimCurve* curve, int32_t slot)
{
    m_slots[slot] = curve;
    curve->m_id = slot;
    ++m_count;
    GC_AddRoot(curve);
    GC_AddShutdownHook(ForgetCurveTable);
}

CAnimCurve* CAnimCurveManager::CreateCurve()
{
    auto* curve = new CAnimCurve();
    // A failed growth is not checked here: it shows as no free slot below.
    if (m_count == m_capacity) Grow(m_capacity == 0 ? 1 : m_capacity * 2);
    const int32_t slot = FirstFreeSlot(0);
    if (slot < 0) {
        delete curve;
        return nullptr;
    }
    Enter(curve, slot);
    return curve;
}

bool CAnimCurveManager::PlaceCurve(CAnimCurve* curve, int32_t slot, int32_t firstMoveSlot)
{
    if (slot < 0 || !GrowToHold(int64_t(slot) + 1)) return false;
    if (CAnimCurve* resident = m_slots[slot]) {
        // The search starts above the wanted slot, so the resident cannot land back on it.
        int32_t to = FirstFreeSlot(std::max(firstMoveSlot, slot + 1));
        if (to < 0) {
            // With no free slot the resident goes past the present end: in a full table of 4, slot
            // 1 with firstMoveSlot 0 sends it to 4 and the table grows to 8. If that growth fails,
            // the resident keeps its place and id.
            to = std::max({firstMoveSlot, slot + 1, m_capacity});
            if (!GrowToHold(int64_t(to) + 1)) return false;
        }
        m_slots[to] = resident; // still listed and pinned: only its id moves
        resident->m_id = to;
        m_slots[slot] = nullptr;
    }
    Enter(curve, slot);
    return true;
}

// Finds the curve by address. The capacity stays, so other ids hold and the slot can be given out
// again.
void CAnimCurveManager::DestroyCurve(KVObjectBase* curve)
{
    if (curve == nullptr) return;
    for (int32_t i = 0; i < m_capacity; ++i) {
        if (m_slots[i] != curve) continue;
        m_slots[i] = nullptr;
        --m_count;
        GC_RemoveRoot(curve);
        return;
    }
}

int32_t CAnimCurveManager::FindCurve(const char* name) const
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < m_capacity; ++i)
        if (m_slots[i] != nullptr && m_slots[i]->m_name != nullptr && std::strcmp(m_slots[i]->m_name, name) == 0)
            return i;
    return -1;
}

// The text belongs to the curve and lasts until it is renamed or destroyed. Null stands for an
// unnamed curve as well as a missing one.
const char* CAnimCurveManager::GetCurveName(int32_t id) const
{
    const CAnimCurve* curve = GetCurve(id);
    return curve != nullptr ? curve->m_name : nullptr;
}

bool CAnimCurveManager::ContainsCurve(const KVObjectBase* object) const
{
    // Without this test null would match any free slot.
    if (object == nullptr) return false;
    for (int32_t i = 0; i < m_capacity; ++i)
        if (m_slots[i] == object) return true;
    return false;
}

// The curves are not deleted here; they are merely unpinned, and must be before Forget drops the
// list that names them.
void CAnimCurveManager::Clear()
{
    for (int32_t i = 0; i < m_capacity; ++i)
        if (m_slots[i] != nullptr) GC_RemoveRoot(m_slots[i]);
    Forget();
}

// Does not touch the curves, which may already be gone. With capacity 0 the searches find nothing,
// and the table can grow again from empty.
void CAnimCurveManager::Forget()
{
    MemoryManager::Free(m_slots);
    m_slots = nullptr;
    m_count = 0;
    m_capacity = 0;
}
