// path.h: paths (CPath) and the global path table. A path keeps its control points as
// given (x, y, speed) and the interpolated points derived from them.
// Invariant: every change of the control points, kind, closed flag or precision rebuilds
// the interpolated points and lengths before it returns, so queries and path following
// only read.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct SPathPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float speed = 0.0f; // speed factor; 100 is the instance's own path speed
};

struct SPathInterpolated
{
    float x = 0.0f;
    float y = 0.0f;
    float speed = 0.0f;
    float length = 0.0f; // distance along the path from the first interpolated point
};

class CPath
{
  public:
    int32_t AddPoint(float x, float y, float speed);
    // Inserts before index (0..count); any other index does nothing.
    void InsertPoint(int32_t index, float x, float y, float speed);
    void ChangePoint(int32_t index, float x, float y, float speed);
    void DeletePoint(int32_t index);
    // Removes every point.
    void Free();
    void Append(const CPath* other);
    void CopyFrom(const CPath* other);
    void Shift(float dx, float dy);
    void Rotate(float degrees);
    void Rescale(float xscale, float yscale);
    void Flip();
    void Mirror();
    void Reverse();
    void SetClosed(bool closed);
    // 1 smooth; anything else stores 0 (straight).
    void SetKind(int32_t kind);
    // Clamped to 0..8.
    void SetPrecision(int32_t precision);
    // Takes the values as given (a data file may hold any kind and precision).
    void Load(int32_t kind, bool closed, int32_t precision, std::vector<SPathPoint> points);

    bool GetClosed() const { return m_closed; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetPrecision() const { return m_precision; }
    int32_t GetNumber() const { return int32_t(m_points.size()); }
    float GetLength() const { return m_length; }
    // A new number at every change of the interpolated points, from a count shared by all
    // paths (0 only before the first): what is worked out from a path holds while it stays.
    uint64_t GetVersion() const { return m_version; }
    // The control point; {0, 0, 1} outside the points.
    const SPathPoint& GetPoint(int32_t index) const;
    void GetCentre(float* x, float* y) const;
    // (x, y, speed) at that fraction (clamped to 0..1) of the length; (0, 0, 100) without
    // interpolated points.
    SPathPoint GetPosition(float fraction) const;
    // The same, starting the search at *piece (any value) and leaving there the piece found
    // (the first or the last one at the ends) when the path has a length: an instance on the
    // path moves little each step, so its last piece is nearly always the one it is on or
    // the next.
    SPathPoint GetPosition(float fraction, uint32_t* piece) const;
    // The same for a fraction strictly between 0 and 1 that lies on the piece *piece or on a
    // piece next to it, without the search and the checks of the ends: the path step's
    // common case. False, with nothing written, for any other fraction. *piece must be a
    // piece of this path, as GetPosition or GetPositionNear left it.
    bool GetPositionNear(float fraction, uint32_t* piece, SPathPoint* at) const;
    float XPosition(float fraction) const { return GetPosition(fraction).x; }
    float YPosition(float fraction) const { return GetPosition(fraction).y; }
    float SpeedAt(float fraction) const { return GetPosition(fraction).speed; }
    // Absolute: offset by (x, y); otherwise the path starts at (x, y).
    void Draw(float x, float y, bool absolute) const;

    const std::vector<SPathInterpolated>& Interpolated() const { return m_interpolated; }

  private:
    void Rebuild();
    void RebuildSmooth();
    void SubdivideCurve(int32_t depth, SPathPoint a, SPathPoint b, SPathPoint c);
    void Interpolate(const SPathPoint& p);
    // Adds the piece ending at interpolated point i (from 1) to the length.
    void Measure(size_t i);
    // The piece (from interpolated point a to a + 1) holding distance s, for m >= 3 points.
    size_t FindPiece(float s, size_t hint) const;
    // The same, searched for without a hint.
    size_t SearchPiece(float s) const;

    std::vector<SPathPoint> m_points;
    std::vector<SPathInterpolated> m_interpolated;
    int32_t m_kind = 0; // 1 smooth, anything else straight
    bool m_closed = true;
    int32_t m_precision = 4; // subdivision depth of smooth paths, as stored
    float m_length = 0.0f;
    uint64_t m_version = 0; // see GetVersion
};

// Inline: the path step calls it for every instance on a path.
[[gnu::always_inline]] inline SPathPoint CPath::GetPosition(float fraction, uint32_t* piece) const
{
    const size_t m = m_interpolated.size();
    if (m == 0) return {0.0f, 0.0f, 100.0f};
    const auto pointOf = [](const SPathInterpolated& p) { return SPathPoint{p.x, p.y, p.speed}; };
    if (m == 1 || m_length == 0.0f) return pointOf(m_interpolated[0]);
    fraction = fraction < 0.0f ? 0.0f : (1.0f < fraction ? 1.0f : fraction);
    if (fraction == 0.0f) {
        *piece = 0;
        return pointOf(m_interpolated[0]);
    }
    if (fraction == 1.0f) {
        *piece = uint32_t(m - 2);
        return pointOf(m_interpolated[m - 1]);
    }
    const float s = m_length * fraction;
    const size_t a = m == 2 ? 0 : FindPiece(s, *piece);
    *piece = uint32_t(a);
    const SPathInterpolated& pa = m_interpolated[a];
    const SPathInterpolated& pb = m_interpolated[a + 1];
    const float span = pb.length - pa.length;
    if (span == 0.0f) return pointOf(pa);
    const float t = (s - pa.length) / span;
    return {pa.x + (pb.x - pa.x) * t, pa.y + (pb.y - pa.y) * t, pa.speed + (pb.speed - pa.speed) * t};
}

// A piece a answers for s when its start lies at or before s and its end beyond it: the
// lengths never decrease, so FindPiece gives that same piece (the first piece starts at 0,
// and the last one answers whatever lies beyond it, which is left to GetPosition). The
// hint's own piece is checked first, so that its points load while s is being worked out.
[[gnu::always_inline]] inline bool CPath::GetPositionNear(float fraction, uint32_t* piece,
                                                          SPathPoint* at) const
{
    const SPathInterpolated* p = m_interpolated.data();
    size_t a = *piece;
    assert(a + 1 < m_interpolated.size());
    // Strictly between 0 and 1 in one comparison of the bits. Above 0, s is not below the
    // first point's 0, so the piece never steps down from 0.
    if (std::bit_cast<uint32_t>(fraction) - 1u >= std::bit_cast<uint32_t>(1.0f) - 1u) return false;
    const float s = m_length * fraction;
    if (!(p[a].length <= s && s < p[a + 1].length)) [[unlikely]] {
        a = s < p[a].length ? a - 1 : a + 1;
        if (a + 1 >= m_interpolated.size() || !(p[a].length <= s && s < p[a + 1].length)) return false;
    }
    const SPathInterpolated& pa = p[a];
    const SPathInterpolated& pb = p[a + 1];
    const float t = (s - pa.length) / (pb.length - pa.length);
    // The point's sums lane by lane in one register (the length's lane goes unused): the
    // same operations on each value as GetPosition's, in a third of the instructions.
    using SLanes = float __attribute__((vector_size(16)));
    static_assert(sizeof(SPathInterpolated) == sizeof(SLanes));
    SLanes from, to;
    std::memcpy(&from, &pa, sizeof from);
    std::memcpy(&to, &pb, sizeof to);
    const SLanes point = from + (to - from) * t;
    *at = {point[0], point[1], point[2]};
    *piece = uint32_t(a);
    return true;
}

// The piece is the first in 0..m - 3 whose end lies beyond s, else m - 2. The lengths never
// decrease, so "ends beyond s" is false up to that piece and true after it: the hint or the
// piece after it is checked first, here in the caller, and any other answer searched for.
inline size_t CPath::FindPiece(float s, size_t hint) const
{
    const SPathInterpolated* ends = m_interpolated.data() + 1;
    const size_t last = m_interpolated.size() - 2;
    if (hint <= last) {
        if (s < ends[hint].length) {
            if (hint == 0 || !(s < ends[hint - 1].length)) return hint;
        } else if (hint < last && (hint + 1 == last || s < ends[hint + 1].length)) {
            return hint + 1;
        } else if (hint == last) {
            return last;
        }
    }
    return SearchPiece(s);
}

// The table: indexes are slots; a deleted path leaves a hole that is never reused.
int32_t Path_Add();
// -1 when the index names no path.
int32_t Path_Duplicate(int32_t index);
// Copies the source into the destination (a hole there gets a new path without a name).
bool Path_Assign(int32_t destination, int32_t source);
bool Path_Delete(int32_t index);
// The table's paths by index, null in a hole; path.cpp keeps the names beside it. Here for
// Path_Find, which the path step calls for every instance on a path.
extern std::vector<std::unique_ptr<CPath>> g_Paths;
inline CPath* Path_Find(int32_t index)
{
    // One comparison also rejects index < 0.
    return uint32_t(index) < g_Paths.size() ? g_Paths[uint32_t(index)].get() : nullptr;
}
bool Path_Exists(int32_t index);
// First path with exactly that name; unnamed paths never match. -1 when none.
int32_t Path_FindByName(const char* name);
// "<undefined>" for no path, "" for a path without a name.
const char* Path_GetName(int32_t index);
int32_t Path_Count();

void Path_RegisterBuiltins();
