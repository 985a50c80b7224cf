// rollback_net_fuzz.cpp: datagrams a peer or a relay could send, into a network session
// of two players. The input's first byte picks the session: even, a direct session whose
// endpoint has finished its handshake with a far side played here (magic 0x4242,
// sequences 0 to 4 used); odd, a relayed session before its join, so that the relay's
// answer, chat, preferences, the start and peer datagrams through the relay all arrive
// from the input. The rest is a list of datagrams, each a 16-bit length (little-endian, at
// most 1200), a kind byte (even: a peer datagram, odd: a relay message without its magic)
// and the bytes. After each the session is polled
// and the local player tries one frame. Whatever arrives, nothing may crash, stop on an
// assertion or touch memory outside its records. Every datagram the session sends goes
// to 127.0.0.1.
#include "fuzz_setup.h"

#include "os/os_socket.h"
#include "rollback/p2p_backend.h"
#include "rollback/udp_msg.h"
#include "rollback/udp_relay_msg.h"
#include "rollback/wire_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kLoopback = 0x0100007F;
constexpr int32_t kInputSize = 2;

// The far side's socket: what the session sends lands here and is thrown away, but for
// the handshake's sync requests.
struct SFarSide
{
    OsSocketHandle socket = kOsInvalidSocket;
    uint16_t port = 0;

    SFarSide()
    {
        socket = OsSocket_OpenIPv4(EOsSocketType::Datagram);
        OsSocket_SetNonBlocking(socket, true);
        SOsSocketAddress local;
        local.family = EOsAddressFamily::IPv4;
        std::memcpy(local.bytes, &kLoopback, 4);
        OsSocket_Bind(socket, local);
        SOsSocketAddress bound;
        OsSocket_LocalAddress(socket, &bound);
        port = bound.port;
    }
    // The random of the last sync request waiting, or -1.
    int64_t DrainSyncRandom()
    {
        int64_t random = -1;
        uint8_t buffer[2048];
        for (int length; (length = OsSocket_ReceiveDatagram(socket, buffer, sizeof buffer, nullptr)) >= 0;)
            if (length >= 16 && buffer[kMsgType] == static_cast<uint8_t>(UdpMsgType::SyncRequest))
                random = Wire_Read32(buffer + kMsgSyncRandom);
        return random;
    }
};

SFarSide& FarSide()
{
    static SFarSide far;
    return far;
}

class FuzzGame : public SessionListener
{
  public:
    struct SState
    {
        int32_t frame = 0;
        uint32_t mix = 0;
    };

    bool SaveGameState(uint8_t** buffer, int32_t* size, int32_t** ids, int32_t* ids_bytes) override
    {
        *buffer = new uint8_t[sizeof state];
        std::memcpy(*buffer, &state, sizeof state);
        *size = sizeof state;
        *ids = nullptr;
        *ids_bytes = 0;
        return true;
    }
    bool LoadGameState(const uint8_t* buffer, int32_t size, const int32_t*, int32_t) override
    {
        std::memcpy(&state, buffer, sizeof state);
        return true;
    }
    bool LogGameState(const char*, const uint8_t*, int32_t) override { return false; }
    bool CompareGameState(const uint8_t*, int32_t, const uint8_t*, int32_t) override { return true; }
    void FreeBuffer(void* buffer) override { delete[] static_cast<uint8_t*>(buffer); }
    bool AdvanceFrame() override { return Step(); }
    bool OnEvent(const RollbackEvent& event) override
    {
        if (event.code == RollbackEventCode::RelayConnected) local = event.relay_connected.local_player;
        return true;
    }
    bool IsReadyToStart() override { return true; }

    bool Step()
    {
        uint8_t inputs[kGameInputBytes] = {};
        int32_t flags = 0;
        if (backend->SynchronizeInput(inputs, sizeof inputs, &flags) != RollbackResult::Ok) return false;
        for (const uint8_t byte : inputs)
            state.mix = state.mix * 31 + byte;
        state.frame++;
        backend->EndFrame();
        return true;
    }
    void Frame(uint8_t seed)
    {
        const uint8_t mine[kInputSize] = {seed, static_cast<uint8_t>(state.frame)};
        if (local >= 0 && backend->AddLocalInput(local, mine, kInputSize) == RollbackResult::Ok) Step();
    }

    Peer2PeerBackend* backend = nullptr;
    int32_t local = -1;
    SState state;
};

// The far side answers the endpoint's five sync requests.
void Handshake(Peer2PeerBackend& backend, SFarSide& far)
{
    for (uint16_t sequence = 0; sequence < 5; sequence++) {
        backend.Poll();
        const int64_t random = far.DrainSyncRandom();
        if (random < 0) return;
        UdpMsg reply(UdpMsgType::SyncReply);
        reply.SetU16(kMsgMagic, 0x4242);
        reply.SetU16(kMsgSequence, sequence);
        reply.SetU32(kMsgSyncRandom, static_cast<uint32_t>(random));
        backend.HandleDatagram({kLoopback, far.port}, reply.bytes, reply.PacketSize());
    }
    backend.Poll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    SFarSide& far = FarSide();
    far.DrainSyncRandom();
    FuzzGame game;
    const bool relayed = (data[0] & 1) != 0;
    std::unique_ptr<Peer2PeerBackend> backend;
    if (relayed) {
        backend = std::make_unique<Peer2PeerBackend>(&game, "fuzz", kInputSize, 1, "127.0.0.1", far.port, 0,
                                                     false, false);
    } else {
        backend = std::make_unique<Peer2PeerBackend>(&game, "fuzz", 0, 2, kInputSize, 0);
        int32_t handle = -1;
        backend->AddPlayer({RollbackPlayerType::Local, 1, 0, 0}, &handle);
        game.local = handle;
        backend->AddPlayer({RollbackPlayerType::Remote, 2, kLoopback, far.port}, &handle);
    }
    game.backend = backend.get();
    if (relayed)
        backend->Poll(); // the first ping: a pong can count from the first datagram on
    else
        Handshake(*backend, far);

    const UdpAddress from{kLoopback, far.port};
    for (size_t at = 1; at + 3 <= size;) {
        const size_t asked = std::min<size_t>(Wire_Read16(data + at), kUdpReceiveBufferBytes);
        const size_t length = std::min(asked, size - at - 3);
        const uint8_t kind = data[at + 2];
        const uint8_t* bytes = data + at + 3;
        at += 3 + length;
        if ((kind & 1) == 0) {
            backend->HandleDatagram(from, bytes, static_cast<int32_t>(length));
        } else {
            std::vector<uint8_t> relay(kRelayMagic, kRelayMagic + sizeof kRelayMagic);
            relay.insert(relay.end(), bytes, bytes + length);
            const auto relay_length = static_cast<int32_t>(relay.size());
            backend->HandleRelayMessage(from, UdpRelayMsg_Decode(relay.data(), relay_length), relay_length);
        }
        backend->Poll();
        game.Frame(kind);
    }
    backend.reset();
    far.DrainSyncRandom();
    return 0;
}
