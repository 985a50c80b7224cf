// websocket_client.cpp: the RFC 6455 client over the engine's own sockets, OpenSSL for wss.
// Its helper thread connects, does TLS (certificate and host name checked), sends the
// upgrade and checks the answer's Sec-WebSocket-Accept, then reads frames and writes the
// queued messages, masked with fresh random keys. Everything a server sends is hostile:
// the answer's head is bounded, a refused upgrade's body is logged only up to 64 KiB, and
// a frame or message over kMaxWebSocketMessage ends the connection. Log lines of the
// thread are kept and printed on the game thread, in order.
#include "net/websocket_client.h"

#include "net/net_addresses.h"
#include "net/socket.h"
#include "net/websocket_frames.h"
#include "os/os_socket.h"
#include "os/os_thread.h"
#include "os/os_tls.h"
#include "platform/base64.h"
#include "platform/console.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace {

// Runs one WebSocket connection on a helper thread and passes whole messages to and from the game
// thread. StartWebSocket parses the URL and builds the client, whose thread goes through Open,
// Upgrade and Exchange in that order. The game thread learns the outcome from Poll or Wait, then
// uses Send and Receive. Separate locks guard the connection state, the received queue with the
// closed flag, the send queue and the log lines, while the socket, TLS session and frame buffers
// belong to the helper alone. The wake object interrupts the helper's waits for new messages,
// resumed reading and shutdown.
constexpr size_t kMaxResponseHead = 64 * 1024;
constexpr size_t kMaxLoggedBody = 64 * 1024;
constexpr int kReadPiece = 4096;
// The thread stops reading while this much waits for the game.
constexpr size_t kMaxQueuedBytes = kMaxWebSocketMessage;
// Messages are counted as well as bytes because empty ones add nothing to the byte total and could
// otherwise queue without limit.
constexpr size_t kMaxQueuedMessages = 4096;
constexpr char kUserAgent[] = "Var Nix";

std::invalid_argument BadUrl(const char* text)
{
    return std::invalid_argument(std::string("Invalid WebSocket URL '") + text + "'");
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool HasLineBreak(const std::string& text)
{
    // The length of 3 is given so that the zero byte belongs to the set; built from the literal
    // alone, the string would end after the line feed.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of the first header of that name in a response head, "" when none.
std::string HeaderValue(const std::string& head, const char* name)
{
    const std::string want = Lower(name);
    // The search starts at the first line break, which skips the status line. Leaving the position
    // on the break that ends the current line lets the next pass start right behind it.
    for (size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
        const size_t start = at + 2;
        const size_t end = head.find("\r\n", start);
        const std::string line =
            head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && Lower(Trim(line.substr(0, colon))) == want)
            return Trim(line.substr(colon + 1));
        at = end;
    }
    return "";
}

// "HTTP/1.x NNN ..." gives NNN; -1 for anything else.
int StatusCode(const std::string& head)
{
    // Twelve characters are the shortest answer that holds a code, as in "HTTP/1.1 101". The minor
    // version digit is not examined.
    if (head.size() < 12 || head.compare(0, 7, "HTTP/1.") != 0 || head[8] != ' ') return -1;
    if (!IsDigit(head[9]) || !IsDigit(head[10]) || !IsDigit(head[11])) return -1;
    // The code must end after three digits, so "HTTP/1.1 1010" is refused and not read as 101.
    if (head.size() > 12 && head[12] != ' ' && head[12] != '\r') return -1;
    return (head[9] - '0') * 100 + (head[10] - '0') * 10 + (head[11] - '0');
}

// Compares whole elements of a comma-separated list: "keep-alive, Upgrade" contains "upgrade", but
// "upgrade-x" does not. Only the list is lowered, so the token must be passed in lower case.
bool HasToken(const std::string& list, const char* token)
{
    size_t at = 0;
    const std::string lower = Lower(list);
    while (at <= lower.size()) {
        const size_t comma = lower.find(',', at);
        if (Trim(lower.substr(at, comma == std::string::npos ? std::string::npos : comma - at)) == token)
            return true;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return false;
}

} // namespace

WebSocketUrl ParseWebSocketUrl(const char* text, int32_t defaultSecure)
{
    const std::string url = text != nullptr ? text : "";
    WebSocketUrl parsed;
    parsed.secure = defaultSecure;
    size_t at = 0;
    const size_t scheme = url.size() >= 3 ? url.find("://") : std::string::npos;
    if (scheme != std::string::npos) {
        const std::string name = url.substr(0, scheme);
        if (name == "ws")
            parsed.secure = 0;
        else if (name == "wss")
            parsed.secure = 1;
        else
            throw BadUrl(text);
        // Starts at the first slash after the colon and skips however many follow, so extra
        // slashes before the host are accepted.
        at = url.find_first_not_of('/', scheme + 1);
        if (at == std::string::npos) at = url.size();
    }
    // The host ends at the first colon or slash or at the end of the text, so it cannot itself
    // contain a colon.
    const size_t hostEnd = std::min(url.find_first_of(":/", at), url.size());
    if (hostEnd == at) throw BadUrl(text);
    parsed.host = url.substr(at, hostEnd - at);
    at = hostEnd;
    parsed.port = parsed.secure != 0 ? 443 : 80;
    if (at < url.size() && url[at] == ':') {
        ++at;
        if (at >= url.size() || !IsDigit(url[at])) throw BadUrl(text);
        uint32_t port = 0;
        for (; at < url.size() && IsDigit(url[at]); ++at) {
            port = port * 10 + uint32_t(url[at] - '0');
            // Tested after every digit, so the number is refused as soon as it passes 65535 and a
            // long run of digits cannot overflow it.
            if (port > 65535) throw BadUrl(text);
        }
        parsed.port = uint16_t(port);
    }
    if (at == url.size()) return parsed;
    if (url[at] != '/') throw BadUrl(text);
    parsed.path = url.substr(at);
    return parsed;
}

std::string WebSocketUrl_ToString(const WebSocketUrl& url)
{
    std::string text = url.secure != 0 ? "wss://" : "ws://";
    text += url.host;
    if (url.port != (url.secure != 0 ? 443 : 80)) text += ":" + std::to_string(url.port);
    return text + url.path;
}

int kvSocket::StartWebSocket(const char* url, int port)
{
    WebSocketUrl parsed;
    try {
        parsed = ParseWebSocketUrl(url, m_kind == eSocketType_wss ? 1 : 0);
    } catch (const std::invalid_argument&) {
        g_DebugConsole->Output("Unable to parse WebSocket URL '%s'\n", url);
        return -1;
    }
    if (m_kind == eSocketType_wss && parsed.secure == 0) {
        g_DebugConsole->Output(
            "Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n", url);
        parsed.secure = 1;
        if (parsed.port == 80) parsed.port = 443;
    }
    // Applied last, so a valid port argument wins over both the URL's port and the scheme's
    // default.
    if (port > 0 && port <= 65535) parsed.port = uint16_t(port);
    m_url = parsed;
    m_port = parsed.port;
    // The previous client goes first; its destructor waits for its thread, so two helpers never
    // run for this socket at once.
    DeleteWebSocketClient();
    m_pWebSocketClient =
        new WinHTTPWebSocketClient(m_index, m_url, m_wsProtocol.empty() ? nullptr : m_wsProtocol.c_str());
    // Zero means that an attempt was set up, not that it succeeded; the outcome comes later
    // through Poll or Wait.
    return 0;
}

// ---- game thread ----

WinHTTPWebSocketClient::WinHTTPWebSocketClient(int32_t socketIndex, const WebSocketUrl& url,
                                               const char* subprotocol)
    : m_socketIndex(socketIndex), m_url(url), m_subprotocol(subprotocol != nullptr ? subprotocol : ""),
      m_opening(true), m_connected(false), m_failed(false), m_receivedBytes(0), m_handedOut{{}, false},
      m_closed(false), m_handle(kOsInvalidSocket), m_pTls(nullptr), m_outDone(0), m_messageText(false),
      m_inMessage(false), m_readWants(EOsTlsIo::WantRead), m_writeWants(EOsTlsIo::WantWrite),
      m_serverClosed(false), m_pWake(OsWake_Create()), m_pThread(nullptr), m_stop(false)
{
    // The thread starts in the constructor's body, when every member has its first value, because
    // it may use the object at once. EMFILE is the code reported when the wake object could not be
    // made.
    const int error = m_pWake != nullptr ? OsThread_Create(ThreadMain, this, &m_pThread) : EMFILE;
    if (error == 0) {
        OsThread_SetName(m_pThread, "WebSocket Client");
        return;
    }
    g_DebugConsole->Output("Error opening WinHTTP session (error code %u)\n", unsigned(error));
    // Set without the lock because on this path no helper thread exists to share the state.
    m_opening = false;
    m_failed = true;
}

WinHTTPWebSocketClient::~WinHTTPWebSocketClient()
{
    // The flag is set before the signal, so the helper finds it when it wakes. The join comes
    // before the wake object is destroyed because the helper may be waiting on it until then, and
    // the log is flushed after the join to catch its last lines.
    m_stop = true;
    if (m_pThread != nullptr) {
        OsWake_Signal(m_pWake);
        OsThread_Join(m_pThread);
    }
    FlushLog();
    OsWake_Destroy(m_pWake);
}

// Gives 1 when connected, 2 when failed and 0 while the attempt is still running. It also prints
// the helper's log lines, so it belongs on the game thread.
int WinHTTPWebSocketClient::Poll()
{
    FlushLog();
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_connected ? 1 : m_failed ? 2 : 0;
}

int WinHTTPWebSocketClient::Wait(int milliseconds)
{
    int result = 0;
    {
        std::unique_lock<std::mutex> hold(m_stateLock);
        // Used as the wait's condition, this covers both a spurious wake-up and an outcome reached
        // before the wait began.
        const auto decided = [this] { return m_connected || m_failed; };
        if (milliseconds < 0)
            m_stateChanged.wait(hold, decided);
        else
            m_stateChanged.wait_for(hold, std::chrono::milliseconds(milliseconds), decided);
        if (decided()) m_opening = false;
        // After a timeout the result is 0 and the helper carries on, so a later Poll can still
        // report the connection.
        result = m_connected ? 1 : m_failed ? 2 : 0;
    }
    FlushLog();
    return result;
}

bool WinHTTPWebSocketClient::Send(const void* bytes, int size, bool text)
{
    FlushLog();
    bool connected = false;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        connected = m_connected;
    }
    bool closed = false;
    {
        std::lock_guard<std::mutex> hold(m_receiveLock);
        closed = m_closed;
    }
    if (closed) g_DebugConsole->Output("Attempted to send packet on closed WebSocket\n");
    if (!connected || closed || size < 0) return false;
    {
        std::lock_guard<std::mutex> hold(m_sendLock);
        const auto* first = static_cast<const uint8_t*>(bytes);
        // The bytes are copied, so the caller may reuse its memory at once. True therefore means
        // queued, not sent.
        m_sendQueue.push_back(SMessage{std::vector<uint8_t>(first, first + size), text});
    }
    OsWake_Signal(m_pWake);
    return true;
}

bool WinHTTPWebSocketClient::Receive(const uint8_t** bytes, int* size, bool* text)
{
    FlushLog();
    bool resume = false;
    {
        std::lock_guard<std::mutex> hold(m_receiveLock);
        // The closed flag is not consulted, so messages that arrived before the connection ended
        // can still be fetched.
        if (m_received.empty()) return false;
        // Worked out before the removal, since it asks whether the queue was at a limit where the
        // helper stops reading. The helper then waits without interest in incoming data, and only
        // a signal makes it look at the queue again.
        resume = m_receivedBytes >= kMaxQueuedBytes || m_received.size() >= kMaxQueuedMessages;
        // The message moves into the client, which keeps the returned pointer valid until the next
        // Receive or the client's destruction.
        m_handedOut = std::move(m_received.front());
        m_received.pop_front();
        m_receivedBytes -= m_handedOut.bytes.size();
    }
    if (resume) OsWake_Signal(m_pWake);
    *bytes = m_handedOut.bytes.data();
    *size = int(m_handedOut.bytes.size());
    *text = m_handedOut.text;
    return true;
}

bool WinHTTPWebSocketClient::IsClosed()
{
    FlushLog();
    std::lock_guard<std::mutex> hold(m_receiveLock);
    return m_closed;
}

void WinHTTPWebSocketClient::Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char line[1024];
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A line too long for the buffer is cut, but keeps its line break, so the next line
    // of the log still starts on a line of its own.
    const size_t formatLength = std::strlen(format);
    // vsnprintf returns the length the whole line would have had, so 1024 or more means it was
    // cut. Index 1022 is the last character before the terminator at 1023.
    if (length >= int(sizeof line) && formatLength > 0 && format[formatLength - 1] == '\n')
        line[sizeof line - 2] = '\n';
    std::lock_guard<std::mutex> hold(m_logLock);
    m_logLines.emplace_back(line);
}

void WinHTTPWebSocketClient::FlushLog()
{
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> hold(m_logLock);
        // The lines are swapped out under the lock and printed after it is released, so the helper
        // never waits for the console.
        lines.swap(m_logLines);
    }
    for (const std::string& line : lines)
        g_DebugConsole->Output("%s", line.c_str());
}

// ---- helper thread ----

int WinHTTPWebSocketClient::ThreadMain(void* client)
{
    static_cast<WinHTTPWebSocketClient*>(client)->Run();
    return 0;
}

bool WinHTTPWebSocketClient::Stopping() const
{
    // Relaxed order is enough because the flag publishes no other data; the helper only needs to
    // see it eventually.
    return m_stop.load(std::memory_order_relaxed);
}

void WinHTTPWebSocketClient::Run()
{
    if (Open() && Upgrade()) Exchange();
    // The clean-up runs whichever stage ended the connection. TLS goes before the socket it works
    // on.
    OsTls_Destroy(m_pTls);
    m_pTls = nullptr;
    OsSocket_Close(m_handle);
    m_handle = kOsInvalidSocket;
}

void WinHTTPWebSocketClient::Fail()
{
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_opening = false;
    m_failed = true;
    m_stateChanged.notify_all();
}

// Once a TLS session exists the errors come from there, before that from the socket.
unsigned WinHTTPWebSocketClient::LastError() const
{
    return m_pTls != nullptr ? OsTls_LastError() : unsigned(OsSocket_LastErrorNumber());
}

// Translates plain socket results into the TLS result codes, so the loops above it need only one
// set of cases. A count of 0 from the socket means that the server closed its side.
EOsTlsIo WinHTTPWebSocketClient::ReadSome(void* bytes, int size, int* count)
{
    if (m_pTls != nullptr) return (OsTls_Read(m_pTls, bytes, size, count));
    *count = OsSocket_Receive(m_handle, bytes, size);
    if (*count > 0) return EOsTlsIo::Done;
    if (*count == 0) return EOsTlsIo::Closed;
    *count = 0;
    return OsSocket_LastError() == EOsSocketError::WouldBlock ? EOsTlsIo::WantRead : EOsTlsIo::Failed;
}

EOsTlsIo WinHTTPWebSocketClient::WriteSome(const void* bytes, int size, int* count)
{
    if (m_pTls != nullptr) return (OsTls_Write(m_pTls, bytes, size, count));
    *count = OsSocket_Send(m_handle, bytes, size);
    if (*count > 0) return EOsTlsIo::Done;
    *count = 0;
    return OsSocket_LastError() == EOsSocketError::WouldBlock ? EOsTlsIo::WantWrite : EOsTlsIo::Failed;
}

// Waits until the socket can go on as asked; false when the client is being stopped.
bool WinHTTPWebSocketClient::WaitFor(EOsTlsIo want)
{
    while (!Stopping()) {
        // The wait has no time limit. A return with neither ready bit set, as after a wake, goes
        // round the loop and tests the stop flag again.
        const int ready = OsSocket_WaitReady(m_handle, want == EOsTlsIo::WantRead,
                                             want == EOsTlsIo::WantWrite, m_pWake, -1);
        if (ready < 0) return false;
        if ((ready & (kOsReadyRead | kOsReadyWrite)) != 0) return true;
    }
    return false;
}

bool WinHTTPWebSocketClient::WriteAll(const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        int count = 0;
        // A write may be partial: if 300 of 500 bytes go out, the next pass starts at 300. TLS may
        // need to read before it can write, so the wait is for whatever was asked, not always for
        // writing.
        const EOsTlsIo io = WriteSome(bytes.data() + done, int(bytes.size() - done), &count);
        if (io == EOsTlsIo::Done)
            done += size_t(count);
        else if (io != EOsTlsIo::WantRead && io != EOsTlsIo::WantWrite)
            return false;
        else if (!WaitFor(io))
            return false;
    }
    return true;
}

// Connects the socket (and TLS for wss); false after logging why.
bool WinHTTPWebSocketClient::Open()
{
    SOsSocketAddress address;
    // Host, path and subprotocol are later pasted into the request text, where a line break would
    // start a header of its own, so they are refused before anything is opened.
    if (HasLineBreak(m_url.host) || HasLineBreak(m_url.path) || HasLineBreak(m_subprotocol)) {
        Log("Socket(%d): Error opening WinHTTP request (error code %u)\n", m_socketIndex, unsigned(EINVAL));
        Fail();
        return false;
    }
    if (!Network_ResolveAddress(m_url.host.c_str(), &address)) {
        Log("Socket(%d): Error opening WinHTTP connection (error code %u)\n", m_socketIndex,
            unsigned(OsSocket_LastErrorNumber()));
        Fail();
        return false;
    }
    address.port = m_url.port;
    m_handle = OsSocket_Open(EOsSocketType::Stream);
    bool open = m_handle != kOsInvalidSocket && OsSocket_SetDualStack(m_handle) &&
                OsSocket_SetNonBlocking(m_handle, true) && OsSocket_SetNoDelay(m_handle, true);
    const int started = open ? OsSocket_Connect(m_handle, address) : -1;
    // 1 means the connect is still under way. The socket turns writable when it finishes either
    // way, so the pending error has to be read to tell success from failure.
    if (started == 1) open = WaitFor(EOsTlsIo::WantWrite) && OsSocket_PendingError(m_handle) == 0;
    open = open && started >= 0;
    unsigned error = open ? 0 : unsigned(OsSocket_LastErrorNumber());
    if (open && m_url.secure != 0) {
        m_pTls = OsTls_Create(m_handle, m_url.host.c_str());
        // WantRead here only gets the loop started; when no TLS session could be made, Failed
        // skips it.
        EOsTlsIo io = m_pTls != nullptr ? EOsTlsIo::WantRead : EOsTlsIo::Failed;
        while (io == EOsTlsIo::WantRead || io == EOsTlsIo::WantWrite) {
            io = (OsTls_Handshake(m_pTls));
            if ((io == EOsTlsIo::WantRead || io == EOsTlsIo::WantWrite) && !WaitFor(io))
                io = EOsTlsIo::Failed;
        }
        open = io == EOsTlsIo::Done;
        error = OsTls_LastError();
    }
    if (open) return true;
    // A connection given up because the client is being destroyed is not logged as an error.
    if (!Stopping())
        Log("Socket(%d): Error opening WebSocket connection (error code %u)\n", m_socketIndex, error);
    Fail();
    return false;
}

// Reads until the blank line that ends the answer's head; the head (with the blank line)
// in *head and whatever followed it in m_in. False on a closed, failed or oversized answer.
bool WinHTTPWebSocketClient::ReadResponseHead(std::string* head)
{
    char piece[kReadPiece];
    for (;;) {
        // Everything received so far is searched again each time because the blank line may be
        // split between two reads; the limit below keeps that work small.
        const std::string seen(m_in.begin(), m_in.end());
        const size_t end = seen.find("\r\n\r\n");
        if (end != std::string::npos) {
            *head = seen.substr(0, end + 4);
            m_in.erase(m_in.begin(), m_in.begin() + long(end + 4));
            return true;
        }
        // Tested before the next read, so m_in can reach the limit plus one piece, 65536 + 4096 =
        // 69632 bytes, but no more.
        if (m_in.size() > kMaxResponseHead) return false;
        int count = 0;
        const EOsTlsIo io = ReadSome(piece, sizeof piece, &count);
        if (io == EOsTlsIo::Done)
            m_in.insert(m_in.end(), piece, piece + count);
        else if ((io != EOsTlsIo::WantRead && io != EOsTlsIo::WantWrite) || !WaitFor(io))
            return false;
    }
}

// Sends the upgrade request and checks the answer; false after logging why.
bool WinHTTPWebSocketClient::Upgrade()
{
    // Sixteen bytes become 24 Base64 characters, which with the terminator fit in the 32 of key.
    uint8_t nonce[16];
    char key[32];
    if (!OsTls_RandomBytes(nonce, sizeof nonce)) {
        Log("Socket(%d): Error opening WebSocket connection (error code %u)\n", m_socketIndex,
            OsTls_LastError());
        Fail();
        return false;
    }
    Base64_Encode(nonce, sizeof nonce, key, sizeof key);
    // The Host header names the port only when it differs from the scheme's default, so port 8080
    // appears there and 443 under wss does not.
    const bool defaultPort = m_url.port == (m_url.secure != 0 ? 443 : 80);
    std::string request = "GET " + m_url.path + " HTTP/1.1\r\nHost: " + m_url.host +
                          (defaultPort ? "" : ":" + std::to_string(m_url.port)) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\n";
    if (!m_subprotocol.empty()) request += "Sec-WebSocket-Protocol: " + m_subprotocol + "\r\n";
    request += std::string("User-Agent: ") + kUserAgent + "\r\n\r\n";
    if (!WriteAll(request)) {
        if (!Stopping())
            Log("Socket(%d): Error opening WebSocket connection (error code %u)\n", m_socketIndex,
                LastError());
        Fail();
        return false;
    }
    std::string head;
    const bool answered = ReadResponseHead(&head);
    // A missing and an unreadable answer both give -1 but log different codes: EPROTO when a head
    // arrived that made no sense, the transport's own error when none did.
    const int status = answered ? StatusCode(head) : -1;
    if (status < 0) {
        if (!Stopping())
            Log("Socket(%d): Bad response (error code %u)\n", m_socketIndex,
                answered ? unsigned(EPROTO) : LastError());
        Fail();
        return false;
    }
    if (status != 101) {
        Log("Socket(%d): Bad HTTP response code from server (%u)\n", m_socketIndex, unsigned(status));
        LogRefusal(head);
        Fail();
        return false;
    }
    // The two tokens are compared without regard to case, but the accept value exactly, since case
    // matters in Base64. It is computed from the key sent above, so a match ties the answer to
    // this request.
    if (Lower(HeaderValue(head, "Upgrade")) != "websocket" ||
        !HasToken(HeaderValue(head, "Connection"), "upgrade") ||
        HeaderValue(head, "Sec-WebSocket-Accept") != WebSocket_AcceptValue(key)) {
        Log("Socket(%d): WebSocket upgrade failed (error code %u)\n", m_socketIndex, unsigned(EPROTO));
        Fail();
        return false;
    }
    Log("Socket(%d): WebSocket connection established\n", m_socketIndex);
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_opening = false;
    m_connected = true;
    m_stateChanged.notify_all();
    return true;
}

// Logs a refused upgrade's body line by line: up to its Content-Length, or until the
// server closes, and never more than kMaxLoggedBody bytes.
void WinHTTPWebSocketClient::LogRefusal(const std::string& head)
{
    const std::string announced = HeaderValue(head, "Content-Length");
    size_t want = kMaxLoggedBody;
    // A length that does not start with a digit is ignored, and the 64 KiB limit or the server's
    // close then ends the body. strtoull returns its maximum on overflow, which the minimum also
    // brings down to the limit.
    if (!announced.empty() && IsDigit(announced[0]))
        want = std::min<size_t>(std::strtoull(announced.c_str(), nullptr, 10), kMaxLoggedBody);
    char piece[kReadPiece];
    // Part of the body may already have come with the head, so the bytes in m_in count from the
    // start.
    while (m_in.size() < want && !Stopping()) {
        int count = 0;
        const EOsTlsIo io = ReadSome(piece, sizeof piece, &count);
        if (io == EOsTlsIo::Done)
            m_in.insert(m_in.end(), piece, piece + count);
        else if ((io != EOsTlsIo::WantRead && io != EOsTlsIo::WantWrite) || !WaitFor(io))
            break;
    }
    const std::string body(m_in.begin(), m_in.begin() + long(std::min(want, m_in.size())));
    for (size_t at = 0; at < body.size();) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Log("Socket(%d): %s\n", m_socketIndex, line.c_str());
        at = end + 1;
    }
}

// The connection ends: the game hears of it once.
void WinHTTPWebSocketClient::Lose()
{
    Log("Socket(%d) - Lost connection to %s\n", m_socketIndex, m_url.host.c_str());
    // The flag shares the lock of the received queue, so the game thread sees the two in step.
    std::lock_guard<std::mutex> hold(m_receiveLock);
    m_closed = true;
}

// Takes the next frame to write: control answers first, then the oldest queued message.
bool WinHTTPWebSocketClient::NextOutgoing()
{
    // Called once the previous frame is written completely, so frames never mix on the wire.
    m_out.clear();
    m_outDone = 0;
    if (!m_control.empty()) {
        m_out = std::move(m_control.front());
        m_control.pop_front();
        return true;
    }
    // Once the server has closed, messages still queued are not sent; only control answers go out.
    if (m_serverClosed) return false;
    SMessage message;
    {
        // Held just long enough to take one message; masking and framing happen afterwards, so
        // Send is not kept waiting.
        std::lock_guard<std::mutex> hold(m_sendLock);
        if (m_sendQueue.empty()) return false;
        message = std::move(m_sendQueue.front());
        m_sendQueue.pop_front();
    }
    uint8_t mask[4];
    if (!OsTls_RandomBytes(mask, sizeof mask)) return false;
    WebSocket_AppendFrame(m_out, message.text ? eWSOpcode_Text : eWSOpcode_Binary, message.bytes.data(),
                          message.bytes.size(), mask);
    return true;
}

void WinHTTPWebSocketClient::Exchange()
{
    // Frames may have come with the answer to the upgrade.
    if (!TakeFrames() && !m_serverClosed) return;
    for (;;) {
        // With the server closed and nothing left to write, the closing answer is out and the
        // thread can end.
        if (m_outDone == m_out.size() && !NextOutgoing() && m_serverClosed) return;
        bool paused = false;
        {
            std::lock_guard<std::mutex> hold(m_receiveLock);
            // At either limit reading pauses. Unread data then fills the system's buffers and TCP
            // slows the server down, until Receive takes a message and signals.
            paused = m_receivedBytes >= kMaxQueuedBytes || m_received.size() >= kMaxQueuedMessages;
        }
        const bool reading = !paused && !m_serverClosed;
        const bool writing = m_outDone < m_out.size();
        // Decrypted bytes already taken from the socket would not wake the wait below.
        const bool readReady = reading && m_pTls != nullptr && OsTls_HasBuffered(m_pTls);
        int ready = readReady ? kOsReadyRead : 0;
        if (!readReady) {
            // TLS can need the opposite direction: a read may wait until the socket is writable,
            // and a write until it is readable. Each side's last answer therefore decides what is
            // waited for, and with nothing wanted only the wake object or a socket error ends the
            // wait.
            const bool wantRead = (reading && m_readWants == EOsTlsIo::WantRead) ||
                                  (writing && m_writeWants == EOsTlsIo::WantRead);
            const bool wantWrite = (writing && m_writeWants == EOsTlsIo::WantWrite) ||
                                   (reading && m_readWants == EOsTlsIo::WantWrite);
            ready = OsSocket_WaitReady(m_handle, wantRead, wantWrite, m_pWake, -1);
        }
        if (Stopping()) return;
        if (ready < 0) {
            Lose();
            return;
        }
        // Tried whenever a frame is pending, without looking at the ready bits. A socket that
        // cannot take more returns a count of 0, which leaves m_outDone where it was.
        if (writing) {
            int count = 0;
            const EOsTlsIo io = WriteSome(m_out.data() + m_outDone, int(m_out.size() - m_outDone), &count);
            m_outDone += size_t(count);
            m_writeWants = io == EOsTlsIo::WantRead ? EOsTlsIo::WantRead : EOsTlsIo::WantWrite;
            if (io == EOsTlsIo::Closed || io == EOsTlsIo::Failed) {
                // When the server has closed, the loss was reported on its close frame and must
                // not be reported twice.
                if (!m_serverClosed) Lose();
                return;
            }
        }
        // After the server's close only its answer is still written.
        if (reading && !ReadFrames() && !m_serverClosed) return;
    }
}

// Reads what the socket has (up to 64 KiB at a time) and takes every complete frame;
// false when the connection has ended (its line logged) or the server has closed
// (m_serverClosed; its answer goes out).
bool WinHTTPWebSocketClient::ReadFrames()
{
    char piece[kReadPiece];
    // Sixteen pieces of 4096 bytes make 64 KiB, after which Exchange gets its turn to write, check
    // the queue limits and notice a stop.
    for (int pieces = 0; pieces < 16; ++pieces) {
        int count = 0;
        const EOsTlsIo io = ReadSome(piece, sizeof piece, &count);
        m_readWants = io == EOsTlsIo::WantWrite ? EOsTlsIo::WantWrite : EOsTlsIo::WantRead;
        if (io == EOsTlsIo::WantRead || io == EOsTlsIo::WantWrite) break;
        if (io != EOsTlsIo::Done) {
            Lose();
            return false;
        }
        m_in.insert(m_in.end(), piece, piece + count);
    }
    return TakeFrames();
}

// Takes every complete frame of m_in; false as ReadFrames.
bool WinHTTPWebSocketClient::TakeFrames()
{
    // Counts the bytes of the frames handled, which are erased together at the end, so m_in is
    // shifted once and not for every frame. An incomplete frame stays at the front for the next
    // read.
    size_t used = 0;
    bool open = true;
    while (open) {
        SWebSocketFrame frame;
        const EFrameRead read = WebSocket_ReadFrame(m_in.data() + used, m_in.size() - used, &frame);
        if (read == EFrameRead::Incomplete) break;
        if (read == EFrameRead::TooLarge) {
            Log("Socket(%d): WebSocket frame too large, closing connection\n", m_socketIndex);
            Lose();
            return false;
        }
        uint8_t* payload = m_in.data() + used + frame.headerLength;
        if (frame.masked) WebSocket_Unmask(payload, frame.payloadLength, frame.key);
        if (!WebSocket_IsKnownOpcode(frame.opcode)) {
            Log("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", m_socketIndex,
                int(frame.opcode), unsigned(frame.first), int(m_in.size() - used));
            Lose();
            return false;
        }
        // The payload points into m_in, so HandleFrame must not change that buffer.
        open = HandleFrame(frame.opcode, frame.fin, payload, frame.payloadLength);
        used += frame.headerLength + frame.payloadLength;
    }
    m_in.erase(m_in.begin(), m_in.begin() + long(used));
    return open;
}

// False when the frame ends the connection.
bool WinHTTPWebSocketClient::HandleFrame(uint8_t opcode, bool fin, const uint8_t* payload, size_t length)
{
    switch (opcode) {
    case eWSOpcode_Ping: {
        uint8_t mask[4];
        std::vector<uint8_t> pong;
        // Without random bytes for the mask the ping stays unanswered, but the connection goes on.
        if (!OsTls_RandomBytes(mask, sizeof mask)) return true;
        WebSocket_AppendFrame(pong, eWSOpcode_Pong, payload, length, mask);
        // Control frames may arrive between the parts of a split message, so the pong goes into
        // its own queue and m_message is left as it is.
        m_control.push_back(std::move(pong));
        return true;
    }
    case eWSOpcode_Pong:
        return true;
    case eWSOpcode_Close: {
        Lose();
        uint8_t mask[4];
        std::vector<uint8_t> answer;
        // The answer repeats at most the first two payload bytes, which in a close frame are the
        // status code; the reason text after them is dropped.
        if (OsTls_RandomBytes(mask, sizeof mask))
            WebSocket_AppendFrame(answer, eWSOpcode_Close, payload, std::min<size_t>(length, 2), mask);
        if (!answer.empty()) m_control.push_back(std::move(answer));
        // Together with the false result this keeps Exchange running until the answer is written,
        // while reading stops.
        m_serverClosed = true;
        return false;
    }
    default:
        break;
    }
    // A text or binary frame starts a message. So does a continuation with no message open, and it
    // then counts as binary.
    if (opcode != eWSOpcode_Continuation || !m_inMessage) {
        // A new message replaces one left unfinished.
        m_message.clear();
        m_messageText = opcode == eWSOpcode_Text;
        m_inMessage = true;
    }
    // The limit applies to the joined message and is tested before the bytes are added, so many
    // small parts cannot exceed it together.
    if (m_message.size() + length > kMaxWebSocketMessage) {
        Log("Socket(%d): WebSocket frame too large, closing connection\n", m_socketIndex);
        Lose();
        return false;
    }
    m_message.insert(m_message.end(), payload, payload + length);
    if (!fin) return true;
    m_inMessage = false;
    std::lock_guard<std::mutex> hold(m_receiveLock);
    // The size is added before the next line moves the bytes away, and the same amount is
    // subtracted when Receive takes the message.
    m_receivedBytes += m_message.size();
    m_received.push_back(SMessage{std::move(m_message), m_messageText});
    // A moved-from vector has no guaranteed content, so it is set to empty for the next message.
    m_message = {};
    return true;
}
