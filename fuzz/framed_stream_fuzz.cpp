// framed_stream_fuzz.cpp: what a peer sends to a framed TCP server, cut into pieces the way
// a network may cut it. A loopback peer connects to a server of the engine, sends the
// input in the pieces its first byte chooses (with passes of the server between them) and
// closes. When the input's first byte is odd, a correct handshake reply goes in front.
// Whatever the bytes and the cuts, nothing may crash or read outside its data; and when the
// stream after the reply is nothing but whole framed packets, they must arrive as exactly
// those payloads, in order, however they were cut.
#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "fuzz_setup.h"
#include "net/net_lifecycle.h"
#include "net/network_builtins.h"
#include "net/network_events.h"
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int32_t g_Server = -1;
int g_ServerPort = 0;
std::vector<std::string> g_Payloads; // data events of this input, in order

void Collect(int32_t, int32_t map, void*)
{
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return;
    int32_t type = -1;
    int32_t buffer = -1;
    for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n)) {
        const char* key = n->pair.key.str->Text();
        if (std::strcmp(key, "type") == 0) type = int32_t(n->pair.value.real);
        if (std::strcmp(key, "buffer") == 0) buffer = int32_t(n->pair.value.real);
    }
    if (type != eNetworkEvent_Data) return;
    IBuffer* b = Buffer_Get(buffer);
    g_Payloads.emplace_back(b != nullptr ? std::string(reinterpret_cast<char*>(b->m_pData), size_t(b->m_usedSize))
                                         : std::string());
}

void Pass()
{
    Network_Tick();
    HttpReq_ProcessPending(Collect, nullptr);
}

void PassFor(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        Pass();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (std::chrono::steady_clock::now() < end);
}

std::string Word(uint32_t value)
{
    uint8_t bytes[4];
    Packet_WriteWord(bytes, value);
    return std::string(reinterpret_cast<char*>(bytes), 4);
}

// The payloads of `bytes` when they are nothing but whole framed packets; false otherwise.
bool OnlyFramedPackets(const std::string& bytes, std::vector<std::string>* payloads)
{
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kPacketHeaderSize) return false;
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        if (Packet_ReadWord(p) != kPacketMagic || Packet_ReadWord(p + 4) != kPacketHeaderSize) return false;
        const uint64_t size = Packet_ReadWord(p + 8);
        if (size > bytes.size() - at - kPacketHeaderSize) return false;
        payloads->push_back(bytes.substr(at + kPacketHeaderSize, size_t(size)));
        at += kPacketHeaderSize + size_t(size);
    }
    return true;
}

SOsSocketAddress Loopback(int port)
{
    SOsSocketAddress a;
    a.family = EOsAddressFamily::IPv4;
    a.port = uint16_t(port);
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    if (g_Server < 0) {
        static DummyConsole quiet; // every connection logs its coming and going
        g_DebugConsole = &quiet;
        Network_RegisterBuiltins();
        g_network_connect_timeout = 200;
        g_Server = int32_t(FuzzSetup_CallReal("network_create_server", {RValue_MakeReal(0), RValue_MakeReal(0),
                                                               RValue_MakeReal(8)}));
        SOsSocketAddress bound;
        kvSocket* listen = Network_GetSocket(g_Server);
        if (listen == nullptr || !OsSocket_LocalAddress(listen->m_handle, &bound)) std::abort();
        g_ServerPort = bound.port;
    }
    const uint8_t cuts = data[0];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string stream = body;
    if ((cuts & 1) != 0)
        stream = Word(kHandshakeReplyWord1) + Word(kHandshakeReplyWord2) + Word(kHandshakeReplySize) + Word(0) +
                 body;

    g_Payloads.clear();
    const OsSocketHandle peer = OsSocket_Open(EOsSocketType::Stream);
    if (peer == kOsInvalidSocket || OsSocket_Connect(peer, Loopback(g_ServerPort)) != 0) std::abort();
    OsSocket_SetNoDelay(peer, true); // each piece leaves at once, as its own segment
    PassFor(2); // the server accepts and greets
    // Piece sizes cycle through 1 .. 1 + (cuts >> 1) bytes.
    const size_t longest = 1 + (cuts >> 1);
    size_t piece = 1;
    for (size_t at = 0; at < stream.size(); at += piece, piece = piece % longest + 1) {
        piece = std::min(piece, stream.size() - at);
        OsSocket_Send(peer, stream.data() + at, int(piece));
        Pass();
    }
    PassFor(5);
    // Read what the server sent (greeting, answer) first: closing with unread bytes would
    // reset the connection, and a reset throws away what the server has not read yet.
    char sink[256];
    uint8_t ready = 0;
    while (OsSocket_PollReadable(&peer, &ready, 1) > 0 && ready != 0 && OsSocket_Receive(peer, sink, sizeof sink) > 0)
        ;
    OsSocket_Close(peer);
    PassFor(3);

    std::vector<std::string> expected;
    if ((cuts & 1) != 0 && OnlyFramedPackets(body, &expected) && g_Payloads != expected) {
        std::fprintf(stderr, "framed packets arrived as %zu payloads, %zu sent\n", g_Payloads.size(),
                     expected.size());
        std::abort();
    }
    FuzzSetup_ReleaseAll();
    return 0;
}
