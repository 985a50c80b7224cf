// event_dispatch.h: the one way every event of every pass runs. PerformEvent finds the
// object's event (own or inherited), guards against runaway nesting, sets the event context
// that event_object, event_type and event_number read, and runs the code.
// Invariant: the dispatch depth and the event context are back to their old values on
// every way out of a dispatch, including a script error that leaves the event and the
// recursion error itself.
#pragma once

#include <cstdint>

#include "runtime/event_state.h"

class CInstance;
class CObjectResource;

// The event context that event_object, event_type and event_number read, set for one run
// and restored on every exit.
class SEventContext
{
  public:
    SEventContext(int32_t object, int32_t type, int32_t number)
        : m_object(g_EventState.eventObject), m_type(g_EventState.eventType),
          m_number(g_EventState.eventNumber)
    {
        g_EventState.eventObject = object;
        g_EventState.eventType = type;
        g_EventState.eventNumber = number;
    }
    ~SEventContext()
    {
        g_EventState.eventObject = m_object;
        g_EventState.eventType = m_type;
        g_EventState.eventNumber = m_number;
    }
    SEventContext(const SEventContext&) = delete;
    SEventContext& operator=(const SEventContext&) = delete;

  private:
    int32_t m_object;
    int32_t m_type;
    int32_t m_number;
};

// Nested dispatches allowed through PerformEvent and Event_PerformForObject.
constexpr int32_t kEventDepthLimit = 32;

// Runs event (type, number) of object `objectIndex` with self = instance. Raises "Attempt to
// dispatch event on non-instance object" for a self that is no instance. Nothing without a
// current room; clean-up events not while an error is reported; while a room change is
// pending only create, destroy, alarm, other and pre-create events of persistent instances
// or of instances in a persistent room. A missing event is no error.
void PerformEvent(CInstance* instance, CInstance* other, int32_t objectIndex, int32_t type, int32_t number);
// PerformEvent on the instance's own object; a script error that leaves the event is
// reported as unhandled here. A null instance does nothing.
void Event_Perform(CInstance* instance, CInstance* other, int32_t type, int32_t number);
// Event_Perform(instance, instance, type, number) for a listener walk that holds the
// instance's object already: the same checks, results and errors, without finding the
// object again.
void Event_PerformListener(const CObjectResource* object, CInstance* instance, int32_t type, int32_t number);
// The event on every live instance of the current room's active list; nothing while a
// room change is pending or without a room.
void Event_PerformAll(int32_t type, int32_t number);
// PerformEvent without its entry checks: the lookup, the depth guard and the run.
void Event_PerformForObject(CInstance* instance, CInstance* other, int32_t objectIndex, int32_t type,
                            int32_t number);
// Runs moment `moment` of the timeline (a script or an event) with the event context of a
// moment; nothing while a room change is pending or for a missing timeline or action.
// Moments do not count towards the dispatch depth.
void Event_PerformTimelineMoment(CInstance* instance, CInstance* other, int32_t timeline, int32_t moment);