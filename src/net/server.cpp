// server.cpp: kvServer's accept, read and handshake passes, and the HTTP upgrade of
// WebSocket servers. A client the server lets go while its bytes are being cut (a failed
// login or upgrade) is only marked; it is freed once its read pass has returned, so no
// socket is destroyed under its own feet.
#include "net/server.h"

#include "net/net_addresses.h"
#include "net/network_events.h"
#include "net/packet_protocol.h"
#include "net/socket.h"
#include "net/socket_table.h"
#include "net/websocket_frames.h"
#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/timing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Connections the OS may keep queued until they are accepted; a pass of ProcessStreams accepts at
// most one, so the others wait here.
constexpr int kListenBacklog = 5;

SDebuggerLinkHooks g_DebuggerHooks{};

IBuffer* NewLinkBuffer()
{
    return new Buffer_Standard(kLinkBufferSize, eBuffer_Grow, 1);
}

bool StartsWith(const uint8_t* bytes, size_t count, const char* text)
{
    const size_t n = std::strlen(text);
    return count >= n && std::memcmp(bytes, text, n) == 0;
}

bool Contains(const uint8_t* bytes, size_t count, const char* text)
{
    const size_t n = std::strlen(text);
    for (size_t i = 0; i + n <= count; ++i)
        if (std::memcmp(bytes + i, text, n) == 0) return true;
    return false;
}

// Printable bytes are logged as characters and the others as two hex digits, each after a space,
// so "GET" followed by a carriage return is logged as " G E T 0d".
void LogRequestBytes(const uint8_t* bytes, int32_t count)
{
    std::string line = "Request data:";
    char one[8];
    for (int32_t i = 0; i < count; ++i) {
        std::snprintf(one, sizeof one, bytes[i] >= 32 && bytes[i] <= 127 ? " %c" : " %02x", bytes[i]);
        line += one;
    }
    g_DebugConsole->Output("%s\n", line.c_str());
}

} // namespace

void Network_SetDebuggerHooks(const SDebuggerLinkHooks& hooks)
{
    g_DebuggerHooks = hooks;
}

kvServer::kvServer(bool raw)
    : m_pListen(nullptr), m_clientSlots{}, m_receive(kServerReceiveSize), m_index(-1), m_raw(raw), m_kind(0),
      m_maxClients(kMaxServerClients), m_clientCount(0)
{
}

kvServer::~kvServer()
{
    Free();
}

int kvServer::Init(int32_t kind, int32_t port, int32_t maxClients, bool debuggerLink)
{
    m_maxClients = maxClients;
    m_kind = kind;
    if (kind == eSocketType_bluetooth || kind >= 8) return -1;
    // From here m_pListen stays null until every step has succeeded, so after a failed open, bind
    // or listen Process does nothing. The new socket is held in a local until then, and each
    // failing path deletes it.
    Free();
    auto* listen = new kvSocket(kind);
    // Must be set before CreateSocket, which reads it to choose the linger option.
    listen->m_debuggerLink = debuggerLink;
    if (listen->CreateSocket() != 0 || listen->m_handle == kOsInvalidSocket) {
        g_DebugConsole->Output("Error: Can't open main server socket\n");
        delete listen;
        return -1;
    }
    SOsSocketAddress any;
    any.family = EOsAddressFamily::IPv6;
    any.port = uint16_t(port);
    if (debuggerLink) {
        // The debugger's link can run any code in the game: only this machine may reach it.
        static constexpr uint8_t kLoopbackMapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
        // An IPv4-mapped address can be bound on this IPv6 socket only because CreateSocket has
        // turned IPV6_V6ONLY off.
        std::memcpy(any.bytes, kLoopbackMapped, sizeof any.bytes);
    }
    const int bound = listen->Bind(any);
    if (bound != 0) {
        g_DebugConsole->Output("cannot bind port ");
        delete listen;
        return bound;
    }
    if (Socket_IsStreamKind(kind)) {
        if (listen->Listen(kListenBacklog) != 0) {
            g_DebugConsole->Output("cannot listen on selected port");
            delete listen;
            return -1;
        }
    } else {
        listen->m_pLinkBuffer = NewLinkBuffer();
    }
    m_pListen = listen;
    listen->m_port = port;
    // Free has emptied the slots, so the listening socket lands in slot 0 and ProcessStreams
    // accepts before it reads clients. AddClient does not touch m_clientCount, so the listening
    // socket is not counted as a client.
    AddClient(listen);
    return 0;
}

// The listening socket of a debugger server sits in a slot and carries the link flag too, so the
// loop skips it; otherwise it would be deleted twice.
void kvServer::Free()
{
    // Table clients are freed through the table; a debugger link belongs to no entry.
    for (kvSocket* slot : m_clientSlots)
        if (slot != nullptr && slot != m_pListen && slot->m_debuggerLink) delete slot;
    std::memset(m_clientSlots, 0, sizeof m_clientSlots);
    delete m_pListen;
    m_pListen = nullptr;
}

void kvServer::SetIndex(int32_t index)
{
    m_index = index;
    if (m_pListen != nullptr) m_pListen->m_index = index;
}

void kvServer::AddClient(kvSocket* socket)
{
    for (kvSocket*& slot : m_clientSlots) {
        if (slot == socket) return;
        if (slot == nullptr) {
            slot = socket;
            return;
        }
    }
}

// Neither closes nor frees the socket: the caller does that, or marks it m_released for
// ProcessClient to do. A second call for the same socket finds no slot and returns false, so the
// count drops once per client.
bool kvServer::RemoveClient(kvSocket* socket)
{
    for (kvSocket*& slot : m_clientSlots) {
        if (slot == socket) {
            slot = nullptr;
            --m_clientCount;
            return true;
        }
    }
    return false;
}

// Compares pointers without reading through them, so it can be asked about a socket that has
// already been deleted.
bool kvServer::HoldsClient(const kvSocket* socket) const
{
    for (const kvSocket* slot : m_clientSlots)
        if (slot == socket) return true;
    return false;
}

void kvServer::Process()
{
    if (m_pListen == nullptr) return;
    if (Socket_IsStreamKind(m_kind))
        ProcessStreams();
    else
        ProcessDatagrams();
}

void kvServer::ProcessDatagrams()
{
    kvSocket* listen = m_pListen;
    for (int next; (next = OsSocket_NextDatagramSize(listen->m_handle)) >= 0;) {
        // The buffer is enlarged before the read because a datagram that does not fit loses its
        // tail: with 65536 bytes in place, a larger one raises it to 98304.
        if (next > int(m_receive.size())) m_receive.resize(m_receive.size() + 32768);
        char sender[kAddressTextSize];
        int senderPort = 0;
        const int count = listen->ReceiveFrom(m_receive.data(), int(m_receive.size()), sender, &senderPort);
        if (count <= 0) break;
        std::memcpy(listen->m_addressText, sender, sizeof listen->m_addressText);
        // The listening socket describes the last sender from here on, so its m_port no longer
        // holds the bound port that Init stored.
        listen->m_port = senderPort;
        listen->m_otherPort = senderPort;
        HandleData(listen, m_receive.data(), count, kMessageNone);
    }
}

void kvServer::ProcessStreams()
{
    NetworkLockHold hold;
    DropStalledReplies();
    // One zero-time-out poll over the set as it stands; slots are then visited in order.
    kvSocket* ready[kServerClientSlots];
    OsSocketHandle handles[kServerClientSlots];
    uint8_t readable[kServerClientSlots];
    // The lists are a snapshot: handling one client may remove another, hence the HoldsClient test
    // below before the pointer is used. A client accepted in this pass is not in the lists and is
    // first read in a later one.
    int count = 0;
    for (kvSocket* slot : m_clientSlots) {
        if (slot == nullptr || slot->m_handle == kOsInvalidSocket) continue;
        ready[count] = slot;
        handles[count++] = slot->m_handle;
    }
    const int marked = OsSocket_PollReadable(handles, readable, count);
    if (marked < 0) Network_LogWSAError();
    if (marked <= 0) return;
    for (int i = 0; i < count; ++i) {
        if (readable[i] == 0 || !HoldsClient(ready[i])) continue;
        if (ready[i] == m_pListen)
            AcceptClient();
        else
            ProcessClient(ready[i]);
    }
}

// A client whose reply began but never finished within the connect time-out fails its login,
// as a wrong reply does; one that has sent nothing yet is left waiting, as before.
void kvServer::DropStalledReplies()
{
    const int64_t now = Timing_GetTime();
    for (kvSocket* client : m_clientSlots) {
        if (client == nullptr || client == m_pListen || client->m_state != eSocketState_AwaitingReply ||
            client->m_streamHold.pending == 0)
            continue;
        // The age is counted from the sending of the greeting, not from the first byte of the
        // reply. A time-out of 4000 gives 4,000,000 microseconds, and a client exactly that old is
        // still in time. Widening to 64 bits before the multiplication keeps the product from
        // being cut to 32.
        if (int64_t(g_network_connect_timeout) * 1000 >= now - client->m_handshakeStart) continue;
        g_DebugConsole->Output("ERROR: login failed\n");
        // Clearing the slot moves no other entry, so the walk goes on undisturbed. No read of this
        // client is running here, so it can be freed at once instead of being marked.
        RemoveClient(client);
        if (client->m_debuggerLink)
            delete client;
        else
            FreeSocket(client);
    }
}

void kvServer::AcceptClient()
{
    const OsSocketHandle accepted = m_pListen->Accept();
    if (accepted == kOsInvalidSocket) return;
    auto* client = new kvSocket(accepted, m_kind);
    client->m_pOwnerServer = this;
    if (m_clientCount >= m_maxClients) {
        RefuseClient(client);
        return;
    }
    int32_t index = -1;
    // A debugger link keeps index -1 and takes no table entry, which is why the later paths delete
    // it directly while other clients go through FreeSocket.
    if (m_pListen->m_debuggerLink) {
        client->m_debuggerLink = true;
    } else {
        index = Network_AllocSocketEntry();
        if (index < 0) {
            RefuseClient(client);
            return;
        }
        g_SocketTable[index].serverClient = 1;
        g_SocketTable[index].socket = client;
    }
    // Counting and registering come before the greeting, so the failed-send path below can undo
    // both with RemoveClient.
    ++m_clientCount;
    AddClient(client);
    client->ReadPeerName();
    g_DebugConsole->Output("Client(%d) Connected: %s\n", index, client->m_addressText);
    client->m_port = m_pListen->m_port;
    client->m_index = index;
    if (!m_raw && m_kind != eSocketType_ws) {
        client->m_state = eSocketState_AwaitingReply;
        client->m_handshakeStart = Timing_GetTime();
        if (client->Write(kHandshakeGreeting, kHandshakeGreetingSize) != kHandshakeGreetingSize) {
            // Nothing else will ever read this client: it goes at once, without an event.
            g_DebugConsole->Output("send error");
            RemoveClient(client);
            if (client->m_debuggerLink)
                delete client;
            else
                FreeSocket(client);
            return;
        }
    }
    if (client->m_debuggerLink) client->m_pLinkBuffer = NewLinkBuffer();
    // A WebSocket client, raw or not, must finish its HTTP upgrade first; HandleWebSocketUpgrade
    // then posts the connect event or sends the greeting that was skipped above.
    if (m_kind == eSocketType_ws) {
        client->m_state = eSocketState_AwaitingUpgrade;
    } else if (m_raw) {
        client->m_state = eSocketState_Connected;
        Network_PostConnectEvent(m_index, index, client->m_port, client->m_otherPort, client->m_addressText,
                                 true);
    }
}

void kvServer::RefuseClient(kvSocket* socket)
{
    socket->ReadPeerName();
    g_DebugConsole->Output("Client Refused: %s\n", socket->m_addressText);
    if (socket->Write(kHandshakeRefusal, kHandshakeRefusalSize) != kHandshakeRefusalSize)
        g_DebugConsole->Output("send error");
    delete socket;
}

void kvServer::ProcessClient(kvSocket* client)
{
    const bool alive = client->ProcessStream(this);
    // The mark is tested before the result, because a client let go during this call has already
    // left the slots and only needs freeing; it gets no disconnect event.
    if (client->m_released) {
        if (client->m_debuggerLink)
            delete client;
        else
            FreeSocket(client);
        return;
    }
    if (alive) return;
    g_DebugConsole->Output("Client(%d) Disconnected: %s\n", client->m_index, client->m_addressText);
    // These are copied because the event is posted after FreeSocket, when the client may no longer
    // be read.
    const int32_t port = client->m_port;
    const int32_t otherPort = client->m_otherPort;
    char address[kAddressTextSize];
    std::memcpy(address, client->m_addressText, sizeof address);
    if (client->m_debuggerLink && g_DebuggerHooks.disconnected != nullptr) g_DebuggerHooks.disconnected();
    // The state is read before it is overwritten with Closed, since it decides below whether an
    // event is posted. A client lost in AwaitingReply posts none, as its connection was never
    // announced.
    const int32_t state = client->m_state;
    RemoveClient(client);
    client->Close();
    client->m_state = eSocketState_Closed;
    if (client->m_debuggerLink) {
        delete client;
        return;
    }
    const int32_t freed = FreeSocket(client);
    if (state == eSocketState_Connected || state == eSocketState_AwaitingUpgrade)
        Network_PostConnectEvent(m_index, freed, port, otherPort, address, false);
}

void kvServer::HandleData(kvSocket* client, const uint8_t* bytes, int32_t count, int32_t messageType)
{
    if (client->m_state == eSocketState_AwaitingUpgrade) {
        HandleWebSocketUpgrade(client, bytes, count);
        return;
    }
    if (client->m_state == eSocketState_AwaitingReply) {
        HandleReply(client, bytes, count);
        return;
    }
    // A datagram server passes its listening socket, whose state stays New, so the Connected test
    // applies to stream kinds only.
    if (Socket_IsStreamKind(m_kind) && client->m_state != eSocketState_Connected) return;
    if (client->m_debuggerLink) {
        // A link carries only debugger packets; anything else belongs to no socket of the table.
        const bool debugPacket = count >= 8 && Packet_ReadWord(bytes) == kDebugPacketMagic &&
                                 Packet_ReadWord(bytes + 4) == kDebugPacketHeaderSize;
        if (debugPacket && g_DebuggerHooks.processDebugPacket != nullptr) {
            client->m_pLinkBuffer->Seek(0, 0);
            g_DebuggerHooks.processDebugPacket(client, client->m_pLinkBuffer, bytes, count);
        }
        return;
    }
    client->DeliverData(count, bytes, messageType);
}

void kvServer::HandleReply(kvSocket* client, const uint8_t* bytes, int32_t count)
{
    const bool valid = count >= 12 && Packet_ReadWord(bytes) == kHandshakeReplyWord1 &&
                       Packet_ReadWord(bytes + 4) == kHandshakeReplyWord2 &&
                       Packet_ReadWord(bytes + 8) == uint32_t(kHandshakeReplySize);
    if (!valid) {
        g_DebugConsole->Output("ERROR: login failed\n");
        RemoveClient(client);
        client->m_released = true;
        return;
    }
    uint8_t answer[kHandshakeAnswerSize];
    Packet_WriteWord(answer, kHandshakeAnswerWord1);
    Packet_WriteWord(answer + 4, kHandshakeAnswerWord2);
    Packet_WriteWord(answer + 8, kHandshakeAnswerSize);
    if (m_kind == eSocketType_ws)
        client->SendPacket(answer, sizeof answer, false, false);
    else
        client->Write(answer, sizeof answer);
    client->m_state = eSocketState_Connected;
    if (client->m_debuggerLink) {
        if (g_DebuggerHooks.connected != nullptr) g_DebuggerHooks.connected();
        return;
    }
    Network_PostConnectEvent(m_index, client->m_index, client->m_port, client->m_otherPort,
                             client->m_addressText, true);
}

void kvServer::FailUpgrade(kvSocket* client, const char* reason)
{
    g_DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", client->m_index, reason);
    RemoveClient(client);
    client->m_released = true;
}

void kvServer::HandleWebSocketUpgrade(kvSocket* client, const uint8_t* bytes, int32_t count)
{
    if (count < 4 || !StartsWith(bytes, size_t(count), "GET")) {
        g_DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", client->m_index,
                               "first packet isn't a HTTP request");
        LogRequestBytes(bytes, count);
        RemoveClient(client);
        client->m_released = true;
        return;
    }
    bool upgrade = false;
    bool connection = false;
    bool haveKey = false;
    std::string key;
    // Cuts the request into lines. A CR LF pair is skipped as two bytes and a lone CR or LF as
    // one, so the position moves on in each round. A line without a colon, such as the empty one
    // that ends the headers, is skipped.
    for (int32_t at = 0; at < count;) {
        int32_t lineEnd = at;
        while (lineEnd < count && bytes[lineEnd] != '\r' && bytes[lineEnd] != '\n')
            ++lineEnd;
        const uint8_t* line = bytes + at;
        const size_t lineLength = size_t(lineEnd - at);
        at = lineEnd + (lineEnd + 1 < count && bytes[lineEnd] == '\r' && bytes[lineEnd + 1] == '\n' ? 2 : 1);
        const auto* colon = static_cast<const uint8_t*>(std::memchr(line, ':', lineLength));
        if (colon == nullptr) continue;
        const std::string name(reinterpret_cast<const char*>(line), size_t(colon - line));
        // The value starts two bytes after the colon, but never past the line's end.
        const size_t valueAt = std::min(size_t(colon - line) + 2, lineLength);
        // For "Upgrade: websocket" the colon is at 7, the value at 9 and its length is 18 - 9 = 9.
        // A bare "Upgrade:" gives min(9, 8) = 8 and so an empty value.
        const uint8_t* value = line + valueAt;
        const size_t valueLength = lineLength - valueAt;
        if (name == "Upgrade") {
            if (!StartsWith(value, valueLength, "websocket"))
                return FailUpgrade(client, "'Upgrade' is not 'websocket'");
            upgrade = true;
        } else if (name == "Connection") {
            // The header may list several options, as in "keep-alive, Upgrade", so the word is
            // searched for anywhere in the value.
            if (!Contains(value, valueLength, "Upgrade"))
                return FailUpgrade(client, "'Connection' does not contain 'Upgrade'");
            connection = true;
        } else if (name == "Sec-WebSocket-Key") {
            key.assign(reinterpret_cast<const char*>(value), valueLength);
            haveKey = true;
        }
    }
    if (!haveKey) return FailUpgrade(client, "'Sec-WebSocket-Key' was not sent");
    if (!connection) return FailUpgrade(client, "'Connection' was not sent");
    if (!upgrade) return FailUpgrade(client, "'Upgrade' was not sent");
    const std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                                 "Upgrade\r\nSec-WebSocket-Accept: " +
                                 WebSocket_AcceptValue(key) + "\r\n\r\n";
    // This goes out as plain HTTP, before any WebSocket frame: the peer starts reading frames only
    // after the blank line that ends this response.
    client->Write(response.data(), int(response.size()));
    g_DebugConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n",
                           client->m_index);
    if (m_raw) {
        client->m_state = eSocketState_Connected;
        Network_PostConnectEvent(m_index, client->m_index, client->m_port, client->m_otherPort,
                                 client->m_addressText, true);
        return;
    }
    // The upgrade only opens the channel; the login follows inside it. The state changes before
    // the greeting is sent, so that the next bytes go to HandleReply, and the clock that
    // DropStalledReplies reads starts here.
    client->m_state = eSocketState_AwaitingReply;
    client->m_handshakeStart = Timing_GetTime();
    client->SendPacket(kHandshakeGreeting, kHandshakeGreetingSize, false, false);
}

void kvServer::SendDebuggerHeader(kvSocket* link, int32_t command)
{
    // The zero initialiser matters: only the words at 0, 4 and 12 are written, so the word at 8
    // and the bytes from 16 to 43 go out as zero.
    uint8_t head[kDebugPacketHeaderSize] = {};
    Packet_WriteWord(head, kDebugPacketMagic);
    Packet_WriteWord(head + 4, kDebugPacketHeaderSize);
    Packet_WriteWord(head + 12, uint32_t(command));
    link->Write(head, sizeof head);
}
