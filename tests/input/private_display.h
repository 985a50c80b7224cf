// private_display.h: an X server of this test program's own. The keyboard focus is one per
// server, and other test programs run windows beside these on the shared one; typed keys
// must reach this program's window alone. Started on first use, before the program opens
// its first window, and stopped when the program ends.
#pragma once

#include <cerrno>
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
        // The server writes its number and a line break once it listens.
        std::string number;
        char c;
        while (m_pid > 0) {
            const ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            Stop();
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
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
