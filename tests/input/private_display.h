// private_display.h: an X server of this test program's own. The keyboard focus is one per
// server, and other test programs run windows beside these on the shared one; typed keys
// must reach this program's window alone. Started on first use, before the program opens
// its first window, and stopped when the program ends.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

class CPrivateDisplay
{
  public:
    // True when the server runs and DISPLAY names it.
    static bool Start()
    {
        static CPrivateDisplay display;
        return display.m_pid > 0;
    }

  private:
    CPrivateDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char number[16] = {};
        const ssize_t n = m_pid > 0 ? read(fds[0], number, sizeof number - 1) : -1;
        close(fds[0]);
        if (n <= 0) {
            Stop();
            return;
        }
        std::string value = ":" + std::string(number, size_t(n));
        while (value.back() == '\n') // the server ends the number with a line break
            value.pop_back();
        setenv("DISPLAY", value.c_str(), 1);
    }
    ~CPrivateDisplay() { Stop(); }

    void Stop()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
};
