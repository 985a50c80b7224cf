// loopback_socket.h: what the network tests of the rollback layer send and receive with. A
// LoopbackSocket is a non-blocking IPv4 datagram socket bound to 127.0.0.1 on a port the
// system chooses; it sends only to 127.0.0.1. LoopbackBackend puts one under a Udp, so a
// test knows the port its transport listens on.
#pragma once

#include "os/os_socket.h"
#include "rollback/udp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

constexpr uint32_t kLoopbackAddress = 0x0100007F; // 127.0.0.1 as it stands in memory

class LoopbackSocket
{
  public:
    LoopbackSocket()
    {
        _socket = OsSocket_OpenIPv4(EOsSocketType::Datagram);
        OsSocket_SetNonBlocking(_socket, true);
        SOsSocketAddress local = Address(0);
        EXPECT_TRUE(OsSocket_Bind(_socket, local));
        SOsSocketAddress bound;
        EXPECT_TRUE(OsSocket_LocalAddress(_socket, &bound));
        _port = bound.port;
    }
    ~LoopbackSocket() { OsSocket_Close(_socket); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    uint16_t Port() const { return _port; }

    void SendTo(uint16_t port, const uint8_t* bytes, int32_t length)
    {
        OsSocket_SendTo(_socket, bytes, length, Address(port));
    }
    void SendTo(uint16_t port, const std::vector<uint8_t>& bytes)
    {
        SendTo(port, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // One waiting datagram, or -1; the sender's port in `from_port`.
    int32_t Receive(uint8_t* bytes, int32_t size, uint16_t* from_port)
    {
        SOsSocketAddress from;
        const int length = OsSocket_ReceiveDatagram(_socket, bytes, size, &from);
        if (length >= 0 && from_port != nullptr) *from_port = from.port;
        return length;
    }

    static SOsSocketAddress Address(uint16_t port)
    {
        SOsSocketAddress address;
        address.family = EOsAddressFamily::IPv4;
        address.port = port;
        std::memcpy(address.bytes, &kLoopbackAddress, 4);
        return address;
    }

  private:
    OsSocketHandle _socket = kOsInvalidSocket;
    uint16_t _port = 0;
};

// A Udp's socket on 127.0.0.1 whose port the test reads.
class LoopbackBackend : public UdpBackend
{
  public:
    uint16_t Port() const { return _socket.Port(); }

    void SendTo(const uint8_t* bytes, int32_t length, int32_t flags, const UdpAddress& to) override
    {
        EXPECT_EQ(to.address, kLoopbackAddress) << "tests send to 127.0.0.1 alone";
        if (to.address == kLoopbackAddress) _socket.SendTo(to.port, bytes, length);
    }
    int32_t RecvFrom(uint8_t* buffer, UdpAddress* from, int32_t size) override
    {
        uint16_t port = 0;
        const int32_t length = _socket.Receive(buffer, size, &port);
        if (length >= 0) *from = {kLoopbackAddress, port};
        return length;
    }

  private:
    LoopbackSocket _socket;
};

// Initialises `udp` over a new LoopbackBackend and answers its port.
inline uint16_t InitLoopbackUdp(Udp& udp, PollSinkList* sinks, Udp::Callbacks* callbacks)
{
    auto backend = std::make_unique<LoopbackBackend>();
    const uint16_t port = backend->Port();
    udp.Init(std::move(backend), sinks, callbacks);
    return port;
}

// A port nothing listens on right now, for a program that binds it itself.
inline uint16_t FreeLoopbackPort()
{
    return LoopbackSocket().Port();
}
