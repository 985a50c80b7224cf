/*
 * Calls the networking built-ins by name and checks their results, their errors and the state they
 * leave behind. Misuse ends in one of two ways: some calls raise an error with a fixed message,
 * while others return a plain number and at most log a line. The data test runs a real server and
 * client in this process, so events arrive only while TickUntil runs network passes.
 */
#include "net_fixture.h"

TEST_F(NetworkTest, ServerClientLimits)
{
    // The upper limit is inclusive: 1014 clients are accepted and 1015 is the first count refused.
    // Port 0 lets the system choose a free port.
    EXPECT_GE(Num("network_create_server", {N(0), N(0), N(1014)}), 0);
    EXPECT_EQ(ErrorOf("network_create_server", {N(0), N(0), N(1015)}),
              "Maximum number of clients for server must be less than 1014 on this platform");
    EXPECT_EQ(ErrorOf("network_create_server_raw", {N(0), N(0), N(0)}),
              "Maximum number of clients for server cannot be less than 1");
}

TEST_F(NetworkTest, MisuseRaisesTheBuiltInsOwnErrors)
{
    const int tcp = int(Num("network_create_socket", {N(0)}));
    const int server = FramedServer();
    const int buffer = Buffer("abc");
    struct SCase
    {
        const char* name;
        std::vector<double> args;
        const char* error;
    };
    // Arguments are all numbers, even where a host name belongs. The rows with a bad socket index
    // thus also show that the index is checked before the host is used. For network_send_raw,
    // option 1 means binary and 2 means text, so 3 is both at once and 4 is unknown.
    const SCase cases[] = {
        {"network_create_socket", {2}, "Error: Bluetooth not yet implemented"},
        {"network_create_server", {7, 0, 4}, "Error: WSS not yet implemented"},
        {"network_set_config", {7}, "network_set_config : unknown parameter"},
        {"network_set_config",
         {2, double(server)},
         "unable to enable reliable UDP on a server it must be a socket"},
        {"network_set_config",
         {3, double(server)},
         "unable to disable reliable UDP on a server it must be a socket"},
        {"network_connect", {-1, 0, 1}, "Illegal socket index"},
        {"network_connect", {double(server), 0, 1}, "Illegal socket index"},
        {"network_connect_raw", {1024, 0, 1}, "Illegal socket index"},
        {"network_connect", {double(tcp), 0}, "Illegal argument count"},
        {"network_send_raw",
         {double(tcp), double(buffer), 3, 3},
         "network_send_raw() - Invalid combined use of network_send_binary and network_send_text"},
        {"network_send_raw",
         {double(tcp), double(buffer), 3, 4},
         "network_send_raw() - Invalid 'options' parameter"},
        {"network_send_raw",
         {double(tcp), double(buffer), 3, 1},
         "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket"},
        {"network_send_raw",
         {double(tcp), double(buffer), 3, 2},
         "network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket"},
        {"network_send_broadcast", {double(tcp), 9, 999, 3}, "Illegal Buffer ID"},
    };
    for (const SCase& c : cases) {
        int32_t id = -1;
        // ASSERT leaves the whole test, so a missing built-in also skips the remaining rows.
        ASSERT_TRUE(Function_Find(c.name, &id));
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        // The placeholder makes a call that raises nothing fail the comparison with a readable
        // message.
        std::string error = "<no error>";
        try {
            RValue result = RValue_MakeUndefined();
            // The current built-in is set by hand because the handler is called directly. It is
            // cleared after the catch block, so it is reset whether or not the handler threw.
            g_CurrentBuiltin = Function_GetRow(id);
            g_CurrentBuiltin->handler(result, nullptr, nullptr, int(args.size()), args.data());
            RValue_Free(&result);
        } catch (const KVVXLException& e) {
            error = e.Message();
        }
        g_CurrentBuiltin = nullptr;
        EXPECT_EQ(error, c.error) << c.name << " with " << c.args.size() << " arguments";
    }
    EXPECT_EQ(ErrorOf("network_send_raw", {N(6), N(buffer), N(3), N(3)}),
              "network_send_raw() - Invalid combined use of network_send_binary and network_send_text")
        << "checked before the socket, so WebSockets raise it too";
}

TEST_F(NetworkTest, SilentRefusalsGiveMinusOne)
{
    const int tcp = int(Num("network_create_socket", {N(0)}));
    const int udp = int(Num("network_create_socket", {N(1)}));
    const int buffer = Buffer("abcd");
    EXPECT_EQ(Num("network_send_broadcast", {N(udp), N(9), N(buffer)}), -1) << "three arguments";
    EXPECT_EQ(Num("network_send_broadcast", {N(77), N(9), N(buffer), N(4)}), -1);
    EXPECT_TRUE(Logged("network_send_broadcast - invalid socket ID specified (77)\n"));
    // The buffer is valid here, so the socket type decides and the call returns -1. The misuse
    // table passes a bad buffer with the same kind of socket and gets an error instead, which
    // means the buffer is checked first.
    EXPECT_EQ(Num("network_send_broadcast", {N(tcp), N(9), N(buffer), N(4)}), -1);
    EXPECT_TRUE(Logged("network_send_broadcast - can only send broadcast on UDP sockets\n"));
    EXPECT_EQ(Num("network_send_packet", {N(tcp), N(999), N(4)}), -1) << "no buffer";
    EXPECT_EQ(Num("network_send_packet", {N(500), N(buffer), N(4)}), -1) << "free entry";
    EXPECT_EQ(Num("network_send_udp", {N(udp), Str(""), N(9), N(buffer), N(4)}), -1)
        << "unresolvable address";
    EXPECT_EQ(Num("network_send_udp_raw", {N(udp), Str("127.0.0.1"), N(9), N(buffer), N(-4)}), -1)
        << "negative size";
    // For these two setters a free entry gives 0 instead of -1, so the result does not tell a
    // skipped call from a successful one.
    EXPECT_EQ(Num("network_set_config", {N(2), N(600)}), 0) << "free entry";
    EXPECT_EQ(Num("network_set_timeout", {N(600), N(10), N(10)}), 0) << "free entry";
    EXPECT_EQ(Num("network_connect", {N(tcp), Str(""), N(9)}), -1) << "unresolvable host";
}

TEST_F(NetworkTest, SendPacketOnTcpAnswersSizePlusHeaderAndSendsNoMoreThanTheBuffer)
{
    // Both ends are raw, so no handshake is exchanged before the packets.
    const int server = FramedServer(4, true);
    const int client = ConnectedClient(server, true);
    const int buffer = Buffer("hello");
    // The result counts the header: 5 payload bytes plus three 4-byte words make 17.
    EXPECT_EQ(Num("network_send_packet", {N(client), N(buffer), N(5)}), 17);
    // A size of 1000 is cut to the 5 bytes the buffer holds, and adding the 12-byte header gives
    // 17 again.
    EXPECT_EQ(Num("network_send_packet", {N(client), N(buffer), N(1000)}), 17) << "clamped to the buffer";
    // Waits for both packets, since each must arrive as its own event with the header already
    // removed.
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Data) == 2; }));
    for (const SNetEvent& e : m_events) {
        if (e.Type() != eNetworkEvent_Data) continue;
        EXPECT_EQ(e.bufferBytes, "hello");
        EXPECT_EQ(e.Num("size"), 5);
    }
    // A raw send adds no header, so the result is just the 3 bytes asked for.
    EXPECT_EQ(Num("network_send_raw", {N(client), N(buffer), N(3)}), 3);
}

TEST_F(NetworkTest, ResolveGivesNumericTextOrNothing)
{
    struct SCase
    {
        const char* name;
        const char* want;
    };
    // A name that cannot be resolved still gives a string, only an empty one, so callers must test
    // the text and not the type.
    const SCase cases[] = {{"localhost", "127.0.0.1"}, {"127.0.0.1", "127.0.0.1"}, {"", ""}};
    for (const SCase& c : cases) {
        RValue r = Call("network_resolve", {Str(c.name)});
        ASSERT_EQ(RValue_Kind(r), VALUE_STRING) << c.name;
        EXPECT_STREQ(r.str->Text(), c.want) << c.name;
        // Released last because the comparison above still reads the string that r holds.
        RValue_Free(&r);
    }
}

TEST_F(NetworkTest, ConfigSetsTimeoutsModesAndSocketOptions)
{
    const int udp = int(Num("network_create_socket", {N(1)}));
    // Options 0 and 1 change globals shared by all sockets; the fixture's TearDown puts both back
    // so later tests start from the defaults.
    EXPECT_EQ(Num("network_set_config", {N(0), N(1234)}), 0);
    EXPECT_EQ(g_network_connect_timeout, 1234);
    EXPECT_EQ(Num("network_set_config", {N(1), N(1)}), 0);
    EXPECT_TRUE(g_network_async_connect);
    // Options 2 and 3 switch the same flag on and off for one socket, so the order here proves
    // that 3 clears what 2 has set.
    EXPECT_EQ(Num("network_set_config", {N(2), N(udp)}), 0);
    EXPECT_TRUE(g_SocketTable[udp].socket->m_reliableUdp);
    EXPECT_EQ(Num("network_set_config", {N(3), N(udp)}), 0);
    EXPECT_FALSE(g_SocketTable[udp].socket->m_reliableUdp);
    EXPECT_EQ(Num("network_set_config", {N(4), N(udp)}), 0);
    // The protocol name is stored on the socket whatever its type; a UDP socket is enough to show
    // it.
    EXPECT_EQ(Num("network_set_config", {N(5), N(udp), Str("chat")}), 0);
    EXPECT_EQ(g_SocketTable[udp].socket->m_wsProtocol, "chat");
    EXPECT_EQ(Num("network_set_timeout", {N(udp), N(300), N(400)}), 0);
    // The first of the two timeouts, 300, is the read timeout.
    EXPECT_EQ(g_SocketTable[udp].socket->m_readTimeout, 300);
}
