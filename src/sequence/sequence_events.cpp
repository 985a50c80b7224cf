// sequence_events.cpp: see sequence_events.h; also the event entry points of the manager and
// the queueing operations of instances and sequences.
#include "sequence/sequence_events.h"

#include <string>
#include <vector>

#include "ds/ds_async_map.h"
#include "ds/ds_value.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_listeners.h"
#include "runtime/event_state.h"
#include "runtime/game_step.h"
#include "runtime/run_state.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/sequence_manager.h"
#include "value/gc.h"
#include "value/method_builtins.h"
#include "value/method_call.h"
#include "value/object.h"
#include "vm/function_table.h"

namespace {

// A crossed message keyframe waiting for delivery. The pointer is not owned; MarkPending keeps the
// keyframe alive for as long as the entry is in a list.
template <class K> struct SPending
{
    Keyframe<K*>* keyframe;
    // The layer element's id for messages of a sequence, the sequence instance's id for those of a
    // sprite.
    int32_t id;
};

// A moment needs the instance itself and not an id, because its method runs with that instance as
// self and other.
struct SPendingMoment
{
    MomentKeyframe* keyframe;
    CSequenceInstance* instance;
};

// Delivery reads these lists but does not empty them. They have to be cleared between rounds, or
// the same entries are delivered again.
std::vector<SPending<CMessageEventKey>> g_PendingMessages;
std::vector<SPendingMoment> g_PendingMoments;
std::vector<SPending<CMessageEventKey>> g_PendingSpriteMessages;
// Held here only so that the collector does not free the instance while it is being updated.
CSequenceInstance* g_Updating = nullptr;

// Runs when the collector gathers its roots. Any new list that holds keyframes or instances has to
// be added here, or its entries may be freed before delivery.
void MarkPending()
{
    for (const auto& entry : g_PendingMessages)
        GC_PushRoot(entry.keyframe);
    for (const auto& entry : g_PendingSpriteMessages)
        GC_PushRoot(entry.keyframe);
    for (const auto& entry : g_PendingMoments) {
        GC_PushRoot(entry.keyframe);
        GC_PushRoot(entry.instance);
    }
    if (g_Updating != nullptr) GC_PushRoot(g_Updating);
}

// Registered as a shutdown hook, so the lists keep no pointers to objects the collector is about
// to give up.
void ForgetPending()
{
    g_PendingMessages.clear();
    g_PendingMoments.clear();
    g_PendingSpriteMessages.clear();
    g_Updating = nullptr;
}

// The lists are collector roots from their first use on.
void WatchPending()
{
    // The flag makes registration happen once, however often the queueing functions call this; a
    // second registration would mark the same roots twice.
    static bool registered = false;
    if (registered) return;
    registered = true;
    GC_AddRootMarker(MarkPending);
    GC_AddShutdownHook(ForgetPending);
}

// The method held by a property, or null.
CScriptRef* MethodIn(const RValue* value)
{
    // The kind is tested before the object pointer is read, because a value of another kind does
    // not hold an object there. Numbers such as -1 therefore count as no method.
    if (value == nullptr || RValue_Kind(*value) != VALUE_OBJECT || value->obj == nullptr ||
        value->obj->m_objectKind != OBJECT_KIND_METHOD)
        return nullptr;
    return static_cast<CScriptRef*>(value->obj);
}

// Runs the method in the value with the instance as self and other; the method's bound
// self is cleared first, so that it runs on the given self.
void RunMethod(RValue* value, CSequenceInstance* instance)
{
    CScriptRef* method = MethodIn(value);
    if (method == nullptr) return;
    method->m_boundSelf = RValue_MakeReal(0.0);
    // The call works on a local copy, since the script may overwrite or remove the very property
    // that the value pointer refers to.
    const RValue held = *value;
    RValue result = RValue_MakeUnset();
    Method_CallWithOther(instance, instance, &result, held, 0, nullptr);
    RValue_Free(&result);
}

// The instance's event script of that name.
void RunEventScript(CSequenceInstance* instance, const char* name)
{
    // The sequence is looked up by index for each event. A null name, meaning the event has no
    // script, ends here, so callers can pass on the name functions' answer unchecked.
    CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequence);
    if (sequence == nullptr || name == nullptr) return;
    RunMethod(sequence->FindValue(name), instance);
}

// The step number picks the phase: 0 is the normal step, 1 the begin step and 2 the end step.
// Others give null and so run nothing.
const char* StepEventName(int32_t number)
{
    switch (number) {
    case 0:
        return "event_step";
    case 1:
        return "event_step_begin";
    case 2:
        return "event_step_end";
    default:
        return nullptr;
    }
}

// Maps an event type to the property that holds its script. The number matters only for step
// events.
const char* InstanceEventName(int32_t type, int32_t number)
{
    switch (type) {
    case 0:
        return "event_create";
    case 1:
        return "event_destroy";
    case 12:
        return "event_clean_up";
    case EVENT_STEP:
        return StepEventName(number);
    default:
        return nullptr;
    }
}

// Events that go to a whole room: the step phases and, of the other events, only numbers 75 and
// 76. Anything else gives null, and PerformRoomEvent then returns before it walks the elements.
const char* RoomEventName(int32_t type, int32_t number)
{
    if (type == EVENT_STEP) return StepEventName(number);
    if (type != EVENT_OTHER) return nullptr;
    if (number == 75) return "event_async_system";
    if (number == 76) return "event_broadcast_message";
    return nullptr;
}

// Appends the keyframes of the answer of GetKeyframesCrossed in walking order.
template <class K, class Append>
void WalkCrossed(CKeyFrameStore<K*>* store, const int32_t firsts[2], const int32_t lasts[2], Append append)
{
    // There may be two ranges, so that a head that passes a loop point can give, say, 8 to 9 and
    // then 0 to 1. A negative first marks a range as unused.
    for (int r = 0; r < 2; ++r) {
        if (firsts[r] < 0) continue;
        // Ranges run in playing order: first 5 and last 3 visits 5, 4, 3. Both ends are included,
        // which is why the end test comes after the append and a range of one keyframe is visited
        // once.
        const int32_t step = firsts[r] <= lasts[r] ? 1 : -1;
        for (int32_t i = firsts[r];; i += step) {
            if (Keyframe<K*>* keyframe = store->At(i)) append(keyframe);
            if (i == lasts[r]) break;
        }
    }
}

// The step of a sequence for the queueing: its speed per step, scaled by a factor that is
// not 0; a negative step turns the direction.
float QueueStep(const CSequence* sequence, double fps, float factor, float* direction)
{
    // Type 0 is a speed per second and is divided by the frame rate: 30 at 60 steps a second is
    // 0.5 frames per step. With factor -2 that becomes -1, which is returned as 1 with the
    // direction reversed.
    float step = sequence->m_playbackSpeed;
    if (sequence->m_playbackSpeedType == 0) step = float(double(sequence->m_playbackSpeed) / fps);
    // A factor of 0 is ignored and does not stop the sequence here, so the unscaled step is used.
    if (factor != 0.0f) step *= factor;
    if (step < 0.0f) {
        step = -step;
        *direction = -*direction;
    }
    return step;
}

template <class K, class Append>
void QueueCrossed(CKeyFrameStore<K*>* store, const CSequence* sequence, double fps, float factor,
                  float direction, float from, float to, bool wrapped, Append append)
{
    if (store == nullptr || store->m_count == 0) return;
    // The direction is this function's own copy, so a reversal by a negative speed does not reach
    // the instance's head direction.
    const float step = QueueStep(sequence, fps, factor, &direction);
    int32_t firsts[2], lasts[2];
    // The second argument is the inverse of the step, so 0.5 frames per step is passed as 2 steps
    // per frame.
    if (store->GetKeyframesCrossed(sequence->m_loopmode, 1.0f / step, sequence->m_length, from, to, direction,
                                   firsts, lasts, true, wrapped))
        WalkCrossed(store, firsts, lasts, append);
}

// event_data names the map of one message while it is delivered; afterwards the map is gone
// and event_data is -1, also when a handler's error leaves the delivery.
class CMessageData
{
  public:
    // Takes over the map: the destructor destroys it, so handlers that need the data later have to
    // copy it.
    explicit CMessageData(int32_t map) { g_EventState.eventDataMap = map; }
    ~CMessageData()
    {
        if (g_EventState.eventDataMap >= 0) {
            DsMutexHold hold;
            // A handler may already have destroyed the map, so its existence is checked first. The
            // lock covers both the check and the destruction.
            if (DsMap_Get(g_EventState.eventDataMap) != nullptr) DsMap_Destroy(g_EventState.eventDataMap);
        }
        g_EventState.eventDataMap = -1;
    }
    CMessageData(const CMessageData&) = delete;
    CMessageData& operator=(const CMessageData&) = delete;
};

// Delivers every message of a list: the sequences' broadcast scripts, then the instances'
// broadcast-message events, each with the event map in event_data. The list may grow while
// its handlers run (a handler can advance a sprite), so it is read by position.
void DispatchList(std::vector<SPending<CMessageEventKey>>& list, const char* eventType)
{
    WatchPending();
    std::vector<std::string> messages;
    for (size_t e = 0; e < list.size(); ++e) {
        // Taken by value, since a message queued by a handler may make the vector reallocate and
        // leave a reference dangling.
        const SPending<CMessageEventKey> entry = list[e];
        if (entry.keyframe == nullptr) continue;
        // Only the keyframe's first key is used; a keyframe without one sends nothing.
        const CMessageEventKey* key = entry.keyframe->GetFirstKey();
        if (key == nullptr) continue;
        // Copied first: a handler may change the key's messages.
        messages.clear();
        for (int32_t m = 0; m < key->m_eventCount; ++m)
            if (key->m_events[m] != nullptr) messages.emplace_back(key->m_events[m]);
        for (const std::string& message : messages) {
            // Each message gets a map of its own, so what a handler changes in it does not reach
            // the next message. event_type and message carry text, element_id a number.
            CMessageData data(DsMap_CreateFromPairs(3, "event_type", 0.0, eventType, "element_id",
                                                    double(entry.id), nullptr, "message", 0.0,
                                                    message.c_str()));
            g_SequenceManager.PerformRoomEvent(g_Run.currentRoom, EVENT_OTHER, 76);
            // Taken again for each message, after the sequences' scripts have run and just before
            // the listeners are walked.
            const int64_t pass = Run_TakePassValue();
            Event_ForEachListener(EVENT_OTHER, 76, pass, [](CObjectResource*, CInstance* instance) {
                Event_Perform(instance, instance, EVENT_OTHER, 76);
            });
        }
    }
}

} // namespace

// ---- Event scripts --------------------------------------------------------------------------

void CSequenceManager::PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t number)
{
    // Unlike the room events below, this does not look at whether the instance is paused or
    // finished, so create, destroy and clean-up scripts run in those states too.
    if (instance != nullptr) RunEventScript(instance, InstanceEventName(type, number));
}

void CSequenceManager::PerformRoomEvent(CRoom* room, int32_t type, int32_t number)
{
    const char* name = RoomEventName(type, number);
    if (room == nullptr || name == nullptr) return;
    // By position with the current count: a script may add or remove elements.
    for (size_t i = 0; i < room->m_sequenceElementIds.size(); ++i) {
        // Ids are looked up afresh, as an earlier script may have removed the element. The cast
        // comes before the type is known, so nothing specific to sequences may be read until the
        // type check below has passed.
        auto* element = static_cast<CLayerSequenceElement*>(
            Layer_FindElement(room, room->m_sequenceElementIds[i], nullptr));
        if (element == nullptr || element->m_type != LAYER_ELEMENT_SEQUENCE) continue;
        CSequenceInstance* instance = GetInstance(element->m_instanceIndex);
        // Paused and finished instances get neither step events nor broadcasts.
        if (instance == nullptr || instance->m_paused || instance->m_finished) continue;
        RunEventScript(instance, name);
    }
}

// ---- Queueing -------------------------------------------------------------------------------

void CSequenceInstance::QueueMessageEvents(CSequence* sequence, int32_t elementId, double fps)
{
    if (sequence == nullptr) return;
    // Uses the head's positions before and after the move, so it must run once the head has been
    // advanced and before the previous position is overwritten.
    QueueCrossed(sequence->m_messageEventKeyframes, sequence, fps, m_speedScale, m_headDirection,
                 m_previousHeadPosition, m_headPosition, m_wrapped,
                 [elementId](MessageKeyframe* keyframe) { Sequence_QueueMessage(keyframe, elementId); });
}

void CSequenceInstance::QueueMoments(CSequence* sequence, double fps)
{
    if (sequence == nullptr) return;
    // Same crossing test as for messages, but each entry keeps the instance, which RunMethod later
    // uses as self.
    QueueCrossed(sequence->m_momentKeyframes, sequence, fps, m_speedScale, m_headDirection,
                 m_previousHeadPosition, m_headPosition, m_wrapped,
                 [this](MomentKeyframe* keyframe) { Sequence_QueueMoment(keyframe, this); });
}

void CSequence::QueueMessageEvents(CSequence* sequence, int32_t id, double fps, float speedFactor,
                                   float direction, float from, float to)
{
    if (sequence == nullptr) return;
    // Always queued as not wrapped, since a caller gives only two positions and a direction. The
    // entries go to the sprite list, apart from the sequences' own messages.
    QueueCrossed(sequence->m_messageEventKeyframes, sequence, fps, speedFactor, direction, from, to, false,
                 [id](MessageKeyframe* keyframe) { Sequence_QueueSpriteMessage(keyframe, id); });
}

// Leaves the sprite messages alone; those have their own clearing function, so the two kinds can
// be delivered at different times.
void Sequence_ClearPending()
{
    g_PendingMessages.clear();
    g_PendingMoments.clear();
}

void Sequence_QueueMessage(MessageKeyframe* keyframe, int32_t elementId)
{
    // Watching starts before the entry is stored, so no pending pointer exists that the collector
    // does not know of.
    WatchPending();
    g_PendingMessages.push_back({keyframe, elementId});
}

void Sequence_QueueMoment(MomentKeyframe* keyframe, CSequenceInstance* instance)
{
    WatchPending();
    g_PendingMoments.push_back({keyframe, instance});
}

void Sequence_QueueSpriteMessage(MessageKeyframe* keyframe, int32_t id)
{
    WatchPending();
    g_PendingSpriteMessages.push_back({keyframe, id});
}

// Replaces the instance held as a root; passing null releases it.
void Sequence_SetUpdating(CSequenceInstance* instance)
{
    WatchPending();
    g_Updating = instance;
}

// ---- Delivery -------------------------------------------------------------------------------

void Sequence_DispatchMessageEvents()
{
    DispatchList(g_PendingMessages, "sequence event");
}

void Sprite_DispatchMessageEvents()
{
    // The same delivery as for sequences. Handlers tell the two apart by event_type, and
    // element_id then holds the id given at queueing, not a layer element's.
    DispatchList(g_PendingSpriteMessages, "sprite event");
}

void SequenceMessages_Clear()
{
    g_PendingSpriteMessages.clear();
}

void Sequence_RunMoments()
{
    // The size is read on each round and the entry copied, so moments queued by a running moment
    // script are also run in this pass.
    for (size_t i = 0; i < g_PendingMoments.size(); ++i) {
        const SPendingMoment entry = g_PendingMoments[i];
        if (entry.keyframe == nullptr || entry.instance == nullptr) continue;
        CMomentEventKey* key = entry.keyframe->GetFirstKey();
        // A key without an event property, or with one that is not a method, is passed over by
        // RunMethod.
        if (key != nullptr) RunMethod(key->FindValue("event"), entry.instance);
    }
}

// ---- Preparation ----------------------------------------------------------------------------

namespace {

// A method of the callable with nothing bound; null when the callable gives none.
KVObjectBase* MethodOf(int32_t callable, RValue* value)
{
    // Same as calling the built-in method function with undefined as the self and the callable's
    // number as the function.
    RValue args[2] = {RValue_MakeUndefined(), RValue_MakeReal(double(callable))};
    *value = RValue_MakeUndefined();
    F_Method(*value, nullptr, nullptr, 2, args);
    return RValue_Kind(*value) == VALUE_OBJECT ? value->obj : nullptr;
}

// Turns the loaded script references into methods stored as properties, the form in which
// RunEventScript and Sequence_RunMoments look them up.
void PrepareSequence(CSequence* sequence)
{
    for (int i = 0; i < sequence->m_eventScripts.Capacity(); ++i) {
        if (!sequence->m_eventScripts.IsUsed(i)) continue;
        const auto& binding = sequence->m_eventScripts.Slot(i);
        // A binding outside the seven indices binds nothing.
        const char* name = binding.key >= 0 && binding.key <= 6 ? Sequence_EventName(binding.key) : nullptr;
        // A binding whose callable gives no method adds no property, so the event later finds
        // nothing to run.
        RValue method;
        if (name != nullptr && MethodOf(binding.value, &method) != nullptr)
            sequence->AddRValue(name, &method, 0);
    }
    CKeyFrameStore<CMomentEventKey*>* moments = sequence->m_momentKeyframes;
    for (int32_t k = 0; moments != nullptr && k < moments->m_count; ++k) {
        CMomentEventKey* key = moments->m_keyframes[k]->GetFirstKey();
        if (key == nullptr || key->m_script == nullptr) continue;
        int32_t id = -1;
        if (Function_Find(key->m_script, &id)) {
            // The property is set to -1 first. If no method can be made it stays a number, which
            // MethodIn rejects, so the moment does nothing.
            key->AddReal("event", -1.0, 0);
            RValue method;
            if (KVObjectBase* made = MethodOf(id, &method)) {
                key->AddRValue("event", &method, 0);
                GC_WriteBarrier(key, made);
            }
        }
        // The name is freed whether or not a function was found, and the null pointer marks the
        // key as done: a second preparation skips it and does not free the text twice.
        Sequence_FreeText(key->m_script);
        key->m_script = nullptr;
    }
}

} // namespace

bool Sequence_Prepare()
{
    // Bounded by both the count and the capacity, and empty slots are skipped. The result is true
    // in every case, also when single scripts could not be resolved.
    for (int32_t i = 0; i < g_SequenceManager.m_sequenceCount && i < g_SequenceManager.m_sequenceCapacity;
         ++i)
        if (CSequence* sequence = g_SequenceManager.GetSequence(i)) PrepareSequence(sequence);
    return true;
}
