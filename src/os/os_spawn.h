// os_spawn.h: starting another program from an argument vector (never through a shell),
// and watching whether it still runs. Used to hand the game over to a new copy of the
// player; the new process inherits the environment and every descriptor not marked
// close-on-exec.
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

// True while the process has not ended. Once it has ended it is reaped, and the answer
// stays false.
bool OsSpawn_IsRunning(int64_t processId);
