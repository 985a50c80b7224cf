// The remote debugger end to end: the built player runs a writer-built game with the
// debugger enabled, and a small client in the test talks to it over loopback.
#include "../runtime/player_process.h"
#include "gamewriter/bytecode_assembler.h"
#include "net/packet_protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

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
    void Send(const Bytes& b) { ASSERT_EQ(send(m_socket, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
    // Greeting and hello; true when the player answered.
    bool Hello(uint32_t word1 = kHandshakeReplyWord1)
    {
        char greeting[kHandshakeGreetingSize];
        if (!Read(greeting, sizeof greeting) || std::memcmp(greeting, kHandshakeGreeting, sizeof greeting) != 0)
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

// Where each script starts, from a game-data reply: sections VER_, CODE, OBJ_, then SCRT.
std::map<std::string, uint64_t> ScriptStarts(const Bytes& reply)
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
    return starts;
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
        m_player = std::async(std::launch::async, [this, arguments] { return Run(arguments, "timeout 60 "); });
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
    game.Script("scr_probe", kProbeScript)
        .GlobalInit("call.i scr_probe 0\npopz.v\n")
        .Room("r0", {});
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
    std::snprintf(expected, sizeof expected, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    EXPECT_EQ(lines[7], expected);
    // The built-in called from both scripts is one line, with both scripts' calls.
    int absLines = 0;
    for (size_t i = 8; i < lines.size(); ++i)
        if (lines[i].rfind("abs ", 0) == 0) {
            ++absLines;
            EXPECT_EQ(lines[i].substr(lines[i].rfind(' ') + 1), "2.000") << lines[i]; // calls per frame
        }
    EXPECT_EQ(absLines, 1);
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
        const std::string line = "ProcessDebugPacket: malformed packet (command " + std::to_string(command) + ")";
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
    CDebugClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Hello());
    client.Release();
    client.Send(CDebugClient::Request(20));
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
        if (line.find(std::string(":") + portHex + " ") != std::string::npos && line.find(" 0A ") != std::string::npos)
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
