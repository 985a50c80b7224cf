// path.h: paths (CPath) and the global path table. A path keeps its control points as
// given (x, y, speed) and the interpolated points derived from them.
// Invariant: every change of the control points, kind, closed flag or precision rebuilds
// the interpolated points and lengths before it returns, so queries and path following
// only read.
#pragma once

#include <cstdint>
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
    // The control point; {0, 0, 1} outside the points.
    const SPathPoint& GetPoint(int32_t index) const;
    void GetCentre(float* x, float* y) const;
    // (x, y, speed) at that fraction (clamped to 0..1) of the length; (0, 0, 100) without
    // interpolated points.
    SPathPoint GetPosition(float fraction) const;
    // The same, starting the search at *piece (any value) and leaving there the piece found:
    // an instance on the path moves little each step, so its last piece is nearly always
    // the one it is on or the next.
    SPathPoint GetPosition(float fraction, uint32_t* piece) const;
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

    std::vector<SPathPoint> m_points;
    std::vector<SPathInterpolated> m_interpolated;
    int32_t m_kind = 0; // 1 smooth, anything else straight
    bool m_closed = true;
    int32_t m_precision = 4; // subdivision depth of smooth paths, as stored
    float m_length = 0.0f;
};

// The table: indexes are slots; a deleted path leaves a hole that is never reused.
int32_t Path_Add();
// -1 when the index names no path.
int32_t Path_Duplicate(int32_t index);
// Copies the source into the destination (a hole there gets a new path without a name).
bool Path_Assign(int32_t destination, int32_t source);
bool Path_Delete(int32_t index);
CPath* Path_Find(int32_t index);
bool Path_Exists(int32_t index);
// First path with exactly that name; unnamed paths never match. -1 when none.
int32_t Path_FindByName(const char* name);
// "<undefined>" for no path, "" for a path without a name.
const char* Path_GetName(int32_t index);
int32_t Path_Count();

void Path_RegisterBuiltins();
