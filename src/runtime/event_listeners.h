// event_listeners.h: the walk every event pass makes over the instances that listen for an
// event: the objects of the event's ready list, each one's own instances in list order.
// Instances that are not live, or were made after the pass took its counter value, are
// passed over; the next link is read before the visit, so a visit may destroy (mark) the
// instance it is given.
#pragma once

#include "room/instance.h"
#include "runtime/event_lists.h"
#include "runtime/object_resource.h"

#include <cstdint>

// Calls visit(object, instance) for each listener of event (type, number) for a pass that
// took the counter value `pass`.
template <typename Visit> void Event_ForEachListener(int32_t type, int32_t number, int64_t pass, Visit visit)
{
    int32_t count = 0;
    const int32_t* objects = Object_GetEventList(type, number, &count);
    for (int32_t i = 0; i < count; ++i) {
        CObjectResource* object = Object_Get(objects[i]);
        if (object == nullptr) continue;
        for (auto* node = object->m_instances.m_pFirst; node != nullptr;) {
            CInstance* instance = node->m_pObj;
            node = node->m_pNext; // read before the visit
            if (instance->IsLive() && instance->m_passStamp <= pass) visit(object, instance);
        }
    }
}
