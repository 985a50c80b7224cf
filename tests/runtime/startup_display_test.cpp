// End-to-end tests of start-up and shutdown: games from the game writer run through the
// built player with -headless, and what it prints and returns is checked.
#include "gamewriter/game_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct SRun
{
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

class StartupTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lumeno_startup_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        fs::create_directories(m_dir / "data");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs the player in the test folder with the arguments (already quoted as needed).
    SRun Run(const std::string& arguments)
    {
        return RunCommand("cd '" + m_dir.string() + "' && XDG_DATA_HOME='" + (m_dir / "data").string() +
                          "' '" + LUMENO_BINARY "' " + arguments);
    }

    static SRun RunCommand(const std::string& shellCommand)
    {
        const std::string command = shellCommand + " 2>&1";
        SRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        std::array<char, 4096> chunk;
        size_t n;
        while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            run.output.append(chunk.data(), n);
        const int status = pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    // Global-init code that prints a number (whole reals print as integers).
    static std::string Say(int number)
    {
        return "push.d " + std::to_string(number) + "\nconv.d.v\ncall.i show_debug_message 1\npopz.v\n";
    }

    fs::path m_dir;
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

} // namespace
