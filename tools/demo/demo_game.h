// demo_game.h: the demo game that `make run` plays: balls bounce about a room, the player
// steers a paddle with the arrow keys and a beep sounds when it hits a ball.
#pragma once

#include "gamewriter/game_writer.h"

// Sprite 0 (a ball) and 1 (the player), sound 0 (the beep); room 0 holds the game.
TestGame Demo_Game();
