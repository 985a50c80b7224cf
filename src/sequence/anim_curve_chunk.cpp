// anim_curve_chunk.cpp: see anim_curve_chunk.h.
// ACRV curve i takes slot i of the curve table, since keys name ACRV curves by index; the
// sprites' sequences come earlier in the file, so a curve of theirs found there moves to the
// first free slot past the chunk's curves (and takes that id).
#include "sequence/anim_curve_chunk.h"

#include <cstdio>
#include <vector>

#include "runtime/game_file.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/sequence_reader.h"

namespace {

// The least a channel can take: name, type, iterations and point count, 4 words of 4 bytes. Its
// points follow and are checked separately.
constexpr uint64_t kChannelRecordBytes = 16;
// Six 32-bit floats, 6 * 4 = 24 bytes, in the order ReadPoint stores them.
constexpr uint64_t kPointBytes = 24;

CCurvePoint* ReadPoint(CSequenceReader& r)
{
    float v[6];
    // All six values are read before the point is created, so a truncated record leaves no
    // half-filled object.
    for (float& f : v)
        if (!r.F32(&f, "point runs past the file")) return nullptr;
    auto* point = new CCurvePoint();
    point->m_posx = v[0];
    point->m_value = v[1];
    point->m_inX = v[2];
    point->m_inY = v[3];
    point->m_outX = v[4];
    point->m_outY = v[5];
    point->MarkChanged();
    return point;
}

CAnimCurveChannel* ReadChannel(CSequenceReader& r)
{
    const char* name = nullptr;
    int32_t type = 0, iterations = 0, count = 0;
    // The reads follow the layout of the record, and || stops at the first one that fails. The
    // count is read through the reader's check before it sizes the vector below.
    if (!r.Text(&name, "channel name lies outside the file") || !r.I32(&type, "channel runs past the file") ||
        !r.I32(&iterations, "channel runs past the file") ||
        !r.Count(&count, kPointBytes, "point count runs past the file"))
        return nullptr;
    auto* channel = new CAnimCurveChannel();
    channel->SetName(name);
    channel->m_type = type;
    channel->m_iterations = iterations;
    channel->MarkChanged();
    std::vector<CCurvePoint*> points;
    points.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        CCurvePoint* point = ReadPoint(r);
        if (point == nullptr) return nullptr;
        points.push_back(point);
    }
    // The channel gets its points in one call, and only after every one of them was read.
    channel->SetPoints(points.data(), count);
    return channel;
}

// The channel count and the channels, into the curve.
bool ReadChannels(CSequenceReader& r, CAnimCurve* curve)
{
    int32_t count = 0;
    if (!r.Count(&count, kChannelRecordBytes, "channel count runs past the file")) return false;
    std::vector<CAnimCurveChannel*> channels;
    channels.reserve(size_t(count));
    curve->MarkChanged();
    for (int32_t i = 0; i < count; ++i) {
        CAnimCurveChannel* channel = ReadChannel(r);
        if (channel == nullptr) return false;
        channels.push_back(channel);
    }
    // As with the points, the curve receives the full list or, after a fault, none of it.
    curve->SetChannels(channels.data(), count);
    return true;
}

bool ReadCurve(uint32_t index, uint32_t offset, CAnimCurve* curve)
{
    char context[32];
    // Names the record in fault messages, such as "curve 7". The longest text, with a 10-digit
    // index, needs 17 bytes including the terminator.
    std::snprintf(context, sizeof context, "curve %u", index);
    CSequenceReader r("ACRV", context, offset);
    const char* name = nullptr;
    uint32_t unread = 0;
    // The second word is read only to move the cursor to the channel count; its value is not used.
    if (!r.Text(&name, "name lies outside the file") || !r.U32(&unread, "record runs past the file")) return false;
    curve->SetName(name);
    return ReadChannels(r, curve);
}

} // namespace

CAnimCurve* AnimCurve_ReadRecord(CSequenceReader& r, bool inTable)
{
    uint32_t unread = 0;
    if (!r.U32(&unread, "curve record runs past the file")) return nullptr;
    CAnimCurve* curve = inTable ? g_AnimCurveManager.CreateCurve() : new CAnimCurve();
    // Only the table can give null here, since a plain new throws instead of returning null.
    if (curve == nullptr) {
        r.Fail("no slot for a curve");
        return nullptr;
    }
    return ReadChannels(r, curve) ? curve : nullptr;
}

bool ACRV_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    uint32_t count = 0;
    if (!SequenceChunk_Count("ACRV", "curves", payload, length, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto* curve = new CAnimCurve();
        // The curve takes its slot before its record is read. Passing the count lets a curve
        // already in slot i move beyond the slots this chunk needs.
        if (!g_AnimCurveManager.PlaceCurve(curve, int32_t(i), int32_t(count))) {
            // The table did not take the curve, so it is still owned here.
            delete curve;
            GameFile_Malformed("ACRV", "curve %u: no slot in the curve table", i);
            return false;
        }
        curve->m_fromDataFile = true;
        // The offsets start 8 bytes into the payload and take 4 bytes each, so that of curve 2 is
        // at 8 + 4 * 2 = 16.
        const uint32_t offset = GameFile_U32(payload + 8 + 4 * uint64_t(i));
        // A zero offset means no record. The curve stays empty but keeps its slot, so the indices
        // of later curves do not shift.
        if (offset != 0 && !ReadCurve(i, offset, curve)) return false;
    }
    return true;
}
