// request_context.h: the asynchronous request context through which finished background
// work reaches the game as an async event, and the pending list that holds the contexts.
// Every context has its own headers map (HTTP response headers land there) for as long as
// it lives. HTTP workers write their own context without a lock; the main thread reads
// only the status and the two sizes (atomics) until the worker has ended.
// Invariant: a context is on the list from construction until the walk delivers it; whoever
// deletes a context unlinks it first.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class Mutex;

// Status values.
constexpr int32_t kHttpStatusRunning = 1;
constexpr int32_t kHttpStatusInProgress = 3; // receiving the response; a progress event each pass
constexpr int32_t kHttpStatusOpened = 5;     // GET, POST, or a general request named "GET"
constexpr int32_t kHttpStatusOpenedPost = 6; // a general request named "POST"
constexpr int32_t kHttpStatusComplete = 7;
constexpr int32_t kHttpStatusWaitingPost = 8; // waiting for a free HTTP worker
constexpr int32_t kHttpStatusWaitingGet = 9;
constexpr int32_t kHttpStatusWaitingRequest = 10;

constexpr int32_t kEventAsyncHttp = 62;

struct HTTP_REQ_CONTEXT
{
    // Builds the event's ds_map, stores its index through mapIndex and returns the event
    // number to raise (below 60: nothing is raised).
    using ProcessFn = int32_t (*)(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapIndex);
    using CleanupFn = void (*)(HTTP_REQ_CONTEXT* context);
    using PollFn = void (*)(HTTP_REQ_CONTEXT* context);

    // Links the context into the pending list (at the tail when append and the list is not
    // empty, else at the head), status 1, takes the next request id and makes its headers map.
    HTTP_REQ_CONTEXT(const char* url, int32_t dataCapacity, ProcessFn process, CleanupFn cleanup,
                     void* userData, bool append);
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* m_pNext;
    uint8_t* m_pData;  // owned; capacity bytes filled with 0xFF, null when 0; not NUL-terminated
    void* m_pUserData; // the producer's; its cleanup callback frees it
    char* m_pURL;      // owned copy, null when none
    ProcessFn m_pProcess;
    CleanupFn m_pCleanup;
    PollFn m_pPoll; // called on every pass while active; null at construction
    uint8_t m_active;
    std::atomic<int32_t> m_status;
    int32_t m_id;
    int32_t m_httpStatus;
    int32_t m_headersMap; // ds_map index, -1 when none; the response headers of a request
    int32_t m_dataCapacity;
    std::atomic<int32_t> m_dataSize;
    std::atomic<int32_t> m_contentLength; // -1 while not announced
    uint32_t m_walk;                      // the last delivery walk that visited the context
};

// An asynchronous dialog's request (input/dialogs.cpp), completed by the dialog code with
// its result status and answer text. It holds the texts the dialog opens with; its texts and
// its result data (a login's password) are wiped before their memory goes.
struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT
{
    DIALOG_REQ_CONTEXT(int32_t kind, ProcessFn process);
    ~DIALOG_REQ_CONTEXT() override;

    DIALOG_REQ_CONTEXT* m_pNextDialog = nullptr; // the dialog queue's link (newest first)
    std::string m_text1;                         // caption, or a login's default user name
    std::string m_text2;                         // prompt or message, or a login's default password
    std::string m_text3;                         // an input query's default answer
    int32_t m_kind;                              // 0 input query, 1 question, 2 message, 3 login
};

extern HTTP_REQ_CONTEXT* g_HttpPendingList;
// The id the next context takes.
extern int32_t g_HttpRequestCounter;

// "HttpMutex", made on first use; taken before "DsMutex".
Mutex* HttpMutex_Get();

// Receives each delivered context's event number and map index: raises the event (when 60
// or above) with the map as async_load, then destroys the map (when its index is 0 or above).
using AsyncEventSink = void (*)(int32_t eventNumber, int32_t mapIndex, void* user);
// Receives each active context in progress that has a process callback, on every walk.
using AsyncProgressSink = void (*)(HTTP_REQ_CONTEXT* context, void* user);

// Once per async pass, before the walk: reaps finished HTTP workers (their contexts become
// complete) and starts waiting requests while workers are free (http_request.cpp).
void HTTP_Tick();

// The delivery walk of the async pass (main thread, under "HttpMutex"): polls every active
// context, hands those in progress to `progress`, and delivers, cleans up and deletes every
// complete one, head first. Each context is visited once per walk, also when the sinks
// change the list; contexts made during the walk wait for the next one. A sink that raises
// still leaves its context cleaned up and deleted.
void HttpReq_ProcessPending(AsyncEventSink sink, void* user, AsyncProgressSink progress = nullptr);

// Fills the context's headers map from the raw header lines (CR LF separated): "Key: value"
// pairs, the first occurrence of a key winning; lines without ": " are skipped.
void HTTP_ParseResponseHeaders(HTTP_REQ_CONTEXT* context, const char* rawHeaders);

// Unlinks the context and deletes it; nothing when it is not on the list.
void LoadSave_RemoveHttpRequest(HTTP_REQ_CONTEXT* context);

// Shutdown: HTTP workers are stopped and joined, and every pending context is cleaned up and
// deleted without an event.
void HttpReq_FreeAll();
