// os_spawn.cpp: posix_spawn with an argv vector; the working folder is set by the spawn's
// file actions so the parent's own current folder never changes.
#include "os/os_spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts child processes, with three ways of dealing with them afterwards. A plainly started child
// hands back its id and is reaped by a later OsSpawn_IsRunning call, a detached one is reaped by a
// background thread, and a collecting run loops until its child has ended, gathering standard
// output. All three pass a null-terminated argv and a list of file actions that the child carries
// out before the program begins. A failed start returns false, with an errno-style code where
// there is an error parameter.
extern char** environ;

namespace {

// Ties init and destroy of the file actions to a scope, so early returns release them too. Destroy
// runs only after a successful init, and ready must be checked before actions are added.
struct SpawnActions
{
    posix_spawn_file_actions_t actions;
    bool ready;
    SpawnActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
    ~SpawnActions()
    {
        if (ready) posix_spawn_file_actions_destroy(&actions);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// The pointers borrow the strings' storage, so args must stay alive and unchanged until the spawn
// call returns. No program name is added: args[0] becomes the child's argv[0].
std::vector<char*> ArgumentVector(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace

bool OsSpawn_Start(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, int64_t* processId, int* error)
{
    SpawnActions spawnActions;
    if (!spawnActions.ready) {
        *error = ENOMEM;
        return false;
    }
    if (!folder.empty()) {
        const int rc = posix_spawn_file_actions_addchdir_np(&spawnActions.actions, folder.c_str());
        if (rc != 0) {
            *error = rc;
            return false;
        }
    }
    std::vector<char*> argv = ArgumentVector(args);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &spawnActions.actions, nullptr, argv.data(), environ);
    if (rc != 0) {
        *error = rc;
        return false;
    }
    *processId = pid;
    *error = 0;
    return true;
}

bool OsSpawn_Detached(const std::string& program, const std::vector<std::string>& args, int* error)
{
    SpawnActions spawnActions;
    if (!spawnActions.ready) {
        *error = ENOMEM;
        return false;
    }
    // Without this the child would keep inherited files, sockets and pipes open for as long as it
    // runs. Descriptors 0 to 2 stay shared with the parent.
    int rc = posix_spawn_file_actions_addclosefrom_np(&spawnActions.actions, 3);
    if (rc != 0) {
        *error = rc;
        return false;
    }
    std::vector<char*> argv = ArgumentVector(args);
    pid_t pid = 0;
    rc = posix_spawnp(&pid, program.c_str(), &spawnActions.actions, nullptr, argv.data(), environ);
    if (rc != 0) {
        *error = rc;
        return false;
    }
    // Nothing waits for this child otherwise; a finished child left unreaped stays a zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    *error = 0;
    return true;
}

bool OsSpawn_OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (program.empty() || program.find('/') != std::string::npos || path == nullptr) return false;
    const std::string folders = path;
    // The <= lets an empty last entry count as the current folder: for "a:" the second round has
    // start 2, equal to the size, and tries "./" plus the program.
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

namespace {

// Reads what the pipe holds now; false once it has closed.
bool Drain(int fd, std::string* output)
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            output->append(chunk, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

bool OsSpawn_RunCollecting(const std::string& program, const std::vector<std::string>& args, bool (*idle)(void*),
                           void* user, std::string* output, int* exitCode)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    SpawnActions spawnActions;
    posix_spawn_file_actions_t* a = &spawnActions.actions;
    // File actions run in the order added, so closing from 3 up must come last: the pipe's write
    // end has to be open still when it is copied to descriptor 1.
    const bool ready = spawnActions.ready && posix_spawn_file_actions_addopen(a, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                       posix_spawn_file_actions_adddup2(a, fds[1], 1) == 0 &&
                       posix_spawn_file_actions_addopen(a, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                       posix_spawn_file_actions_addclosefrom_np(a, 3) == 0;
    std::vector<char*> argv = ArgumentVector(args);
    pid_t pid = 0;
    const bool started = ready && posix_spawnp(&pid, program.c_str(), a, nullptr, argv.data(), environ) == 0;
    // While the parent holds a write end, read can never report the end of the pipe.
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return false;
    }
    constexpr int kGraceRounds = 40; // about two seconds between SIGTERM and SIGKILL
    bool open = true;
    // sinceStop is -1 until idle asks for a stop, then counts the rounds since SIGTERM; idle is
    // not called again after that.
    int status = 0, sinceStop = -1;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (open) poll(&p, 1, 50);
        open = open && Drain(fds[0], output);
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        // With the pipe closed there is nothing to poll, so this sleep keeps the loop from
        // spinning while the child is still running.
        if (!open) usleep(50000);
        if (sinceStop < 0 && idle != nullptr && !idle(user)) {
            kill(pid, SIGTERM);
            sinceStop = 0;
        } else if (sinceStop >= 0 && ++sinceStop == kGraceRounds) {
            kill(pid, SIGKILL);
        }
    }
    // Fetches what the child wrote between the last drain and its exit. The read end is
    // non-blocking, so a grandchild still holding the pipe cannot hang this call.
    if (open) Drain(fds[0], output);
    close(fds[0]);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

bool OsSpawn_IsRunning(int64_t processId)
{
    int status = 0;
    // Zero means the child exists and has not ended. The first call after its end reaps it and
    // drops the exit status; later calls get an error, which also reads as not running.
    const pid_t rc = waitpid(pid_t(processId), &status, WNOHANG);
    return rc == 0;
}
