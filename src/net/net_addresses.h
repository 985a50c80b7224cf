// net_addresses.h: what every socket path shares: a host name or address text turned into
// the one IPv6 socket address the dual-stack sockets use (IPv4 as ::ffff:a.b.c.d), socket
// addresses back into numeric text, and the diagnostic lines of the networking code.
#pragma once

#include "os/os_socket.h"

#include <cstdint>

// "localhost" is looked up as "127.0.0.1"; of the results the last IPv4 one wins, else the
// last IPv6 one. False when the name does not resolve.
bool Network_ResolveAddress(const char* name, SOsSocketAddress* out);
// Numeric text: dotted for IPv4 and IPv4-mapped addresses, with "%scope" for link-local
// IPv6 ones; empty for anything else.
void Network_AddressToText(const SOsSocketAddress& address, char* text, int room);
// Network_ResolveAddress, then Network_AddressToText into text (64 bytes); false when
// either fails.
bool Network_ResolveToText(const char* name, char* text);
// The address with its port: "a.b.c.d:port" or "[v6]:port". False when it does not fit.
bool Network_AddressWithPortToText(const SOsSocketAddress& address, char* text, int room);

// The line of the last socket failure, when it is one the engine names.
void Network_LogWSAError();
// The "-networkdebug" dump: per 16 bytes, offset, hex and printable characters.
void Network_LogHexDump(const uint8_t* bytes, int count);
