// gesture.cpp: see gesture.h. The pass keeps two lists, both in creation order: the touch
// histories (one per finger that is down, or lifted in the last pass) and the live gestures.
// A recogniser that decides what its finger is doing appends the gesture that follows it
// and finishes; finished gestures are deleted after the pass has delivered its events, so
// every event's gesture exists while the events run.
#include "input/gesture.h"

#include "draw/gui_display.h"
#include "ds/ds_async_map.h"
#include "extension/os_services.h"
#include "input/gesture_events.h"
#include "input/input_lifecycle.h"
#include "input/input_state.h"
#include "platform/timing.h"
#include "runtime/gen8.h"
#include "runtime/window_services.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

constexpr int kRingSize = 64;
// Only kStateFinished is read outside a gesture, when UpdateGestures deletes it. Both derived
// constructors set kStateStarted, and the values 1 and 2 that some recognisers store in m_state
// are private to each class.
constexpr int32_t kStateNew = -2, kStateStarted = 0, kStateFinished = -1;
constexpr int32_t kKindUnknown = 0, kKindTap = 1, kKindDoubleTap = 2, kKindDrag = 3, kKindPinch = 4, kKindRotate = 5;
constexpr double kMicrosPerSecond = 1000000.0;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr double kRadiansToDegrees = 57.2957763671875;
constexpr float kPi = 3.14159265f, kTwoPi = 6.28318531f;
// Gesture_DetectPinch divides by a finger's movement, so this limit also keeps near-zero lengths
// out of those divisions.
constexpr float kStillMovement = 0.001f; // inches: a finger that moved less counts as still

// The display's density, read once at the start of each pass.
float g_DpiX = 96.0f, g_DpiY = 96.0f;

bool FingerDown(int32_t device)
{
    return IO_MouseButtonCheck(1, device);
}

int32_t RawX(int32_t device)
{
    return g_InputState.current.deviceX[device];
}

int32_t RawY(int32_t device)
{
    return g_InputState.current.deviceY[device];
}

// Each axis is divided by its own density before the lengths are combined, so displays with
// unequal densities measure correctly. At 96 by 96, a move of 96 pixels across and none down gives
// 1. Speeds in pixels per second can go in too and come out in inches per second.
float InchDistance(float dx, float dy)
{
    const float x = dx / g_DpiX, y = dy / g_DpiY;
    return std::sqrt(x * x + y * y);
}

// A window point in the room: through the gesture's view when it has one that was drawn.
void RoomPoint(int32_t view, int32_t x, int32_t y, int* roomX, int* roomY)
{
    // A negative view skips the view conversion, and a conversion that returns false falls through
    // to the plain room conversion, so both outputs get written either way.
    if (view < 0 || !Window_ToViewCoords(view, x, y, roomX, roomY)) Window_ToRoomCoords(x, y, roomX, roomY);
}

void Add(int32_t map, const char* key, double value)
{
    DsMap_TryAddReal(map, key, value);
}

// The angle of a vector (radians, 0 up to 2π), as the rotate recognisers measure it.
float AngleOf(float x, float y)
{
    // The vector must not be zero, as its length is a divisor; callers test for that first. Zero
    // lies along +y and the angle grows towards +x: (0,1) gives 0, (1,0) gives π/2. With y growing
    // downwards, that is counterclockwise on the screen.
    const float length = std::sqrt(x * x + y * y);
    const float angle = std::acos(y / length);
    // acos only covers 0 to π, so vectors pointing to negative x are mirrored into the other half:
    // (-1,0) gives 2π - π/2, or 3π/2.
    return x < 0.0f ? kTwoPi - angle : angle;
}

// Gives the shorter way round between two AngleOf results. Their difference stays within one full
// turn either way, so a single correction is enough: from 6.2 to 0.1 is -6.1, which becomes about
// +0.18.
float WrapTurn(float d)
{
    if (d > kPi) return d - kTwoPi;
    if (d < -kPi) return d + kTwoPi;
    return d;
}

// ---------------------------------------------------------------------------------------------
// Touch histories

struct STouchSample
{
    int64_t time;
    int32_t rawX, rawY;
    float x, y;   // inches
    float vx, vy; // inches per second
};

// One touch of one finger, from press to lift. Two-finger gestures keep the id and look the record
// up each pass, because the record is deleted one pass after the lift while a gesture may still
// refer to it.
struct STouchHistory
{
    int32_t device = -1;
    // New for each touch, so a finger that lifts and presses again on the same device is not
    // mistaken for the earlier touch.
    int32_t id = 0;
    // A copy of the first sample. The ring overwrites its old samples during a long touch, and
    // MovementOf still needs the point where the finger came down.
    STouchSample start{};
    STouchSample ring[kRingSize]{};
    int32_t write = 0, oldest = 0; // equal: empty; so the ring holds at most 63 samples
    bool ended = false; // lifted in the last pass: the record goes in the next

    // write is the next slot to fill, so the newest sample sits just before it. Adding kRingSize
    // first keeps the remainder from going negative: with write at 0 the result is 63.
    int32_t NewestIndex() const { return write == oldest ? -1 : (write + kRingSize - 1) % kRingSize; }
    // The sample before index i; -1 when i is the oldest.
    int32_t Before(int32_t i) const { return i == oldest ? -1 : (i + kRingSize - 1) % kRingSize; }
    const STouchSample* GetNewest() const
    {
        const int32_t i = NewestIndex();
        return i < 0 ? nullptr : &ring[i];
    }

    void AddSample(int64_t time, int32_t rawX, int32_t rawY)
    {
        STouchSample s{time, rawX, rawY, float(rawX) / g_DpiX, float(rawY) / g_DpiY, 0.0f, 0.0f};
        // The first sample, or one with the same time as the last, keeps a speed of zero, which
        // avoids dividing by zero seconds.
        if (const STouchSample* previous = GetNewest(); previous != nullptr && time != previous->time) {
            const float seconds = float(double(time - previous->time) / kMicrosPerSecond);
            s.vx = (s.x - previous->x) / seconds;
            s.vy = (s.y - previous->y) / seconds;
        }
        ring[write] = s;
        write = (write + 1) % kRingSize;
        // When write catches up with oldest the ring would look empty, so the oldest sample is
        // dropped. The 64th sample goes into slot 63, write returns to 0, and oldest moves on to
        // 1.
        if (write == oldest) oldest = (oldest + 1) % kRingSize;
    }

    // Whether the newest sample moved from the one before it.
    bool Moved() const
    {
        // Needs two samples, so a finger that has only just touched down has not moved.
        const int32_t newest = NewestIndex();
        const int32_t before = newest < 0 ? -1 : Before(newest);
        return before >= 0 && (ring[newest].rawX != ring[before].rawX || ring[newest].rawY != ring[before].rawY);
    }
};

std::vector<std::unique_ptr<STouchHistory>> g_Histories;
int32_t g_NextHistoryId = 0;

// The pointer is borrowed and holds until TouchHistory_Update deletes the record in a later pass.
// Null means the touch is over, and the two-finger gestures take it as a lift.
STouchHistory* FindHistory(int32_t id)
{
    for (const auto& h : g_Histories)
        if (h->id == id) return h.get();
    return nullptr;
}

// Deletes, samples and then adds, in that order. A finger that pressed again straight after a lift
// has its old record removed in the first loop, so the second loop finds the device unknown and
// gives it a new record and id.
void TouchHistory_Update(int64_t now)
{
    for (size_t i = 0; i < g_Histories.size();) {
        STouchHistory& h = *g_Histories[i];
        if (h.ended) {
            // i stays put, since the next record has moved into this place.
            g_Histories.erase(g_Histories.begin() + long(i));
            continue;
        }
        if (FingerDown(h.device)) {
            h.AddSample(now, RawX(h.device), RawY(h.device));
        } else {
            // No sample is added on the lift, so the newest one remains the last position seen
            // with the finger down. Keeping the record for this pass lets a pinch or rotate report
            // that position in its end event.
            h.ended = true;
        }
        ++i;
    }
    for (int32_t device = 0; device < kIODeviceCount; ++device) {
        if (!FingerDown(device)) continue;
        bool known = false;
        for (const auto& h : g_Histories)
            known = known || h->device == device;
        if (known) continue;
        auto h = std::make_unique<STouchHistory>();
        h->device = device;
        h->id = g_NextHistoryId++;
        h->AddSample(now, RawX(device), RawY(device));
        // Has to follow AddSample, which fills in the position in inches.
        h->start = *h->GetNewest();
        g_Histories.push_back(std::move(h));
    }
}

// ---------------------------------------------------------------------------------------------
// Gestures

int32_t g_NextGestureId = 0;

// What the pass needs from any gesture: Update once a pass, UsesDevice so that FollowNewTouches
// leaves followed fingers alone, and UsesTouchRecord with GetFingerCount so that PairIsFree can
// tell which pairs are taken.
class CGesture
{
  public:
    // Each recogniser takes its own id, so a drag and the recogniser that appended it carry
    // different numbers in the \"gesture\" key.
    CGesture() : m_id(g_NextGestureId++) {}
    virtual ~CGesture() = default;
    CGesture(const CGesture&) = delete;
    CGesture& operator=(const CGesture&) = delete;

    virtual void Update(int64_t now) = 0;
    virtual bool UsesDevice(int32_t device) const = 0;
    virtual bool UsesTouchRecord(int32_t recordId) const = 0;
    virtual int GetFingerCount() const = 0;

    int32_t m_id;
    int32_t m_kind = -1;
    std::vector<int32_t> m_instances; // the ids its events go to
    int32_t m_state = kStateNew;
    int64_t m_startTime = -1;
    // UpdateGestures sets this after Update returns, so inside Update it still holds the time of
    // the previous pass. CGestureDrag::Release relies on that for its speed.
    int64_t m_lastUpdateTime = 0;

  protected:
    void Post(int32_t kind, int32_t map) const { Gesture_PostEvent(kind, map, m_instances); }
    // Only marks the gesture. It cannot be deleted here, as its own Update is still running;
    // UpdateGestures erases it once the events are delivered.
    void Finish() { m_state = kStateFinished; }
    // The instances under the window point that have any of these gesture events, in turn.
    void CollectHolders(std::initializer_list<int32_t> kinds, int32_t x, int32_t y)
    {
        // The first search replaces whatever the list held, and the later ones add to it.
        bool append = false;
        for (int32_t kind : kinds) {
            Gesture_FindInstancesAtPoint(kEventGesture, kind, x, y, &m_instances, append);
            append = true;
        }
    }
};

std::vector<std::unique_ptr<CGesture>> g_Gestures;

// Safe to call from within an Update: push_back may move the vector's storage, but the gestures
// themselves are held by pointer and stay where they are.
template <typename T> T* Append(std::unique_ptr<T> gesture)
{
    T* g = gesture.get();
    g_Gestures.push_back(std::move(gesture));
    return g;
}

struct SPoint
{
    int32_t x = 0, y = 0;
};

// Follows a device rather than a touch record. UsesTouchRecord is false, so a single-finger
// gesture does not stop PairIsFree from allowing a pinch or rotate on the same finger.
class CSingleFingerGesture : public CGesture
{
  public:
    CSingleFingerGesture(int32_t kind, int32_t device, int64_t now, SPoint current, SPoint start)
        : m_device(device), m_current(current), m_start(start)
    {
        m_kind = kind;
        m_state = kStateStarted;
        m_startTime = m_lastUpdateTime = now;
    }

    bool UsesDevice(int32_t device) const override { return device == m_device; }
    bool UsesTouchRecord(int32_t) const override { return false; }
    int GetFingerCount() const override { return 1; }

    // Follows the finger while it is down.
    virtual void UpdatePosition(int64_t)
    {
        // Once the finger is up, the position, the previous position and the delta keep their last
        // values. Release takes its speed from them.
        if (!FingerDown(m_device)) return;
        m_previous = m_current;
        m_current = {RawX(m_device), RawY(m_device)};
        m_delta = {m_current.x - m_previous.x, m_current.y - m_previous.y};
        // The view is picked once, in the first pass that finds one, and then kept. Later room
        // positions go through that same view even if the finger leaves it.
        if (m_view == -1) m_view = Window_ViewAtPoint(m_current.x, m_current.y);
    }

    // The event map of a single-finger gesture at point p, having come from `previous`.
    virtual int32_t CreateEventMap(SPoint p, SPoint previous, int64_t)
    {
        // All three points go through the same view, and each difference is taken after
        // conversion, so diffX is in room units and guidiffX in GUI units rather than scaled raw
        // pixels.
        int rx, ry, prx, pry, srx, sry;
        RoomPoint(m_view, p.x, p.y, &rx, &ry);
        RoomPoint(m_view, previous.x, previous.y, &prx, &pry);
        RoomPoint(m_view, m_start.x, m_start.y, &srx, &sry);
        float gx, gy, pgx, pgy, sgx, sgy;
        Display_WindowToGUI(float(p.x), float(p.y), &gx, &gy);
        Display_WindowToGUI(float(previous.x), float(previous.y), &pgx, &pgy);
        Display_WindowToGUI(float(m_start.x), float(m_start.y), &sgx, &sgy);
        const int32_t map = DsMap_CreateFromPairs(0);
        Add(map, "gesture", m_id);
        Add(map, "touch", m_device);
        Add(map, "posX", rx);
        Add(map, "posY", ry);
        Add(map, "rawposX", p.x);
        Add(map, "rawposY", p.y);
        Add(map, "guiposX", gx);
        Add(map, "guiposY", gy);
        Add(map, "diffX", rx - prx);
        Add(map, "diffY", ry - pry);
        Add(map, "rawdiffX", p.x - previous.x);
        Add(map, "rawdiffY", p.y - previous.y);
        Add(map, "guidiffX", gx - pgx);
        Add(map, "guidiffY", gy - pgy);
        Add(map, "rawstartposX", m_start.x);
        Add(map, "rawstartposY", m_start.y);
        Add(map, "guistartposX", sgx);
        Add(map, "guistartposY", sgy);
        // These two hold the start in room coordinates, from the same RoomPoint conversion as posX
        // and posY.
        Add(map, "viewstartposX", srx);
        Add(map, "viewstartposY", sry);
        return map;
    }

  protected:
    // Either limit is enough, and both must be exceeded, not just reached. The time runs from
    // m_startTime, which some recognisers reset. The distance is m_delta, the movement of the
    // latest pass and not the total since the touch, so a slow finger becomes a drag through time.
    bool DragDecided(int64_t now) const
    {
        return now - m_startTime > g_GestureParameters.dragTime ||
               InchDistance(float(m_delta.x), float(m_delta.y)) > g_GestureParameters.dragDistance;
    }
    // Collects the holders of the event under the point (replacing the list) and posts it.
    void PostAt(int32_t kind, SPoint at, int32_t map)
    {
        // The search is repeated for each event at its own point, unlike a drag, which keeps the
        // holders it found at its start.
        Gesture_FindInstancesAtPoint(kEventGesture, kind, at.x, at.y, &m_instances, false);
        Post(kind, map);
    }
    void PostTap(SPoint at, SPoint previous, int32_t tapCount, int64_t now)
    {
        const int32_t map = CreateEventMap(at, previous, now);
        Add(map, "tapcount", tapCount);
        PostAt(kGestureTap, at, map);
    }

    int32_t m_device;
    int32_t m_view = -1;
    SPoint m_current, m_previous, m_start, m_delta;
};

// A drag collects its holders once, at the point where it started, so an instance goes on
// receiving the events after the finger has left it. Recognisers append it while the finger is
// down, and its first Update runs in that same pass.
class CGestureDrag : public CSingleFingerGesture
{
  public:
    CGestureDrag(int32_t device, int64_t now, SPoint at) : CSingleFingerGesture(kKindDrag, device, now, at, at) {}

    void Update(int64_t now) override
    {
        UpdatePosition(now);
        if (m_state == kStateStarted) {
            CollectHolders({kGestureDragStart, kGestureDragging, kGestureDragEnd, kGestureFlick}, m_start.x, m_start.y);
            // Passing the start point twice makes the differences zero in the start event.
            Post(kGestureDragStart, CreateEventMap(m_start, m_start, now));
            m_state = 1;
            return;
        }
        if (FingerDown(m_device)) {
            // A finger held still posts nothing.
            if (m_current.x != m_previous.x || m_current.y != m_previous.y)
                Post(kGestureDragging, CreateEventMap(m_current, m_previous, now));
            return;
        }
        Release(now);
    }

  private:
    // Ends the drag and decides whether it was a flick. The speed is the last recorded step of the
    // finger over the time since the previous pass: 10 pixels in 16000 microseconds is 625 pixels
    // per second, or about 6.5 inches per second at 96 pixels per inch.
    void Release(int64_t now)
    {
        float vx = 0.0f, vy = 0.0f;
        // Two passes with the same time would divide by zero; the speed then stays zero.
        if (now != m_lastUpdateTime) {
            const double seconds = double(now - m_lastUpdateTime) / kMicrosPerSecond;
            vx = float(int32_t(double(m_current.x - m_previous.x) / seconds));
            vy = float(int32_t(double(m_current.y - m_previous.y) / seconds));
        }
        const bool flick = InchDistance(vx, vy) > g_GestureParameters.flickSpeed;
        const int32_t map = CreateEventMap(m_current, m_previous, now);
        Add(map, "isflick", flick ? 1 : 0);
        Post(kGestureDragEnd, map);
        if (flick) {
            // Holders of the flick event under the release point are added to those found at the
            // start of the drag, so both can receive it. This comes after the drag end is posted
            // and needs a map of its own.
            Gesture_FindInstancesAtPoint(kEventGesture, kGestureFlick, m_current.x, m_current.y, &m_instances, true);
            Post(kGestureFlick, CreateEventMap(m_current, m_previous, now));
        }
        Finish();
    }
};

// Appended in the pass that sees the lift, and updated first in that same pass. The tapCount
// parameter picks one of two ways to work, read afresh at each Update.
class CGestureTap : public CSingleFingerGesture
{
  public:
    CGestureTap(int32_t device, int64_t now, SPoint current, SPoint start, int32_t kind = kKindTap)
        : CSingleFingerGesture(kind, device, now, current, start)
    {
    }

    void Update(int64_t now) override
    {
        UpdatePosition(now);
        if (g_GestureParameters.tapCount)
            Counting(now);
        else
            NotCounting(now);
    }

  protected:
    int32_t m_tapCount = 0;

  private:
    void Counting(int64_t now);
    void NotCounting(int64_t now);
};

// Follows the second touch of a pair of taps. It shares the tap's data but replaces its Update, so
// neither counting method runs here. A lift before the drag limits posts the double tap; a finger
// that passes them makes no double tap.
class CGestureDoubleTap : public CGestureTap
{
  public:
    CGestureDoubleTap(int32_t device, int64_t now, SPoint at) : CGestureTap(device, now, at, at, kKindDoubleTap) {}

    void Update(int64_t now) override
    {
        UpdatePosition(now);
        if (!FingerDown(m_device)) {
            PostAt(kGestureDoubleTap, m_current, CreateEventMap(m_current, m_previous, now));
            Finish();
            return;
        }
        if (!DragDecided(now)) return;
        // Counting taps, the tap recogniser still following the finger starts the drag.
        if (!g_GestureParameters.tapCount) {
            Append(std::make_unique<CGestureDrag>(m_device, now, m_start));
            // NotCounting held back the first tap when it appended this recogniser. As the second
            // touch became a drag, that tap is posted now.
            PostTap(m_start, m_previous, 1, now);
        }
        Finish();
    }
};

// Taps counted: each quick touch near the first adds one; the second starts a double tap.
void CGestureTap::Counting(int64_t now)
{
    // State 0 handles the first lift, state 1 waits for a touch, state 2 waits for that touch to
    // lift. Three quick taps in place post counts 1, 2 and 3, and the double tap recogniser posts
    // its own event at the second lift. m_startTime restarts at each change of state, so the
    // waiting time runs from the latest lift, while nearness is still measured from the first
    // touch.
    const SGestureParameters& p = g_GestureParameters;
    if (m_state == kStateStarted) { // the finger has just lifted
        m_tapCount = 1;
        PostTap(m_current, m_previous, m_tapCount, now);
        m_startTime = now;
        m_state = 1;
        return;
    }
    if (m_state == 1) { // waiting for another touch
        if (now - m_startTime <= p.doubleTapTime) {
            if (!FingerDown(m_device)) return;
            if (InchDistance(float(m_current.x - m_start.x), float(m_current.y - m_start.y)) <
                p.doubleTapDistance) {
                m_state = 2;
                m_startTime = now;
                // Only the second touch gets a double tap recogniser. By the third the count is 2,
                // so a run of taps yields one double tap.
                if (m_tapCount == 1) Append(std::make_unique<CGestureDoubleTap>(m_device, now, m_current));
                return;
            }
        }
        // Reached when the wait ran out or the new touch was too far away. A finger that is down
        // is then free, and FollowNewTouches gives it a new recogniser later in this pass.
        Finish();
        return;
    }
    if (FingerDown(m_device)) { // down again
        if (!DragDecided(now)) return;
        Append(std::make_unique<CGestureDrag>(m_device, now, m_start));
        Finish();
        return;
    }
    m_tapCount++;
    PostTap(m_current, m_previous, m_tapCount, now);
    m_startTime = now;
    m_state = 1;
}

// Taps not counted: one tap event, unless a quick second touch makes a double tap instead.
void CGestureTap::NotCounting(int64_t now)
{
    const SGestureParameters& p = g_GestureParameters;
    // The wait is measured from the lift, when this recogniser was made. Until it is over the tap
    // event is held back, because a second touch could still turn it into a double tap.
    if (now - m_startTime > p.doubleTapTime) {
        PostTap(m_current, m_previous, 1, now);
        Finish();
        return;
    }
    if (!FingerDown(m_device)) return;
    // A near touch hands over to the double tap recogniser without posting the tap; that one posts
    // it if the touch becomes a drag.
    if (InchDistance(float(m_current.x - m_start.x), float(m_current.y - m_start.y)) < p.doubleTapDistance)
        Append(std::make_unique<CGestureDoubleTap>(m_device, now, m_current));
    else
        PostTap(m_current, m_previous, 1, now);
    Finish();
}

// The recogniser of a finger that has just touched down.
class CGestureUnknown : public CSingleFingerGesture
{
  public:
    CGestureUnknown(int32_t device, int64_t now, SPoint at)
        : CSingleFingerGesture(kKindUnknown, device, now, at, at)
    {
    }

    // Stays undecided while the finger is down within the drag limits. A lift before then makes a
    // tap, and passing a limit makes a drag from the point of the touch. The gesture appended here
    // is updated later in the same pass, so its first event is not delayed.
    void Update(int64_t now) override
    {
        UpdatePosition(now);
        if (FingerDown(m_device)) {
            if (!DragDecided(now)) return;
            Append(std::make_unique<CGestureDrag>(m_device, now, m_start));
        } else {
            Append(std::make_unique<CGestureTap>(m_device, now, m_current, m_start));
        }
        Finish();
    }
};

// --- two fingers

SPoint NewestRaw(const STouchHistory* h)
{
    // A missing or empty history gives the point (0,0), so maps can still be built after a record
    // is gone.
    const STouchSample* s = h != nullptr ? h->GetNewest() : nullptr;
    return s != nullptr ? SPoint{s->rawX, s->rawY} : SPoint{};
}

bool HistoryOnDevice(int32_t recordId, int32_t device)
{
    // A record that has been deleted matches no device, even if the same device is pressed again.
    const STouchHistory* h = FindHistory(recordId);
    return h != nullptr && h->device == device;
}

// The keys both two-finger gestures' maps start with.
int32_t TwoFingerMap(int32_t id, int32_t view, const STouchHistory* a, const STouchHistory* b)
{
    const int32_t map = DsMap_CreateFromPairs(0);
    Add(map, "gesture", id);
    // -1 stands for a finger whose record is already deleted, which can happen in an end event.
    Add(map, "touch1", a != nullptr ? a->device : -1);
    Add(map, "touch2", b != nullptr ? b->device : -1);
    const char* keys[2][6] = {{"posX1", "posY1", "rawposX1", "rawposY1", "guiposX1", "guiposY1"},
                              {"posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2"}};
    for (int finger = 0; finger < 2; ++finger) {
        const SPoint p = NewestRaw(finger == 0 ? a : b);
        int rx, ry;
        RoomPoint(view, p.x, p.y, &rx, &ry);
        float gx, gy;
        Display_WindowToGUI(float(p.x), float(p.y), &gx, &gy);
        const char* const* k = keys[finger];
        Add(map, k[0], rx);
        Add(map, k[1], ry);
        Add(map, k[2], p.x);
        Add(map, k[3], p.y);
        Add(map, k[4], gx);
        Add(map, k[5], gy);
    }
    return map;
}

// A point of the pair (its midpoint or pivot) in the map: room, raw and GUI.
void AddCentre(int32_t map, const char* const (&keys)[6], int32_t view, float x, float y)
{
    int rx, ry;
    // The room conversion takes whole pixels, so the fraction is cut off, while the raw and GUI
    // values keep it. For fingers at 101 and 200 the midpoint is 150.5: the room lookup uses 150
    // and the raw key holds 150.5.
    RoomPoint(view, int32_t(x), int32_t(y), &rx, &ry);
    float gx, gy;
    Display_WindowToGUI(x, y, &gx, &gy);
    Add(map, keys[0], rx);
    Add(map, keys[1], ry);
    Add(map, keys[2], x);
    Add(map, keys[3], y);
    Add(map, keys[4], gx);
    Add(map, keys[5], gy);
}

// What the pinch and the rotate share: the two touch histories they follow, by record id.
class CTwoFingerGesture : public CGesture
{
  public:
    CTwoFingerGesture(int32_t kind, int32_t recordA, int32_t recordB, int64_t now)
        : m_recordA(recordA), m_recordB(recordB)
    {
        m_kind = kind;
        m_state = kStateStarted;
        m_startTime = m_lastUpdateTime = now;
    }

    bool UsesDevice(int32_t device) const override
    {
        // Keeps FollowNewTouches from starting a recogniser on a finger of this pair after its
        // single-finger gesture has finished.
        return HistoryOnDevice(m_recordA, device) || HistoryOnDevice(m_recordB, device);
    }
    bool UsesTouchRecord(int32_t recordId) const override { return recordId == m_recordA || recordId == m_recordB; }
    int GetFingerCount() const override { return 2; }

  protected:
    // The gesture's map: the common keys, then its centre point's, then two values.
    int32_t Map(const STouchHistory* a, const STouchHistory* b, const char* const (&centreKeys)[6], float x,
                float y, const char* first, double firstValue, const char* second, double secondValue) const
    {
        const int32_t map = TwoFingerMap(m_id, m_view, a, b);
        AddCentre(map, centreKeys, m_view, x, y);
        Add(map, first, firstValue);
        Add(map, second, secondValue);
        return map;
    }

    int32_t m_recordA, m_recordB;
    int32_t m_view = -1;
};

// Made by Gesture_DetectPinch after the gestures were updated, so the start event comes one pass
// later. The midpoint, view and holders are fixed at that start and reused for each later event,
// wherever the fingers go.
class CGesturePinch : public CTwoFingerGesture
{
  public:
    CGesturePinch(int32_t recordA, int32_t recordB, int64_t now) : CTwoFingerGesture(kKindPinch, recordA, recordB, now)
    {
    }

    void Update(int64_t now) override
    {
        const STouchHistory* a = FindHistory(m_recordA);
        const STouchHistory* b = FindHistory(m_recordB);
        const SPoint pa = NewestRaw(a), pb = NewestRaw(b);
        if (m_state == kStateStarted) {
            m_midX = float(pa.x + pb.x) / 2.0f;
            m_midY = float(pa.y + pb.y) / 2.0f;
            CollectHolders({kGesturePinchIn, kGesturePinchOut, kGesturePinchStart, kGesturePinchEnd}, int32_t(m_midX),
                           int32_t(m_midY));
            m_startDistance = m_lastDistance = InchDistance(float(pb.x - pa.x), float(pb.y - pa.y));
            // Must come before Map, which converts its points through m_view.
            m_view = Window_ViewAtPoint(int32_t(m_midX), int32_t(m_midY));
            Post(kGesturePinchStart, Map(a, b, 1.0, 1.0));
            m_state = 1;
            return;
        }
        // Null has to be tested as well as ended. If a finger lifts in the pass that posts the
        // start, its record is deleted at the beginning of the next one, and this test then finds
        // nothing.
        if (a == nullptr || b == nullptr || a->ended || b->ended) {
            Post(kGesturePinchEnd, Map(a, b, 1.0, 1.0));
            Finish();
            return;
        }
        if (!a->Moved() && !b->Moved()) return;
        const float d = InchDistance(float(pb.x - pa.x), float(pb.y - pa.y));
        // Fingers that started on the same spot have no distance to compare with, so the absolute
        // scale stays 1.
        const float absolute = m_startDistance > 0.0f ? d / m_startDistance : 1.0f;
        if (m_lastDistance <= 0.0f) return;
        // Relative is the change since the last measured distance and absolute the change since
        // the start. Starting 2 inches apart, last at 3 and now at 3.6, they are 1.2 and 1.8, and
        // a pinch out is posted. Fingers moving side by side give exactly 1 and post neither
        // event.
        const float relative = d / m_lastDistance;
        m_lastDistance = d;
        if (relative > 1.0f) Post(kGesturePinchOut, Map(a, b, relative, absolute));
        if (relative < 1.0f) Post(kGesturePinchIn, Map(a, b, relative, absolute));
    }

  private:
    int32_t Map(const STouchHistory* a, const STouchHistory* b, double relative, double absolute) const
    {
        static const char* const kKeys[6] = {"midpointX",    "midpointY",    "rawmidpointX",
                                             "rawmidpointY", "guimidpointX", "guimidpointY"};
        return CTwoFingerGesture::Map(a, b, kKeys, m_midX, m_midY, "relativescale", relative, "absolutescale",
                                      absolute);
    }

    float m_midX = 0.0f, m_midY = 0.0f;                  // raw pixels
    float m_startDistance = 0.0f, m_lastDistance = 0.0f; // inches
};

// The vector from A's newest sample to B's, in inches; false when either has none.
bool PairVector(const STouchHistory* a, const STouchHistory* b, float* vx, float* vy)
{
    const STouchSample* sa = a != nullptr ? a->GetNewest() : nullptr;
    const STouchSample* sb = b != nullptr ? b->GetNewest() : nullptr;
    // The outputs are left untouched on failure, so callers set them beforehand.
    if (sa == nullptr || sb == nullptr) return false;
    *vx = sb->x - sa->x;
    *vy = sb->y - sa->y;
    return true;
}

// Works like the pinch, with a pivot fixed at the start, but follows the angle of the line from
// finger A to finger B.
class CGestureRotate : public CTwoFingerGesture
{
  public:
    CGestureRotate(int32_t recordA, int32_t recordB, int64_t now)
        : CTwoFingerGesture(kKindRotate, recordA, recordB, now)
    {
    }

    void Update(int64_t now) override
    {
        const STouchHistory* a = FindHistory(m_recordA);
        const STouchHistory* b = FindHistory(m_recordB);
        float vx = 0.0f, vy = 0.0f;
        // Two fingers on the same spot have no angle, and AngleOf would divide by zero, so such a
        // pass counts as not measured.
        const bool measured = PairVector(a, b, &vx, &vy) && (vx != 0.0f || vy != 0.0f);
        if (m_state == kStateStarted) {
            const SPoint pa = NewestRaw(a), pb = NewestRaw(b);
            m_pivotX = float(pa.x + pb.x) / 2.0f;
            m_pivotY = float(pa.y + pb.y) / 2.0f;
            CollectHolders({kGestureRotating, kGestureRotateStart, kGestureRotateEnd}, int32_t(m_pivotX),
                           int32_t(m_pivotY));
            if (measured) m_lastAngle = AngleOf(vx, vy);
            m_view = Window_ViewAtPoint(int32_t(m_pivotX), int32_t(m_pivotY));
            Post(kGestureRotateStart, Map(a, b, 0.0, 0.0));
            m_state = 1;
            return;
        }
        if (a == nullptr || b == nullptr || a->ended || b->ended) {
            // The end event repeats the total turn, with a relative angle of zero.
            Post(kGestureRotateEnd, Map(a, b, 0.0, m_totalAngle * kRadiansToDegrees));
            Finish();
            return;
        }
        if (!measured) return;
        const float angle = AngleOf(vx, vy);
        if (angle == m_lastAngle) return;
        // Wrapping each step before adding it lets the total run past a full turn: passing from
        // 6.2 to 0.1 adds about 0.18 instead of taking off 6.1, and two complete turns read as 720
        // degrees.
        const float d = WrapTurn(angle - m_lastAngle);
        m_totalAngle += d;
        m_lastAngle = angle;
        Post(kGestureRotating, Map(a, b, d * kRadiansToDegrees, m_totalAngle * kRadiansToDegrees));
    }

  private:
    int32_t Map(const STouchHistory* a, const STouchHistory* b, double relative, double absolute) const
    {
        static const char* const kKeys[6] = {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY"};
        return CTwoFingerGesture::Map(a, b, kKeys, m_pivotX, m_pivotY, "relativeangle", relative, "absoluteangle",
                                      absolute);
    }

    float m_pivotX = 0.0f, m_pivotY = 0.0f;        // raw pixels
    float m_lastAngle = 0.0f, m_totalAngle = 0.0f; // radians
};

// --- the detectors of two-finger gestures

// Whether the pair may get a gesture of this kind: none of the kind follows both yet, and
// no gesture of two fingers follows just one of them.
bool PairIsFree(const STouchHistory& a, const STouchHistory& b, int32_t kind)
{
    // Single-finger gestures use no touch record and so pass both tests. A pinch does not block a
    // rotate on the same two fingers, since the kinds differ. With fingers 1 and 2 pinching, the
    // pair 1 and 3 is refused because just one of them is in use.
    for (const auto& g : g_Gestures) {
        const bool usesA = g->UsesTouchRecord(a.id), usesB = g->UsesTouchRecord(b.id);
        if (g->m_kind == kind && usesA && usesB) return false;
        if (g->GetFingerCount() > 1 && usesA != usesB) return false;
    }
    return true;
}

// Calls visit(a, b) for each pair of live histories, a before b.
template <typename Visit> void ForEachPair(Visit visit)
{
    // Visitors may append gestures but must not change g_Histories, as they hold references into
    // it.
    for (size_t i = 0; i < g_Histories.size(); ++i) {
        for (size_t j = i + 1; j < g_Histories.size(); ++j) {
            STouchHistory& a = *g_Histories[i];
            STouchHistory& b = *g_Histories[j];
            if (!a.ended && !b.ended) visit(a, b);
        }
    }
}

struct SMovement
{
    float x = 0.0f, y = 0.0f, length = 0.0f;
};

// Where the finger went since it touched down, in inches.
SMovement MovementOf(const STouchHistory& h)
{
    // Measured from the stored start sample, not from the ring, so it stays right however long the
    // touch lasts.
    SMovement m;
    if (const STouchSample* s = h.GetNewest()) {
        m.x = s->x - h.start.x;
        m.y = s->y - h.start.y;
        m.length = std::sqrt(m.x * m.x + m.y * m.y);
    }
    return m;
}

// Starts a pinch when at least one finger has moved far enough, mostly along the line between the
// two. Each direction is tested as a cosine: 1 is straight at the other finger, -1 straight away
// from it, 0 sideways.
void Gesture_DetectPinch(int64_t now)
{
    const SGestureParameters& p = g_GestureParameters;
    // Cosines fall as angles grow, so being within the angle means being above its cosine. An
    // angle of 60 degrees would give a limit of 0.5, and moving away is tested against the negated
    // value.
    const float towards = std::cos(p.pinchAngleTowards * kDegreesToRadians);
    const float away = -std::cos(p.pinchAngleAway * kDegreesToRadians);
    const float opposite = std::cos(45.0f * kDegreesToRadians);
    auto pinches = [&](float t) { return t > towards || t < away; };
    ForEachPair([&](STouchHistory& a, STouchHistory& b) {
        // Each return in this lambda leaves only the current pair; the remaining pairs are still
        // visited.
        if (!PairIsFree(a, b, kKindPinch)) return;
        const SMovement ma = MovementOf(a), mb = MovementOf(b);
        const float limit = p.pinchDistance * p.pinchDistance;
        // Compared as squares. One finger past the distance is enough, so a pinch with the other
        // finger resting is found too.
        if (ma.length * ma.length <= limit && mb.length * mb.length <= limit) return;
        float ux = 0.0f, uy = 0.0f;
        PairVector(&a, &b, &ux, &uy);
        const float between = std::sqrt(ux * ux + uy * uy);
        // (ux, uy) becomes the unit vector from A to B. Fingers on the same spot leave it zero,
        // without a division.
        if (between > 0.0f) {
            ux /= between;
            uy /= between;
        }
        const bool stillA = ma.length < kStillMovement, stillB = mb.length < kStillMovement;
        const float tA = stillA ? 0.0f : (ma.x * ux + ma.y * uy) / ma.length;
        // Negated because B approaches A against the direction of (ux, uy). With B to the right of
        // A, a move of B to the left gives a product of -1 and so tB = 1, meaning towards A, just
        // as tA = 1 means towards B.
        const float tB = stillB ? 0.0f : -(mb.x * ux + mb.y * uy) / mb.length;
        bool start;
        if (stillA || stillB) {
            // With one finger at rest, the direction of the moving one decides alone.
            start = pinches(stillA && !stillB ? tB : tA);
        } else {
            // The cosine of the angle between the two movements. One finger going right and the
            // other left gives -1, which passes; both going right gives 1, which is two fingers
            // swiping and not a pinch.
            const float alignment = (ma.x * mb.x + ma.y * mb.y) / (ma.length * mb.length);
            if (alignment >= -opposite) return; // not moving in directions more than 135 degrees apart
            start = pinches(tA) || pinches(tB);
        }
        // Appended at once, so PairIsFree already sees this pinch for the pairs that follow.
        if (start) Append(std::make_unique<CGesturePinch>(a.id, b.id, now));
    });
}

// Walks both histories back from their newest samples over the rotate time: true when the
// walk covered the whole window and the pair turned one way by more than the rotate angle.
bool TurnedSteadily(const STouchHistory& a, const STouchHistory& b, int64_t now)
{
    const SGestureParameters& p = g_GestureParameters;
    const int64_t windowStart = now - p.rotateTime;
    int64_t earliest = now;
    float total = 0.0f, previous = 0.0f;
    bool first = true;
    int32_t ia = a.NewestIndex(), ib = b.NewestIndex();
    while (ia >= 0 && ib >= 0) {
        const STouchSample& sa = a.ring[ia];
        const STouchSample& sb = b.ring[ib];
        earliest = sa.time < sb.time ? sa.time : sb.time;
        // Both samples lie before the window, so it is covered. earliest was updated just above
        // and lets the final test pass.
        if (sa.time < windowStart && sb.time < windowStart) break;
        const float vx = sb.x - sa.x, vy = sb.y - sa.y;
        if (vx != 0.0f || vy != 0.0f) {
            const float angle = AngleOf(vx, vy);
            if (!first) {
                // The walk goes back in time, so the sign of total is the reverse of the real
                // turn; only its size is used.
                const float next = total + WrapTurn(angle - previous);
                // Stops only when the running total crosses zero: 0.3 followed by -0.1 gives 0.2
                // and goes on, 0.1 followed by -0.3 gives -0.2 and stops. When this happens inside
                // the window, earliest is still later than windowStart and the result is false.
                if (next * total < 0.0f) break; // the turning changed direction
                total = next;
            }
            first = false;
            previous = angle;
        }
        // The newer of the two samples steps back, or both when their times are equal, which keeps
        // the pairs compared close together in time.
        const bool stepA = sa.time >= sb.time, stepB = sb.time >= sa.time;
        if (stepA) ia = a.Before(ia);
        if (stepB) ib = b.Before(ib);
    }
    // The walk ends where the younger touch begins, so both fingers must have been down for the
    // whole window. The ring holds 63 samples, one a pass, so a rotateTime longer than 62 passes
    // could not be covered.
    return earliest <= windowStart && std::fabs(total) > p.rotateAngle * kDegreesToRadians;
}

void Gesture_DetectRotate(int64_t now)
{
    ForEachPair([&](STouchHistory& a, STouchHistory& b) {
        if (PairIsFree(a, b, kKindRotate) && TurnedSteadily(a, b, now))
            Append(std::make_unique<CGestureRotate>(a.id, b.id, now));
    });
}

// Updates every gesture, appended ones included; delivers the events; deletes the finished.
void UpdateGestures(int64_t now)
{
    // Indexed, with the size read again each time, because Update may append to the vector. That
    // is also how a gesture appended in this pass gets its first Update in it.
    for (size_t i = 0; i < g_Gestures.size(); ++i) {
        CGesture* g = g_Gestures[i].get();
        g->Update(now);
        g->m_lastUpdateTime = now;
    }
    Gesture_DispatchEvents();
    std::erase_if(g_Gestures, [](const std::unique_ptr<CGesture>& g) { return g->m_state == kStateFinished; });
}

// Must run after UpdateGestures has deleted the finished gestures: a finger whose recogniser gave
// up is then unfollowed and gets a new one here. That new one has its first Update in the next
// pass.
void FollowNewTouches(int64_t now)
{
    for (int32_t device = 0; device < kIODeviceCount; ++device) {
        if (!FingerDown(device)) continue;
        bool followed = false;
        for (const auto& g : g_Gestures)
            followed = followed || g->UsesDevice(device);
        if (!followed) Append(std::make_unique<CGestureUnknown>(device, now, SPoint{RawX(device), RawY(device)}));
    }
}

} // namespace

void Gesture_Update()
{
    Gesture_UpdateAt(Timing_GetTime());
}

// One pass at the given time, in microseconds. The density comes first because samples are
// converted to inches as they are stored, and the histories come before the gestures that read
// them. The detectors run last, on this pass's samples and after finished gestures have freed
// their fingers.
void Gesture_UpdateAt(int64_t now)
{
    // Leaving here touches neither the histories nor the gestures; they stay as the last full pass
    // left them.
    if (!g_GameHeader.majorVersion2 || Gesture_CountEventObjects() == 0) return;
    Gesture_ClearEventQueue();
    g_DpiX = Display_GetDpiX();
    g_DpiY = Display_GetDpiY();
    TouchHistory_Update(now);
    UpdateGestures(now);
    FollowNewTouches(now);
    Gesture_DetectPinch(now);
    Gesture_DetectRotate(now);
}

// Drops both lists and the queued events without posting any end events, and starts both id
// counters again from 0.
void Gesture_Shutdown()
{
    g_Gestures.clear();
    g_Histories.clear();
    Gesture_ClearEventQueue();
    Gesture_ForgetEventObjects();
    g_NextGestureId = g_NextHistoryId = 0;
}
