// instance_motion.cpp: how an instance moves: its position, the four motion values that
// stay consistent (speed and direction, hspeed and vspeed), friction and gravity.
// Invariant: speed is the length of (hspeed, vspeed) and direction the angle of
// (hspeed, -vspeed) in [0, 360), each snapped to a whole number when within 1e-4 of it. A
// direction d points along (cos d, -sin d), since y grows downwards. Arithmetic is in 32-bit
// floats with single-precision trigonometry and pi as 3.1415927, as games expect to the bit.
// Every change marks the box and the collision entry stale instead of recomputing them.
#include "room/instance.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "room/path.h"

namespace {

constexpr float kPi = 3.1415927f;

float Snap(float v)
{
    const float whole = std::nearbyint(v);
    return std::fabs(v - whole) < 1e-4f ? whole : v;
}

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// At speed 0 the motion components are zeros carrying the signs of cos d and sin d. A float
// angle other than 0 is never a zero of either, so within the first turn the quadrant gives
// those signs without the trigonometry (d = 0 is its own sine, with its sign).
bool QuadrantSigns(float d, float* c, float* s)
{
    constexpr double kHalfTurn = 3.141592653589793, kQuarter = kHalfTurn / 2, kTurn = 2 * kHalfTurn;
    if (!(d >= 0.0f && d < 6.5f)) return false;
    if (d == 0.0f) {
        *c = 1.0f;
        *s = d;
        return true;
    }
    const double a = d;
    *c = a > kQuarter && a < kHalfTurn + kQuarter ? -1.0f : 1.0f;
    *s = a < kHalfTurn || a > kTurn ? 1.0f : -1.0f;
    return true;
}

// The direction of the motion (h, v), snapped.
float DirectionOf(float h, float v)
{
    float direction;
    if (h == 0.0f) {
        direction = v > 0.0f ? 270.0f : (v < 0.0f ? 90.0f : 0.0f);
    } else {
        const float a = std::atan2(v, h) * 180.0f / kPi;
        direction = a <= 0.0f ? -a : 360.0f - a;
    }
    // The angle lies in [0, 360] here (or is NaN), so this is fmod(direction, 360).
    direction = Snap(direction);
    return direction == 360.0f ? 0.0f : direction;
}

// hspeed and vspeed as UpdateHVSpeed leaves them at speed 0 (snapping keeps a zero). Inlined
// so that a fixed direction folds to constants.
[[gnu::always_inline]] inline void SignedZeros(float direction, float* h, float* v)
{
    const float d = Radians(direction);
    float c, s;
    if (!QuadrantSigns(d, &c, &s)) {
        c = std::cos(d);
        s = std::sin(d);
    }
    *h = 0.0f * c;
    *v = -0.0f * s;
}

} // namespace

void CDirection::Settle() const
{
    m_value = DirectionOf(m_stepX, m_stepY);
    m_stepX = 0.0f;
}

// A skeleton instance is marked on every call, moved or not.
void CInstance::SetPosition(float x, float y)
{
    if (x == m_x && y == m_y && GetSkeletonAnimation() == nullptr) return;
    m_instanceFlags |= INSTF_BBOX_STALE;
    m_x = x;
    m_y = y;
    MarkCollisionDirty();
}

void CInstance::UpdateSpeedDirection()
{
    const float h = m_hspeed, v = m_vspeed;
    m_direction = DirectionOf(h, v);
    m_speed = Snap(std::sqrt(h * h + v * v));
    m_instanceFlags |= INSTF_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::UpdateHVSpeed()
{
    const float d = Radians(m_direction);
    float c, s;
    if (m_speed != 0.0f || !QuadrantSigns(d, &c, &s)) {
        c = std::cos(d);
        s = std::sin(d);
    }
    m_hspeed = Snap(m_speed * c);
    m_vspeed = Snap(-m_speed * s);
    m_instanceFlags |= INSTF_BBOX_STALE;
    MarkCollisionDirty();
}

// A NaN never equals the old value, so it always counts as a change.
void CInstance::SetHSpeed(float hspeed)
{
    if (hspeed == m_hspeed) return;
    m_hspeed = hspeed;
    UpdateSpeedDirection();
}

void CInstance::SetVSpeed(float vspeed)
{
    if (vspeed == m_vspeed) return;
    m_vspeed = vspeed;
    UpdateSpeedDirection();
}

void CInstance::SetSpeed(float speed)
{
    if (speed == m_speed) return;
    m_speed = speed;
    UpdateHVSpeed();
}

void CInstance::SetDirection(float direction)
{
    float d = std::fmod(direction, 360.0f);
    if (d < 0.0f) d += 360.0f;
    m_direction = d;
    UpdateHVSpeed();
}

void CInstance::AddMotion(float direction, float speed)
{
    const float d = Radians(direction);
    m_hspeed += std::cos(d) * speed;
    m_vspeed -= std::sin(d) * speed;
    UpdateSpeedDirection();
}

// A speed of exactly 0 is never changed by friction; a negative friction speeds up.
void CInstance::ApplyFrictionGravity()
{
    if (m_friction != 0.0f) {
        const float s = m_speed;
        const float n = s > 0.0f ? s - m_friction : s + m_friction;
        if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
            m_speed = 0.0f;
            UpdateHVSpeed();
        } else if (s != 0.0f && n != s) {
            m_speed = n;
            UpdateHVSpeed();
        }
    }
    if (m_gravity != 0.0f) {
        const float d = Radians(m_gravityDirection);
        m_hspeed += std::cos(d) * m_gravity;
        m_vspeed -= std::sin(d) * m_gravity;
        UpdateSpeedDirection();
    }
}

namespace {

// The path step's end actions, for a position at 0 or less or 1 or more: wrap, continue or
// reverse the position, or stop the path. True (an end reached) unless the path speed is
// 0. Kept out of the step, which seldom needs it.
[[gnu::noinline]] bool EndPath(CInstance& self, SPathTimelineState& s, const CPath& path)
{
    float& position = s.m_pathPosition;
    const bool ended = s.m_pathSpeed != 0.0f;
    const bool atStart = position < 0.0f || (position == 0.0f && s.m_pathSpeed < 0.0f);
    const bool atEnd = position > 1.0f || (position == 1.0f && s.m_pathSpeed > 0.0f);
    switch (s.m_pathEndAction) {
    case 0:
        if (atStart || atEnd) {
            position = atStart ? 0.0f : 1.0f;
            self.SetPathIndex(-1);
        }
        break;
    case 1:
        if (atStart) position += 1.0f;
        if (atEnd) position -= 1.0f;
        break;
    case 2:
        if (atStart || atEnd) {
            const SPathPoint first = path.GetPosition(0.0f), last = path.GetPosition(1.0f);
            const float dx = last.x - first.x, dy = last.y - first.y;
            const float ox = (s.m_pathCos * dx + s.m_pathSin * dy) * s.m_pathScale;
            const float oy = (s.m_pathCos * dy - s.m_pathSin * dx) * s.m_pathScale;
            const float sign = atStart ? -1.0f : 1.0f;
            s.m_pathXStart += sign * ox;
            s.m_pathYStart += sign * oy;
            position -= sign;
        }
        break;
    case 3:
        if (atStart) {
            position = -position;
            s.m_pathSpeed = std::fabs(s.m_pathSpeed);
        } else if (atEnd) {
            s.m_pathSpeed = -std::fabs(s.m_pathSpeed);
            position = 2.0f - position;
        }
        break;
    default:
        position = 1.0f;
        self.SetPathIndex(-1);
        break;
    }
    return ended;
}

// The change of the path position in a step from where the point speed is `pointSpeed`,
// kept with the bits of that speed.
void SetAdvance(SPathTimelineState& s, const CPath& path, float pointSpeed)
{
    s.m_pathAdvance = pointSpeed / (s.m_pathScale * 100.0f) * s.m_pathSpeed / path.GetLength();
    s.m_pathAdvanceFrom = std::bit_cast<uint32_t>(pointSpeed);
}

// Two floats in one register: the step works out x and y side by side, each with the sums it
// would have on its own.
using SPair = float __attribute__((vector_size(8)));

// Where the instance goes in a path step (x, y), and whether the step reached an end.
struct SPathTarget
{
    SPair place;
    bool ended;
};

// Where the instance stands when it is at the point `at` of its path: x is
// (cos * dx + sin * dy) * scale + xStart and y (cos * dy - sin * dx) * scale + yStart, y as
// cos * dy + -sin * dx, which is the same sum.
[[gnu::always_inline]] inline SPathTarget PlaceOnPath(const SPathTimelineState& s, const CPath& path,
                                                      const SPathPoint& at, bool ended)
{
    const SPathInterpolated& first = path.Interpolated().front();
    const SPair d = SPair{at.x, at.y} - SPair{first.x, first.y};
    const SPair turned = s.m_pathCos * d + SPair{s.m_pathSin, -s.m_pathSin} * SPair{d[1], d[0]};
    return {turned * s.m_pathScale + SPair{s.m_pathXStart, s.m_pathYStart}, ended};
}

// The common step: on the path at the version and orientation the last step saw, from the
// position it left, to one that reaches no end and lies on the last step's piece or a piece
// next to it. None of the general step's checks can then change anything, and the advance
// stays as it is while the point speed keeps its bits (as it does along pieces of one
// speed): nothing else it depends on changes without dropping the version. False, with
// nothing changed, for every other step.
[[gnu::always_inline]] inline bool QuickPathStep(SPathTimelineState& s, const CPath& path, SPathTarget* to)
{
    if (s.m_pathSpeedVersion != path.GetVersion() || s.m_pathSpeedFor != s.m_pathPosition ||
        s.m_pathTurned != std::bit_cast<uint32_t>(s.m_pathOrientation))
        return false;
    const float position = s.m_pathAdvance + s.m_pathPosition;
    SPathPoint at;
    if (!path.GetPositionNear(position, &s.m_pathPiece, &at)) return false;
    s.m_pathPosition = position;
    s.m_pathSpeedFor = position;
    if (std::bit_cast<uint32_t>(at.speed) != s.m_pathAdvanceFrom) SetAdvance(s, path, at.speed);
    *to = PlaceOnPath(s, path, at, false);
    return true;
}

// Every other step, on a path whose length is above 0: the orientation's cosine and sine
// brought up to date, the advance worked out unless kept, the end actions and the search for
// the piece.
[[gnu::noinline]] SPathTarget PathStep(CInstance& self, SPathTimelineState& s, const CPath& path)
{
    if (std::bit_cast<uint32_t>(s.m_pathOrientation) != s.m_pathTurned) {
        const float o = Radians(s.m_pathOrientation);
        s.m_pathCos = std::cos(o);
        s.m_pathSin = std::sin(o);
        s.m_pathTurned = std::bit_cast<uint32_t>(s.m_pathOrientation);
    }
    const bool known = s.m_pathSpeedVersion == path.GetVersion() && s.m_pathSpeedFor == s.m_pathPosition;
    if (!known) SetAdvance(s, path, path.GetPosition(s.m_pathPosition, &s.m_pathPiece).speed);
    const float advanced = s.m_pathAdvance + s.m_pathPosition;
    // Scale 0 with speed 0 makes 0/0; the instance stays where it is rather than at NaN.
    s.m_pathPosition = std::clamp(std::isnan(advanced) ? s.m_pathPosition : advanced, 0.0f, 1.0f);
    const bool ended = (s.m_pathPosition <= 0.0f || s.m_pathPosition >= 1.0f) && EndPath(self, s, path);

    const SPathPoint at = path.GetPosition(s.m_pathPosition, &s.m_pathPiece);
    s.m_pathSpeedVersion = path.GetVersion();
    s.m_pathSpeedFor = s.m_pathPosition;
    // Worked out here, where nothing waits for it, rather than at the start of the next step.
    SetAdvance(s, path, at.speed);
    return PlaceOnPath(s, path, at, ended);
}

// What UpdateSpeedDirection and then UpdateHVSpeed at speed 0 leave after a path step (h, v)
// from hspeed and vspeed at zero, as every such step leaves them, without the arc tangent:
// the zeros' signs are those of the step's quadrant, or fixed along an axis, and the angle is
// owed to the first read. False, with nothing changed, for other motion, a step too short to
// be sure its speed is not snapped to 0, one within a twentieth of a degree of an axis
// (rounding there may put the angle on it), and infinities and NaNs. Worked on the bits,
// which order floats of one sign as their values. Its one branch asks whether the step lies
// on an axis, which is the same for steps along x and along y: which of those an instance
// makes differs from one instance to the next, and is settled by masks. The caller marks
// the instance dirty for the collision code.
[[gnu::always_inline]] inline bool RestAfterPathStep(CInstance& self, SPair step)
{
    constexpr uint32_t kSign = 0x80000000u, kMagnitude = 0x7FFFFFFFu;
    constexpr uint32_t kShortest = std::bit_cast<uint32_t>(1e-3f), kLongest = std::bit_cast<uint32_t>(1e18f);
    constexpr uint32_t kDown = std::bit_cast<uint32_t>(270.0f), kUp = std::bit_cast<uint32_t>(90.0f);
    constexpr uint32_t kTenfold = 10u << 23; // 1024 times, in the exponent
    const uint32_t oldH = std::bit_cast<uint32_t>(self.m_hspeed),
                   oldV = std::bit_cast<uint32_t>(self.m_vspeed);
    // Both components' bits in one move out of the register.
    const uint64_t pair = std::bit_cast<uint64_t>(step);
    const uint32_t h = uint32_t(pair), v = uint32_t(pair >> 32);
    const uint32_t a = h & kMagnitude, b = v & kMagnitude;
    const bool still = ((oldH | oldV) & kMagnitude) == 0;
    // a - 1 and b - 1 wrap only from 0: a top bit in either marks a step along an axis.
    if (int32_t((a - 1) | (b - 1)) >= 0) [[likely]] {
        // Both from 1e-3 to 1e18, and each within 1024 times the other, which over that range
        // is exponents within 10. (A step with one of them under 1e-3 takes the setters.)
        if (!(still & (a - kShortest <= kLongest - kShortest) & (b - kShortest <= kLongest - kShortest) &
              (a - b + kTenfold <= 2 * kTenfold)))
            return false;
        using SPairBits = uint32_t __attribute__((vector_size(8)));
        const SPair signs = std::bit_cast<SPair>(std::bit_cast<SPairBits>(step) & kSign);
        self.m_hspeed = signs[0];
        self.m_vspeed = signs[1];
        self.m_direction.Owe(step[0], step[1]);
    } else {
        // One of them is 0 (both, and the range test fails), so a | b is the other.
        if (!(still & ((a | b) - kShortest <= kLongest - kShortest))) return false;
        // Along y the angle is 90 or 270, whose zeros both take the sign of v; along x it is
        // that zero (h > 0), whose zeros are those of the step with v's old zero, or 180,
        // which makes vspeed +0. A step of 0 keeps the old zero; one along x is never read.
        // y ^ ((x ^ y) & mask) is x where the mask is set, else y.
        const uint32_t alongY = 0u - uint32_t(a == 0), up = 0u - (v >> 31);
        const uint32_t kept = oldV ^ ((v ^ oldV) & alongY);
        self.m_hspeed = std::bit_cast<float>((h ^ ((v ^ h) & alongY)) & kSign);
        self.m_vspeed = std::bit_cast<float>(kept & (~h | alongY) & kSign);
        self.m_direction.Step(step[0], std::bit_cast<float>(kept),
                              std::bit_cast<float>(kDown ^ ((kUp ^ kDown) & up)));
    }
    self.m_speed = 0.0f;
    self.m_instanceFlags |= INSTF_BBOX_STALE;
    return true;
}

// The motion after a path step from (fromX, fromY) to (x, y) in every other case, derived by
// the setters.
[[gnu::noinline]] void SettleAfterPathStep(CInstance& self, float x, float y, float fromX, float fromY)
{
    // One derivation for both components: it gives what deriving after each change would.
    const bool hChanged = self.m_hspeed != x - fromX, vChanged = self.m_vspeed != y - fromY;
    if (hChanged) self.m_hspeed = x - fromX;
    if (vChanged) self.m_vspeed = y - fromY;
    if (hChanged || vChanged) self.UpdateSpeedDirection();
    if (self.m_speed != 0.0f) {
        self.m_speed = 0.0f;
        self.UpdateHVSpeed();
    }
    self.SetPosition(x, y);
}

// The motion a path step from `from` leaves; true when it reached an end of the path.
[[gnu::always_inline]] inline bool MoveAlongPath(CInstance& self, SPathTarget to, SPair from)
{
    if (RestAfterPathStep(self, to.place - from)) {
        // Marked with the motion. The rest takes a step of 1e-3 or more: the instance moves.
        self.m_x = to.place[0];
        self.m_y = to.place[1];
        // Last, so that nothing of the step waits in memory across the call.
        self.MarkCollisionDirty();
        return to.ended;
    }
    SettleAfterPathStep(self, to.place[0], to.place[1], from[0], from[1]);
    return to.ended;
}

// The step QuickPathStep leaves, with the motion after it: out of line, so that the common
// step keeps its values in registers.
[[gnu::noinline]] bool FollowPathSlowly(CInstance& self, SPathTimelineState& s, const CPath& path)
{
    if (!(path.GetLength() > 0.0f)) return false;
    const SPair from{self.m_x, self.m_y};
    return MoveAlongPath(self, PathStep(self, s, path), from);
}

} // namespace

// Follows the path one step: the point speed at the current position scales the instance's
// path speed; the end actions wrap, continue or reverse the position; the instance then moves
// straight to the new point, and speed, hspeed and vspeed end at 0 with direction along the
// step, so the motion pass adds nothing after it.
bool CInstance::FollowPath()
{
    // Without a record the index is -1, as for an instance whose path ended; most instances
    // have none, and skip the lookup without reading the record's line.
    if (m_pPath == nullptr) return false;
    SPathTimelineState& s = m_path;
    if (s.m_pathIndex < 0) return false;
    const CPath* path = Path_Find(s.m_pathIndex);
    if (path == nullptr) return false;
    // Read before the path sums, so that fetching them overlaps those (no path step moves
    // the instance).
    const SPair from{m_x, m_y};
    SPathTarget to;
    if (!QuickPathStep(s, *path, &to)) return FollowPathSlowly(*this, s, *path);
    return MoveAlongPath(*this, to, from);
}
