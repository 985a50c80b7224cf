// os_http.h: one HTTP or HTTPS exchange, run to its end on the calling thread (the engine's
// HTTP workers). Certificates are checked against the system store (or the trust file of
// os_tls.h); proxies come from the usual environment variables; redirects are followed,
// over http and https only; a url on port 443 is fetched over https. All requests share
// one in-memory cookie store, which a request may keep out of.
#pragma once

#include <cstdint>

// Where an exchange failed.
enum class EOsHttpStage
{
    Url,     // the url could not be understood
    Connect, // no request could be made
    Send,    // the request could not be sent, or no response came
    Read     // the response broke off after its headers
};

struct SOsHttpRequest
{
    const char* url;
    const char* method;  // "GET", "POST" or any other verb
    const char* headers; // complete lines, each ending in CR LF; null: none
    const uint8_t* body; // null: none
    int32_t bodySize;
    bool sendAccept; // false: no Accept header goes out
    bool useCookies; // false: the shared cookie store is neither read nor written
};

// Called on the performing thread while the exchange runs.
struct SOsHttpHandler
{
    void* user;
    // The url is understood and the request is about to go out.
    void (*opened)(void* user);
    // The final response's headers: status code, the raw header lines (CR LF separated,
    // status line first) and the announced body length, -1 when none was announced.
    void (*headers)(void* user, int status, const char* rawHeaders, int64_t contentLength);
    // Body bytes as they arrive; false ends the exchange as a read failure.
    bool (*data)(void* user, const uint8_t* bytes, int count);
    // Asked now and then: true abandons the exchange.
    bool (*cancelled)(void* user);
};

// Once, on the main thread, before the first exchange. False when the library cannot start
// (then *message says why).
bool OsHttp_Init(char* message, int room);

// True when the exchange ran to its end; false with the stage and the library's message.
bool OsHttp_Perform(const SOsHttpRequest& request, const SOsHttpHandler& handler, EOsHttpStage* stage,
                    char* message, int room);
