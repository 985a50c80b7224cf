// udp.cpp: see udp.h. Log lines name failures by the codes the rollback logs have always
// shown where ours match (10035 nothing waiting, 10038 no socket), by the system's number
// otherwise.
#include "rollback/udp.h"

#include "rollback/rollback_log.h"

#include <cstring>

namespace {

constexpr int kWouldBlockCode = 10035;
constexpr int kNotSocketCode = 10038;

// Call this right after the socket call that failed, as a later call may replace the system's last
// error.
int LastSocketErrorCode()
{
    switch (OsSocket_LastError()) {
    case EOsSocketError::WouldBlock:
        return kWouldBlockCode;
    case EOsSocketError::BadHandle:
    case EOsSocketError::NotSocket:
        return kNotSocketCode;
    default:
        return OsSocket_LastErrorNumber();
    }
}

// The four bytes are copied as they lie in memory, with no byte-order swap, and FromOs copies them
// back the same way, so an address survives the round trip unchanged.
SOsSocketAddress ToOs(const UdpAddress& address)
{
    SOsSocketAddress os;
    os.family = EOsAddressFamily::IPv4;
    os.port = address.port;
    std::memcpy(os.bytes, &address.address, 4);
    return os;
}

UdpAddress FromOs(const SOsSocketAddress& os)
{
    UdpAddress address;
    std::memcpy(&address.address, os.bytes, 4);
    address.port = os.port;
    return address;
}

} // namespace

// If the conversion fails, out becomes an empty string, provided there is room for the terminator.
void UdpAddress_Text(const UdpAddress& address, char* out, int32_t room)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &address.address, 4);
    if (!OsSocket_NumericText(EOsAddressFamily::IPv4, bytes, out, room) && room > 0) out[0] = '\0';
}

// _socket is assigned only once both the bind and the address lookup have worked. On either
// failure the new handle is closed and _socket keeps its default; the constructor reports this
// only in the log.
UdpSocket::UdpSocket(uint16_t port)
{
    const OsSocketHandle socket = OsSocket_OpenIPv4(EOsSocketType::Datagram);
    // As the transport always has: shared port, no linger, never blocking; unchecked.
    OsSocket_SetReuseAddress(socket);
    OsSocket_SetLinger(socket, false, 0);
    OsSocket_SetNonBlocking(socket, true);
    SOsSocketAddress any;
    any.family = EOsAddressFamily::IPv4;
    any.port = port;
    if (!OsSocket_Bind(socket, any)) {
        OsSocket_Close(socket);
        RollbackLog("UDP could not bind to port %d.\n", port);
        return;
    }
    // Port 0 lets the system choose a port, so the log shows the one read back from the socket,
    // not the one asked for.
    SOsSocketAddress bound;
    if (!OsSocket_LocalAddress(socket, &bound)) {
        OsSocket_Close(socket);
        RollbackLog("UDP failed to get sockname\n");
        return;
    }
    _socket = socket;
    RollbackLog("UDP bound to port %d.\n", bound.port);
}

UdpSocket::~UdpSocket()
{
    OsSocket_Close(_socket);
}

void UdpSocket::SendTo(const uint8_t* bytes, int32_t length, int32_t flags, const UdpAddress& to)
{
    const int sent = OsSocket_SendTo(_socket, bytes, length, ToOs(to));
    if (sent < 0)
        RollbackLog("unknown error in sendto (erro: %d  wsaerr: %d).\n", sent, LastSocketErrorCode());
    if (!RollbackLog_Enabled()) return;
    char text[16];
    UdpAddress_Text(to, text, sizeof text);
    RollbackLog("sent packet length %d to %s:%d (ret:%d).\n", length, text, to.port, sent);
}

// Answers the length, or -1 both when nothing is waiting and on an error; from is written only on
// success. Nothing waiting is the normal end of a poll, so it is not logged.
int32_t UdpSocket::RecvFrom(uint8_t* buffer, UdpAddress* from, int32_t size)
{
    SOsSocketAddress source;
    const int length = OsSocket_ReceiveDatagram(_socket, buffer, size, &source);
    if (length < 0) {
        const int code = LastSocketErrorCode();
        if (code != kWouldBlockCode) RollbackLog("recvfrom WSAGetLastError returned %d (%x).\n", code, code);
        return -1;
    }
    *from = FromOs(source);
    if (RollbackLog_Enabled()) {
        char text[16];
        UdpAddress_Text(*from, text, sizeof text);
        RollbackLog("recvfrom returned (len:%d  from:%s:%d).\n", length, text, from->port);
    }
    return length;
}

void Udp::Init(uint16_t port, PollSinkList* sinks, Callbacks* callbacks)
{
    Init(std::make_unique<UdpSocket>(port), sinks, callbacks);
}

// Takes ownership of the socket, while callbacks stays a plain pointer that must remain valid as
// long as polling goes on. Registering comes last, because OnPoll uses both members without
// checking them.
void Udp::Init(std::unique_ptr<UdpBackend> socket, PollSinkList* sinks, Callbacks* callbacks)
{
    _socket = std::move(socket);
    _callbacks = callbacks;
    sinks->Add(this);
}

void Udp::SendTo(const uint8_t* bytes, int32_t length, int32_t flags, const UdpAddress& to)
{
    // Counted before the send and whatever its outcome, so the totals cover attempts, in payload
    // bytes.
    _packets_sent++;
    _bytes_sent += static_cast<uint32_t>(length);
    _socket->SendTo(bytes, length, flags, to);
}

// Empties the socket in one poll, stopping at the first negative length; a length of 0 is still
// counted and passed on. The handlers get a pointer into a buffer that the next datagram
// overwrites, so they must copy whatever they keep.
bool Udp::OnPoll()
{
    uint8_t buffer[kUdpReceiveBufferBytes];
    UdpAddress from;
    for (int32_t length; (length = _socket->RecvFrom(buffer, &from, sizeof buffer)) >= 0;) {
        _packets_received++;
        _bytes_received += static_cast<uint32_t>(length);
        // The magic alone tells the two kinds apart: a direct peer message starts with four
        // zero bytes.
        if (UdpRelayMsg_HasMagic(buffer, length)) {
            const UdpRelayMsg msg = UdpRelayMsg_Decode(buffer, length);
            _callbacks->HandleRelayMessage(from, msg, length);
        } else {
            _callbacks->HandleDatagram(from, buffer, length);
        }
    }
    return true;
}
