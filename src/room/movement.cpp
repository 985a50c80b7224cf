// movement.cpp: see movement.h. Angles are degrees turned into radians as
// degrees x 3.1415927 / 180 in 32-bit floats; a direction vector is (cos a, -sin a).
#include "room/movement.h"

#include "draw/sprite.h"
#include "platform/random.h"
#include "room/collision_queries.h"
#include "room/bounding_box.h"
#include "room/collision_tree.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/run_state.h"
#include "value/math_builtins.h"
#include "value/real_to_integer.h"

#include <algorithm>
#include <cmath>

namespace {

// Moves an instance by snapping, wrapping, random placement, bouncing, stepping up to or out of a
// contact, and sliding round blockers. Candidate positions are tested through the instance's place
// checks or Command_InstancePlace, and SetPosition commits them. The stepping commands turn a
// direction into a unit vector and repeat one-unit moves up to a limit. Command_MoveAndCollide
// splits its move into equal steps and hands a blocked one to SSlide, which tries ever wider side
// steps and collects the blockers.
constexpr float kPi = 3.1415927f;
constexpr int32_t kRandomTries = 100;
constexpr int32_t kDefaultSteps = 1000;
constexpr float kHalfRootTwo = 0.70710677f;

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

bool IsFree(CInstance* self, float x, float y, bool all)
{
    return all ? self->PlaceEmpty(x, y, -3) : self->PlaceFree(x, y);
}

// Zero or less selects the default of 1000 steps. A small positive maximum such as 0.3 rounds to 0
// steps, so nothing moves.
int32_t StepCount(float maximum)
{
    return maximum <= 0.0f ? kDefaultSteps : Real_RoundToInt32Saturated(double(maximum));
}

// An integer from the random range [from, to); a range of 0 gives its start.
int64_t RandomIn(int32_t from, int32_t to)
{
    // The difference is taken in 64 bits, where two 32-bit bounds cannot overflow, then clamped to
    // what Random_Int takes. It is negative when the end lies before the start.
    const int64_t range = int64_t(to) - from;
    const int32_t n = int32_t(std::clamp<int64_t>(range, INT32_MIN + 1, INT32_MAX));
    return from + (n == 0 ? 0 : int64_t(Random_Int(n)));
}

float SnapDown(int64_t v, int32_t snap)
{
    if (snap <= 0) return float(v);
    // Rounds towards minus infinity, not towards zero: with a snap of 16, 37 gives 32 and -5 gives
    // -16. A snap of 0 or less leaves the value alone.
    return float(Real_ToInt32Saturated(std::floor(double(v) / snap)) * int64_t(snap));
}

// The first free side position of a blocked move_and_collide step, taken; false when every
// one is blocked. Each blocker is recorded.
struct SSlide
{
    CInstance* self;
    int32_t target;
    float ux, uy;  // the unit vector of the move
    bool hasSlide; // a slide direction was given
    float sx, sy;  // its unit vector
    // Where the whole command began; the move limits are measured from here and not from the
    // current step.
    float x0, y0;
    const SMoveAndCollide& settings;
    std::vector<CInstance*>* met;

    void Record(CInstance* blocker) const
    {
        // Keeps each blocker once, in the order met.
        if (blocker != nullptr && std::find(met->begin(), met->end(), blocker) == met->end()) met->push_back(blocker);
    }
    float LimitX(float x) const { return Limit(x, x0, settings.maxXMove); }
    float LimitY(float y) const { return Limit(y, y0, settings.maxYMove); }
    static float Limit(float v, float start, float maxMove)
    {
        // A negative limit means none, and 0 pins the axis. With start 100 and limit 8, 120
        // becomes 108 and 90 becomes 92.
        if (maxMove < 0.0f) return v;
        if (v < start - maxMove) return start - maxMove;
        return std::min(v, start + maxMove);
    }
    // Moves there when free; records the blocker otherwise.
    bool TryMove(float vx, float vy, float s) const
    {
        // The limits are applied before the test, so the position tested is exactly the one taken.
        const float x = LimitX(self->m_x + vx * kHalfRootTwo * s), y = LimitY(self->m_y + vy * kHalfRootTwo * s);
        CInstance* blocker = Command_InstancePlace(self, x, y, target, nullptr);
        if (blocker == nullptr) {
            self->SetPosition(x, y);
            return true;
        }
        Record(blocker);
        return false;
    }
    // The side steps j = 1 .. sides; the j taken, or 0 when none was free.
    int32_t Around(int32_t sides, float s) const
    {
        for (int32_t j = 1; j <= sides; j++) {
            const float fj = float(j);
            if (hasSlide) {
                // A given slide direction is tried on that side only.
                if (TryMove(ux + fj * sx, uy + fj * sy, s)) return j;
                continue;
            }
            // Both perpendiculars are tried before j widens. For a move to the right with s = 4, j
            // = 1 tries about (2.83, -2.83), up on the screen, then (2.83, 2.83).
            if (TryMove(ux + fj * uy, uy - fj * ux, s) || TryMove(ux - fj * uy, uy + fj * ux, s)) return j;
        }
        return 0;
    }
};

} // namespace

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed)
{
    // The offset to the point serves only as a direction, so SetSpeed has to come last; otherwise
    // the distance would remain as the speed.
    self->SetHSpeed(x - self->m_x);
    self->SetVSpeed(y - self->m_y);
    self->SetSpeed(speed);
}

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap)
{
    float x = self->m_x, y = self->m_y;
    // Rounds to the nearest multiple: with hsnap 16, 37 goes to 32 and 45 to 48. A snap of 0 or
    // less leaves that axis unchanged. The result is not tested for collisions.
    if (hsnap > 0.0f) x = float(Real_RoundToInt32Saturated(double(x / hsnap))) * hsnap;
    if (vsnap > 0.0f) y = float(Real_RoundToInt32Saturated(double(y / vsnap))) * vsnap;
    self->SetPosition(x, y);
}

void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin)
{
    const CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    const float width = float(room->m_width), height = float(room->m_height);
    if (horizontal) {
        // The jump is the room's width plus both margins: in a room 640 wide with margin 16, x =
        // -20 becomes 652, still within the far margin of 656, so the next test does not send it
        // back.
        if (self->m_x < -margin) self->SetPosition(self->m_x + width + 2.0f * margin, self->m_y);
        if (self->m_x > width + margin) self->SetPosition(self->m_x - width - 2.0f * margin, self->m_y);
    }
    if (vertical) {
        if (self->m_y < -margin) self->SetPosition(self->m_x, self->m_y + height + 2.0f * margin);
        if (self->m_y > height + margin) self->SetPosition(self->m_x, self->m_y - height - 2.0f * margin);
    }
}

void Command_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap)
{
    const CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    int32_t xMin = 0, xMax = room->m_width, yMin = 0, yMax = room->m_height;
    if (Sprite_Exists(self->m_spriteIndex) || Sprite_Exists(self->m_maskIndex)) {
        // The box is read just below, so a stale one must be recomputed first.
        if ((self->m_instanceFlags & INSTF_BBOX_STALE) != 0) Compute_BoundingBox(self, true);
        const SBoundingBox& box = self->m_bbox;
        // Limits the origin so that the box stays in the room. With x = 100, a box from 84 to 116
        // and a width of 640, the range is 16 to 624. Without a sprite or mask the range is the
        // whole room.
        xMin = Real_RoundToInt32Saturated(double(self->m_x - box.left));
        xMax = Real_RoundToInt32Saturated(double(float(room->m_width) + self->m_x - box.right));
        yMin = Real_RoundToInt32Saturated(double(self->m_y - box.top));
        yMax = Real_RoundToInt32Saturated(double(float(room->m_height) + self->m_y - box.bottom));
    }
    // When every try is blocked, the instance stays where it was.
    for (int32_t attempt = 0; attempt < kRandomTries; attempt++) {
        const float x = SnapDown(RandomIn(xMin, xMax), hsnap);
        const float y = SnapDown(RandomIn(yMin, yMax), vsnap);
        if (self->PlaceFree(x, y)) {
            self->SetPosition(x, y);
            return;
        }
    }
}

void Command_MoveBounce(CInstance* self, bool advanced, bool all)
{
    bool blocked = false;
    // An instance that already overlaps something goes back to its previous position, and the
    // tests below start from there.
    if (!IsFree(self, self->m_x, self->m_y, all)) {
        self->SetPosition(self->m_xPrevious, self->m_yPrevious);
        blocked = true;
    }
    const float x = self->m_x, y = self->m_y;
    if (!advanced) {
        const float h = self->m_hspeed, v = self->m_vspeed;
        const bool freeH = IsFree(self, x + h, y, all);
        const bool freeV = IsFree(self, x, y + v, all);
        // Each axis is tested alone, so a wall reverses only the component that runs into it.
        if (!freeH) {
            self->SetHSpeed(-h);
            if (!freeV) self->SetVSpeed(-v);
        } else if (freeV) {
            // Both axes are free alone but the diagonal is not, as at an outer corner, so both
            // components reverse.
            if (!IsFree(self, x + h, y + v, all)) {
                self->SetHSpeed(-h);
                self->SetVSpeed(-v);
            }
        } else {
            self->SetVSpeed(-v);
        }
        return;
    }
    // The search works in steps of 10 degrees from the rounded direction: 47 becomes 50.
    const float r = std::nearbyint(self->m_direction / 10.0f) * 10.0f;
    const float speed = self->m_speed;
    auto freeAt = [&](float angle) {
        const float a = Radians(angle);
        return IsFree(self, x + std::cos(a) * speed, y - std::sin(a) * speed, all);
    };
    float down = r, up = r;
    // Looks for the nearest free direction at smaller angles, up to 350 degrees away; the second
    // loop does the same at larger ones.
    for (int32_t k = 1; k <= 35; k++) {
        down = r - 10.0f * float(k);
        if (freeAt(down)) break;
        blocked = true;
    }
    bool firstUpFree = false;
    for (int32_t k = 1; k <= 35; k++) {
        up = r + 10.0f * float(k);
        const bool free = freeAt(up);
        if (k == 1) firstUpFree = free;
        if (free) break;
        blocked = true;
    }
    // The direction is kept only when both neighbouring angles were free at once and the instance
    // had not been put back.
    if (firstUpFree && !blocked) return;
    // Mirrors the direction at the surface between the two free angles. Moving at 300 onto a floor
    // with 180 and 360 found free gives 360 + 180 + 180 - 300 = 420, which is the same angle as
    // 60.
    self->SetDirection(up + down + 180.0f - r);
}

void Command_MoveContact(CInstance* self, float direction, float maximum, bool all)
{
    const float a = Radians(direction);
    const float ux = std::cos(a), uy = -std::sin(a);
    if (!IsFree(self, self->m_x, self->m_y, all)) return;
    const int32_t steps = StepCount(maximum);
    for (int32_t i = 0; i < steps; i++) {
        const float x = self->m_x + ux, y = self->m_y + uy;
        // The next position is tested before it is taken, so the instance ends on the last free
        // one. One that starts out blocked does not move.
        if (!IsFree(self, x, y, all)) return;
        self->SetPosition(x, y);
    }
}

void Command_MoveOutside(CInstance* self, float direction, float maximum, bool all)
{
    const float a = Radians(direction);
    const float ux = std::cos(a), uy = -std::sin(a);
    if (IsFree(self, self->m_x, self->m_y, all)) return;
    const int32_t steps = StepCount(maximum);
    for (int32_t i = 0; i < steps; i++) {
        // Here the move comes before the test, so the walk ends on the first free position. If the
        // steps run out, the instance stays at the last one reached.
        self->SetPosition(self->m_x + ux, self->m_y + uy);
        if (IsFree(self, self->m_x, self->m_y, all)) return;
    }
}

void Command_MoveAndCollide(CInstance* self, CInstance* other, float dx, float dy, int32_t target,
                            const SMoveAndCollide& settings, std::vector<CInstance*>* met)
{
    if (target == -1) target = self->m_id;
    // Without a valid other instance the target stays -2.
    if (target == -2 && Instance_IsInstance(other)) target = other->m_id;
    if (target == -4) return;
    const float x0 = self->m_x, y0 = self->m_y;
    // An instance that already meets the target at its start does not move at all, and that
    // blocker is not recorded.
    if (Command_InstancePlace(self, x0, y0, target, nullptr) != nullptr) return;
    // While g_MathEpsilon is above 0, this also keeps a zero distance from being divided by below.
    if (std::fabs(dx) < g_MathEpsilon && std::fabs(dy) < g_MathEpsilon) return;
    const int32_t iterations = settings.iterations;
    if (iterations <= 0) return;
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / distance, uy = dy / distance;
    const float step = distance / float(iterations);
    SSlide slide{self, target, ux, uy, false, 0.0f, 0.0f, x0, y0, settings, met};
    if (settings.xOff != 0.0f || settings.yOff != 0.0f) {
        // Only the direction of the offset matters; its length is divided out.
        const float length = std::sqrt(settings.xOff * settings.xOff + settings.yOff * settings.yOff);
        slide.hasSlide = true;
        slide.sx = settings.xOff / length;
        slide.sy = settings.yOff / length;
    }
    float remaining = distance;
    for (int32_t i = 0; i < iterations; i++) {
        float s = step;
        // Side steps use up more than one step of the distance, so what is left can be shorter
        // than a step or already spent.
        if (step > remaining) {
            if (remaining <= 0.0f) return;
            s = remaining;
        }
        const float x = slide.LimitX(self->m_x + s * ux), y = slide.LimitY(self->m_y + s * uy);
        CInstance* blocker = Command_InstancePlace(self, x, y, target, nullptr);
        if (blocker == nullptr) {
            self->SetPosition(x, y);
            remaining -= s;
            continue;
        }
        slide.Record(blocker);
        // The number of side widths shrinks with the iterations left: with 4 iterations, the first
        // tries up to 4 and the last only 1.
        const int32_t taken = slide.Around(iterations - i, s);
        if (taken == 0) return;
        // A side step of width j costs j steps: with distance 10, 4 iterations and so a step of
        // 2.5, taking j = 2 first leaves 5.
        remaining -= float(taken) * s;
    }
}
