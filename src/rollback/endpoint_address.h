// endpoint_address.h: endpoint address texts of the rollback layer: a dotted quad or a host
// name, optionally with ":port". Addresses come out in network byte order, as they stand in
// a socket address; ports in host order. A host name blocks the caller while it resolves.
#pragma once

#include <cstdint>

// The address of `text` (no port). False, with a log line, when it is empty or does not
// resolve; `address` is then unchanged.
bool ParseAddress(const char* text, uint32_t* address);
// "host:port": the port keeps the low 16 bits of its number (65537 is 1); a number beyond
// 32 bits fails.
bool ParseAddress(const char* text, uint32_t* address, uint16_t* port);
// IPv4 lookup of a host name or a dotted quad.
bool ResolveHostName(const char* text, uint32_t* address);
