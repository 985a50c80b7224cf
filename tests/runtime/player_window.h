// player_window.h: the built player started as a person starts it, in a folder of its own
// with its output kept in a file, its window looked up on the test display and closed the
// way the desktop closes it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The built player, as a person starts it: the window shows and keeps presenting until it
// is closed. The desktop's close request reaches the player as a termination signal.
class PlayerProcessTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lumeno_loop_run_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove_all(m_dir);
    }

    // `noErrors`: code errors only print, with no dialog to wait for an answer. `attended`:
    // the player may open message boxes (test programs otherwise tell it nobody answers).
    void Start(const std::string& game, bool noErrors = false, bool attended = false)
    {
        const std::string log = (m_dir / "output.txt").string();
        m_pid = fork();
        ASSERT_GE(m_pid, 0);
        if (m_pid == 0) {
            setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
            if (attended) unsetenv("LUMENO_UNATTENDED");
            if (!freopen(log.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(127);
            if (noErrors)
                execl(LUMENO_BINARY, LUMENO_BINARY, "-noerrors", "-game", game.c_str(), static_cast<char*>(nullptr));
            else
                execl(LUMENO_BINARY, LUMENO_BINARY, "-game", game.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // xwininfo's report of the window with this title once it is mapped; "" if the player
    // ended first or the window never showed.
    std::string WaitForViewableWindow(const std::string& title)
    {
        const std::string command = "xwininfo -name '" + title + "' 2>/dev/null";
        for (int attempt = 0; attempt < 1200; attempt++) {
            if (waitpid(m_pid, nullptr, WNOHANG) != 0) {
                m_pid = -1;
                return "";
            }
            std::string report = Capture(command);
            if (report.find("Map State: IsViewable") != std::string::npos) return report;
            usleep(50000);
        }
        return "";
    }

    // Ends the player through the close request and answers its exit code.
    int Close()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const
    {
        std::ifstream in(m_dir / "output.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static std::string Capture(const std::string& command)
    {
        std::string text;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return text;
        std::array<char, 4096> chunk;
        size_t n;
        while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            text.append(chunk.data(), n);
        pclose(pipe);
        return text;
    }

    static int Field(const std::string& report, const std::string& name)
    {
        const size_t at = report.find(name);
        return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + name.size());
    }

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
};
