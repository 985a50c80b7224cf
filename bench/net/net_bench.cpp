// Network pass speed: a framed server ticked 60 times a second while 100 loopback clients
// send 64-byte packets, 1,000 a second in total, for 10 seconds. The server side (the
// network pass and the delivery of its events) is timed against a plain poll + recv loop
// that takes the same traffic in the same run. Counters: lost and out-of-order packets
// (both must be 0) and engine_over_plain, the time ratio (target: at most 3).
#include <benchmark/benchmark.h>

#include "ds/ds_async_map.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_map.h"
#include "net/net_lifecycle.h"
#include "net/packet_protocol.h"
#include "net/request_context.h"
#include "net/socket.h"
#include "net/socket_table.h"
#include "os/os_socket.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "value/ref_string.h"
#include "vm/function_table.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The load works out at 10,000 packets, 100 from each client, so a client sends ten a second. The
// clients, the checks in Deliver and the loss counters all derive from these values.
constexpr int kClients = 100;
constexpr int kPayload = 64;
constexpr int kMessagesPerSecond = 1000;
constexpr int kSeconds = 10;
constexpr int kMessages = kMessagesPerSecond * kSeconds;
// Integer division makes the tick 16,666 microseconds.
constexpr auto kTick = std::chrono::microseconds(1000000 / 60);

// Only the first and last address bytes are written, so the middle two must already be zero from
// the struct's own initialisers.
SOsSocketAddress Loopback(int port)
{
    SOsSocketAddress a;
    a.family = EOsAddressFamily::IPv4;
    a.port = uint16_t(port);
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    return a;
}

void PutWord(uint8_t* at, uint32_t value)
{
    Packet_WriteWord(at, value);
}

// Reads exactly `count` bytes from a blocking socket.
bool ReadAll(OsSocketHandle socket, uint8_t* bytes, int count)
{
    // A stream may hand over fewer bytes than asked for, so the loop goes on from where the last
    // read ended. A result of zero (the peer closed) or below (an error) ends it with false.
    for (int got = 0; got < count;) {
        const int n = OsSocket_Receive(socket, bytes + got, count - got);
        if (n <= 0) return false;
        got += n;
    }
    return true;
}

// The clients: connected one by one (with the handshake when framed), then sending the
// packets round robin at the given rate. Each payload starts with its client and sequence.
class CClients
{
  public:
    // The index is the client number that Send writes into the payload, so the order of connecting
    // must be kept.
    std::vector<OsSocketHandle> m_sockets;

    // With the handshake this blocks until the server answers, so the server has to be ticked from
    // another thread meanwhile.
    bool Connect(int port, bool handshake)
    {
        for (int i = 0; i < kClients; ++i) {
            const OsSocketHandle s = OsSocket_Open(EOsSocketType::Stream);
            // Without this the system may hold small packets back to join them, which would upset
            // the sending rate.
            OsSocket_SetNoDelay(s, true);
            if (OsSocket_Connect(s, Loopback(port)) != 0) return false;
            if (handshake && !Handshake(s)) return false;
            m_sockets.push_back(s);
        }
        return true;
    }

    void Send()
    {
        // Each packet is due at a fixed offset from this start (packet 250 at 250 ms), so a late
        // one does not delay those after it. The 64-bit cast below matters: m * 1000000 passes the
        // 32-bit range from m = 2148.
        const Clock::time_point start = Clock::now();
        std::vector<uint32_t> sequence(kClients, 0);
        // Reused for every packet; the payload beyond its first two words stays zero.
        uint8_t packet[kPacketHeaderSize + kPayload] = {};
        for (int m = 0; m < kMessages; ++m) {
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(int64_t(m) * 1000000 / kMessagesPerSecond));
            // Packet 250 goes to client 50 as its third, after packets 50 and 150, and so carries
            // sequence 2.
            const int client = m % kClients;
            Packet_WriteHeader(packet, kPayload);
            PutWord(packet + kPacketHeaderSize, uint32_t(client));
            PutWord(packet + kPacketHeaderSize + 4, sequence[size_t(client)]++);
            OsSocket_Send(m_sockets[size_t(client)], packet, sizeof packet);
        }
    }

    ~CClients()
    {
        for (OsSocketHandle s : m_sockets)
            OsSocket_Close(s);
    }

  private:
    // The server speaks first: its greeting must be read in full before the three-word reply goes
    // out, and the connection counts as made once the whole answer has arrived.
    static bool Handshake(OsSocketHandle s)
    {
        uint8_t greeting[kHandshakeGreetingSize];
        if (!ReadAll(s, greeting, sizeof greeting)) return false;
        uint8_t reply[kHandshakeReplySize] = {};
        PutWord(reply, kHandshakeReplyWord1);
        PutWord(reply + 4, kHandshakeReplyWord2);
        PutWord(reply + 8, kHandshakeReplySize);
        OsSocket_Send(s, reply, sizeof reply);
        uint8_t answer[kHandshakeAnswerSize];
        return ReadAll(s, answer, sizeof answer);
    }
};

struct SReceived
{
    // The sequence number expected next from each client, indexed by client number.
    std::vector<uint32_t> next = std::vector<uint32_t>(kClients, 0);
    int64_t packets = 0;
    int64_t outOfOrder = 0;
};

// The delivery of the async pass, checking each data event's payload.
void Deliver(int32_t event, int32_t map, void* user)
{
    // The caller's SReceived, handed through HttpReq_ProcessPending as its user pointer.
    auto* seen = static_cast<SReceived*>(user);
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return;
    for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n)) {
        // Events without a "buffer" entry pass through uncounted; for the others the entry's value
        // is a buffer id stored as a real.
        if (std::strcmp(n->pair.key.str->Text(), "buffer") != 0) continue;
        IBuffer* buffer = Buffer_Get(int(n->pair.value.real));
        // A payload of the wrong size is not counted, so it shows up as lost.
        if (buffer == nullptr || buffer->m_usedSize != kPayload) return;
        const uint32_t client = Packet_ReadWord(buffer->m_pData);
        const uint32_t sequence = Packet_ReadWord(buffer->m_pData + 4);
        // Checked before the number is used as an index into next.
        if (client >= uint32_t(kClients)) return;
        // Expectation restarts from what arrived, so one gap counts once: expecting 5 and getting
        // 7 adds one and then expects 8.
        if (sequence != seen->next[client]) ++seen->outOfOrder;
        seen->next[client] = sequence + 1;
        ++seen->packets;
    }
}

// Ticks `work` 60 times a second while the clients send; the time spent in it.
template <typename Work> double TickedWhileSending(CClients& clients, Work work)
{
    // Sending runs on its own thread, and only the time inside work is summed, so the sleeps
    // between ticks do not count.
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        clients.Send();
        sending = false;
    });
    double seconds = 0;
    Clock::time_point next = Clock::now();
    int drainTicks = 10; // after the last send, for what is still on its way
    // The drain count starts to fall only once sending is false, which gives about 10 * 16.7 = 167
    // ms more.
    while (sending || drainTicks-- > 0) {
        const Clock::time_point t0 = Clock::now();
        work();
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        // Advancing a fixed schedule, not the current time, lets a slow tick be followed by a
        // shorter sleep.
        next += kTick;
        std::this_thread::sleep_until(next);
    }
    sender.join();
    return seconds;
}

double EngineServer(SReceived* received, bool* ok)
{
    DummyConsole quiet;
    tagIConsole* saved = g_DebugConsole;
    // Points at a local object, so the saved console must be put back before returning.
    g_DebugConsole = &quiet;
    int32_t id = -1;
    // Registers the built-ins only when the name is not found yet; the second lookup then fetches
    // the id.
    if (!Function_Find("network_create_server", &id)) Network_RegisterBuiltins();
    Function_Find("network_create_server", &id);
    RValue args[3] = {RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(kClients)};
    RValue result = RValue_MakeUndefined();
    Function_GetRow(id)->handler(result, nullptr, nullptr, 3, args);
    const int server = int(result.real);
    SOsSocketAddress bound;
    // The server was asked for port 0, so the port the system chose is read back for the clients.
    OsSocket_LocalAddress(Network_GetSocket(server)->m_handle, &bound);

    CClients clients;
    std::atomic<bool> connected{false};
    // Connecting needs its own thread: each handshake waits for a server that moves on only when
    // the loop below calls Network_Tick.
    std::thread connector([&] {
        *ok = clients.Connect(bound.port, true);
        connected = true;
    });
    while (!connected) {
        Network_Tick();
        HttpReq_ProcessPending(nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    connector.join();
    // One more pass before the timing starts, so events left over from connecting are not charged
    // to it.
    HttpReq_ProcessPending(nullptr, nullptr);
    const double seconds = TickedWhileSending(clients, [&] {
        Network_Tick();
        HttpReq_ProcessPending(Deliver, received);
    });
    // Networking stops first, then the queued events are processed, and only then are the buffers
    // and maps that such events can refer to freed.
    Network_Shutdown();
    HttpReq_ProcessPending(nullptr, nullptr);
    Buffer_DeleteAll();
    DS_FreeAll();
    g_DebugConsole = saved;
    return seconds;
}

double PlainServer(int64_t* bytesReceived, bool* ok)
{
    const OsSocketHandle listener = OsSocket_Open(EOsSocketType::Stream);
    SOsSocketAddress any;
    any.family = EOsAddressFamily::IPv6;
    // Lets the IPv4 loopback clients reach this IPv6 listener; it has to be set before the bind.
    OsSocket_SetDualStack(listener);
    OsSocket_Bind(listener, any);
    // The backlog holds every client, because all of them connect on this same thread before the
    // first accept.
    OsSocket_Listen(listener, kClients);
    SOsSocketAddress bound;
    OsSocket_LocalAddress(listener, &bound);
    CClients clients;
    *ok = clients.Connect(bound.port, false);
    std::vector<OsSocketHandle> accepted;
    while (*ok && int(accepted.size()) < kClients)
        accepted.push_back(OsSocket_Accept(listener, nullptr));
    std::vector<uint8_t> readable(accepted.size());
    std::vector<uint8_t> chunk(65536);
    const double seconds = TickedWhileSending(clients, [&] {
        // One poll covers all sockets, then each readable one gets a single receive; anything left
        // over is reported again on the next tick.
        if (OsSocket_PollReadable(accepted.data(), readable.data(), int(accepted.size())) <= 0) return;
        for (size_t i = 0; i < accepted.size(); ++i) {
            if (readable[i] == 0) continue;
            const int n = OsSocket_Receive(accepted[i], chunk.data(), int(chunk.size()));
            // Counts raw bytes, headers included, which is why the expected total in
            // plain_lost_bytes adds the header size.
            if (n > 0) *bytesReceived += n;
        }
    });
    for (OsSocketHandle s : accepted)
        OsSocket_Close(s);
    OsSocket_Close(listener);
    return seconds;
}

void BM_FramedServerUnderClientLoad(benchmark::State& state)
{
    for (auto _ : state) {
        SReceived received;
        bool engineOk = false;
        // The two servers run one after the other, so neither competes with the other for the
        // processor.
        const double engine = EngineServer(&received, &engineOk);
        int64_t plainBytes = 0;
        bool plainOk = false;
        const double plain = PlainServer(&plainBytes, &plainOk);
        // The reported time is the engine's share alone; the plain loop appears only in the
        // counters.
        state.SetIterationTime(engine);
        state.counters["engine_ms"] = engine * 1000;
        state.counters["plain_ms"] = plain * 1000;
        state.counters["engine_over_plain"] = plain > 0 ? engine / plain : 0;
        state.counters["lost"] = double(kMessages - received.packets);
        state.counters["out_of_order"] = double(received.outOfOrder);
        state.counters["plain_lost_bytes"] =
            double(int64_t(kMessages) * (kPacketHeaderSize + kPayload) - plainBytes);
        if (!engineOk || !plainOk)
            state.SkipWithError("a client could not connect");
        else if (received.packets != kMessages || received.outOfOrder != 0)
            state.SkipWithError("packets were lost or reordered");
    }
}

// One iteration is enough, as it already holds ten seconds of traffic for each server.
BENCHMARK(BM_FramedServerUnderClientLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
