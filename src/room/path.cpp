// path.cpp: see path.h. Points are 32-bit floats throughout, as games store and read them.
// The PATH reader checks every record, name and point list against the image before it
// reads them; a broken file fails the load ("Malformed PATH chunk: ...").
#include "room/path.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "draw/draw_state.h"
#include "gfx/graphics_device.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/colour.h"
#include "room/room_lifecycle.h"
#include "runtime/game_file.h"
#include "vm/vm_error.h"

namespace {

// Each level of depth doubles the work of SubdivideCurve: one curve yields at most 2^depth - 1
// points, 255 at 8 and 15 at 4.
constexpr int32_t kMaxPrecision = 8;
constexpr uint32_t kRecordSize = 20; // name, kind, closed, precision, point count
constexpr uint32_t kPointSize = 12;

// GetPoint returns a reference to it, so it has to outlive the call.
const SPathPoint kNoPoint{0.0f, 0.0f, 1.0f};

// Beside g_Paths: none for a hole or a path filled in by path_assign.
std::vector<std::optional<std::string>> g_PathNames;
// Path_Init and the other table resets leave it running, so a path loaded later never repeats the
// version of one that is gone.
uint64_t g_PathVersions = 0; // the last version handed to a path

SPathPoint Mid(const SPathPoint& a, const SPathPoint& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.speed + b.speed) * 0.5f};
}

float Distance2(const SPathPoint& a, const SPathPoint& b)
{
    // Left squared to spare the root; SubdivideCurve compares it with 16, a distance of 4.
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

std::string NewPathName(int32_t index)
{
    char name[256];
    std::snprintf(name, sizeof name, "__newpath%d", index);
    return name;
}

} // namespace

std::vector<std::unique_ptr<CPath>> g_Paths;

int32_t CPath::AddPoint(float x, float y, float speed)
{
    // The count before the addition is the index the new point will have.
    const int32_t index = GetNumber();
    // Here a new point also changes what comes before it: the last curve of a smooth path, or the
    // closing piece of a closed one. InsertPoint therefore rebuilds everything.
    if (m_kind == 1 || m_closed) {
        InsertPoint(index, x, y, speed);
        return index;
    }
    // An open straight path grows only at its end: the planners add thousands of points
    // one by one, and a rebuild per point would make that quadratic. Same sums as Rebuild.
    m_points.push_back({x, y, speed});
    Interpolate(m_points.back());
    // The first point has no piece before it and keeps length 0. After (0, 0) and (3, 4) the
    // length is 5; adding (3, 10) makes it 11.
    if (m_interpolated.size() >= 2) Measure(m_interpolated.size() - 1);
    m_version = ++g_PathVersions;
    return index;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed)
{
    // An index equal to the count passes and appends, unlike in ChangePoint and DeletePoint.
    if (index < 0 || index > GetNumber()) return;
    m_points.insert(m_points.begin() + index, SPathPoint{x, y, speed});
    Rebuild();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index >= GetNumber()) return;
    m_points[size_t(index)] = {x, y, speed};
    Rebuild();
}

void CPath::DeletePoint(int32_t index)
{
    if (index < 0 || index >= GetNumber()) return;
    m_points.erase(m_points.begin() + index);
    Rebuild();
}

void CPath::Free()
{
    m_points = {};
    m_interpolated = {};
    m_length = 0.0f;
    // Kind, closed flag and precision stay. The version is raised here because this method does
    // not go through Rebuild.
    m_version = ++g_PathVersions;
}

void CPath::Append(const CPath* other)
{
    if (other == nullptr || other->m_points.empty()) return;
    // A copy first: the other path may be this one.
    const std::vector<SPathPoint> added = other->m_points;
    m_points.insert(m_points.end(), added.begin(), added.end());
    Rebuild();
}

void CPath::CopyFrom(const CPath* other)
{
    if (other == nullptr || other == this) return;
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    m_points = other->m_points;
    // The derived points are worked out afresh, so this path gets a version of its own and not the
    // other's.
    Rebuild();
}

void CPath::Shift(float dx, float dy)
{
    for (SPathPoint& p : m_points) {
        p.x += dx;
        p.y += dy;
    }
    Rebuild();
}

void CPath::Rotate(float degrees)
{
    float cx, cy;
    GetCentre(&cx, &cy);
    // With the centre at the origin, the turn below leaves the centre where it was.
    Shift(-cx, -cy);
    const float a = degrees * 3.1415927f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    for (SPathPoint& p : m_points) {
        const float x = p.x, y = p.y;
        // For 90 degrees c is 0 and s is 1, so (1, 0) becomes (0, -1): counterclockwise on a
        // screen whose y grows downwards.
        p.x = c * x + s * y;
        p.y = c * y - s * x;
    }
    // Needed even for a centre of (0, 0): the loop changed only the control points, and the
    // rebuild inside Shift brings the interpolated ones up to date.
    Shift(cx, cy);
}

void CPath::Rescale(float xscale, float yscale)
{
    float cx, cy;
    GetCentre(&cx, &cy);
    // Scaling is about the centre: x from 0 to 10 with a scale of 2 becomes -5 to 15. As in
    // Rotate, the closing Shift does the rebuild that counts.
    Shift(-cx, -cy);
    for (SPathPoint& p : m_points) {
        p.x *= xscale;
        p.y *= yscale;
    }
    Shift(cx, cy);
}

void CPath::Flip()
{
    Rescale(1.0f, -1.0f);
}

void CPath::Mirror()
{
    Rescale(-1.0f, 1.0f);
}

void CPath::Reverse()
{
    // Fewer than two points read the same backwards, so the version stays too.
    if (m_points.size() < 2) return;
    std::reverse(m_points.begin(), m_points.end());
    Rebuild();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    Rebuild();
}

void CPath::SetKind(int32_t kind)
{
    m_kind = kind == 1 ? 1 : 0;
    Rebuild();
}

void CPath::SetPrecision(int32_t precision)
{
    m_precision = std::clamp(precision, 0, kMaxPrecision);
    Rebuild();
}

void CPath::Load(int32_t kind, bool closed, int32_t precision, std::vector<SPathPoint> points)
{
    m_kind = kind;
    m_closed = closed;
    // Stored unclamped; RebuildSmooth bounds the depth when it uses it.
    m_precision = precision;
    m_points = std::move(points);
    Rebuild();
}

const SPathPoint& CPath::GetPoint(int32_t index) const
{
    if (index < 0 || index >= GetNumber()) return kNoPoint;
    return m_points[size_t(index)];
}

void CPath::GetCentre(float* x, float* y) const
{
    if (m_points.empty()) {
        *x = *y = 0.0f;
        return;
    }
    // The centre is that of the bounding box, not the mean of the points: x values 0, 0 and 10
    // give 5.
    float left = 1e8f, top = 1e8f, right = -1e8f, bottom = -1e8f;
    for (const SPathPoint& p : m_points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    *x = (left + right) * 0.5f;
    *y = (top + bottom) * 0.5f;
}

SPathPoint CPath::GetPosition(float fraction) const
{
    // Past any piece, so FindPiece skips its hint checks and searches.
    uint32_t piece = UINT32_MAX;
    return GetPosition(fraction, &piece);
}

// Halving without branches, which keeps clear of mispredictions.
size_t CPath::SearchPiece(float s) const
{
    const SPathInterpolated* ends = m_interpolated.data() + 1;
    // The candidates are pieces 0 to m - 3; piece m - 2 is the answer left when none of them ends
    // beyond s. There must be at least one candidate, hence the three points FindPiece asks for.
    size_t a = 0, n = m_interpolated.size() - 2;
    while (n > 1) {
        const size_t half = n / 2;
        // If the last piece of the first half ends beyond s, the answer is in that half; otherwise
        // the half is skipped. With lengths 0, 5, 11, 20 and s = 12, a goes to 1, and the final
        // test moves it to 2, the piece from 11 to 20.
        a = s < ends[a + half - 1].length ? a : a + half;
        n -= half;
    }
    return a + (s < ends[a].length ? 0 : 1);
}

void CPath::Draw(float x, float y, bool absolute) const
{
    if (!absolute) {
        // Taking off the path's own start puts its first point at (x, y).
        const SPathPoint start = GetPosition(0.0f);
        x -= start.x;
        y -= start.y;
    }
    // One strip never holds more than the builder takes in one batch.
    const float steps = std::nearbyint(m_length / 4.0f);
    // One step for about 4 units of length. Written as a negation so that a NaN length is turned
    // away as well.
    if (!(steps >= 1.0f)) return;
    // The limit is applied while still a float, so a huge length cannot overflow the int. The - 1
    // leaves room for the closing vertex.
    const int count = int(std::min(steps, float(VertexBuilder_GetMaxVertices() - 1)));
    // The extra vertex has k == count, fraction 1, and joins the strip back to the start: a closed
    // path of length 40 takes 10 steps and 11 vertices.
    const int vertices = count + (m_closed ? 1 : 0);
    auto* v = static_cast<SVertexPlain*>(
        VertexBuilder_AllocVertices(kPrimLineStrip, GR_D3D_GetWhiteTexture(), 16, vertices));
    const float depth = GR_D3D_GetDepth();
    for (int k = 0; k < vertices; ++k) {
        const SPathPoint p = GetPosition(float(k) / float(count));
        v[k] = {p.x + x, p.y + y, depth, g_DrawColour};
    }
}

void CPath::Interpolate(const SPathPoint& p)
{
    // The length stays 0 until Measure fills it in.
    m_interpolated.push_back({p.x, p.y, p.speed, 0.0f});
}

void CPath::Rebuild()
{
    m_interpolated.clear();
    if (m_kind == 1) {
        RebuildSmooth();
    } else {
        for (const SPathPoint& p : m_points)
            Interpolate(p);
        // The first point is repeated so that the closing side has a piece and a length: a square
        // of side 10 gets five points and length 40.
        if (m_closed && !m_points.empty()) Interpolate(m_points.front());
    }
    // Lengths are a running total, so the total starts at 0 and Measure runs once for each point
    // in rising order.
    m_length = 0.0f;
    for (size_t i = 1; i < m_interpolated.size(); ++i)
        Measure(i);
    m_version = ++g_PathVersions;
}

void CPath::Measure(size_t i)
{
    SPathInterpolated& p = m_interpolated[i];
    const SPathInterpolated& q = m_interpolated[i - 1];
    // m_length must hold the distance up to point i - 1 at this moment; measuring a point twice
    // would count its piece twice.
    m_length += std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
    p.length = m_length;
}

void CPath::RebuildSmooth()
{
    const size_t n = m_points.size();
    if (n == 0) return;
    // A data file may carry any precision; the depth stays bounded whatever it says.
    const int32_t depth = std::clamp(m_precision, 0, kMaxPrecision);
    if (!m_closed) Interpolate(m_points[0]);
    // An open path of 4 points has 2 curves, a closed one 4. The test of n keeps n - 2 from
    // wrapping round for a single point.
    const size_t last = m_closed ? n : (n >= 2 ? n - 2 : 0);
    for (size_t i = 0; i < last; ++i) {
        // The wrap matters only for closed paths: with 4 points the last curve uses points 3, 0
        // and 1.
        const SPathPoint& q0 = m_points[i % n];
        const SPathPoint& q1 = m_points[(i + 1) % n];
        const SPathPoint& q2 = m_points[(i + 2) % n];
        // A quadratic curve from midpoint to midpoint with q1 as its control point. Neighbouring
        // curves share a midpoint and the direction there, so they join without a corner.
        SubdivideCurve(depth, Mid(q0, q1), q1, Mid(q1, q2));
    }
    if (m_closed) {
        // At precision 0 no curve yields a point, so there may be no first one to repeat.
        if (!m_interpolated.empty()) m_interpolated.push_back(m_interpolated.front());
    } else {
        Interpolate(m_points[n - 1]);
    }
}

void CPath::SubdivideCurve(int32_t depth, SPathPoint a, SPathPoint b, SPathPoint c)
{
    for (int32_t k = 0; k < depth; ++k) {
        // The curve's own midpoint: a = (0, 0), b = (8, 0), c = (8, 8) gives (6, 2).
        const SPathPoint t{(a.x + 2.0f * b.x + c.x) * 0.25f, (a.y + 2.0f * b.y + c.y) * 0.25f,
                           (a.speed + 2.0f * b.speed + c.speed) * 0.25f};
        // The left half recurses before t is added and the right half follows in the loop, so
        // points come out in path order. A half is left alone once its leg to b is 4 units or
        // shorter. The ends a and c are never added here.
        if (Distance2(a, b) > 16.0f) SubdivideCurve(depth - k - 1, a, Mid(a, b), t);
        Interpolate(t);
        if (Distance2(b, c) <= 16.0f) return;
        // The right half becomes the curve to split, using up one level of depth just as the
        // recursion does.
        a = t;
        b = Mid(b, c);
    }
}

int32_t Path_Add()
{
    const int32_t index = int32_t(g_Paths.size());
    g_Paths.push_back(std::make_unique<CPath>());
    // Both tables grow together, because names are looked up by the path's index.
    g_PathNames.push_back(NewPathName(index));
    return index;
}

int32_t Path_Duplicate(int32_t index)
{
    const CPath* source = Path_Find(index);
    if (source == nullptr) return -1;
    // Path_Add may move the table's storage, but source points at the path itself, which stays
    // put.
    const int32_t copy = Path_Add();
    g_Paths[size_t(copy)]->CopyFrom(source);
    return copy;
}

bool Path_Assign(int32_t destination, int32_t source)
{
    const CPath* from = Path_Find(source);
    if (from == nullptr || destination < 0 || size_t(destination) >= g_Paths.size()) return false;
    if (destination == source) {
        KVError("ERROR: Can not assign a path to itself!");
        return false;
    }
    std::unique_ptr<CPath>& slot = g_Paths[size_t(destination)];
    // An existing destination keeps its own name; only its contents are replaced.
    if (slot == nullptr) slot = std::make_unique<CPath>();
    slot->CopyFrom(from);
    return true;
}

bool Path_Delete(int32_t index)
{
    if (!Path_Exists(index)) return false;
    // Only the contents go; the slot stays so that the indexes of later paths do not move.
    g_Paths[size_t(index)].reset();
    g_PathNames[size_t(index)].reset();
    return true;
}

bool Path_Exists(int32_t index)
{
    return Path_Find(index) != nullptr;
}

int32_t Path_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_Paths.size(); ++i)
        if (g_Paths[i] != nullptr && g_PathNames[i] && *g_PathNames[i] == name) return int32_t(i);
    return -1;
}

const char* Path_GetName(int32_t index)
{
    if (!Path_Exists(index)) return "<undefined>";
    const std::optional<std::string>& name = g_PathNames[size_t(index)];
    // The pointer leads into the name table, so it holds only until that name is reset or the
    // table grows or is replaced.
    return name ? name->c_str() : "";
}

int32_t Path_Count()
{
    // Holes are left out, so this is no upper bound for indexes: with slot 1 of three deleted it
    // gives 2, yet index 2 is valid.
    return int32_t(std::count_if(g_Paths.begin(), g_Paths.end(),
                                 [](const std::unique_ptr<CPath>& p) { return p != nullptr; }));
}

void Path_Init()
{
    g_Paths.clear();
    g_PathNames.clear();
}

bool PATH_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    const uint64_t chunkStart = uint64_t(payload - fileStart);
    const uint64_t chunkEnd = chunkStart + length;
    const auto inChunk = [&](uint64_t offset, uint64_t size) {
        // The subtraction comes after the test against chunkEnd, so it cannot wrap.
        return offset >= chunkStart && offset <= chunkEnd && size <= chunkEnd - offset;
    };
    // The count is widened to 64 bits before the multiplication, so a huge one cannot wrap into
    // range. Testing for 4 bytes first lets the count be read and length - 4 be taken.
    if (length < 4 || uint64_t(GameFile_U32(payload)) * 4 > length - 4) {
        GameFile_Malformed("PATH", "the record list runs past the chunk");
        return false;
    }
    const uint32_t count = GameFile_U32(payload);
    // Filled locally and moved into the globals at the end, so a failed load leaves the present
    // table alone.
    std::vector<std::unique_ptr<CPath>> paths(count);
    std::vector<std::optional<std::string>> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GameFile_U32(payload + 4 + 4 * uint64_t(i));
        // Offset 0 is a hole; it keeps its slot so that later paths keep their indexes.
        if (offset == 0) continue;
        if (!inChunk(offset, kRecordSize)) {
            GameFile_Malformed("PATH", "path %u: record at %u lies outside the chunk", i, offset);
            return false;
        }
        const uint8_t* record = fileStart + offset;
        const uint32_t points = GameFile_U32(record + 16);
        // Checked before the list is allocated, so a false count cannot ask for more points than
        // the chunk could hold.
        if (!inChunk(uint64_t(offset) + kRecordSize, uint64_t(points) * kPointSize)) {
            GameFile_Malformed("PATH", "path %u: %u points run past the chunk", i, points);
            return false;
        }
        const char* name = nullptr;
        if (!GameFile_String(GameFile_U32(record), &name)) {
            GameFile_Malformed("PATH", "path %u: the name lies outside the file", i);
            return false;
        }
        std::vector<SPathPoint> list(points);
        const uint8_t* p = record + kRecordSize;
        for (SPathPoint& point : list) {
            point = {std::bit_cast<float>(GameFile_U32(p)), std::bit_cast<float>(GameFile_U32(p + 4)),
                     std::bit_cast<float>(GameFile_U32(p + 8))};
            p += kPointSize;
        }
        paths[i] = std::make_unique<CPath>();
        paths[i]->Load(GameFile_I32(record + 4), GameFile_U32(record + 8) != 0, GameFile_I32(record + 12),
                       std::move(list));
        if (name != nullptr) names[i] = name;
    }
    g_Paths = std::move(paths);
    g_PathNames = std::move(names);
    return true;
}

void Path_ClearTable()
{
    g_Paths.clear();
    g_PathNames.clear();
}

void Path_FreeAll()
{
    // Swapping with an empty vector also releases the storage, which clear would keep.
    std::vector<std::unique_ptr<CPath>>().swap(g_Paths);
    std::vector<std::optional<std::string>>().swap(g_PathNames);
}
