// audio_shutdown.h: stopping all sound before the process hands the game to a new copy of
// the player (game_change). A seam: it has nothing to stop until the mixer, voices and
// sounds of this subsystem exist, which then take the body over.
#pragma once

// Stops and frees every voice, stream, group, emitter and sound.
void Audio_Quit();
