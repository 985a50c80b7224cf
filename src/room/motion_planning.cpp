// motion_planning.cpp: see motion_planning.h. Arithmetic is in 32-bit floats with pi as
// 3.1415927, as the instance's own motion is. The path walks end: the linear one moves
// closer on every step or stops, and the potential one stops once its path is longer than
// allowed or it stood still more than 100 steps in a row.
#include "room/motion_planning.h"

#include <cmath>

#include "room/instance.h"
#include "room/path.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kPointSpeed = 100.0f;
constexpr int32_t kMaxStandingSteps = 100;

SPotentialSettings g_Potential;

// At least 1; a NaN too, so that the turning loops always advance.
float AtLeastOne(float value)
{
    return value >= 1.0f ? value : 1.0f;
}

float DistanceTo(const CInstance* self, float x, float y)
{
    const float dx = x - self->m_x, dy = y - self->m_y;
    return std::sqrt(dx * dx + dy * dy);
}

float DirectionTo(const CInstance* self, float x, float y)
{
    const float dx = x - self->m_x, dy = y - self->m_y;
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
    const float a = std::atan2(dy, dx) * (180.0f / kPi);
    return a <= 0.0f ? -a : 360.0f - a;
}

bool AtGoal(const CInstance* self, float x, float y)
{
    return self->m_x == x && self->m_y == y;
}

bool PositionFree(CInstance* self, float x, float y, int32_t target, bool checkAll)
{
    if (target != -3) return !self->PlaceMeeting(target, x, y);
    return checkAll ? self->PlaceEmpty(x, y, -3) : self->PlaceFree(x, y);
}

void MoveTo(CInstance* self, float x, float y)
{
    self->SetDirection(DirectionTo(self, x, y));
    self->SetPosition(x, y);
}

// The turn from the current direction to d, folded to 0..180 degrees.
float TurnFromDirection(const CInstance* self, float d)
{
    float to = std::fmod(d, 360.0f);
    if (to < 0.0f) to += 360.0f;
    const float from = std::fmod(self->m_direction, 360.0f);
    const float turn = std::fabs(to - from);
    return turn > 180.0f ? 360.0f - turn : turn;
}

// One step along d when the turn is allowed and the way ahead is free.
bool TryDirection(CInstance* self, float d, float stepSize, int32_t target, bool checkAll)
{
    if (TurnFromDirection(self, d) > g_Potential.maxRotation) return false;
    const float a = d * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float ahead = stepSize * g_Potential.ahead;
    if (!PositionFree(self, self->m_x + c * ahead, self->m_y - s * ahead, target, checkAll)) return false;
    const float x = self->m_x + c * stepSize, y = self->m_y - s * stepSize;
    if (!PositionFree(self, x, y, target, checkAll)) return false;
    self->SetDirection(d);
    self->SetPosition(x, y);
    return true;
}

// The directions turned further and further to either side of the goal's; without a free
// one, the turn on the spot when the settings ask for it.
void PotentialMove(CInstance* self, float x, float y, float stepSize, int32_t target, bool checkAll)
{
    const float goal = DirectionTo(self, x, y);
    for (float r = 0.0f; r < 180.0f; r += g_Potential.rotationStep) {
        if (TryDirection(self, goal - r, stepSize, target, checkAll)) return;
        if (r > 0.0f && TryDirection(self, goal + r, stepSize, target, checkAll)) return;
    }
    if (g_Potential.onSpot) self->SetDirection(self->m_direction + g_Potential.maxRotation);
}

// A walk from or to a point that is not finite would never get closer, nor stand still.
bool FiniteWalk(const CInstance* self, float xGoal, float yGoal)
{
    return std::isfinite(self->m_x) && std::isfinite(self->m_y) && std::isfinite(xGoal) && std::isfinite(yGoal);
}

// The path a walk writes: cleared, straight and open, from the instance's position.
void StartWalk(CPath* path, const CInstance* self)
{
    path->Free();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(self->m_x, self->m_y, kPointSpeed);
}

// Remembers where the instance stands and puts it back when the walk is over.
class CWalkBack
{
  public:
    explicit CWalkBack(CInstance* self) : m_self(self), m_x(self->m_x), m_y(self->m_y), m_direction(self->m_direction)
    {
    }
    ~CWalkBack()
    {
        m_self->SetPosition(m_x, m_y);
        m_self->SetDirection(m_direction);
    }
    CWalkBack(const CWalkBack&) = delete;
    CWalkBack& operator=(const CWalkBack&) = delete;

  private:
    CInstance* m_self;
    float m_x, m_y, m_direction;
};

} // namespace

void MPPotential_SetSettings(float maxRotation, float rotationStep, float ahead, bool onSpot)
{
    g_Potential = {AtLeastOne(maxRotation), AtLeastOne(rotationStep), AtLeastOne(ahead), onSpot};
}

const SPotentialSettings& MPPotential_GetSettings()
{
    return g_Potential;
}

bool MPLinear_Step(CInstance* self, float x, float y, float stepSize, int32_t target, bool checkAll)
{
    if (AtGoal(self, x, y)) return true;
    const float distance = DistanceTo(self, x, y);
    const bool reached = distance <= stepSize;
    float tx = x, ty = y;
    if (!reached) {
        tx = self->m_x + (x - self->m_x) * stepSize / distance;
        ty = self->m_y + (y - self->m_y) * stepSize / distance;
    }
    if (PositionFree(self, tx, ty, target, checkAll)) MoveTo(self, tx, ty);
    return reached;
}

bool MPPotential_Step(CInstance* self, float x, float y, float stepSize, int32_t target, bool checkAll)
{
    if (AtGoal(self, x, y)) return true;
    if (DistanceTo(self, x, y) <= stepSize) {
        if (PositionFree(self, x, y, target, checkAll)) MoveTo(self, x, y);
        return true;
    }
    PotentialMove(self, x, y, stepSize, target, checkAll);
    return false;
}

bool MPLinear_Path(CInstance* self, CPath* path, float xGoal, float yGoal, float stepSize, int32_t target,
                   bool checkAll)
{
    if (path == nullptr || !(stepSize > 0.0f) || !FiniteWalk(self, xGoal, yGoal)) return false;
    CWalkBack back(self);
    StartWalk(path, self);
    for (;;) {
        if (AtGoal(self, xGoal, yGoal)) break;
        const float x = self->m_x, y = self->m_y;
        // The goal ends the path even when its last step was blocked.
        if (MPLinear_Step(self, xGoal, yGoal, stepSize, target, checkAll)) break;
        if (self->m_x == x && self->m_y == y) return false;
        path->AddPoint(self->m_x, self->m_y, kPointSpeed);
    }
    path->AddPoint(xGoal, yGoal, kPointSpeed);
    return true;
}

bool MPPotential_Path(CInstance* self, CPath* path, float xGoal, float yGoal, float stepSize, float factor,
                      int32_t target, bool checkAll)
{
    // A NaN factor would allow any length and walk forever.
    if (path == nullptr || !(factor >= 1.0f) || !(stepSize > 0.0f) || !FiniteWalk(self, xGoal, yGoal)) return false;
    const float allowed = DistanceTo(self, xGoal, yGoal) * factor;
    CWalkBack back(self);
    StartWalk(path, self);
    float length = path->GetLength();
    int32_t standing = 0;
    for (;;) {
        if (AtGoal(self, xGoal, yGoal)) break;
        if (DistanceTo(self, xGoal, yGoal) <= stepSize) {
            if (PositionFree(self, xGoal, yGoal, target, checkAll)) MoveTo(self, xGoal, yGoal);
            break;
        }
        PotentialMove(self, xGoal, yGoal, stepSize, target, checkAll);
        path->AddPoint(self->m_x, self->m_y, kPointSpeed);
        const float now = path->GetLength();
        if (now > allowed) return false;
        if (now != length) {
            length = now;
            standing = 0;
        } else if (++standing > kMaxStandingSteps) {
            return false;
        }
    }
    path->AddPoint(xGoal, yGoal, kPointSpeed);
    return true;
}
