// os_spawn.h: starting another program from an argument vector (never through a shell),
// and watching whether it still runs. Used to hand the game over to a new copy of the
// player (the new process inherits the environment and every descriptor not marked
// close-on-exec), to hand URLs to the desktop, and to run the desktop's file choosers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starts `program` with `args` (args[0] is the program name the new process sees) in
// `folder` (empty: the current folder). True and the process id on success; false and
// the system's error number otherwise.
bool OsSpawn_Start(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, int64_t* processId, int* error);

// Starts `program`, found on PATH, with `args` (args[0] is the name it sees) and none of
// the player's descriptors but standard input, output and error; the process is reaped when
// it ends, so it never lingers. False and the system's error number when it cannot start.
bool OsSpawn_Detached(const std::string& program, const std::vector<std::string>& args, int* error);

// Whether `program` is an executable file in one of PATH's folders.
bool OsSpawn_OnPath(const std::string& program);

// Runs `program`, found on PATH, with `args` (args[0] is the name it sees), its standard
// input and error on /dev/null and its standard output collected into *output, and none of
// the player's other descriptors. While it runs, `idle(user)` is called about every 50 ms;
// when it returns false the process is sent SIGTERM and waited for. False when the program
// could not start; otherwise *exitCode is its exit code, or -1 when a signal ended it.
bool OsSpawn_RunCollecting(const std::string& program, const std::vector<std::string>& args, bool (*idle)(void*),
                           void* user, std::string* output, int* exitCode);

// True while the process has not ended. Once it has ended it is reaped, and the answer
// stays false.
bool OsSpawn_IsRunning(int64_t processId);
