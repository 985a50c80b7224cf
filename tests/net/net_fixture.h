// net_fixture.h: network built-ins called by name, as game code calls them, with the
// network pass run by hand and the networking events collected the way the async pass
// delivers them (each map and buffer read while its event runs). Raw peers are plain
// loopback sockets; every port is ephemeral. Tests run in the temporary game folder of
// BuiltinCallTest.
#pragma once

#include "../platform/builtin_call_fixture.h"
#include "../platform/capture_console.h"
#include "../vm/collect_at_exit.h"
#include "ds/ds_async_map.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_map.h"
#include "net/net_lifecycle.h"
#include "net/network_events.h"
#include "net/packet_protocol.h"
#include "net/request_context.h"
#include "net/server.h"
#include "net/socket.h"
#include "net/socket_table.h"
#include "os/os_socket.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "runtime/run_settings.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

// One delivered networking event: its keys in map order, values as text or number.
struct SNetEvent
{
    int32_t eventNumber = 0;
    std::vector<std::string> keys;
    std::vector<std::string> texts; // the value when it is a string, else ""
    std::vector<double> numbers;    // the value when it is a number, else 0
    std::string bufferBytes;        // a data event's buffer, read while the event ran
    bool bufferLiveDuringEvent = false;

    bool Has(const char* key) const
    {
        for (const std::string& k : keys)
            if (k == key) return true;
        return false;
    }
    double Num(const char* key) const
    {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return numbers[i];
        return -999;
    }
    std::string Text(const char* key) const
    {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return texts[i];
        return "<none>";
    }
    int Type() const { return int(Num("type")); }
};

// A plain loopback socket playing the other end.
class CRawPeer
{
  public:
    explicit CRawPeer(EOsSocketType type = EOsSocketType::Stream) : m_handle(OsSocket_Open(type)) {}
    ~CRawPeer() { OsSocket_Close(m_handle); }
    CRawPeer(const CRawPeer&) = delete;
    CRawPeer& operator=(const CRawPeer&) = delete;

    static SOsSocketAddress Loopback(int port)
    {
        SOsSocketAddress a;
        a.family = EOsAddressFamily::IPv4;
        a.port = uint16_t(port);
        a.bytes[0] = 127;
        a.bytes[3] = 1;
        return a;
    }
    bool Connect(int port) { return OsSocket_Connect(m_handle, Loopback(port)) == 0; }
    bool BindAny()
    {
        SOsSocketAddress any;
        any.family = EOsAddressFamily::IPv6;
        return OsSocket_SetDualStack(m_handle) && OsSocket_Bind(m_handle, any);
    }
    int Port() const
    {
        SOsSocketAddress a;
        return OsSocket_LocalAddress(m_handle, &a) ? a.port : -1;
    }
    void Send(const std::string& bytes) { OsSocket_Send(m_handle, bytes.data(), int(bytes.size())); }
    void SendTo(int port, const std::string& bytes)
    {
        OsSocket_SendTo(m_handle, bytes.data(), int(bytes.size()), Loopback(port));
    }
    // Whatever has arrived, without waiting; "" when nothing has.
    std::string Take()
    {
        std::string got;
        char chunk[4096];
        uint8_t ready = 0;
        while (OsSocket_PollReadable(&m_handle, &ready, 1) > 0 && ready != 0) {
            const int n = OsSocket_Receive(m_handle, chunk, sizeof chunk);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            got.append(chunk, size_t(n));
        }
        return got;
    }
    // One datagram and its sender's port; false when none is queued.
    bool TakeDatagram(std::string* bytes, int* port)
    {
        if (OsSocket_NextDatagramSize(m_handle) < 0) return false;
        char chunk[65536];
        SOsSocketAddress from;
        const int n = OsSocket_ReceiveFrom(m_handle, chunk, sizeof chunk, &from);
        if (n < 0) return false;
        bytes->assign(chunk, size_t(n));
        *port = from.port;
        return true;
    }

    OsSocketHandle m_handle;
    bool m_closed = false; // the other end has closed (seen by Take)
};

inline std::string Word(uint32_t value)
{
    uint8_t bytes[4];
    Packet_WriteWord(bytes, value);
    return std::string(reinterpret_cast<const char*>(bytes), 4);
}

inline std::string Framed(const std::string& payload)
{
    return Word(kPacketMagic) + Word(kPacketHeaderSize) + Word(uint32_t(payload.size())) + payload;
}

inline std::string HandshakeReply()
{
    return Word(kHandshakeReplyWord1) + Word(kHandshakeReplyWord2) + Word(kHandshakeReplySize) + Word(0);
}

inline std::string HandshakeAnswer()
{
    return Word(kHandshakeAnswerWord1) + Word(kHandshakeAnswerWord2) + Word(kHandshakeAnswerSize);
}

class NetworkTest : public BuiltinCallTest
{
  protected:
    static void SetUpTestSuite()
    {
        g_Headless = true;
        Error_SetVariableTablesLoaded(true);
        int32_t id = -1;
        if (!Function_Find("network_create_socket", &id)) Network_RegisterBuiltins();
    }

    void SetUp() override
    {
        BuiltinCallTest::SetUp();
        m_saved = g_DebugConsole;
        g_DebugConsole = &m_log;
    }

    void TearDown() override
    {
        Network_Shutdown();
        Collect();
        Buffer_DeleteAll();
        DS_FreeAll();
        g_network_connect_timeout = 50000;
        g_network_async_connect = false;
        g_DebugConsole = m_saved;
        BuiltinCallTest::TearDown();
    }

    static double Num(const char* name, std::initializer_list<RValue> list)
    {
        RValue r = Call(name, list);
        const double value = RValue_Kind(r) == VALUE_REAL ? r.real : -999;
        RValue_Free(&r);
        return value;
    }
    // A buffer holding the bytes.
    static int Buffer(const std::string& bytes)
    {
        const int index = Buffer_Create(int(bytes.size()), eBuffer_Fixed, 1);
        if (!bytes.empty()) std::memcpy(Buffer_Get(index)->m_pData, bytes.data(), bytes.size());
        return index;
    }

    // The port a server handle really listens on (servers made with port 0).
    static int ServerPort(int handle)
    {
        SOsSocketAddress a;
        return OsSocket_LocalAddress(Network_GetSocket(handle)->m_handle, &a) ? a.port : -1;
    }

    // Delivers every queued context as the async pass does, recording each event.
    void Collect()
    {
        HttpReq_ProcessPending(
            [](int32_t event, int32_t map, void* user) {
                SNetEvent seen;
                seen.eventNumber = event;
                if (CDS_Map* m = DsMap_Get(map)) {
                    for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n)) {
                        seen.keys.push_back(n->pair.key.str->Text());
                        const bool text = RValue_Kind(n->pair.value) == VALUE_STRING;
                        seen.texts.push_back(text ? n->pair.value.str->Text() : "");
                        seen.numbers.push_back(text ? 0 : n->pair.value.real);
                    }
                }
                if (seen.Has("buffer")) {
                    IBuffer* b = Buffer_Get(int(seen.Num("buffer")));
                    seen.bufferLiveDuringEvent = b != nullptr;
                    if (b != nullptr)
                        seen.bufferBytes.assign(reinterpret_cast<char*>(b->m_pData), size_t(b->m_usedSize));
                }
                static_cast<NetworkTest*>(user)->m_events.push_back(seen);
            },
            this);
    }

    // Runs network passes (and delivers their events) until `done` or about `seconds`.
    bool TickUntil(const std::function<bool()>& done, int seconds = 3)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            Network_Tick();
            Collect();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Ticks for a while whatever happens.
    void TickFor(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            Network_Tick();
            Collect();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    size_t Count(int type, int id = -1) const
    {
        size_t n = 0;
        for (const SNetEvent& e : m_events)
            if (e.Type() == type && (id < 0 || int(e.Num("id")) == id)) ++n;
        return n;
    }
    bool Logged(const std::string& text) const { return m_log.m_text.find(text) != std::string::npos; }

    // A framed server on an ephemeral port and its handle.
    int FramedServer(int maxClients = 8, bool raw = false, int kind = 0)
    {
        return int(
            Num(raw ? "network_create_server_raw" : "network_create_server", {N(kind), N(0), N(maxClients)}));
    }
    // An engine TCP client connected (async) to the server, its handshake done.
    int ConnectedClient(int server, bool raw = false)
    {
        const int socket = int(Num("network_create_socket", {N(0)}));
        const size_t before = Count(eNetworkEvent_Connect, server);
        Num(raw ? "network_connect_raw_async" : "network_connect_async",
            {N(socket), Str("127.0.0.1"), N(ServerPort(server))});
        EXPECT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Connect, server) > before; }))
            << "client never connected";
        return socket;
    }
    // A raw peer that has gone through the handshake with a framed server.
    void Handshake(CRawPeer& peer, int server)
    {
        ASSERT_TRUE(peer.Connect(ServerPort(server)));
        std::string greeting;
        ASSERT_TRUE(TickUntil([&] { return (greeting += peer.Take()).size() >= kHandshakeGreetingSize; }));
        peer.Send(HandshakeReply());
        std::string answer;
        ASSERT_TRUE(TickUntil([&] { return (answer += peer.Take()).size() >= kHandshakeAnswerSize; }));
        ASSERT_EQ(answer, HandshakeAnswer());
    }

    std::vector<SNetEvent> m_events;
    CRecordingConsole m_log;
    tagIConsole* m_saved = nullptr;
};
