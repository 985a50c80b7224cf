// os_socket.cpp: POSIX backend of os_socket.h. Every socket is AF_INET6 (AF_INET when opened
// for IPv4) with SOCK_CLOEXEC; accepted ones get O_NONBLOCK and FD_CLOEXEC from accept4,
// since Linux does not pass the listener's flags on. Sends use MSG_NOSIGNAL so a closed peer
// never ends the process.
#include "os/os_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// Wraps POSIX sockets in functions that signal failure by their return value and keep the reason
// in two thread-local variables. Checked and Fail fill these, and a later success does not clear
// them, so OsSocket_LastError has meaning only right after a failure on the same thread. Addresses
// go out through ToNative, which adapts them to the socket's family, and come back through
// FromNative. A thread blocked in OsSocket_WaitReady can be woken by another through an SOsWake.
thread_local int t_lastErrno = 0;
thread_local EOsSocketError t_lastError = EOsSocketError::None;

EOsSocketError FromErrno(int number)
{
    switch (number) {
    case 0:
        return EOsSocketError::None;
    case EINTR:
        return EOsSocketError::Interrupted;
    case EBADF:
        return EOsSocketError::BadHandle;
    case EACCES:
    case EPERM:
        return EOsSocketError::AccessDenied;
    case EFAULT:
        return EOsSocketError::BadAddress;
    case EINVAL:
        return EOsSocketError::InvalidArgument;
    case EMFILE:
    case ENFILE:
        return EOsSocketError::TooManyFiles;
    // EWOULDBLOCK has the same value on Linux, so a case of its own would not compile.
    case EAGAIN:
        return EOsSocketError::WouldBlock;
    case EINPROGRESS:
        return EOsSocketError::InProgress;
    case EALREADY:
        return EOsSocketError::AlreadyInProgress;
    case ENOTSOCK:
        return EOsSocketError::NotSocket;
    case EDESTADDRREQ:
        return EOsSocketError::DestinationRequired;
    case EPROTOTYPE:
        return EOsSocketError::WrongProtocolType;
    case EPROTONOSUPPORT:
        return EOsSocketError::ProtocolUnsupported;
    case EOPNOTSUPP:
        return EOsSocketError::OperationUnsupported;
    case ETIMEDOUT:
        return EOsSocketError::TimedOut;
    case ECONNREFUSED:
        return EOsSocketError::ConnectionRefused;
    default:
        return EOsSocketError::Other;
    }
}

// Takes the number as an argument so that callers can also record errors that never were in errno,
// such as one read from SO_ERROR.
void Fail(int number)
{
    t_lastErrno = number;
    t_lastError = FromErrno(number);
}

// Records errno and passes `result` on, so each call is one line.
template <typename T> T Checked(T result, T failure)
{
    // errno is meaningful only after a failed call, so a success leaves the earlier record as it
    // was.
    if (result == failure) Fail(errno);
    return result;
}

bool SetInt(OsSocketHandle socket, int level, int name, int value)
{
    return Checked(setsockopt(socket, level, name, &value, sizeof value), -1) == 0;
}

// Zero or less leaves tv at zero, which the system takes as no timeout at all. 1500 becomes 1
// second and 500000 microseconds.
bool SetTimeout(OsSocketHandle socket, int name, int milliseconds)
{
    timeval tv{};
    if (milliseconds > 0) {
        tv.tv_sec = milliseconds / 1000;
        tv.tv_usec = (milliseconds % 1000) * 1000;
    }
    return Checked(setsockopt(socket, SOL_SOCKET, name, &tv, sizeof tv), -1) == 0;
}

// An IPv4 address takes the mapped form: bytes 0 to 9 stay zero, 10 and 11 are FF, and the four
// address bytes fill 12 to 15. Port and flow info change to network byte order, the scope id does
// not.
sockaddr_in6 ToNative6(const SOsSocketAddress& address)
{
    sockaddr_in6 native{};
    native.sin6_family = AF_INET6;
    native.sin6_port = htons(address.port);
    native.sin6_flowinfo = htonl(address.flowInfo);
    native.sin6_scope_id = address.scopeId;
    if (address.family == EOsAddressFamily::IPv4) {
        native.sin6_addr.s6_addr[10] = 0xFF;
        native.sin6_addr.s6_addr[11] = 0xFF;
        std::memcpy(native.sin6_addr.s6_addr + 12, address.bytes, 4);
    } else {
        std::memcpy(native.sin6_addr.s6_addr, address.bytes, 16);
    }
    return native;
}

// A native address of the socket's own family: an IPv4 socket takes IPv4 addresses as they
// are, an IPv6 one takes them mapped.
struct SNativeAddress
{
    // Large enough for either family; length says how much of it the system call should read.
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

SNativeAddress ToNative(OsSocketHandle socket, const SOsSocketAddress& address)
{
    SNativeAddress native;
    int domain = AF_INET6;
    socklen_t length = sizeof domain;
    // A handle is a bare descriptor, so its family has to be asked for. If that fails the IPv6
    // form is used and nothing is recorded here; the call that takes the address reports its own
    // error.
    if (getsockopt(socket, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) domain = AF_INET6;
    if (domain == AF_INET) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(native.storage);
        v4.sin_family = address.family == EOsAddressFamily::IPv4 ? AF_INET : AF_UNSPEC;
        v4.sin_port = htons(address.port);
        std::memcpy(&v4.sin_addr, address.bytes, 4);
        native.length = sizeof v4;
    } else {
        reinterpret_cast<sockaddr_in6&>(native.storage) = ToNative6(address);
        native.length = sizeof(sockaddr_in6);
    }
    return native;
}

// Mapped addresses are not turned back: an IPv4 peer of a dual-stack socket comes out as IPv6 with
// the mapped bytes. A family other than these two leaves *out at its defaults.
void FromNative(const sockaddr_storage& native, SOsSocketAddress* out)
{
    *out = SOsSocketAddress{};
    if (native.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(native);
        out->family = EOsAddressFamily::IPv4;
        out->port = ntohs(v4.sin_port);
        std::memcpy(out->bytes, &v4.sin_addr, 4);
    } else if (native.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(native);
        out->family = EOsAddressFamily::IPv6;
        out->port = ntohs(v6.sin6_port);
        out->flowInfo = ntohl(v6.sin6_flowinfo);
        out->scopeId = v6.sin6_scope_id;
        std::memcpy(out->bytes, &v6.sin6_addr, 16);
    }
}

// getpeername and getsockname share one signature, so the call itself is the parameter. On failure
// *out is not touched.
template <typename Call> bool AddressOf(Call call, OsSocketHandle socket, SOsSocketAddress* out)
{
    sockaddr_storage native{};
    socklen_t length = sizeof native;
    if (Checked(call(socket, reinterpret_cast<sockaddr*>(&native), &length), -1) != 0) return false;
    FromNative(native, out);
    return true;
}

} // namespace

EOsSocketError OsSocket_LastError()
{
    return t_lastError;
}

int OsSocket_LastErrorNumber()
{
    return t_lastErrno;
}

// Unlike OsSocket_Open, this does not turn on SO_REUSEADDR for streams; OsSocket_SetReuseAddress
// does that.
OsSocketHandle OsSocket_OpenIPv4(EOsSocketType type)
{
    const bool stream = type == EOsSocketType::Stream;
    return Checked(socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0), -1);
}

OsSocketHandle OsSocket_Open(EOsSocketType type)
{
    const bool stream = type == EOsSocketType::Stream;
    const int handle = Checked(
        socket(AF_INET6, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, stream ? 0 : IPPROTO_UDP), -1);
    // Linux binds a port whose old connections wait in TIME_WAIT only when those connections
    // allowed it as well, so every stream allows it from the start. For streams that is all
    // it allows: two listeners still cannot share a port.
    if (stream && handle != -1) SetInt(handle, SOL_SOCKET, SO_REUSEADDR, 1);
    return handle;
}

void OsSocket_Close(OsSocketHandle socket)
{
    if (socket != kOsInvalidSocket) close(socket);
}

bool OsSocket_SetNoDelay(OsSocketHandle socket, bool on)
{
    return SetInt(socket, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

// On with 0 seconds makes close discard unsent data and reset the connection; on with more makes
// close wait up to that long for the data to go out.
bool OsSocket_SetLinger(OsSocketHandle socket, bool on, int seconds)
{
    const linger value{on ? 1 : 0, seconds};
    return Checked(setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value), -1) == 0;
}

// Must come before OsSocket_Bind, as Linux refuses to change this option on a bound socket.
bool OsSocket_SetDualStack(OsSocketHandle socket)
{
    return SetInt(socket, IPPROTO_IPV6, IPV6_V6ONLY, 0);
}

bool OsSocket_SetNonBlocking(OsSocketHandle socket, bool on)
{
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = Checked(fcntl(socket, F_GETFL), -1);
    if (flags == -1) return false;
    return Checked(fcntl(socket, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK), -1) != -1;
}

bool OsSocket_SetReceiveTimeout(OsSocketHandle socket, int milliseconds)
{
    return SetTimeout(socket, SO_RCVTIMEO, milliseconds);
}

bool OsSocket_SetSendTimeout(OsSocketHandle socket, int milliseconds)
{
    return SetTimeout(socket, SO_SNDTIMEO, milliseconds);
}

bool OsSocket_SetReuseAddress(OsSocketHandle socket)
{
    return SetInt(socket, SOL_SOCKET, SO_REUSEADDR, 1);
}

bool OsSocket_SetBroadcast(OsSocketHandle socket)
{
    return SetInt(socket, SOL_SOCKET, SO_BROADCAST, 1);
}

bool OsSocket_Bind(OsSocketHandle socket, const SOsSocketAddress& address)
{
    const SNativeAddress native = ToNative(socket, address);
    return Checked(bind(socket, native.Get(), native.length), -1) == 0;
}

bool OsSocket_Listen(OsSocketHandle socket, int backlog)
{
    return Checked(listen(socket, backlog), -1) == 0;
}

// The accepted socket is non-blocking whatever the listener is; a caller that wants blocking calls
// must switch it with OsSocket_SetNonBlocking. The peer may be null.
OsSocketHandle OsSocket_Accept(OsSocketHandle socket, SOsSocketAddress* peer)
{
    sockaddr_storage native{};
    socklen_t length = sizeof native;
    const int accepted = Checked(
        accept4(socket, reinterpret_cast<sockaddr*>(&native), &length, SOCK_NONBLOCK | SOCK_CLOEXEC), -1);
    if (accepted != -1 && peer != nullptr) FromNative(native, peer);
    return accepted;
}

// Returns 0 when connected, 1 when the connection is still being made and -1 on failure. After 1,
// wait with OsSocket_WaitWritable and then ask OsSocket_PendingError how it ended. The 1 is
// recorded as an error too.
int OsSocket_Connect(OsSocketHandle socket, const SOsSocketAddress& address)
{
    const SNativeAddress native = ToNative(socket, address);
    if (connect(socket, native.Get(), native.length) == 0) return 0;
    Fail(errno);
    return errno == EINPROGRESS || errno == EAGAIN ? 1 : -1;
}

// Returns 1 when ready, 0 on timeout and -1 on failure, which includes an interrupting signal.
int OsSocket_WaitWritable(OsSocketHandle socket, int milliseconds)
{
    pollfd entry{socket, POLLOUT, 0};
    const int ready = Checked(poll(&entry, 1, milliseconds), -1);
    if (ready <= 0) return ready;
    // A failed connection shows as POLLERR or POLLHUP. Counting these as ready ends the wait at
    // once, but it means that 1 does not prove success.
    return (entry.revents & (POLLOUT | POLLERR | POLLHUP)) != 0 ? 1 : 0;
}

// Reading SO_ERROR also clears it, so a second call returns 0 unless something new went wrong. The
// first result has to be kept.
int OsSocket_PendingError(OsSocketHandle socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) Fail(error);
    return error;
}

struct SOsWake
{
    int fd; // an eventfd: a counter that polls readable while it is not zero
};

// The caller owns the result and ends it with OsWake_Destroy; null means that no eventfd could be
// made. Being non-blocking, neither signalling nor draining can stall a thread.
SOsWake* OsWake_Create()
{
    const int fd = Checked(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), -1);
    return fd == -1 ? nullptr : new SOsWake{fd};
}

void OsWake_Destroy(SOsWake* wake)
{
    if (wake == nullptr) return;
    close(wake->fd);
    delete wake;
}

// Signals add up in the counter and stay until a wait drains them, so one sent before the wait
// begins is not lost. Three signals sent before a wait cause a single wake-up.
void OsWake_Signal(SOsWake* wake)
{
    const uint64_t one = 1;
    // A full counter still polls readable, so a failed write loses no wake-up.
    [[maybe_unused]] const ssize_t written = write(wake->fd, &one, sizeof one);
}

// Returns the kOsReady bits that apply, 0 on timeout or -1 on failure; a negative time waits
// without limit. A wake-up and socket readiness can be reported together.
int OsSocket_WaitReady(OsSocketHandle socket, bool read, bool write, SOsWake* wake, int milliseconds)
{
    // poll skips entries with a negative descriptor, so without a wake object the second entry
    // stays silent.
    pollfd entries[2] = {{socket, short((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0},
                         {wake != nullptr ? wake->fd : -1, POLLIN, 0}};
    int ready;
    // A signal does not end the wait; each retry starts with the full time again.
    do {
        ready = poll(entries, 2, milliseconds < 0 ? -1 : milliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        Fail(errno);
        return -1;
    }
    int bits = 0;
    const short revents = entries[0].revents;
    // Errors and hang-ups count as ready in the directions asked for, so the caller's next read or
    // write meets the actual error.
    if (read && (revents & (POLLIN | POLLERR | POLLHUP)) != 0) bits |= kOsReadyRead;
    if (write && (revents & (POLLOUT | POLLERR | POLLHUP)) != 0) bits |= kOsReadyWrite;
    if ((entries[1].revents & POLLIN) != 0) {
        uint64_t count = 0;
        // Reading resets the counter to zero; without it the next wait would return at once. The
        // :: is needed because the parameter named read hides the function.
        [[maybe_unused]] const ssize_t got = ::read(wake->fd, &count, sizeof count);
        bits |= kOsReadyWoken;
    }
    return bits;
}

// Ends both directions but keeps the descriptor, so OsSocket_Close is still needed.
void OsSocket_Shutdown(OsSocketHandle socket)
{
    shutdown(socket, SHUT_RDWR);
}

bool OsSocket_PeerAddress(OsSocketHandle socket, SOsSocketAddress* out)
{
    return AddressOf(getpeername, socket, out);
}

bool OsSocket_LocalAddress(OsSocketHandle socket, SOsSocketAddress* out)
{
    return AddressOf(getsockname, socket, out);
}

// A failed query also returns 0, so the result alone does not tell it from an empty queue.
int OsSocket_BytesAvailable(OsSocketHandle socket)
{
    int count = 0;
    if (Checked(ioctl(socket, FIONREAD, &count), -1) != 0) return 0;
    return count;
}

int OsSocket_NextDatagramSize(OsSocketHandle socket)
{
    // MSG_TRUNC makes a peek report the whole datagram's length, also for an empty one,
    // which FIONREAD cannot tell apart from an empty queue.
    char probe;
    // The peek leaves the datagram queued for the real receive. MSG_DONTWAIT makes an empty queue
    // return -1 with WouldBlock even on a blocking socket.
    const ssize_t size = recv(socket, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0) {
        Fail(errno);
        return -1;
    }
    return int(size);
}

// On a stream 0 means that the peer has closed its side, provided size was not 0; -1 is a failure.
int OsSocket_Receive(OsSocketHandle socket, void* bytes, int size)
{
    return int(Checked(recv(socket, bytes, size_t(size), 0), ssize_t(-1)));
}

// A datagram longer than size is cut without notice here; OsSocket_ReceiveDatagram reports that
// case as a failure.
int OsSocket_ReceiveFrom(OsSocketHandle socket, void* bytes, int size, SOsSocketAddress* from)
{
    sockaddr_storage native{};
    socklen_t length = sizeof native;
    const ssize_t count = Checked(
        recvfrom(socket, bytes, size_t(size), 0, reinterpret_cast<sockaddr*>(&native), &length), ssize_t(-1));
    if (count >= 0 && from != nullptr) FromNative(native, from);
    return int(count);
}

// The result can be smaller than size on a stream; the caller then has to send the rest.
int OsSocket_Send(OsSocketHandle socket, const void* bytes, int size)
{
    return int(Checked(send(socket, bytes, size_t(size), MSG_NOSIGNAL), ssize_t(-1)));
}

int OsSocket_SendTo(OsSocketHandle socket, const void* bytes, int size, const SOsSocketAddress& to)
{
    const SNativeAddress native = ToNative(socket, to);
    return int(
        Checked(sendto(socket, bytes, size_t(size), MSG_NOSIGNAL, native.Get(), native.length), ssize_t(-1)));
}

int OsSocket_ReceiveDatagram(OsSocketHandle socket, void* bytes, int size, SOsSocketAddress* from)
{
    // Linux cuts a datagram to the buffer; MSG_TRUNC tells its whole length, so a cut one
    // can fail as it would where the system refuses it.
    sockaddr_storage native{};
    socklen_t length = sizeof native;
    const ssize_t count = Checked(
        recvfrom(socket, bytes, size_t(size), MSG_TRUNC, reinterpret_cast<sockaddr*>(&native), &length),
        ssize_t(-1));
    // With size 512, a datagram of 600 bytes gives count 600 and fails. It has left the queue by
    // then, and *from is not filled. FromErrno has no case for EMSGSIZE, so the error reads Other
    // and only the number is exact.
    if (count > size) {
        Fail(EMSGSIZE);
        return -1;
    }
    if (count >= 0 && from != nullptr) FromNative(native, from);
    return int(count);
}

// Never blocks, since the timeout is 0. Returns how many sockets are ready, or -1, in which case
// every readable entry is 0. Errors and hang-ups count as readable so that the next receive finds
// them.
int OsSocket_PollReadable(const OsSocketHandle* sockets, uint8_t* readable, int count)
{
    // poll, not select: fd_set cannot hold descriptors of 1024 and above. The list keeps
    // its capacity, so a steady set of sockets costs no allocation per pass.
    thread_local std::vector<pollfd> entries;
    entries.resize(size_t(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        entries[size_t(i)] = pollfd{sockets[i], POLLIN, 0};
    const int ready = Checked(poll(entries.data(), nfds_t(entries.size()), 0), -1);
    for (int i = 0; i < count; ++i)
        readable[i] = ready > 0 && (entries[size_t(i)].revents & (POLLIN | POLLERR | POLLHUP)) != 0 ? 1 : 0;
    return ready;
}

int OsSocket_Resolve(const char* name, SOsSocketAddress* out, int capacity, int* count)
{
    *count = 0;
    addrinfo hints{};
    hints.ai_flags = AI_ALL | AI_ADDRCONFIG;
    hints.ai_family = AF_UNSPEC;
    addrinfo* results = nullptr;
    const int status = getaddrinfo(name, nullptr, &hints, &results);
    if (status != 0) {
        // getaddrinfo returns its own EAI codes, so after this failure OsSocket_LastErrorNumber
        // holds one of those and not an errno value.
        t_lastErrno = status;
        t_lastError = status == EAI_SERVICE ? EOsSocketError::ServiceNotFound : EOsSocketError::Other;
        return status;
    }
    // Addresses beyond capacity are dropped, so *count never exceeds it.
    for (const addrinfo* r = results; r != nullptr && *count < capacity; r = r->ai_next) {
        if (r->ai_family != AF_INET && r->ai_family != AF_INET6) continue;
        sockaddr_storage native{};
        std::memcpy(&native, r->ai_addr, r->ai_addrlen);
        FromNative(native, &out[(*count)++]);
    }
    freeaddrinfo(results);
    return 0;
}

// Gives the first address found. Unlike OsSocket_Resolve, a failure is only returned, not recorded
// for OsSocket_LastError, and out is left untouched.
int OsSocket_ResolveIPv4(const char* name, uint8_t out[4])
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const int status = getaddrinfo(name, nullptr, &hints, &results);
    if (status != 0) return status;
    // Success means at least one result, and the AF_INET hint makes it a sockaddr_in.
    std::memcpy(out, &reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr, 4);
    freeaddrinfo(results);
    return 0;
}

// A room of 16 is enough for any IPv4 text and 46 for any IPv6 text, closing zero included. Too
// little room returns false without recording an error.
bool OsSocket_NumericText(EOsAddressFamily family, const uint8_t* bytes, char* out, int room)
{
    const int af = family == EOsAddressFamily::IPv4 ? AF_INET : AF_INET6;
    return inet_ntop(af, bytes, out, socklen_t(room)) != nullptr;
}
