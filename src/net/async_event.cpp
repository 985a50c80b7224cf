// async_event.cpp: contexts whose result is known when they are posted.
#include "net/async_event.h"

#include "ds/ds_async_map.h"
#include "ds/ds_pool.h"
#include "net/request_context.h"
#include "platform/buffer_table.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"

namespace {

// Wraps results that are already known in request contexts, so they reach the async pass in the
// same way as a finished download. The two map variants share one heap record: the process
// callback reads the map index and event number from it, and the cleanup callback frees whatever
// it names. The third variant leaves event and user data to its caller.
struct SAsyncEvent
{
    int32_t map;
    int32_t eventNumber;
    int32_t buffer; // -1 when the event carries none
};

int32_t Async_EventProcess(HTTP_REQ_CONTEXT*, void* userData, int32_t* mapIndex)
{
    const auto* record = static_cast<const SAsyncEvent*>(userData);
    *mapIndex = record->map;
    return record->eventNumber;
}

void Async_EventCleanup(HTTP_REQ_CONTEXT* context)
{
    auto* record = static_cast<SAsyncEvent*>(context->m_pUserData);
    // Clearing m_pUserData below makes a repeated cleanup stop here, so nothing is deleted twice.
    if (record == nullptr) return;
    // The pass has destroyed the map already unless the context was never delivered.
    DsMap_DestroyHandle(record->map);
    // Zero counts as a real buffer index; only negative values mean none.
    if (record->buffer >= 0) Buffer_Delete(record->buffer);
    delete record;
    context->m_pUserData = nullptr;
}

} // namespace

HTTP_REQ_CONTEXT* Async_CreateEventWithMapAndBuffer(int32_t mapIndex, int32_t bufferIndex,
                                                    int32_t eventNumber)
{
    auto* record = new SAsyncEvent{mapIndex, eventNumber, bufferIndex};
    auto* context = new HTTP_REQ_CONTEXT(nullptr, 0, Async_EventProcess, Async_EventCleanup, record, true);
    MutexLock hold(HttpMutex_Get());
    context->m_status = kHttpStatusComplete;
    return context;
}

HTTP_REQ_CONTEXT* Async_CreateEventWithMap(int32_t mapIndex, int32_t eventNumber)
{
    return Async_CreateEventWithMapAndBuffer(mapIndex, -1, eventNumber);
}

HTTP_REQ_CONTEXT* Async_CreateContext(HTTP_REQ_CONTEXT::ProcessFn process, void* userData)
{
    auto* context = new HTTP_REQ_CONTEXT(nullptr, 0, process, nullptr, userData, false);
    // With no cleanup callback, nothing here frees userData.
    MutexLock hold(HttpMutex_Get());
    context->m_status = kHttpStatusComplete;
    return context;
}
