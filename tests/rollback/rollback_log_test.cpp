// rollback_log_test.cpp: the rollback log and the assertion stop. The log reads its
// switches once per process, so each case runs in a fresh one: the test program started
// again for that case alone (the threadsafe death-test style), which hands what the log
// wrote back on standard error.
#include "rollback_fakes.h"

#include "os/os_clock.h"
#include "rollback/bit_vector.h"
#include "rollback/rollback_log.h"
#include "rollback/rollback_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `body` with standard output going to a file, writes "[<what it wrote>]" to standard
// error and ends the process.
[[noreturn]] void ReportStdoutOf(void (*body)())
{
    std::string path = testing::TempDir() + "rollback_log_XXXXXX";
    const int fd = mkstemp(path.data());
    std::fflush(stdout);
    dup2(fd, STDOUT_FILENO);
    body();
    std::fflush(stdout);
    std::fprintf(stderr, "[%s]", ReadFile(path).c_str());
    unlink(path.c_str());
    std::_Exit(0);
}

void NoDisplay()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

TEST(RollbackLog, SilentUnlessTheSwitchIsOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* kOff[] = {nullptr, "0", "yes", ""};
    for (const char* value : kOff) {
        if (value != nullptr)
            setenv("rollback_log", value, 1);
        else
            unsetenv("rollback_log");
        EXPECT_EXIT(ReportStdoutOf([] {
                        RollbackLog("hello %d\n", 1);
                        std::printf("%d", RollbackLog_Enabled());
                    }),
                    testing::ExitedWithCode(0), "^\\[0\\]$")
            << "rollback_log=" << (value != nullptr ? value : "(absent)");
    }
    setenv("rollback_log", "1", 1); // as the other tests of this program expect
}

TEST(RollbackLog, LinesCarryTheTimeSinceTheFirstAcrossTheClockWrap)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReportStdoutOf([] {
                    // The clock reads half a second before its 32-bit wrap, then 1.234 s later.
                    const uint32_t now = static_cast<uint32_t>(OsClock_NowMicros() / 1000);
                    Rollback_SetTimeOffset(0u - now - 500);
                    RollbackLog("first %s\n", "line");
                    Rollback_SetTimeOffset(0u - now + 734);
                    RollbackLog("second\n");
                }),
                testing::ExitedWithCode(0), "^\\[0\\.00[0-9] : first line\n1\\.2[3-9][0-9] : second\n\\]$");
}

TEST(RollbackLog, LogFileIsNamedAfterTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("rollback_log_file", "true", 1);
    EXPECT_EXIT(
        {
            std::string dir = testing::TempDir() + "rollback_log_dir_XXXXXX";
            if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::_Exit(2);
            RollbackLog("to the file\n");
            const std::string name = "log-" + std::to_string(getpid()) + ".log";
            std::fprintf(stderr, "file:[%s]", ReadFile(name).c_str());
            unlink(name.c_str());
            rmdir(dir.c_str());
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^file:\\[0\\.00[0-9] : to the file\n\\]$");
    unsetenv("rollback_log_file");
}

// A path that the re-started test process finds too: handed down in the environment.
std::string PathSharedWithChild(const char* variable)
{
    if (const char* path = std::getenv(variable)) return path;
    const std::string path = testing::TempDir() + variable + std::to_string(getpid());
    setenv(variable, path.c_str(), 1);
    return path;
}

TEST(RollbackAssertion, IsLoggedShownAndStopsWithExitCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string log_path = PathSharedWithChild("lumeno_rollback_assert_log");
    EXPECT_EXIT(
        {
            NoDisplay();
            if (std::freopen(log_path.c_str(), "w", stdout) == nullptr) std::_Exit(2);
            uint8_t vector[4] = {};
            int32_t offset = 0;
            BitVector_WriteNibble(vector, 256, &offset);
        },
        testing::ExitedWithCode(1),
        "^Rollback Assertion Failed: Assertion: nibble < \\(1 << BITVECTOR_NIBBLE_SIZE\\) @ "
        "[^ ]*bit_vector\\.cpp:[0-9]+ \\(pid:[0-9]+\\)\n$");
    const std::string log = ReadFile(log_path);
    unlink(log_path.c_str());
    unsetenv("lumeno_rollback_assert_log");
    EXPECT_TRUE(
        std::regex_match(log, std::regex("[0-9]+\\.[0-9]{3} : Assertion: nibble < \\(1 << "
                                         "BITVECTOR_NIBBLE_SIZE\\) @ [^ ]+ \\(pid:[0-9]+\\)\n\n\n\n")))
        << log;
}

} // namespace
