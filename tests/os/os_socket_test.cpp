/*
 * Tests the socket layer over the loopback interface, with both ends in one thread. Bound opens
 * dual-stack receivers on a port the system picks, and the other end reaches them through the IPv4
 * address from Loopback. Reads and accepts do not block, so Within polls for whatever needs time
 * to arrive. Each test closes its own handles.
 */
#include "os/os_socket.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

SOsSocketAddress Loopback(uint16_t port)
{
    SOsSocketAddress a;
    a.family = EOsAddressFamily::IPv4;
    a.port = port;
    // Bytes 1 and 2 keep their initial value, which has to be zero for 127.0.0.1.
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    return a;
}

// A dual-stack socket bound to an ephemeral port.
OsSocketHandle Bound(EOsSocketType type, uint16_t* port)
{
    const OsSocketHandle s = OsSocket_Open(type);
    SOsSocketAddress any;
    any.family = EOsAddressFamily::IPv6;
    // The dual-stack option must be set before binding; a bound socket no longer accepts the
    // change.
    EXPECT_TRUE(OsSocket_SetDualStack(s) && OsSocket_Bind(s, any));
    SOsSocketAddress local;
    EXPECT_TRUE(OsSocket_LocalAddress(s, &local));
    *port = local.port;
    return s;
}

// Calls `done` until it gives true (at most about two seconds); whether it did.
template <typename Done> bool Within(Done done)
{
    for (int i = 0; i < 2000; ++i) {
        // Returns at the first success without calling done again, so an accepted handle or a send
        // result stored by it is kept.
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

TEST(OsSocket, DatagramQueueTellsAnEmptyDatagramFromNone)
{
    uint16_t port = 0;
    const OsSocketHandle receiver = Bound(EOsSocketType::Datagram, &port);
    const OsSocketHandle sender = OsSocket_Open(EOsSocketType::Datagram);
    EXPECT_EQ(OsSocket_NextDatagramSize(receiver), -1);
    EXPECT_EQ(OsSocket_LastError(), EOsSocketError::WouldBlock) << "a new socket does not block reads";
    ASSERT_EQ(OsSocket_SendTo(sender, "", 0, Loopback(port)), 0);
    ASSERT_EQ(OsSocket_SendTo(sender, "12345", 5, Loopback(port)), 5);
    ASSERT_TRUE(Within([&] { return OsSocket_NextDatagramSize(receiver) >= 0; }));
    // Asking for the size takes nothing from the queue: the empty datagram is still first, and
    // only the receive below uncovers the 5-byte one.
    EXPECT_EQ(OsSocket_NextDatagramSize(receiver), 0);
    char bytes[16];
    SOsSocketAddress from;
    EXPECT_EQ(OsSocket_ReceiveFrom(receiver, bytes, sizeof bytes, &from), 0);
    EXPECT_EQ(OsSocket_NextDatagramSize(receiver), 5);
    OsSocket_Close(sender);
    OsSocket_Close(receiver);
}

TEST(OsSocket, AcceptedSocketsDoNotBlockOrLeakIntoChildrenAndSendsToAGonePeerDoNotSignal)
{
    uint16_t port = 0;
    const OsSocketHandle listener = Bound(EOsSocketType::Stream, &port);
    ASSERT_TRUE(OsSocket_Listen(listener, 1));
    EXPECT_NE(fcntl(listener, F_GETFD) & FD_CLOEXEC, 0);
    const OsSocketHandle client = OsSocket_Open(EOsSocketType::Stream);
    // The system completes the handshake from the listen queue, so connecting before the accept
    // works in a single thread.
    ASSERT_EQ(OsSocket_Connect(client, Loopback(port)), 0);
    SOsSocketAddress peer;
    OsSocketHandle accepted = kOsInvalidSocket;
    ASSERT_TRUE(Within([&] { return (accepted = OsSocket_Accept(listener, &peer)) != kOsInvalidSocket; }));
    // On Linux an accepted socket does not inherit these flags from its listener, so they are
    // checked on the new handle too.
    EXPECT_NE(fcntl(accepted, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(accepted, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(peer.family, EOsAddressFamily::IPv6) << "IPv4 peers arrive IPv4-mapped";
    // In the mapped form bytes 10 and 11 are 0xFF and the IPv4 address fills bytes 12 to 15.
    EXPECT_EQ(peer.bytes[10], 0xFF);
    EXPECT_EQ(peer.bytes[12], 127);

    OsSocket_Close(client);
    // The first send after the peer has gone may still be taken; later ones fail with
    // EPIPE, which must come back as an error rather than end the process.
    int last = 0;
    Within([&] { return (last = OsSocket_Send(accepted, "x", 1)) < 0; });
    EXPECT_EQ(last, -1);
    OsSocket_Close(accepted);
    OsSocket_Close(listener);
}
