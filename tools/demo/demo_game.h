// demo_game.h: the demo game that `make run` plays: balls bounce about a room and off each
// other, the player steers a square with the arrow keys or gamepad 0 and scores when a ball
// hits it; a beep sounds at every hit.
#pragma once

#include "gamewriter/game_writer.h"

// Sprite 0 (a ball) and 1 (the player), sound 0 (the beep); room 0 holds the game, and
// `extra` instances besides (a test's probes).
TestGame Demo_Game(const std::vector<SRoomInstance>& extra = {});
