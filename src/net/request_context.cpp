// request_context.cpp: the pending list of request contexts and its delivery walk.
// Producers on any thread link contexts under "HttpMutex"; only the main thread's walk
// unlinks and deletes them.
#include "net/request_context.h"

#include "ds/ds_async_map.h"
#include "ds/ds_pool.h"
#include "ds/ds_value.h"
#include "net/http_request.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"

#include <cstring>
#include <initializer_list>
#include <string>

// Singly linked through m_pNext; read and change it only while holding HttpMutex.
HTTP_REQ_CONTEXT* g_HttpPendingList = nullptr;
int32_t g_HttpRequestCounter = 0;

namespace {

// Contexts start with m_walk 0 and the first walk is number 1, so a new context does not look
// visited.
uint32_t g_WalkCounter = 0;

// Walks the links instead of the contexts, so removing the head needs no special case. Nothing
// happens when the context is not on the list.
void Unlink(HTTP_REQ_CONTEXT* context)
{
    for (HTTP_REQ_CONTEXT** link = &g_HttpPendingList; *link != nullptr; link = &(*link)->m_pNext) {
        if (*link == context) {
            *link = context->m_pNext;
            context->m_pNext = nullptr;
            return;
        }
    }
}

// Appending walks the whole list to find its tail, and relies on the constructor having set the
// new context's m_pNext to null.
void Link(HTTP_REQ_CONTEXT* context, bool append)
{
    if (!append || g_HttpPendingList == nullptr) {
        context->m_pNext = g_HttpPendingList;
        g_HttpPendingList = context;
        return;
    }
    HTTP_REQ_CONTEXT* tail = g_HttpPendingList;
    while (tail->m_pNext != nullptr)
        tail = tail->m_pNext;
    tail->m_pNext = context;
}

// Unlinks the complete context, hands its event to the sink, cleans up and deletes it;
// also when the sink raises.
void Deliver(HTTP_REQ_CONTEXT* context, AsyncEventSink sink, void* user)
{
    // Unlinked first, so game code run by the sink cannot find the context on the list while it is
    // being delivered.
    Unlink(context);
    // The destructor of this local does the release, so it also runs when an exception leaves the
    // sink. Cleanup precedes delete because it still needs the context's fields.
    struct SRelease
    {
        HTTP_REQ_CONTEXT* context;
        ~SRelease()
        {
            if (context->m_pCleanup != nullptr) context->m_pCleanup(context);
            delete context;
        }
    } release{context};
    // Without a process callback the sink gets event 0 and map -1, which means nothing to raise
    // and no map to destroy.
    int32_t map = -1;
    int32_t event = 0;
    if (context->m_pProcess != nullptr) event = context->m_pProcess(context, context->m_pUserData, &map);
    if (sink != nullptr) sink(event, map, user);
}

} // namespace

// The lock must be recursive: the delivery walk holds it while the constructors and destructors of
// contexts take it again on the same thread.
Mutex* HttpMutex_Get()
{
    static Mutex lock("HttpMutex");
    return &lock;
}

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int32_t dataCapacity, ProcessFn process,
                                   CleanupFn cleanup, void* userData, bool append)
    : m_pNext(nullptr), m_pData(nullptr), m_pUserData(userData), m_pURL(nullptr), m_pProcess(process),
      m_pCleanup(cleanup), m_pPoll(nullptr), m_active(1), m_status(kHttpStatusRunning), m_id(0),
      m_httpStatus(200), m_headersMap(-1), m_dataCapacity(dataCapacity > 0 ? dataCapacity : 0), m_dataSize(0),
      m_contentLength(-1), m_walk(0)
{
    MutexLock hold(HttpMutex_Get());
    DsMutexHold dsHold;
    if (m_dataCapacity > 0) {
        m_pData =
            static_cast<uint8_t*>(MemoryManager::Alloc(size_t(m_dataCapacity), __FILE__, __LINE__, false));
        std::memset(m_pData, 0xFF, size_t(m_dataCapacity));
    }
    Link(this, append);
    if (url != nullptr) m_pURL = MemoryManager_Strdup(url);
    m_id = g_HttpRequestCounter++;
    m_headersMap = DsMap_CreateFromPairs(0);
}

// Does not unlink the context or call m_pCleanup; both are left to the code that deletes it.
HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    MutexLock hold(HttpMutex_Get());
    if (m_pData != nullptr) MemoryManager::Free(m_pData);
    if (m_pURL != nullptr) MemoryManager::Free(m_pURL);
    if (m_headersMap >= 0) {
        DsMutexHold dsHold;
        DsMap_DestroyHandle(m_headersMap);
    }
}

DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(int32_t kind, ProcessFn process)
    : HTTP_REQ_CONTEXT(nullptr, 0, process, nullptr, nullptr, false), m_kind(kind)
{
}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT()
{
    for (std::string* text : {&m_text1, &m_text2, &m_text3}) {
        // A plain memset on memory about to be released may be optimised away; explicit_bzero may
        // not.
        explicit_bzero(text->data(), text->size());
        text->clear();
    }
    // This runs before the base destructor frees m_pData, so the buffer still exists. The full
    // capacity is wiped, not just the part in use.
    if (m_pData != nullptr) explicit_bzero(m_pData, size_t(m_dataCapacity));
}

void HttpReq_ProcessPending(AsyncEventSink sink, void* user, AsyncProgressSink progress)
{
    MutexLock hold(HttpMutex_Get());
    const uint32_t walk = ++g_WalkCounter;
    // Ids rise with creation, so this marks where new contexts begin. If the counter is 7,
    // contexts 0 to 6 take part, and one made by a sink gets 7 and is passed over.
    const int32_t firstNew = g_HttpRequestCounter;
    HTTP_REQ_CONTEXT* context = g_HttpPendingList;
    while (context != nullptr) {
        if (context->m_walk == walk || context->m_id >= firstNew) {
            context = context->m_pNext;
            continue;
        }
        context->m_walk = walk;
        if (context->m_active == 0) {
            context = context->m_pNext;
            continue;
        }
        // Polling comes before the status is read, so a context completed by its poll is delivered
        // in this same walk.
        if (context->m_pPoll != nullptr) context->m_pPoll(context);
        if (context->m_status == kHttpStatusInProgress && context->m_pProcess != nullptr &&
            progress != nullptr) {
            progress(context, user);
        } else if (context->m_status == kHttpStatusComplete) {
            Deliver(context, sink, user);
        } else {
            context = context->m_pNext;
            continue;
        }
        // The sinks ran game code, which may have changed the list: start again from the
        // head, where the visited contexts are passed over.
        context = g_HttpPendingList;
    }
}

void HTTP_ParseResponseHeaders(HTTP_REQ_CONTEXT* context, const char* rawHeaders)
{
    DsMutexHold hold;
    for (const char* at = rawHeaders; *at != '\0';) {
        // For "A: 1\r\n\r\nB: 2" the first length is 4, and the skip then passes all four line-end
        // characters, so empty lines never reach the parser.
        const size_t length = std::strcspn(at, "\r\n");
        const std::string line(at, length);
        at += length;
        at += std::strspn(at, "\r\n");
        // Only the first separator splits the line: "X: a: b" gives the key "X" and the value "a:
        // b".
        const size_t separator = line.find(": ");
        if (separator == std::string::npos) continue;
        DsMap_TryAddString(context->m_headersMap, line.substr(0, separator).c_str(),
                           line.c_str() + separator + 2);
    }
}

void LoadSave_RemoveHttpRequest(HTTP_REQ_CONTEXT* context)
{
    MutexLock hold(HttpMutex_Get());
    // The pointer is only compared until it is found on the list, so a context that was already
    // delivered and deleted is not touched. Unlike Deliver, this path does not run m_pCleanup.
    for (HTTP_REQ_CONTEXT* c = g_HttpPendingList; c != nullptr; c = c->m_pNext) {
        if (c == context) {
            Unlink(context);
            delete context;
            return;
        }
    }
}

void HttpReq_FreeAll()
{
    // Workers write to their contexts without a lock, so they must have ended before any context
    // is deleted.
    HTTP_Shutdown();
    MutexLock hold(HttpMutex_Get());
    // The head is read afresh on each turn, so a cleanup callback that changes the list does not
    // leave the loop with a stale pointer.
    while (HTTP_REQ_CONTEXT* context = g_HttpPendingList) {
        Unlink(context);
        if (context->m_pCleanup != nullptr) context->m_pCleanup(context);
        delete context;
    }
}
