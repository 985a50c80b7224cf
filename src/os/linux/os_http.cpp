// os_http.cpp: libcurl backend of os_http.h, one easy handle per exchange. Every handle
// is limited to http and https (redirects too), never uses signals (workers are threads),
// and reads in 32768-byte pieces. The cookie store is a share handle whose locks are ours.
// Header lines of every response are collected; interim (1xx) responses and redirects that
// are followed start a new block, so the block handed on is the final response's.
#include "os/os_http.h"

#include "os/os_tls.h"

#include <curl/curl.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Runs one HTTP exchange per call on the calling thread and reports it to a caller-supplied
// handler. OsHttp_Init has to succeed first, since it starts libcurl and makes the cookie share.
// OsHttp_Perform then parses the URL, sets the options, calls opened and blocks in
// curl_easy_perform. Inside that call OnHeader gathers lines, EndOfHeaders hands over the final
// block, OnData passes body pieces on and OnProgress polls for cancellation. These callbacks find
// each other's state through the SExchange on OsHttp_Perform's stack; cookies are what separate
// exchanges share.
constexpr long kReceiveBufferSize = 32768;
// An eleventh redirect within one exchange makes curl_easy_perform fail with
// CURLE_TOO_MANY_REDIRECTS.
constexpr long kMaxRedirects = 10;
// A line that would take the block past 1,048,576 bytes makes OnHeader return 0, which fails the
// transfer.
constexpr size_t kMaxHeaderBlock = 1u << 20; // a response's header lines, all together
constexpr char kUserAgent[] = "Varnix HTTP";
constexpr char kProtocols[] = "http,https";

struct SEasyDeleter
{
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct SUrlDeleter
{
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct SListDeleter
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct SShareDeleter
{
    void operator()(CURLSH* share) const noexcept { curl_share_cleanup(share); }
};
using UniqueEasy = std::unique_ptr<CURL, SEasyDeleter>;
using UniqueUrl = std::unique_ptr<CURLU, SUrlDeleter>;
using UniqueList = std::unique_ptr<curl_slist, SListDeleter>;

std::unique_ptr<CURLSH, SShareDeleter> g_CookieShare; // set once by OsHttp_Init
// One mutex per kind of shared data, indexed by the curl_lock_data value that libcurl passes in.
std::mutex g_ShareLocks[CURL_LOCK_DATA_LAST];

// libcurl calls this from whichever thread is running a transfer. The access argument is ignored,
// so readers exclude each other just as writers do.
void ShareLock(CURL*, curl_lock_data data, curl_lock_access, void*) noexcept
{
    g_ShareLocks[data].lock();
}

void ShareUnlock(CURL*, curl_lock_data data, void*) noexcept
{
    g_ShareLocks[data].unlock();
}

// The room includes the closing zero: longer text is cut to room - 1 characters and still
// terminated.
void CopyText(char* out, int room, const char* text)
{
    std::snprintf(out, size_t(room), "%s", text);
}

// The line need not be zero-terminated, because length > n is tested before line[n] is read. The
// colon must follow the name at once, so "Accept" does not match "Accept-Language: en".
bool StartsWithName(const char* line, size_t length, const char* name)
{
    const size_t n = std::strlen(name);
    return length > n && line[n] == ':' && strncasecmp(line, name, n) == 0;
}

// Whether the CR LF separated lines hold a header of that name.
bool HasHeader(const char* lines, const char* name)
{
    for (const char* at = lines; at != nullptr && *at != '\0';) {
        const char* end = std::strstr(at, "\r\n");
        const size_t length = end != nullptr ? size_t(end - at) : std::strlen(at);
        if (StartsWithName(at, length, name)) return true;
        // The last line may lack its CR LF; null then ends the loop.
        at = end != nullptr ? end + 2 : nullptr;
    }
    return false;
}

// Returns -1 when there is no usable Content-Length. Each matching line overwrites the one before,
// so with 10 and then 20 the result is 20.
int64_t ContentLength(const std::string& block)
{
    int64_t length = -1;
    for (size_t at = 0; at < block.size();) {
        size_t end = block.find("\r\n", at);
        if (end == std::string::npos) end = block.size();
        if (StartsWithName(block.c_str() + at, end - at, "Content-Length")) {
            const char* digits = block.c_str() + at + std::strlen("Content-Length:");
            while (*digits == ' ' || *digits == '\t')
                ++digits;
            char* stop = nullptr;
            // strtoll alone would accept a sign and turn text without digits into 0, so the first
            // character must be a digit: "42" gives 42, while "-5" and "abc" give -1.
            const long long value =
                std::isdigit(static_cast<unsigned char>(*digits)) ? std::strtoll(digits, &stop, 10) : -1;
            length = value >= 0 ? value : -1;
        }
        // Without a closing CR LF, end is the block's size, so this steps past it and ends the
        // loop.
        at = end + 2;
    }
    return length;
}

// Lives for one curl_easy_perform call; libcurl hands its address back to the callbacks as their
// user pointer.
struct SExchange
{
    const SOsHttpHandler* handler;
    CURL* easy;
    std::string block; // the current response's header lines
    // Reset at each status line, so a Location from an earlier redirect cannot hide the final
    // response.
    bool sawLocation = false;
    // Set once the handler has the headers; it also decides whether a failure is reported as Read
    // or Send.
    bool headersDone = false;
};

// Runs at the blank line that closes a header block and returns early when another response is
// expected. A 302 with a Location is held back, while a 302 without one, a 304 or a 200 goes to
// the handler at once.
void EndOfHeaders(SExchange* x)
{
    long code = 0;
    curl_easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return;                                  // an interim answer
    if (code >= 300 && code < 400 && code != 304 && x->sawLocation) return; // followed
    x->headersDone = true;
    x->handler->headers(x->handler->user, int(code), x->block.c_str(), ContentLength(x->block));
}

// libcurl passes one complete header line per call, not zero-terminated. The function is noexcept
// and catches everything because an exception must not unwind through libcurl's C frames.
size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept
{
    auto* x = static_cast<SExchange*>(user);
    const size_t n = size * count;
    try {
        // The status line is not consumed here: it falls through and becomes the first line of the
        // new block.
        if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
            x->block.clear();
            x->sawLocation = false;
        }
        if ((n == 2 && data[0] == '\r') || (n == 1 && data[0] == '\n')) {
            EndOfHeaders(x);
            return n;
        }
        if (x->block.size() + n > kMaxHeaderBlock) return 0;
        if (StartsWithName(data, n, "Location")) x->sawLocation = true;
        x->block.append(data, n);
    } catch (...) {
        return 0; // 0 makes libcurl abort the transfer
    }
    return n;
}

// Any return value other than the piece's size makes libcurl stop with a write error, which is how
// the handler's false ends the transfer.
size_t OnData(char* data, size_t size, size_t count, void* user) noexcept
{
    auto* x = static_cast<SExchange*>(user);
    const size_t n = size * count;
    return x->handler->data(x->handler->user, reinterpret_cast<const uint8_t*>(data), int(n)) ? n : 0;
}

// libcurl calls this during the transfer even when no data moves, so cancelling also works on a
// silent connection. A nonzero result aborts the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    const auto* x = static_cast<const SExchange*>(user);
    return x->handler->cancelled(x->handler->user) ? 1 : 0;
}

// The request's own header lines, with curl's defaults that the request must not carry
// removed (an empty "Name:" line takes a default header out).
curl_slist* HeaderList(const SOsHttpRequest& request)
{
    // libcurl may announce a larger body with "Expect: 100-continue" and hold it back for an
    // interim answer; this line prevents that.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    if (!request.sendAccept && !HasHeader(request.headers, "Accept"))
        list = curl_slist_append(list, "Accept:");
    // For a body set through POSTFIELDS libcurl would otherwise claim
    // application/x-www-form-urlencoded.
    if (request.body != nullptr && !HasHeader(request.headers, "Content-Type"))
        list = curl_slist_append(list, "Content-Type:");
    for (const char* at = request.headers; at != nullptr && *at != '\0';) {
        const char* end = std::strstr(at, "\r\n");
        const std::string line = end != nullptr ? std::string(at, size_t(end - at)) : std::string(at);
        // curl_slist_append copies the text, so the temporary string may go.
        if (!line.empty()) list = curl_slist_append(list, line.c_str());
        at = end != nullptr ? end + 2 : nullptr;
    }
    return list;
}

// Any method but POST puts its own word on the request line, and a body always travels through
// libcurl's POST path. A PUT with 5 bytes is thus a POST transfer that says PUT, while a DELETE
// without a body sets only the word.
void SetMethod(CURL* easy, const SOsHttpRequest& request)
{
    static const char kEmpty[] = "";
    const bool get = std::strcmp(request.method, "GET") == 0;
    const bool post = std::strcmp(request.method, "POST") == 0;
    if (get && request.body == nullptr) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return;
    }
    // A custom word is repeated after redirects. POST is left to libcurl, which may turn it into
    // GET after a 301, 302 or 303.
    if (!post) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method);
    // Without this libcurl would wait for the body whose length a HEAD response may announce.
    if (std::strcmp(request.method, "HEAD") == 0) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    if (post || request.body != nullptr) {
        // An empty POST still needs a non-null pointer; given null, libcurl would take the body
        // from its read callback.
        const void* body = request.body != nullptr ? static_cast<const void*>(request.body) : kEmpty;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         curl_off_t(request.body != nullptr ? request.bodySize : 0));
        // libcurl keeps this pointer and does not copy the bytes, so the body must stay valid
        // until the transfer ends. The explicit size lets it contain zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body);
    }
}

// The secure flag follows the port as well as the scheme.
void SecureOn443(CURLU* url)
{
    char* port = nullptr;
    // With flags 0 a port is found only if the URL spells it out. An http URL with :443 becomes
    // https, and one without a port is left alone here.
    if (curl_url_get(url, CURLUPART_PORT, &port, 0) != CURLUE_OK) return;
    if (std::strcmp(port, "443") == 0) curl_url_set(url, CURLUPART_SCHEME, "https", 0);
    curl_free(port);
}

// The url, headers, x and errorText are kept by pointer and must outlive curl_easy_perform;
// OsHttp_Perform holds them all in its own frame.
void SetOptions(CURL* easy, CURLU* url, const SOsHttpRequest& request, SExchange* x, curl_slist* headers,
                char* errorText)
{
    curl_easy_setopt(easy, CURLOPT_CURLU, url);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, x);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, x);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, x);
    // Progress calls are off by default; without this OnProgress would never run.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    const std::string trust = OsTls_TrustFile();
    // libcurl copies string options, so the local string may end with this function. With no path,
    // libcurl's default trust settings stay.
    if (!trust.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, trust.c_str());
    if (request.useCookies) {
        curl_easy_setopt(easy, CURLOPT_SHARE, g_CookieShare.get());
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // the in-memory store, no file
    }
    SetMethod(easy, request);
}

} // namespace

// The first call does the work; concurrent callers wait for it, and later ones get the stored
// result, so a failure is not retried. The message is written only on failure.
bool OsHttp_Init(char* message, int room)
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] {
        // OpenSSL under libcurl writes with write(): a closed peer must not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        result = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (result != CURLE_OK) return;
        g_CookieShare.reset(curl_share_init());
        if (!g_CookieShare) {
            result = CURLE_OUT_OF_MEMORY;
            return;
        }
        curl_share_setopt(g_CookieShare.get(), CURLSHOPT_LOCKFUNC, ShareLock);
        curl_share_setopt(g_CookieShare.get(), CURLSHOPT_UNLOCKFUNC, ShareUnlock);
        curl_share_setopt(g_CookieShare.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    });
    if (result != CURLE_OK) CopyText(message, room, curl_easy_strerror(result));
    return result == CURLE_OK;
}

// Returns true for any completed answer, a 404 or 500 included; *stage is written only on failure.
// Url means the address was refused, Connect that the handles could not be made, Send a failure
// before the final headers and Read one after them.
bool OsHttp_Perform(const SOsHttpRequest& request, const SOsHttpHandler& handler, EOsHttpStage* stage,
                    char* message, int room)
{
    message[0] = '\0';
    UniqueUrl url(curl_url());
    const CURLUcode parsed =
        url ? curl_url_set(url.get(), CURLUPART_URL, request.url, CURLU_ALLOW_SPACE) : CURLUE_OUT_OF_MEMORY;
    if (parsed != CURLUE_OK) {
        *stage = EOsHttpStage::Url;
        CopyText(message, room, curl_url_strerror(parsed));
        return false;
    }
    SecureOn443(url.get());
    UniqueEasy easy(curl_easy_init());
    UniqueList headers(easy ? HeaderList(request) : nullptr);
    // HeaderList begins with the Expect line, so a null list means that memory ran out, not that
    // the request has no headers.
    if (!easy || !headers) {
        *stage = EOsHttpStage::Connect;
        CopyText(message, room, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        return false;
    }
    SExchange exchange{&handler, easy.get(), {}};
    char errorText[CURL_ERROR_SIZE] = "";
    SetOptions(easy.get(), url.get(), request, &exchange, headers.get(), errorText);
    // Everything local is ready at this point, but no connection has been tried yet.
    handler.opened(handler.user);
    const CURLcode result = curl_easy_perform(easy.get());
    if (result == CURLE_OK) {
        // A redirect that was not followed after all ends the exchange with its own answer.
        if (!exchange.headersDone) {
            // EndOfHeaders would hold back a 3xx again while this flag is set.
            exchange.sawLocation = false;
            EndOfHeaders(&exchange);
        }
        return true;
    }
    *stage = exchange.headersDone ? EOsHttpStage::Read : EOsHttpStage::Send;
    // libcurl does not fill the error buffer for every failure, so the general text for the code
    // stands in.
    CopyText(message, room, errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
    return false;
}
