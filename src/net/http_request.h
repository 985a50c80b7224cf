// http_request.h: HTTP and HTTPS requests on worker threads. Each request is a request
// context that its worker fills with the response; the async pass reaps finished workers
// (HTTP_Tick), and the requester's process callback turns the context into its event.
// At most eight workers run; further requests wait on the pending list (statuses 8, 9, 10)
// and start, oldest first, as workers are reaped.
// Invariant: a worker touches only its own context, and the main thread reads the
// context's data only after the worker has been joined.
#pragma once

#include "net/request_context.h"

#include <atomic>
#include <cstdint>

constexpr int32_t kHttpInitialCapacity = 131072;
constexpr int32_t kMaxHttpWorkers = 8;

enum class EHttpKind
{
    Get,
    Post,
    Request // a general request: its own method, headers and body
};

struct HTTP_REQ_CONTEXT_WIN32 : HTTP_REQ_CONTEXT
{
    HTTP_REQ_CONTEXT_WIN32(const char* url, EHttpKind kind, ProcessFn process, CleanupFn cleanup,
                           void* userData);
    ~HTTP_REQ_CONTEXT_WIN32() override;

    EHttpKind m_kind;
    uint8_t* m_pBody; // owned; the request body, apart from data so the response never moves it
    int32_t m_bodySize;
    char* m_pError;                 // owned; "Stage: message\n" of the last failure, null when none
    std::atomic<bool> m_workerDone; // set by the worker as its last act
};

struct HTTP_REQ_CONTEXT_FULL : HTTP_REQ_CONTEXT_WIN32
{
    HTTP_REQ_CONTEXT_FULL(const char* url, const char* method, const char* headers, bool noCookies,
                          ProcessFn process, CleanupFn cleanup, void* userData);
    ~HTTP_REQ_CONTEXT_FULL() override;

    char* m_pMethod;     // owned
    char* m_pHeaders;    // owned; complete lines, each ending in CR LF
    uint8_t m_noCookies; // the request carries its own "Cookie" header
};

// True when the request's exchange ended in an error (the body may be cut short): its
// result is then no whole answer. Only for contexts made by the requests below.
bool HTTP_TransferFailed(const HTTP_REQ_CONTEXT* context);

// Set by the http_* built-ins; failed requests print their error when reaped only then.
extern bool g_HttpInUse;

// Start a request: true when its worker runs (or could not start, when the request is
// delivered as failed), false when it waits for a free worker or no request could be made
// (*id is then -1). *id receives the request's id.
bool HTTP_Get(const char* url, HTTP_REQ_CONTEXT::ProcessFn process, HTTP_REQ_CONTEXT::CleanupFn cleanup,
              void* userData, int32_t* id);
// The body is the text without its terminating zero, sent form-urlencoded.
bool HTTP_Post(const char* url, const char* body, HTTP_REQ_CONTEXT::ProcessFn process,
               HTTP_REQ_CONTEXT::CleanupFn cleanup, void* userData, int32_t* id);
// A negative bodySize means body is a text of its own length; null body: none.
bool HTTP_Request(const char* url, const char* method, const char* headers, const uint8_t* body,
                  HTTP_REQ_CONTEXT::ProcessFn process, HTTP_REQ_CONTEXT::CleanupFn cleanup, void* userData,
                  int32_t bodySize, bool noCookies, int32_t* id);

// Abandons the running exchanges and joins their workers; their contexts become complete.
void HTTP_Shutdown();
