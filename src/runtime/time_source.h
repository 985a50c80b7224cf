// time_source.h: time sources, a tree of timers that call a script function after a period
// in seconds or in steps, once, a number of times or for ever. Three built-in roots sit at
// the top: the global root (id 0, real time), the game root (id 1, the frame delta) and the
// call-later root (id 2, real time, call_later only); scripts hang configurable sources
// under the first two and self-destructing ones under the third.
// Invariants:
// - ids come from one counter per process (the roots took 0 to 2) and are never reused;
// - a node owns its children, a child's deletion deletes its subtree;
// - a source whose callback runs is never deleted: destruction then only marks it, and the
//   visit of its parent removes it once the callback has returned;
// - a callback and its argument copy are pinned collector roots while a source holds them.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "value/object.h"
#include "value/rvalue.h"

class RefDynamicArrayOfRValue;
class CConfigurableTimeSource;

enum ETimeSourceKind : int32_t
{
    TIMESOURCE_BUILTIN = 0,
    TIMESOURCE_BUILTIN_STATEFUL = 1,
    TIMESOURCE_CONFIGURABLE = 2,
    TIMESOURCE_SELF_DESTRUCTING = 3,
};

enum ETimeSourceState : int32_t
{
    TIMESOURCE_INITIAL = 0,
    TIMESOURCE_ACTIVE = 1,
    TIMESOURCE_PAUSED = 2,
    TIMESOURCE_STOPPED = 3,
};

enum ETimeSourceUnits : int32_t
{
    TIMESOURCE_SECONDS = 0,
    TIMESOURCE_FRAMES = 1,
};

constexpr int32_t kTimeSourceGlobal = 0;
constexpr int32_t kTimeSourceGame = 1;
constexpr int32_t kTimeSourceCallLater = 2;

// Holds a source's callback method for the collector (object kind 7); pinned while held.
class TSCallback_GCProxy : public KVObjectBase
{
  public:
    explicit TSCallback_GCProxy(KVObjectBase* method);
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void Free(bool keepSmallMap) override;

    KVObjectBase* m_pMethod;
};

class CTimeSource
{
  public:
    CTimeSource(ETimeSourceKind kind, int32_t id);
    virtual ~CTimeSource();
    CTimeSource(const CTimeSource&) = delete;
    CTimeSource& operator=(const CTimeSource&) = delete;

    // Deletes the child (with its subtree); a root given itself deletes every child.
    virtual void RemoveChild(CTimeSource* source);
    virtual CTimeSource* GetParent();
    virtual void Advance(int64_t delta);
    // The first source of the subtree, in pre-order, whose callback is running.
    virtual CConfigurableTimeSource* FindExecuting();
    virtual void MarkForDestruction(bool recursive);

    // Hands the pending delta on to the children.
    void AdvanceChildren();
    // The step's visit: due children fire, then their own children are visited.
    void Update();
    CTimeSource* FindById(int32_t id);
    // A configurable child, configured at once (a configuration error raises and makes
    // nothing); its id counts even then.
    CConfigurableTimeSource* CreateChild(double period, int32_t units, const RValue& callback,
                                         const RValue* arguments, int64_t repetitions, int32_t expiry);
    // A child that runs at once and removes itself after its last repetition.
    CConfigurableTimeSource* CreateSelfDestructingChild(double period, int32_t units, const RValue& callback,
                                                        bool repeat);
    // Every descendant's state; the node's own is left alone.
    void SetStateTree(int32_t state);
    // The nodes of the subtree, this one included.
    int64_t CountNodes() const;
    bool IsConfigurable() const
    {
        return m_kind == TIMESOURCE_CONFIGURABLE || m_kind == TIMESOURCE_SELF_DESTRUCTING;
    }

    int64_t m_pendingDelta = 0; // microseconds handed to this node, not yet passed on
    std::vector<std::unique_ptr<CConfigurableTimeSource>> m_children; // creation order
    ETimeSourceKind m_kind;
    int32_t m_id;

  private:
    struct SVisit
    {
        CConfigurableTimeSource* source;
        int32_t id; // ids are never reused: a new source at a freed address is not the old one
    };
    bool HoldsChild(const SVisit& visit) const;
    std::vector<SVisit> m_visit; // Update's snapshot of the children; keeps its capacity
};

class CStatefulTimeSource : public CTimeSource
{
  public:
    CStatefulTimeSource(ETimeSourceKind kind, int32_t id, int32_t state);
    virtual void Start();

    int32_t m_state;
};

class CConfigurableTimeSource : public CStatefulTimeSource
{
  public:
    explicit CConfigurableTimeSource(CTimeSource* parent);
    ~CConfigurableTimeSource() override;

    void RemoveChild(CTimeSource* source) override;
    CTimeSource* GetParent() override;
    void Advance(int64_t delta) override;
    CConfigurableTimeSource* FindExecuting() override;
    void MarkForDestruction(bool recursive) override;
    void Start() override;
    virtual void Fire();

    // Checks every value first (a bad one raises and changes nothing), then stores them;
    // back to the initial state. While errors are suppressed the values given are stored.
    void Configure(double period, int32_t units, const RValue& callback, const RValue* arguments,
                   int64_t repetitions, int32_t expiry);
    void Pause();
    void Resume();
    void Stop();
    void Reset();
    // Whether the source fires in this visit.
    bool IsDue() const;

    int64_t m_elapsed = 0; // in the source's units (microseconds or steps)
    int64_t m_period = 1;
    bool m_destroyPending = false;
    CTimeSource* m_pParent;
    TSCallback_GCProxy* m_pCallbackProxy = nullptr; // pinned while held
    RValue m_callback;
    RefDynamicArrayOfRValue* m_pArguments = nullptr; // private copy, pinned while held
    std::vector<RValue*> m_argumentPointers;         // into m_pArguments
    int32_t m_units = TIMESOURCE_SECONDS;
    int64_t m_repetitions = 1;
    int64_t m_remaining = 1;
    int64_t m_completed = 0;
    int32_t m_expiry = 1; // 0 nearest, 1 after
    bool m_executing = false;
    int64_t m_lastDelta = 0; // what this step's Advance added to elapsed

  protected:
    // The last repetition has fired.
    virtual void Finish();

  private:
    void ReleaseCallback();
    void ReleaseArguments();
};

class CSelfDestructingTimeSource : public CConfigurableTimeSource
{
  public:
    explicit CSelfDestructingTimeSource(CTimeSource* parent);
    ~CSelfDestructingTimeSource() override;

  protected:
    void Finish() override;
};

// The three roots, made on first use, once per process.
CTimeSource* TimeSource_GlobalRoot();
CStatefulTimeSource* TimeSource_GameRoot();
CTimeSource* TimeSource_CallLaterRoot();

// The frame tick: real time since the previous tick, for the global and call-later roots.
void TimeSource_AdvanceRealTime(int64_t delta);
// The step's time-source pass: the roots pass their deltas on, the game root takes the
// frame delta, then the three trees are visited (global, call-later, game).
void TimeSource_UpdateAll(int64_t frameDelta);
// Deletes every script-made source (the roots stay, game root active again). The run's end
// calls it: the callbacks belong to the game that made them.
void TimeSource_FreeAll();

// Services of the built-ins. Ids that name no source and operations on the wrong kind are
// reported on the debug console and change nothing; getters then answer -1.
int32_t TimeSource_Create(int32_t parent, double period, int32_t units, const RValue& callback,
                          const RValue* arguments, int64_t repetitions, int32_t expiry);
void TimeSource_Destroy(int32_t id);
void TimeSource_DestroyTree(int32_t id);
bool TimeSource_Exists(int32_t id);
// The child list of the source; null after the not-found message.
const std::vector<std::unique_ptr<CConfigurableTimeSource>>* TimeSource_GetChildren(int32_t id);
int64_t TimeSource_GetParent(int32_t id);
double TimeSource_GetPeriod(int32_t id);
int64_t TimeSource_GetRepsCompleted(int32_t id);
int64_t TimeSource_GetRepsRemaining(int32_t id);
double TimeSource_GetTimeRemaining(int32_t id);
int64_t TimeSource_GetUnits(int32_t id);
int64_t TimeSource_GetState(int32_t id);
void TimeSource_Pause(int32_t id);
void TimeSource_Resume(int32_t id);
void TimeSource_Start(int32_t id);
void TimeSource_Stop(int32_t id);
void TimeSource_Reset(int32_t id);
void TimeSource_Reconfigure(int32_t id, double period, int32_t units, const RValue& callback,
                            const RValue* arguments, int64_t repetitions, int32_t expiry);
int32_t CallLater_Create(double period, int32_t units, const RValue& callback, bool repeat);
void CallLater_Cancel(int32_t id);
// Sources that scripts made and that still exist.
int64_t TimeSource_Count();
