// The remote debugger end to end: the built player runs a writer-built game with the
// debugger enabled, and a small client in the test talks to it over loopback.
#include "../gfx/game_fixture.h"
#include "../room/collision_fixture.h"
#include "../runtime/player_process.h"
#include "gfx/surface.h"
#include "input/input_state.h"
#include "room/bounding_box.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/gen8.h"
#include "runtime/window_services.h"
#include "vm/debug_network_interface.h"
#include "gamewriter/bytecode_assembler.h"
#include "net/packet_protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void Put64(Bytes& b, uint64_t v)
{
    Put32(b, uint32_t(v));
    Put32(b, uint32_t(v >> 32));
}
uint32_t Get32(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(b.at(at + i)) << (8 * i);
    return v;
}
uint64_t Get64(const Bytes& b, size_t at)
{
    return Get32(b, at) | (uint64_t(Get32(b, at + 4)) << 32);
}

// A port nothing listens on now (the kernel's pick, released at once).
int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

bool PortIsFree(int port)
{
    const int s = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(uint16_t(port));
    a.sin6_addr = in6addr_any;
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return free;
}

class CDebugClient
{
  public:
    ~CDebugClient()
    {
        if (m_socket >= 0) close(m_socket);
    }
    // Connects to 127.0.0.1:port, retrying while the player starts (slowly, under the
    // sanitizers on a busy machine).
    bool Connect(int port)
    {
        for (int attempt = 0; attempt < 2400; ++attempt) {
            m_socket = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            close(m_socket);
            m_socket = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    bool Read(void* out, size_t n)
    {
        auto* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            pollfd f{m_socket, POLLIN, 0};
            if (poll(&f, 1, 20000) <= 0) return false;
            const ssize_t got = recv(m_socket, p, n, 0);
            if (got <= 0) return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    void Send(const Bytes& b)
    {
        ASSERT_EQ(send(m_socket, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size()));
    }
    // Greeting and hello; true when the player answered.
    bool Hello(uint32_t word1 = kHandshakeReplyWord1)
    {
        char greeting[kHandshakeGreetingSize];
        if (!Read(greeting, sizeof greeting) ||
            std::memcmp(greeting, kHandshakeGreeting, sizeof greeting) != 0)
            return false;
        Bytes hello;
        Put32(hello, word1);
        Put32(hello, kHandshakeReplyWord2);
        Put32(hello, 16);
        Put32(hello, 0);
        Send(hello);
        uint8_t answer[kHandshakeAnswerSize];
        return Read(answer, sizeof answer);
    }
    static Bytes Request(uint32_t command, const Bytes& payload = {})
    {
        Bytes b;
        Put32(b, kDebugPacketMagic);
        Put32(b, kDebugPacketHeaderSize);
        Put32(b, uint32_t(16 + payload.size()));
        Put32(b, command);
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    }
    // The next reply, header included; empty when none came.
    Bytes Reply()
    {
        Bytes head(8);
        if (!Read(head.data(), 8) || Get32(head, 0) != kDebugPacketMagic) return {};
        const uint32_t length = Get32(head, 4);
        if (length < 8) return {};
        head.resize(length);
        if (!Read(head.data() + 8, length - 8)) return {};
        return head;
    }
    Bytes Ask(uint32_t command, const Bytes& payload = {})
    {
        Send(Request(command, payload));
        return Reply();
    }
    // An empty breakpoints packet: it releases the start-up wait.
    void Release()
    {
        Bytes none;
        Put32(none, 0);
        Send(Request(9, none));
    }

    int m_socket = -1;
};

Bytes Status(uint32_t tag, int32_t flags)
{
    Bytes p;
    Put32(p, tag);
    Put32(p, uint32_t(flags));
    return p;
}

// Where each script starts, from a game-data reply: sections VER_, CODE, OBJ_, then SCRT;
// *end gets the offset of the section after SCRT.
std::map<std::string, uint64_t> ScriptStarts(const Bytes& reply, size_t* end = nullptr)
{
    std::map<std::string, uint64_t> starts;
    size_t at = 12;
    EXPECT_EQ(Get32(reply, at), 0x5645525Fu);
    EXPECT_EQ(Get32(reply, at + 4), 17u);
    at += 12;
    EXPECT_EQ(Get32(reply, at), 0x434F4445u);
    const uint32_t codes = Get32(reply, at + 4);
    at += 8;
    for (uint32_t i = 0; i < codes; ++i)
        at += 8 + Get32(reply, at + 4);
    EXPECT_EQ(Get32(reply, at), 0x4F424A5Fu);
    const uint32_t objects = Get32(reply, at + 4);
    at += 8;
    for (uint32_t i = 0; i < objects; ++i) {
        at += 24;
        at += 4 + Get32(reply, at);
        for (int type = 0; type < 15; ++type) {
            const uint32_t events = Get32(reply, at);
            at += 4;
            for (uint32_t e = 0; e < events; ++e)
                at += 20 + Get32(reply, at + 16);
        }
    }
    EXPECT_EQ(Get32(reply, at), 0x53435254u);
    const uint32_t scripts = Get32(reply, at + 4);
    at += 8;
    for (uint32_t i = 0; i < scripts; ++i) {
        if (Get32(reply, at) == 0xFFFFFFFFu) {
            at += 4;
        } else {
            const uint64_t start = Get64(reply, at + 12);
            at += 20;
            starts[reinterpret_cast<const char*>(reply.data() + at + 4)] = start;
            at += 4 + Get32(reply, at);
            continue;
        }
        at += 4 + Get32(reply, at);
    }
    if (end != nullptr) *end = at;
    return starts;
}

// A reply string at *at (u32 count with the zero, then the bytes), *at moved past it.
std::string TakeString(const Bytes& reply, size_t* at)
{
    const uint32_t count = Get32(reply, *at);
    std::string text(reinterpret_cast<const char*>(reply.data() + *at + 4), count > 0 ? count - 1 : 0);
    *at += 4 + count;
    return text;
}

// The offset of the TMLN section: past SCRT, FUNC and CCOD.
size_t TimelineSection(const Bytes& reply)
{
    size_t at = 0;
    ScriptStarts(reply, &at);
    EXPECT_EQ(Get32(reply, at), 0x46554E43u);
    const uint32_t functions = Get32(reply, at + 4);
    at += 8;
    for (uint32_t i = 0; i < functions; ++i)
        TakeString(reply, &at);
    const uint32_t variables = Get32(reply, at);
    at += 4;
    for (uint32_t i = 0; i < variables; ++i) {
        at += 4;
        TakeString(reply, &at);
    }
    EXPECT_EQ(Get32(reply, at), 0x43434F44u);
    const uint32_t rooms = Get32(reply, at + 4);
    at += 8;
    for (uint32_t r = 0; r < rooms; ++r) {
        TakeString(reply, &at);
        at += Get32(reply, at) == 0xFFFFFFFFu ? 4 : 12;
        const uint32_t placed = Get32(reply, at);
        at += 4;
        for (uint32_t i = 0; i < placed; ++i) {
            at += 12;
            TakeString(reply, &at);
            at += 4;
        }
    }
    EXPECT_EQ(Get32(reply, at), 0x544D4C4Eu);
    return at;
}

uint64_t ScriptStart(const Bytes& reply, const std::string& name)
{
    auto starts = ScriptStarts(reply);
    return starts.count(name) ? starts[name] : 0;
}

class DebuggerTest : public PlayerRunTest
{
  protected:
    // Writes the game with the debugger on the given port and starts the player on it.
    void Start(TestGame game, int port, const std::string& arguments = "-headless -game game.win")
    {
        game.EnableDebugger();
        game.Header().debuggerPort = uint32_t(port);
        game.Write(Path("game.win"));
        m_player =
            std::async(std::launch::async, [this, arguments] { return Run(arguments, "timeout 60 "); });
    }
    SRun Finish() { return m_player.get(); }

    std::future<SRun> m_player;
};

const char* const kProbeScript = ".args 0\n"
                                 "push.i 7\n"
                                 "pop.v.i global.probe\n"
                                 "push.s \"probe ran\"\n"
                                 "conv.s.v\n"
                                 "call.i show_debug_message 1\n"
                                 "popz.v\n"
                                 "exit.i\n";

TestGame ProbeGame()
{
    TestGame game;
    game.Script("scr_probe", kProbeScript).GlobalInit("call.i scr_probe 0\npopz.v\n").Room("r0", {});
    return game;
}

TEST_F(DebuggerTest, HelloPacketsAndStartupWait)
{
    const int port = FreePort();
    Start(ProbeGame(), port);
    CDebugClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Hello());

    // A second client is turned away while the debugger is attached.
    CDebugClient second;
    ASSERT_TRUE(second.Connect(port));
    char refusal[kHandshakeRefusalSize];
    EXPECT_TRUE(second.Read(refusal, sizeof refusal));

    // Status: paused word, echoed tag; the game waits before its code runs.
    Bytes status = client.Ask(1, Status(0xABCD, 0));
    ASSERT_GE(status.size(), 20u);
    EXPECT_EQ(Get32(status, 8), 1u);
    EXPECT_EQ(Get32(status, 16), 0xABCDu);

    // Unknown direct commands get no reply; a batch naming an unknown command writes its
    // number and nothing for it.
    for (uint32_t command : {0u, 5u, 22u})
        client.Send(CDebugClient::Request(command));
    Bytes batchPayload;
    Put32(batchPayload, 2);
    Put32(batchPayload, 2);
    Put32(batchPayload, 15);
    Bytes batch = client.Ask(19, batchPayload);
    ASSERT_EQ(batch.size(), 28u);
    EXPECT_EQ(Get32(batch, 12), 2u);
    EXPECT_EQ(Get32(batch, 16), 2u);
    EXPECT_EQ(Get32(batch, 20), 15u);
    EXPECT_EQ(Get32(batch, 24), 0xFFFFFFFFu); // no instance picked

    // Instances: an unknown and a negative id are missing.
    Bytes ids;
    Put32(ids, 2);
    Put32(ids, 123456);
    Put32(ids, uint32_t(-5));
    Bytes instances = client.Ask(7, ids);
    ASSERT_EQ(instances.size(), 12u + 4 + 16);
    EXPECT_EQ(Get32(instances, 12), 2u);
    EXPECT_EQ(Get32(instances, 20), 0u);
    EXPECT_EQ(Get32(instances, 28), 0u);

    // Without a symbol file: header and an empty file, no command word.
    Bytes symbols = client.Ask(21);
    ASSERT_EQ(symbols.size(), 12u);
    EXPECT_EQ(Get32(symbols, 8), 0u);

    // Breakpoints: the first packet releases the start-up wait; a breakpoint on the
    // script's first instruction stops the game there.
    Bytes data = client.Ask(2);
    ASSERT_GT(data.size(), 12u);
    const uint64_t start = ScriptStart(data, "scr_probe");
    ASSERT_NE(start, 0u);
    Bytes breakpoints;
    Put32(breakpoints, 1);
    Put64(breakpoints, start);
    Put32(breakpoints, 1);
    Put32(breakpoints, 0); // no condition
    client.Send(CDebugClient::Request(9, breakpoints));

    Bytes flags;
    Put32(flags, 0x18); // globals and locals
    Bytes state;
    for (int attempt = 0; attempt < 200; ++attempt) {
        state = client.Ask(11, flags);
        ASSERT_GE(state.size(), 16u);
        if (Get32(state, 12) == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(Get32(state, 12), 1u) << "the breakpoint did not pause the game";
    // paused, memory u32, pool u64, then the code's bytecode address and the pc.
    const uint64_t codeAddress = Get64(state, 28);
    const uint32_t pc = Get32(state, 36);
    EXPECT_EQ(codeAddress + pc, start);

    client.Send(CDebugClient::Request(20));
    client.Send(CDebugClient::Request(4));
    const SRun run = Finish();
    EXPECT_NE(run.output.find("Waiting for debugger to connect..."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("probe ran"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ProcessDebugPacket called with unknown command 5"), std::string::npos);
    EXPECT_NE(run.output.find("ProcessDebugPacket called with unknown command 22"), std::string::npos);
    EXPECT_NE(run.output.find("Debug_ReadCommand: unknown command 2"), std::string::npos);
    EXPECT_NE(run.output.find("Got Debugger quit command"), std::string::npos);
}

// The TMLN section lists every slot: an empty one as an empty name without moments, each
// moment with its step, its code index and where its bytecode lies (none: 0xFFFFFFFF, 0).
TEST_F(DebuggerTest, GameDataListsTimelines)
{
    TestGame game = ProbeGame();
    game.Timeline({"tl_a", {{0, "exit.i"}, {10}}});
    game.EmptyTimelineSlot();
    game.Timeline({"tl_b", {{7, "push.i 1\npop.v.i global.b\nexit.i\n"}}});
    const int port = FreePort();
    Start(game, port);
    CDebugClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Hello());
    const Bytes reply = client.Ask(2);
    ASSERT_GT(reply.size(), 12u);
    client.Release();
    client.Send(CDebugClient::Request(4));

    // The code indices by name, from the CODE section.
    std::map<std::string, uint32_t> codes;
    size_t at = 24;
    const uint32_t count = Get32(reply, at + 4);
    at += 8;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = Get32(reply, at);
        at += 4;
        codes[TakeString(reply, &at)] = index;
    }
    ASSERT_EQ(codes.count("vxl_Timeline_tl_b_7"), 1u);

    at = TimelineSection(reply) + 4;
    ASSERT_EQ(Get32(reply, at), 3u);
    at += 4;
    EXPECT_EQ(TakeString(reply, &at), "tl_a");
    ASSERT_EQ(Get32(reply, at), 2u);
    EXPECT_EQ(Get32(reply, at + 4), 0u);
    EXPECT_EQ(Get32(reply, at + 8), codes.at("vxl_Timeline_tl_a_0"));
    EXPECT_NE(Get64(reply, at + 12), 0u);
    EXPECT_EQ(Get32(reply, at + 20), 10u);
    EXPECT_EQ(Get32(reply, at + 24), 0xFFFFFFFFu);
    EXPECT_EQ(Get64(reply, at + 28), 0u);
    at += 36;
    EXPECT_EQ(TakeString(reply, &at), "");
    EXPECT_EQ(Get32(reply, at), 0u);
    at += 4;
    EXPECT_EQ(TakeString(reply, &at), "tl_b");
    ASSERT_EQ(Get32(reply, at), 1u);
    EXPECT_EQ(Get32(reply, at + 4), 7u);
    EXPECT_EQ(Get32(reply, at + 8), codes.at("vxl_Timeline_tl_b_7"));
    EXPECT_EQ(at + 20, reply.size()) << "TMLN is the last section";
    const SRun run = Finish();
    EXPECT_NE(run.output.find("probe ran"), std::string::npos) << run.output;
}

Bytes BreakpointAt(uint64_t address)
{
    Bytes b;
    Put32(b, 1);
    Put64(b, address);
    Put32(b, 1);
    Put32(b, 0);
    return b;
}

// Polls the break state until the game stops; the stopped instruction's address, 0 when it
// never stopped.
uint64_t WaitForStop(CDebugClient& client)
{
    Bytes flags;
    Put32(flags, 0);
    for (int attempt = 0; attempt < 200; ++attempt) {
        Bytes state = client.Ask(11, flags);
        if (state.size() >= 40 && Get32(state, 12) == 1) return Get64(state, 28) + Get32(state, 36);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// An expression blob: the assembled code with its variable, function and string links.
Bytes Expression(const std::string& text)
{
    CStringTable strings;
    const SAssembledCode code = Asm_Assemble(text, strings);
    Bytes blob;
    auto putString = [&blob](const std::string& s) {
        Put32(blob, uint32_t(s.size() + 1));
        blob.insert(blob.end(), s.begin(), s.end());
        blob.push_back(0);
    };
    putString(text);
    Put32(blob, uint32_t(code.bytes.size()));
    blob.insert(blob.end(), code.bytes.begin(), code.bytes.end());
    Put32(blob, uint32_t(code.variables.size()));
    for (const SCodeReference& v : code.variables) {
        putString(v.name);
        Put32(blob, 1);
        Put32(blob, v.scope == EVariableScope::Global ? 1 : 0);
        Put32(blob, v.offset);
    }
    Put32(blob, uint32_t(code.functions.size()));
    for (const SCodeReference& f : code.functions) {
        putString(f.name);
        Put32(blob, 1);
        Put32(blob, f.offset + 4);
    }
    Put32(blob, strings.Count());
    for (const std::string& t : strings.Texts())
        putString(t);
    // Every push.s of these snippets is a string push: its operand follows the word.
    uint32_t pushes = 0;
    Bytes links;
    for (size_t at = 0; at + 8 <= code.bytes.size(); at += 4)
        if (code.bytes[at + 3] == 0xC0 && code.bytes[at + 2] == 0x06) {
            Put32(links, uint32_t(at + 4));
            ++pushes;
            at += 4;
        }
    Put32(blob, pushes);
    blob.insert(blob.end(), links.begin(), links.end());
    return blob;
}

TEST_F(DebuggerTest, WatchesAndStepsAtABreakpoint)
{
    TestGame game;
    game.Script("scr_inner", ".args 0\npush.i 1\npop.v.i global.inner\nexit.i\n")
        .Script("scr_outer", ".args 0\ncall.i scr_inner 0\npopz.v\npush.i 2\npop.v.i global.outer\nexit.i\n")
        .GlobalInit("push.i 5\npop.v.i global.known\ncall.i scr_outer 0\npopz.v\n")
        .Room("r0", {});
    const int port = FreePort();
    Start(game, port);
    CDebugClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Hello());
    const std::map<std::string, uint64_t> starts = ScriptStarts(client.Ask(2));
    ASSERT_EQ(starts.count("scr_outer"), 1u);
    const uint64_t outer = starts.at("scr_outer");
    const uint64_t inner = starts.at("scr_inner");
    client.Send(CDebugClient::Request(9, BreakpointAt(outer)));
    ASSERT_EQ(WaitForStop(client), outer);

    struct SWatch
    {
        const char* code;
        uint32_t kind;
        std::string text; // string results
        double number;    // real results
    };
    const SWatch watches[] = {
        {"push.v global.known\n", 0, "", 5.0},
        {"push.v global.missing\n", 1, "Unable to evaluate", 0},
        {"push.s \"snippet text\"\nconv.s.v\n", 1, "snippet text", 0},
        {"push.d 2.5\npush.d 4\nmul.d.d\nconv.d.v\n", 0, "", 10.0},
    };
    Bytes request;
    Put32(request, uint32_t(std::size(watches)));
    for (uint32_t i = 0; i < std::size(watches); ++i) {
        Put32(request, 100 + i);
        const Bytes blob = Expression(watches[i].code);
        request.insert(request.end(), blob.begin(), blob.end());
    }
    const Bytes reply = client.Ask(10, request);
    ASSERT_GE(reply.size(), 16u);
    EXPECT_EQ(Get32(reply, 12), uint32_t(std::size(watches)));
    size_t at = 16;
    for (uint32_t i = 0; i < std::size(watches); ++i) {
        SCOPED_TRACE(watches[i].code);
        ASSERT_LE(at + 8, reply.size());
        EXPECT_EQ(Get32(reply, at), 100 + i);
        EXPECT_EQ(Get32(reply, at + 4), watches[i].kind);
        at += 8;
        if (watches[i].kind == 1) {
            const uint32_t n = Get32(reply, at);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + at + 4)), watches[i].text);
            at += 4 + n;
        } else {
            double value;
            const uint64_t bits = Get64(reply, at);
            std::memcpy(&value, &bits, sizeof value);
            EXPECT_EQ(value, watches[i].number);
            at += 8;
        }
    }

    // Step into goes on to the first instruction of the called script; step over from
    // there runs the rest of it and stops back in the caller, past the call.
    Bytes into;
    Put32(into, 0);
    client.Send(CDebugClient::Request(6, into));
    EXPECT_EQ(WaitForStop(client), inner);
    Bytes over;
    Put32(over, 1);
    client.Send(CDebugClient::Request(6, over));
    const uint64_t back = WaitForStop(client);
    EXPECT_GT(back, outer);
    EXPECT_LT(back, outer + 64);

    client.Send(CDebugClient::Request(20));
    client.Send(CDebugClient::Request(4));
    const SRun run = Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// A condition above 0.5 stops, one of 0.5 does not; the status reply carries the game's
// show_debug_message lines as user events.
TEST_F(DebuggerTest, ConditionsDecideTheStopAndStatusCarriesEvents)
{
    TestGame game;
    game.Script("scr_a", ".args 0\npush.i 1\npop.v.i global.a\nexit.i\n")
        .Script("scr_b", ".args 0\npush.i 2\npop.v.i global.b\nexit.i\n")
        .GlobalInit(std::string("push.s \"event line\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n") +
                    "call.i scr_a 0\npopz.v\ncall.i scr_b 0\npopz.v\n")
        .Room("r0", {});
    const int port = FreePort();
    Start(game, port);
    CDebugClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Hello());
    const std::map<std::string, uint64_t> starts = ScriptStarts(client.Ask(2));
    ASSERT_EQ(starts.size(), 2u);
    Bytes breakpoints;
    Put32(breakpoints, 2);
    for (const auto& [script, value] : {std::pair{"scr_a", "0.5"}, std::pair{"scr_b", "0.51"}}) {
        const Bytes condition = Expression(std::string("push.d ") + value + "\nconv.d.v\n");
        Put64(breakpoints, starts.at(script));
        Put32(breakpoints, 1);
        Put32(breakpoints, uint32_t(condition.size()));
        breakpoints.insert(breakpoints.end(), condition.begin(), condition.end());
    }
    client.Send(CDebugClient::Request(9, breakpoints));
    EXPECT_EQ(WaitForStop(client), starts.at("scr_b"));

    const Bytes status = client.Ask(1, Status(1, 0));
    ASSERT_GE(status.size(), 24u);
    size_t at = 20;
    at += 4 + 4 * size_t(Get32(status, at)) + 4; // frame samples, frame rate
    at += 4 + 8;                                 // memory figures
    const uint16_t events = uint16_t(status.at(at) | (status.at(at + 1) << 8));
    at += 2;
    bool found = false;
    for (uint16_t i = 0; i < events; ++i) {
        const uint16_t category = uint16_t(status.at(at) | (status.at(at + 1) << 8));
        const std::string text(reinterpret_cast<const char*>(status.data() + at + 6));
        found = found || (category == 1 && text == "event line");
        at += 6 + Get32(status, at + 2);
    }
    EXPECT_TRUE(found);

    client.Send(CDebugClient::Request(20));
    client.Send(CDebugClient::Request(4));
    const SRun run = Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// Releases the start-up wait and leaves the game running on its own.
void ReleaseAndLeave(int port)
{
    CDebugClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Hello());
    client.Release();
    // No status request: its reply would take the profile away from the dump.
}

// Releases the start-up wait and asks the server to go once the debugger has left.
void ReleaseAndQuit(int port)
{
    CDebugClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Hello());
    client.Release();
    client.Send(CDebugClient::Request(20));
}

// A game whose step calls one built-in from two scripts, then ends on its third step.
TestGame ProfiledGame()
{
    const std::string callAbs = ".args 0\npush.d -2\nconv.d.v\ncall.i abs 1\npopz.v\nexit.i\n";
    TestGame game;
    game.Script("scr_a", callAbs)
        .Script("scr_b", callAbs)
        .GlobalInit("push.i 0\npop.v.i global.n\npush.i 3\npop.v.i global.limit\n")
        .Object("o_profiled", {{EEvent::Step, "call.i scr_a 0\npopz.v\ncall.i scr_b 0\npopz.v\n"
                                              "push.v global.n\npush.i 1\nadd.i.v\npop.v.v global.n\n"
                                              "push.v global.n\npush.v global.limit\nset.v.v lt\nbt keep\n"
                                              "call.i game_end 0\npopz.v\nkeep:\n"}})
        .Room("r0", {{"o_profiled", 0, 0}});
    return game;
}

TEST_F(DebuggerTest, ProfileDumpIsWrittenAtShutdown)
{
    const int port = FreePort();
    const std::string dump = Path("profile.txt");
    Start(ProfiledGame(), port, "-game game.win -profiledump '" + dump + "' 0");
    ReleaseAndLeave(port);
    const SRun run = Finish();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(dump);
    ASSERT_TRUE(in) << run.output;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_NE(lines[0].find("(Linux)"), std::string::npos);
    EXPECT_EQ(lines[1], "");
    const int frames = std::atoi(lines[2].c_str() + 30);
    EXPECT_GT(frames, 0);
    char expected[128];
    std::snprintf(expected, sizeof expected, "%-30s %d", "Frame Count:", frames);
    EXPECT_EQ(lines[2], expected);
    std::snprintf(expected, sizeof expected, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL",
                  "CALLS/FRAME");
    EXPECT_EQ(lines[7], expected);
    // The built-in called from both scripts is one line, with both scripts' calls.
    int absLines = 0;
    for (size_t i = 8; i < lines.size(); ++i)
        if (lines[i].rfind("abs ", 0) == 0) {
            ++absLines;
            EXPECT_EQ(lines[i].substr(lines[i].rfind(' ') + 1), "2.000") << lines[i]; // calls per frame
        }
    EXPECT_EQ(absLines, 1);
    // The engine's stages are timed beside the code.
    for (const char* stage : {"[DoAStep]", "[HandleStep]", "[DrawRoom]", "[Start_Frame]", "[End_Frame]"}) {
        const bool found = std::any_of(lines.begin() + 8, lines.end(), [stage](const std::string& line) {
            return line.rfind(std::string(stage) + " ", 0) == 0;
        });
        EXPECT_TRUE(found) << stage;
    }
}

TEST_F(DebuggerTest, UnwritableProfileDumpIsReported)
{
    const int port = FreePort();
    Start(ProfiledGame(), port, "-game game.win -profiledump '" + Path("missing/folder/profile.txt") + "' 0");
    ReleaseAndLeave(port);
    const SRun run = Finish();
    EXPECT_NE(run.output.find("...FAILED to open file"), std::string::npos) << run.output;
}

// Hostile packets are logged and dropped; the link and the game go on.
TEST_F(DebuggerTest, MalformedPacketsAreDroppedAndTheLinkStays)
{
    const int port = FreePort();
    Start(ProbeGame(), port);
    CDebugClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Hello());

    struct SCase
    {
        const char* what;
        uint32_t command;
        Bytes payload;
    };
    Bytes hugeCount;
    Put32(hugeCount, 0x7FFFFFFF);
    Bytes shortStatus;
    Put32(shortStatus, 1);
    Bytes badBreakpoint;
    Put32(badBreakpoint, 1);
    Put64(badBreakpoint, 0x1000);
    Put32(badBreakpoint, 1);
    Put32(badBreakpoint, 0);
    Bytes longCondition;
    Put32(longCondition, 1);
    Put64(longCondition, 0x1000);
    Put32(longCondition, 1);
    Put32(longCondition, 1000);
    Bytes unknownStruct;
    Put32(unknownStruct, 1);
    Put64(unknownStruct, 0xDEADBEEF000ull);
    const SCase cases[] = {
        {"status without flags", 1, shortStatus},
        {"instance count past the packet", 7, hugeCount},
        {"batch count past the packet", 19, hugeCount},
        {"breakpoint count past the packet", 9, hugeCount},
        {"condition size past the packet", 9, longCondition},
        {"step without its kind", 6, {}},
    };
    for (const SCase& c : cases)
        client.Send(CDebugClient::Request(c.command, c.payload));
    // A struct address the collector does not know is answered as missing.
    Bytes structs = client.Ask(8, unknownStruct);
    ASSERT_EQ(structs.size(), 12u + 4 + 8 + 4);
    EXPECT_EQ(Get32(structs, 24), 0u);
    // The link still answers.
    Bytes status = client.Ask(1, Status(7, 0));
    ASSERT_GE(status.size(), 20u);
    EXPECT_EQ(Get32(status, 16), 7u);

    // An address outside the bytecode is refused by the table, not written; the packet
    // still releases the start-up wait.
    client.Send(CDebugClient::Request(20));
    client.Send(CDebugClient::Request(9, badBreakpoint));
    const SRun run = Finish();
    EXPECT_NE(run.output.find("probe ran"), std::string::npos) << run.output;
    for (int command : {1, 7, 19, 9, 6}) {
        const std::string line =
            "ProcessDebugPacket: malformed packet (command " + std::to_string(command) + ")";
        EXPECT_NE(run.output.find(line), std::string::npos) << line;
    }
    EXPECT_NE(run.output.find("Breakpoint refused"), std::string::npos);
}

TEST_F(DebuggerTest, WrongHelloIsRefusedAndTheServerKeepsListening)
{
    const int port = FreePort();
    Start(ProbeGame(), port);
    {
        CDebugClient wrong;
        ASSERT_TRUE(wrong.Connect(port));
        EXPECT_FALSE(wrong.Hello(0x12345678));
    }
    ReleaseAndQuit(port);
    const SRun run = Finish();
    EXPECT_NE(run.output.find("ERROR: login failed"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[DbgServer]" + std::to_string(port)), std::string::npos);
}

// A player waiting for its debugger still ends when it is told to.
TEST_F(DebuggerTest, StartupWaitEndsOnTermination)
{
    TestGame game = ProbeGame();
    game.EnableDebugger();
    game.Header().debuggerPort = uint32_t(FreePort());
    game.Write(Path("game.win"));
    // Terminated after 3 seconds, killed 20 seconds later if that did not end it.
    const SRun run = Run("-headless -game game.win", "timeout --preserve-status -k 20 -s TERM 3 ");
    EXPECT_NE(run.output.find("Waiting for debugger to connect..."), std::string::npos) << run.output;
    EXPECT_NE(run.exitCode, 128 + 9) << "the player had to be killed";
}

// A busy configured port moves the server to the next one; nothing listens beyond loopback.
TEST_F(DebuggerTest, BusyPortMovesToTheNextOnLoopbackOnly)
{
    // Two neighbouring free ports: the first is held busy here.
    int port = FreePort();
    while (port >= 65535 || !PortIsFree(port + 1))
        port = FreePort();
    const int blocker = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(uint16_t(port));
    a.sin6_addr = in6addr_any;
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    Start(ProbeGame(), port);
    CDebugClient client;
    ASSERT_TRUE(client.Connect(port + 1));
    ASSERT_TRUE(client.Hello());
    // The listener in the kernel's table: bound to ::ffff:127.0.0.1, state 0A (listen).
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", port + 1);
    std::ifstream table("/proc/net/tcp6");
    std::string line;
    std::string listener;
    while (std::getline(table, line))
        if (line.find(std::string(":") + portHex + " ") != std::string::npos &&
            line.find(" 0A ") != std::string::npos)
            listener = line;
    EXPECT_NE(listener.find("0000000000000000FFFF00000100007F:" + std::string(portHex)), std::string::npos)
        << listener;
    client.Release();
    client.Send(CDebugClient::Request(20));
    const SRun run = Finish();
    close(blocker);
    EXPECT_NE(run.output.find("Creating Debugger server port:" + std::to_string(port + 1)), std::string::npos)
        << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

} // namespace

namespace {

// Code pieces for the fixtures below: a pushed number, string or global, and a call.
std::string Num(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "push.d %.17g\nconv.d.v\n", value);
    return text;
}
std::string Str(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\n";
}
std::string Global(const std::string& name)
{
    return "push.v global." + name + "\n";
}
// name(args...), its result stored in global.target, or dropped when target is empty.
std::string Call(const std::string& name, std::vector<std::string> args, const std::string& target = "")
{
    std::string code;
    for (auto a = args.rbegin(); a != args.rend(); ++a)
        code += *a;
    code += "call.i " + name + " " + std::to_string(args.size()) + "\n";
    return code + (target.empty() ? "popz.v\n" : "pop.v.v global." + target + "\n");
}

void PutReal(Bytes& b, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Put32(b, 0);
    Put64(b, bits);
}
void PutText(Bytes& b, const std::string& text)
{
    Put32(b, uint32_t(text.size() + 1));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}
void PutStringValue(Bytes& b, const std::string& text)
{
    Put32(b, 1);
    PutText(b, text);
}

// Reads a reply from a position on.
struct SReplyReader
{
    const Bytes& reply;
    size_t at;
    uint32_t U32()
    {
        at += 4;
        return Get32(reply, at - 4);
    }
    uint64_t U64()
    {
        at += 8;
        return Get64(reply, at - 8);
    }
    // A value; its number, or 0 for kinds without one.
    double Value()
    {
        const uint32_t kind = U32() & 0x0FFFFFFF;
        double number = 0;
        if (kind == 0 || kind == 13) {
            const uint64_t bits = U64();
            std::memcpy(&number, &bits, sizeof number);
        } else if (kind == 1) {
            at += U32();
        } else if (kind == 2 || kind == 3 || kind == 10 || kind == 15) {
            number = double(U64());
        } else if (kind == 6) {
            number = double(U64());
            U32();
        } else if (kind == 7) {
            number = int32_t(U32());
        }
        return number;
    }
    void SelfReference()
    {
        if (U32() == 0xFFFFFFFFu) Value();
    }
    void Locals()
    {
        for (uint32_t n = U32(); n > 0; --n) {
            U32();
            Value();
        }
    }
};

// Watches answering numbers (global names); their values in order.
std::vector<double> WatchNumbers(CDebugClient& client, const std::vector<std::string>& globals)
{
    Bytes request;
    Put32(request, uint32_t(globals.size()));
    for (size_t i = 0; i < globals.size(); ++i) {
        Put32(request, uint32_t(i));
        const Bytes blob = Expression("push.v global." + globals[i] + "\n");
        request.insert(request.end(), blob.begin(), blob.end());
    }
    const Bytes reply = client.Ask(10, request);
    std::vector<double> values;
    SReplyReader r{reply, 16};
    for (size_t i = 0; i < globals.size() && r.at < reply.size(); ++i) {
        r.U32();
        values.push_back(r.Value());
    }
    return values;
}

// A game whose first instance fills one structure of each kind, an array and a surface,
// then calls scr_outer(42), which calls scr_inner(7); the next step ends the game.
TestGame StructuresGame()
{
    std::string create = Call("ds_list_create", {}, "l") + Call("ds_list_create", {}, "big");
    for (double v : {10, 20, 30})
        create += Call("ds_list_add", {Global("l"), Num(v)});
    for (int v = 0; v < 51; ++v)
        create += Call("ds_list_add", {Global("big"), Num(v)});
    create += Call("ds_map_create", {}, "m") + Call("ds_map_add", {Global("m"), Str("k"), Num(5)});
    create += Call("ds_stack_create", {}, "s") + Call("ds_stack_push", {Global("s"), Num(1)}) +
              Call("ds_stack_push", {Global("s"), Num(2)});
    create += Call("ds_queue_create", {}, "q") + Call("ds_queue_enqueue", {Global("q"), Num(4)}) +
              Call("ds_queue_enqueue", {Global("q"), Num(5)});
    create += Call("ds_priority_create", {}, "p") + Call("ds_priority_add", {Global("p"), Str("v"), Num(3)});
    create += Call("ds_grid_create", {Num(2), Num(2)}, "g") +
              Call("ds_grid_set", {Global("g"), Num(1), Num(0), Num(8)});
    create += Call("array_create", {Num(2), Num(6)}, "arr");
    create += Call("surface_create", {Num(4), Num(4)}, "surf");
    create += Call("scr_outer", {Num(42)});
    TestGame game;
    game.Script("scr_inner", ".args 1\npush.i 1\npop.v.i global.inner\nexit.i\n")
        .Script("scr_outer", ".args 1\n" + Call("scr_inner", {Num(7)}) + "exit.i\n")
        .Object("o_fill", {{EEvent::Create, create}, {EEvent::Step, Call("game_end", {})}})
        .Room("r0", {{"o_fill", 0, 0}});
    return game;
}

// Connects, sets a breakpoint on scr_inner and waits there; the script starts by name.
std::map<std::string, uint64_t> StopInInner(CDebugClient& client, int port)
{
    EXPECT_TRUE(client.Connect(port));
    EXPECT_TRUE(client.Hello());
    const std::map<std::string, uint64_t> starts = ScriptStarts(client.Ask(2));
    if (starts.count("scr_inner") == 0) return {};
    client.Send(CDebugClient::Request(9, BreakpointAt(starts.at("scr_inner"))));
    EXPECT_EQ(WaitForStop(client), starts.at("scr_inner"));
    return starts;
}

// A game whose one instance runs `create` in its create event (which calls scr_outer, and
// scr_outer scr_inner with 7) and ends the game at its first step.
TestGame CreateThenInner(const std::string& create)
{
    TestGame game;
    game.Script("scr_inner", ".args 1\npush.i 1\npop.v.i global.inner\nexit.i\n")
        .Script("scr_outer", ".args 1\n" + Call("scr_inner", {Num(7)}) + "exit.i\n")
        .Object("o_probe", {{EEvent::Create, create}, {EEvent::Step, Call("game_end", {})}})
        .Room("r0", {{"o_probe", 0, 0}});
    return game;
}

// A paused break state asked for neither locals, self, call stack, globals nor instances:
// everything before its render states.
void SkipToRenderStates(SReplyReader& r)
{
    ASSERT_EQ(r.U32(), 1u);
    r.at += 4 + 8 + 8 + 4; // memory figures, code address, pc
    r.SelfReference();
    r.SelfReference();
    EXPECT_EQ(r.U32(), 0u);          // no locals asked
    EXPECT_EQ(r.U32(), 0u);          // no self record asked
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu); // no call stack asked
    EXPECT_EQ(r.U32(), 0u);          // no globals asked
    const uint32_t outputBytes = r.U32();
    r.at += outputBytes;    // output text
    r.at += 6 * 4;          // data-structure counts
    EXPECT_EQ(r.U32(), 0u); // no instance list asked
}

void EndRun(CDebugClient& client)
{
    client.Send(CDebugClient::Request(20));
    client.Send(CDebugClient::Request(4));
}

TEST_F(DebuggerTest, DataStructurePagesAndElementWrites)
{
    const int port = FreePort();
    Start(StructuresGame(), port, "-game game.win");
    CDebugClient client;
    StopInInner(client, port);

    struct SPage
    {
        const char* what;
        uint32_t kind, index;
        int32_t start;
        Bytes contents; // what follows kind, index and start
    };
    auto page = [](uint32_t total, uint32_t n, std::vector<double> values) {
        Bytes b;
        Put32(b, total);
        Put32(b, n);
        for (double v : values)
            PutReal(b, v);
        return b;
    };
    Bytes missing;
    Put32(missing, 0xFFFFFFFFu);
    Bytes map = page(1, 1, {});
    PutStringValue(map, "k");
    PutReal(map, 5);
    Bytes priority = page(1, 1, {});
    PutStringValue(priority, "v");
    Put64(priority, 0x4008000000000000ull); // 3.0
    Bytes wholeGrid;
    for (uint32_t v : {2u, 2u, 2u})
        Put32(wholeGrid, v);
    for (double v : {0, 0, 8, 0})
        PutReal(wholeGrid, v);
    Bytes outsideGrid;
    for (uint32_t v : {2u, 2u, 0u})
        Put32(outsideGrid, v);
    const SPage pages[] = {
        {"list from 0", 0, 0, 0, page(3, 3, {10, 20, 30})},
        {"list from its count", 0, 0, 3, page(3, 0, {})},
        {"list from past its end", 0, 0, 7, page(3, 0, {})},
        {"small list, negative start", 0, 0, -1, page(3, 3, {10, 20, 30})},
        {"51 elements, negative start", 0, 1, -1, page(51, 0, {})},
        {"51 elements from 40", 0, 1, 40, page(51, 11, {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50})},
        {"no such list", 0, 99, 0, missing},
        {"map", 1, 0, 0, map},
        {"stack from the top", 2, 0, 0, page(2, 2, {2, 1})},
        {"queue from head + 1", 3, 0, 1, page(2, 1, {5})},
        {"priority", 4, 0, 0, priority},
        {"whole small grid", 5, 0, -1, wholeGrid},
        {"grid column past its width", 5, 0, 5, outsideGrid},
        {"unknown kind", 9, 0, 0, {}},
    };
    for (const SPage& p : pages) {
        SCOPED_TRACE(p.what);
        Bytes request;
        Put32(request, 1);
        Put32(request, p.kind);
        Put32(request, p.index);
        Put32(request, uint32_t(p.start));
        const Bytes reply = client.Ask(13, request);
        Bytes expected;
        Put32(expected, 1);
        Put32(expected, p.kind);
        Put32(expected, p.index);
        Put32(expected, uint32_t(std::max(p.start, 0)));
        expected.insert(expected.end(), p.contents.begin(), p.contents.end());
        ASSERT_GE(reply.size(), 12u);
        EXPECT_EQ(Bytes(reply.begin() + 12, reply.end()), expected);
    }

    struct SWrite
    {
        const char* what;
        uint32_t kind, index, position, row;
        const char* text; // null: the number
        double number;
        uint32_t answer;
    };
    const SWrite writes[] = {
        {"list element", 0, 0, 1, 0, nullptr, 9.5, 1},
        {"list past its end", 0, 0, 3, 0, nullptr, 1, 0},
        {"queue at tail - head", 3, 0, 2, 0, nullptr, 1, 0},
        {"queue element", 3, 0, 1, 0, nullptr, 55, 1},
        {"map value", 1, 0, 0, 0, "new", 0, 1},
        {"stack top", 2, 0, 0, 0, nullptr, 77, 1},
        {"grid cell", 5, 0, 1, 1, nullptr, 4, 1},
        {"grid cell outside", 5, 0, 2, 0, nullptr, 4, 0},
        {"negative position", 4, 0, uint32_t(-1), 0, nullptr, 4, 0},
        {"no such list", 0, 99, 0, 0, nullptr, 4, 0},
        {"unknown kind", 8, 0, 0, 0, nullptr, 4, 0},
    };
    for (const SWrite& w : writes) {
        SCOPED_TRACE(w.what);
        Bytes request;
        for (uint32_t v : {w.kind, w.index, w.position, w.row, w.text != nullptr ? 1u : 0u})
            Put32(request, v);
        if (w.text != nullptr) {
            PutText(request, w.text);
        } else {
            Bytes number;
            PutReal(number, w.number);
            request.insert(request.end(), number.begin() + 4, number.end());
        }
        const Bytes reply = client.Ask(17, request);
        ASSERT_EQ(reply.size(), 16u);
        EXPECT_EQ(Get32(reply, 12), w.answer);
    }
    // What was written reads back; what was refused is unchanged.
    Bytes request;
    Put32(request, 4);
    for (uint32_t v : {0u, 0u, 0u, 2u, 0u, 0u, 3u, 0u, 0u, 1u, 0u, 0u})
        Put32(request, v);
    Bytes expected;
    Put32(expected, 4);
    for (uint32_t v : {0u, 0u, 0u})
        Put32(expected, v);
    const Bytes list = page(3, 3, {10, 9.5, 30});
    expected.insert(expected.end(), list.begin(), list.end());
    for (uint32_t v : {2u, 0u, 0u})
        Put32(expected, v);
    const Bytes stack = page(2, 2, {77, 1});
    expected.insert(expected.end(), stack.begin(), stack.end());
    for (uint32_t v : {3u, 0u, 0u})
        Put32(expected, v);
    const Bytes queue = page(2, 2, {4, 55});
    expected.insert(expected.end(), queue.begin(), queue.end());
    for (uint32_t v : {1u, 0u, 0u})
        Put32(expected, v);
    Bytes newMap = page(1, 1, {});
    PutStringValue(newMap, "k");
    PutStringValue(newMap, "new");
    expected.insert(expected.end(), newMap.begin(), newMap.end());
    const Bytes reply = client.Ask(13, request);
    ASSERT_GE(reply.size(), 12u);
    EXPECT_EQ(Bytes(reply.begin() + 12, reply.end()), expected);

    EndRun(client);
    const SRun run = Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(DebuggerTest, ArraysTexturesAndTheCallStack)
{
    const int port = FreePort();
    Start(StructuresGame(), port, "-game game.win");
    CDebugClient client;
    const std::map<std::string, uint64_t> starts = StopInInner(client, port);
    ASSERT_EQ(starts.count("scr_outer"), 1u);
    const std::vector<double> globals = WatchNumbers(client, {"arr", "surf"});
    ASSERT_EQ(globals.size(), 2u);
    const uint64_t array = uint64_t(globals[0]);
    ASSERT_NE(array, 0u);

    // Arrays: a live one is read; an address the collector does not know reads as empty.
    Bytes arrays;
    Put32(arrays, 2);
    for (uint64_t address : {array, uint64_t(0xDEADBEEF000ull)}) {
        Put64(arrays, address);
        Put32(arrays, 0);
    }
    Bytes expected;
    Put32(expected, 2);
    Put64(expected, array);
    for (uint32_t v : {2u, 0u, 2u})
        Put32(expected, v);
    PutReal(expected, 6);
    PutReal(expected, 6);
    Put64(expected, 0xDEADBEEF000ull);
    for (uint32_t v : {0u, 0u, 0u})
        Put32(expected, v);
    Bytes reply = client.Ask(12, arrays);
    ASSERT_GE(reply.size(), 12u);
    EXPECT_EQ(Bytes(reply.begin() + 12, reply.end()), expected);

    // Texture pixels: the surface's whole area; unknown surfaces and textures are missing.
    Bytes textures;
    Put32(textures, 3);
    for (uint32_t v : {uint32_t(globals[1]), 0u, 12345u, 0u, 99999u, 1u})
        Put32(textures, v);
    reply = client.Ask(18, textures);
    SReplyReader r{reply, 12};
    ASSERT_EQ(r.U32(), 3u);
    r.U32(); // its texture
    EXPECT_EQ(r.U32(), uint32_t(globals[1]));
    EXPECT_EQ(r.U32(), 4u);
    EXPECT_EQ(r.U32(), 4u);
    const uint32_t bytes = r.U32();
    EXPECT_EQ(bytes, 64u);
    r.at += bytes;
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.at, reply.size());

    // The call stack: the running call's argument, then scr_outer (argument 42) and the
    // create event that called it (no arguments).
    Bytes flags;
    Put32(flags, 0x40);
    reply = client.Ask(11, flags);
    r.at = 12;
    ASSERT_EQ(r.U32(), 1u);
    r.U32();
    r.U64();
    r.U64();
    r.U32();
    r.SelfReference();
    r.SelfReference();
    EXPECT_EQ(r.U32(), 0u); // no locals asked
    EXPECT_EQ(r.U32(), 0u); // no self record asked
    ASSERT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.Value(), 7.0);
    const uint32_t entries = r.U32();
    ASSERT_GE(entries, 2u);
    const uint64_t outer = r.U64();
    const uint32_t outerPc = r.U32();
    EXPECT_GT(outer + outerPc, starts.at("scr_outer"));
    EXPECT_LT(outer + outerPc, starts.at("scr_outer") + 64);
    r.SelfReference();
    r.SelfReference();
    ASSERT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.Value(), 42.0);
    r.Locals();
    EXPECT_NE(r.U64(), 0u);
    r.U32();
    r.SelfReference();
    r.SelfReference();
    EXPECT_EQ(r.U32(), 0u);

    // Graphics resources: the textures in use, and every surface with its texture.
    flags.clear();
    Put32(flags, 0x04);
    reply = client.Ask(11, flags);
    r.at = 12;
    SkipToRenderStates(r);
    EXPECT_EQ(r.U32(), 0u); // render states
    const uint32_t inUse = r.U32(), surfaces = r.U32();
    std::vector<uint32_t> textureIds;
    for (uint32_t i = 0; i < inUse; ++i)
        textureIds.push_back(r.U32());
    int32_t surfaceTexture = -1;
    for (uint32_t i = 0; i < surfaces; ++i) {
        const uint32_t id = r.U32(), texture = r.U32();
        if (id == uint32_t(globals[1])) surfaceTexture = int32_t(texture);
    }
    ASSERT_GE(surfaceTexture, 0) << "the surface is not listed";
    EXPECT_NE(std::find(textureIds.begin(), textureIds.end(), uint32_t(surfaceTexture)), textureIds.end());
    EXPECT_EQ(r.U32(), 1u); // the empty pending error
    EXPECT_EQ(r.at + 1, reply.size());

    EndRun(client);
    const SRun run = Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// Paused after the game set its draw colour and alpha and switched blending off, the break
// state with bit 1 carries 38, render states 1 to 35, the colour word, the alpha byte and 0.
TEST_F(DebuggerTest, BreakStateCarriesTheRenderStates)
{
    const std::string create = Call("draw_set_colour", {Num(255)}) + Call("draw_set_alpha", {Num(0.5)}) +
                               Call("gpu_set_blendenable", {Num(0)}) + Call("scr_outer", {Num(42)});
    const int port = FreePort();
    Start(CreateThenInner(create), port, "-game game.win");
    CDebugClient client;
    StopInInner(client, port);
    Bytes flags;
    Put32(flags, 0x02);
    const Bytes reply = client.Ask(11, flags);
    SReplyReader r{reply, 12};
    SkipToRenderStates(r);
    ASSERT_EQ(r.U32(), 38u);
    std::vector<uint32_t> states;
    for (int i = 1; i <= 35; ++i)
        states.push_back(r.U32());
    EXPECT_EQ(states[12 - 1], 0u);  // blendenable
    EXPECT_EQ(states[6 - 1], 5u);   // srcblend
    EXPECT_EQ(states[24 - 1], 15u); // colorwriteenable
    EXPECT_EQ(r.U32(), 0x7F0000FFu);
    EXPECT_EQ(r.U32(), 127u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u); // no graphics resources asked
    EXPECT_EQ(r.U32(), 0u);

    EndRun(client);
    const SRun run = Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// The engine's own events reach the status reply with their categories.
TEST_F(DebuggerTest, EngineEventsReachTheStatusReply)
{
    const std::string create =
        Call("debug_event", {Str("my event")}) + Call("surface_create", {Num(4), Num(4)}, "surf") +
        Call("surface_resize", {Global("surf"), Num(8), Num(6)}) + Call("surface_free", {Global("surf")}) +
        Call("draw_texture_flush", {}) + Call("scr_outer", {Num(1)});
    const int port = FreePort();
    Start(CreateThenInner(create), port, "-game game.win");
    CDebugClient client;
    StopInInner(client, port);
    const std::vector<double> surface = WatchNumbers(client, {"surf"});
    ASSERT_EQ(surface.size(), 1u);
    const std::string id = std::to_string(int(surface[0]));

    const Bytes status = client.Ask(1, Status(1, 0));
    SReplyReader r{status, 20};
    r.at += 4 * size_t(r.U32()) + 4 + 4 + 8; // frame samples, frame rate, memory figures
    ASSERT_LE(r.at + 2, status.size());
    const uint16_t count = uint16_t(status.at(r.at) | (status.at(r.at + 1) << 8));
    r.at += 2;
    std::vector<std::pair<uint16_t, std::string>> events;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t category = uint16_t(status.at(r.at) | (status.at(r.at + 1) << 8));
        r.at += 2;
        const uint32_t n = r.U32();
        events.emplace_back(category, std::string(reinterpret_cast<const char*>(status.data() + r.at)));
        r.at += n;
    }
    const std::pair<uint16_t, std::string> expected[] = {
        {1, "my event"},
        {4, "Create 4x4 surface (id " + id + ")"},
        {4, "Resize surface to 8x6 (id " + id + ")"},
        {4, "Free surface (id " + id + ")"},
        {4, "Flushed all textures"},
    };
    for (const auto& e : expected)
        EXPECT_NE(std::find(events.begin(), events.end(), e), events.end()) << e.second;

    EndRun(client);
    const SRun run = Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// Until a debugger says hello, the player announces itself to the options.ini address.
TEST_F(DebuggerTest, AnnouncesItselfUntilADebuggerConnects)
{
    const int listener = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    {
        std::ofstream ini(Path("options.ini"));
        ini << "[DEFAULT]\ndebugIP=127.0.0.1:" << ntohs(a.sin_port) << "\n";
    }
    const int port = FreePort();
    Start(ProbeGame(), port);
    pollfd f{listener, POLLIN, 0};
    ASSERT_EQ(poll(&f, 1, 20000), 1) << "no announcement came";
    uint8_t datagram[64];
    const ssize_t got = recv(listener, datagram, sizeof datagram, 0);
    close(listener);
    const Bytes bytes(datagram, datagram + std::max<ssize_t>(got, 0));
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(Get32(bytes, 0), 0xDEADC0DEu);
    EXPECT_EQ(Get32(bytes, 4), 12u);
    EXPECT_EQ(Get32(bytes, 8), 8u);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.end()), "VXS:Ping");

    ReleaseAndQuit(port);
    const SRun run = Finish();
    EXPECT_NE(run.output.find("DebuggerCreateIPSocket"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("DebuggerDestroyIPSocket"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("PingIP 127.0.0.1 Port:" + std::to_string(ntohs(a.sin_port))), std::string::npos);
}

// Picking while paused, in a game started in this process: a press of the left button
// takes the first live instance under the mouse, in the room's list order.
class DebuggerPickTest : public GameTest
{
  protected:
    // Moves the instance so that the window point (wx, wy) lies inside it.
    static void PlaceUnder(CInstance* instance, int wx, int wy)
    {
        int rx = 0, ry = 0;
        Window_ToRoomCoords(wx, wy, &rx, &ry);
        instance->m_x = float(rx - 4);
        instance->m_y = float(ry - 4);
        Compute_BoundingBox(instance, true);
    }
    static void Mouse(bool held, int wx, int wy)
    {
        g_InputState.pending.mouseDown[0] = held ? 1 : 0;
        g_InputState.pending.mouseX = wx;
        g_InputState.pending.mouseY = wy;
        Debug_PickInstance();
    }
};

TEST_F(DebuggerPickTest, PressPicksTheFirstLiveInstanceUnderTheMouse)
{
    TestGame game = SmallGame();
    game.Sprite(MaskSprite("spr8", 8, 8, kRectangleKind))
        .Object("o_box", {}, {.sprite = 0})
        .Room("r0", {{"o_box", 0, 0}, {"o_box", 0, 0}});
    Start(game);
    std::vector<CInstance*> boxes;
    for (CInstance* i = g_Run.currentRoom->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
        boxes.push_back(i);
    ASSERT_EQ(boxes.size(), 2u);
    PlaceUnder(boxes[0], 10, 10);
    g_Debugger.lastMouseHeld = false;

    struct SStep
    {
        const char* what;
        int secondX; // the second box lies under (secondX, 10)
        bool held;
        int x, y;
        bool firstLive;
        int32_t picked; // index into boxes, -1 none
    };
    const SStep steps[] = {
        {"a press over both takes the first in list order", 10, true, 10, 10, true, 0},
        {"holding while moving picks nothing new", 40, true, 40, 10, true, 0},
        {"a release keeps the pick", 40, false, 40, 10, true, 0},
        {"a press over the second alone", 40, true, 40, 10, true, 1},
        {"a press on nothing clears the pick", 40, false, 25, 40, true, 1},
        {"", 40, true, 25, 40, true, -1},
        {"an instance that is not live is passed over", 10, false, 10, 10, false, -1},
        {"", 10, true, 10, 10, false, 1},
    };
    for (const SStep& s : steps) {
        SCOPED_TRACE(s.what);
        PlaceUnder(boxes[1], s.secondX, 10);
        if (s.firstLive)
            boxes[0]->m_instanceFlags &= ~INSTF_DEACTIVATED;
        else
            boxes[0]->m_instanceFlags |= INSTF_DEACTIVATED;
        Mouse(s.held, s.x, s.y);
        EXPECT_EQ(g_Debugger.pickedInstance, s.picked < 0 ? -1 : boxes[size_t(s.picked)]->m_id);
    }
    boxes[0]->m_instanceFlags &= ~INSTF_DEACTIVATED;
    g_Debugger.lastMouseHeld = false;
    g_Debugger.pickedInstance = -1;
    g_InputState.pending.mouseDown[0] = 0;
}

// A modal dialog blocks the game thread: the debugger thread serves the link meanwhile,
// without the graphics context, and the game thread takes over again afterwards.
TEST_F(DebuggerPickTest, DialogThreadServesTheLinkWhileTheGameThreadIsBlocked)
{
    Start(SmallGame());
    const int surface = Surface_Create(4, 4, -1);
    ASSERT_GE(surface, 0);
    g_GameHeader.debuggerDisabled = 0;
    g_GameHeader.debuggerPort = FreePort();
    Debug_StartServer();
    ASSERT_NE(g_pDebugServer, nullptr);
    CDebugClient client;
    ASSERT_TRUE(client.Connect(g_Debugger.configuredPort));

    // Nothing on this thread serves the link from here until the dialog closes.
    Debug_StartThread();
    ASSERT_TRUE(client.Hello());
    client.Send(CDebugClient::Request(3));
    const Bytes status = client.Ask(1, Status(0x5151, 0));
    ASSERT_GE(status.size(), 20u);
    EXPECT_EQ(Get32(status, 12), 1u) << "the pause was not taken";
    EXPECT_EQ(Get32(status, 16), 0x5151u);
    Bytes texture;
    Put32(texture, 1);
    Put32(texture, uint32_t(surface));
    Put32(texture, 0);
    const Bytes during = client.Ask(18, texture);
    ASSERT_EQ(during.size(), 20u);
    EXPECT_EQ(Get32(during, 16), 0xFFFFFFFFu);
    Debug_StopThread();
    Debug_StopThread(); // a second stop finds no thread

    // Back on the game thread: the same link, and the texture can be read again.
    EXPECT_TRUE(g_Debugger.connected);
    client.Send(CDebugClient::Request(18, texture));
    Debug_Tick();
    const Bytes after = client.Reply();
    ASSERT_GT(after.size(), 20u);
    EXPECT_EQ(Get32(after, 20), uint32_t(surface));
    client.Send(CDebugClient::Request(4));
    Debug_Tick();
    EXPECT_FALSE(g_Debugger.paused);
}

} // namespace
