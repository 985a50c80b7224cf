// time_source.cpp: see time_source.h.
#include "runtime/time_source.h"

#include <algorithm>
#include <cmath>

#include "platform/console.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "vm/variable_access.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// Keeps trees of timers under three permanent roots and calls a script callback when a timer falls
// due. Each frame has two passes: Advance carries elapsed time down the trees, then Update walks
// them, fires what is due and removes what is marked for destruction. Two roots gather real time
// between frames, while the game root receives the frame's own delta. Callbacks may create,
// reconfigure or destroy sources during the walk, which is why it uses a snapshot, a destroy mark
// and private callback copies. The services at the end find sources by id.
constexpr int64_t kMicrosPerSecond = 1000000;
// One microsecond, the smallest period that still gives a whole unit: 0.000001 * 1000000 = 1.
constexpr double kMinimumSeconds = 0.000001;
constexpr double kLargestPeriod = 9223372036854774784.0; // the largest double below 2^63

// One counter serves scheduled and call-later sources alike and is not set back when the trees are
// emptied. HoldsChild relies on ids differing to recognise a new source at an old address.
int32_t g_NextTimeSourceId = 3; // the roots took 0, 1 and 2

void Report(const char* format, int32_t id)
{
    g_DebugConsole->Output(format, id);
}

void ReportNotFound(int32_t id)
{
    Report("Error: Index %d does not correspond to an existing time source\n", id);
}

// A period in the source's units: whole microseconds (at least one) or whole steps (at
// least one). A NaN takes the minimum: no conversion may see it.
int64_t PeriodInUnits(double period, int32_t units)
{
    // Half a second becomes 500000 and 2.7 steps become 2; zero or a negative period becomes 1 in
    // either unit.
    double value = units == TIMESOURCE_SECONDS ? std::max(period, kMinimumSeconds) * double(kMicrosPerSecond)
                                               : std::max(period, 1.0);
    // std::max returns its first argument when the comparison is false, so a NaN period passes
    // through the line above and has to be caught here.
    if (std::isnan(value)) value = 1.0;
    // Converting a double of 2^63 or more to int64_t is undefined, so such values, infinity
    // included, are capped first.
    return value > kLargestPeriod ? int64_t(kLargestPeriod) : int64_t(value);
}

// Only reports; the clipping itself happens in PeriodInUnits, whose limits must stay equal to the
// ones tested here.
void WarnAboutPeriod(double period, int32_t units)
{
    if (units == TIMESOURCE_SECONDS) {
        if (period < kMinimumSeconds)
            g_DebugConsole->Output("Warning: Second-based time source period was too low and will be clipped (min: "
                                   "1e-6).\n");
        return;
    }
    if (period < 1.0)
        g_DebugConsole->Output("Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
    else if (period != std::trunc(period))
        g_DebugConsole->Output(
            "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
}

// The argument array given to a configuration; null when none was given or when it is no
// usable array (that case raised already).
RefDynamicArrayOfRValue* CheckedArguments(const RValue* arguments)
{
    if (arguments == nullptr) return nullptr;
    RefDynamicArrayOfRValue* array = RValue_Kind(*arguments) == VALUE_ARRAY ? arguments->arr : nullptr;
    if (array == nullptr || (array->m_length > 0 && array->m_items == nullptr)) {
        KVError("Time source callback arguments must be an array");
        return nullptr; // errors suppressed: a value that is no array is never kept
    }
    return array;
}

// The tree-wide searches of the built-ins.
CTimeSource* FindInTrees(int32_t id)
{
    // The call-later tree is not searched, so an id from CallLater_Create is unknown to the
    // TimeSource services; CallLater_Cancel looks in that tree itself.
    if (CTimeSource* found = TimeSource_GlobalRoot()->FindById(id)) return found;
    return TimeSource_GameRoot()->FindById(id);
}

// TimeSource_Find: a source marked for destruction counts as gone.
CTimeSource* Find(int32_t id)
{
    CTimeSource* source = FindInTrees(id);
    // A marked source stays in its tree until Update reaches it, so it has to be filtered out
    // here. The kind is tested before the cast because the roots have no destroy mark.
    if (source != nullptr && source->IsConfigurable() &&
        static_cast<CConfigurableTimeSource*>(source)->m_destroyPending)
        return nullptr;
    return source;
}

CTimeSource* FindOrReport(int32_t id)
{
    CTimeSource* source = Find(id);
    if (source == nullptr) ReportNotFound(id);
    return source;
}

// A configurable or self-destructing source for a getter; null (and -1 answered) otherwise.
CConfigurableTimeSource* FindConfigurable(int32_t id)
{
    CTimeSource* source = FindOrReport(id);
    // A root's id gives null without a message, while an id that does not exist has been reported
    // by FindOrReport.
    return source != nullptr && source->IsConfigurable() ? static_cast<CConfigurableTimeSource*>(source) : nullptr;
}

// Removes the source now, or marks it when it (or, for a tree, one of its sources) is
// running its callback.
void DestroyNowOrLater(CTimeSource* source, bool tree)
{
    // For a tree the whole subtree is searched, because deleting an ancestor would also delete the
    // source whose callback is running.
    CConfigurableTimeSource* executing = tree ? source->FindExecuting() : nullptr;
    const bool running =
        tree ? executing != nullptr
             : source->IsConfigurable() && static_cast<CConfigurableTimeSource*>(source)->m_executing;
    // Fire still uses the source after its callback returns, so deleting it now would pull the
    // object from under it. The mark lets Update remove it once the call has ended.
    if (running)
        source->MarkForDestruction(tree);
    else
        source->GetParent()->RemoveChild(source);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The callback proxy

TSCallback_GCProxy::TSCallback_GCProxy(KVObjectBase* method) : KVObjectBase(0, VALUE_UNSET), m_pMethod(method)
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_CONTAINER;
    GC_WriteBarrier(this, method);
    // The time source is not a collected object, so this root is what keeps the method alive
    // between firings. ReleaseCallback takes it away again.
    GC_AddRoot(this);
}

bool TSCallback_GCProxy::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    // Once ReleaseCallback has cleared the pointer, a proxy that still awaits collection no longer
    // keeps the method alive.
    if (m_pMethod != nullptr) GC_PushRoot(m_pMethod);
    return true;
}

void TSCallback_GCProxy::Free(bool keepSmallMap)
{
    KVObjectBase::Free(keepSmallMap);
    // The proxy deletes itself, so it must come from new, as in Configure, and nothing may touch
    // it after this.
    delete this;
}

// ---------------------------------------------------------------------------------------------
// CTimeSource

CTimeSource::CTimeSource(ETimeSourceKind kind, int32_t id) : m_kind(kind), m_id(id)
{
}

CTimeSource::~CTimeSource()
{
    // Last to first, each child deleting its own subtree.
    while (!m_children.empty())
        m_children.pop_back();
}

void CTimeSource::RemoveChild(CTimeSource* source)
{
    // Reached through GetParent, which answers the node itself for a root: destroying a root
    // empties it and leaves the root in place.
    if (source == this) {
        while (!m_children.empty())
            m_children.pop_back();
        return;
    }
    auto found = std::find_if(m_children.begin(), m_children.end(),
                              [source](const auto& child) { return child.get() == source; });
    if (found != m_children.end()) m_children.erase(found);
}

CTimeSource* CTimeSource::GetParent()
{
    return this;
}

void CTimeSource::Advance(int64_t delta)
{
    // Adds instead of replacing, since a root may be advanced several times before a frame: 5000
    // and then 7000 reach the children as 12000.
    m_pendingDelta += delta;
}

CConfigurableTimeSource* CTimeSource::FindExecuting()
{
    for (const auto& child : m_children)
        if (CConfigurableTimeSource* found = child->FindExecuting()) return found;
    return nullptr;
}

// A plain node has no destroy mark of its own, so on a root this marks the descendants only.
void CTimeSource::MarkForDestruction(bool recursive)
{
    if (!recursive) return;
    for (const auto& child : m_children)
        child->MarkForDestruction(true);
}

void CTimeSource::AdvanceChildren()
{
    for (const auto& child : m_children)
        child->Advance(m_pendingDelta);
    // Cleared once handed on, otherwise the next frame would give the children the same time
    // again.
    m_pendingDelta = 0;
}

// Compares addresses without following the snapshot's pointer, which may already be dangling. The
// id is compared too, because a new child can be allocated where a destroyed one lay.
bool CTimeSource::HoldsChild(const SVisit& visit) const
{
    for (const auto& child : m_children)
        if (child.get() == visit.source) return child->m_id == visit.id;
    return false;
}

void CTimeSource::Update()
{
    // Sources made during the visit are not in the snapshot: they are first visited in the
    // next step.
    m_visit.clear();
    for (const auto& child : m_children)
        m_visit.push_back({child.get(), child->m_id});
    // Callbacks may make sources anywhere, this node's included, so each entry is looked
    // up again; a child destroyed meanwhile is skipped.
    for (size_t i = 0; i < m_visit.size(); ++i) {
        const SVisit visit = m_visit[i];
        if (!HoldsChild(visit)) continue;
        CConfigurableTimeSource* child = visit.source;
        // Marked by a callback that ran earlier, this child is removed before it gets a chance to
        // fire.
        if (child->m_destroyPending) {
            RemoveChild(child);
            continue;
        }
        // A source fires at most once per step, however many periods have passed; Fire deals with
        // the time left over.
        if (child->m_state == TIMESOURCE_ACTIVE && child->IsDue()) child->Fire();
        // Children are visited whatever this source's state is, because each one carries its own
        // state.
        child->Update();
        // Catches marks set during the child's own callback or those of its descendants. Both
        // calls have returned by now, so nothing still runs inside the object being deleted.
        if (child->m_destroyPending) RemoveChild(child);
    }
}

// Searches depth first, this node included, and also finds sources marked for destruction; Find
// filters those.
CTimeSource* CTimeSource::FindById(int32_t id)
{
    if (m_id == id) return this;
    for (const auto& child : m_children)
        if (CTimeSource* found = child->FindById(id)) return found;
    return nullptr;
}

CConfigurableTimeSource* CTimeSource::CreateChild(double period, int32_t units, const RValue& callback,
                                                  const RValue* arguments, int64_t repetitions, int32_t expiry)
{
    auto source = std::make_unique<CConfigurableTimeSource>(this);
    // Configured before it joins the list: if this leaves by an exception, the unique_ptr frees
    // the new source and the tree is unchanged.
    source->Configure(period, units, callback, arguments, repetitions, expiry);
    m_children.push_back(std::move(source));
    // The list keeps ownership; the caller gets a borrowed pointer that is valid until the source
    // is removed.
    return m_children.back().get();
}

CConfigurableTimeSource* CTimeSource::CreateSelfDestructingChild(double period, int32_t units,
                                                                 const RValue& callback, bool repeat)
{
    auto source = std::make_unique<CSelfDestructingTimeSource>(this);
    // A repeating call gets -1 repetitions, which never count down, and a single one gets 1.
    source->Configure(period, units, callback, nullptr, repeat ? -1 : 1, 1);
    // Has to follow Configure, which ends by resetting the state to initial. No separate start is
    // needed for these sources.
    source->m_state = TIMESOURCE_ACTIVE;
    m_children.push_back(std::move(source));
    return m_children.back().get();
}

// Changes the descendants but not this node, so callers set their own state first. Counters and
// elapsed time stay as they are.
void CTimeSource::SetStateTree(int32_t state)
{
    for (const auto& child : m_children) {
        child->m_state = state;
        child->SetStateTree(state);
    }
}

int64_t CTimeSource::CountNodes() const
{
    // Counts the node itself, so a root without children answers 1.
    int64_t count = 1;
    for (const auto& child : m_children)
        count += child->CountNodes();
    return count;
}

// ---------------------------------------------------------------------------------------------
// CStatefulTimeSource

CStatefulTimeSource::CStatefulTimeSource(ETimeSourceKind kind, int32_t id, int32_t state)
    : CTimeSource(kind, id), m_state(state)
{
}

void CStatefulTimeSource::Start()
{
    m_state = TIMESOURCE_ACTIVE;
    SetStateTree(TIMESOURCE_ACTIVE);
}

// ---------------------------------------------------------------------------------------------
// CConfigurableTimeSource

CConfigurableTimeSource::CConfigurableTimeSource(CTimeSource* parent)
    : CStatefulTimeSource(TIMESOURCE_CONFIGURABLE, g_NextTimeSourceId++, TIMESOURCE_INITIAL), m_pParent(parent),
      m_callback(RValue_MakeUnset())
{
}

CConfigurableTimeSource::~CConfigurableTimeSource()
{
    m_pParent = nullptr;
    // Both releases take their collector roots away; without them the proxy and the argument array
    // would stay rooted after the source is gone.
    ReleaseCallback();
    ReleaseArguments();
    while (!m_children.empty())
        m_children.pop_back();
}

void CConfigurableTimeSource::ReleaseCallback()
{
    if (m_pCallbackProxy != nullptr) {
        // The proxy is not deleted here: it lets go of the method and loses its root, and the
        // collector frees it later.
        m_pCallbackProxy->m_pMethod = nullptr;
        GC_RemoveRoot(m_pCallbackProxy);
        m_pCallbackProxy = nullptr;
    }
    RValue_Free(&m_callback);
    m_callback = RValue_MakeUnset();
}

void CConfigurableTimeSource::ReleaseArguments()
{
    // These pointers lead into the array's elements, so they are dropped before the array is
    // released.
    m_argumentPointers.clear();
    if (m_pArguments != nullptr) {
        m_pArguments->DecRef();
        GC_RemoveRoot(m_pArguments);
        m_pArguments = nullptr;
    }
}

// Without the base version's case for the node itself, since a configurable source answers its
// real parent in GetParent.
void CConfigurableTimeSource::RemoveChild(CTimeSource* source)
{
    auto found = std::find_if(m_children.begin(), m_children.end(),
                              [source](const auto& child) { return child.get() == source; });
    if (found != m_children.end()) m_children.erase(found);
}

CTimeSource* CConfigurableTimeSource::GetParent()
{
    return m_pParent;
}

void CConfigurableTimeSource::Advance(int64_t delta)
{
    m_pendingDelta = delta;
    // Stays zero for a source that is not active, so IsDue works with the time of this step and
    // not of an older one.
    m_lastDelta = 0;
    if (m_state == TIMESOURCE_ACTIVE) {
        if (m_units == TIMESOURCE_SECONDS)
            m_lastDelta = delta;
        else if (m_units == TIMESOURCE_FRAMES)
            m_lastDelta = 1;
        m_elapsed += m_lastDelta;
    }
    // Children receive the full delta even when this source is paused; their own state and unit
    // decide what they add.
    for (const auto& child : m_children)
        child->Advance(delta);
    m_pendingDelta = 0;
}

CConfigurableTimeSource* CConfigurableTimeSource::FindExecuting()
{
    if (m_executing) return this;
    return CTimeSource::FindExecuting();
}

void CConfigurableTimeSource::MarkForDestruction(bool recursive)
{
    m_destroyPending = true;
    CTimeSource::MarkForDestruction(recursive);
}

void CConfigurableTimeSource::Start()
{
    // Only a finished source starts over with its full count and no elapsed time. One that was
    // paused or stopped goes on with the repetitions it had left.
    if (m_remaining == 0) {
        m_remaining = m_repetitions;
        m_elapsed = 0;
    }
    CStatefulTimeSource::Start();
}

void CConfigurableTimeSource::Pause()
{
    // An initial or stopped source keeps its state, so a later Resume does not set it running. The
    // children are paused in any case.
    if (m_state == TIMESOURCE_ACTIVE) m_state = TIMESOURCE_PAUSED;
    for (const auto& child : m_children)
        child->Pause();
}

void CConfigurableTimeSource::Resume()
{
    if (m_state == TIMESOURCE_PAUSED) m_state = TIMESOURCE_ACTIVE;
    for (const auto& child : m_children)
        child->Resume();
}

void CConfigurableTimeSource::Stop()
{
    // A source that was never started or has finished is left alone. Otherwise the elapsed time is
    // lost but the remaining repetitions are kept; the -1 of an endless source counts as not
    // finished.
    if (m_state != TIMESOURCE_INITIAL && m_remaining != 0) {
        m_state = TIMESOURCE_STOPPED;
        m_elapsed = 0;
    }
    for (const auto& child : m_children)
        child->Stop();
}

void CConfigurableTimeSource::Reset()
{
    m_state = TIMESOURCE_INITIAL;
    // Descendants only get the initial state back; their elapsed time and counters are not reset.
    SetStateTree(TIMESOURCE_INITIAL);
    m_elapsed = 0;
    m_remaining = m_repetitions;
    m_completed = 0;
}

void CConfigurableTimeSource::Configure(double period, int32_t units, const RValue& callback,
                                        const RValue* arguments, int64_t repetitions, int32_t expiry)
{
    if (units != TIMESOURCE_SECONDS && units != TIMESOURCE_FRAMES) {
        KVError("Illegal time source unit type: %d", units);
        g_DebugConsole->Output("Error: Time source units were invalid and so the period could not be validated.\n");
        KVError("Illegal time source unit type: %d", units);
    } else {
        WarnAboutPeriod(period, units);
    }
    if (!RValue_IsCallable(callback)) KVError("Time source callback must be a method or function");
    // The array is examined before the old arguments are released further down, so an exception
    // raised here leaves the source's present callback and arguments in place.
    RefDynamicArrayOfRValue* array = CheckedArguments(arguments);
    if (repetitions == 0 || repetitions < -1)
        KVError("Illegal time source repetition value: %lld", static_cast<long long>(repetitions));
    if (expiry != 0 && expiry != 1) KVError("Illegal time source expiry type: %d", expiry);

    m_period = PeriodInUnits(period, units == TIMESOURCE_SECONDS ? TIMESOURCE_SECONDS : TIMESOURCE_FRAMES);
    m_units = units;
    m_repetitions = repetitions;
    m_expiry = expiry;
    ReleaseCallback();
    // Only an object needs a proxy to stay reachable for the collector; other callables are simply
    // copied.
    if (RValue_Kind(callback) == VALUE_OBJECT && callback.obj != nullptr) {
        m_pCallbackProxy = new TSCallback_GCProxy(callback.obj);
        // While this scope lives the proxy is the owner for the copy below, tying the stored
        // callback to the object that is rooted.
        CGCOwnerScope owner(m_pCallbackProxy);
        RValue_Copy(&m_callback, &callback);
    } else {
        RValue_Copy(&m_callback, &callback);
    }
    ReleaseArguments();
    if (array != nullptr) {
        array->IncRef(); // the copy below takes one reference away from the original
        m_pArguments = Array_CopyOnWrite(array, 0);
        GC_AddRoot(m_pArguments);
        // Caches the element addresses in the form Method_Invoke takes. They hold only while the
        // array keeps its storage, so the copy must not be resized.
        for (int32_t i = 0; i < m_pArguments->m_length; ++i)
            m_argumentPointers.push_back(m_pArguments->Element(i));
    }
    // A reconfigured source is back in its initial state and has to be started again, even if it
    // was running before.
    Reset();
}

bool CConfigurableTimeSource::IsDue() const
{
    if (m_elapsed >= m_period) return true;
    // Firing early is reserved for expiry type 0 with seconds; step-based sources wait for the
    // full period.
    if (m_expiry != 0 || m_units != TIMESOURCE_SECONDS) return false;
    // Nearest expiry: the expiry instant lies less than half a step ahead.
    const int64_t missing = m_period - m_elapsed;
    // Asks whether twice the missing time is below the step, without doubling it. With a step of
    // 16000, 2000 missing is due (2000 < 14000), but 10000 missing waits (10000 is not below
    // 6000). The first test keeps the difference from going negative.
    return missing <= m_lastDelta && missing < m_lastDelta - missing;
}

void CConfigurableTimeSource::Finish()
{
    m_state = TIMESOURCE_STOPPED;
}

void CConfigurableTimeSource::Fire()
{
    // Counters, state and elapsed time are settled before the callback runs, so it sees the new
    // values and whatever it resets or reconfigures is not overwritten afterwards.
    ++m_completed;
    // An endless source holds -1, which is never decremented and so never reaches the zero tested
    // next.
    if (m_remaining > 0) --m_remaining;
    if (m_remaining == 0) {
        Finish();
        // Makes the remaining time of a finished source read as zero, also when it fired early.
        m_elapsed = m_period;
    } else if (m_elapsed < m_period) {
        m_elapsed -= m_period; // an early firing: the next period counts from the nominal instant
    } else {
        // Keeps the overshoot but drops whole periods missed: with a period of 50000, an elapsed
        // time of 130000 leaves 30000 after this one call.
        m_elapsed %= m_period;
    }
    // The executing flag is cleared however the callback leaves.
    struct SExecuting
    {
        bool& flag;
        explicit SExecuting(bool& f) : flag(f) { flag = true; }
        ~SExecuting() { flag = false; }
    } executing(m_executing);
    auto* global = reinterpret_cast<CInstance*>(Variable_GetGlobalObject());
    RValue result = RValue_MakeReal(0.0);
    // The callback may reconfigure this source: it runs on its own copy of the pointers.
    RValue callback = RValue_MakeUnset();
    RValue_Copy(&callback, &m_callback);
    std::vector<RValue*> arguments = m_argumentPointers;
    try {
        Method_Invoke(global, global, &result, int32_t(arguments.size()), &callback, arguments.data());
    } catch (...) {
        // The copies are plain values without cleanup of their own, so they are freed here before
        // the exception goes on.
        RValue_Free(&callback);
        RValue_Free(&result);
        throw;
    }
    RValue_Free(&callback);
    RValue_Free(&result);
}

// ---------------------------------------------------------------------------------------------
// CSelfDestructingTimeSource

CSelfDestructingTimeSource::CSelfDestructingTimeSource(CTimeSource* parent) : CConfigurableTimeSource(parent)
{
    // Replaces the kind set by the base constructor. Code that tests for exactly
    // TIMESOURCE_CONFIGURABLE, such as TimeSource_GetState, therefore leaves these sources out.
    m_kind = TIMESOURCE_SELF_DESTRUCTING;
}

CSelfDestructingTimeSource::~CSelfDestructingTimeSource() = default;

void CSelfDestructingTimeSource::Finish()
{
    // Runs inside Fire, before the callback, so the source is only marked; Update deletes it after
    // the call has returned.
    m_destroyPending = true;
}

// ---------------------------------------------------------------------------------------------
// The roots and the frame

CStatefulTimeSource* TimeSource_GameRoot()
{
    static auto* root = new CStatefulTimeSource(TIMESOURCE_BUILTIN_STATEFUL, kTimeSourceGame, TIMESOURCE_ACTIVE);
    return root;
}

CTimeSource* TimeSource_GlobalRoot()
{
    TimeSource_GameRoot(); // the game root is made first
    static auto* root = new CTimeSource(TIMESOURCE_BUILTIN, kTimeSourceGlobal);
    return root;
}

CTimeSource* TimeSource_CallLaterRoot()
{
    TimeSource_GlobalRoot();
    static auto* root = new CTimeSource(TIMESOURCE_BUILTIN, kTimeSourceCallLater);
    return root;
}

// The game root is left out: it gets its time in TimeSource_UpdateAll, from the frame's delta.
void TimeSource_AdvanceRealTime(int64_t delta)
{
    TimeSource_GlobalRoot()->Advance(delta);
    TimeSource_CallLaterRoot()->Advance(delta);
}

void TimeSource_UpdateAll(int64_t frameDelta)
{
    CTimeSource* global = TimeSource_GlobalRoot();
    CTimeSource* callLater = TimeSource_CallLaterRoot();
    CStatefulTimeSource* game = TimeSource_GameRoot();
    // All three trees are advanced before any is updated, so a callback never meets a tree that
    // lacks this frame's time, and a source it creates gets its first time in a later frame.
    global->AdvanceChildren();
    callLater->AdvanceChildren();
    game->Advance(frameDelta);
    game->AdvanceChildren();
    global->Update();
    callLater->Update();
    game->Update();
}

void TimeSource_FreeAll()
{
    for (CTimeSource* root : {TimeSource_GlobalRoot(), TimeSource_CallLaterRoot(),
                              static_cast<CTimeSource*>(TimeSource_GameRoot())}) {
        // Empties the root but keeps the object, since the accessors go on returning the same
        // static pointers.
        root->RemoveChild(root);
        // Time gathered but not yet handed on is dropped, so sources made later do not inherit it.
        root->m_pendingDelta = 0;
    }
    TimeSource_GameRoot()->m_state = TIMESOURCE_ACTIVE;
}

// ---------------------------------------------------------------------------------------------
// Services of the built-ins

int32_t TimeSource_Create(int32_t parent, double period, int32_t units, const RValue& callback,
                          const RValue* arguments, int64_t repetitions, int32_t expiry)
{
    CTimeSource* owner = Find(parent);
    if (owner == nullptr) {
        ReportNotFound(parent);
        return -1;
    }
    CConfigurableTimeSource* source = owner->CreateChild(period, units, callback, arguments, repetitions, expiry);
    if (source == nullptr) {
        g_DebugConsole->Output("Error: Failed to create the time source\n");
        return -1;
    }
    return source->m_id;
}

void TimeSource_Destroy(int32_t id)
{
    CTimeSource* source = FindOrReport(id);
    if (source == nullptr) return;
    if (!source->IsConfigurable()) {
        g_DebugConsole->Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    // Removing a source deletes its whole subtree, so one that still has children is refused here;
    // TimeSource_DestroyTree is the way to remove them together.
    if (!source->m_children.empty()) {
        Report("Error: Cannot destroy the time source (index %d) until its children have been destroyed\n", id);
        return;
    }
    DestroyNowOrLater(source, false);
}

void TimeSource_DestroyTree(int32_t id)
{
    // Accepts the id of the global or game root too; the root then loses its children and stays.
    if (CTimeSource* source = FindOrReport(id)) DestroyNowOrLater(source, true);
}

bool TimeSource_Exists(int32_t id)
{
    return Find(id) != nullptr;
}

const std::vector<std::unique_ptr<CConfigurableTimeSource>>* TimeSource_GetChildren(int32_t id)
{
    CTimeSource* source = FindOrReport(id);
    // Points at the node's own list, which changes as sources are made or destroyed, so callers
    // should not hold on to it. Children marked for destruction are still in it.
    return source != nullptr ? &source->m_children : nullptr;
}

int64_t TimeSource_GetParent(int32_t id)
{
    CConfigurableTimeSource* source = FindConfigurable(id);
    return source != nullptr ? source->m_pParent->m_id : -1;
}

double TimeSource_GetPeriod(int32_t id)
{
    CConfigurableTimeSource* source = FindConfigurable(id);
    if (source == nullptr) return -1.0;
    // Gives back the stored period after clipping and rounding: 500000 units read as 0.5 seconds,
    // and 2.7 steps as 2.
    return source->m_units == TIMESOURCE_SECONDS ? double(source->m_period) / double(kMicrosPerSecond)
                                                 : double(source->m_period);
}

int64_t TimeSource_GetRepsCompleted(int32_t id)
{
    CConfigurableTimeSource* source = FindConfigurable(id);
    return source != nullptr ? source->m_completed : -1;
}

int64_t TimeSource_GetRepsRemaining(int32_t id)
{
    CConfigurableTimeSource* source = FindConfigurable(id);
    // An endless source also answers -1, the same value as an id without a configurable source.
    return source != nullptr ? source->m_remaining : -1;
}

double TimeSource_GetTimeRemaining(int32_t id)
{
    CConfigurableTimeSource* source = FindConfigurable(id);
    if (source == nullptr) return -1.0;
    // Never negative when a source is past its period. After an early firing the result can exceed
    // one period, because the elapsed time is then below zero.
    const int64_t remaining = std::max<int64_t>(source->m_period - source->m_elapsed, 0);
    return source->m_units == TIMESOURCE_SECONDS ? double(remaining) / double(kMicrosPerSecond) : double(remaining);
}

int64_t TimeSource_GetUnits(int32_t id)
{
    CConfigurableTimeSource* source = FindConfigurable(id);
    return source != nullptr ? source->m_units : -1;
}

int64_t TimeSource_GetState(int32_t id)
{
    CTimeSource* source = FindOrReport(id);
    if (source == nullptr) return -1;
    if (source->m_kind != TIMESOURCE_BUILTIN_STATEFUL && source->m_kind != TIMESOURCE_CONFIGURABLE) return -1;
    return static_cast<CStatefulTimeSource*>(source)->m_state;
}

namespace {

// Start, pause and resume apply to the game root and to configurable sources.
CStatefulTimeSource* FindStateful(int32_t id)
{
    CTimeSource* source = FindOrReport(id);
    if (source == nullptr) return nullptr;
    if (source->m_kind != TIMESOURCE_BUILTIN_STATEFUL && source->m_kind != TIMESOURCE_CONFIGURABLE) {
        g_DebugConsole->Output("Error: Cannot change the state of a stateless built-in time source\n");
        return nullptr;
    }
    return static_cast<CStatefulTimeSource*>(source);
}

// Stop, reset and reconfigure apply to script-made sources only.
CConfigurableTimeSource* FindScriptMade(int32_t id, const char* refusal)
{
    CTimeSource* source = FindOrReport(id);
    if (source == nullptr) return nullptr;
    if (!source->IsConfigurable()) {
        g_DebugConsole->Output("%s", refusal);
        return nullptr;
    }
    return static_cast<CConfigurableTimeSource*>(source);
}

// The game root pauses and resumes like a source: its own state and every descendant's.
void SetRootState(CStatefulTimeSource* root, int32_t from, int32_t to)
{
    // Only a root in the `from` state changes, so pausing twice or resuming a running root has no
    // effect on it; the children are told either way.
    if (root->m_state == from) root->m_state = to;
    for (const auto& child : root->m_children)
        if (to == TIMESOURCE_PAUSED)
            child->Pause();
        else
            child->Resume();
}

} // namespace

void TimeSource_Pause(int32_t id)
{
    CStatefulTimeSource* source = FindStateful(id);
    if (source == nullptr) return;
    if (source->m_kind == TIMESOURCE_CONFIGURABLE)
        static_cast<CConfigurableTimeSource*>(source)->Pause();
    else
        SetRootState(source, TIMESOURCE_ACTIVE, TIMESOURCE_PAUSED);
}

void TimeSource_Resume(int32_t id)
{
    CStatefulTimeSource* source = FindStateful(id);
    if (source == nullptr) return;
    if (source->m_kind == TIMESOURCE_CONFIGURABLE)
        static_cast<CConfigurableTimeSource*>(source)->Resume();
    else
        SetRootState(source, TIMESOURCE_PAUSED, TIMESOURCE_ACTIVE);
}

void TimeSource_Start(int32_t id)
{
    // A virtual call: a finished configurable source gets its repetitions back first, while the
    // game root only activates itself and its descendants.
    if (CStatefulTimeSource* source = FindStateful(id)) source->Start();
}

void TimeSource_Stop(int32_t id)
{
    if (CConfigurableTimeSource* source = FindScriptMade(id, "Error: Cannot stop a built-in time source\n"))
        source->Stop();
}

void TimeSource_Reset(int32_t id)
{
    if (CConfigurableTimeSource* source = FindScriptMade(id, "Error: Cannot reset a built-in time source\n"))
        source->Reset();
}

void TimeSource_Reconfigure(int32_t id, double period, int32_t units, const RValue& callback,
                            const RValue* arguments, int64_t repetitions, int32_t expiry)
{
    if (CConfigurableTimeSource* source = FindScriptMade(id, "Error: Cannot reset a built-in time source\n"))
        source->Configure(period, units, callback, arguments, repetitions, expiry);
}

int32_t CallLater_Create(double period, int32_t units, const RValue& callback, bool repeat)
{
    CConfigurableTimeSource* source =
        TimeSource_CallLaterRoot()->CreateSelfDestructingChild(period, units, callback, repeat);
    if (source == nullptr) {
        g_DebugConsole->Output("Error: Failed to create the time source\n");
        return -1;
    }
    return source->m_id;
}

void CallLater_Cancel(int32_t id)
{
    // Searches this tree alone and does not filter marked sources, so cancelling again from inside
    // the running callback just sets the mark once more.
    CTimeSource* source = TimeSource_CallLaterRoot()->FindById(id);
    if (source == nullptr) {
        ReportNotFound(id);
        return;
    }
    // The search can also match the root's own id, which must not be removed.
    if (!source->IsConfigurable()) {
        g_DebugConsole->Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    DestroyNowOrLater(source, false);
}

int64_t TimeSource_Count()
{
    // Each count includes its root, hence the 3 taken off. Sources marked for destruction are
    // counted until Update removes them.
    return TimeSource_GlobalRoot()->CountNodes() + TimeSource_GameRoot()->CountNodes() +
           TimeSource_CallLaterRoot()->CountNodes() - 3;
}
