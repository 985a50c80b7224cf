// http_request.cpp: the HTTP workers, their table and the reaping step. A worker runs one
// exchange through the platform's HTTP service and records its response in its context:
// status 5 or 6 (or 1) once the request is set up, 3 once the response headers are in,
// then the body as it arrives, growing data by half whenever a piece does not fit.
// The table and the waiting queue are touched only on the main thread.
#include "net/http_request.h"

#include "os/os_http.h"
#include "os/os_thread.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"

#include <climits>
#include <cstdio>
#include <cstring>

// Runs HTTP exchanges on up to eight threads and hands the finished contexts back to the main
// thread. A start function builds a context and gives it to a free worker, or marks it as waiting
// when the table is full. The worker fills the context through the handler callbacks and raises
// m_workerDone last. HTTP_Tick then joins it, marks the context complete and gives the freed place
// to the oldest waiting request. Apart from the cancel flag, workers share no state of this file.
bool g_HttpInUse = false;

namespace {

// Sizes the error text in the context; the worker's message buffer is derived from it.
constexpr int kErrorTextSize = 512;
// An announced length pre-sizes data only this far; larger bodies grow as they arrive.
constexpr int64_t kMaxPresize = 64 << 20;
// Ends in CR LF because headers are handed over as complete lines.
constexpr char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded\r\n";

struct SWorker
{
    SOsThread* thread;
    HTTP_REQ_CONTEXT_WIN32* context;
};

// Entries 0 to g_WorkerCount - 1 are in use, in no particular order, as removal moves the last
// entry into the gap.
SWorker g_Workers[kMaxHttpWorkers];
int g_WorkerCount = 0;
// Atomic because the main thread writes it while workers poll it.
std::atomic<bool> g_CancelAll{false};

const char* StageName(EOsHttpStage stage)
{
    switch (stage) {
    case EOsHttpStage::Url:
        return "InternetCanonicalizeUrl";
    case EOsHttpStage::Connect:
        return "InternetConnect";
    case EOsHttpStage::Send:
        return "HttpSendRequest";
    case EOsHttpStage::Read:
        break;
    }
    return "InternetReadFile";
}

// The text block is allocated once and overwritten by a later error. A non-null m_pError is also
// what HTTP_TransferFailed reports as failure, so this must not be called for mere notices.
void HTTP_SetError(HTTP_REQ_CONTEXT_WIN32* context, const char* api, const char* message)
{
    if (context->m_pError == nullptr)
        context->m_pError =
            static_cast<char*>(MemoryManager::Alloc(kErrorTextSize, __FILE__, __LINE__, false));
    if (context->m_pError != nullptr)
        std::snprintf(context->m_pError, kErrorTextSize, "%s: %s\n", api, message);
}

void HTTP_LogError(const char* api, const char* message)
{
    g_DebugConsole->Output("%s: %s\n", api, message);
}

// The waiting status differs by kind, but IsWaiting treats all three alike when a worker comes
// free.
int32_t WaitingStatus(EHttpKind kind)
{
    switch (kind) {
    case EHttpKind::Get:
        return kHttpStatusWaitingGet;
    case EHttpKind::Post:
        return kHttpStatusWaitingPost;
    case EHttpKind::Request:
        break;
    }
    return kHttpStatusWaitingRequest;
}

bool IsWaiting(int32_t status)
{
    return status == kHttpStatusWaitingPost || status == kHttpStatusWaitingGet ||
           status == kHttpStatusWaitingRequest;
}

// The downcast holds because only HTTP_REQ_CONTEXT_FULL's constructor passes the Request kind.
const char* MethodOf(const HTTP_REQ_CONTEXT_WIN32* context)
{
    switch (context->m_kind) {
    case EHttpKind::Get:
        return "GET";
    case EHttpKind::Post:
        return "POST";
    case EHttpKind::Request:
        break;
    }
    return static_cast<const HTTP_REQ_CONTEXT_FULL*>(context)->m_pMethod;
}

// ---- worker side: each runs on the request's own thread ----

void OnOpened(void* user)
{
    auto* context = static_cast<HTTP_REQ_CONTEXT_WIN32*>(user);
    const char* method = MethodOf(context);
    // Get and Post kinds both become Opened; only a general request with the method "POST" becomes
    // OpenedPost. Other methods, such as "PUT", keep their earlier status until the headers
    // arrive.
    if (context->m_kind != EHttpKind::Request || std::strcmp(method, "GET") == 0)
        context->m_status = kHttpStatusOpened;
    else if (std::strcmp(method, "POST") == 0)
        context->m_status = kHttpStatusOpenedPost;
}

// Resizes data; false (nothing changed) when the memory is not there.
bool Regrow(HTTP_REQ_CONTEXT_WIN32* context, int64_t capacity)
{
    void* grown = MemoryManager::Realloc(context->m_pData, size_t(capacity), __FILE__, __LINE__);
    if (grown == nullptr) return false;
    // Pointer and capacity change together, and only after success, so a failed call leaves the
    // received data usable.
    context->m_pData = static_cast<uint8_t*>(grown);
    context->m_dataCapacity = int32_t(capacity);
    return true;
}

void OnHeaders(void* user, int status, const char* rawHeaders, int64_t contentLength)
{
    auto* context = static_cast<HTTP_REQ_CONTEXT_WIN32*>(user);
    // HTTP status and headers are recorded before the context is marked in progress.
    context->m_httpStatus = status;
    HTTP_ParseResponseHeaders(context, rawHeaders);
    context->m_status = kHttpStatusInProgress;
    // The length fields are 32-bit, so an unknown (negative) or larger length is not recorded; the
    // body is still taken as it comes.
    if (contentLength < 0 || contentLength > INT32_MAX) return;
    // The announced length also sets the starting capacity. With the initial 131072 bytes, 50000
    // changes nothing, while 1000000 grows data to 1000001.
    context->m_contentLength = int32_t(contentLength);
    // A failed pre-size is no failure: the body still grows as it arrives.
    if (contentLength <= kMaxPresize && context->m_dataCapacity < contentLength)
        Regrow(context, contentLength + 1);
}

bool OnData(void* user, const uint8_t* bytes, int count)
{
    auto* context = static_cast<HTTP_REQ_CONTEXT_WIN32*>(user);
    // Summed in 64 bits so that a body near the 32-bit limit is refused below instead of
    // overflowing.
    const int64_t need = int64_t(context->m_dataSize) + count;
    if (need > INT32_MAX) return false;
    // Grows by halves: with capacity 131072, 131000 bytes stored and 1000 arriving, the need is
    // 132000 and the capacity becomes 196608. Without any capacity it starts at exactly the need.
    int64_t capacity = context->m_dataCapacity > 0 ? context->m_dataCapacity : need;
    while (capacity < need)
        capacity += capacity / 2;
    // Capping is enough, since need was already checked against the same limit.
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    if (capacity != context->m_dataCapacity && !Regrow(context, capacity)) return false;
    std::memcpy(context->m_pData + context->m_dataSize, bytes, size_t(count));
    context->m_dataSize += count;
    return true;
}

bool OnCancelled(void*)
{
    // Relaxed order suffices: the flag announces no other data, and a worker that sees it late
    // merely stops a little later.
    return g_CancelAll.load(std::memory_order_relaxed);
}

// Thread entry: gathers the request from the context, runs the whole exchange in one blocking call
// and leaves the outcome in the context. The exit code is not what the main thread goes by; it
// looks at m_workerDone and m_pError.
int HttpWorker(void* arg)
{
    auto* context = static_cast<HTTP_REQ_CONTEXT_WIN32*>(arg);
    const char* method = MethodOf(context);
    const char* headers = nullptr;
    if (context->m_kind == EHttpKind::Post) headers = kFormHeader;
    if (context->m_kind == EHttpKind::Request)
        headers = static_cast<HTTP_REQ_CONTEXT_FULL*>(context)->m_pHeaders;
    // A request with its own Cookie header turns off the service's cookie handling in the last
    // field of the request.
    const bool noCookies = context->m_kind == EHttpKind::Request &&
                           static_cast<HTTP_REQ_CONTEXT_FULL*>(context)->m_noCookies != 0;
    // These fields borrow the context's strings and body, so the context must live until the
    // worker is joined.
    const SOsHttpRequest request{context->m_pURL,
                                 method,
                                 headers,
                                 context->m_pBody,
                                 context->m_bodySize,
                                 std::strcmp(method, "GET") != 0,
                                 !noCookies};
    const SOsHttpHandler handler{context, OnOpened, OnHeaders, OnData, OnCancelled};
    EOsHttpStage stage = EOsHttpStage::Connect;
    char message[kErrorTextSize - 64]; // room left for the stage name in the error text
    const bool done = OsHttp_Perform(request, handler, &stage, message, sizeof message);
    if (!done) HTTP_SetError(context, StageName(stage), message);
    // Must stay the last access to the context: the release pairs with the acquire in HTTP_Tick,
    // which may reap the context from then on.
    context->m_workerDone.store(true, std::memory_order_release);
    return done ? 0 : -1;
}

// ---- main-thread side ----

// False when all workers are busy. A worker that cannot start leaves its request failed
// and complete, so the requester still hears of it.
bool HTTP_StartWorker(HTTP_REQ_CONTEXT_WIN32* context)
{
    if (g_WorkerCount == kMaxHttpWorkers) return false;
    SOsThread* thread = nullptr;
    const int error = OsThread_Create(HttpWorker, context, &thread);
    if (error != 0) {
        HTTP_LogError("Create Http Thread", std::strerror(error));
        context->m_httpStatus = 0;
        context->m_status = kHttpStatusComplete;
        return true;
    }
    OsThread_SetName(thread, "HTTP Worker");
    // The worker may already be running or even done by now. That is harmless, as HTTP_Tick runs
    // on this same thread and looks at the table only later.
    g_Workers[g_WorkerCount++] = SWorker{thread, context};
    return true;
}

// The oldest waiting request: the one nearest the tail, as requests are linked at the head.
HTTP_REQ_CONTEXT_WIN32* OldestWaiting()
{
    MutexLock hold(HttpMutex_Get());
    HTTP_REQ_CONTEXT_WIN32* oldest = nullptr;
    // Each match replaces the one before, so the last in the list wins: with C, B, A linked newest
    // first, A is returned. Only HTTP_Start gives out waiting statuses, which makes the cast
    // valid.
    for (HTTP_REQ_CONTEXT* c = g_HttpPendingList; c != nullptr; c = c->m_pNext)
        if (c->m_active != 0 && IsWaiting(c->m_status)) oldest = static_cast<HTTP_REQ_CONTEXT_WIN32*>(c);
    return oldest;
}

void StartWaiting()
{
    while (g_WorkerCount < kMaxHttpWorkers) {
        HTTP_REQ_CONTEXT_WIN32* next = OldestWaiting();
        if (next == nullptr) return;
        // Set before the thread starts, both so the next search skips this request and so it
        // cannot overwrite a status the worker sets.
        next->m_status = kHttpStatusRunning;
        // The loop condition guarantees a free place. If the thread cannot start, the place stays
        // free and the loop tries the next request.
        HTTP_StartWorker(next);
    }
}

// Runs before a context is created, so without a session there is no request to deliver and the id
// stays -1.
bool SessionOpen()
{
    char message[256];
    if (OsHttp_Init(message, sizeof message)) return true;
    HTTP_LogError("InternetOpen", message);
    return false;
}

bool HTTP_Start(HTTP_REQ_CONTEXT_WIN32* context, int32_t* id)
{
    if (id != nullptr) *id = context->m_id;
    if (HTTP_StartWorker(context)) return true;
    // Reached only when no worker took the context, so nothing else is writing its status.
    context->m_status = WaitingStatus(context->m_kind);
    return false;
}

// Copies the body because the worker may send it long after the caller's memory is gone. Null or
// empty input leaves the body null with size 0.
void SetBody(HTTP_REQ_CONTEXT_WIN32* context, const uint8_t* body, int32_t size)
{
    if (body == nullptr || size <= 0) return;
    context->m_pBody = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size), __FILE__, __LINE__, false));
    std::memcpy(context->m_pBody, body, size_t(size));
    context->m_bodySize = size;
}

char* CopyOrNull(const char* text)
{
    return text != nullptr ? MemoryManager_Strdup(text) : nullptr;
}

} // namespace

// The false passed to the base queues the context at the head of the pending list, the order
// OldestWaiting depends on.
HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32(const char* url, EHttpKind kind, ProcessFn process,
                                               CleanupFn cleanup, void* userData)
    : HTTP_REQ_CONTEXT(url, kHttpInitialCapacity, process, cleanup, userData, false), m_kind(kind),
      m_pBody(nullptr), m_bodySize(0), m_pError(nullptr), m_workerDone(false)
{
    // No response yet: a request that fails before one comes reports status 0.
    m_httpStatus = 0;
}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32()
{
    MemoryManager::Free(m_pBody);
    MemoryManager::Free(m_pError);
}

// A null method becomes "GET", so MethodOf does not return null to the string comparisons; null
// headers stay null.
HTTP_REQ_CONTEXT_FULL::HTTP_REQ_CONTEXT_FULL(const char* url, const char* method, const char* headers,
                                             bool noCookies, ProcessFn process, CleanupFn cleanup,
                                             void* userData)
    : HTTP_REQ_CONTEXT_WIN32(url, EHttpKind::Request, process, cleanup, userData),
      m_pMethod(MemoryManager_Strdup(method != nullptr ? method : "GET")), m_pHeaders(CopyOrNull(headers)),
      m_noCookies(noCookies ? 1 : 0)
{
}

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL()
{
    MemoryManager::Free(m_pMethod);
    MemoryManager::Free(m_pHeaders);
}

bool HTTP_TransferFailed(const HTTP_REQ_CONTEXT* context)
{
    return static_cast<const HTTP_REQ_CONTEXT_WIN32*>(context)->m_pError != nullptr;
}

bool HTTP_Get(const char* url, HTTP_REQ_CONTEXT::ProcessFn process, HTTP_REQ_CONTEXT::CleanupFn cleanup,
              void* userData, int32_t* id)
{
    if (id != nullptr) *id = -1;
    if (!SessionOpen()) return false;
    return HTTP_Start(new HTTP_REQ_CONTEXT_WIN32(url, EHttpKind::Get, process, cleanup, userData), id);
}

bool HTTP_Post(const char* url, const char* body, HTTP_REQ_CONTEXT::ProcessFn process,
               HTTP_REQ_CONTEXT::CleanupFn cleanup, void* userData, int32_t* id)
{
    if (id != nullptr) *id = -1;
    if (!SessionOpen()) return false;
    auto* context = new HTTP_REQ_CONTEXT_WIN32(url, EHttpKind::Post, process, cleanup, userData);
    if (body != nullptr) SetBody(context, reinterpret_cast<const uint8_t*>(body), int32_t(std::strlen(body)));
    return HTTP_Start(context, id);
}

bool HTTP_Request(const char* url, const char* method, const char* headers, const uint8_t* body,
                  HTTP_REQ_CONTEXT::ProcessFn process, HTTP_REQ_CONTEXT::CleanupFn cleanup, void* userData,
                  int32_t bodySize, bool noCookies, int32_t* id)
{
    if (id != nullptr) *id = -1;
    if (!SessionOpen()) return false;
    auto* context = new HTTP_REQ_CONTEXT_FULL(url, method, headers, noCookies, process, cleanup, userData);
    // Measured before SetBody, which would take a negative size as no body: -1 with "abc" becomes
    // 3.
    if (body != nullptr && bodySize < 0) bodySize = int32_t(std::strlen(reinterpret_cast<const char*>(body)));
    SetBody(context, body, bodySize);
    return HTTP_Start(context, id);
}

// Reaps finished workers without blocking on running ones; a join happens only once the worker has
// raised its done flag.
void HTTP_Tick()
{
    for (int i = 0; i < g_WorkerCount;) {
        HTTP_REQ_CONTEXT_WIN32* context = g_Workers[i].context;
        if (!context->m_workerDone.load(std::memory_order_acquire)) {
            ++i;
            continue;
        }
        // The join comes before the error text is read and the context is marked complete, so the
        // worker is gone when a requester sees the result.
        OsThread_Join(g_Workers[i].thread);
        if (context->m_pError != nullptr && g_HttpInUse)
            g_DebugConsole->Output("HttpError:%s\n", context->m_pError);
        context->m_status = kHttpStatusComplete;
        // The last entry fills the gap and i stays put so that it is checked too: with three
        // workers and entry 0 done, entry 2 moves to 0 and the count becomes 2.
        g_Workers[i] = g_Workers[--g_WorkerCount];
        // Called after the count has dropped, as it needs the free place. New workers go to the
        // end of the table, where this loop still reaches them.
        StartWaiting();
    }
}

void HTTP_Shutdown()
{
    // Raised before the first join, so all workers wind down together while each is waited for in
    // turn.
    g_CancelAll = true;
    for (int i = 0; i < g_WorkerCount; ++i) {
        OsThread_Join(g_Workers[i].thread);
        g_Workers[i].context->m_status = kHttpStatusComplete;
    }
    g_WorkerCount = 0;
    // Lowered only after every join, so running workers cannot miss it and a later request is not
    // cancelled at once.
    g_CancelAll = false;
}
