// os_spawn.cpp: posix_spawn with an argv vector; the working folder is set by the spawn's
// file actions so the parent's own current folder never changes.
#include "os/os_spawn.h"

#include <cerrno>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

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

bool OsSpawn_IsRunning(int64_t processId)
{
    int status = 0;
    const pid_t rc = waitpid(pid_t(processId), &status, WNOHANG);
    return rc == 0;
}
