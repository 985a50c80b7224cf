// event_dispatch.cpp: see event_dispatch.h.
#include "runtime/event_dispatch.h"

#include "room/instance.h"
#include "room/room.h"
#include "runtime/event.h"
#include "runtime/event_state.h"
#include "runtime/object_resource.h"
#include "runtime/room_flow.h"
#include "runtime/run_state.h"
#include "sequence/timeline.h"
#include "vm/script.h"
#include "vm/vm_error.h"

namespace {

int32_t g_EventDepth = 0;

// One level of dispatch nesting and the event context it sets, both undone on every exit.
class SEventScope
{
  public:
    SEventScope(int32_t object, int32_t type, int32_t number) : m_context(object, type, number) { ++g_EventDepth; }
    ~SEventScope() { --g_EventDepth; }
    SEventScope(const SEventScope&) = delete;
    SEventScope& operator=(const SEventScope&) = delete;

  private:
    SEventContext m_context;
};

// While a room change is pending only these events run, and only on instances that go on
// living in the next room or in this one when it is kept.
bool RunsWhileRoomChanges(const CInstance* instance, int32_t type)
{
    const bool kept = (instance->m_instanceFlags & INSTF_PERSISTENT) != 0 || g_Run.currentRoom->m_persistent;
    switch (type) {
    case EVENT_CREATE:
    case EVENT_DESTROY:
    case EVENT_ALARM:
    case EVENT_OTHER:
    case EVENT_PRECREATE:
        return kept;
    default:
        return false;
    }
}

// The depth guard and the run of a found event.
void RunEvent(CEvent* event, CInstance* instance, CInstance* other, int32_t type, int32_t number)
{
    // Checked before the depth rises, so a caught recursion error leaves the depth as it was.
    if (g_EventDepth >= kEventDepthLimit) {
        KVError(
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    SEventScope scope(event->m_owner, type, number);
    event->Execute(instance, other);
}

// The last object the listener dispatch found to be the table's record of its index, and the
// event generation then (deleting an object raises it).
const CObjectResource* g_ListenerObject = nullptr;
uint64_t g_ListenerGeneration = 0;

// Whether Object_Get(instance's object index) gives `object`, asking the table once per
// object and generation.
bool IsOwnObject(const CObjectResource* object, const CInstance* instance)
{
    if (instance->m_objectIndex != object->m_index) return false;
    if (object == g_ListenerObject && g_ListenerGeneration == g_ObjectEventGeneration) [[likely]]
        return true;
    if (Object_Get(object->m_index) != object) return false;
    g_ListenerObject = object;
    g_ListenerGeneration = g_ObjectEventGeneration;
    return true;
}

} // namespace

void PerformEvent(CInstance* instance, CInstance* other, int32_t objectIndex, int32_t type, int32_t number)
{
    if (!Instance_IsInstance(instance)) {
        KVError("Attempt to dispatch event on non-instance object");
        return;
    }
    if (g_Run.currentRoom == nullptr) return;
    if (type == EVENT_CLEANUP) {
        if (g_ErrorAborting) return;
    } else if (g_NewRoom != kRoomNone && !RunsWhileRoomChanges(instance, type)) {
        return;
    }
    Event_PerformForObject(instance, other, objectIndex, type, number);
}

void Event_PerformForObject(CInstance* instance, CInstance* other, int32_t objectIndex, int32_t type,
                            int32_t number)
{
    const CObjectResource* object = Object_Get(objectIndex);
    CEvent* event = object != nullptr ? object->GetEvent(type, number) : nullptr;
    if (event == nullptr) return;
    RunEvent(event, instance, other, type, number);
}

void Event_Perform(CInstance* instance, CInstance* other, int32_t type, int32_t number)
{
    if (instance == nullptr) return;
    const int32_t objectIndex = Instance_IsInstance(instance) ? instance->m_objectIndex : -1;
    try {
        PerformEvent(instance, other, objectIndex, type, number);
    } catch (const KVVXLException& e) {
        VM_ReportUnhandledException(e.m_value);
    }
}

void Event_PerformListener(const CObjectResource* object, CInstance* instance, int32_t type, int32_t number)
{
    if (type == EVENT_CLEANUP || !IsOwnObject(object, instance)) {
        Event_Perform(instance, instance, type, number);
        return;
    }
    try {
        if (g_Run.currentRoom == nullptr) return;
        if (g_NewRoom != kRoomNone && !RunsWhileRoomChanges(instance, type)) return;
        CEvent* event = object->GetEvent(type, number);
        if (event == nullptr) return;
        RunEvent(event, instance, instance, type, number);
    } catch (const KVVXLException& e) {
        VM_ReportUnhandledException(e.m_value);
    }
}

void Event_PerformAll(int32_t type, int32_t number)
{
    CRoom* room = g_Run.currentRoom;
    if (g_NewRoom != kRoomNone || room == nullptr) return;
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        if (instance->IsLive()) PerformEvent(instance, instance, instance->m_objectIndex, type, number);
        instance = next;
    }
}

void Event_PerformTimelineMoment(CInstance* instance, CInstance* other, int32_t timeline, int32_t moment)
{
    if (g_NewRoom != kRoomNone) return;
    const CTimeLine* line = TimeLine_Get(timeline);
    const uintptr_t action = line != nullptr ? line->GetMomentEvent(moment) : 0;
    if (action == 0) return;
    SEventContext context(timeline, kTimelineMomentEvent, int32_t(line->GetMomentTime(moment)));
    if ((action & 1) != 0) {
        RValue result = RValue_MakeUndefined();
        Script_Call(int32_t(action >> 1), instance, other, 0, &result, nullptr);
        RValue_Free(&result);
    } else {
        reinterpret_cast<CEvent*>(action)->Execute(instance, other);
    }
}
