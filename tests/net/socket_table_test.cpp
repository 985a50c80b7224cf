/*
 * Checks how socket handles are handed out and given back. Script functions are called by name
 * through the fixture, and the tests compare returned handles, error texts, log lines and the
 * `used` flags in g_SocketTable. They rely on a freed index being reusable at once, and on the
 * clients a server accepts holding table entries of their own.
 */
#include "net_fixture.h"

TEST_F(NetworkTest, HandlesAreTheLowestFreeEntries)
{
    EXPECT_EQ(Num("network_create_socket", {N(0)}), 0);
    EXPECT_EQ(Num("network_create_socket", {N(1)}), 1);
    Call("network_destroy", {N(0)});
    EXPECT_EQ(Num("network_create_socket", {N(0)}), 0);
    // Entry 0 was just taken again and entry 1 is still held, so the next free index is 2.
    EXPECT_EQ(Num("network_create_socket", {N(0)}), 2);
}

TEST_F(NetworkTest, AFullTableRefusesSocketsAndServersWithTheirOwnWording)
{
    for (int i = 0; i < kSocketTableSize; ++i)
        ASSERT_EQ(Num("network_create_socket", {N(0)}), i);
    EXPECT_EQ(ErrorOf("network_create_socket", {N(0)}), "Cannot allocate any more sockets");
    EXPECT_EQ(ErrorOf("network_create_server", {N(0), N(0), N(4)}), "Cannot allocate anymore sockets");
}

TEST_F(NetworkTest, FreeingAnInvalidHandleOnlyLogs)
{
    const std::string lines[] = {"FreeSocket: Specified socket -1 invalid\n",
                                 "FreeSocket: Specified socket 1024 invalid\n"};
    Call("network_destroy", {N(-1)});
    Call("network_destroy", {N(1024)});
    EXPECT_EQ(m_log.m_lines, std::vector<std::string>(std::begin(lines), std::end(lines)));
    EXPECT_EQ(Num("network_create_socket", {N(0)}), 0);
}

TEST_F(NetworkTest, DestroyingAServerFreesItsClientsAndAClientLowersTheCount)
{
    const int server = FramedServer(2, /*raw=*/true);
    const int a = ConnectedClient(server, true);
    const int b = ConnectedClient(server, true);
    kvServer* listening = g_SocketTable[server].server;
    ASSERT_EQ(listening->m_clientCount, 2);
    std::vector<int> accepted;
    // Handles a and b are the connecting ends. The server's ends sit in other entries, and the
    // test learns those handles from the Connect events.
    for (const SNetEvent& e : m_events)
        if (e.Type() == eNetworkEvent_Connect) accepted.push_back(int(e.Num("socket")));
    ASSERT_EQ(accepted.size(), 2u);

    Call("network_destroy", {N(accepted[0])});
    EXPECT_EQ(listening->m_clientCount, 1);
    EXPECT_EQ(g_SocketTable[accepted[0]].used, 0);

    Call("network_destroy", {N(server)});
    EXPECT_EQ(g_SocketTable[server].used, 0);
    EXPECT_EQ(g_SocketTable[accepted[1]].used, 0) << "a client entry outlived its server";
    // The connecting ends are not the server's to free, so both entries stay in use after it is
    // gone.
    EXPECT_EQ(g_SocketTable[a].used, 1);
    EXPECT_EQ(g_SocketTable[b].used, 1);
}

TEST_F(NetworkTest, ShutdownFreesEveryEntry)
{
    const int server = FramedServer(4, true);
    ConnectedClient(server, true);
    Num("network_create_socket", {N(1)});
    Network_Shutdown();
    for (const SSocketEntry& entry : g_SocketTable)
        ASSERT_EQ(entry.used, 0);
}
