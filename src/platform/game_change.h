// game_change.h: handing the running game over to a new copy of the player (game_change
// and restart). The parent fills the shared launch block, starts the copy from an argument
// vector, lets go of its devices and data and waits until the copy has shown a frame.
#pragma once

#include <cstdint>

enum class EGameChangeWait
{
    Ready,
    Ended,
    TimedOut
};

// Starts `program` (empty: this program, in the current folder joined with `folder`) with
// `parameters` split at white space outside double quotes. False, with the console line
// and the block withdrawn from the environment, when the process could not start.
bool GameChange_Launch(const char* program, const char* parameters, const char* folder, int64_t* processId);
// Waits until the launch block's ready counter differs from `readyBefore`, the process
// ends, or `timeoutMicros` pass.
EGameChangeWait GameChange_WaitForTakeOver(int64_t processId, uint32_t readyBefore, int64_t timeoutMicros);

// The whole hand-over. Returns only when the copy could not be started; once it runs this
// process exits: 0 after the copy took over, 1 (with a console line) when the copy ended
// or did not take over in time.
void Platform_GameChange(const char* program, const char* parameters, const char* folder);
