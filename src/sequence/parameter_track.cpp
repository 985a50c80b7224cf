// parameter_track.cpp: see parameter_track.h. A constant key adds its value at its frame
// and, for a keyframe that lasts, at its end; a curve key adds the curve channel's samples
// stretched over the keyframe's span (whole frames). Colour tracks keep one row per
// component (0 alpha, 1 red, 2 green, 3 blue) with values 0..1, and end a lasting keyframe
// one frame earlier.
#include "sequence/parameter_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_classes.h"
#include "value/real_to_integer.h"

namespace {

// Upper bound on the rows of one track, 1048576. StartRow checks it before growing, so a huge
// channel number is reported as a failed allocation instead of being tried.
constexpr int64_t kMaxRows = 1 << 20;
// The most samples whose byte size still fits an int32_t. With 8-byte samples that is 268435455,
// and AddSample refuses to double a row once its capacity exceeds half of it.
constexpr int32_t kMaxRowSamples = INT32_MAX / int32_t(sizeof(SequenceSample));

template <class T> bool GrowArray(T** array, int64_t oldCount, int64_t count)
{
    // The result goes to a local first, so on failure *array still holds the old block and the
    // caller's rows stay usable.
    auto* grown = static_cast<T*>(MemoryManager::Realloc(*array, sizeof(T) * size_t(count), __FILE__, __LINE__));
    if (grown == nullptr) return false;
    // Only the new tail is cleared. For m_samples and m_sampleCapacities this gives new rows a
    // null pointer and capacity 0, which is the state AddSample grows from.
    std::memset(static_cast<void*>(grown + oldCount), 0, sizeof(T) * size_t(count - oldCount));
    *array = grown;
    return true;
}

// A key without an animation curve: its constant value makes the samples.
bool IsConstant(const CCurveTrackKey* key)
{
    // An embedded curve counts only when its flag is set and its pointer is not null; a set flag
    // alone leaves the key constant.
    return key->m_curve == -1 && !(key->m_hasEmbeddedCurve && key->m_embeddedCurve != nullptr);
}

// The samples of row c from the keyframes of one store: shared by both track types, which
// differ in their key's constant value, the end of a lasting keyframe and the curve scale.
template <class TKey, class TConstant>
void BuildRow(CSequenceParameterTrack* track, CKeyFrameStore<TKey*>* store, int32_t c, double length, bool colour,
              TConstant constantOf)
{
    const int32_t n = store->m_count;
    const float end = float(length + 1.0);
    // Applied where a non-stretched keyframe ends and where a stretched one meets its successor,
    // but not at the end of the sequence.
    const float lastOffset = colour ? 1.0f : 0.0f; // colour keyframes end one frame sooner
    auto add = [&](float position, float value) {
        // AddSample returns null when the row cannot grow. The sample is then dropped and building
        // goes on, so memory failure shortens a row rather than stopping it.
        if (SequenceSample* s = track->AddSample(c)) *s = {position, value};
    };
    // Samples are appended in store order without sorting, while evaluation searches the row by
    // halving. The store therefore has to hold its keyframes in ascending frame order.
    for (int32_t i = 0; i < n; ++i) {
        const Keyframe<TKey*>* keyframe = store->m_keyframes[i];
        const TKey* key = keyframe->GetKey(c);
        // A keyframe without a key for channel c can borrow its first key. Colour tracks borrow
        // any kind, so one colour fills all four components. Real tracks borrow only a curve key,
        // so a constant meant for one channel does not spread to others.
        if (key == nullptr) {
            const TKey* first = keyframe->GetFirstKey();
            if (first != nullptr && (colour || !IsConstant(first))) key = first;
        }
        if (key == nullptr) continue;
        const float frame = keyframe->m_frame;
        const bool last = i + 1 == n;
        const float next = last ? 0.0f : store->m_keyframes[i + 1]->m_frame;
        if (IsConstant(key)) {
            const float value = constantOf(key, c);
            add(frame, value);
            // A real keyframe at frame 10 with length 5 gives samples at 10 and 15, a colour one
            // at 10 and 14. At length 1 or less the single sample at 10 is enough.
            if (!keyframe->m_stretch) {
                if (keyframe->m_length > 1.0f) add(frame + keyframe->m_length - lastOffset, value);
            } else if (last) {
                // With a sequence length of 100, end is 101, so a stretched last keyframe at 40
                // gets its second sample at 101. Within one frame of the end none is added, as
                // evaluation holds the last value anyway.
                if (end - frame > 1.0f) add(end, value);
            } else if (frame + 1.0f < next) {
                // Between keyframes at 10 and 20, a real track closes the first at 20. If the next
                // one also adds a sample at 20, the search picks the later of the two, so the new
                // value applies from 20 on. A colour track closes at 19, leaving one frame for a
                // blend when interpolating.
                add(next - lastOffset, value);
            }
            continue;
        }
        int32_t width = Real_ToInt32Saturated(keyframe->m_length);
        // Stretching replaces the keyframe's own length by the distance to the next keyframe or to
        // the end: from 10 to 30.5 the width is 20 whole frames. If the next keyframe is not
        // later, the own length stays in use.
        if (keyframe->m_stretch) {
            if (last) {
                if (!(end > 0.0f)) continue;
                width = Real_ToInt32Saturated(end - frame);
            } else if (next > frame) {
                width = Real_ToInt32Saturated(next - frame);
            }
        }
        CAnimCurve* curve = key->UsedCurve();
        if (curve == nullptr) {
            g_DebugConsole->Output("Could not find anim curve.\n");
            continue;
        }
        if (curve->m_channelCount <= 0) continue;
        // A curve with fewer channels than the track serves the remaining rows with its last
        // channel, so a one-channel curve drives all of them. The count check above keeps this
        // index from becoming -1.
        const int32_t channel = c < curve->m_channelCount ? c : curve->m_channelCount - 1;
        // Colour curves hold components on a 0..255 scale, so they are scaled down to the 0..1
        // range that constant colours already use in the rows.
        curve->AppendChannelSamples(track, channel, c, frame, float(width), colour ? 1.0f / 255.0f : 1.0f);
    }
}

// The last of n samples at or before x, given that the first one is.
int32_t LastSampleAtOrBefore(const SequenceSample* s, int32_t n, double x)
{
    int32_t lo = 0, hi = n; // the first sample past x lies in [lo, hi]
    // Among equal positions the last one wins. For positions 0, 10, 10, 20 and x = 10, lo ends at
    // 3 and the result is index 2, the second sample at 10.
    while (lo < hi) {
        const int32_t mid = (lo + hi) >> 1;
        if (double(s[mid].position) <= x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo > 0 ? lo - 1 : 0;
}

} // namespace

uint32_t SequenceColour_Byte(float value)
{
    // The unsigned cast lets one comparison clamp both ends: 0.5 gives 127, while -1.0 gives -255,
    // which wraps to a huge number and becomes 255.
    const auto v = uint32_t(Real_ToInt32Saturated(value * 255.0f));
    return v < 255u ? v : 255u;
}

CSequenceParameterTrack::~CSequenceParameterTrack()
{
    // The rows must go before m_samples, the array that holds their pointers. The keyframe store
    // is not released here.
    for (int32_t i = 0; i < m_channelCount; ++i)
        MemoryManager::Free(m_samples[i]);
    MemoryManager::Free(m_sampleCounts);
    MemoryManager::Free(m_sampleCapacities);
    MemoryManager::Free(m_samples);
}

bool CSequenceParameterTrack::StoreChangedSince(int32_t stamp)
{
    IKeyframeStore* store = GetLinkedKeyframeStore();
    return store != nullptr && store->ChangedSince(stamp);
}

int32_t CSequenceParameterTrack::StoreStamp()
{
    IKeyframeStore* store = GetLinkedKeyframeStore();
    return store != nullptr ? store->m_changeStamp : -1;
}

bool CSequenceParameterTrack::HasKeyframes()
{
    IKeyframeStore* store = GetLinkedKeyframeStore();
    return store != nullptr && store->GetNumKeyframes() > 0;
}

bool CSequenceParameterTrack::StartRow(int32_t row)
{
    if (row < 0) return false;
    if (row >= m_channelCount) {
        const int64_t rows = int64_t(row) + 1;
        if (rows > kMaxRows) {
            MemoryManager::ReportFailure(uint64_t(rows) * sizeof(SequenceSample*));
            return false;
        }
        // m_channelCount rises only after all three arrays have grown. If one fails, the arrays
        // already enlarged merely have spare cells, and a later call grows them again from the
        // same old count.
        if (!GrowArray(&m_sampleCounts, m_channelCount, rows) ||
            !GrowArray(&m_sampleCapacities, m_channelCount, rows) || !GrowArray(&m_samples, m_channelCount, rows))
            return false;
        for (int64_t i = m_channelCount; i < rows; ++i)
            m_sampleCounts[i] = -1;
        m_channelCount = int32_t(rows);
    }
    // Only the count is reset. The row keeps its memory and capacity, so a rebuild of similar size
    // allocates nothing.
    m_sampleCounts[row] = 0;
    return true;
}

SequenceSample* CSequenceParameterTrack::AddSample(int32_t row)
{
    // The unsigned comparison also rejects negative rows.
    if (uint32_t(row) >= uint32_t(m_channelCount)) return nullptr;
    int32_t& count = m_sampleCounts[row];
    int32_t& capacity = m_sampleCapacities[row];
    if (count < 0) count = 0;
    if (count == capacity) {
        if (capacity > kMaxRowSamples / 2) {
            MemoryManager::ReportFailure(uint64_t(capacity) * 2 * sizeof(SequenceSample));
            return nullptr;
        }
        // Capacities run 1, 2, 4 and so on, which keeps the number of reallocations small. Growing
        // may move the row, so a returned sample pointer holds only until the next AddSample on
        // that row.
        const int32_t grown = capacity == 0 ? 1 : capacity * 2;
        auto* cells = static_cast<SequenceSample*>(
            MemoryManager::Realloc(m_samples[row], sizeof(SequenceSample) * size_t(grown), __FILE__, __LINE__));
        if (cells == nullptr) return nullptr;
        m_samples[row] = cells;
        capacity = grown;
    }
    SequenceSample* sample = &m_samples[row][count++];
    *sample = {0.0f, 0.0f};
    return sample;
}

void CSequenceParameterTrack::RebuildIfChanged(int32_t c, double length)
{
    bool rebuild = true;
    // A row with no samples skips the stamp check and is rebuilt at every request.
    if (c < m_channelCount && m_sampleCounts[c] != 0) {
        rebuild = false;
        if (m_updateStamp < g_SequenceChangeCounter) {
            rebuild = StoreChangedSince(m_changeStamp);
            // This stamp is shared by all rows. After one channel's check, the others skip theirs
            // for the same counter value, which works because a detected change rebuilds every row
            // in use.
            m_updateStamp = g_SequenceChangeCounter;
        }
    }
    if (!rebuild) return;
    const int32_t built = m_channelCount;
    const int32_t rows = std::max(built, c + 1);
    // The track has a single change stamp, so rebuilding only row c would make the other rows look
    // current while still holding old samples. Rows marked -1 are left alone unless they are newly
    // added.
    for (int32_t i = 0; i < rows; ++i)
        if (i >= built || m_sampleCounts[i] != -1) RebuildChannel(i, length);
    // The maximum keeps the stamp from moving backwards, for instance when there is no store and
    // StoreStamp gives -1.
    m_changeStamp = std::max(m_changeStamp, StoreStamp());
}

bool CSequenceParameterTrack::EvaluateChannel(int32_t c, double x, double length, float* out)
{
    // INT32_MAX is refused because RebuildIfChanged computes c + 1, which would overflow.
    if (out == nullptr || c < 0 || c == INT32_MAX) return false;
    RebuildIfChanged(c, length);
    // The rebuild can fail to add the row when memory runs out, so its existence is checked again
    // before it is read.
    if (c >= m_channelCount) return false;
    const int32_t n = m_sampleCounts[c];
    if (n <= 0) return false;
    const SequenceSample* s = m_samples[c];
    if (x < s[0].position) {
        *out = s[0].value;
    } else if (x > s[n - 1].position) {
        *out = s[n - 1].value;
    } else {
        const int32_t i = LastSampleAtOrBefore(s, n, x);
        // With samples (10, 2) and (20, 4) and x = 15, t is 0.5 and the result 3; without
        // interpolation it is 2. The last sample has no successor to blend with.
        if (m_interpolation != 0 && i != n - 1) {
            const double gap = double(s[i + 1].position) - double(s[i].position);
            const double t = gap > 0.0 ? (x - double(s[i].position)) / gap : 0.0;
            *out = float((1.0 - t) * s[i].value + t * s[i + 1].value);
        } else {
            *out = s[i].value;
        }
    }
    return true;
}

bool CSequenceParameterTrack::IntegrateChannel(int32_t c, double a, double b, float* out)
{
    // Rows come from an earlier EvaluateChannel call; a channel not yet built gives false here.
    if (!IsEnabled() || !HasKeyframes() || m_samples == nullptr || uint32_t(c) >= uint32_t(m_channelCount) ||
        m_sampleCounts[c] <= 0)
        return false;
    const int32_t n = m_sampleCounts[c];
    const SequenceSample* s = m_samples[c];
    // Written as a negation so that a NaN bound also ends here, along with empty and reversed
    // intervals.
    if (!(b - a > 0.0)) {
        *out = 0.0f;
        return true;
    }
    if (n == 1) {
        *out = float((b - a) * s[0].value);
        return true;
    }
    // The part of the interval before the first sample counts with that sample's value, matching
    // how EvaluateChannel holds it there.
    const double head = std::min(double(s[0].position), b) - a;
    double sum = head > 0.0 ? head * s[0].value : 0.0;
    int32_t i = 0;
    for (; i + 1 < n && b > s[i].position; ++i) {
        const double x0 = s[i].position, x1 = s[i + 1].position;
        if (!(a < x1)) continue;
        double w = std::min(x1, b) - x0;
        // This skips segments of zero width, such as two samples at one position, and so also
        // keeps x1 - x0 from being zero in the slope below.
        if (!(w > 0.0)) continue;
        const double d = a - x0;
        if (d > 0.0) w -= d;
        if (m_interpolation == 1) {
            // Area of a trapezoid over the clipped segment. For samples (0, 0) and (10, 10) from 2
            // to 6, d is 2, w is 4, slope is 1 and start is 2, giving 0.5 * 16 + 2 * 4 = 16.
            const double slope = (double(s[i + 1].value) - s[i].value) / (x1 - x0);
            const double start = d > 0.0 ? s[i].value + slope * d : s[i].value;
            sum += slope * 0.5 * w * w + start * w;
        } else {
            sum += w * s[i].value;
        }
    }
    if (b > s[i].position) sum += (b - s[i].position) * s[i].value;
    *out = float(sum > 0.0 ? sum : 0.0);
    return true;
}

// ---- Real tracks ----------------------------------------------------------------------------

void CSequenceRealTrack::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::RealTrack);
}

bool CSequenceRealTrack::Evaluate(int32_t channel, double position, double length, void* out)
{
    if (!IsEnabled() || !HasKeyframes()) return false;
    return EvaluateChannel(channel, position, length, static_cast<float*>(out));
}

void CSequenceRealTrack::RebuildChannel(int32_t c, double length)
{
    // The row is emptied before the store is looked up, so if no matching store is found the old
    // samples are gone and evaluation reports false.
    if (!StartRow(c)) return;
    CKeyFrameStore<CRealTrackKey*>* store = KeyframeStore_As<CRealTrackKey>(GetLinkedKeyframeStore());
    if (store == nullptr) return;
    BuildRow(this, store, c, length, false, [](const CRealTrackKey* key, int32_t) { return key->m_value; });
}

// ---- Colour tracks --------------------------------------------------------------------------

void CSequenceColorTrack::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::ColourTrack);
}

bool CSequenceColorTrack::Evaluate(int32_t, double position, double length, void* out)
{
    if (!IsEnabled() || !HasKeyframes() || out == nullptr) return false;
    float component[4];
    for (int32_t i = 0; i < 4; ++i) {
        component[i] = 1.0f;
        // One component without samples fails the whole colour, and *out is then left unwritten.
        if (!EvaluateChannel(i, position, length, &component[i])) return false;
    }
    // Components 1, 1, 0, 0 (opaque red) pack to 0xFF0000FF, with alpha in the top byte and red in
    // the lowest.
    const uint32_t a = SequenceColour_Byte(component[0]), r = SequenceColour_Byte(component[1]);
    const uint32_t g = SequenceColour_Byte(component[2]), b = SequenceColour_Byte(component[3]);
    *static_cast<uint32_t*>(out) = a << 24 | b << 16 | g << 8 | r;
    return true;
}

void CSequenceColorTrack::RebuildChannel(int32_t c, double length)
{
    if (!StartRow(c)) return;
    CKeyFrameStore<CColorTrackKey*>* store = KeyframeStore_As<CColorTrackKey>(GetLinkedKeyframeStore());
    if (store == nullptr) return;
    BuildRow(this, store, c, length, true, [](const CColorTrackKey* key, int32_t channel) {
        // The same byte layout that Evaluate packs. For 0x80FF4000 the components are alpha
        // 128/255, red 0, green 64/255 and blue 1.
        constexpr int kShift[4] = {24, 0, 8, 16}; // alpha, red, green, blue
        return channel < 4 ? float((key->m_colour >> kShift[channel]) & 0xFF) / 255.0f : 0.0f;
    });
}
