// planning_builtins.h: the path and motion-planning rows of the "Game.." group.
#pragma once

// path_start, path_end and the mp_ rows (planners and grids), in the group's order (after distance_to_object).
void Game_RegisterPathRows();
