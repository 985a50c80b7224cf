// udp.h: the rollback layer's own UDP transport. A network session owns one IPv4 datagram
// socket (UdpSocket) inside one Udp, the first of its poll sinks. Nothing blocks and no
// thread runs: each poll drains the socket and hands every datagram to the owner through
// Udp::Callbacks, decoded as a relay message when it starts with the relay magic, raw
// otherwise. The same socket sends every datagram of the session.
#pragma once

#include "os/os_socket.h"
#include "rollback/poll_sink.h"
#include "rollback/udp_relay_msg.h"

#include <cstdint>
#include <memory>

// An IPv4 endpoint: the address as it stands in a socket address (network byte order), the
// port in host order.
struct UdpAddress
{
    uint32_t address = 0;
    uint16_t port = 0;

    bool operator==(const UdpAddress&) const = default;
};

constexpr int32_t kUdpReceiveBufferBytes = 1200;

// A datagram socket as Udp uses it.
class UdpBackend
{
  public:
    virtual ~UdpBackend() = default;
    virtual void SendTo(const uint8_t* bytes, int32_t length, int32_t flags, const UdpAddress& to) = 0;
    // The datagram's length, or -1 when none was received.
    virtual int32_t RecvFrom(uint8_t* buffer, UdpAddress* from, int32_t size) = 0;
};

// Non-blocking, bound to every local address at `port` (0: the system chooses). A socket
// that could not be bound stays, without a handle: its sends and receives fail and log.
class UdpSocket : public UdpBackend
{
  public:
    explicit UdpSocket(uint16_t port);
    ~UdpSocket() override;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    void SendTo(const uint8_t* bytes, int32_t length, int32_t flags, const UdpAddress& to) override;
    int32_t RecvFrom(uint8_t* buffer, UdpAddress* from, int32_t size) override;

  private:
    OsSocketHandle _socket = kOsInvalidSocket;
};

class Udp : public IPollSink
{
  public:
    class Callbacks
    {
      public:
        virtual ~Callbacks() = default;
        virtual void HandleDatagram(const UdpAddress& from, const uint8_t* bytes, int32_t length) = 0;
        virtual void HandleRelayMessage(const UdpAddress& from, const UdpRelayMsg& msg, int32_t length) {}
    };

    // Opens the UdpSocket(port) and joins `sinks`.
    void Init(uint16_t port, PollSinkList* sinks, Callbacks* callbacks);
    // The same over a socket of the caller's.
    void Init(std::unique_ptr<UdpBackend> socket, PollSinkList* sinks, Callbacks* callbacks);

    void SendTo(const uint8_t* bytes, int32_t length, int32_t flags, const UdpAddress& to);
    // The receive loop: every waiting datagram, until a receive fails.
    bool OnPoll() override;

    uint32_t PacketsSent() const { return _packets_sent; }
    uint32_t PacketsReceived() const { return _packets_received; }
    uint32_t BytesSent() const { return _bytes_sent; }
    uint32_t BytesReceived() const { return _bytes_received; }

  private:
    std::unique_ptr<UdpBackend> _socket;
    Callbacks* _callbacks = nullptr;
    // Wrapping counters for the statistics.
    uint32_t _packets_sent = 0;
    uint32_t _packets_received = 0;
    uint32_t _bytes_sent = 0;
    uint32_t _bytes_received = 0;
};

// "a.b.c.d" into `out` (16 bytes hold any).
void UdpAddress_Text(const UdpAddress& address, char* out, int32_t room);
