// reliable_udp.h: delivery checks for UDP sockets. Every packet carries a CRC-32, reliable
// packets a sequence number; receivers drop duplicates and acknowledge what they got, and
// senders resend what is not acknowledged. Packet: {CRC of bytes 4.., type (0 plain,
// 1 reliable, 2 acknowledgements), 3 zero bytes, sequence number (types 1 and 2)}.
// Invariant: the resend list stays in order of last send, so the timer walk stops at the
// first entry not yet due. A socket's peers and resend entries go when the socket goes.
#pragma once

#include <cstdint>

constexpr int32_t kRelyPlainHeader = 8;
constexpr int32_t kRelyHeader = 12;
// Peers kept per socket, and resend entries per socket; beyond them the newest sender's
// datagram is dropped / the oldest entry is dropped.
constexpr int32_t kRelyMaxPeersPerSocket = 4096;
constexpr int32_t kRelyMaxResendsPerSocket = 4096;

// Sends a type-1 packet and keeps it for resending: what Rely_Resend gave.
int32_t Rely_SendReliable(int32_t socket, const char* address, int32_t port, const uint8_t* payload,
                          int32_t size);
// The datagram's payload (and its header length) to deliver, or null.
const uint8_t* Rely_HandleIncoming(int32_t socket, const uint8_t* bytes, int32_t count, const char* sender,
                                   int32_t senderPort, int32_t* headerLength);
// The acknowledgement and resend timers; once per Network_Tick, under "SocketMutex".
void Rely_Tick();
// "resend_time" (seconds, at most 30) and "ack_send_time" (at most 10); others are ignored.
void Rely_SetOption(const char* key, const char* value);
// Forgets the socket's peers and resend entries (the socket is going).
void Rely_ForgetSocket(int32_t socket);
