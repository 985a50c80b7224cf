// reliable_udp.cpp: the reliable layer's peers, resend list and timers. Packets waiting for
// an acknowledgement live in buffers of the buffer table, owned by their resend entry.
// Peers and resend entries are counted per socket and bounded, because a spoofed sender
// would otherwise make the layer keep (and resend acknowledgements to) it for ever.
#include "net/reliable_udp.h"

#include "net/packet_protocol.h"
#include "net/socket_table.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/crc32.h"
#include "platform/timing.h"

#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

// Slot indices run from 0 to 254, so they fit the uint8_t read and write fields of SPeer.
constexpr int kRingSlots = 255;
// Pending acknowledgements go out at once at this count, before the ring could wrap.
constexpr int kAckAtOnce = kRingSlots - 1;

// These values travel in byte 4 of each packet, so changing one breaks communication with peers
// that use the old numbering.
enum ERelyType : uint8_t
{
    eRely_Plain = 0,
    eRely_Reliable = 1,
    eRely_Acks = 2,
};

// One remote sender, identified by socket, address and port together. The ring serves two
// purposes: the slots from read up to write still await acknowledgement, while the whole ring is
// the memory used to spot duplicates. When read equals write nothing is pending, so at most 254
// slots may be pending at once.
struct SPeer
{
    std::string address;
    int32_t port;
    int32_t socket;
    uint32_t received[kRingSlots];
    uint8_t read;    // first slot not yet acknowledged
    uint8_t write;   // next slot to fill
    int64_t lastAck; // microseconds
};

// A sent packet that is repeated until its number is acknowledged. Remove entries through
// DropResend, which also frees the buffer and corrects the socket's count.
struct SResend
{
    int32_t sequence;
    int32_t packet; // buffer index, owned
    std::string address;
    int32_t port;
    int32_t socket;
    int64_t lastSend; // microseconds
};

std::list<SPeer> g_Peers;     // creation order
std::list<SResend> g_Resends; // oldest send first
// One counter numbers the packets of all sockets. It starts at 1 because a new peer's ring is
// filled with zeros, and a packet numbered 0 would look like a duplicate there.
uint32_t g_Sequence = 1;
float g_ResendTime = 3.0f;  // seconds
float g_AckSendTime = 1.0f; // seconds
int32_t g_PeerCount[kSocketTableSize];
int32_t g_ResendCount[kSocketTableSize];

// The unsigned comparison also catches negative sockets: -1 becomes 4294967295. All sockets
// outside the table share one spare counter, so callers can count without a range check of their
// own.
int32_t& CountOf(int32_t* counts, int32_t socket)
{
    static int32_t outside = 0;
    return uint32_t(socket) < uint32_t(kSocketTableSize) ? counts[socket] : outside;
}

// Adding kRingSlots keeps the difference from going negative after write has wrapped. With read
// 250 and write 3 the result is (3 + 255 - 250) % 255 = 8: slots 250 to 254 and 0 to 2.
int Pending(const SPeer& peer)
{
    return (peer.write + kRingSlots - peer.read) % kRingSlots;
}

double SecondsSince(int64_t then, int64_t now)
{
    return double(now - then) / 1000000.0;
}

// A new packet buffer: the header (type, sequence) and the body, CRC over bytes 4 on.
int32_t MakePacket(uint8_t type, uint32_t sequence, const uint8_t* body, int32_t size)
{
    const int32_t index = Buffer_Create(kRelyHeader + size, eBuffer_Fast, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return -1;
    uint8_t* bytes = buffer->m_pData;
    std::memset(bytes, 0, kRelyHeader);
    bytes[4] = type;
    Packet_WriteWord(bytes + 8, sequence);
    if (size > 0) std::memcpy(bytes + kRelyHeader, body, size_t(size));
    // The checksum comes last because it covers the type, the zero bytes, the sequence and the
    // body. A body of 5 bytes makes a packet of 17, of which 13 are summed.
    Packet_WriteWord(bytes, CRC32_Buffer(bytes + 4, kRelyHeader + size - 4));
    buffer->m_usedSize = kRelyHeader + size;
    return index;
}

int32_t Rely_Resend(int32_t socket, const std::string& address, int32_t port, int32_t packet)
{
    return int32_t(Network_SendUdp(socket, address.c_str(), port, packet, -1, false));
}

// The entry's fields are read before the erase destroys it. The iterator is invalid afterwards, so
// a loop must step past the entry first or stop.
void DropResend(std::list<SResend>::iterator entry)
{
    Buffer_Delete(entry->packet);
    --CountOf(g_ResendCount, entry->socket);
    g_Resends.erase(entry);
}

// Takes over the packet buffer. At the limit, the first entry of the same socket is the one sent
// longest ago, because the list is ordered by last send; appending with the current time keeps
// that order.
void Rely_AddResend(int32_t socket, const std::string& address, int32_t port, int32_t packet,
                    uint32_t sequence)
{
    if (CountOf(g_ResendCount, socket) >= kRelyMaxResendsPerSocket) {
        for (auto it = g_Resends.begin(); it != g_Resends.end(); ++it) {
            if (it->socket != socket) continue;
            g_DebugConsole->Output("RELY: too many unacknowledged packets on socket %d, dropping packet %d\n",
                                   socket, it->sequence);
            DropResend(it);
            break;
        }
    }
    g_Resends.push_back(SResend{int32_t(sequence), packet, address, port, socket, Timing_GetTime()});
    ++CountOf(g_ResendCount, socket);
}

// The stored number is cast back to unsigned, so sequences above 2147483647 still match. Returns
// false when no entry has the number, as when an acknowledgement names a packet already dropped.
bool Rely_RemoveResend(uint32_t sequence)
{
    for (auto it = g_Resends.begin(); it != g_Resends.end(); ++it) {
        if (uint32_t(it->sequence) == sequence) {
            DropResend(it);
            return true;
        }
    }
    return false;
}

// Sends the pending numbers as one packet. That packet has its own sequence and joins the resend
// list, because receivers do not acknowledge a duplicate again: a lost acknowledgement is made
// good only by repeating it.
void Rely_SendAcks(SPeer& peer)
{
    const int pending = Pending(peer);
    if (pending == 0) return;
    std::vector<uint8_t> numbers(size_t(pending) * 4);
    for (int slot = peer.read, i = 0; slot != peer.write; slot = (slot + 1) % kRingSlots, ++i)
        Packet_WriteWord(numbers.data() + i * 4, peer.received[slot]);
    const uint32_t sequence = g_Sequence++;
    const int32_t packet = MakePacket(eRely_Acks, sequence, numbers.data(), int32_t(numbers.size()));
    if (packet >= 0) {
        Rely_Resend(peer.socket, peer.address, peer.port, packet);
        Rely_AddResend(peer.socket, peer.address, peer.port, packet, sequence);
    }
    peer.read = peer.write;
    peer.lastAck = Timing_GetTime();
}

// The returned pointer stays valid while other peers are added, since std::list does not move its
// elements.
SPeer* FindPeer(int32_t socket, const char* sender, int32_t port)
{
    for (SPeer& peer : g_Peers)
        if (peer.socket == socket && peer.port == port && peer.address == sender) return &peer;
    return nullptr;
}

// False for a duplicate, and for a new sender once the socket has all the peers it keeps.
bool Rely_RecordReceived(int32_t socket, const char* sender, int32_t port, uint32_t number)
{
    SPeer* peer = FindPeer(socket, sender, port);
    if (peer == nullptr) {
        if (CountOf(g_PeerCount, socket) >= kRelyMaxPeersPerSocket) {
            g_DebugConsole->Output("RELY: too many peers on socket %d, discarding packet from %s:%d\n",
                                   socket, sender, port);
            return false;
        }
        g_Peers.push_back(SPeer{sender, port, socket, {}, 0, 0, Timing_GetTime()});
        ++CountOf(g_PeerCount, socket);
        peer = &g_Peers.back();
    }
    // The search covers acknowledged slots too, so the last 255 numbers of a peer are remembered.
    // If numbers 1 to 255 fill slots 0 to 254, number 256 overwrites slot 0 and 1 is forgotten.
    for (uint32_t slot : peer->received) {
        if (slot == number) {
            g_DebugConsole->Output("Already received packet %d from %s:%d\n", int32_t(number), sender, port);
            return false;
        }
    }
    peer->received[peer->write] = number;
    peer->write = uint8_t((peer->write + 1) % kRingSlots);
    if (Pending(*peer) >= kAckAtOnce) Rely_SendAcks(*peer);
    return true;
}

const uint8_t* TooShort(const char* sender, int32_t port)
{
    g_DebugConsole->Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", sender, port);
    return nullptr;
}

} // namespace

// Returns -1 when no buffer could be made. Otherwise the packet is kept even if this first send
// fails, so Rely_Tick tries it once more when it falls due.
int32_t Rely_SendReliable(int32_t socket, const char* address, int32_t port, const uint8_t* payload,
                          int32_t size)
{
    const uint32_t sequence = g_Sequence++;
    const int32_t packet = MakePacket(eRely_Reliable, sequence, payload, size);
    if (packet < 0) return -1;
    const std::string destination = address != nullptr ? address : "";
    const int32_t sent = Rely_Resend(socket, destination, port, packet);
    Rely_AddResend(socket, destination, port, packet, sequence);
    return sent;
}

// Checks run from cheap to stateful: length, checksum, type, and only then the peer's record. The
// result points into the caller's bytes, and headerLength is written only when the result is not
// null.
const uint8_t* Rely_HandleIncoming(int32_t socket, const uint8_t* bytes, int32_t count, const char* sender,
                                   int32_t senderPort, int32_t* headerLength)
{
    if (count < kRelyPlainHeader) return TooShort(sender, senderPort);
    if (CRC32_Buffer(bytes + 4, count - 4) != Packet_ReadWord(bytes)) {
        g_DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n",
                               sender, senderPort);
        return nullptr;
    }
    const uint8_t type = bytes[4];
    if (type == eRely_Plain) {
        *headerLength = kRelyPlainHeader;
        return bytes + kRelyPlainHeader;
    }
    if (type != eRely_Reliable && type != eRely_Acks) {
        g_DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", sender,
                               senderPort);
        return nullptr;
    }
    // A packet of 8 to 11 bytes passes the first length check but has no complete sequence number.
    if (count < kRelyHeader) return TooShort(sender, senderPort);
    if (!Rely_RecordReceived(socket, sender, senderPort, Packet_ReadWord(bytes + 8))) return nullptr;
    if (type == eRely_Reliable) {
        *headerLength = kRelyHeader;
        return bytes + kRelyHeader;
    }
    // Leftover bytes that do not fill a word are ignored: a count of 23 gives the words at 12 and
    // 16, then stops because 20 + 4 exceeds 23.
    for (int32_t at = kRelyHeader; at + 4 <= count; at += 4)
        Rely_RemoveResend(Packet_ReadWord(bytes + at));
    return nullptr;
}

void Rely_Tick()
{
    int64_t now = Timing_GetTime();
    // A peer with nothing pending keeps its old lastAck, so after a quiet spell its next packet is
    // acknowledged on the following tick instead of after a full wait.
    for (SPeer& peer : g_Peers)
        if (SecondsSince(peer.lastAck, now) > g_AckSendTime) Rely_SendAcks(peer);
    // The acknowledgements just sent may have entries stamped later than the first reading. Moving
    // older entries behind them with that earlier time would break the list's order.
    now = Timing_GetTime();
    // Entries sent again move to the end with a fresh time; the walk visits each entry once.
    size_t left = g_Resends.size();
    for (auto it = g_Resends.begin(); left-- > 0 && it != g_Resends.end();) {
        if (SecondsSince(it->lastSend, now) <= g_ResendTime) break;
        // The walk steps on before the entry is erased or moved to the end; otherwise it would
        // lose its place.
        const auto entry = it++;
        if (Rely_Resend(entry->socket, entry->address, entry->port, entry->packet) < 0) {
            DropResend(entry);
            continue;
        }
        entry->lastSend = now;
        g_Resends.splice(g_Resends.end(), g_Resends, entry);
    }
}

// A value above the limit is ignored, not clamped: a resend_time of 45 leaves the current setting
// in force.
void Rely_SetOption(const char* key, const char* value)
{
    if (key == nullptr || value == nullptr) return;
    const float seconds = std::strtof(value, nullptr);
    if (std::strcmp(key, "resend_time") == 0 && seconds <= 30.0f) g_ResendTime = seconds;
    if (std::strcmp(key, "ack_send_time") == 0 && seconds <= 10.0f) g_AckSendTime = seconds;
}

void Rely_ForgetSocket(int32_t socket)
{
    g_Peers.remove_if([socket](const SPeer& peer) { return peer.socket == socket; });
    for (auto it = g_Resends.begin(); it != g_Resends.end();) {
        const auto entry = it++;
        if (entry->socket == socket) DropResend(entry);
    }
    // Removing peers does not touch their count, so it is reset here; DropResend has already
    // lowered the resend count entry by entry.
    CountOf(g_PeerCount, socket) = 0;
}
