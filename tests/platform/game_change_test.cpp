/*
 * Starts real child processes through GameChange_Launch and checks the three ways
 * GameChange_WaitForTakeOver can return: Ended, Ready and TimedOut. The fixture gives each test
 * its own scratch folder and sets up the shared block before any launch, because the tests read
 * and change its readyCounter. A wait compares that counter with the value passed in and also
 * watches the process id, so the block has to outlive every wait.
 */
#include "platform/game_change.h"

#include "os/os_spawn.h"
#include "runtime/launch_block.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int64_t kLong = int64_t(600) * 1000 * 1000; // never reached: each case ends on its own

class GameChangeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_root =
            fs::temp_directory_path() / ("lumeno_gc_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "work");
        SharedLumenoBlock_Init();
    }
    void TearDown() override
    {
        SharedLumenoBlock_Free();
        fs::remove_all(m_root);
    }
    // A program that records its arguments, its folder and whether it sees the block.
    std::string Script(const std::string& body)
    {
        const std::string path = (m_root / "child.sh").string();
        // The temporary stream closes at the end of this statement. Linux refuses to execute a
        // file that is still open for writing, so the script must be closed before it is launched.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::path m_root;
};

TEST_F(GameChangeTest, StartsFromAnArgumentVectorInTheGivenFolder)
{
    const std::string out = (m_root / "out.txt").string();
    // Brackets around each argument show where the splitting fell: [my game.win] proves the quotes
    // grouped two words, and [x;rm] proves no shell acted on the semicolon.
    const std::string program =
        Script("for a in \"$@\"; do echo \"[$a]\"; done > " + out + "; pwd >> " + out +
               "; [ -n \"$VARNIX_LUMENO_BLOCK_HANDLE\" ] && echo block >> " + out);
    int64_t pid = 0;
    ASSERT_TRUE(
        GameChange_Launch(program.c_str(), "-game \"my game.win\" x;rm", (m_root / "work").c_str(), &pid));
    EXPECT_EQ(GameChange_WaitForTakeOver(pid, g_SharedBlock->readyCounter, kLong), EGameChangeWait::Ended);
    // The canonical path is used because the temporary folder may be reached through a symbolic
    // link, which pwd can print resolved.
    const std::string want = "[-game]\n[my game.win]\n[x;rm]\n" + fs::canonical(m_root / "work").string() +
                             "\n" + (g_SharedBlockShared ? "block\n" : "");
    EXPECT_EQ(Read(out), want);
    EXPECT_EQ(std::getenv("VARNIX_LUMENO_BLOCK_HANDLE"), nullptr);
}

TEST_F(GameChangeTest, AFailedStartIsReportedAndLeavesNothingPublished)
{
    int64_t pid = 0;
    EXPECT_FALSE(GameChange_Launch((m_root / "missing").c_str(), "", "", &pid));
    EXPECT_EQ(std::getenv("VARNIX_LUMENO_BLOCK_HANDLE"), nullptr);
    EXPECT_FALSE(GameChange_Launch(nullptr, "", "", &pid));
    EXPECT_FALSE(GameChange_Launch("/bin/true", "", (m_root / "no_such_folder").c_str(), &pid));
}

TEST_F(GameChangeTest, WaitEndsWhenTheCopySignalsOrDies)
{
    int64_t pid = 0;
    ASSERT_TRUE(GameChange_Launch("/bin/sleep", "600", "", &pid));
    const uint32_t before = g_SharedBlock->readyCounter;
    EXPECT_EQ(GameChange_WaitForTakeOver(pid, before, 0), EGameChangeWait::TimedOut);
    g_SharedBlock->readyCounter = before + 1;
    EXPECT_EQ(GameChange_WaitForTakeOver(pid, before, kLong), EGameChangeWait::Ready);
    kill(pid_t(pid), SIGKILL);
    // Passing before + 1 makes the counter's present value the baseline, so only the child's death
    // can end this wait.
    EXPECT_EQ(GameChange_WaitForTakeOver(pid, before + 1, kLong), EGameChangeWait::Ended);
    EXPECT_FALSE(OsSpawn_IsRunning(pid));
}

} // namespace
