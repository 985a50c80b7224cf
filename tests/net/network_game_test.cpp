// A writer-built game that talks to itself over loopback: its create event makes a framed
// server and connects a client to it asynchronously, and its networking event, run by the
// game step, answers each event kind the way a game does: send a packet once the server
// has the client, close the client once the packet is in, end the game on the close.
#include "../runtime/running_game.h"
#include "net/net_lifecycle.h"
#include "os/os_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr int32_t kNetworkingEvent = 68;

// A port nobody listens on right now: bound to port 0, read back, released.
int FreePort()
{
    const OsSocketHandle probe = OsSocket_Open(EOsSocketType::Stream);
    SOsSocketAddress any;
    any.family = EOsAddressFamily::IPv4;
    int port = -1;
    SOsSocketAddress bound;
    if (OsSocket_Bind(probe, any) && OsSocket_LocalAddress(probe, &bound)) port = bound.port;
    OsSocket_Close(probe);
    return port;
}

// global.<into> = async_load[? key]
std::string Read(const std::string& key, const std::string& into)
{
    return "push.s \"" + key +
           "\"\nconv.s.v\npush.v builtin.async_load\ncall.i ds_map_find_value 2\npop.v.v global." + into +
           "\n";
}

// show_debug_message(<text> + string(global.<name>))
std::string PrintWith(const std::string& text, const std::string& name)
{
    return "push.s \"" + text + "\"\nconv.s.v\npush.v global." + name +
           "\ncall.i string 1\nadd.v.v\ncall.i show_debug_message 1\npopz.v\n";
}

std::string CreateCode(int port)
{
    const std::string p = std::to_string(port);
    return "push.i 4\nconv.i.v\npush.i " + p +
           "\nconv.i.v\npush.i 0\nconv.i.v\n"
           "call.i network_create_server 3\npop.v.v global.server\n"
           "push.i 0\nconv.i.v\ncall.i network_create_socket 1\npop.v.v global.client\n"
           "push.i " +
           p +
           "\nconv.i.v\npush.s \"127.0.0.1\"\nconv.s.v\npush.v global.client\n"
           "call.i network_connect_async 3\npopz.v\n";
}

std::string NetworkingCode()
{
    return Read("type", "t") + PrintWith("type ", "t") +
           // Connected: the client's result.
           "push.v global.t\npush.i 4\nset.i.v eq\nbf not_connect\n" + Read("succeeded", "ok") +
           PrintWith("succeeded ", "ok") +
           "not_connect:\n"
           // The server has the client: one byte from the client.
           "push.v global.t\npush.i 1\nset.i.v eq\nbf not_accept\n"
           "push.i 1\nconv.i.v\npush.i 0\nconv.i.v\npush.i 1\nconv.i.v\ncall.i buffer_create 3\npop.v.v "
           "global.b\n"
           "push.i 42\nconv.i.v\npush.i 1\nconv.i.v\npush.v global.b\ncall.i buffer_write 3\npopz.v\n"
           "push.i 1\nconv.i.v\npush.v global.b\npush.v global.client\ncall.i network_send_packet 3\npopz.v\n"
           "push.v global.b\ncall.i buffer_delete 1\npopz.v\n"
           "not_accept:\n"
           // The byte is in: the client goes.
           "push.v global.t\npush.i 3\nset.i.v eq\nbf not_data\n" +
           Read("size", "size") + PrintWith("size ", "size") +
           "push.v global.client\ncall.i network_destroy 1\npopz.v\n"
           "not_data:\n"
           // The server saw it go: the game is over.
           "push.v global.t\npush.i 2\nset.i.v eq\nbf done\ncall.i game_end 0\npopz.v\n"
           "done:\n";
}

TEST(NetworkGame, ConnectSendAndCloseReachTheGamesNetworkingEvent)
{
    const int port = FreePort();
    ASSERT_GT(port, 0);
    TestGame game;
    game.Object("o_net",
                {{EEvent::Create, CreateCode(port)}, {EEvent::Other, kNetworkingEvent, NetworkingCode()}});
    game.Room("r0", {{"o_net"}});
    {
        CRunningGame running(game);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (running.Frame() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(running.m_ended) << "the game did not end";
        // One network pass delivers in handle order: the server, made first, before its client.
        EXPECT_EQ(running.Lines(), (std::vector<std::string>{"type 1", "type 4", "succeeded 1", "type 3",
                                                             "size 1", "type 2", "###game_end###0"}));
    }
    Network_Shutdown();
}

} // namespace
