// async_events.cpp: see async_events.h.
#include "runtime/async_events.h"

#include "ds/ds_async_map.h"
#include "ds/ds_value.h"
#include "net/request_context.h"
#include "platform/mutex.h"
#include "room/instance.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_listeners.h"
#include "runtime/event_lists.h"
#include "runtime/event_state.h"
#include "runtime/game_step.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "sequence/sequence_lifecycle.h"

namespace {

// Publishes a map as async_load for one event; destroys it and clears async_load after,
// also when the event raises.
class SAsyncLoadScope
{
  public:
    // The scope takes over the map: from here on its destructor is what destroys it.
    explicit SAsyncLoadScope(int32_t map) : m_map(map) { g_EventState.asyncMap = map; }
    ~SAsyncLoadScope()
    {
        // Event code may have destroyed the map itself, so it is looked up again first. m_map is
        // used rather than asyncMap, which could have changed meanwhile.
        if (m_map >= 0 && DsMap_Get(m_map) != nullptr) DsMap_Destroy(m_map);
        g_EventState.asyncMap = -1;
    }
    // A copy would end the same map twice and clear async_load early.
    SAsyncLoadScope(const SAsyncLoadScope&) = delete;
    SAsyncLoadScope& operator=(const SAsyncLoadScope&) = delete;

  private:
    int32_t m_map;
};

// A kind below kAsyncFirst raises no event, but the scope still destroys its map.
void DeliverComplete(int32_t kind, int32_t map, void*)
{
    SAsyncLoadScope scope(map);
    if (kind >= kAsyncFirst) Event_PerformAsync(kind);
}

// A request still running: an HTTP event that reports how far it has got.
void DeliverProgress(HTTP_REQ_CONTEXT* context, void*)
{
    // Each of the five entries is a key, a number and a text; the number counts where the text is
    // null, so "url" passes 0.0 as a filler.
    const int32_t map =
        DsMap_CreateFromPairs(5, "id", double(context->m_id), nullptr, "status", 1.0, nullptr, "url", 0.0,
                              context->m_pURL, "contentLength", double(context->m_contentLength), nullptr,
                              "sizeDownloaded", double(context->m_dataSize), nullptr);
    SAsyncLoadScope scope(map);
    Event_PerformAsync(kAsyncHttp);
}

} // namespace

void Run_HandleAsyncEvents()
{
    // Runs before this function takes either lock.
    HTTP_Tick();
    // Declaration order is locking order; the destructors release DsMutex first, then HttpMutex.
    MutexLock http(HttpMutex_Get());
    DsMutexHold ds;
    HttpReq_ProcessPending(DeliverComplete, nullptr, DeliverProgress);
}

void Event_PerformAsync(int32_t kind)
{
    // Rejected kinds return before the room's sequences see them too.
    if (kind < kAsyncFirst || kind > kAsyncLast || kind == kAsyncNotDelivered) return;
    SequenceManager_PerformRoomEvent(g_Run.currentRoom, EVENT_OTHER, kind);
    // Taken once, ahead of the walk, so that instances made by the handlers don't get this event.
    const int64_t pass = Run_TakePassValue();
    Event_ForEachListener(EVENT_OTHER, kind, pass, [kind](CObjectResource* object, CInstance* instance) {
        Event_PerformForObject(instance, instance, object->m_index, EVENT_OTHER, kind);
    });
}
