// os_socket.h: the stream and datagram sockets of the networking subsystem. Every socket is
// one IPv6 endpoint that also reaches IPv4 peers as ::ffff:a.b.c.d (or, opened for it, an
// IPv4 endpoint alone), is never inherited by programs the game starts, and never raises a
// signal when its peer has gone. Readiness is
// asked with a zero time-out, so nothing here waits unless a call says it does.
// Failures return false, -1 or kOsInvalidSocket and leave the reason in OsSocket_LastError.
#pragma once

#include <cstdint>

using OsSocketHandle = int;
constexpr OsSocketHandle kOsInvalidSocket = -1;

enum class EOsSocketType
{
    Stream,
    Datagram
};

// The failures the engine names in its diagnostics; any other is Other.
enum class EOsSocketError
{
    None,
    Interrupted,
    BadHandle,
    AccessDenied,
    BadAddress,
    InvalidArgument,
    TooManyFiles,
    WouldBlock,
    InProgress,
    AlreadyInProgress,
    NotSocket,
    DestinationRequired,
    WrongProtocolType,
    ProtocolUnsupported,
    OperationUnsupported,
    TimedOut,
    ConnectionRefused,
    ServiceNotFound,
    Other
};

enum class EOsAddressFamily : uint16_t
{
    None,
    IPv4,
    IPv6
};

struct SOsSocketAddress
{
    EOsAddressFamily family = EOsAddressFamily::None;
    uint16_t port = 0; // host order
    uint32_t flowInfo = 0;
    uint32_t scopeId = 0;
    uint8_t bytes[16] = {}; // IPv4: the first four, network order
};

// The last failure on the calling thread, and its system number for log lines.
EOsSocketError OsSocket_LastError();
int OsSocket_LastErrorNumber();

// A new IPv6 socket (blocking until told otherwise), or kOsInvalidSocket.
OsSocketHandle OsSocket_Open(EOsSocketType type);
// A new socket that speaks IPv4 alone (blocking until told otherwise), or kOsInvalidSocket.
// The address calls below take and give IPv4 addresses on it.
OsSocketHandle OsSocket_OpenIPv4(EOsSocketType type);
void OsSocket_Close(OsSocketHandle socket);

bool OsSocket_SetNoDelay(OsSocketHandle socket, bool on);
bool OsSocket_SetLinger(OsSocketHandle socket, bool on, int seconds);
bool OsSocket_SetDualStack(OsSocketHandle socket); // IPv4 peers reach the socket too
bool OsSocket_SetNonBlocking(OsSocketHandle socket, bool on);
bool OsSocket_SetReceiveTimeout(OsSocketHandle socket, int milliseconds); // 0: none
bool OsSocket_SetSendTimeout(OsSocketHandle socket, int milliseconds);
bool OsSocket_SetReuseAddress(OsSocketHandle socket);
bool OsSocket_SetBroadcast(OsSocketHandle socket);

bool OsSocket_Bind(OsSocketHandle socket, const SOsSocketAddress& address);
bool OsSocket_Listen(OsSocketHandle socket, int backlog);
// The accepted connection, already non-blocking and not inherited; its peer in *peer.
OsSocketHandle OsSocket_Accept(OsSocketHandle socket, SOsSocketAddress* peer);
// 0 connected, 1 under way (non-blocking), -1 failed.
int OsSocket_Connect(OsSocketHandle socket, const SOsSocketAddress& address);
// Waits at most `milliseconds` for the socket to become writable: 1 writable, 0 not yet,
// -1 failed.
int OsSocket_WaitWritable(OsSocketHandle socket, int milliseconds);
// The failure an asynchronous connect ended with: 0 none, else the system number (also
// left as the last error).
int OsSocket_PendingError(OsSocketHandle socket);
bool OsSocket_PeerAddress(OsSocketHandle socket, SOsSocketAddress* out);
bool OsSocket_LocalAddress(OsSocketHandle socket, SOsSocketAddress* out);

// Bytes a stream can read now; 0 on failure.
int OsSocket_BytesAvailable(OsSocketHandle socket);
// The length of the datagram at the front of the queue (0 for an empty one), or -1 when
// none is queued.
int OsSocket_NextDatagramSize(OsSocketHandle socket);
// Counts moved; 0 when a stream's peer has closed, -1 on failure.
int OsSocket_Receive(OsSocketHandle socket, void* bytes, int size);
int OsSocket_ReceiveFrom(OsSocketHandle socket, void* bytes, int size, SOsSocketAddress* from);
int OsSocket_Send(OsSocketHandle socket, const void* bytes, int size);
int OsSocket_SendTo(OsSocketHandle socket, const void* bytes, int size, const SOsSocketAddress& to);
// One datagram into `bytes`: its length, or -1 on failure. A datagram longer than `size`
// is a failure (system number EMSGSIZE) and is gone, as the receive of a system that
// refuses to cut datagrams would leave it.
int OsSocket_ReceiveDatagram(OsSocketHandle socket, void* bytes, int size, SOsSocketAddress* from);

// Zero-time-out readiness of `count` sockets: readable[i] is 1 for each socket that can be
// read (or has closed or failed). The number of such sockets, or -1.
int OsSocket_PollReadable(const OsSocketHandle* sockets, uint8_t* readable, int count);

// Looks a host name or numeric address up (IPv4 and IPv6, only families this host has
// addresses for): 0 with up to `capacity` results in the resolver's order, else the
// resolver's non-zero status.
int OsSocket_Resolve(const char* name, SOsSocketAddress* out, int capacity, int* count);
// Looks `name` up for IPv4 alone (numeric texts need no name service; no other hint, so a
// host with nothing but loopback still answers): 0 with the first address's four bytes in
// `out`, else the resolver's non-zero status.
int OsSocket_ResolveIPv4(const char* name, uint8_t out[4]);
// The numeric text of 4 (IPv4) or 16 (IPv6) address bytes; false when it does not fit.
bool OsSocket_NumericText(EOsAddressFamily family, const uint8_t* bytes, char* out, int room);

// A wake-up a thread waiting on a socket can be given from another thread (a stop).
struct SOsWake;
SOsWake* OsWake_Create(); // null when the system has none left
void OsWake_Destroy(SOsWake* wake);
void OsWake_Signal(SOsWake* wake);

enum : int
{
    kOsReadyRead = 1,
    kOsReadyWrite = 2,
    kOsReadyWoken = 4
};
// Waits at most `milliseconds` (negative: without limit) until the socket can be read
// (or has closed or failed) or written, as asked, or the wake is signalled (which also
// clears it). The kOsReady* bits that hold; 0 on time-out, -1 on failure.
int OsSocket_WaitReady(OsSocketHandle socket, bool read, bool write, SOsWake* wake, int milliseconds);
// Ends both directions at once: a thread blocked on the socket returns.
void OsSocket_Shutdown(OsSocketHandle socket);
