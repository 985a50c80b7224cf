// audio_shutdown.h: stopping all sound before the process hands the game to a new copy of
// the player (game_change).
#pragma once

// Stops and frees every voice, source, sound, group and table (while audio is active).
void Audio_Quit();
