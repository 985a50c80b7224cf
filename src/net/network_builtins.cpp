// network_builtins.cpp: the built-in group "Networking..": the network_* built-ins over the
// socket table. Each result is -1 until the built-in has done its work; misuse raises a
// script error and leaves the table as it was. A buffer's bytes are taken from its start and
// never past its end.
#include "net/network_builtins.h"

#include "net/net_addresses.h"
#include "net/net_lifecycle.h"
#include "net/server.h"
#include "net/socket.h"
#include "net/socket_table.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <algorithm>

namespace {

// Script-facing handlers that create, connect, feed, configure and destroy the entries of
// g_SocketTable, where a script's handle is an index into that table. A typical handler stores a
// failure result, checks the argument count, reads its arguments, takes a NetworkLockHold, looks
// up the socket and only then overwrites the result. Sockets and servers share the table, and an
// entry made here holds one or the other. Variants of a built-in share one body, such as
// CreateServer, ConnectBuiltin or SendUdp, and differ in the flags they pass.
// Network_RegisterBuiltins empties the table and binds the script names to the handlers.
constexpr int32_t kSendBinary = 1;
constexpr int32_t kSendText = 2;

void SetReal(RValue& result, double d)
{
    // The old value is released first, because handlers call this twice on one result: once with
    // the failure value and once with the outcome.
    RValue_Free(&result);
    result = RValue_MakeReal(d);
}

// False (after the count error) when fewer arguments came than the built-in reads.
bool HasArgs(int argc, int want)
{
    return argc >= want || KVCheckArgCount(argc, want);
}

bool IsWebSocketKind(int32_t kind)
{
    return kind == eSocketType_ws || kind == eSocketType_wss;
}

// The bytes of buffer argument `index`, at most `size` of them; false for no buffer or a
// negative size.
bool BufferBytes(RValue* args, int index, int32_t size, const uint8_t** data, int32_t* count)
{
    // The caller gets a pointer into the buffer's own memory, not a copy, so it must be used
    // before the buffer can be resized or freed. Asking for 100 bytes of a 40-byte buffer gives a
    // count of 40.
    IBuffer* buffer = Buffer_Get(KVGetInt32(args, index));
    if (buffer == nullptr || size < 0) return false;
    *data = buffer->m_pData;
    *count = std::min(size, int32_t(buffer->m_size));
    return true;
}

// The socket (or server's listening socket) and buffer bytes of (socket, buffer, size);
// null when either is missing.
kvSocket* SendTarget(RValue* args, const uint8_t** data, int32_t* size)
{
    // Callers take the network lock first, since the returned socket belongs to the table.
    kvSocket* socket = Network_GetSocket(KVGetInt32(args, 0));
    return socket != nullptr && BufferBytes(args, 1, KVGetInt32(args, 2), data, size) ? socket : nullptr;
}

// The socket a connect built-in names; raises "Illegal socket index" for anything else.
kvSocket* ConnectTarget(RValue* args)
{
    const int32_t handle = KVGetInt32(args, 0);
    // The unsigned cast rejects negative handles with the same comparison: -1 becomes 4294967295.
    // The range test has to come first because the next operand indexes the table. An entry that
    // holds a server has no socket of its own here, so it ends in the error too.
    kvSocket* socket = uint32_t(handle) < uint32_t(kSocketTableSize) && g_SocketTable[handle].used != 0
                           ? g_SocketTable[handle].socket
                           : nullptr;
    if (socket == nullptr) KVError("Illegal socket index");
    return socket;
}

// Connects in non-blocking mode for this call only, whatever the game's setting.
int ConnectAsync(kvSocket* socket, const char* url, int32_t port, bool handshake)
{
    // The setting is global, so it is put back right after the call. The caller holds the network
    // lock meanwhile.
    const bool saved = g_network_async_connect;
    g_network_async_connect = true;
    const int result = socket->Connect(url, port, handshake);
    g_network_async_connect = saved;
    return result;
}

// Claims a table entry and puts a new kvSocket in it, returning the index, or -1 after raising a
// script error. Callers hold the network lock, and they call CreateSocket themselves when the kind
// needs it at once.
int32_t NewSocketEntry(int32_t kind)
{
    // Refused before an entry is claimed, so nothing has to be given back.
    if (kind == eSocketType_bluetooth) {
        KVError("Error: Bluetooth not yet implemented");
        return -1;
    }
    const int32_t index = Network_AllocSocketEntry();
    if (index < 0) {
        KVError("Cannot allocate any more sockets");
        return -1;
    }
    auto* socket = new kvSocket(kind);
    // The socket has to know its own index: network_connect_async reports m_index as the handle,
    // and log lines name the socket by it.
    socket->m_index = index;
    socket->m_receive.resize(kSocketTableReceiveSize);
    g_SocketTable[index].socket = socket;
    return index;
}

// Creates a socket and binds it to a port the script chose. The handle is reported only after the
// bind succeeds.
void F_NetworkCreateSocketExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!HasArgs(argc, 2)) return;
    const int32_t kind = KVGetInt32(args, 0);
    const int32_t port = KVGetInt32(args, 1);
    NetworkLockHold hold;
    const int32_t index = NewSocketEntry(kind);
    if (index < 0) return;
    kvSocket* socket = g_SocketTable[index].socket;
    socket->CreateSocket();
    // Kind 3 is created but not bound, so its port argument has no effect.
    if (kind != 3) {
        SOsSocketAddress any;
        any.family = EOsAddressFamily::IPv6;
        any.port = uint16_t(port);
        if (socket->Bind(any) != 0) {
            // Frees the entry just made, so a failed bind uses up no handle; the result is still
            // -1.
            FreeSocket(index);
            return;
        }
    }
    SetReal(result, index);
}

// Shared body of the two server built-ins; raw is handed to the kvServer constructor. All argument
// checks come before the allocation, so a refused call leaves the table alone.
void CreateServer(RValue& result, int argc, RValue* args, bool raw)
{
    SetReal(result, -1);
    if (!HasArgs(argc, 3)) return;
    const int32_t kind = KVGetInt32(args, 0);
    const int32_t port = KVGetInt32(args, 1);
    const int32_t maxClients = KVGetInt32(args, 2);
    NetworkLockHold hold;
    // The limit itself is accepted: only counts above kMaxServerClients are refused.
    if (maxClients > kMaxServerClients) {
        KVError("Maximum number of clients for server must be less than %d on this platform",
                kMaxServerClients);
        return;
    }
    if (maxClients < 1) {
        KVError("Maximum number of clients for server cannot be less than 1");
        return;
    }
    if (kind == eSocketType_bluetooth || kind == eSocketType_wss) {
        KVError(kind == eSocketType_bluetooth ? "Error: Bluetooth not yet implemented"
                                              : "Error: WSS not yet implemented");
        return;
    }
    const int32_t index = Network_AllocSocketEntry();
    if (index < 0) {
        KVError("Cannot allocate anymore sockets");
        return;
    }
    auto* server = new kvServer(raw);
    // The entry points to the server before Init runs, so a failed Init must undo both the object
    // and the entry.
    g_SocketTable[index].server = server;
    if (server->Init(kind, port, maxClients, false) < 0) {
        delete server;
        // Resetting the entry frees the index for later use and removes the pointer to the deleted
        // server.
        g_SocketTable[index] = SSocketEntry{};
        return;
    }
    // The server learns its index only after Init has succeeded, so Init cannot depend on it.
    server->SetIndex(index);
    SetReal(result, index);
}

void F_NetworkCreateServer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CreateServer(result, argc, args, false);
}

void F_NetworkCreateServerRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CreateServer(result, argc, args, true);
}

// How each connect built-in calls: the exact count test ("Illegal argument count"), the
// handshake, and the non-blocking mode whose result is the socket's handle.
struct SConnectForm
{
    bool exactCount;
    bool handshake;
    bool async;
};

// Shared body of the four connect built-ins. It runs from the count checks to the lock, the socket
// lookup and one of three connect paths chosen by the form.
void ConnectBuiltin(RValue& result, int argc, RValue* args, const SConnectForm& form)
{
    SetReal(result, -1);
    // With exactCount a fourth argument is an error as well; the raw forms ignore extra arguments.
    if (form.exactCount && argc != 3) {
        KVError("Illegal argument count");
        return;
    }
    if (!HasArgs(argc, 3)) return;
    NetworkLockHold hold;
    kvSocket* socket = ConnectTarget(args);
    if (socket == nullptr) return;
    const char* url = KVGetString(args, 1);
    const int32_t port = KVGetInt32(args, 2);
    if (form.async) {
        // Success gives the handle instead of the connect result, so a script can match it with
        // the later connect result event. A negative result leaves -1.
        if (ConnectAsync(socket, url, port, form.handshake) >= 0) SetReal(result, socket->m_index);
        return;
    }
    // network_connect_raw goes straight to the TCP connect for every kind but WebSockets.
    if (!form.handshake && !IsWebSocketKind(socket->m_kind))
        SetReal(result, socket->ConnectTcp(url, port));
    else
        SetReal(result, socket->Connect(url, port, form.handshake));
}

// Blocks or not according to the global setting, since ConnectAsync is not involved; the result is
// what Connect returned.
void F_NetworkConnect(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ConnectBuiltin(result, argc, args, {.exactCount = true, .handshake = true, .async = false});
}

void F_NetworkConnectAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ConnectBuiltin(result, argc, args, {.exactCount = true, .handshake = true, .async = true});
}

void F_NetworkConnectRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ConnectBuiltin(result, argc, args, {.exactCount = false, .handshake = false, .async = false});
}

// Goes through Connect with the handshake off for every kind, because the async branch is taken
// before the direct TCP path is considered.
void F_NetworkConnectRawAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ConnectBuiltin(result, argc, args, {.exactCount = false, .handshake = false, .async = true});
}

// Sends buffer bytes as one packet. WebSocket kinds go through SendPacket and the others through
// WritePacket.
void F_NetworkSendPacket(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!HasArgs(argc, 3)) return;
    NetworkLockHold hold;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    kvSocket* socket = SendTarget(args, &data, &size);
    if (socket == nullptr) return;
    if (IsWebSocketKind(socket->m_kind)) {
        SetReal(result, socket->SendPacket(data, size, true, false));
        return;
    }
    const int sent = socket->WritePacket(data, size);
    // Every negative code is folded into -1; a script sees either that or the count WritePacket
    // returned.
    SetReal(result, sent < 0 ? -1 : sent);
}

// Sends buffer bytes without the packet form of network_send_packet. The optional fourth argument
// chooses binary or text and matters to WebSocket kinds only.
void F_NetworkSendRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!HasArgs(argc, 3)) return;
    const int32_t options = argc > 3 ? KVGetInt32(args, 3) : 0;
    // This test comes first so that 3, which is both flags together, gets its own message; 4 fails
    // the next test. The values 0, 1 and 2 pass both.
    if ((options & (kSendBinary | kSendText)) == (kSendBinary | kSendText)) {
        KVError("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
        return;
    }
    if (options > 3) {
        KVError("network_send_raw() - Invalid 'options' parameter");
        return;
    }
    NetworkLockHold hold;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    kvSocket* socket = SendTarget(args, &data, &size);
    if (socket == nullptr) return;
    if (IsWebSocketKind(socket->m_kind)) {
        // Only the text flag is passed on, so for a WebSocket leaving the options out is the same
        // as asking for binary.
        SetReal(result, socket->SendPacket(data, size, false, (options & kSendText) != 0));
        return;
    }
    // Reached by non-WebSocket kinds only. They accept neither flag, so options must be 0 here.
    if ((options & kSendBinary) != 0) {
        KVError("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
        return;
    }
    if ((options & kSendText) != 0) {
        KVError("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
        return;
    }
    SetReal(result, socket->Write(data, size));
}

// Arguments are socket, port, buffer and size. A missing buffer is a script error, while a bad
// socket or a stream socket only writes a console line and leaves -1.
void F_NetworkSendBroadcast(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (argc < 4) return;
    if (Buffer_Get(KVGetInt32(args, 2)) == nullptr) {
        KVError("Illegal Buffer ID");
        return;
    }
    const uint8_t* data = nullptr;
    int32_t size = 0;
    if (!BufferBytes(args, 2, KVGetInt32(args, 3), &data, &size)) return;
    const int32_t handle = KVGetInt32(args, 0);
    NetworkLockHold hold;
    kvSocket* socket = Network_GetSocket(handle);
    if (socket == nullptr) {
        g_DebugConsole->Output("network_send_broadcast - invalid socket ID specified (%d)\n", handle);
        return;
    }
    if (Socket_IsStreamKind(socket->m_kind)) {
        g_DebugConsole->Output("network_send_broadcast - can only send broadcast on UDP sockets\n");
        return;
    }
    const int sent = socket->SendBroadcast(KVGetInt32(args, 1), data, size);
    // Success reports the size after clamping to the buffer, not the number SendBroadcast
    // returned. A negative code is passed on unchanged.
    SetReal(result, sent < 0 ? sent : size);
}

// Arguments are socket, host, port, buffer and size. The buffer goes on as a handle, not as bytes,
// and framed is the only difference between the two built-ins that call this.
void SendUdp(RValue& result, int argc, RValue* args, bool framed)
{
    SetReal(result, -1);
    if (!HasArgs(argc, 5)) return;
    const int32_t size = KVGetInt32(args, 4);
    if (size < 0) return;
    SetReal(result, Network_SendUdp(KVGetInt32(args, 0), KVGetString(args, 1), KVGetInt32(args, 2),
                                    KVGetInt32(args, 3), size, framed));
}

void F_NetworkSendUdp(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SendUdp(result, argc, args, true);
}

void F_NetworkSendUdpRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SendUdp(result, argc, args, false);
}

void F_NetworkResolve(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!HasArgs(argc, 1)) return;
    char text[kAddressTextSize] = "";
    // A name that cannot be resolved gives an empty string; -1 remains only when the argument is
    // missing.
    if (!Network_ResolveToText(KVGetString(args, 0), text)) text[0] = '\0';
    RValue_Free(&result);
    RValue_SetString(&result, text);
}

// The result is not touched, so unlike its neighbours this built-in reports nothing to the script.
void F_NetworkDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 1)) return;
    FreeSocket(KVGetInt32(args, 0));
}

void F_NetworkSetTimeout(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Starts at 0, not -1: a handle that names no socket also gives 0, and -1 means that setting
    // the timeouts failed.
    SetReal(result, 0);
    if (!HasArgs(argc, 3)) return;
    const int32_t readMs = KVGetInt32(args, 1);
    const int32_t writeMs = KVGetInt32(args, 2);
    NetworkLockHold hold;
    if (kvSocket* socket = Network_GetSocket(KVGetInt32(args, 0)))
        SetReal(result, socket->SetTimeouts(readMs, writeMs) == 0 ? 0 : -1);
}

// Keys 2, 3 and 5 work on a socket entry; a server's raises `serverError`.
kvSocket* ConfigSocket(const SSocketEntry& entry, const char* serverError)
{
    if (entry.server != nullptr) {
        KVError("%s", serverError);
        return nullptr;
    }
    return entry.socket;
}

void F_NetworkSetConfig(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    // A call without arguments gets key -1 and so ends in the unknown parameter error.
    const int32_t key = argc > 0 ? KVGetInt32(args, 0) : -1;
    if (key < 0 || key > 5) {
        KVError("network_set_config : unknown parameter");
        return;
    }
    // Key 5 takes a handle and a protocol string; the other keys take one value or one handle.
    if (!HasArgs(argc, key == 5 ? 3 : 2)) return;
    NetworkLockHold hold;
    // From here on 0 is the default answer, so a handle that is out of range or unused is passed
    // over without an error. Only key 4 replaces it.
    SetReal(result, 0);
    // Keys 0 and 1 change settings shared by all sockets, so they return before the second
    // argument is read as a handle.
    if (key == 0) {
        g_network_connect_timeout = KVGetInt32(args, 1);
        return;
    }
    if (key == 1) {
        g_network_async_connect = KVGetBool(args, 1);
        return;
    }
    const int32_t handle = KVGetInt32(args, 1);
    if (uint32_t(handle) >= uint32_t(kSocketTableSize) || g_SocketTable[handle].used == 0) return;
    const SSocketEntry& entry = g_SocketTable[handle];
    kvSocket* socket = nullptr;
    switch (key) {
    case 2:
        // ConfigSocket gives null for a server, after its error, and also for an entry without a
        // socket, so the assignment is skipped in both cases.
        if ((socket = ConfigSocket(entry, "unable to enable reliable UDP on a server it must be a socket")))
            socket->m_reliableUdp = true;
        break;
    case 3:
        if ((socket = ConfigSocket(entry, "unable to disable reliable UDP on a server it must be a socket")))
            socket->m_reliableUdp = false;
        break;
    case 4:
        // Uses Network_GetSocket instead of ConfigSocket, so this key works on a server's
        // listening socket as well.
        SetReal(result, Network_GetSocket(handle)->SetNoTimeWait());
        break;
    case 5:
        if ((socket = ConfigSocket(entry, "unable to set WS Protocol on a server it must be a socket")))
            socket->m_wsProtocol = KVGetString(args, 2);
        break;
    }
}

} // namespace

// Makes an unbound socket of the given kind and reports its handle.
void F_NetworkCreateSocket(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!HasArgs(argc, 1)) return;
    const int32_t kind = KVGetInt32(args, 0);
    NetworkLockHold hold;
    const int32_t index = NewSocketEntry(kind);
    if (index < 0) return;
    // Datagram kinds can send without connecting, so they get CreateSocket now. For other kinds
    // the call is not made here.
    if (Socket_IsDatagramKind(kind)) g_SocketTable[index].socket->CreateSocket();
    SetReal(result, index);
}

// Run this before any socket is made, or after Network_Shutdown: the loop overwrites the entries
// and frees nothing they point to.
void Network_RegisterBuiltins()
{
    {
        NetworkLockHold hold;
        for (SSocketEntry& entry : g_SocketTable)
            entry = SSocketEntry{};
    }
    // The last number is the argument count; the handlers still check argc themselves.
    // network_set_config passes -1 because its count depends on the key.
    Function_Add("network_create_socket", F_NetworkCreateSocket, 1);
    Function_Add("network_create_socket_ext", F_NetworkCreateSocketExt, 2);
    Function_Add("network_create_server", F_NetworkCreateServer, 3);
    Function_Add("network_create_server_raw", F_NetworkCreateServerRaw, 3);
    Function_Add("network_connect", F_NetworkConnect, 3);
    Function_Add("network_connect_raw", F_NetworkConnectRaw, 3);
    Function_Add("network_connect_async", F_NetworkConnectAsync, 3);
    Function_Add("network_connect_raw_async", F_NetworkConnectRawAsync, 3);
    Function_Add("network_send_packet", F_NetworkSendPacket, 3);
    Function_Add("network_send_raw", F_NetworkSendRaw, 3);
    Function_Add("network_send_broadcast", F_NetworkSendBroadcast, 3);
    Function_Add("network_send_udp", F_NetworkSendUdp, 5);
    Function_Add("network_send_udp_raw", F_NetworkSendUdpRaw, 5);
    Function_Add("network_resolve", F_NetworkResolve, 1);
    Function_Add("network_destroy", F_NetworkDestroy, 1);
    Function_Add("network_set_timeout", F_NetworkSetTimeout, 3);
    Function_Add("network_set_config", F_NetworkSetConfig, -1);
}
