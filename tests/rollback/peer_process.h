// peer_process.h: the process tests' handle on one rollback_peer: started in a temporary
// folder of its own (where its rollback log file lands), its standard output gathered line
// by line while the test pumps, stopped by closing its standard input or by a kill.
#pragma once

#include "os/os_clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// Spawns a child program with its standard streams on two pipes and polls it without blocking. The
// constructor starts the child, Read turns whatever bytes have arrived into entries of `lines`,
// and HasLine and Line search those entries, so a test sees new output only after a Read. RunUntil
// does that reading for several children while it pumps the test's side. A child is reaped once,
// by Wait, Kill or the destructor, and a `_pid` of -1 records that it is gone.
extern char** environ;

class PeerProcess
{
  public:
    // `env`: extra NAME=value entries.
    PeerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        char pattern[] = "/tmp/lumeno_rollback_peer_XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        _dir = pattern;
        int in[2], out[2];
        // Close-on-exec keeps the parent's pipe ends out of the children; a child that inherited
        // the write end of its own input would never see it close. The copies made by dup2 lack
        // the flag, so they survive the exec.
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, _dir.c_str());
        std::vector<std::string> argv_text = {LUMENO_ROLLBACK_PEER};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers go into the strings themselves, so argv_text has to be complete first: a
        // later insertion could move the strings and leave argv dangling. The same order holds for
        // env_text and envp.
        for (std::string& arg : argv_text)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text = {"rollback_log=1", "rollback_log_file=1"};
        for (char** entry = environ; *entry != nullptr; entry++) {
            const std::string text = *entry;
            // Inherited rollback_ settings are dropped, so the child sees only the two above and
            // those in `env`, whatever shell the tests run from.
            if (text.rfind("rollback_", 0) != 0) env_text.push_back(text);
        }
        env_text.insert(env_text.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (std::string& entry : env_text)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        _stdin = in[1];
        _stdout = out[0];
        // Without O_NONBLOCK, Read would hang as soon as the child had nothing more to say.
        fcntl(_stdout, F_SETFL, O_NONBLOCK);
    }
    ~PeerProcess()
    {
        CloseStdin();
        // The test also protects the kill: a pid of -1 would address every process the user may
        // signal.
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        close(_stdout);
        std::filesystem::remove_all(_dir);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Takes what the process has written so far.
    void Read()
    {
        char chunk[4096];
        for (ssize_t n; (n = read(_stdout, chunk, sizeof chunk)) > 0;)
            _pending.append(chunk, static_cast<size_t>(n));
        // Only text ended by a newline becomes a line. After "ab\ncd" arrives, "ab" is stored and
        // "cd" waits in _pending for a later Read.
        for (size_t end; (end = _pending.find('\n')) != std::string::npos;) {
            lines.push_back(_pending.substr(0, end));
            _pending.erase(0, end + 1);
        }
    }
    bool HasLine(const std::string& prefix) const { return Line(prefix) != nullptr; }
    // Returns the first match, or null. The pointer goes into `lines`, so a later Read that adds
    // lines may invalidate it.
    const std::string* Line(const std::string& prefix) const
    {
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) return &line;
        return nullptr;
    }

    void CloseStdin()
    {
        if (_stdin >= 0) close(_stdin);
        _stdin = -1;
    }
    void Kill()
    {
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        // Clearing the pid keeps the destructor from signalling a number the system may have given
        // to another process.
        _pid = -1;
    }
    // Waits for the exit after CloseStdin; its exit code, or -1.
    int Wait()
    {
        int status = 0;
        const int64_t deadline = OsClock_NowMicros() + 5'000'000;
        // Reading while waiting keeps a talkative child from blocking on a full pipe and never
        // exiting. After five seconds it returns -1 with _pid still set, which leaves the kill to
        // the destructor. A death by signal also gives -1.
        while (waitpid(_pid, &status, WNOHANG) == 0) {
            if (OsClock_NowMicros() > deadline) return -1;
            Read();
            OsClock_SleepMicros(1000);
        }
        Read();
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The rollback log the process wrote ("log-<pid>.log" in its folder).
    std::string Log() const
    {
        std::stringstream text;
        for (const auto& entry : std::filesystem::directory_iterator(_dir))
            if (entry.path().filename().string().rfind("log-", 0) == 0)
                text << std::ifstream(entry.path()).rdbuf();
        return text.str();
    }

    std::vector<std::string> lines;

  private:
    pid_t _pid = -1;
    int _stdin = -1;
    int _stdout = -1;
    std::string _pending;
    std::filesystem::path _dir;
};

// Pumps (reading every process and calling `pump`) until `done`, for at most `seconds`.
inline bool RunUntil(std::vector<PeerProcess*> processes, const std::function<bool()>& done,
                     const std::function<void()>& pump, double seconds)
{
    const int64_t deadline = OsClock_NowMicros() + static_cast<int64_t>(seconds * 1e6);
    for (;;) {
        for (PeerProcess* process : processes)
            process->Read();
        // The condition is tested before the deadline, so even a limit of 0 seconds gets one read
        // and one check.
        if (done()) return true;
        if (OsClock_NowMicros() > deadline) return false;
        pump();
        OsClock_SleepMicros(300);
    }
}
