// http_response_fuzz.cpp: what a server answers to the HTTP built-ins. A loopback server of
// this program answers each request with the input (after its first byte), then closes the
// connection, or resets it when the first byte is odd; the first byte also chooses the
// built-in: http_get, http_request into a buffer, or http_get_file. Whatever the answer,
// the request must complete with exactly one final event, whose "status" is 0 or -1.
#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "fuzz_setup.h"
#include "net/http_builtins.h"
#include "net/http_request.h"
#include "net/request_context.h"
#include "os/os_socket.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/mutex.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/vm_services.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Held for g_Answer and g_Reset, which the fuzzing thread writes for each input and the server
// thread copies for each connection.
std::mutex g_AnswerLock;
std::string g_Answer; // what the server sends next
bool g_Reset = false;
// 0 until StartServer has run, so it also marks the first input, the one that does the set-up. It
// is written before the server thread starts.
int g_Port = 0;

// One connection at a time: read the request head, send the answer, close or reset.
void Serve(int listener)
{
    for (;;) {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0) continue;
        std::string head;
        char chunk[1024];
        // The blank line ends a request head. A peer that closes early also ends the loop, and the
        // answer is still tried.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(c, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            head.append(chunk, size_t(n));
        }
        // Copied under the lock, so that no slow send keeps the fuzzing thread from setting its
        // next input.
        std::string answer;
        bool reset = false;
        {
            std::lock_guard<std::mutex> hold(g_AnswerLock);
            answer = g_Answer;
            reset = g_Reset;
        }
        // send may take only part of the bytes. MSG_NOSIGNAL turns a connection the client has
        // closed into an error return, where SIGPIPE would end the process.
        for (size_t at = 0; at < answer.size();) {
            const ssize_t n = send(c, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += size_t(n);
        }
        if (reset) {
            // Lingering for zero seconds makes close drop unsent data and send a reset instead of
            // an orderly end.
            const linger now{1, 0};
            setsockopt(c, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        close(c);
    }
}

void StartServer()
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    g_Port = ntohs(address.sin_port);
    // The socket listens already, so a request made before the thread reaches accept waits in the
    // queue.
    std::thread(Serve, listener).detach();
}

RValue Text(const std::string& text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text.c_str());
    return v;
}

// The starting status 99 is neither 0 nor -1, so a final event without a real "status" fails the
// check.
struct SFinal
{
    int events = 0;
    double status = 99;
};

// Called by HttpReq_ProcessPending for each event. Only a map with a "result" key counts as final;
// others are released uncounted.
void Record(int32_t, int32_t map, void* user)
{
    auto* seen = static_cast<SFinal*>(user);
    CDS_Map* m = DsMap_Get(map);
    bool final = false;
    double status = 99;
    for (CDS_Map::SNode* n = m != nullptr ? m->FirstNode() : nullptr; n != nullptr; n = m->NextNode(n)) {
        const char* key = n->pair.key.str->Text();
        if (std::strcmp(key, "result") == 0) final = true;
        if (std::strcmp(key, "status") == 0 && RValue_Kind(n->pair.value) == VALUE_REAL) status = n->pair.value.real;
    }
    // Destroyed after the walk, since the nodes belong to the map.
    if (map >= 0) DsMap_DestroyHandle(map);
    if (!final) return;
    ++seen->events;
    seen->status = status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536) return 0;
    if (g_Port == 0) {
        static DummyConsole quiet; // failed transfers log their error
        g_DebugConsole = &quiet;
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        setenv("no_proxy", "*", 1);
        Http_RegisterBuiltins();
        StartServer();
    }
    {
        // Set before the request starts, so that the server cannot answer it with the previous
        // input.
        std::lock_guard<std::mutex> hold(g_AnswerLock);
        g_Answer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        g_Reset = (data[0] & 1) != 0;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(g_Port) + "/";
    int buffer = -1;
    // Bit 0 is the reset, the bits above it choose the built-in: 0x03 gives a reset and (3 >> 1) %
    // 3 = 1, http_request into a buffer.
    switch ((data[0] >> 1) % 3) {
    case 0:
        FuzzSetup_CallReal("http_get", {Text(url)});
        break;
    case 1:
        buffer = Buffer_Create(4, eBuffer_Grow, 1);
        Buffer_Get(buffer)->m_usedSize = 0;
        FuzzSetup_CallReal("http_request", {Text(url), Text("GET"), RValue_MakeReal(-1), RValue_MakeReal(buffer)});
        break;
    default:
        FuzzSetup_CallReal("http_get_file", {Text(url), Text("fuzz_answer.bin")});
        break;
    }
    SFinal seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Without a final event the deadline ends the loop with events still 0, which aborts below.
    // Two finals in one pass count as 2 and abort as well.
    while (seen.events == 0 && std::chrono::steady_clock::now() < deadline) {
        HTTP_Tick();
        {
            // Record reads and destroys maps, so the data structure lock is held around the
            // callbacks, taken after the HTTP one.
            MutexLock http(HttpMutex_Get());
            DsMutexHold ds;
            HttpReq_ProcessPending(Record, &seen);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (seen.events != 1 || (seen.status != 0 && seen.status != -1)) {
        std::fprintf(stderr, "final events %d, status %g, reset %d\n", seen.events, seen.status, int(g_Reset));
        std::abort();
    }
    // The request was given this buffer, so it goes only after the final event.
    // FuzzSetup_ReleaseAll does not cover buffers.
    if (buffer >= 0) Buffer_Delete(buffer);
    FuzzSetup_ReleaseAll();
    return 0;
}
