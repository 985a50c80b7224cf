/*
 * These tests write through the global consoles and compare what reaches each sink: standard
 * output, standard error, the log files and the debugger hook. A sink is switched on by setting a
 * global, and the fixture puts those globals back after each test. Standard output and error are
 * caught at descriptor level by pointing them at a temporary file, so a capture has to be stopped
 * before its text can be compared. The last test covers the message box, which writes to standard
 * error when there is no display.
 */
#include "platform/console.h"

#include "runtime/run_settings.h"
#include "runtime/window_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Binary mode keeps CR LF pairs as they are on disk. A file that can't be opened reads as an empty
// string, so a missing log shows up as a failed comparison.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sends one file descriptor (1 or 2) to a temporary file until Stop.
class CCapturedFd
{
  public:
    explicit CCapturedFd(int fd) : m_fd(fd)
    {
        // The descriptor number in the name lets captures of 1 and 2 run at the same time. Two
        // live captures of the same descriptor would share one file.
        m_path = ::testing::TempDir() + "capture_" + std::to_string(fd) + "_" + std::to_string(getpid());
        // Text still buffered by stdio belongs to the old destination, so it is flushed out before
        // the descriptor is switched.
        std::fflush(nullptr);
        // This duplicate is the one way back to the original destination once dup2 has replaced
        // the descriptor.
        m_saved = dup(fd);
        const int file = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, fd);
        close(file);
    }
    ~CCapturedFd() { Stop(); }

    std::string Stop()
    {
        // Only the first call restores the descriptor and reads the file. Later calls, including
        // the one from the destructor, return the kept text.
        if (m_saved >= 0) {
            // The flush has to come before the descriptor is restored, or buffered text would miss
            // the file and land in the real stream.
            std::fflush(nullptr);
            dup2(m_saved, m_fd);
            close(m_saved);
            m_saved = -1;
            m_text = ReadFile(m_path);
            std::remove(m_path.c_str());
        }
        return m_text;
    }

  private:
    int m_fd;
    // -1 means that no capture is running.
    int m_saved = -1;
    std::string m_path;
    std::string m_text;
};

// The debugger hook is a plain function without a context argument, so its lines are collected in
// a global that SetUp clears.
std::vector<std::string> g_debuggerLines;

void RecordDebuggerLine(const char* text)
{
    g_debuggerLines.push_back(text);
}

class ConsoleTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_outputLog = ::testing::TempDir() + "console_output_" + std::to_string(getpid()) + ".log";
        m_debugLog = ::testing::TempDir() + "console_debug_" + std::to_string(getpid()) + ".log";
        // The consoles append to their logs, so a file left from an earlier run would spoil the
        // comparisons.
        std::remove(m_outputLog.c_str());
        std::remove(m_debugLog.c_str());
        g_debuggerLines.clear();
    }
    void TearDown() override
    {
        // The consoles read these globals on later calls too. The two file names were set from
        // strings owned by this fixture, so they must be cleared before it is destroyed.
        g_HeaderMajor2OrLater = false;
        g_OutputFile = nullptr;
        g_DebugOutputFile = nullptr;
        g_DebuggerOutput = false;
        g_DebugAppendOutput = nullptr;
        g_OutputDebugString = false;
        g_Headless = false;
        std::remove(m_outputLog.c_str());
        std::remove(m_debugLog.c_str());
    }
    std::string m_outputLog;
    std::string m_debugLog;
};

TEST_F(ConsoleTest, LineBreaksOnStandardOutputFollowTheHeaderVersion)
{
    struct SCase
    {
        bool major2;
        const char* in;
        const char* want;
    };
    // With the flag set, CR LF or LF CR becomes one LF, while a lone CR or LF passes through.
    // "x\r\n\r\ny" holds two pairs and so keeps two line breaks.
    const SCase cases[] = {
        {false, "a\r\nb", "a\r\nb"}, {false, "a\n\rb", "a\n\rb"}, {true, "a\r\nb", "a\nb"},
        {true, "a\n\rb", "a\nb"},    {true, "a\rb\n", "a\rb\n"},  {true, "x\r\n\r\ny", "x\n\ny"},
    };
    for (const SCase& c : cases) {
        g_HeaderMajor2OrLater = c.major2;
        CCapturedFd out(1);
        g_OutputConsole->Output("%s", c.in);
        EXPECT_EQ(out.Stop(), c.want) << "major2 " << c.major2;
    }
}

TEST_F(ConsoleTest, EachConsoleAppendsToItsOwnLogFileAsWritten)
{
    g_OutputFile = m_outputLog.c_str();
    g_DebugOutputFile = m_debugLog.c_str();
    CCapturedFd out(1);
    // The percent sign arrives as an argument, so it must come out unchanged and not be formatted
    // a second time.
    g_OutputConsole->Output("%s", "loaded 50% of it\n");
    g_OutputConsole->Output("second %d\n", 2);
    g_DebugConsole->Output("debug line\n");
    // In this default state the verbose console writes to none of the sinks, and the null format
    // below is ignored as well.
    g_VerboseConsole->Output("never seen\n");
    g_OutputConsole->Output(nullptr);
    EXPECT_EQ(out.Stop(), "loaded 50% of it\nsecond 2\ndebug line\n");
    EXPECT_EQ(ReadFile(m_outputLog), "loaded 50% of it\nsecond 2\n");
    EXPECT_EQ(ReadFile(m_debugLog), "debug line\n");
}

TEST_F(ConsoleTest, LongLinesAreCutExceptTheOldStandardOutputCopy)
{
    const std::string longText(5000, 'q');
    g_OutputFile = m_outputLog.c_str();
    g_DebuggerOutput = true;
    g_DebugAppendOutput = RecordDebuggerLine;
    CCapturedFd out(1);
    g_OutputConsole->Output("%s", longText.c_str());
    EXPECT_EQ(out.Stop(), longText);
    // The log and the debugger hook receive the first 4095 of the 5000 characters, while standard
    // output gets them all as long as the header flag is clear.
    EXPECT_EQ(ReadFile(m_outputLog), longText.substr(0, 4095));
    ASSERT_EQ(g_debuggerLines.size(), 1u);
    EXPECT_EQ(g_debuggerLines[0], longText.substr(0, 4095));

    // With the flag set, standard output is cut at 4095 characters too.
    g_HeaderMajor2OrLater = true;
    CCapturedFd cut(1);
    g_OutputConsole->Output("%s", longText.c_str());
    EXPECT_EQ(cut.Stop(), longText.substr(0, 4095));
}

TEST_F(ConsoleTest, DebuggerGetsLinesOnlyWhileTheFlagIsSet)
{
    g_DebugAppendOutput = RecordDebuggerLine;
    CCapturedFd out(1);
    // A hook is installed but the flag is still clear, so this line must not reach it.
    g_DebugConsole->Output("hidden\n");
    g_DebuggerOutput = true;
    g_DebugConsole->Output("shown %s\n", "here");
    // Ending the capture before the checks lets failure messages reach the real standard output.
    out.Stop();
    ASSERT_EQ(g_debuggerLines.size(), 1u);
    EXPECT_EQ(g_debuggerLines[0], "shown here\n");
}

TEST_F(ConsoleTest, OutputDebugStringGoesToStandardError)
{
    g_OutputDebugString = true;
    CCapturedFd out(1);
    // With this switch the line goes to both streams, so each has a capture of its own.
    CCapturedFd err(2);
    g_DebugConsole->Output("to the debugger stream\n");
    EXPECT_EQ(err.Stop(), "to the debugger stream\n");
    EXPECT_EQ(out.Stop(), "to the debugger stream\n");
}

// Lines written from several threads at once each arrive whole, in every sink.
TEST_F(ConsoleTest, ConcurrentLinesStayWhole)
{
    g_OutputFile = m_outputLog.c_str();
    // The flag turns CR LF into LF on standard output, while the log keeps the pair, so the loop
    // below strips a trailing CR.
    g_HeaderMajor2OrLater = true;
    constexpr int kThreads = 4;
    constexpr int kLines = 100;
    CCapturedFd out(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                g_OutputConsole->Output("thread %d line %03d %s\r\n", t, i, "payload-payload-payload");
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::string printed = out.Stop();
    for (const std::string& text : {printed, ReadFile(m_outputLog)}) {
        std::istringstream lines(text);
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back(); // the log file keeps the CR LF as written
            // One-digit thread numbers and three-digit line numbers make all lines equally long,
            // so a torn or merged line shows as a wrong length.
            EXPECT_EQ(line.size(), std::string("thread 0 line 000 payload-payload-payload").size()) << line;
            ++count;
        }
        // 4 threads with 100 lines each must give 400 lines, so a lost line is noticed as well.
        EXPECT_EQ(count, kThreads * kLines);
    }
}

TEST_F(ConsoleTest, MessageBoxFallsBackToStandardErrorWithoutADisplay)
{
    Window_SetCaption("My Game");
    g_Headless = true;
    {
        CCapturedFd err(2);
        EXPECT_EQ(ShowMessage("headless text"), 1);
        EXPECT_EQ(err.Stop(), "My Game: headless text\n");
    }
    g_Headless = false;
    // Only variables that were set are remembered, so one that was unset stays unset after the
    // restore.
    std::vector<std::pair<const char*, std::string>> saved;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        // The value is copied into a string first, because the pointer from getenv may not outlive
        // unsetenv.
        if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
        unsetenv(name);
    }
    {
        CCapturedFd err(2);
        ShowMessage("no display");
        EXPECT_EQ(err.Stop(), "My Game: no display\n");
    }
    // The environment belongs to the whole process, so later tests would otherwise run without a
    // display.
    for (const auto& [name, value] : saved)
        setenv(name, value.c_str(), 1);
    Window_SetCaption(nullptr);
}

} // namespace
