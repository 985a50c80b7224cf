// movement_builtins.h: the rows of the "Game.." group from move_random to
// distance_to_object (movement, motion and the placement tests), registered at their place
// in the group's table (Game_RegisterBuiltins).
#pragma once

void Game_RegisterMotionRows();
