// socket.cpp: kvSocket's life, options and connect state machine. A connect either finishes
// inside the call (blocking) or leaves one of the pending flags set for PollConnect, which
// posts exactly one connect result when the TCP connect, the WebSocket opening and the
// handshake (when asked for) have all finished, or at the first failure.
#include "net/socket.h"

#include "net/net_addresses.h"
#include "net/network_events.h"
#include "net/socket_table.h"
#include "net/websocket_client.h"
#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/timing.h"

#include <cstring>

namespace {

constexpr int32_t kDefaultTimeout = 120; // milliseconds
// Waiting in slices lets ConnectBlocking run the servers in between, so a server in this same
// program can go on answering while the call blocks.
constexpr int32_t kWebSocketWaitSlice = 50;

// Compares milliseconds with microseconds, the limit itself still counting as in time: with a
// time-out of 4000, a start 4,000,000 microseconds ago passes and one microsecond more fails.
bool InTime(int64_t start)
{
    return int64_t(g_network_connect_timeout) * 1000 >= Timing_GetTime() - start;
}

} // namespace

bool Socket_IsStreamKind(int32_t kind)
{
    return kind == 0 || kind == 3 || kind == eSocketType_ws || kind == eSocketType_wss;
}

bool Socket_IsDatagramKind(int32_t kind)
{
    return kind == eSocketType_udp || kind == 4 || kind == 5;
}

kvSocket::kvSocket(int32_t kind)
    : m_handle(kOsInvalidSocket), m_kind(kind), m_broadcastEnabled(false), m_state(eSocketState_New),
      m_debuggerLink(false), m_tcpConnectPending(false), m_wsOpeningPending(false),
      m_handshakeRequested(false), m_handshakePending(false), m_reliableUdp(false), m_released(false),
      m_handshakeStep(0), m_handshakeStart(0), m_connectStart(0), m_pLinkBuffer(nullptr),
      m_index(-1), m_addressText{}, m_port(0), m_otherPort(0), m_readTimeout(kDefaultTimeout),
      m_writeTimeout(kDefaultTimeout), m_pWebSocketClient(nullptr), m_pOwnerServer(nullptr), m_reassembled(0),
      m_reassemblyText(false)
{
}

kvSocket::kvSocket(OsSocketHandle accepted, int32_t kind) : kvSocket(kind)
{
    m_handle = accepted;
    m_receive.resize(kAcceptedReceiveSize);
}

kvSocket::~kvSocket()
{
    DeleteWebSocketClient();
    Close();
    delete m_pLinkBuffer;
}

// Narrower than Socket_IsStreamKind and Socket_IsDatagramKind: kinds 3, 4 and 5 are refused here.
// An open handle is kept and only its options are set again; when an option fails, the handle
// stays in m_handle until Close or the destructor releases it.
int kvSocket::CreateSocket()
{
    const bool stream = m_kind == eSocketType_tcp || m_kind == eSocketType_ws || m_kind == eSocketType_wss;
    if (!stream && m_kind != eSocketType_udp) return -1;
    if (m_handle == kOsInvalidSocket) {
        m_handle = OsSocket_Open(stream ? EOsSocketType::Stream : EOsSocketType::Datagram);
        if (m_handle == kOsInvalidSocket) {
            g_DebugConsole->Output("Error: Can't create socket\n");
            return -1;
        }
    }
    if (stream) {
        if (!OsSocket_SetNoDelay(m_handle, true)) {
            g_DebugConsole->Output("Error (0x%8x): Could not set socket option\n",
                                   OsSocket_LastErrorNumber());
            return -1;
        }
        // Zero linger makes a close drop the connection at once instead of leaving the port in
        // TIME_WAIT. Here only the debugger's link asks for it, while ConnectTcp turns it on for
        // its outgoing connects.
        if (!OsSocket_SetLinger(m_handle, m_debuggerLink, 0)) {
            g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n",
                                   OsSocket_LastErrorNumber());
            return -1;
        }
    }
    // Must come before bind or connect; without it the IPv6 socket could not use IPv4-mapped
    // addresses.
    if (!OsSocket_SetDualStack(m_handle)) {
        g_DebugConsole->Output("Error attempting to set IPV6_V6ONLY\n");
        return -1;
    }
    if (!OsSocket_SetNonBlocking(m_handle, true))
        g_DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    if (!OsSocket_SetReceiveTimeout(m_handle, m_readTimeout)) return -1;
    return OsSocket_SetSendTimeout(m_handle, m_writeTimeout) ? 0 : -1;
}

int kvSocket::Bind(const SOsSocketAddress& address)
{
    if (OsSocket_Bind(m_handle, address)) return 0;
    g_DebugConsole->Output("Error (0x%8x): Can't bind port\n", OsSocket_LastErrorNumber());
    g_DebugConsole->Output("Setting SO_REUSEADDR and retrying...");
    // The plain bind is tried first, so address reuse is turned on only when the port is refused,
    // for instance because of an old connection in TIME_WAIT.
    OsSocket_SetReuseAddress(m_handle);
    if (OsSocket_Bind(m_handle, address)) return 0;
    g_DebugConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n",
                           OsSocket_LastErrorNumber());
    return -1;
}

int kvSocket::Listen(int backlog)
{
    return OsSocket_Listen(m_handle, backlog) ? 0 : -1;
}

OsSocketHandle kvSocket::Accept()
{
    const OsSocketHandle accepted = OsSocket_Accept(m_handle, nullptr);
    if (accepted == kOsInvalidSocket) Network_LogWSAError();
    return accepted;
}

int kvSocket::SetTimeouts(int readMs, int writeMs)
{
    // Stored even when the calls below fail, because CreateSocket applies these values to a socket
    // opened later.
    m_readTimeout = readMs;
    m_writeTimeout = writeMs;
    if (!OsSocket_SetReceiveTimeout(m_handle, readMs)) return -1;
    return OsSocket_SetSendTimeout(m_handle, writeMs) ? 0 : -1;
}

int kvSocket::SetNoTimeWait()
{
    if (OsSocket_SetLinger(m_handle, true, 0)) return 0;
    g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n", OsSocket_LastErrorNumber());
    return -1;
}

void kvSocket::Close()
{
    OsSocket_Close(m_handle);
    m_handle = kOsInvalidSocket;
}

void kvSocket::ReadPeerName()
{
    SOsSocketAddress peer;
    // Cleared first, so a peer that cannot be read leaves an empty text; m_otherPort then keeps
    // its earlier value.
    m_addressText[0] = '\0';
    if (!OsSocket_PeerAddress(m_handle, &peer)) return;
    Network_AddressToText(peer, m_addressText, kAddressTextSize);
    m_otherPort = peer.port;
}

int kvSocket::Connect(const char* url, int port, bool handshake)
{
    m_handshakeRequested = handshake;
    m_connectStart = Timing_GetTime();
    if (m_kind == eSocketType_ws || m_kind == eSocketType_wss) {
        if (StartWebSocket(url, port) != 0) return -1;
        m_wsOpeningPending = true;
    } else {
        const int result = ConnectTcp(url, port);
        if (result != 0) {
            g_DebugConsole->Output("Socket ConnectWrap failed error:%d\n", result);
            return result > 0 ? -1 : result;
        }
    }
    // Zero means only "started" here: PollConnect finishes the work and posts the result. In
    // blocking mode zero means connected, with the handshake done when one was asked for.
    if (g_network_async_connect) {
        g_DebugConsole->Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                               int(handshake), m_index);
        return 0;
    }
    return ConnectBlocking();
}

int kvSocket::ConnectBlocking()
{
    if (m_pWebSocketClient != nullptr) {
        g_DebugConsole->Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n",
                               m_index, m_url.host.c_str());
        int opened = 0;
        // Zero is still opening and 1 is open; any other value, or running out of time at zero,
        // ends in failure.
        while (opened == 0 && InTime(m_connectStart)) {
            opened = m_pWebSocketClient->Wait(kWebSocketWaitSlice);
            Network_ProcessServers();
        }
        m_wsOpeningPending = false;
        if (opened != 1) {
            DeleteWebSocketClient();
            return -1;
        }
    }
    if (m_handshakeRequested) {
        m_handshakeStep = 0;
        int step = 1;
        // A result of 1 means there is more to do, 0 is failure and 2 completion. The servers run
        // between steps here too.
        while ((step = ProcessVXSHandshake(this)) == 1)
            Network_ProcessServers();
        if (step == 0) {
            DeleteWebSocketClient();
            m_wsOpeningPending = false;
            Close();
            return -1;
        }
    }
    g_DebugConsole->Output("Socket(%d): Synchronous connection completed\n", m_index);
    return 0;
}

int kvSocket::ConnectTcp(const char* host, int port)
{
    SOsSocketAddress address;
    if (!Network_ResolveAddress(host, &address)) return -1;
    address.port = uint16_t(port);
    if (!Network_AddressWithPortToText(address, m_addressText, kAddressTextSize)) {
        g_DebugConsole->Output("Socket WSAAddressToStringA failed\n");
        return -1;
    }
    m_port = port;
    if (m_handle == kOsInvalidSocket && CreateSocket() != 0) return -1;
    OsSocket_SetNoDelay(m_handle, true);
    if (!OsSocket_SetLinger(m_handle, true, 0))
        g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n", OsSocket_LastErrorNumber());
    OsSocket_SetDualStack(m_handle);
    if (!OsSocket_SetNonBlocking(m_handle, true))
        g_DebugConsole->Output("ioctlsocket failed with error: %ld\n", long(OsSocket_LastErrorNumber()));
    if (OsSocket_Connect(m_handle, address) < 0) {
        Close();
        return -1;
    }
    if (g_network_async_connect) {
        m_tcpConnectPending = true;
        // The clock is restarted so that the time spent resolving the host name does not count
        // against the limit.
        m_connectStart = Timing_GetTime();
        return 0;
    }
    // The socket is non-blocking so that this wait, not the OS connect, bounds the time. A failed
    // connect can make the socket writable too, which is why the pending error is read before
    // success is reported.
    const int writable = OsSocket_WaitWritable(m_handle, g_network_connect_timeout);
    if (writable == 1 && OsSocket_PendingError(m_handle) == 0) {
        // Only the blocking path returns the socket to blocking mode; one connected through
        // PollConnect stays non-blocking.
        OsSocket_SetNonBlocking(m_handle, false);
        return 0;
    }
    g_DebugConsole->Output(writable == 1 ? "Socket error connecting\n" : "Socket timeout connecting\n");
    Close();
    return -1;
}

int kvSocket::CheckConnected()
{
    if (OsSocket_PendingError(m_handle) != 0) return -1;
    return OsSocket_WaitWritable(m_handle, 0) == 1 ? 1 : 0;
}

// Clears all three pending flags before posting, so the next PollConnect finds nothing to do and
// the failure is posted once.
void kvSocket::FailConnect()
{
    DeleteWebSocketClient();
    m_tcpConnectPending = false;
    m_wsOpeningPending = false;
    m_handshakePending = false;
    Close();
    Network_PostConnectResult(m_index, false);
}

// A connect phase has finished: the handshake follows when asked for, else the result.
void kvSocket::FinishConnectStep()
{
    if (m_handshakeRequested) {
        // The step may be left over from an earlier connect on this socket, so the handshake is
        // put back to its start.
        m_handshakeStep = 0;
        m_handshakePending = true;
    } else {
        Network_PostConnectResult(m_index, true);
    }
}

// Runs the phases in order and falls through, so a TCP connect that finishes in this call starts
// its handshake in the same call. Each pending flag is cleared as its phase ends; with none set
// the call does nothing.
void kvSocket::PollConnect()
{
    const bool inTime = InTime(m_connectStart);
    if (m_tcpConnectPending) {
        const int connected = CheckConnected();
        // The limit matters only while the connect is undecided: one found complete after the
        // time-out still succeeds.
        if (connected == 0 && inTime) return;
        if (connected == 0)
            g_DebugConsole->Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n",
                                   m_index, (long long)m_connectStart, (long long)Timing_GetTime());
        if (connected != 1) {
            FailConnect();
            return;
        }
        m_tcpConnectPending = false;
        FinishConnectStep();
    }
    if (m_wsOpeningPending) {
        // A missing client counts as 2, a failure, so an opening that has lost its client ends
        // instead of staying pending.
        const int opened = m_pWebSocketClient != nullptr ? m_pWebSocketClient->Poll() : 2;
        if (opened == 0 && !inTime)
            g_DebugConsole->Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n",
                                   m_index, (long long)m_connectStart, (long long)Timing_GetTime());
        if (opened == 2 || (opened == 0 && !inTime)) {
            FailConnect();
            return;
        }
        if (opened == 1) {
            m_wsOpeningPending = false;
            FinishConnectStep();
        }
    }
    if (m_handshakePending) {
        const int step = ProcessVXSHandshake(this);
        if (step == 0) {
            FailConnect();
        } else if (step == 2) {
            m_handshakePending = false;
            Network_PostConnectResult(m_index, true);
        }
    }
}

// The pointer is set to null because ConnectBlocking and PollConnect test it, and so that a second
// call, as from the destructor after FailConnect, deletes nothing.
void kvSocket::DeleteWebSocketClient()
{
    delete m_pWebSocketClient;
    m_pWebSocketClient = nullptr;
}
