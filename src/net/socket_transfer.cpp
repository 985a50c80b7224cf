// socket_transfer.cpp: kvSocket's receive and send paths. Streams are read whole each step
// and cut into packets by the framing rules; datagrams are delivered one by one. Every
// delivered packet becomes a new script buffer posted with a data event.
#include "net/socket.h"

#include "net/net_addresses.h"
#include "net/network_events.h"
#include "net/reliable_udp.h"
#include "net/server.h"
#include "net/socket_table.h"
#include "net/websocket_client.h"
#include "net/websocket_frames.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "runtime/command_line.h"

#include <algorithm>
#include <cstring>

namespace {

// Moves bytes between OS sockets or the WebSocket client and script buffers. On the way in,
// ProcessStream and ProcessDatagrams fetch data, the Cut functions split streams and WebSocket
// messages into packets, and Hand passes each packet to the owning server or to DeliverData, which
// posts the event. An unfinished packet waits in m_streamHold between calls, so the pieces of one
// stream must be cut in arrival order. On the way out, packets are assembled in m_sendScratch,
// which is reused from send to send.
constexpr int32_t kDatagramGrowth = 32768;
constexpr int32_t kStreamGrowth = 16384;

void LogDump(const char* label, const void* bytes, int size)
{
    if (!g_CommandLine.networkDebug) return;
    g_DebugConsole->Output("%s", label);
    Network_LogHexDump(static_cast<const uint8_t*>(bytes), size);
}

// The size test comes first because the two words after it are read straight from the bytes. Data
// that fails any of the tests is treated as raw and delivered whole.
bool StartsFramed(const uint8_t* bytes, int size)
{
    return size >= int(kPacketHeaderSize) && Packet_ReadWord(bytes) == kPacketMagic &&
           Packet_ReadWord(bytes + 4) == kPacketHeaderSize;
}

} // namespace

int kvSocket::BytesAvailable()
{
    return m_handle == kOsInvalidSocket ? 0 : OsSocket_BytesAvailable(m_handle);
}

int kvSocket::Read(void* bytes, int size)
{
    return OsSocket_Receive(m_handle, bytes, size);
}

int kvSocket::ReceiveFrom(void* bytes, int size, char* senderText, int* senderPort)
{
    SOsSocketAddress sender;
    const int count = OsSocket_ReceiveFrom(m_handle, bytes, size, &sender);
    // Both outputs are reset before the error check, so a failed receive leaves an empty address
    // and port 0 instead of uninitialised memory.
    senderText[0] = '\0';
    *senderPort = 0;
    if (count < 0) return count;
    Network_AddressToText(sender, senderText, kAddressTextSize);
    *senderPort = sender.family == EOsAddressFamily::None ? 0 : sender.port;
    return count;
}

// Gives 2 when exactly count bytes were read, 1 when they are not there yet and 0 on failure. On a
// plain socket nothing is consumed while waiting: with 10 of 16 bytes available it returns 1 and
// leaves the 10 in place. On a WebSocket one whole message must have exactly that size, and a
// message of another size is used up by the attempt.
int kvSocket::ReadExact(uint8_t* destination, int count)
{
    if (m_pWebSocketClient != nullptr) {
        const uint8_t* message = nullptr;
        int size = 0;
        bool text = false;
        if (!m_pWebSocketClient->Receive(&message, &size, &text)) return 1;
        if (size != count) return 0;
        std::memcpy(destination, message, size_t(count));
        return 2;
    }
    if (BytesAvailable() < count) return 1;
    return Read(destination, count) == count ? 2 : 0;
}

void kvSocket::ProcessDatagrams()
{
    // The queue is asked for its front datagram rather than FIONREAD, which cannot tell an
    // empty datagram from an empty queue, so an empty one never stalls the ones behind it.
    for (int next; (next = OsSocket_NextDatagramSize(m_handle)) >= 0;) {
        // Growth comes before the read because a datagram that does not fit loses its tail for
        // good. A 40000-byte datagram against a 16384-byte buffer grows it to 49152.
        if (next > int(m_receive.size())) m_receive.resize(m_receive.size() + kDatagramGrowth);
        char sender[kAddressTextSize];
        int senderPort = 0;
        const int count = ReceiveFrom(m_receive.data(), int(m_receive.size()), sender, &senderPort);
        if (count <= 0) break;
        // Stored before delivery, so the socket's address and port name this datagram's sender
        // while its event is posted.
        std::memcpy(m_addressText, sender, sizeof m_addressText);
        m_port = senderPort;
        if (!m_reliableUdp) {
            DeliverData(count, m_receive.data(), kMessageNone);
            continue;
        }
        int32_t header = 0;
        const uint8_t* payload =
            Rely_HandleIncoming(m_index, m_receive.data(), count, sender, senderPort, &header);
        // A null payload means there is nothing to hand to the script. Otherwise the layer's own
        // header is taken off the count: 100 bytes received with a header of 20 deliver 80.
        if (payload != nullptr) DeliverData(count - header, payload, kMessageNone);
    }
}

// Takes one of three routes. A client-side WebSocket gives whole messages; a WebSocket accepted by
// a server gives raw bytes whose frames are unwrapped here before cutting; other streams are cut
// directly.
bool kvSocket::ProcessStream(kvServer* server)
{
    const bool webSocketClient = m_kind == eSocketType_ws || m_kind == eSocketType_wss;
    if (webSocketClient && m_pWebSocketClient != nullptr && m_pOwnerServer == nullptr)
        return ProcessWebSocketMessages(server);
    const int count = ReadStreamChunk();
    if (count <= 0) return false;
    if (m_kind != eSocketType_ws || m_pOwnerServer == nullptr)
        return CutStream(m_receive.data(), count, server, kMessageNone);
    const uint8_t* cursor = m_receive.data();
    const uint8_t* end = cursor + count;
    const uint8_t* message = nullptr;
    int32_t length = 0;
    bool text = false;
    // The flag is tested before each frame because handing on a packet can lead to this socket's
    // release, after which the rest of the chunk is left alone.
    while (!m_released && UnpackWebSocket(&cursor, &end, &message, &length, &text)) {
        if (!CutStream(message, length, server, text ? kMessageText : kMessageBinary)) return false;
    }
    // An oversized frame has closed the connection: the server sees the client go.
    return m_handle != kOsInvalidSocket;
}

// Every message the client-side WebSocket has completed; false when none had.
bool kvSocket::ProcessWebSocketMessages(kvServer* server)
{
    bool any = false;
    const uint8_t* message = nullptr;
    int size = 0;
    bool text = false;
    // The pointer is tested on every pass because CutWebSocketMessage deletes the client when it
    // meets a malformed header.
    while (m_pWebSocketClient != nullptr && m_pWebSocketClient->Receive(&message, &size, &text)) {
        any = true;
        CutWebSocketMessage(server, message, size, text);
    }
    return any;
}

// Hands on every packet of one message; a packet the message leaves unfinished is held
// for the next message.
void kvSocket::CutWebSocketMessage(kvServer* server, const uint8_t* message, int size, bool text)
{
    const uint8_t* cursor = message;
    const uint8_t* end = message + size;
    const uint8_t* packet = nullptr;
    int32_t length = 0;
    for (;;) {
        switch (UnpackVXS(m_streamHold, &cursor, &end, &packet, &length)) {
        case EUnpack::Packet:
            Hand(server, packet, length, text ? kMessageText : kMessageBinary);
            continue;
        case EUnpack::Incomplete:
            // Incomplete is also how a message that was cut up completely ends, so the line is
            // logged only for an empty message or for bytes left over.
            if (size == 0 || m_streamHold.pending > 0)
                g_DebugConsole->Output(
                    "Got a WebSocket message, but UnpackVXS() didn't like it, dropping!\n");
            return;
        case EUnpack::Malformed:
            g_DebugConsole->Output("Socket(%d): malformed packet header, closing connection\n", m_index);
            // The message bytes live inside the client being deleted, so the function must return
            // without touching the cursors again.
            DeleteWebSocketClient();
            m_state = eSocketState_Closed;
            return;
        }
    }
}

// Reads everything the stream has now into the receive buffer; the count read.
int kvSocket::ReadStreamChunk()
{
    int available = BytesAvailable();
    if (available <= 0 || m_receive.empty()) return 0;
    // The first report caps each read and decides when to stop. If it was 1000, a read of 1000
    // ends the pass, while a read of 600 asks again what is available, so a steady sender cannot
    // keep the loop going.
    const int first = available;
    int used = 0;
    while (available > 0) {
        const int room = int(m_receive.size()) - used;
        // Grows by the shortfall plus a reserve: 20000 bytes available with 16384 of room adds
        // 3616 + 16384, giving a buffer of 36384 when nothing has been read yet.
        if (available > room) m_receive.resize(m_receive.size() + size_t(available - room) + kStreamGrowth);
        const int got = Read(m_receive.data() + used, std::min(int(m_receive.size()) - used, first));
        if (got <= 0) break;
        used += got;
        if (got == first) break;
        available = BytesAvailable();
    }
    return used;
}

// Cuts a chunk into packets and hands each on; false when a header was malformed, which
// closes the OS socket (a server then finds the client gone).
bool kvSocket::CutStream(const uint8_t* bytes, int count, kvServer* server, int messageType)
{
    const uint8_t* cursor = bytes;
    const uint8_t* end = bytes + count;
    const uint8_t* packet = nullptr;
    int32_t length = 0;
    // True is returned for a reply that is still incomplete, because the connection is healthy and
    // only waiting. Once the reply has been handed on, bytes behind it in the same chunk go
    // through the cutting loop below.
    if (server != nullptr && m_state == eSocketState_AwaitingReply &&
        !TakeHandshakeReply(&cursor, &end, server, messageType))
        return true;
    while (!m_released) {
        const EUnpack cut = UnpackVXS(m_streamHold, &cursor, &end, &packet, &length);
        if (cut == EUnpack::Incomplete) return true;
        if (cut == EUnpack::Malformed) {
            g_DebugConsole->Output("Socket(%d): malformed packet header, closing connection\n", m_index);
            Close();
            if (server == nullptr) m_state = eSocketState_Closed;
            return false;
        }
        Hand(server, packet, length, messageType);
    }
    return true;
}

// A server's client opens with its 16-byte reply, which the stream may split anywhere: its
// bytes are gathered until the whole reply is there, or until they stop agreeing with one,
// and only then judged. False while the reply is still incomplete (the bytes are held).
bool kvSocket::TakeHandshakeReply(const uint8_t** cursor, const uint8_t** end, kvServer* server, int messageType)
{
    Packet_JoinHeld(m_streamHold, cursor, end);
    const size_t left = size_t(*end - *cursor);
    if (left < size_t(kHandshakeReplySize) && Packet_IsReplyStart(*cursor, left)) {
        // The bytes are kept and the cursor moved to the end, so the caller sees the chunk as used
        // up. With 10 matching bytes now and 6 later, the join above puts the 16 together on the
        // second call.
        Packet_Hold(m_streamHold, *cursor, left);
        *cursor = *end;
        return false;
    }
    // Of 20 bytes, 16 go out as the reply and 4 stay for packet cutting. Fewer than 16 arrive here
    // only when they do not match a reply, and they are handed on as they are for the server to
    // judge.
    const size_t take = std::min(left, size_t(kHandshakeReplySize));
    const uint8_t* reply = *cursor;
    *cursor += take;
    Hand(server, reply, int32_t(take), messageType);
    return true;
}

void kvSocket::Hand(kvServer* server, const uint8_t* packet, int32_t length, int messageType)
{
    if (server != nullptr)
        server->HandleData(this, packet, length, messageType);
    else
        DeliverData(length, packet, messageType);
}

void kvSocket::DeliverData(int size, const uint8_t* bytes, int messageType)
{
    LogDump("RCV : ", bytes, size);
    const uint8_t* payload = bytes;
    if (StartsFramed(bytes, size)) {
        const uint32_t announced = Packet_ReadWord(bytes + 8);
        // StartsFramed has ensured that size covers the header, so the subtraction cannot wrap.
        // Being unsigned, the comparison also rejects announced lengths that would turn negative
        // as an int.
        if (announced > uint32_t(size) - kPacketHeaderSize) {
            g_DebugConsole->Output("Socket(%d): packet announces %u bytes but holds %d, dropping it\n",
                                   m_index, announced, size - int(kPacketHeaderSize));
            return;
        }
        payload = bytes + kPacketHeaderSize;
        // From here on size means the announced payload, so bytes beyond it in the same packet are
        // not delivered.
        size = int(announced);
    }
    const int index = Buffer_Create(size, eBuffer_Fixed, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    const int used = std::min(size, int(buffer->m_size));
    if (used > 0) std::memcpy(buffer->m_pData, payload, size_t(used));
    buffer->m_usedSize = used;
    Network_PostDataEvent(m_index, index, size, messageType);
}

int kvSocket::Write(const void* bytes, int size)
{
    const int sent = OsSocket_Send(m_handle, bytes, size);
    return sent < 0 ? -1 : sent;
}

int kvSocket::WritePacket(const void* bytes, int size)
{
    LogDump("WRI : ", bytes, size);
    const int total = size + int(kPacketHeaderSize);
    // The scratch buffer only grows, and header and payload are joined in it so that they leave in
    // a single send. The result counts the header too.
    if (int(m_sendScratch.size()) < total) m_sendScratch.resize(size_t(total));
    Packet_WriteHeader(m_sendScratch.data(), uint32_t(size));
    if (size > 0) std::memcpy(m_sendScratch.data() + kPacketHeaderSize, bytes, size_t(size));
    return Write(m_sendScratch.data(), total);
}

int kvSocket::SendTo(const char* address, int port, const void* bytes, int size, bool framed)
{
    const int header = framed ? int(kPacketHeaderSize) : 0;
    const int total = size + header;
    if (int(m_sendScratch.size()) < total) m_sendScratch.resize(size_t(total));
    if (framed) Packet_WriteHeader(m_sendScratch.data(), uint32_t(size));
    if (size > 0) std::memcpy(m_sendScratch.data() + header, bytes, size_t(size));
    const int result = SendDatagram(address, port, m_sendScratch.data(), total);
    // SendDatagram reports success as 0, which is turned into the byte count here, header
    // included. Its failures pass through: -1 for an address that does not resolve, -2 for a send
    // error and -3 for a short send.
    return result < 0 ? result : total;
}

int kvSocket::SendDatagram(const char* address, int port, const void* bytes, int size)
{
    SOsSocketAddress to;
    if (!Network_ResolveAddress(address, &to)) return -1;
    to.port = uint16_t(port);
    const int sent = OsSocket_SendTo(m_handle, bytes, size, to);
    if (sent < 0) {
        Network_LogWSAError();
        return -2;
    }
    return sent < size ? -3 : 0;
}

int kvSocket::SendPacket(const void* bytes, int size, bool framed, bool text)
{
    if (m_pOwnerServer == nullptr && m_pWebSocketClient == nullptr) return -1;
    // The framed packet gets a block of its own because m_sendScratch is the output of the
    // WebSocket encoding below and cannot also hold its input.
    std::vector<uint8_t> block;
    if (framed) {
        block.resize(size_t(size) + kPacketHeaderSize);
        Packet_WriteHeader(block.data(), uint32_t(size));
        if (size > 0) std::memcpy(block.data() + kPacketHeaderSize, bytes, size_t(size));
        bytes = block.data();
    }
    const int length = framed ? size + int(kPacketHeaderSize) : size;
    if (m_pOwnerServer == nullptr) return m_pWebSocketClient->Send(bytes, length, text) ? size : -1;
    int room = int(m_sendScratch.size());
    const auto* data = static_cast<const uint8_t*>(bytes);
    if (!WebSocket_EncodeFrame(m_sendScratch.data(), &room, data, length, text)) {
        // The encoder reports the size it needs in room. If that already fits, space was not the
        // reason for the failure and a retry would not help; otherwise the buffer is enlarged and
        // the frame encoded once more.
        if (room <= int(m_sendScratch.size())) return -1;
        m_sendScratch.resize(size_t(room));
        if (!WebSocket_EncodeFrame(m_sendScratch.data(), &room, data, length, text)) return -1;
    }
    return Write(m_sendScratch.data(), room) == room ? size : -1;
}

int kvSocket::SendBroadcast(int port, const void* bytes, int size)
{
    bool broadcastOk = m_broadcastEnabled;
    if (!m_broadcastEnabled) {
        // Remembered only on success, so a refused option is tried again at the next broadcast.
        broadcastOk = m_broadcastEnabled = OsSocket_SetBroadcast(m_handle);
        if (!broadcastOk)
            g_DebugConsole->Output("Error setting SO_BROADCAST option (%u)\n",
                                   unsigned(OsSocket_LastErrorNumber()));
    }
    int v4Sent = -1;
    if (broadcastOk) {
        SOsSocketAddress everyone;
        everyone.family = EOsAddressFamily::IPv4;
        everyone.port = uint16_t(port);
        std::memset(everyone.bytes, 0xFF, 4);
        v4Sent = OsSocket_SendTo(m_handle, bytes, size, everyone);
        if (v4Sent < 0)
            g_DebugConsole->Output("Error sending broadcast message to 255.255.255.255:%d (%u)\n", port,
                                   unsigned(OsSocket_LastErrorNumber()));
    }
    SOsSocketAddress allNodes;
    allNodes.family = EOsAddressFamily::IPv6;
    allNodes.port = uint16_t(port);
    // These three bytes spell ff02::1, the IPv6 address of all nodes on the local link, which
    // stands in for a broadcast because IPv6 has none.
    allNodes.bytes[0] = 0xFF;
    allNodes.bytes[1] = 0x02;
    allNodes.bytes[15] = 0x01;
    int sent = OsSocket_SendTo(m_handle, bytes, size, allNodes);
    // Without an IPv6 route the all-nodes send fails; the IPv4 broadcast then decides.
    if (sent < 0) sent = v4Sent;
    if (sent < 0) {
        Network_LogWSAError();
        return -2;
    }
    // Success is 0 here, not a byte count, as in SendDatagram.
    return sent < size ? -3 : 0;
}
