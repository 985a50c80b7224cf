// collision_builtins.h: the collision, placement and geometry rows of the "Game.." group,
// registered run by run at their places in the group's table (Game_RegisterBuiltins):
// collision_point ... instance_place_list, position_empty and position_meeting,
// instance_id_get, and point_in_rectangle ... rectangle_in_circle.
#pragma once

void Game_RegisterCollisionRows();
void Game_RegisterPositionRows();
void Game_RegisterInstanceIdRow();
void Game_RegisterGeometryRows();
