// End-to-end tests of start-up and shutdown: games from the game writer run through the
// built player with -headless, and what it prints and returns is checked.
#include "gamewriter/bytecode_assembler.h"
#include "gamewriter/data_file_reader.h"
#include "player_process.h"
#include "gamewriter/game_writer.h"
#include "value/rvalue.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class StartupTest : public PlayerRunTest
{
};

TEST_F(StartupTest, GlobalInitCodePrintsWithShowDebugMessage)
{
    const std::string game =
        TestGame()
            .GlobalInit(Say(424242) +
                        "push.s \"hello from global init\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n")
            .Write(Path("game.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("424242\nhello from global init\n"), std::string::npos) << run.output;
}

// Global code keeps its values in global variables, calls a script with one of them and
// adds in a loop: the printed sum shows each step worked (20 * 2 + 0 + 1 + 2 + 3 + 4).
// Then it looks the script up by name.
TEST_F(StartupTest, GlobalVariablesScriptCallAndLoopRunEndToEnd)
{
    const std::string game =
        TestGame()
            .Script("scr_twice", ".args 1\npush.v argscope.#0\npush.i 2\nmul.i.v\nret.v\n")
            .GlobalInit(R"(
    push.d 20
    pop.v.d global.score
    push.v global.score
    call.i scr_twice 1
    pop.v.v global.total
    push.i 0
    pop.v.i global.i
loop:
    push.v global.i
    push.i 5
    set.i.v lt
    bf done
    push.v global.total
    push.v global.i
    add.v.v
    pop.v.v global.total
    push.v global.i
    push.e 1
    add.i.v
    pop.v.v global.i
    b loop
done:
    push.v global.score
    call.i show_debug_message 1
    popz.v
    push.v global.total
    call.i show_debug_message 1
    popz.v
    push.s "scr_twice"
    conv.s.v
    call.i asset_get_index 1
    call.i show_debug_message 1
    popz.v
)")
            .Write(Path("game.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The script's asset index is its id: 100000 + its index.
    EXPECT_NE(run.output.find("\n20\n50\n100000\n"), std::string::npos) << run.output;
}

// Built-ins of the "Misc.." group that live in other modules link and run: the collector's
// (for a header of major version 2, as written here) and the call stack.
TEST_F(StartupTest, CollectorAndCallStackBuiltinsAreRegistered)
{
    const std::string game = TestGame()
                                 .GlobalInit("call.i gc_collect 0\npopz.v\n"
                                             "call.i gc_is_enabled 0\ncall.i show_debug_message 1\npopz.v\n"
                                             "call.i debug_get_callstack 0\npopz.v\n" +
                                             Say(777777))
                                 .Write(Path("misc.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\n1\n777777\n"), std::string::npos) << run.output;
}

// The scheduler rows reach the timer period that start-up set (1 ms): a new period undoes the
// old one first, and 0 undoes it without a new one. sleep(0) and the transition rows answer
// at once.
TEST_F(StartupTest, SchedulerSleepAndTransitionRows)
{
    const auto print = [](const std::string& code) {
        return code + "call.i show_debug_message 1\npopz.v\n";
    };
    const std::string game =
        TestGame()
            .GlobalInit(print(Call("scheduler_resolution_get", {}, true)) + Call("scheduler_resolution_set", {5}) +
                        print(Call("scheduler_resolution_get", {}, true)) + Call("sleep", {0}) +
                        print(Call("transition_exists", {5}, true)) + print(Call("transition_define", {1, 2}, true)) +
                        Call("scheduler_resolution_set", {0}) + print(Call("scheduler_resolution_get", {}, true)))
            .Write(Path("timer.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\n1\nUnsetting previous scheduler resolution of 1\n"
                              "Setting scheduler resolution to 5\n5\n-1\n-1\n"
                              "Unsetting previous scheduler resolution of 5\n-1\n"),
              std::string::npos)
        << run.output;
}

// A game may name every built-in of the texture, sprite information, legacy tile, tileset and
// game-flow rows: it loads and runs. The texture rows exist only from major version 2 on, so
// an older game that names one does not load, while the sprite rows are there for it.
TEST_F(StartupTest, GamesNamingTheTextureTileAndGameRowsLoad)
{
    const char* names[] = {
        "tileset_get_name", "sprite_prefetch", "sprite_prefetch_multi", "sprite_flush", "sprite_flush_multi",
        "texture_prefetch", "texture_flush", "texture_is_ready", "texturegroup_get_textures",
        "texturegroup_get_sprites", "texturegroup_get_fonts", "texturegroup_get_tilesets", "texturegroup_load",
        "texturegroup_unload", "texturegroup_get_status", "texturegroup_set_mode", "texture_debug_messages",
        "layer_tile_create", "layer_tile_destroy", "layer_tile_exists", "layer_tile_change", "layer_tile_x",
        "layer_tile_y", "layer_tile_xscale", "layer_tile_yscale", "layer_tile_blend", "layer_tile_alpha",
        "layer_tile_region", "layer_tile_visible", "layer_tile_get_sprite", "layer_tile_get_x",
        "layer_tile_get_y", "layer_tile_get_xscale", "layer_tile_get_yscale", "layer_tile_get_blend",
        "layer_tile_get_alpha", "layer_tile_get_region", "layer_tile_get_visible", "transition_define",
        "transition_exists", "sleep", "scheduler_resolution_set", "scheduler_resolution_get", "sprite_get_info",
        "sprite_get_uvs", "sprite_get_texture"};
    std::string naming; // a script that is never run: linking it needs every name
    for (const char* name : names)
        naming += std::string("call.i ") + name + " 0\npopz.v\n";
    const auto make = [&](int major, const std::string& code, const char* file) {
        TestGame game;
        game.Header().major = major;
        return game.Script("scr_names", code + "exit.i\n").GlobalInit(Say(4646)).Write(Path(file));
    };
    const SRun run = Run("-headless -game " + make(2, naming, "v2.win"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("4646\n"), std::string::npos) << run.output;

    const SRun sprites = Run("-headless -game " + make(1, "call.i sprite_prefetch 0\npopz.v\n", "v1.win"));
    EXPECT_EQ(sprites.exitCode, 0) << sprites.output;
    const SRun texture = Run("-headless -game " + make(1, "call.i texture_prefetch 0\npopz.v\n", "v1t.win"));
    EXPECT_EQ(texture.exitCode, 1) << texture.output;
    EXPECT_NE(texture.output.find("Unable to find function texture_prefetch\n"), std::string::npos)
        << texture.output;
}

// Objects load with their collision events expanded, and game start builds the event
// lists and the collision pairs: two objects colliding with each other make one pair, a
// broken object chunk stops the load.
TEST_F(StartupTest, ObjectsReportCollisionExpansionAndPairsAtStart)
{
    const std::string game = TestGame()
                                 .Object("o_a", {SEventCode::Collision("o_b", "exit.i\n")})
                                 .Object("o_b", {SEventCode::Collision("o_a", "exit.i\n")})
                                 .Object("o_c")
                                 .Write(Path("objects.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const size_t expanded = run.output.find("Collision Event time(microsecs)=");
    const size_t pairs = run.output.find("CreateColPairs took ");
    ASSERT_NE(expanded, std::string::npos) << run.output;
    ASSERT_NE(pairs, std::string::npos) << run.output;
    EXPECT_LT(expanded, pairs);
    EXPECT_NE(run.output.find(" usecs for 4 object types obj_col_numb=0 physobjcount=2 resizes 0 final size 1\n"),
              std::string::npos)
        << run.output;

    const std::string broken = TestGame()
                                   .Object("o_bad", {SEventCode::RawCodeIndex(EEvent::Step, 0, 9999)})
                                   .GlobalInit(Say(999999))
                                   .Write(Path("broken.win"));
    const SRun refused = Run("-headless -game " + broken);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("Malformed OBJT chunk: "), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find("999999"), std::string::npos) << refused.output;
}

// One byte of a room's list offset sent past the chunk fails the load before any game code.
TEST_F(StartupTest, BrokenRoomChunkEndsTheLoadWithExitOne)
{
    std::vector<uint8_t> bytes = TestGame().GlobalInit(Say(999999)).Room("r").Build();
    const CDataFileReader reader(bytes);
    const uint32_t payload = reader.FindChunk("ROOM")->offset + 8;
    const uint32_t record = *reader.U32(payload + 4);
    bytes[record + 47] = 0x7F; // the top byte of the view list offset
    std::ofstream(Path("rooms.win"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const SRun run = Run("-headless -game " + Path("rooms.win"));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Malformed ROOM chunk: room 0: view list"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("999999"), std::string::npos) << run.output;
}

// A script error that nothing catches ends the program with exit code 1 and its report.
TEST_F(StartupTest, UncaughtErrorInGlobalCodeIsReportedAndExitsOne)
{
    const std::string game =
        TestGame()
            .GlobalInit("push.v global.never_set\ncall.i show_debug_message 1\npopz.v\n" + Say(999999))
            .Write(Path("error.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("ERROR!!! :: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("never_set"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("999999"), std::string::npos) << run.output;
}

// push.b hands its getter no instance: an instance variable read that way is the same
// uncaught error as a variable that is not there, never a read through a null self.
TEST_F(StartupTest, InstanceVariableThroughTheBuiltinPushIsAnErrorNotACrash)
{
    const std::string game = TestGame()
                                 .Object("o_probe", {{EEvent::Create, "push.b.v builtin.x\npopz.v\n" + Say(999999)}})
                                 .Room("r0", {{"o_probe", 8, 8}})
                                 .Write(Path("pushb.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(".x("), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("not set before reading it."), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("999999"), std::string::npos) << run.output;
}

// Shutdown counts the scripts and the global initialisers it frees.
TEST_F(StartupTest, ScriptFreeCountsScriptsAndGlobalInitialisers)
{
    const std::string game = TestGame()
                                 .Script("scr_one", "exit.i\n")
                                 .GlobalInit(Say(1))
                                 .GlobalInit(Say(2))
                                 .GlobalInit(Say(3))
                                 .Write(Path("counts.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Script_Free called with 1 and global 3\n"), std::string::npos) << run.output;
}

TEST_F(StartupTest, MissingGameFileExitsOne)
{
    const SRun run = Run("-headless -game " + Path("absent.win"));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Unable to find game!!: "), std::string::npos) << run.output;
}

TEST_F(StartupTest, FileOneByteShortIsRejectedWithBothNumbers)
{
    std::vector<uint8_t> bytes = TestGame().GlobalInit(Say(999999)).Build();
    bytes.pop_back();
    std::ofstream(Path("short.win"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const SRun run = Run("-headless -game " + Path("short.win"));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::string want =
        "unexpected size " + std::to_string(bytes.size()) + " szFORM " + std::to_string(bytes.size() - 7);
    EXPECT_NE(run.output.find(want), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("999999"), std::string::npos) << run.output;
}

TEST_F(StartupTest, UnknownChunksAreReportedAndTheGameDoesNotStart)
{
    const std::string game = TestGame()
                                 .GlobalInit(Say(999999))
                                 .RawChunk("ABCD", {1, 2, 3, 4})
                                 .RawChunk("WXYZ", {9})
                                 .RawChunk("EMPT", {})
                                 .Write(Path("unknown.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_NE(run.output.find("unknown Chunk ABCD:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("unknown Chunk WXYZ:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("unknown Chunk EMPT"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Failed to load the game\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("999999"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 1);
}

TEST_F(StartupTest, DebugOutputShowsBannerAndGroupsInOrder)
{
    const std::string game = TestGame().Write(Path("game.win"));
    const SRun run = Run("-headless -debugoutput " + Path("debug.log") + " -game " + game);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::ifstream log(Path("debug.log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("*     Kivo Works Lumeno v2022.0(3)[r115]    *"), std::string::npos) << text;
    EXPECT_NE(
        text.find(
            "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc.."
            "Time..DS..Sound..Physics..Gamepad..Buffers..Networking..Shaders..Kivo..Multiplayer..Fini\n"),
        std::string::npos)
        << text;
    const size_t banner = text.find("Kivo Works");
    EXPECT_LT(banner, text.find("Get Resolution\n"));
    EXPECT_LT(text.find("Get Resolution\n"), text.find("PrepareGame()\n"));
    EXPECT_LT(text.find("PrepareGame()\n"), text.find("Run_Start\n"));
}

TEST_F(StartupTest, StartupLogIsSilentWithoutDebugOutput)
{
    const std::string game = TestGame().Write(Path("game.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("Kivo Works"), std::string::npos) << run.output;
}

TEST_F(StartupTest, ExitOptionRunsTheSecondGameOnce)
{
    const std::string second = TestGame().GlobalInit(Say(222222)).Write(Path("other.win"));
    const std::string first = TestGame().GlobalInit(Say(111111)).Write(Path("first.win"));
    const SRun run = Run("-headless -game " + first + " -exit " + second);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const size_t one = run.output.find("111111\n");
    const size_t two = run.output.find("222222\n");
    ASSERT_NE(one, std::string::npos) << run.output;
    ASSERT_NE(two, std::string::npos) << run.output;
    EXPECT_LT(one, two);
    EXPECT_EQ(run.output.find("222222\n", two + 1), std::string::npos) << run.output;
}

TEST_F(StartupTest, UnresolvedFunctionEndsWithLinkErrorAndExitOne)
{
    const std::string game =
        TestGame().GlobalInit("call.i no_such_builtin 0\npopz.v\n").Write(Path("link.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Error on load\nUnable to find function no_such_builtin\n"), std::string::npos)
        << run.output;
}

TEST_F(StartupTest, WithoutAnyGameHeadlessExitsOne)
{
    const SRun run = Run("-headless");
    EXPECT_EQ(run.exitCode, 1) << run.output;
}

TEST_F(StartupTest, DataWinBesideTheProgramIsTheDefaultGame)
{
    // A copy of the player in the test folder, with data.win beside it.
    fs::copy_file(LUMENO_BINARY, Path("lumeno"));
    TestGame().GlobalInit(Say(313131)).Write(Path("data.win"));
    const std::string other = TestGame().GlobalInit(Say(414141)).Write(Path("other.win"));
    const std::string command =
        "cd '" + m_dir.string() + "' && XDG_DATA_HOME='" + (m_dir / "data").string() + "' ./lumeno -headless";
    SRun plain = RunCommand(command);
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_NE(plain.output.find("313131\n"), std::string::npos) << plain.output;
    SRun chosen = RunCommand(command + " -game " + other);
    EXPECT_NE(chosen.output.find("414141\n"), std::string::npos) << chosen.output;
    EXPECT_EQ(chosen.output.find("313131"), std::string::npos) << chosen.output;
}

// Runs the player in the test folder, and once its output shows `marker` sends it the signal
// (twice, as timeout(1) does: to the process and to its group). A player that has not ended
// two minutes later is killed, which the exit code shows.
SRun RunAndSignal(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                  const std::string& marker, int signal)
{
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(LUMENO_BINARY)};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(LUMENO_BINARY, argv.data());
        _exit(127);
    }
    close(out[1]);
    SRun run;
    bool sent = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::array<char, 4096> chunk;
    for (;;) {
        pollfd wait{out[0], POLLIN, 0};
        if (poll(&wait, 1, 500) > 0) {
            const ssize_t n = read(out[0], chunk.data(), chunk.size());
            if (n <= 0) break;
            run.output.append(chunk.data(), size_t(n));
        }
        if (!sent && run.output.find(marker) != std::string::npos) {
            kill(pid, signal);
            kill(pid, signal);
            sent = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Asked to stop from outside (SIGTERM, SIGINT), the player ends the game as a window close
// does: the script that runs is abandoned, the game-end line is written and the exit code is
// the one the game kept.
TEST_F(StartupTest, StopRequestEndsAGameStuckInItsGlobalCode)
{
    const std::string game =
        TestGame().GlobalInit(Say(111111) + "loop:\n b loop\n" + Say(999999)).Write(Path("loop.win"));
    const SRun run = RunAndSignal(m_dir, {"-headless", "-game", game}, "111111\n", SIGTERM);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("###game_end###254\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("999999"), std::string::npos) << run.output;
}

TEST_F(StartupTest, StopRequestClosesTheWindowOfARunningGame)
{
    const std::string game = TestGame().GlobalInit(Say(222222)).Room("r0").Write(Path("idle.win"));
    const SRun run = RunAndSignal(m_dir, {"-game", game}, "Entering main loop.\n", SIGINT);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const size_t loop = run.output.find("Entering main loop.\n");
    ASSERT_NE(loop, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("###game_end###254\n", loop), std::string::npos) << run.output;
}

// A recursion without end stops at the stack limit with the stack-overflow report.
TEST_F(StartupTest, RunawayRecursionIsAStackOverflow)
{
    const std::string game = TestGame()
                                 .Script("forever", " push.d 1\n conv.d.v\n call.i forever 1\n ret.v\n")
                                 .GlobalInit(" call.i forever 0\n popz.v\n" + Say(999999))
                                 .Write(Path("recursion.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 1) << run.output.substr(0, 2000);
    EXPECT_NE(run.output.find("Stack Overflow detected!!! exiting...\n"), std::string::npos)
        << run.output.substr(0, 2000);
    EXPECT_NE(run.output.find("Stack overflow detected - vxl_Script_forever"), std::string::npos)
        << run.output.substr(0, 2000);
    EXPECT_EQ(run.output.find("999999"), std::string::npos);
}

// The payload offset of the first chunk with the tag.
uint32_t ChunkPayload(const std::vector<uint8_t>& bytes, const char* tag)
{
    for (size_t at = 8; at + 8 <= bytes.size();) {
        uint32_t length;
        std::memcpy(&length, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, tag, 4) == 0) return uint32_t(at + 8);
        at += 8 + length;
    }
    return 0;
}

uint32_t ReadU32(const std::vector<uint8_t>& bytes, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void WriteU32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

// Broken code entries and chains are refused while the file loads: no game code runs, the
// message names the entry (or the chunk) and the exit code is 1.
TEST_F(StartupTest, BrokenCodeIsRefusedAtLoad)
{
    struct SCase
    {
        const char* what;
        std::string code;
        std::string message;
    };
    const std::string entry = "Malformed CODE chunk: entry vxl_GlobalScript_1: ";
    const SCase cases[] = {
        // 0x96...: a branch word without its form bit, three words back into push.d's operand.
        {"branch into an operand", " push.d 1\n popz.d\n .word 0x967FFFFD\n",
         entry + "branches to 4, inside an instruction at 16"},
        {"branch past the end", " b @2\n", entry + "branches to 8, outside the code at 0"},
        {"different depths", " push.e 1\n bt join\n push.e 2\njoin:\n exit.i\n",
         entry + "paths meet with 0 and 1 stack items at 12"},
        {"pop on an empty stack", " popz.v\n", entry + "pops below the frame at 0"},
        {"a real read as a string", " push.d 1\n conv.s.v\n popz.v\n",
         entry + "takes a string where the stack holds an 8-byte number at 12"},
        {"too many arguments", " push.e 1\n conv.i.v\n call.i show_debug_message 3\n popz.v\n",
         entry + "takes 3 values but the stack holds 1 at 8"},
    };
    for (const SCase& c : cases) {
        const std::string game =
            TestGame().GlobalInit(Say(999999)).GlobalInit(c.code).Write(Path("broken.win"));
        const SRun run = Run("-headless -game " + game);
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message + "\n"), std::string::npos) << c.what << "\n" << run.output;
        EXPECT_EQ(run.output.find("999999"), std::string::npos) << c.what << "\n" << run.output;
    }

    // A variable used twice: its chain's first occurrence holds the distance to the second.
    std::vector<uint8_t> bytes =
        TestGame().GlobalInit(" push.v global.a\n pop.v.v global.b\n push.v global.a\n popz.v\n" + Say(999999)).Build();
    const uint32_t strg = ChunkPayload(bytes, "STRG");
    const uint32_t vari = ChunkPayload(bytes, "VARI");
    ASSERT_NE(vari, 0u);
    const uint32_t first = ReadU32(bytes, vari + 12 + 16);  // entry 0 ("a"): its first occurrence
    ASSERT_EQ(ReadU32(bytes, vari + 12 + 12), 2u);
    const uint32_t flags = ReadU32(bytes, first + 4) & 0xF0000000u;
    struct SChain
    {
        const char* what;
        uint32_t next;
        std::string message;
    };
    const SChain chains[] = {
        {"into STRG", strg,
         "Malformed VARI chunk: occurrence 1 at offset " + std::to_string(strg) +
             " is not a variable reference in the CODE chunk's bytecode"},
        {"onto itself", first,
         "Malformed VARI chunk: occurrence 1 at offset " + std::to_string(first) + " was linked before: the chain loops"},
    };
    for (const SChain& c : chains) {
        std::vector<uint8_t> broken = bytes;
        WriteU32(broken, first + 4, flags | ((c.next - first) & 0x0FFFFFFFu));
        std::ofstream(Path("chain.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(broken.data()), static_cast<std::streamsize>(broken.size()));
        const SRun run = Run("-headless -game " + Path("chain.win"));
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message + "\n"), std::string::npos) << c.what << "\n" << run.output;
        EXPECT_EQ(run.output.find("999999"), std::string::npos) << c.what << "\n" << run.output;
    }
}

// Valid code keeps running as before: a try with catch and finally, a with-block, an array
// written through a reference, a branch to the end.
TEST_F(StartupTest, ValidCodeOfManyFormsRuns)
{
    const std::string code =
        " push.i.e @finally@\n conv.i.v\n push.i.e @catch@\n conv.i.v\n call.i @@try_hook@@ 2\n popz.v\n"
        " push.s \"thrown\"\n conv.s.v\n call.i @@throw@@ 1\n popz.v\n call.i @@try_unhook@@ 0\n popz.v\n b finally\n"
        "catch:\n call.i @@try_unhook@@ 0\n popz.v\n call.i show_debug_message 1\n popz.v\n"
        " call.i @@finish_catch@@ 0\n popz.v\n"
        "finally:\n push.s \"finally\"\n conv.s.v\n call.i show_debug_message 1\n popz.v\n"
        " call.i @@finish_finally@@ 0\n popz.v\n"
        " push.i.e -1\n pushenv done\nbody:\n push.s \"inside with\"\n conv.s.v\n call.i show_debug_message 1\n"
        " popz.v\ndone:\n popenv body\n"
        " push.d 41\n conv.d.v\n push.i.e 0\n push.v global.grid[+]\n push.i.e 1\n popaf\n"
        " push.i.e 0\n push.v global.grid[]\n push.i.e 1\n pushaf\n push.d 1\n add.d.v\n call.i show_debug_message 1\n"
        " popz.v\n push.i.e 1\n bt end\n" +
        Say(999999) + "end:\n";
    // The try block names its offsets as the compiler does: numbers, found with a first pass.
    std::string text = code;
    CStringTable strings;
    std::string probe = text;
    for (const char* label : {"@finally@", "@catch@"})
        probe.replace(probe.find(label), std::strlen(label), "0");
    const SAssembledCode assembled = Asm_Assemble(probe, strings);
    for (const char* label : {"finally", "catch"}) {
        const std::string mark = std::string("@") + label + "@";
        text.replace(text.find(mark), mark.size(), std::to_string(assembled.labels.at(label)));
    }
    const std::string game = TestGame().GlobalInit(text).Write(Path("forms.win"));
    const SRun run = Run("-headless -game " + game);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("thrown\nfinally\ninside with\n42\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("999999"), std::string::npos) << run.output;
}

// Files a stranger could hand over as the game: each fails the load with its message and
// exit code 1, and no game code runs.
TEST_F(StartupTest, BrokenDataFilesFailWithAMessageAndExitOne)
{
    std::vector<uint8_t> junk = TestGame().GlobalInit(Say(999999)).Build();
    std::memcpy(junk.data(), "JUNK", 4);
    struct SCase
    {
        const char* name;
        std::vector<uint8_t> bytes; // written as the file unless `make` makes something else
        void (*make)(const std::string& path);
        const char* want;
    };
    const SCase cases[] = {
        {"xxxx.win", {'X', 'X', 'X', 'X', 0, 0, 0, 0}, nullptr, "it starts with XXXX, not FORM"},
        {"junk.win", junk, nullptr, "it starts with JUNK, not FORM"},
        {"empty.win", {'F', 'O', 'R', 'M', 0, 0, 0, 0}, nullptr, "without a header chunk"},
        {"folder.win",
         {},
         [](const std::string& path) { fs::create_directory(path); },
         "Unable to find game!!: "},
        {"pipe.win",
         {},
         [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "Unable to find game!!: "},
        {"absent.win", {}, [](const std::string&) {}, "Unable to find game!!: "},
    };
    for (const SCase& c : cases) {
        const std::string path = Path(c.name);
        if (c.make != nullptr)
            c.make(path);
        else
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(c.bytes.data()),
                       static_cast<std::streamsize>(c.bytes.size()));
        // A pipe must not block start-up: the timeout turns a hang into a failure.
        const SRun run = Run("-headless -game " + path, "timeout 60 ");
        EXPECT_EQ(run.exitCode, 1) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find(c.want), std::string::npos) << c.name << ": " << run.output;
        EXPECT_EQ(run.output.find("999999"), std::string::npos) << c.name << ": " << run.output;
        if (std::string(c.want) == "Unable to find game!!: ") {
            EXPECT_NE(run.output.find("FAILED to load File " + path + "\n"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("Unable to find game!!: " + path), std::string::npos) << run.output;
        }
    }
}

// Window sides outside 1..16384 are moved to the nearest valid one before the window
// exists; a side above the texture limit a device has before it starts (2048) is kept.
TEST_F(StartupTest, HeaderWindowSizesAreClampedBeforeTheWindowExists)
{
    struct SCase
    {
        int32_t width, height;
        const char* line; // nullptr: no line, the size is used as it is
    };
    const SCase cases[] = {
        {int32_t(0x80000000u), 480,
         "Window size -2147483648x480 in the header is outside 1..16384; using 1x480\n"},
        {640, 33554912, "Window size 640x33554912 in the header is outside 1..16384; using 640x16384\n"},
        {0, -5, "Window size 0x-5 in the header is outside 1..16384; using 1x1\n"},
        {2560, 1440, nullptr},
    };
    for (const SCase& c : cases) {
        const std::string game =
            TestGame().WindowSize(c.width, c.height).GlobalInit(Say(515151)).Write(Path("w.win"));
        const SRun run = Run("-headless -game " + game);
        EXPECT_EQ(run.exitCode, 0) << c.width << "x" << c.height << ": " << run.output;
        EXPECT_NE(run.output.find("515151\n"), std::string::npos) << run.output;
        if (c.line != nullptr)
            EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        else
            EXPECT_EQ(run.output.find("in the header is outside"), std::string::npos) << run.output;
    }
}

// Global code that leaves global.v nested `levels` deep: `first` pushes the innermost value,
// `wrap` turns the value on the stack top into the next level out.
std::string Nest(int levels, const std::string& first, const std::string& wrap)
{
    return first + "pop.v.v global.v\npush.i 0\npop.v.i global.i\nnest:\npush.v global.i\npush.i " +
           std::to_string(levels) + "\nset.i.v lt\nbf nested\npush.v global.v\n" + wrap +
           "pop.v.v global.v\npush.v global.i\npush.e 1\nadd.i.v\npop.v.v global.i\nb nest\nnested:\n";
}

const std::string kUndefined = "call.i @@This@@ 0\npopz.v\npush.d 0\nconv.d.v\n";
const std::string kInArray = "push.d 1\nconv.d.v\ncall.i array_create 2\n"; // [v]
// m = ds_map_create(); ds_map_add_map(m, "next", v); m
const std::string kInMap = "pop.v.v global.inner\ncall.i ds_map_create 0\npop.v.v global.m\n"
                           "push.v global.inner\npush.s \"next\"\nconv.s.v\npush.v global.m\n"
                           "call.i ds_map_add_map 3\npopz.v\npush.v global.m\n";
const std::string kNoMap = "call.i ds_map_create 0\n"; // the innermost map

std::string CallOnV(const char* builtin)
{
    return std::string("push.v global.v\ncall.i ") + builtin + " 1\npopz.v\n";
}

// Values a game builds in a loop, far deeper than the native stack could follow: walks
// that must recurse stop with an error, destroying and freeing never recurse.
TEST_F(StartupTest, DeepStructuresRaiseOrWorkButNeverCrash)
{
    // a = [a]: an array that holds itself, for a comparison that would never end.
    const std::string cycles =
        "push.d 1\nconv.d.v\ncall.i array_create 1\npop.v.v global.a\n"
        "push.v global.a\npush.d 0\nconv.d.v\npush.v global.a\ncall.i array_set 3\npopz.v\n"
        "push.d 1\nconv.d.v\ncall.i array_create 1\npop.v.v global.b\n"
        "push.v global.b\npush.d 0\nconv.d.v\npush.v global.b\ncall.i array_set 3\npopz.v\n"
        "push.v global.b\npush.v global.a\ncall.i array_equals 2\npopz.v\n";
    const std::string listWrite = "call.i ds_list_create 0\npop.v.v global.l\npush.v global.v\n"
                                  "push.v global.l\ncall.i ds_list_add 2\npopz.v\n"
                                  "push.v global.l\ncall.i ds_list_write 1\npopz.v\n";
    struct SCase
    {
        const char* name;
        std::string code;
        const char* error; // nullptr: runs to the end
    };
    const SCase cases[] = {
        {"string of arrays", Nest(200000, kUndefined, kInArray) + CallOnV("string"),
         "Nesting too deep to print"},
        {"json_stringify of arrays", Nest(200000, kUndefined, kInArray) + CallOnV("json_stringify"),
         "JSON conversion: nesting too deep"},
        {"json_encode of maps", Nest(20000, kNoMap, kInMap) + CallOnV("json_encode"),
         "JSON conversion: nesting too deep"},
        {"ds_list_write of arrays", Nest(200000, kUndefined, kInArray) + listWrite,
         "Data structure text: nesting too deep"},
        {"array_equals of cycles", cycles, "array_equals :: nesting too deep"},
        {"ds_map_destroy of maps", Nest(20000, kNoMap, kInMap) + CallOnV("ds_map_destroy"), nullptr},
        {"game end with maps", Nest(20000, kNoMap, kInMap), nullptr},
        {"game end with arrays", Nest(200000, kUndefined, kInArray), nullptr},
    };
    for (const SCase& c : cases) {
        const std::string game = TestGame().GlobalInit(c.code + Say(616161)).Write(Path("deep.win"));
        // A small native stack: what recursion was left would show at these depths.
        const SRun run = Run("-headless -game " + game, "ulimit -s 2048; ");
        if (c.error == nullptr) {
            EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.output;
            EXPECT_NE(run.output.find("616161\n"), std::string::npos) << c.name << ": " << run.output;
        } else {
            EXPECT_EQ(run.exitCode, 1) << c.name << ": " << run.output;
            EXPECT_NE(run.output.find(c.error), std::string::npos) << c.name << ": " << run.output;
            EXPECT_EQ(run.output.find("616161"), std::string::npos) << c.name << ": " << run.output;
        }
    }
}

// Each game keeps its files in a folder named after its project name: under XDG_DATA_HOME,
// or XDG_CONFIG_HOME with the header's roaming flag. A game without a name shares "Lumeno".
TEST_F(StartupTest, EachGameHasItsOwnSaveArea)
{
    // Prints whether slot.txt exists, then writes it.
    const std::string code =
        "push.s \"slot.txt\"\nconv.s.v\ncall.i file_exists 1\ncall.i show_debug_message 1\n"
        "popz.v\npush.s \"slot.txt\"\nconv.s.v\ncall.i file_text_open_write 1\n"
        "pop.v.v global.f\npush.v global.f\ncall.i file_text_close 1\npopz.v\n";
    struct SCase
    {
        const char* project;
        bool roaming;
        const char* folder; // below the test folder
        bool seen;          // slot.txt was there before this run
    };
    const SCase cases[] = {
        {"alpha", false, "data/alpha", false}, {"beta", false, "data/beta", false},
        {"alpha", false, "data/alpha", true},  {"alpha", true, "config/alpha", false},
        {"", false, "data/Lumeno", false},     {"../gamma", false, "data/..%2Fgamma", false},
    };
    for (const SCase& c : cases) {
        TestGame game;
        game.Header().projectName = c.project;
        if (c.roaming) game.Header().flags |= 1u << 13;
        const SRun run = Run("-headless -game " + game.GlobalInit(code).Write(Path("save.win")));
        EXPECT_EQ(run.exitCode, 0) << c.folder << ": " << run.output;
        EXPECT_NE(run.output.find("SavePrePend = " + Path(c.folder) + "/\n"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.seen ? "\n1\n" : "\n0\n"), std::string::npos)
            << c.folder << ": " << run.output;
        EXPECT_TRUE(fs::exists(Path(c.folder) + "/slot.txt")) << c.folder;
    }
    EXPECT_FALSE(fs::exists(Path("gamma")));
}

// Sizes and counts a game passes: what no storage can hold raises the memory manager's
// error (nothing is allocated or written); the results the built-ins define for odd sizes stay.
TEST_F(StartupTest, SizesAndCountsNeverOverflowIntoStorage)
{
    const std::string list = "call.i ds_list_create 0\npop.v.v global.l\n";
    const std::string array = "push.d 2\nconv.d.v\ncall.i array_create 1\npop.v.v global.a\n";
    auto print = [](const std::string& value) { return value + "call.i show_debug_message 1\npopz.v\n"; };
    struct SCase
    {
        std::string code;
        const char* want;
    };
    const SCase cases[] = {
        {list + "push.d 1\nconv.d.v\npush.d 2147483647\nconv.d.v\npush.v global.l\ncall.i ds_list_set "
                "3\npopz.v\n",
         "Memory allocation failed: Attempting to allocate 34359738624 bytes"},
        {"push.d 65536\nconv.d.v\npush.d 65536\nconv.d.v\ncall.i ds_grid_create 2\npopz.v\n",
         "Memory allocation failed: Attempting to allocate 68719476736 bytes"},
        {array +
             "push.d 1\nconv.d.v\npush.d 2147483647\nconv.d.v\npush.v global.a\ncall.i array_set 3\npopz.v\n",
         "Memory allocation failed: Attempting to allocate 34359738368 bytes"},
        {array + "push.d 1\nconv.d.v\npush.d 2147483647\nconv.d.v\npush.v global.a\ncall.i array_insert "
                 "3\npopz.v\n",
         "Memory allocation failed: Attempting to allocate 34359738368 bytes"},
        {"push.d 2000000000\nconv.d.v\npush.s \"ab\"\nconv.s.v\ncall.i string_repeat 2\npopz.v\n",
         "Memory allocation failed: Attempting to allocate 4000000001 bytes"},
        // Defined results: an empty array, an empty text, a grid that records its sizes.
        {print("push.d -1\nconv.d.v\ncall.i array_create 1\ncall.i array_length 1\n") +
             print("push.d -3\nconv.d.v\npush.s \"ab\"\nconv.s.v\ncall.i string_repeat 2\npush.s "
                   "\"<\"\nconv.s.v\nadd.v.v\n") +
             "push.d 5\nconv.d.v\npush.d -1\nconv.d.v\ncall.i ds_grid_create 2\npop.v.v global.g\n" +
             print("push.v global.g\ncall.i ds_grid_width 1\n") +
             print("push.v global.g\ncall.i ds_grid_height 1\n") +
             print("push.d 0\nconv.d.v\npush.d 0\nconv.d.v\npush.v global.g\ncall.i ds_grid_get 3\n"),
         "\n0\n<\n-1\n5\n"},
    };
    for (const SCase& c : cases) {
        const std::string game = TestGame().GlobalInit(c.code + Say(717171)).Write(Path("sizes.win"));
        const SRun run = Run("-headless -game " + game);
        EXPECT_NE(run.output.find(c.want), std::string::npos) << c.want << ": " << run.output;
        const bool fails = std::strncmp(c.want, "Memory", 6) == 0;
        EXPECT_EQ(run.exitCode, fails ? 1 : 0) << c.want << ": " << run.output;
        EXPECT_EQ(run.output.find("717171") == std::string::npos, fails) << c.want << ": " << run.output;
    }
}

} // namespace
