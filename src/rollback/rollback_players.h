// rollback_players.h: the players of a rollback game as the game sees them: an information
// record per local player (name, avatar sprite, guest flag), the player instances made at
// the start of running and after every synchronised room change, and the checks that go
// with them.
// Main thread only.
#pragma once

#include <cstdint>

class KVObjectBase;

// The record of a player on this machine: "player <id>", a new 64 × 64 circle sprite as
// avatar, the guest flag as given. An earlier record of the player is overwritten.
void Rollback_AddLocalPlayerInfo(int32_t player, bool guest);
// The struct of rollback_get_info. Raises "Info player_id %d is out of range." (the struct
// is then empty).
KVObjectBase* Rollback_GetPlayerInfo(int32_t player);
// One instance of the player object for each player, on the player layer of the current
// room, with the player's variables; their ids go into the players map.
void Rollback_CreatePlayerObjects();
// Warns about references that persistent managed instances hold to instances no state
// will keep.
void Rollback_CheckPersistentReferences();
// Every player has a record whose avatar sprite exists and is not 1 × 1 pixels.
bool Rollback_IsReadyToStart();
