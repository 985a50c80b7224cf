// rollback_frame.h: the frame driver of a rollback game. While a session exists it replaces
// the main loop's frame: session poll, local input, the synchronised simulation, drawing
// and a collector step, with the simulation's own random state installed and the seed
// locked around each piece that may simulate, and managed objects read-only where the
// simulation must not change them (before the game has started, while drawing).
// Main thread only.
#pragma once

#include <cstdint>

// The main loop's frame hook; the context is not used.
void Rollback_RunFrame(uint8_t* context);
// One simulated frame: inputs, the game step, a synchronised room change, the frame
// counters and the session's end of frame. True when the frame was completed and ended.
bool Rollback_AdvanceFrame();
// Ends the session and clears the game's rollback state; the next frame is an ordinary one.
void Rollback_ResetGame();
