// net_addresses.cpp: address lookup, address text and the networking diagnostics.
#include "net/net_addresses.h"

#include "platform/console.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Turns names into socket addresses, addresses into text, and socket errors and raw bytes into
// console lines. A lookup rewrites an IPv4 result into its mapped IPv6 form, and the text side
// undoes that mapping, so the same host still reads as dotted text. Network_ResolveToText chains
// the two halves; it and Network_AddressWithPortToText take an empty text as the sign that an
// address could not be written. No state is kept between calls, and the callers own the output
// buffers.
constexpr int kMaxResults = 64;

bool IsMapped(const SOsSocketAddress& address)
{
    static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return address.family == EOsAddressFamily::IPv6 && std::memcmp(address.bytes, kMappedPrefix, 12) == 0;
}

bool IsLinkLocal(const SOsSocketAddress& address)
{
    // Tests the ten-bit prefix fe80::/10: the mask keeps the top two bits of the second byte, so
    // FE 80 to FE BF match and FE C0 does not. The family is not tested, so call this for IPv6
    // addresses only.
    return address.bytes[0] == 0xFE && (address.bytes[1] & 0xC0) == 0x80;
}

SOsSocketAddress ToMapped(const SOsSocketAddress& v4)
{
    SOsSocketAddress mapped;
    mapped.family = EOsAddressFamily::IPv6;
    mapped.port = v4.port;
    // Bytes 0 to 9 are not written, so this relies on a new SOsSocketAddress starting zeroed;
    // otherwise IsMapped would not recognise the result.
    mapped.bytes[10] = 0xFF;
    mapped.bytes[11] = 0xFF;
    std::memcpy(mapped.bytes + 12, v4.bytes, 4);
    return mapped;
}

struct SErrorLine
{
    EOsSocketError error;
    const char* line;
};

constexpr SErrorLine kErrorLines[] = {
    {EOsSocketError::Interrupted, "Error (WSAEINTR): interrupted system call\n"},
    {EOsSocketError::BadHandle, "Error (WSAEBADF): bad file number\n"},
    {EOsSocketError::AccessDenied, "Error (WSAEACCES): permission denied\n"},
    {EOsSocketError::BadAddress, "Error (WSAEFAULT): bad address\n"},
    {EOsSocketError::InvalidArgument, "Error (WSAEINVAL): invalid argument\n"},
    {EOsSocketError::TooManyFiles, "Error (WSAEMFILE): too many open files\n"},
    {EOsSocketError::WouldBlock, "Error (WSAEWOULDBLOCK): operation would block\n"},
    {EOsSocketError::InProgress, "Error (WSAEINPROGRESS): operation now in progress\n"},
    {EOsSocketError::AlreadyInProgress, "Error (WSAEALREADY): operation already in progress\n"},
    {EOsSocketError::NotSocket, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
    {EOsSocketError::DestinationRequired, "Error (WSAEDESTADDRREQ): destination address required\n"},
    {EOsSocketError::WrongProtocolType, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
    {EOsSocketError::ProtocolUnsupported, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
    {EOsSocketError::OperationUnsupported, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
    {EOsSocketError::TimedOut, "Error (WSAETIMEDOUT): Connection timed out.\n"},
    {EOsSocketError::ConnectionRefused, "Error (WSAECONNREFUSED): Connection refused.\n"},
    {EOsSocketError::ServiceNotFound, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
};

} // namespace

bool Network_ResolveAddress(const char* name, SOsSocketAddress* out)
{
    if (name == nullptr) return false;
    if (std::strcmp(name, "localhost") == 0) name = "127.0.0.1";
    SOsSocketAddress results[kMaxResults];
    int count = 0;
    // At most kMaxResults addresses are considered. On every false return *out is left untouched.
    if (OsSocket_Resolve(name, results, kMaxResults, &count) != 0) return false;
    const SOsSocketAddress* v4 = nullptr;
    const SOsSocketAddress* v6 = nullptr;
    for (int i = 0; i < count; ++i) {
        // A mapped result counts as IPv4 here, so it is preferred over a native IPv6 one just as a
        // plain IPv4 result is.
        if (results[i].family == EOsAddressFamily::IPv4 || IsMapped(results[i]))
            v4 = &results[i];
        else
            v6 = &results[i];
    }
    const SOsSocketAddress* chosen = v4 != nullptr ? v4 : v6;
    if (chosen == nullptr) return false;
    *out = chosen->family == EOsAddressFamily::IPv4 ? ToMapped(*chosen) : *chosen;
    return true;
}

void Network_AddressToText(const SOsSocketAddress& address, char* text, int room)
{
    if (room <= 0) return;
    // The text is made empty before the family is looked at, so an address of another family
    // leaves an empty string.
    text[0] = '\0';
    if (address.family == EOsAddressFamily::IPv4) {
        OsSocket_NumericText(EOsAddressFamily::IPv4, address.bytes, text, room);
    } else if (IsMapped(address)) {
        OsSocket_NumericText(EOsAddressFamily::IPv4, address.bytes + 12, text, room);
    } else if (address.family == EOsAddressFamily::IPv6) {
        if (!OsSocket_NumericText(EOsAddressFamily::IPv6, address.bytes, text, room)) {
            text[0] = '\0';
            return;
        }
        // A link-local address is only meaningful together with its interface, so the scope is
        // appended, as in fe80::1%3. The append starts at the terminator and is cut short if the
        // room runs out.
        if (IsLinkLocal(address)) {
            const size_t used = std::strlen(text);
            std::snprintf(text + used, size_t(room) - used, "%%%u", address.scopeId);
        }
    }
}

bool Network_ResolveToText(const char* name, char* text)
{
    SOsSocketAddress address;
    if (!Network_ResolveAddress(name, &address)) return false;
    Network_AddressToText(address, text, 64);
    return text[0] != '\0';
}

bool Network_AddressWithPortToText(const SOsSocketAddress& address, char* text, int room)
{
    char numeric[64];
    Network_AddressToText(address, numeric, sizeof numeric);
    if (numeric[0] == '\0') return false;
    // Mapped addresses were written as dotted text, so they take the form without brackets. The
    // brackets keep the colons of an IPv6 address apart from the one before the port.
    const bool v6 = address.family == EOsAddressFamily::IPv6 && !IsMapped(address);
    const int n =
        std::snprintf(text, size_t(room), v6 ? "[%s]:%u" : "%s:%u", numeric, unsigned(address.port));
    // snprintf returns the length it wanted, so n equal to room already means the last character
    // was lost to the terminator.
    return n > 0 && n < room;
}

void Network_LogWSAError()
{
    const EOsSocketError error = OsSocket_LastError();
    // An error that has no row in the table prints nothing.
    for (const SErrorLine& row : kErrorLines) {
        if (row.error == error) {
            g_DebugConsole->Output("%s", row.line);
            return;
        }
    }
}

void Network_LogHexDump(const uint8_t* bytes, int count)
{
    // Each pass prints up to 16 bytes: a count of 20 gives a line of 16 at offset 0 and a line of
    // 4 at offset 00000010. A count of zero or less prints nothing.
    for (int line = 0; line < count; line += 16) {
        const int n = count - line < 16 ? count - line : 16;
        // A full line needs 12 characters of offset, 48 of hex, a tab and 32 of text, 93 in all
        // plus the terminator. Widening the line means checking this size again.
        char text[128];
        int used = std::snprintf(text, sizeof text, "%08x :: ", unsigned(line));
        for (int i = 0; i < n; ++i)
            used += std::snprintf(text + used, sizeof text - size_t(used), " %02x", bytes[line + i]);
        // The tab overwrites the terminator; the loop below runs at least once and writes a new
        // one.
        text[used++] = '\t';
        for (int i = 0; i < n; ++i) {
            const unsigned char c = bytes[line + i];
            used += std::snprintf(text + used, sizeof text - size_t(used), " %c", std::isalnum(c) ? c : '.');
        }
        g_DebugConsole->Output("%s\n", text);
    }
}
