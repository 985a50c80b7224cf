// game_step.h: the game step that the frame runs once per frame, and the application of
// the instance changes that events queue. The game-step module fills these in; until it
// exists no instance receives events, so a step changes nothing.
#pragma once

// The game step: every pass of events over the current room's instances.
void Run_Update();
// Applies the queued instance changes (new, destroyed, re-parented, re-layered instances).
void UpdateActiveLists();
